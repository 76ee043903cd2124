#pragma once
// The maintenance screen as the host gets it: the built module loaded with dlopen, its load entry
// called with the login values of a demo database, and the widgets found by name in the window
// whose handle the entry returns. Messages go to a recording dialog service and the date pickers
// answer for the user.
#include "appserver/tests/testdb.h"
#include "framework/frmformamaestro.h"
#include "framework/loginglobals.h"
#include "framework/znavegador.h"
#include "framework/zscmbcodigo.h"
#include "module/CNmGotra.h"
#include "platform/data/tests/forwardingserver.h"
#include "platform/ui/datepicker.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/tests/widgettest.h"
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <dlfcn.h>

// The session as the screen reaches it, which can be made to fail every call as a server that
// has stopped does.
class Outage : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;
    DataPacket AS_GetRecords(const UnicodeString& p, const UnicodeString& t,
                             const std::vector<ParamValue>& params) override {
        Check();
        return ForwardingServer::AS_GetRecords(p, t, params);
    }
    ApplyResult AS_ApplyUpdates(const UnicodeString& p, const Delta& d, std::int32_t m) override {
        Check();
        return ForwardingServer::AS_ApplyUpdates(p, d, m);
    }
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        Check();
        return ForwardingServer::Invoke(method, args);
    }
    bool down = false;

private:
    void Check() const {
        if (down)
            throw EServerError(u"No se pudo conectar con el servidor de aplicaciones.");
    }
};

// Answers the date pickers for the user and notes which button asked.
class PickerStub : public IDatePicker {
public:
    bool PickDate(TDateTime& date, QWidget* parent) override {
        askedBy.push_back(parent ? parent->objectName() : QString());
        date = answer;
        return true;
    }
    std::vector<QString> askedBy;
    TDateTime answer = dt::EncodeDate(2019, 6, 15);
};

