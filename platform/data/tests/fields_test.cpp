// What fields take, refuse and show; calculated fields; parameters.
#include "fixture.h"

namespace {

struct WriteCase {
    const char* name;
    const char16_t* field;
    const char16_t* text;
    const char* stored; // AsString afterwards, or the refusal's message
    bool refused = false;
};
// GoogleTest finds PrintTo through the argument's namespace, so it has to stay beside WriteCase. A
// failing case is then reported by its name and not as a dump of bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldText : public ::testing::TestWithParam<WriteCase> {};

// Every case starts from a fresh dataset in edit state on its first row, and writes through the
// base TField, so the one body serves integer, text, date and float fields alike.
TEST_P(FieldText, IsStoredOrRefused) {
    const WriteCase& c = GetParam();
    Items it;
    it.ds.Open();
    it.ds.Edit();
    TField* f = it.ds.FieldByName(c.field);
    // Taken after Edit and before the write, so a refusal can be shown to leave the old value in
    // place.
    UnicodeString before = f->AsString();
    if (c.refused) {
        try {
            f->SetText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(U8(e.Message()), c.stored);
        }
        EXPECT_EQ(f->AsString(), before);
        // A refused write must not mark the record as changed either. Edit alone leaves Modified
        // false, so a true here could only come from the refused SetText.
        EXPECT_FALSE(it.ds.Modified());
    } else {
        f->SetText(c.text);
        EXPECT_EQ(U8(f->AsString()), c.stored);
        // Null is expected exactly when `stored` is empty. COD given "" and WHEN given two blanks
        // both end up null, so a case that expects empty text which is not null does not fit this
        // table.
        EXPECT_EQ(f->IsNull(), std::string(c.stored).empty());
    }
}

// The messages name a field by its display label, 'Código' for COD, and by its field name where no
// label was set, as with WHEN and QTY. Text is cut by characters, not UTF-8 bytes: "Días del P" is
// ten characters but eleven bytes. The last argument turns each case name into a test name, so
// names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Writes, FieldText,
    ::testing::Values(
        WriteCase{"SmallInt", u"COD", u" -5 ", "-5"},
        WriteCase{"SmallIntLowest", u"COD", u"-32768", "-32768"},
        WriteCase{"SmallIntEmptyIsNull", u"COD", u"", ""},
        WriteCase{"SmallIntNotAnInteger", u"COD", u"abc",
                  "'abc' no es un valor entero válido para el campo 'Código'.", true},
        WriteCase{"SmallIntDecimal", u"COD", u"1.5",
                  "'1.5' no es un valor entero válido para el campo 'Código'.", true},
        WriteCase{"SmallIntTooBig", u"COD", u"40000",
                  "El valor 40000 está fuera del rango permitido para el campo 'Código' (de "
                  "-32768 a 32767).",
                  true},
        WriteCase{"SmallIntTooSmall", u"COD", u"-32769",
                  "El valor -32769 está fuera del rango permitido para el campo 'Código' (de "
                  "-32768 a 32767).",
                  true},
        WriteCase{"TextCutToWidth", u"NAME", u"Días del Período", "Días del P"},
        WriteCase{"TextKeptAsWritten", u"NAME", u" a b ", " a b "},
        WriteCase{"OneCharacterChoiceD", u"KIND", u"Días del Período", "D"},
        WriteCase{"OneCharacterChoiceF", u"KIND", u"Fijo", "F"},
        WriteCase{"Date", u"WHEN", u"15/03/2024", "15/03/2024"},
        WriteCase{"DateAndTime", u"WHEN", u"15/03/2024 10:30", "15/03/2024 10:30:00"},
        WriteCase{"DateEmptyIsNull", u"WHEN", u"  ", ""},
        WriteCase{"DateImpossible", u"WHEN", u"31/02/2024",
                  "'31/02/2024' no es una fecha válida para el campo 'WHEN'.", true},
        WriteCase{"DateNotADate", u"WHEN", u"mañana",
                  "'mañana' no es una fecha válida para el campo 'WHEN'.", true},
        WriteCase{"Float", u"QTY", u"2.25", "2.25"},
        WriteCase{"FloatNotANumber", u"QTY", u"x",
                  "'x' no es un número válido para el campo 'QTY'.", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldValues, KeepTheirTypesAndReadTheSameThroughEveryAccessor) {
    Items it;
    it.ds.Open();
    EXPECT_EQ(it.cod->Value().Type(), VarType::SmallInt);
    EXPECT_EQ(it.when->Value().Type(), VarType::Date);
    EXPECT_EQ(it.when->AsDateTime(), dt::EncodeDateTime(2024, 1, 1, 8, 30, 0, 0));
    EXPECT_EQ(it.when->Text(), u"01/01/2024 08:30:00");
    EXPECT_EQ(it.when->DisplayText(), dt::DateTimeToStr(it.when->AsDateTime()));
    it.ds.Edit();
    // A plain int is converted to the field's own type on the way in, so the value stays a
    // SmallInt, and the same 300 must come back as text and as a number.
    it.cod->SetAsInteger(300);
    EXPECT_EQ(it.cod->Value().Type(), VarType::SmallInt);
    EXPECT_EQ(it.cod->AsString(), u"300");
    EXPECT_EQ(it.cod->Text(), u"300");
    EXPECT_EQ(it.cod->AsInteger(), 300);
    // A float written to an integer field is rounded, not truncated: 2.6 becomes 3, where
    // truncation would give 2.
    it.cod->SetAsFloat(2.6);
    EXPECT_EQ(it.cod->AsInteger(), 3);
    EXPECT_THROW(it.cod->SetAsInteger(70000), EDatabaseError);
    // A date at midnight is shown without a time part, unlike the fetched 08:30:00 above.
    it.when->SetAsDateTime(dt::EncodeDate(2019, 3, 1));
    EXPECT_EQ(it.when->DisplayText(), u"01/03/2019");
    it.when->Clear();
    EXPECT_TRUE(it.when->IsNull());
    EXPECT_EQ(it.when->DisplayText(), u"");
    // A null field still answers typed reads with the type's zero value, TDateTime() here and 0.0
    // for QTY below. Only IsNull or Value tells null apart from a real zero.
    EXPECT_EQ(it.when->AsDateTime(), TDateTime());
    it.qty->Clear();
    EXPECT_EQ(it.qty->AsFloat(), 0.0);
    EXPECT_TRUE(it.qty->Value().IsNull());
    it.ds.Post();
    // All the writes since Edit fall into a single delta row. Index 0 is COD and index 3 is WHEN:
    // the old side keeps the fetched date and the new side holds the null left by Clear.
    Delta d = it.ds.GetDelta();
    ASSERT_EQ(d.Rows.size(), 1u);
    EXPECT_EQ(d.Rows[0].NewValues[0].Type(), VarType::SmallInt);
    EXPECT_EQ(d.Rows[0].OldValues[3].AsDateTime(), dt::EncodeDateTime(2024, 1, 1, 8, 30, 0, 0));
    EXPECT_TRUE(d.Rows[0].NewValues[3].IsNull());
}

TEST(FieldValues, ReadingTextThatIsNoNumberRaisesAConversionError) {
    Items it;
    it.ds.Open();
    // The first row's NAME is "Alfa", so the conversion fails on reading. This is an
    // EConvertError, unlike the EDatabaseError raised when a write is refused.
    EXPECT_THROW(it.name->AsInteger(), EConvertError);
    EXPECT_EQ(it.name->DisplayLabel(), u"Nombre");
    // QTY has no label of its own, so its field name stands in for one.
    EXPECT_EQ(it.qty->DisplayLabel(), u"QTY");
}

TEST(FieldValues, ValidateSeesTheProposedValueAndChangeTheStoredOne) {
    Items it;
    it.ds.Open();
    it.ds.Edit();
    // Each entry holds the value the handler reads and the Modified flag at that moment, which
    // fixes both the order of the two events and what is visible in each.
    std::vector<std::string> seen;
    it.qty->OnValidate = [&](TField* f) {
        seen.push_back("validate " + U8(f->AsString()) +
                       " modified=" + (it.ds.Modified() ? "1" : "0"));
    };
    it.qty->OnChange = [&](TField* f) {
        seen.push_back("change " + U8(f->AsString()) +
                       " modified=" + (it.ds.Modified() ? "1" : "0"));
    };
    it.qty->SetAsFloat(7.0);
    // During OnValidate the field already reads as the proposed 7 although nothing is stored and
    // Modified is still false. By OnChange the value is stored and the flag set.
    EXPECT_EQ(seen, (std::vector<std::string>{"validate 7 modified=0", "change 7 modified=1"}));
}

TEST(FieldValues, ReadOnlyFieldRefusesWrites) {
    Items it;
    it.qty->SetReadOnly(true);
    it.ds.Open();
    it.ds.Edit();
    EXPECT_FALSE(it.qty->CanModify());
    EXPECT_TRUE(it.name->CanModify());
    try {
        it.qty->SetAsFloat(1);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()), "El campo 'QTY' no se puede modificar.");
    }
}

