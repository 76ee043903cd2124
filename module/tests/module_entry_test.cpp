// Loads the built module the way the host does: dlopen, then its exported entries only.
#include "appserver/tests/testdb.h"
#include "framework/loginglobals.h"
#include "module/CNmGotra.h"
#include "platform/core/application.h"
#include "platform/core/bstr.h"
#include "platform/ui/form.h"
#include "platform/ui/tests/guiapp.h"
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

const char16_t kCaption[] =
    u"GESTION ADMON. REC. HUMANOS - Nómina - Parámetros Prima de Antiguedad";

// The open library with its entry points. They are valid only while the library stays open, so the
// suite replaces the whole value with an empty Module after dlclose.
struct Module {
    void* handle = nullptr;
    ZOpLoadDllFn load = nullptr;
    ZOpLoadDllWFn loadW = nullptr;
    ZOpUnLoadDllFn unload = nullptr;
    GetServerBstrFn guidNet = nullptr, nameNet = nullptr, publicT = nullptr;
    GetServerWideFn guidNetW = nullptr, nameNetW = nullptr, publicTW = nullptr;
    CambiarAlturaFn altura = nullptr;
    CambiarTamanoFn tamano = nullptr;
    CambiarTamanoWFn tamanoW = nullptr;

    // A failed ASSERT leaves only this function, not Open, so the remaining names are still looked
    // up and each missing one is reported.
    template <class F> void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name;
    }
    void Open() {
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL
        // keeps the module's symbols out of the global scope, so its entries are reached through
        // dlsym.
        handle = dlopen(CNMGOTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        Get(load, "ZOpLoadDll");
        Get(loadW, "ZOpLoadDllW");
        Get(unload, "ZOpUnLoadDll");
        Get(guidNet, "getServerGuidNet");
        Get(nameNet, "getServerNameNet");
        Get(publicT, "getServerPublicT");
        Get(guidNetW, "getServerGuidNetW");
        Get(nameNetW, "getServerNameNetW");
        Get(publicTW, "getServerPublicTW");
        Get(altura, "CambiarAltura");
        Get(tamano, "CambiarTamano");
        Get(tamanoW, "CambiarTamanoW");
    }
};

// The library and the demo server live for the whole suite, while each test does its own load and
// unload. Test and module work on the same Application and login globals, which is why the hook
// here sees the module's components come and go.
class ModuleEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        demo_ = new zsrvtest::DemoServer(2, 1); // the main form logs in at start-up
        module_.Open();
    }
    static void TearDownTestSuite() {
        if (module_.handle)
            dlclose(module_.handle);
        // Drops the entry pointers, which dangle once the library is closed.
        module_ = Module();
        delete demo_;
        demo_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_.handle, nullptr);
        ResetLoginGlobals();
        // Events go into two lists in the order they arrive, so that creation and destruction
        // order can be compared exactly.
        Application().SetLifecycleHook([this](TLifecycleEvent e, const UnicodeString& name) {
            (e == TLifecycleEvent::Created ? created : destroyed).push_back(name);
        });
    }
    void TearDown() override {
        // Also runs after tests that unloaded by themselves, so it relies on a second unload doing
        // nothing. The hook is cleared only afterwards, since it captures this fixture.
        m().unload();
        Application().SetLifecycleHook(nullptr);
        EXPECT_EQ(Application().ComponentCount(), 0);
    }
    static Module& m() { return module_; }

    // Logs in to company 1. By default the parameters and the version text are empty, for tests
    // that need only a loaded form.
    std::uintptr_t LoadW(const char16_t* params = u"", const char16_t* versionAndDate = u"") {
        return m().loadW(0, u"local", demo_->Uri.c_str(), u"srv01", u"ANA",
                         demo_->AnaPassword.c_str(), u"1", params, versionAndDate);
    }
    // Turns the returned number back into the form, which works because host and module share one
    // Qt in one process. Gives null when no widget has that handle or the widget is not a TForm.
    static TForm* FormOf(std::uintptr_t handle) {
        return dynamic_cast<TForm*>(QWidget::find(static_cast<WId>(handle)));
    }

    std::vector<UnicodeString> created, destroyed;

    static zsrvtest::DemoServer* demo_;

private:
    static Module module_;
};

