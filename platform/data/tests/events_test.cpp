// The order of events and notifications of each dataset operation.
#include "fixture.h"

namespace {

using Events = std::vector<std::string>;

// act is the only part whose events are compared. A null error means act must not raise, and check
// looks at the state left behind.
struct EventCase {
    const char* name;
    std::function<void(Items&)> arrange; // runs unrecorded
    std::function<void(Items&)> act;
    Events expected;
    const char* error = nullptr; // the message act raises, if any
    std::function<void(Items&)> check = nullptr;
};
void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

// Stands for a handler that refuses an operation. Its message is the error text the cases using it
// expect.
void ThrowIt(TDataSet*) {
    throw EDatabaseError(u"No se puede.");
}

// Each case starts with a closed dataset of three rows, Alfa, Beta and Gamma. Handlers are added
// with Also and not by assignment, because assigning would replace the one the recorder installed
// and its entry would be missing from the list.
const EventCase kCases[] = {
    {"OpenWithRows",
     nullptr,
     [](Items& it) { it.ds.Open(); },
     {"BeforeOpen", "State:browse", "Data", "AfterOpen", "AfterScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_TRUE(it.ds.Bof());
         EXPECT_FALSE(it.ds.Eof());
         EXPECT_EQ(it.ds.RecordCount(), 3);
     }},
    {"OpenEmpty",
     [](Items& it) { it.Table().Data.Rows.clear(); },
     [](Items& it) { it.ds.Open(); },
     {"BeforeOpen", "State:browse", "Data", "AfterOpen"},
     nullptr,
     [](Items& it) {
         // With no rows both ends are true at once and the record number is 0. AfterScroll is
         // absent from the expected list, since there is no row to arrive at.
         EXPECT_TRUE(it.ds.Bof() && it.ds.Eof() && it.ds.IsEmpty());
         EXPECT_EQ(it.ds.RecNo(), 0);
     }},
    {"InsertRunsNewRecordWrites",
     [](Items& it) {
         it.ds.Open();
         // The handler writes while the insert is still in progress. Each write gives its own
         // Validate, Change and field Data entries, ahead of the general Data and AfterInsert.
         Also(it.ds.OnNewRecord, [&it](TDataSet*) {
             it.cod->SetAsInteger(9);
             it.name->SetAsString(u"Nuevo");
         });
     },
     [](Items& it) { it.ds.Insert(); },
     {"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "Validate:COD=9", "Change:COD",
      "Data:COD", "Validate:NAME=Nuevo", "Change:NAME", "Data:NAME", "Data", "AfterInsert",
      "AfterScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_EQ(it.ds.State(), TDataSetState::dsInsert);
         EXPECT_EQ(it.ds.RecNo(), 1); // before the row that was current
         EXPECT_EQ(it.ds.RecordCount(), 4);
         EXPECT_FALSE(it.ds.Modified()); // what OnNewRecord wrote does not count
         EXPECT_EQ(it.name->AsString(), u"Nuevo");
     }},
    {"AppendAddsAtTheEnd",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Append(); },
     {"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "Data", "AfterInsert",
      "AfterScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_EQ(it.ds.RecNo(), 4);
         EXPECT_TRUE(it.cod->IsNull());
     }},
    {"OnNewRecordRaisingUndoesTheInsert",
     [](Items& it) {
         it.ds.Open();
         // The error undoes the insert: the state returns to browse and Alfa is current again. No
         // cancel events fire, and AfterInsert and AfterScroll are never reached.
         Also(it.ds.OnNewRecord, ThrowIt);
     },
     [](Items& it) { it.ds.Insert(); },
     {"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "State:browse", "Data"},
     "No se puede.",
     [](Items& it) {
         EXPECT_EQ(it.ds.RecordCount(), 3);
         EXPECT_EQ(it.name->AsString(), u"Alfa");
     }},
    {"EditTwiceFiresOnce",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) {
         // The second call finds the dataset already in edit and returns without firing anything.
         it.ds.Edit();
         it.ds.Edit();
     },
     {"BeforeEdit", "State:edit", "Data", "AfterEdit"}},
    {"BeforeEditRaisingKeepsBrowse",
     [](Items& it) {
         it.ds.Open();
         // BeforeEdit runs before the state changes, so raising there vetoes the edit. The same
         // error from AfterEdit, in the next case, comes too late and leaves the dataset in edit.
         Also(it.ds.BeforeEdit, ThrowIt);
     },
     [](Items& it) { it.ds.Edit(); },
     {"BeforeEdit"},
     "No se puede.",
     [](Items& it) { EXPECT_EQ(it.ds.State(), TDataSetState::dsBrowse); }},
    {"AfterEditRaisingKeepsTheEdit",
     [](Items& it) {
         it.ds.Open();
         Also(it.ds.AfterEdit, ThrowIt);
     },
     [](Items& it) { it.ds.Edit(); },
     {"BeforeEdit", "State:edit", "Data", "AfterEdit"},
     "No se puede.",
     [](Items& it) { EXPECT_EQ(it.ds.State(), TDataSetState::dsEdit); }},
    {"EditOnEmptyInserts",
     [](Items& it) {
         // The table is emptied on the server before Open. With no row to edit, Edit becomes an
         // insert and fires the insert events, not BeforeEdit.
         it.Table().Data.Rows.clear();
         it.ds.Open();
     },
     [](Items& it) { it.ds.Edit(); },
     {"BeforeInsert", "BeforeScroll", "State:insert", "OnNewRecord", "Data", "AfterInsert",
      "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.RecordCount(), 1); }},
    {"WriteThenPost",
     [](Items& it) {
         it.ds.Open();
         it.ds.Edit();
     },
     [](Items& it) {
         // Validate comes before Change, and the field's own Data entry follows. Post then fires
         // UpdateData ahead of BeforePost, so what controls still hold is in the record when the
         // handler looks at it.
         it.name->SetAsString(u"Otro");
         it.ds.Post();
     },
     {"Validate:NAME=Otro", "Change:NAME", "Data:NAME", "UpdateData", "BeforePost", "State:browse",
      "Data", "AfterPost"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.ChangeCount(), 1); }},
    {"BeforePostRaisingKeepsStateAndValues",
     [](Items& it) {
         it.ds.Open();
         it.ds.Edit();
         it.name->SetAsString(u"Otro");
         // A refused post loses nothing: the dataset stays in edit with Otro in place, and the log
         // is still empty.
         Also(it.ds.BeforePost, ThrowIt);
     },
     [](Items& it) { it.ds.Post(); },
     {"UpdateData", "BeforePost"},
     "No se puede.",
     [](Items& it) {
         EXPECT_EQ(it.ds.State(), TDataSetState::dsEdit);
         EXPECT_EQ(it.name->AsString(), u"Otro");
         EXPECT_EQ(it.ds.ChangeCount(), 0);
     }},
    {"RequiredFieldRefusesPost",
     [](Items& it) {
         // COD is left null. The required check runs after BeforePost, so a handler there still
         // has the chance to fill the field. The error names the field as Código, not as COD.
         it.ds.Open();
         it.ds.Insert();
         it.name->SetAsString(u"Sin código");
     },
     [](Items& it) { it.ds.Post(); },
     {"UpdateData", "BeforePost"},
     "El campo 'Código' debe tener un valor.",
     [](Items& it) {
         EXPECT_EQ(it.ds.State(), TDataSetState::dsInsert);
         EXPECT_EQ(it.name->AsString(), u"Sin código");
     }},
    {"PostOutsideEditRaises",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Post(); },
     {},
     "QryItems: El conjunto de datos no está en modo de edición o inserción."},
    {"CancelInsertRemovesTheRow",
     [](Items& it) {
         it.ds.Open();
         // The new row goes in before Beta, so cancelling it must bring the cursor back to Beta
         // and not to the first row.
         it.ds.Next();
         it.ds.Insert();
         it.cod->SetAsInteger(8);
     },
     [](Items& it) { it.ds.Cancel(); },
     {"BeforeCancel", "State:browse", "Data", "AfterCancel"},
     nullptr,
     [](Items& it) {
         EXPECT_EQ(it.ds.RecordCount(), 3);
         EXPECT_EQ(it.name->AsString(), u"Beta");
         EXPECT_EQ(it.ds.ChangeCount(), 0);
     }},
    {"CancelEditRestoresValues",
     [](Items& it) {
         it.ds.Open();
         it.ds.Edit();
         it.name->SetAsString(u"Otro");
     },
     [](Items& it) { it.ds.Cancel(); },
     {"BeforeCancel", "State:browse", "Data", "AfterCancel"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.name->AsString(), u"Alfa"); }},
    {"DeleteInInsertIsCancel",
     [](Items& it) {
         it.ds.Open();
         // The new row was never posted, so deleting it only cancels the insert: BeforeDelete and
         // AfterDelete do not fire.
         it.ds.Insert();
     },
     [](Items& it) { it.ds.Delete(); },
     {"BeforeCancel", "State:browse", "Data", "AfterCancel"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.RecordCount(), 3); }},
    {"Delete",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Delete(); },
     {"BeforeDelete", "BeforeScroll", "Data", "AfterDelete", "AfterScroll"},
     nullptr,
     [](Items& it) {
         // The row after the deleted one takes its place, so Beta is now current.
         EXPECT_EQ(it.ds.RecordCount(), 2);
         EXPECT_EQ(it.name->AsString(), u"Beta");
     }},
    {"DeleteRefusedInBeforeDelete",
     [](Items& it) {
         it.ds.Open();
         Also(it.ds.BeforeDelete, ThrowIt);
     },
     [](Items& it) { it.ds.Delete(); },
     {"BeforeDelete"},
     "No se puede.",
     [](Items& it) {
         EXPECT_EQ(it.ds.RecordCount(), 3);
         EXPECT_EQ(it.name->AsString(), u"Alfa");
         EXPECT_EQ(it.ds.ChangeCount(), 0);
     }},
    {"DeleteOnEmptyRaises",
     [](Items& it) {
         // The empty check comes before BeforeDelete, so no event is recorded.
         it.Table().Data.Rows.clear();
         it.ds.Open();
     },
     [](Items& it) { it.ds.Delete(); },
     {},
     "QryItems: No se puede realizar esta operación en un conjunto de datos vacío."},
    {"Next",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Next(); },
     {"BeforeScroll", "Data", "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_FALSE(it.ds.Bof() || it.ds.Eof()); }},
    {"NextAtTheLastRowDoesNotMove",
     [](Items& it) {
         // Last sets Eof at once, so Prior and Next are used to come back to row 3 with Eof clear.
         // The recorded Next then finds no further row: it sets Eof and stays, and only
         // BeforeScroll has fired.
         it.ds.Open();
         it.ds.Last();
         it.ds.Prior();
         it.ds.Next();
     },
     [](Items& it) { it.ds.Next(); },
     {"BeforeScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_TRUE(it.ds.Eof());
         EXPECT_EQ(it.ds.RecNo(), 3);
     }},
    {"PriorAtTheFirstRowDoesNotMove",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Prior(); },
     {"BeforeScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_TRUE(it.ds.Bof());
         EXPECT_EQ(it.ds.RecNo(), 1);
     }},
    {"LastSetsEof",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.ds.Last(); },
     {"BeforeScroll", "Data", "AfterScroll"},
     nullptr,
     [](Items& it) {
         // Last sets Eof immediately, whereas reaching the same row with Next leaves it clear
         // until one more Next fails.
         EXPECT_TRUE(it.ds.Eof());
         EXPECT_EQ(it.ds.RecNo(), 3);
     }},
    {"MoveByStopsAtTheEnd",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { EXPECT_EQ(it.ds.MoveBy(5), 2); },
     {"BeforeScroll", "Data", "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_TRUE(it.ds.Eof()); }},
    {"LocateFound",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) {
         // Both options are needed: "gam" differs from Gamma in case and is only its beginning.
         EXPECT_TRUE(it.ds.Locate(u"NAME", Variant(u"gam"), loCaseInsensitive | loPartialKey));
     },
     {"BeforeScroll", "Data", "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.RecNo(), 3); }},
    {"LocateNotFound",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { EXPECT_FALSE(it.ds.Locate(u"NAME", Variant(u"Zeta"), 0)); },
     {},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.RecNo(), 1); }},
    {"MovePostsAModifiedEdit",
     [](Items& it) {
         // Leaving a modified row posts it, and the whole post finishes before the move announces
         // BeforeScroll.
         it.ds.Open();
         it.ds.Edit();
         it.name->SetAsString(u"Otro");
     },
     [](Items& it) { it.ds.Next(); },
     {"UpdateData", "BeforePost", "State:browse", "Data", "AfterPost", "BeforeScroll", "Data",
      "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.ChangeCount(), 1); }},
    {"MoveDropsANewRowHoldingOnlyItsDefaults",
     [](Items& it) {
         it.ds.Open();
         // Values written by OnNewRecord do not mark the record as modified, so the move cancels
         // the new row instead of posting it. UpdateData still fires first, because input held by
         // a control could make the row worth posting. After the cancel Alfa is current, and the
         // move goes on to Beta.
         Also(it.ds.OnNewRecord, [&it](TDataSet*) { it.kind->SetAsString(u"F"); });
         it.ds.Insert();
     },
     [](Items& it) { it.ds.Next(); },
     {"UpdateData", "BeforeCancel", "State:browse", "Data", "AfterCancel", "BeforeScroll", "Data",
      "AfterScroll"},
     nullptr,
     [](Items& it) {
         EXPECT_EQ(it.ds.RecordCount(), 3);
         EXPECT_EQ(it.ds.ChangeCount(), 0);
         EXPECT_EQ(it.name->AsString(), u"Beta");
     }},
    {"InsertPostsATypedNewRowFirst",
     [](Items& it) {
         it.ds.Open();
         it.ds.Insert();
         // This write comes from outside OnNewRecord, so it marks the row as modified and Append
         // has to post it before starting its own insert.
         it.cod->SetAsInteger(7);
     },
     [](Items& it) { it.ds.Append(); },
     {"UpdateData", "BeforePost", "State:browse", "Data", "AfterPost", "BeforeInsert",
      "BeforeScroll", "State:insert", "OnNewRecord", "Data", "AfterInsert", "AfterScroll"},
     nullptr,
     [](Items& it) { EXPECT_EQ(it.ds.ChangeCount(), 1); }},
    {"OnValidateRefusing",
     [](Items& it) {
         it.ds.Open();
         it.ds.Edit();
         // While OnValidate runs the field already reads as the proposed value, Malo. Raising
         // rejects it: the field reads Alfa again, Change does not fire, and the record is not
         // marked as modified.
         Also(it.name->OnValidate, [](TField* f) {
             if (f->AsString() == u"Malo")
                 throw EDatabaseError(u"Nombre no permitido.");
         });
     },
     [](Items& it) { it.name->SetAsString(u"Malo"); },
     {"Validate:NAME=Malo"},
     "Nombre no permitido.",
     [](Items& it) {
         EXPECT_EQ(it.name->AsString(), u"Alfa");
         EXPECT_FALSE(it.ds.Modified());
     }},
    {"WriteOutsideEditRaises",
     [](Items& it) { it.ds.Open(); },
     [](Items& it) { it.name->SetAsString(u"Otro"); },
     {},
     "QryItems: El conjunto de datos no está en modo de edición o inserción."},
    {"CloseDropsAPendingEdit",
     [](Items& it) {
         it.ds.Open();
         it.ds.Edit();
         it.name->SetAsString(u"Otro");
     },
     [](Items& it) { it.ds.Close(); },
     {"BeforeClose", "State:inactive", "Data", "AfterClose"},
     nullptr,
     [](Items& it) {
         // Opening again shows that Close neither posted nor kept Otro. Close fires no cancel
         // events for the edit it drops.
         it.ds.Open();
         EXPECT_EQ(it.name->AsString(), u"Alfa");
     }},
};

class DataSetEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(DataSetEvents, FireInTheDocumentedOrder) {
    const EventCase& c = GetParam();
    Items it;
    TDataSource src(&it.ds);
    Recorder rec;
    // The recorder is attached before arrange runs, so that handlers added there join its own. It
    // is switched off meanwhile, so events of the setup do not enter the list.
    rec.Watch(it.ds);
    rec.Watch(src);
    rec.on = false;
    if (c.arrange)
        c.arrange(it);
    rec.on = true;
    // Exactly one outcome is accepted: with an error expected, a normal return is a failure too.
    // The events recorded up to the throw are compared in either case.
    if (c.error) {
        try {
            c.act(it);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(U8(e.Message()), c.error);
        }
    } else {
        c.act(it);
    }
    // The list is taken before check runs, because a check may operate on the dataset itself, as
    // the one for CloseDropsAPendingEdit does when it reopens it.
    EXPECT_EQ(rec.Take(), c.expected);
    if (c.check)
        c.check(it);
}

INSTANTIATE_TEST_SUITE_P(Operations, DataSetEvents, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataSetOpen, MissingPersistentColumnLeavesItInactive) {
    Items it;
    // The packet has no such column. Open has already fired BeforeOpen when it finds out, but it
    // raises before any state change or AfterOpen.
    it.ds.AddField<TIntegerField>(u"MISSING");
    Recorder rec;
    rec.Watch(it.ds);
    try {
        it.ds.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()), "QryItems: Campo 'MISSING' no encontrado.");
    }
    EXPECT_FALSE(it.ds.Active());
    EXPECT_EQ(rec.Take(), Events{"BeforeOpen"});
    EXPECT_TRUE(it.name->IsNull());
}

