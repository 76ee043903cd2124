// The data-aware edit: what it shows, how typing edits the dataset, when the text is written
// and what a refused value leaves behind.
#include "platform/core/exceptions.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/edit.h"
#include "platform/ui/tests/widgettest.h"

namespace {

// An edit bound to the integer field DIA_PERI, whose first row holds 10 and second row 11, and a
// plain edit beside it that serves as a place for the focus to go.
class DBEditTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        data.Open();
        edit = new TDBEdit(form.get(), Client());
        edit->SetName(u"DBEdit1");
        edit->SetBounds(23, 32, 81, 22);
        edit->SetDataSource(&data.source);
        edit->SetDataField(u"DIA_PERI");
        other = new TEdit(form.get(), Client());
        other->SetBounds(135, 32, 99, 22);
    }
    // Focus in the edit with its text selected, as after tabbing into it.
    void EnterEdit() {
        ShowForm();
        edit->setFocus(Qt::TabFocusReason);
        // With the old text selected, typing replaces it: "45" gives 45 and is not added to the 10
        // already there.
        edit->selectAll();
        ASSERT_TRUE(edit->hasFocus());
    }

    DetailData data;
    TDBEdit* edit = nullptr;
    TEdit* other = nullptr;
};

TEST_F(DBEditTest, ShowsTheFieldOfTheCurrentRowAndNothingWhenClosed) {
    EXPECT_EQ(edit->objectName(), QStringLiteral("DBEdit1"));
    EXPECT_EQ(edit->geometry(), QRect(23, 32, 81, 22));
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    data.ds.Next();
    EXPECT_EQ(edit->text(), QStringLiteral("11"));
    data.ds.Edit();
    data.diaPeri->SetAsInteger(77); // a write by code shows at once
    EXPECT_EQ(edit->text(), QStringLiteral("77"));
    // Cancelling the row drops the 77, and the edit must follow back to the stored 11 without
    // being told separately.
    data.ds.Cancel();
    EXPECT_EQ(edit->text(), QStringLiteral("11"));
    data.ds.Close();
    EXPECT_EQ(edit->text(), QString());
    // Without an open dataset there is no row to write to, so the edit refuses typing as well as
    // showing nothing.
    EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(DBEditTest, TypingEditsTheDatasetAndEnterWritesTheField) {
    EnterEdit();
    QTest::keyClicks(edit, "45");
    // Typing alone moves the dataset to dsEdit. The field keeps its old value until the text is
    // written, and Modified() marks that gap.
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.diaPeri->AsInteger(), 10); // not written yet
    EXPECT_TRUE(edit->Modified());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(data.diaPeri->AsInteger(), 45);
    EXPECT_FALSE(edit->Modified());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DBEditTest, LeavingOrPostingWritesWhatWasTyped) {
    EnterEdit();
    QTest::keyClicks(edit, "31");
    // Losing the focus is enough to write the text; no Enter is needed.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(data.diaPeri->AsInteger(), 31);

    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, "32");
    // The focus is still in the edit and 32 is only typed text at this point. If the edit were not
    // asked to write first, the post would store the earlier 31.
    data.ds.Post(); // the dataset asks the edit before posting
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.diaPeri->AsInteger(), 32);
}

TEST_F(DBEditTest, WithoutAutoEditTypingChangesNothing) {
    // With automatic editing off, a key cannot start an edit. The dataset would have to be put
    // into edit by code first, so the text stays at 10.
    data.source.SetAutoEdit(false);
    EnterEdit();
    QTest::keyClicks(edit, "99");
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DBEditTest, EscapeBringsTheFieldValueBack) {
    EnterEdit();
    QTest::keyClicks(edit, "55");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    EXPECT_FALSE(edit->Modified());
    // Leaving the edit normally writes the typed text. After Escape nothing is marked as modified,
    // so the 55 must not come back by this way.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(data.diaPeri->AsInteger(), 10);
}

// A value the field refuses, however the edit comes to write it.
enum class WriteBy { Enter, LeavingTheEdit, Post };

