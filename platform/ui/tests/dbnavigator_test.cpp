// The navigator: which buttons show and where, when each is enabled, what a click does and in
// which order its hooks run.
#include "platform/ui/dbnavigator.h"
#include "platform/ui/tests/widgettest.h"
#include <QToolButton>

namespace {

// The nine buttons the fixture shows, which leaves nbRefresh out. The navigator is 234 pixels
// wide, so each of the nine gets 26.
const TButtonSet kNine = {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior,  TNavigateBtn::nbNext,
                          TNavigateBtn::nbLast,  TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                          TNavigateBtn::nbEdit,  TNavigateBtn::nbPost,   TNavigateBtn::nbCancel};

// Every button, in the order the tests expect on screen. Enabled() and the geometry check both
// walk this array, so reordering it changes the lists and x positions they compare against.
const TNavigateBtn kAll[] = {TNavigateBtn::nbFirst,  TNavigateBtn::nbPrior,  TNavigateBtn::nbNext,
                             TNavigateBtn::nbLast,   TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                             TNavigateBtn::nbEdit,   TNavigateBtn::nbPost,   TNavigateBtn::nbCancel,
                             TNavigateBtn::nbRefresh};

class DBNavigatorTest : public WidgetTest {
protected:
    // The data source is attached while the dataset is still closed, and data.Open() comes last,
    // so the button states the tests read come from the navigator noticing the opening. Row tests
    // start on the first of three records.
    void SetUp() override {
        WidgetTest::SetUp();
        nav = new TDBNavigator(form.get(), Client());
        nav->SetName(u"ZNavegador1");
        nav->SetBounds(443, 153, 234, 25);
        nav->SetVisibleButtons(kNine);
        nav->SetFlat(true);
        nav->SetDataSource(&data.source);
        data.Open();
    }
    // The enabled buttons, by name, in button order.
    std::vector<std::string> Enabled() const {
        // isEnabled() does not depend on visibility, so nbRefresh can appear in this list although
        // kNine keeps it hidden.
        std::vector<std::string> out;
        for (TNavigateBtn b : kAll)
            if (nav->Button(b)->isEnabled())
                out.push_back(TDBNavigator::ButtonName(b).toStdString());
        return out;
    }
    void Click(TNavigateBtn b) { QTest::mouseClick(nav->Button(b), Qt::LeftButton); }

    DetailData data;
    // Built with the form as owner, so the fixture keeps a plain pointer and does not delete it.
    TDBNavigator* nav = nullptr;
};

TEST_F(DBNavigatorTest, ShowsExactlyTheButtonsAskedForInOrderSharingTheWidth) {
    // A Qt child reports isVisible() as false until its window is shown, so the form has to be up
    // before the loop below.
    ShowForm();
    std::vector<QString> shown;
    int x = 0;
    for (TNavigateBtn b : kAll) {
        QToolButton* button = nav->Button(b);
        EXPECT_EQ(button->objectName(),
                  QStringLiteral("ZNavegador1_") + TDBNavigator::ButtonName(b));
        // Without a focus policy, a click on a button leaves the keyboard focus in the control the
        // user was editing.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(button->autoRaise());
        // A hidden button is skipped before x moves on, so the check also proves that hidden
        // buttons leave no gap in the row.
        if (!button->isVisible())
            continue;
        shown.push_back(TDBNavigator::ButtonName(b));
        EXPECT_EQ(button->geometry(), QRect(x, 0, 26, 25));
        x += 26;
    }
    EXPECT_EQ(shown, (std::vector<QString>{"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert",
                                           "nbDelete", "nbEdit", "nbPost", "nbCancel"}));
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbRefresh)->isVisible());

    // Four buttons on 268 pixels: 67 each.
    nav->SetBounds(291, 378, 268, 28);
    nav->SetVisibleButtons(
        {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
    // The fourth button starts after three of 67 pixels: 3 * 67 = 201.
    EXPECT_EQ(nav->Button(TNavigateBtn::nbLast)->geometry(), QRect(201, 0, 67, 28));
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbInsert)->isVisible());
}

// Walks one dataset through its positions and states and compares the whole enabled list at each
// stop, so a button that is wrongly on fails as surely as one wrongly off.
TEST_F(DBNavigatorTest, ButtonsAreEnabledAsTheDatasetAllows) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Enabled(), (V{"nbNext", "nbLast", "nbInsert", "nbDelete", "nbEdit", "nbRefresh"}));
    data.ds.Last();
    EXPECT_EQ(Enabled(), (V{"nbFirst", "nbPrior", "nbInsert", "nbDelete", "nbEdit", "nbRefresh"}));
    // The middle one of three rows has neighbours on both sides, so all four movement buttons are
    // on.
    data.ds.Prior();
    EXPECT_EQ(Enabled(), (V{"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert", "nbDelete",
                            "nbEdit", "nbRefresh"}));
    // While a row is being edited, nbPost and nbCancel come on and nbEdit and nbRefresh go off;
    // the movement buttons stay on.
    data.ds.Edit();
    EXPECT_EQ(Enabled(), (V{"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert", "nbDelete",
                            "nbPost", "nbCancel"}));
    data.ds.Cancel();
    data.ds.Close();
    EXPECT_EQ(Enabled(), V{});
    // Open but without rows: there is nowhere to move and nothing to delete, yet nbEdit stays
    // enabled beside nbInsert.
    data.Open(0);
    EXPECT_EQ(Enabled(), (V{"nbInsert", "nbEdit", "nbRefresh"}));
}