TEST(DataSetOpen, ServerFailureLeavesItInactive) {
    Items it;
    it.ds.SetProviderName(u"DtsPNothing");
    EXPECT_THROW(it.ds.Open(), EServerError);
    EXPECT_FALSE(it.ds.Active());
}

TEST(DataSetOpen, WithoutPersistentFieldsMakesThemFromThePacket) {
    auto server = std::make_shared<MemoryServer>();
    server->Tables[u"DtsPItems"] = ItemsTable();
    TClientDataSet ds;
    ds.SetProviderName(u"DtsPItems");
    ds.SetRemoteServer(server);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 5);
    // The cast checks the class that was created, not just the data type: a small integer column
    // must give a TSmallintField.
    EXPECT_NE(dynamic_cast<TSmallintField*>(ds.FieldByName(u"cod")), nullptr);
    EXPECT_TRUE(ds.FieldByName(u"COD")->Required());
    EXPECT_EQ(ds.FieldByName(u"NAME")->Size(), 10);
    auto* kind = dynamic_cast<TStringField*>(ds.FieldByName(u"KIND"));
    ASSERT_NE(kind, nullptr);
    EXPECT_TRUE(kind->FixedChar());
    EXPECT_EQ(ds.FieldByName(u"WHEN")->DataType(), TFieldType::ftDateTime);
    ds.Close();
    // Fields made from the packet last only while the dataset is open, so the name is looked up
    // again here and no pointer from before Close is used.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(ds.FindField(u"COD"), nullptr);
}