Module ModuleEntry::module_;
zsrvtest::DemoServer* ModuleEntry::demo_ = nullptr;

const std::vector<UnicodeString> kCreationOrder{u"DtmGnLibre", u"DtmNmGotra", u"FrmNmGotra",
                                                u"RptNmGotra", u"Captura"};
// Exactly the reverse of the creation order, so the data modules outlive the forms created after
// them.
const std::vector<UnicodeString> kDestructionOrder{u"Captura", u"RptNmGotra", u"FrmNmGotra",
                                                   u"DtmNmGotra", u"DtmGnLibre"};

TEST_F(ModuleEntry, WideLoadReturnsTheMainFormAndStoresTheLoginValues) {
    const std::uintptr_t h = LoadW(u"A1 \"AND X = 1\" B2", u"2.1.0;05/03/2024");
    TForm* form = FormOf(h);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("FrmNmGotra"));
    EXPECT_EQ(form->Caption(), kCaption);
    EXPECT_EQ(form->size(), QSize(866, 522));
    EXPECT_EQ(form->pos(), QPoint(248, 102));
    // 20 less than the window's 522; the resize test below expects the same difference as
    // kMenuBarHeight.
    EXPECT_EQ(form->ClientHeight(), 502);
    EXPECT_FALSE(form->isVisible()); // showing it is the host's affair

    EXPECT_EQ(created, kCreationOrder);
    EXPECT_EQ(gStProtocolo, u"local");
    EXPECT_EQ(gStAliasCnx, demo_->Uri);
    EXPECT_EQ(gStParSrv, u"srv01");
    EXPECT_EQ(gStParUsu, u"ANA");
    EXPECT_EQ(gStParPas, demo_->AnaPassword);
    EXPECT_EQ(gStParEmp, u"1");
    ASSERT_NE(gSlParams, nullptr);
    // The quoted item begins with AND, so it leaves the list and is kept in gStParHpv.
    EXPECT_EQ(gSlParams->Items(), (std::vector<UnicodeString>{u"A1", u"B2"}));
    EXPECT_EQ(gStParHpv, u"AND X = 1");
    EXPECT_EQ(gStVersionCliente, u"2.1.0");
    EXPECT_EQ(gStFechaCliente, u"05/03/2024");
    EXPECT_EQ(gStServerName, u"ZNmGotra.ZNmGotraDmr");
    EXPECT_EQ(gStServerGUID.size(), 38u);
    EXPECT_EQ(gStServerGUIDNet, UnicodeString(m().guidNetW(nullptr)));
    EXPECT_EQ(gStServerNameNet, u"ZNmGotraBD.ZNmGotra");
    EXPECT_EQ(gStPublicKeyToken, UnicodeString(m().publicTW(nullptr)));
    EXPECT_EQ(gStNombProg.ToString(), u"ZNmGotra"); // set by the main form's start-up

    m().unload();
    EXPECT_EQ(destroyed, kDestructionOrder);
    EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(ModuleEntry, BstrLoadLeavesTheCallersStringsAlone) {
    const char16_t* texts[] = {
        u"local", demo_->Uri.c_str(), u"srv01", u"ANA", demo_->AnaPassword.c_str(), u"2", u"  ",
        u"3.0"};
    // The caller allocates these strings and frees them itself at the end, so the load may neither
    // free nor change them.
    BSTR args[8];
    for (int i = 0; i < 8; ++i)
        args[i] = SysAllocString(texts[i]);
    auto before = std::make_unique<TStringList>(TStringList{u"kept"});
    // Only for comparing addresses later: the next line hands ownership of the list to gSlParams.
    TStringList* held = before.get();
    gSlParams = std::move(before);

    const std::uintptr_t h =
        m().load(0, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
    TForm* form = FormOf(h);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), kCaption);
    EXPECT_EQ(created, kCreationOrder);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(BstrToString(args[i]), texts[i]);
    EXPECT_EQ(gStParEmp, u"2");
    // a blank parameter string is not parsed: the list stays, the blanks stay
    EXPECT_EQ(gSlParams.get(), held);
    EXPECT_EQ(gStParHpv, u"  ");
    EXPECT_EQ(gStVersionCliente, u"3.0");
    // Without a semicolon the whole text is the version, and the date is empty.
    EXPECT_EQ(gStFechaCliente, u"");
    for (BSTR b : args)
        SysFreeString(b);

    m().unload();
    EXPECT_EQ(destroyed, kDestructionOrder);
}

