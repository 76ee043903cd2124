#include "platform/core/application.h"
#include "platform/core/datamodule.h"
#include "platform/core/exceptions.h"
#include "platform/core/tests/casename.h"
#include "platform/core/tests/recordingdialogs.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A form-like object whose start-up checks the caller's variable and may fail.
class StartUp;
// Global so that AfterConstruction can look at the very variable that the test hands to
// CreateForm.
StartUp* gStartUp = nullptr;
bool gFailStartUp = false;
bool gFailConstruction = false;
bool gSawItselfInVariable = false;
// Number of StartUp objects constructed and not yet destroyed; zero at the end means nothing
// leaked.
int gAlive = 0;

class StartUp : public TComponent {
public:
    explicit StartUp(TComponent* owner) : TComponent(owner) {
        // Throws before gAlive is raised. C++ does not run the destructor of an object whose
        // constructor threw, so the count stays balanced.
        if (gFailConstruction)
            throw Exception(u"constructor");
        SetName(u"StartUp");
        ++gAlive;
    }
    ~StartUp() override { --gAlive; }
    void AfterConstruction() override {
        // Recorded before the possible throw, so the failing start-up test can also check that the
        // variable was already set.
        gSawItselfInVariable = gStartUp == this;
        if (gFailStartUp)
            throw Exception(u"Falla al iniciar");
    }
};

class CreateFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        gStartUp = nullptr;
        gFailStartUp = gFailConstruction = gSawItselfInVariable = false;
        gAlive = 0;
        // Logs "+name" for a creation and "-name" for any other event, so one vector comparison
        // checks both the events and their order.
        app.SetLifecycleHook([this](TLifecycleEvent e, const UnicodeString& name) {
            events.push_back((e == TLifecycleEvent::Created ? u"+" : u"-") + name);
        });
    }
    TApplication app;
    std::vector<UnicodeString> events;
};

TEST_F(CreateFormTest, VariableIsSetBeforeStartUpAndApplicationOwnsTheObject) {
    app.CreateForm(gStartUp);
    ASSERT_NE(gStartUp, nullptr);
    EXPECT_TRUE(gSawItselfInVariable);
    EXPECT_EQ(gStartUp->Owner(), &app);
    // Done explicitly while events is still alive: fixture members are destroyed in reverse order,
    // events before app, and the hook writes to events.
    app.DestroyComponents();
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(events, (std::vector<UnicodeString>{u"+StartUp", u"-StartUp"}));
}

// The object is fully constructed when its start-up fails, so both a creation and a destruction
// are reported before the error reaches the caller.
TEST_F(CreateFormTest, FailedStartUpResetsVariableFreesObjectAndRethrows) {
    gFailStartUp = true;
    try {
        app.CreateForm(gStartUp);
        FAIL() << "the start-up error must reach the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Falla al iniciar");
    }
    EXPECT_TRUE(gSawItselfInVariable);
    EXPECT_EQ(gStartUp, nullptr);
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(app.ComponentCount(), 0);
    EXPECT_EQ(events, (std::vector<UnicodeString>{u"+StartUp", u"-StartUp"}));
}

TEST_F(CreateFormTest, FailedConstructionResetsVariable) {
    // Never dereferenced; it only gives the variable a non-null value, so that the null found
    // afterwards must come from CreateForm.
    StartUp* stale = reinterpret_cast<StartUp*>(&app); // any non-null value
    gStartUp = stale;
    gFailConstruction = true;
    EXPECT_THROW(app.CreateForm(gStartUp), Exception);
    EXPECT_EQ(gStartUp, nullptr);
    EXPECT_EQ(app.ComponentCount(), 0);
    // The constructor threw, so no object ever existed to be reported as created or destroyed.
    EXPECT_TRUE(events.empty());
}

TEST(ApplicationObject, FreesWhatItOwnsWhenDestroyed) {
    // A plain TEST does not run the SetUp of CreateFormTest, so flags left by an earlier test are
    // cleared here.
    gFailStartUp = gFailConstruction = false;
    gAlive = 0;
    {
        TApplication app;
        StartUp* a = nullptr;
        app.CreateForm(a);
        EXPECT_EQ(gAlive, 1);
    }
    EXPECT_EQ(gAlive, 0);
}

struct PumpCase {
    std::function<void()> raise;
    UnicodeString message;
};

// googletest finds this by argument-dependent lookup and prints the message as the parameter, not
// its raw bytes.
void PrintTo(const PumpCase& c, std::ostream* os) {
    *os << ustr::ToUtf8(c.message);
}

class ErrorPump : public ::testing::TestWithParam<PumpCase> {};