// ---- calculated fields

struct Calculated : Items {
    TStringField* upper;
    TStringField* kindName;
    TClientDataSet kinds; // read while calculating, as a name lookup
    std::vector<std::string> log;
    int calcs = 0;

    Calculated() {
        upper = ds.AddField<TStringField>(u"UPPER", TFieldKind::fkCalculated);
        // Narrower than the names on purpose of the checks: "Gamma" in capitals is cut to "GAMM",
        // while "Alfa" and "Beta" just fit.
        upper->SetSize(4);
        kindName = ds.AddField<TStringField>(u"KIND_NAME", TFieldKind::fkCalculated);
        MemoryServer::Table t;
        t.Data.Fields = {{u"KIND", TFieldType::ftFixedChar, 1},
                         {u"DESCR", TFieldType::ftString, 20}};
        t.Data.Rows = {{Variant(u"F"), Variant(u"Fijo")}, {Variant(u"D"), Variant(u"Días")}};
        // Keeps only the row whose KIND equals the first parameter, so a lookup returns one
        // description, or no row for an unknown kind.
        t.Filter = [](const PacketRow& r, const std::vector<ParamValue>& p) {
            return r[0] == p.at(0).Value;
        };
        server->Tables[u"DtsPKinds"] = t;
        kinds.SetName(u"QryKinds");
        kinds.SetProviderName(u"DtsPKinds");
        kinds.SetRemoteServer(server);
        kinds.Params().CreateParam(TFieldType::ftFixedChar, u"KIND", TParamType::ptInput);
        kinds.AfterOpen = [this](TDataSet*) { log.push_back("kinds open"); };
        // Runs for the row being computed, with `ds` in its calc state. It logs the name and
        // state, fills UPPER from NAME, then looks up KIND_NAME through a second dataset. Both
        // results depend only on the current row, so running it again is harmless apart from the
        // log.
        ds.OnCalcFields = [this](TDataSet* d) {
            ++calcs;
            log.push_back("calc " + U8(name->AsString()) + " in " + StateName(d->State()));
            upper->SetAsString(ustr::UpperAZ(name->AsString()));
            // The parameter travels with the fetch, so the lookup is closed and opened again to
            // ask for this row's KIND. Without that, the description of the previous row would
            // remain.
            kinds.Close();
            kinds.ParamByName(u"kind")->SetAsString(kind->AsString());
            kinds.Open();
            kindName->SetAsString(kinds.IsEmpty() ? UnicodeString()
                                                  : kinds.FieldByName(u"DESCR")->AsString());
        };
    }
};