TEST_F(ModuleEntry, UnloadWithoutLoadDoesNothing) {
    m().unload();
    m().unload();
    EXPECT_TRUE(destroyed.empty());
    m().tamano(100, 100); // no resize target: nothing happens
    m().altura(100);
}

TEST_F(ModuleEntry, GettersGiveTheSameValuesBeforeDuringAndAfterALoad) {
    auto snapshot = [&] {
        std::vector<UnicodeString> values;
        // The BSTR getters replace the string in the variable and return that same pointer, so it
        // is freed once, through var. Called with null they return a string that the caller has to
        // free.
        for (GetServerBstrFn get : {m().guidNet, m().nameNet, m().publicT}) {
            BSTR var = SysAllocString(u"previous value"); // freed by the getter
            BSTR r = get(&var);
            EXPECT_EQ(r, var);
            values.push_back(BstrToString(r));
            SysFreeString(var);
            BSTR alone = get(nullptr);
            EXPECT_EQ(BstrToString(alone), values.back());
            SysFreeString(alone);
        }
        // The wide getters return a pointer that stays the module's own, so nothing is freed here.
        for (GetServerWideFn get : {m().guidNetW, m().nameNetW, m().publicTW}) {
            const char16_t* var = nullptr;
            const char16_t* r = get(&var);
            EXPECT_EQ(r, var);
            EXPECT_EQ(get(nullptr), r); // the module's one constant text
            values.push_back(r);
        }
        return values;
    };
    // Indexes 0 to 2 hold the BSTR results and 3 to 5 the wide ones in the same order, so each
    // pair lies three apart.
    const auto before = snapshot();
    EXPECT_EQ(before[1], u"ZNmGotraBD.ZNmGotra");
    EXPECT_EQ(before[0], before[3]);
    EXPECT_EQ(before[1], before[4]);
    EXPECT_EQ(before[2], before[5]);
    EXPECT_EQ(before[0].size(), 38u);
    EXPECT_EQ(before[2].size(), 16u);
    LoadW();
    // Taken while the module is loaded: the values may not depend on whether a load has taken
    // place.
    EXPECT_EQ(snapshot(), before);
    m().unload();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ModuleEntry, ResizeEntriesResizeTheMainWindow) {
    TForm* form = FormOf(LoadW());
    ASSERT_NE(form, nullptr);
    m().tamano(1024, 700);
    EXPECT_EQ(form->size(), QSize(1024, 700));
    m().altura(600);
    // Only the height changes; the width stays at the 1024 set just before.
    EXPECT_EQ(form->size(), QSize(1024, 600));
    // A leading blank and a plus sign are accepted in the numbers.
    m().tamanoW(u" 900", u"+650");
    EXPECT_EQ(form->size(), QSize(900, 650));
    EXPECT_EQ(form->ClientHeight(), 650 - TForm::kMenuBarHeight);
}

TEST_F(ModuleEntry, TextResizeWithANonIntegerRaisesConvertErrorAndResizesNothing) {
    TForm* form = FormOf(LoadW());
    ASSERT_NE(form, nullptr);
    // The pairs with a valid width and a bad height show that both texts must be converted before
    // anything is resized. 9999999999 consists of digits only but exceeds a 32-bit integer, whose
    // largest value is 2147483647.
    struct Case {
        const char16_t* width;
        const char16_t* height;
    } cases[] = {{u"abc", u"600"}, {u"900", u"x"},    {u"", u"600"},          {u"12.5", u"600"},
                 {u"1e3", u"600"}, {nullptr, u"600"}, {u"900", u"9999999999"}};
    for (const auto& c : cases) {
        try {
            m().tamanoW(c.width, c.height);
            ADD_FAILURE() << "no error for " << ustr::ToUtf8(c.width ? c.width : u"(null)") << ", "
                          << ustr::ToUtf8(c.height);
        } catch (const EConvertError& e) {
            EXPECT_FALSE(e.Message().empty());
        }
        // Checked after each case, so even a change of one dimension would show against the
        // starting size.
        EXPECT_EQ(form->size(), QSize(866, 522));
    }
}

} // namespace