TEST(DataSetFields, FieldByNameIsCaseInsensitiveAndNamesAMissingOne) {
    Items it;
    EXPECT_EQ(it.ds.FieldByName(u"name"), it.name);
    try {
        it.ds.FieldByName(u"NOPE");
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()), "QryItems: Campo 'NOPE' no encontrado.");
    }
}

// What follows the current row (controls, AfterScroll) is not left on the old row when the new
// one fails to calculate; the error still reaches the caller.
TEST(DataSetNavigation, AMoveWhoseRowFailsToCalculateStillTellsWhatFollowsIt) {
    Items it(3);
    it.ds.AddField<TStringField>(u"CALC", TFieldKind::fkCalculated)->SetSize(10);
    // Starts false because Open calculates fields as well, and it must succeed before the moves
    // are made to fail.
    bool fail = false;
    it.ds.OnCalcFields = [&](TDataSet*) {
        if (fail)
            throw EServerError(u"No se pudo conectar con el servidor de aplicaciones.");
    };
    it.ds.Open();
    std::vector<int> followed;
    it.ds.AfterScroll = [&](TDataSet* d) { followed.push_back(d->RecNo()); };
    TDataSource source(nullptr, &it.ds);
    int told = 0;
    // Counts only calls without a field, the ones that announce a new record, so field-level
    // changes cannot raise the total.
    source.OnDataChange = [&](TDataSource*, TField* f) {
        if (!f)
            ++told;
    };
    fail = true;
    EXPECT_THROW(it.ds.Next(), EServerError);
    EXPECT_THROW(it.ds.Last(), EServerError);
    EXPECT_THROW(it.ds.SetRecNo(1), EServerError);
    // The moves did take place although each one raised: Next went to 2, Last to 3 and SetRecNo to
    // 1.
    EXPECT_EQ(followed, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(told, 3);
}

TEST(DataSetNavigation, BookmarksFollowTheirRowAcrossDeletes) {
    Items it(5);
    it.ds.Open();
    it.ds.SetRecNo(3);
    // The bookmark identifies the row and not its position. Once Alfa is deleted it leads to Gamma
    // at record 2 instead of 3, and once Gamma itself is deleted it is invalid and GotoBookmark
    // raises.
    TBookmark gamma = it.ds.GetBookmark();
    it.ds.First();
    it.ds.Delete();
    it.ds.Last();
    it.ds.GotoBookmark(gamma);
    EXPECT_EQ(it.name->AsString(), u"Gamma");
    EXPECT_EQ(it.ds.RecNo(), 2);
    it.ds.Delete();
    EXPECT_FALSE(it.ds.BookmarkValid(gamma));
    try {
        it.ds.GotoBookmark(gamma);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()), "QryItems: Registro no encontrado.");
    }
}