TEST_F(DBNavigatorTest, AClickRunsBeforeActionTheActionAfterActionThenOnClick) {
    std::vector<std::string> log;
    // Makes a hook that logs its label and the button's name. The label is captured by value
    // because the parameter is gone once this lambda returns; the log is captured by reference so
    // that all hooks write to one sequence.
    auto hook = [&](const char* name) {
        return [&log, name](TObject*, TNavigateBtn b) {
            log.push_back(std::string(name) + " " + TDBNavigator::ButtonName(b).toStdString());
        };
    };
    nav->BeforeAction = hook("before");
    nav->AfterAction = hook("after");
    nav->OnClick = hook("click");
    // The dataset's own event goes into the same log, which places the real post between "before
    // nbPost" and "after nbPost".
    data.ds.AfterPost = [&](TDataSet*) { log.push_back("posted"); };
    Click(TNavigateBtn::nbNext);
    EXPECT_EQ(data.ds.RecNo(), 2);
    Click(TNavigateBtn::nbEdit);
    data.diaPeri->SetAsInteger(40);
    Click(TNavigateBtn::nbPost);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(
        log, (std::vector<std::string>{"before nbNext", "after nbNext", "click nbNext",
                                       "before nbEdit", "after nbEdit", "click nbEdit",
                                       "before nbPost", "posted", "after nbPost", "click nbPost"}));

    // A refused post: the message shows, the row stays in insert, nothing after the action runs.
    log.clear();
    // The new row gets no value for this field, so making it required is enough to have the post
    // refused.
    data.diaPeri->SetRequired(true);
    Click(TNavigateBtn::nbInsert);
    Click(TNavigateBtn::nbPost);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsInsert);
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(U8(dialogs.shown[0]), "El campo 'Días del Período' debe tener un valor.");
    EXPECT_EQ(log, (std::vector<std::string>{"before nbInsert", "after nbInsert", "click nbInsert",
                                             "before nbPost"}));
}

// One delete click: confirm and answer are the input, asked and deleted the expected outcome.
struct DeleteCase {
    const char* name;
    bool confirm;
    TModalResult answer;
    bool asked;
    bool deleted;
};
// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DeleteCase; a failure then prints the case name instead of raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class DBNavigatorDelete : public DBNavigatorTest,
                          public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DBNavigatorDelete, AsksFirstWhenConfirmingAndDeletesOnlyWhenAnswered) {
    const DeleteCase& c = GetParam();
    nav->SetConfirmDelete(c.confirm);
    dialogs.answer = c.answer;
    int after = 0;
    // Adds 1 for a delete and 0 for any other button, so the count shows whether the hook ran for
    // this action.
    nav->AfterAction = [&](TObject*, TNavigateBtn b) { after += b == TNavigateBtn::nbDelete; };
    Click(TNavigateBtn::nbDelete);
    EXPECT_EQ(dialogs.shown, c.asked ? std::vector<UnicodeString>{u"¿Eliminar el registro?"}
                                     : std::vector<UnicodeString>{});
    EXPECT_EQ(data.ds.RecordCount(), c.deleted ? 2 : 3);
    // A cancelled delete counts as an action that did not happen: AfterAction is not called for
    // it.
    EXPECT_EQ(after, c.deleted ? 1 : 0);
}

// NotAsked carries mrCancel on purpose: the row is deleted all the same, which shows that the
// answer has no say when confirmation is off.
INSTANTIATE_TEST_SUITE_P(Cases, DBNavigatorDelete,
                         ::testing::Values(DeleteCase{"Accepted", true, mrOk, true, true},
                                           DeleteCase{"Cancelled", true, mrCancel, true, false},
                                           DeleteCase{"NotAsked", false, mrCancel, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hints go by position in the list: entry 0 becomes the tip of nbFirst, while nbPrior keeps its
// default text.
TEST_F(DBNavigatorTest, HintsAreSpanishUnlessGiven) {
    EXPECT_EQ(nav->Button(TNavigateBtn::nbPost)->toolTip(), QStringLiteral("Grabar cambios"));
    nav->SetHints(TStringList{u"Ir al primero", u""});
    EXPECT_EQ(nav->Button(TNavigateBtn::nbFirst)->toolTip(), QStringLiteral("Ir al primero"));
    EXPECT_EQ(nav->Button(TNavigateBtn::nbPrior)->toolTip(), QStringLiteral("Registro anterior"));
    nav->SetHints(TStringList{}); // an empty list gives every default back
    EXPECT_EQ(nav->Button(TNavigateBtn::nbFirst)->toolTip(), QStringLiteral("Primer registro"));
}

} // namespace