TEST(CalculatedFields, AreComputedWhenShownOnEditAndAfterEveryWrite) {
    Calculated c;
    c.ds.Open();
    EXPECT_EQ(c.upper->AsString(), u"ALFA"); // cut to its width as any text
    EXPECT_EQ(c.kindName->AsString(), u"Fijo");
    // Two calculated fields were read but the handler ran once, for the first row only. Reading
    // does not compute, and the other rows are not computed at open.
    EXPECT_EQ(c.log, (std::vector<std::string>{"calc Alfa in calc", "kinds open"}));
    c.log.clear();
    c.ds.Next();
    EXPECT_EQ(c.upper->AsString(), u"BETA");
    c.ds.Edit();
    c.kind->SetAsString(u"D");
    EXPECT_EQ(c.kindName->AsString(), u"Días");
    c.name->SetAsString(u"Bx");
    EXPECT_EQ(c.upper->AsString(), u"BX");
    // Four runs since the log was cleared: Next, Edit, the write to KIND and the write to NAME.
    // Only the last sees "Bx". The reads in between add nothing.
    EXPECT_EQ(c.log, (std::vector<std::string>{
                         "calc Beta in calc", "kinds open", "calc Beta in calc", "kinds open",
                         "calc Beta in calc", "kinds open", "calc Bx in calc", "kinds open"}));
    EXPECT_EQ(c.ds.State(), TDataSetState::dsEdit);
    c.ds.Cancel();
    // Cancel brings the calculated values back in step with the restored NAME and KIND.
    EXPECT_EQ(c.upper->AsString(), u"BETA");
    EXPECT_EQ(c.kindName->AsString(), u"Fijo");
    // never sent
    c.ds.Edit();
    c.name->SetAsString(u"B2");
    c.ds.Post();
    for (const PacketField& f : c.ds.GetDelta().Fields)
        EXPECT_NE(f.Name, u"UPPER");
}