class Screen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        lib_ = dlopen(CNMGOTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        load_ = reinterpret_cast<ZOpLoadDllWFn>(dlsym(lib_, "ZOpLoadDllW"));
        unload_ = reinterpret_cast<ZOpUnLoadDllFn>(dlsym(lib_, "ZOpUnLoadDll"));
        ASSERT_NE(load_, nullptr);
        ASSERT_NE(unload_, nullptr);
    }
    static void TearDownTestSuite() {
        if (lib_)
            dlclose(lib_);
        lib_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(lib_, nullptr);
        demo = std::make_unique<zsrvtest::DemoServer>(3, 4);
        LoadModule(u"local", demo->Uri, u"");
    }
    // The demo database on that store, the module loaded on it as SetUp does.
    void OpenOn(zsrvtest::StoreKind kind) {
        demo = std::make_unique<zsrvtest::DemoServer>(kind, 3, 4);
        LoadModule(u"local", demo->Uri, u"");
    }
    // Loads the module as ana of the demo database, company 2 (or `company`), with these
    // connection values.
    void LoadModule(const UnicodeString& protocol, const UnicodeString& alias,
                    const UnicodeString& server, const UnicodeString& company = u"2") {
        previousDialogs_ = Application().SetDialogService(&dialogs);
        previousPicker_ = SetDatePicker(&picker);
        installed_ = true;
        ResetLoginGlobals();
        const std::uintptr_t handle =
            load_(0, protocol.c_str(), alias.c_str(), server.c_str(), u"ana",
                  demo->AnaPassword.c_str(), company.c_str(), u"", u"1.0;2024-05-01");
        form = dynamic_cast<TfrmFormaMaestro*>(QWidget::find(static_cast<WId>(handle)));
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        if (!installed_)
            return;
        installed_ = false;
        unload_();
        SetDatePicker(previousPicker_);
        Application().SetDialogService(previousDialogs_);
        ResetLoginGlobals();
    }
    // The desktop gone without a word, as a crash or kill -9 leaves it: the window freed without
    // its close questions, nothing saved or discarded. LoadModule starts it again.
    void KillDesktop() {
        form->OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
        TearDown();
    }
    template <class T = QWidget> T* W(const char* name) const {
        T* w = FindControl<T>(form, QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Show() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    void ShowDetail() {
        Show();
        W<TPageControl>("PctNmGotra")->SetActivePageIndex(1);
        QApplication::processEvents();
    }
    // The company picked in the box, as the user's pick reports it.
    void ChooseCompanyInTheBox(int company) {
        auto* box = static_cast<QComboBox*>(form->cmbEmpresa);
        const int i = static_cast<int>(form->cmbEmpresa->Codes().IndexOf(ustr::IntToStr(company)));
        ASSERT_GE(i, 0);
        box->setFocus();
        box->setCurrentIndex(i);
        emit box->activated(i);
        QApplication::processEvents();
    }
    TDataSet* Master() const { return form->dtsFrm->DataSet(); }
    TDataSet* Detail() const { return W<TDBGrid>("DBGDetalle")->DataSet(); }
    TDataSet* Subdetail() const { return W<TDBGrid>("DBGSubDetalle")->DataSet(); }
    // Button b of the navigator, which must be enabled, clicked.
    void Click(const char* navigator, TNavigateBtn b) {
        QToolButton* button = W<TZNavegador>(navigator)->Button(b);
        ASSERT_TRUE(button->isEnabled())
            << navigator << " " << TDBNavigator::ButtonName(b).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The shown dialog of the window of that name (the last one, if several), or nullptr.
    QDialog* VisibleDialog(const char* name) const {
        QDialog* shown = nullptr;
        for (QDialog* d : form->findChildren<QDialog*>(QString::fromLatin1(name)))
            if (d->isVisible())
                shown = d;
        return shown;
    }
    // The detail moved, with the navigator from its first row, to the row of that convention date.
    void DetailTo(TDateTime conv) {
        if (W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbFirst)->isEnabled())
            Click("ZNavegador1", TNavigateBtn::nbFirst);
        for (int i = 0; i < 50 && Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != conv; ++i)
            Click("ZNavegador1", TNavigateBtn::nbNext);
        ASSERT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    }
    // "Ver al…" in the Archivo menu, the moment typed into its dialog, "Aceptar"; false when the
    // menu or its dialog is not there.
    bool SeeAt(const QDateTime& moment) {
        auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(u"VerAl1"));
        if (!menu)
            return false;
        menu->Click();
        QApplication::processEvents();
        QDialog* ask = VisibleDialog("FrmVigentes");
        if (!ask)
            return false;
        ask->findChild<QDateTimeEdit*>(QStringLiteral("EdtVigentes"))->setDateTime(moment);
        QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("BtnAceptar")),
                          Qt::LeftButton);
        QApplication::processEvents();
        return true;
    }
    // A component of the data module, by name.
    TComponent* InDataModule(const char16_t* name) const {
        TComponent* dm = Application().FindComponent(u"DtmNmGotra");
        return dm ? dm->FindComponent(name) : nullptr;
    }
    // Moves the detail to its first row of day type "D".
    void ToDaysOfPeriodRow() {
        TDataSet* d = Detail();
        for (d->First(); !d->Eof(); d->Next())
            if (d->FieldByName(u"TIP_DIAS")->AsString() == u"D")
                return;
        FAIL() << "no row of day type D";
    }
    // DIA_PERI of company 2's detail row of that convention date, as another session reads it.
    Variant ServerDays(TDateTime conv) const {
        DataPacket p = Detail2();
        for (const auto& row : p.Rows)
            if (row[static_cast<std::size_t>(zsrvtest::FieldIndex(p, u"FEC_CONV"))].AsDateTime() ==
                conv)
                return row[static_cast<std::size_t>(zsrvtest::FieldIndex(p, u"DIA_PERI"))];
        return Variant();
    }
    DataPacket Detail2() const { return zsrvtest::Detail(*demo->Ana(), 2); }
    // The server's NM_GOTRA column of a company (Empty: the company has no row).
    Variant ServerMaster(int company, const char16_t* column) const {
        const DataPacket p = demo->Ana()->AS_GetRecords(u"DtsPNmGotra", zsrvtest::kGotraText, {});
        for (const auto& row : p.Rows)
            if (row[static_cast<std::size_t>(zsrvtest::FieldIndex(p, u"COD_EMPR"))].AsInteger() ==
                company)
                return row[static_cast<std::size_t>(zsrvtest::FieldIndex(p, column))];
        return Variant();
    }
    // Another desktop sets DIA_PERI of company 2's detail row of that convention date.
    void OtherDesktopSetsDays(TDateTime conv, int days) {
        auto other = demo->Ana();
        const DataPacket p = zsrvtest::Detail(*other, 2);
        Delta d = zsrvtest::EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(zsrvtest::FieldIndex(p, u"FEC_CONV"))]
                    .AsDateTime() == conv)
                d.Rows.push_back(
                    zsrvtest::ModifyRow(p, r, {{u"DIA_PERI", Variant(std::int16_t(days))}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    // The focused cell of grid, then its editor once a key opened it.
    QWidget* Editor(TDBGrid* grid) const {
        for (QWidget* w :
             grid->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) && !w->isHidden())
                return w;
        return nullptr;
    }
    void TypeIntoCell(TDBGrid* grid, const char* field, const QString& text) {
        grid->setFocus();
        grid->SetSelectedField(grid->DataSet()->FieldByName(ustr::FromUtf8(field)));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* line = qobject_cast<QLineEdit*>(Editor(grid));
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
    }

    std::unique_ptr<zsrvtest::DemoServer> demo;
    RecordingDialogs dialogs;
    PickerStub picker;
    TfrmFormaMaestro* form = nullptr;

private:
    static void* lib_;
    static ZOpLoadDllWFn load_;
    static ZOpUnLoadDllFn unload_;
    IDialogService* previousDialogs_ = nullptr;
    IDatePicker* previousPicker_ = nullptr;
    bool installed_ = false;
};