// Takes the bound edit from DBEditTest and adds the way of writing as parameter, so the checks
// after the switch are the same for all three.
class DBEditRefusal : public DBEditTest, public ::testing::WithParamInterface<WriteBy> {};

TEST_P(DBEditRefusal, KeepsTheTypedTextAndTheValuesAndShowsTheFieldsMessage) {
    EnterEdit();
    QTest::keyClicks(edit, "abc");
    switch (GetParam()) {
    case WriteBy::Enter:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    case WriteBy::LeavingTheEdit:
        // The focus is sent away, but the checks below expect it back in the edit: a refused value
        // keeps the user there.
        other->setFocus(Qt::TabFocusReason);
        break;
    case WriteBy::Post:
        // Before a post the refusal goes to whoever posts, and the post does not happen.
        try {
            data.ds.Post();
            ADD_FAILURE() << "the post went through";
        } catch (const EDatabaseError& e) {
            // Post() throws to its caller and shows nothing itself. The message is added to the
            // same list, so one set of checks covers all three ways.
            dialogs.shown.push_back(e.Message());
        }
        break;
    }
    // Work left for the next turn of the event loop, such as returning the focus, is finished
    // before the checks.
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string message = U8(dialogs.shown[0]);
    // The message has to quote the refused text and name the field by its display label, so that
    // the user knows what to correct and where.
    EXPECT_NE(message.find("'abc'"), std::string::npos) << message;
    EXPECT_NE(message.find("Días del Período"), std::string::npos) << message;
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    // The text stays marked as modified, so it still counts as unwritten input and not as the
    // field's value.
    EXPECT_TRUE(edit->Modified());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.diaPeri->AsInteger(), 10);
}

INSTANTIATE_TEST_SUITE_P(Ways, DBEditRefusal,
                         ::testing::Values(WriteBy::Enter, WriteBy::LeavingTheEdit, WriteBy::Post),
                         [](const auto& info) {
                             // Each value needs its own name, as test names within a suite must be
                             // unique. The return after the switch gives the function a result on
                             // every path.
                             switch (info.param) {
                             case WriteBy::Enter:
                                 return std::string("Enter");
                             case WriteBy::LeavingTheEdit:
                                 return std::string("LeavingTheEdit");
                             case WriteBy::Post:
                                 return std::string("Post");
                             }
                             return std::string();
                         });

TEST(DBEditCalculated, CannotBeTypedIntoAndFollowsTheFieldsItIsComputedFrom) {
    GuiApp();
    TClientDataSet ds;
    ds.AddField<TIntegerField>(u"COD");
    TField* calc = ds.AddField<TStringField>(u"NOMBRE", TFieldKind::fkCalculated);
    // The calculated value is built from COD alone, so 4 gives "Clase 4". It is the handler that
    // makes the edit's text, not stored data.
    ds.OnCalcFields = [calc](TDataSet* d) {
        calc->SetAsString(u"Clase " + d->FieldByName(u"COD")->AsString());
    };
    TDataSource source(&ds);
    DataPacket p;
    // The packet carries only COD; the calculated field has no column in the data.
    p.Fields = {{u"COD", TFieldType::ftInteger}};
    p.Rows = {{Variant(std::int32_t{4})}};
    ds.SetData(std::move(p));
    // Locals are destroyed in reverse order, so the form and its edit go before the source, and
    // the source before the dataset. The edit thus never outlives what it is bound to.
    TForm form(nullptr);
    auto* edit = new TDBEdit(&form, form.ClientArea());
    edit->SetDataSource(&source);
    edit->SetDataField(u"NOMBRE");
    EXPECT_EQ(edit->text(), QStringLiteral("Clase 4"));
    EXPECT_TRUE(edit->isReadOnly());
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), QStringLiteral("Clase 4"));
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ds.Edit();
    // The new COD reaches the edit while the row is still being edited: the value is calculated
    // again on the write, not on the post.
    ds.FieldByName(u"COD")->SetAsInteger(9);
    EXPECT_EQ(edit->text(), QStringLiteral("Clase 9"));
}

} // namespace