TEST(CalculatedFields, EventsOfAnEditInOrder) {
    Calculated c;
    c.ds.Open();
    // Watching begins after Open, so the opening events stay out of the log.
    Recorder rec;
    rec.Watch(c.ds);
    // Watch does not hook OnCalcFields, so it is set here. This also replaces the handler from
    // Calculated, leaving the lookup out of the sequence.
    c.ds.OnCalcFields = [&rec](TDataSet*) { rec.Add("Calc"); };
    c.ds.Edit();
    c.name->SetAsString(u"Z");
    // On a write the calculation comes between Validate and Change, so an OnChange handler already
    // sees calculated fields that match the new value.
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"BeforeEdit", "Calc", "AfterEdit",
                                                    "Validate:NAME=Z", "Calc", "Change:NAME"}));
}

TEST(CalculatedFields, HandlerMayNotMoveItsDatasetNorWriteDataFields) {
    Calculated c;
    c.ds.Open();
    bool tryMove = true;
    // One handler tries both forbidden acts. `tryMove` is captured by reference, so flipping it
    // below changes what the handler does next.
    c.ds.OnCalcFields = [&](TDataSet* d) {
        if (tryMove)
            d->Next();
        else
            c.name->SetAsString(u"no");
    };
    EXPECT_THROW(c.ds.Last(), EDatabaseError);
    // The exception leaves through the calculation, yet the state must be browse again and not
    // stay in calc.
    EXPECT_EQ(c.ds.State(), TDataSetState::dsBrowse);
    tryMove = false;
    EXPECT_THROW(c.ds.First(), EDatabaseError);
    EXPECT_EQ(c.ds.State(), TDataSetState::dsBrowse);
    c.ds.OnCalcFields = nullptr;
    // With the handler gone, one step lands on "Beta", the second row, so after the two failed
    // moves the dataset stands on the first row.
    c.ds.Next();
    EXPECT_EQ(c.name->AsString(), u"Beta");
}