TEST_P(ErrorPump, GuardShowsTheMessageAsAnErrorAndStopsTheError) {
    TApplication app;
    RecordingDialogs dialogs;
    app.SetDialogService(&dialogs);
    bool ok = true;
    EXPECT_NO_THROW(ok = app.Guard(GetParam().raise));
    EXPECT_FALSE(ok);
    ASSERT_EQ(dialogs.types.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], GetParam().message);
    EXPECT_EQ(dialogs.types[0], TMsgDlgType::mtError);
    EXPECT_EQ(dialogs.buttons[0], TMsgDlgButtons{TMsgDlgBtn::mbOK});
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorPump,
    ::testing::Values(
        PumpCase{[] { throw Exception(u"Tipo días debe ser nulo."); }, u"Tipo días debe ser nulo."},
        PumpCase{[] { throw EConvertError(u"'x' no es un valor entero válido"); },
                 u"'x' no es un valor entero válido"},
        PumpCase{[] { throw std::runtime_error("fallo en \xc3\xb1"); }, u"fallo en ñ"},
        PumpCase{[] { throw 42; }, u"Error desconocido."}),
    zvtest::NameByText([](const PumpCase& c) { return std::u16string_view(c.message); }));

TEST(ErrorPumpService, GuardWithoutErrorShowsNothing) {
    TApplication app;
    RecordingDialogs dialogs;
    app.SetDialogService(&dialogs);
    int ran = 0;
    EXPECT_TRUE(app.Guard([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(ErrorPumpService, AnOperationTheUserCancelledShowsNothing) {
    TApplication app;
    RecordingDialogs dialogs;
    app.SetDialogService(&dialogs);
    EXPECT_FALSE(app.Guard([] { throw EAbort(); }));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(ErrorPumpService, FailingDialogServiceDoesNotLetTheErrorOut) {
    TApplication app;
    RecordingDialogs dialogs;
    // MessageDlg now throws while Guard is reporting the first error; neither error may escape.
    dialogs.fail = true;
    app.SetDialogService(&dialogs);
    EXPECT_NO_THROW(app.Guard([] { throw Exception(u"x"); }));
}

TEST(ErrorPumpService, SetDialogServiceGivesBackThePreviousOne) {
    TApplication app;
    RecordingDialogs a, b;
    EXPECT_FALSE(app.HasDialogService());
    EXPECT_EQ(app.SetDialogService(&a), nullptr);
    EXPECT_TRUE(app.HasDialogService());
    EXPECT_EQ(app.SetDialogService(&b), &a);
    EXPECT_EQ(&app.Dialogs(), &b);
    // Passing null uninstalls the service. Dialogs() still works afterwards, because it falls back
    // to a console service.
    EXPECT_EQ(app.SetDialogService(nullptr), &b);
    EXPECT_FALSE(app.HasDialogService());
    EXPECT_NE(dynamic_cast<ConsoleDialogService*>(&app.Dialogs()), nullptr);
}

TEST(ConsoleDialogs, AnswerWithoutConfirmingAnything) {
    using B = TMsgDlgBtn;
    struct Case {
        TMsgDlgButtons buttons;
        TModalResult answer;
    } cases[] = {
        {{B::mbYes, B::mbNo}, mrNo},
        {{B::mbOK, B::mbCancel}, mrCancel},
        {{B::mbYes, B::mbNo, B::mbCancel}, mrCancel},
        {{B::mbOK}, mrOk},
        {{B::mbRetry, B::mbIgnore}, mrRetry},
        {{}, mrOk},
    };
    ConsoleDialogService console;
    for (const auto& c : cases)
        EXPECT_EQ(console.MessageDlg(u"¿Borrar?", TMsgDlgType::mtConfirmation, c.buttons),
                  c.answer);
    EXPECT_FALSE(Confirm(console, u"¿Reemplazar?"));
    EXPECT_EQ(console.SaveFileName(u"Exportar", u"listado.pdf", u"Archivos PDF (*.pdf)"), u"");
    EXPECT_EQ(console.OpenFileName(u"Abrir", u"", u"Todos los archivos (*)"), u"");
}

TEST(DataModule, CreateEventIsTheStartUpAndDestroyEventErrorsAreShown) {
    RecordingDialogs dialogs;
    IDialogService* previous = Application().SetDialogService(&dialogs);
    struct Module : TDataModule {
        explicit Module(TComponent* owner) : TDataModule(owner) {
            SetName(u"Dtm");
            OnCreate = [this](TObject* sender) { created = sender == this; };
            OnDestroy = [](TObject*) { throw Exception(u"al cerrar"); };
        }
        bool created = false;
    };
    TApplication app;
    Module* m = nullptr;
    app.CreateForm(m);
    EXPECT_TRUE(m->created);
    EXPECT_NO_THROW(delete m);
    ASSERT_EQ(dialogs.types.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"al cerrar");
    Application().SetDialogService(previous);
}

} // namespace