TEST(DataSetNavigation, WalkToEofVisitsEveryRowOnce) {
    Items it(5);
    it.ds.Open();
    std::vector<UnicodeString> seen;
    // The loop works because Eof stays false on arriving at the last row and turns true only when
    // a further Next fails. If it were set on arrival, the fifth row would be skipped. The
    // backward loop relies on Bof in the same way.
    for (it.ds.First(); !it.ds.Eof(); it.ds.Next())
        seen.push_back(it.name->AsString());
    EXPECT_EQ(seen, it.Names());
    EXPECT_EQ(seen.size(), 5u);
    std::vector<UnicodeString> back;
    for (it.ds.Last(); !it.ds.Bof(); it.ds.Prior())
        back.push_back(it.name->AsString());
    EXPECT_EQ(back, std::vector<UnicodeString>(seen.rbegin(), seen.rend()));
}

struct LocateCase {
    const char* name;
    const char16_t* keys;
    Variant values;
    TLocateOptions options;
    int recNo; // 0: not found
};
void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.name;
}

// The bounds are inclusive, so 0 to 1 makes two elements, one value for each field named in a
// two-key Locate.
Variant Pair(Variant a, Variant b) {
    Variant v = Variant::CreateArray(0, 1);
    v[0] = std::move(a);
    v[1] = std::move(b);
    return v;
}