TEST(CalculatedFields, AFailingLookupReachesTheCallerAndLeavesTheStateAsItWas) {
    Calculated c;
    c.ds.Open();
    c.kinds.SetProviderName(u"DtsPGone");
    // The handler reopens `kinds` for the new row, the server does not know that provider, and its
    // error passes through the handler and out of Next unchanged.
    EXPECT_THROW(c.ds.Next(), EServerError);
    EXPECT_EQ(c.ds.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(c.kinds.Active());
    c.kinds.SetProviderName(u"DtsPKinds");
    // Once the provider is right again, Edit recomputes the row and succeeds, so the failure left
    // nothing stuck.
    c.ds.Edit();
    EXPECT_EQ(c.ds.State(), TDataSetState::dsEdit);
}

TEST(CalculatedFields, ViewingAnotherRowComputesItWithoutMoving) {
    Calculated c;
    c.ds.Open();
    Recorder rec;
    rec.Watch(c.ds);
    {
        // While `v` lives, the fields read from record 3, calculated ones included. Its end at the
        // closing brace puts them back on record 1, with no scroll event in the recorder.
        TRecordView v = c.ds.ViewRecord(3);
        EXPECT_EQ(c.name->AsString(), u"Gamma");
        EXPECT_EQ(c.upper->AsString(), u"GAMM");
    }
    EXPECT_EQ(c.name->AsString(), u"Alfa");
    EXPECT_EQ(c.ds.RecNo(), 1);
    EXPECT_TRUE(rec.Take().empty());
    c.ds.Edit();
    TRecordView v = c.ds.ViewRecord(2, false);
    // The dataset is in edit state, but while the view is alive the fields show another row, so a
    // write is refused.
    EXPECT_THROW(c.name->SetAsString(u"x"), EDatabaseError);
}

// ---- parameters

TEST(Params, FoundByNameIgnoringCaseSetWithTheirTypeAndSentWithTheCommand) {
    Items it;
    // Created without a type: SetAsSmallInt below gives it ftSmallint, while its direction stays
    // ptUnknown since setting a value does not touch it.
    it.ds.Params().CreateParam(TFieldType::ftUnknown, u"COD_EMPR", TParamType::ptUnknown);
    it.ds.Params().CreateParam(TFieldType::ftUnknown, u"FEC_CONV", TParamType::ptInput);
    it.ds.ParamByName(u"cod_empr")->SetAsSmallInt(2);
    TDateTime when = dt::EncodeDateTime(2019, 3, 1, 10, 15, 0, 0);
    it.ds.Params().ParamByName(u"Fec_Conv")->SetAsDateTime(when);
    try {
        it.ds.ParamByName(u"PSMCOD_TNOM");
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        // Asked through the dataset, the message starts with the dataset's name, which tells the
        // reader which query lacks the parameter.
        EXPECT_EQ(U8(e.Message()), "QryItems: Parámetro 'PSMCOD_TNOM' no encontrado.");
    }
    EXPECT_THROW(it.ds.Params().ParamByName(u"X"), EDatabaseError);
    // Compares COD with the first parameter. With COD_EMPR set to 2 only the row "Beta" is left,
    // which proves the value reached the server.
    it.Table().Filter = [](const PacketRow& r, const std::vector<ParamValue>& p) {
        return r[0] == p.at(0).Value;
    };
    it.ds.Open();
    EXPECT_EQ(it.ds.RecordCount(), 1);
    EXPECT_EQ(it.name->AsString(), u"Beta");
    EXPECT_EQ(it.server->LastCommandText, u"SELECT *\r\n  FROM ITEMS\r\n");
    ASSERT_EQ(it.server->LastParams.size(), 2u);
    // The name is sent as it was created, not in the lower case used to look it up.
    EXPECT_EQ(it.server->LastParams[0].Name, u"COD_EMPR");
    EXPECT_EQ(it.server->LastParams[0].DataType, TFieldType::ftSmallint);
    EXPECT_EQ(it.server->LastParams[0].ParamType, TParamType::ptUnknown);
    EXPECT_EQ(it.server->LastParams[0].Value.Type(), VarType::SmallInt);
    EXPECT_EQ(it.server->LastParams[1].DataType, TFieldType::ftDateTime);
    EXPECT_EQ(it.server->LastParams[1].ParamType, TParamType::ptInput);
    EXPECT_EQ(it.server->LastParams[1].Value.AsDateTime(), when);
}

TEST(Params, ValueKeepsTheTypeOnceSet) {
    TParams ps;
    TParam* p = ps.CreateParam(TFieldType::ftSmallint, u"A", TParamType::ptInput);
    // The declared type wins over the value's: a 32-bit 7 is kept as a SmallInt.
    p->SetValue(Variant(std::int32_t{7}));
    EXPECT_EQ(p->Value().Type(), VarType::SmallInt);
    EXPECT_EQ(p->AsSmallInt(), 7);
    TParam* q = ps.CreateParam(TFieldType::ftUnknown, u"B", TParamType::ptInput);
    q->SetValue(Variant(u"x"));
    // An untyped parameter takes its type from the first value, and Clear below drops the value
    // but keeps that type.
    EXPECT_EQ(q->DataType(), TFieldType::ftString);
    q->Clear();
    EXPECT_TRUE(q->IsNull());
    EXPECT_EQ(q->DataType(), TFieldType::ftString);
    TParams copy = ps;
    // Copying TParams copies the parameters themselves, so writing 1 to A in the copy leaves 7 in
    // the original.
    copy.ParamByName(u"a")->SetAsSmallInt(1);
    EXPECT_EQ(p->AsSmallInt(), 7);
}

TEST(RemoteServer, GetterIsAskedAtEveryFetchAndNoServerIsAClearError) {
    Items it;
    std::shared_ptr<IAppServer> current;
    int asked = 0;
    // The getter takes the place of the server set by Items: while `current` is null, Open fails
    // and does not fall back on that server. Because `current` is captured by reference, assigning
    // it later is enough.
    it.ds.SetRemoteServerGetter([&] {
        ++asked;
        return current;
    });
    try {
        it.ds.Open();
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()), "QryItems: No tiene asignado un servidor de aplicaciones.");
    }
    EXPECT_FALSE(it.ds.Active());
    current = it.server;
    it.ds.Open();
    it.ds.Close();
    it.ds.Open();
    // Three opens asked the getter, but the first one got no server, so only two fetches were
    // made.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(it.server->Fetches, 2);
}

} // namespace