class DataSetLocate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(DataSetLocate, FindsTheFirstMatchingRow) {
    const LocateCase& c = GetParam();
    Items it(5);
    it.ds.Open();
    // Starting from the last row shows that the search covers rows before the cursor. It also
    // makes a failed search visible: the record number must still be 5.
    it.ds.Last();
    bool found = it.ds.Locate(c.keys, c.values, c.options);
    EXPECT_EQ(found, c.recNo != 0);
    EXPECT_EQ(it.ds.RecNo(), c.recNo ? c.recNo : 5);
}

// The options affect text only, so 1 with loPartialKey still compares COD as a whole number. Text
// is converted for a numeric field: "2" finds row 2, while "dos" is simply not found and raises
// nothing. Spaces around the semicolon are ignored, and with two keys both must match the same
// row.
INSTANTIATE_TEST_SUITE_P(
    Keys, DataSetLocate,
    ::testing::Values(
        LocateCase{"TextExact", u"NAME", Variant(u"Beta"), 0, 2},
        LocateCase{"TextOtherCase", u"NAME", Variant(u"beta"), 0, 0},
        LocateCase{"TextCaseInsensitive", u"NAME", Variant(u"bETA"), loCaseInsensitive, 2},
        LocateCase{"PartialIsAPrefix", u"NAME", Variant(u"Gam"), loPartialKey, 3},
        LocateCase{"PartialNotInTheMiddle", u"NAME", Variant(u"amm"), loPartialKey, 0},
        LocateCase{"PrefixWithoutPartial", u"NAME", Variant(u"Gam"), 0, 0},
        LocateCase{"NumberExact", u"COD", Variant(std::int32_t{4}), 0, 4},
        LocateCase{"NumberFromText", u"COD", Variant(u"2"), 0, 2},
        LocateCase{"PartialIgnoredForNumbers", u"COD", Variant(std::int32_t{1}), loPartialKey, 1},
        LocateCase{"NumberNotANumber", u"COD", Variant(u"dos"), 0, 0},
        LocateCase{"DateWithTime", u"WHEN", Variant(dt::EncodeDateTime(2024, 1, 3, 8, 30, 0, 0)), 0,
                   3},
        LocateCase{"TwoKeys", u"COD;NAME", Pair(std::int32_t{3}, u"Gamma"), 0, 3},
        LocateCase{"TwoKeysOneWrong", u"COD;NAME", Pair(std::int32_t{3}, u"Beta"), 0, 0},
        LocateCase{"TwoKeysPartialCaseless", u"COD ; NAME", Pair(std::int32_t{5}, u"eps"),
                   loPartialKey | loCaseInsensitive, 5},
        LocateCase{"NullMatchesNullOnly", u"NAME", Variant::Null(), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataSetLocate, UnknownFieldRaisesAndLookupDoesNotMove) {
    Items it;
    it.ds.Open();
    // An unknown field name is an error, unlike a value that is not found, which gives false.
    EXPECT_THROW(it.ds.Locate(u"NOPE", Variant(u"x"), 0), EDatabaseError);
    // Two result fields give an array in the order they were asked for, NAME and then QTY. A key
    // that matches no row gives Null, and the cursor stays on record 1 throughout.
    Variant v = it.ds.Lookup(u"COD", Variant(std::int32_t{3}), u"NAME;QTY");
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v[0].AsString(), u"Gamma");
    EXPECT_DOUBLE_EQ(v[1].AsDouble(), 4.5);
    EXPECT_TRUE(it.ds.Lookup(u"COD", Variant(std::int32_t{9}), u"NAME").IsNull());
    EXPECT_EQ(it.ds.RecNo(), 1);
}

} // namespace
