// A clerk and the world, at random: generated sequences of what a clerk does on the screen (type
// a number of days, save, cancel, move through the convention dates and the companies, insert and
// delete convention dates and year ranges, pick a payroll class in the lookup, restore a value
// from the change history, answer the questions and the reconcile dialog, close and open the
// screen again) and of what happens around it (another desktop saves the same row, the server
// stops and starts, the desktop dies and starts again with its journal), through the real
// widgets against the real server object, on both stores, with company 3 set up from scratch (no
// parameters yet). After every step:
//   - every row the screen shows as saved (parameter row, convention date, year range) is what
//     the database holds (a row another desktop changed since the screen read it excepted);
//   - every value typed, picked or restored, every row inserted or deleted, is in the database,
//     visibly pending, or dropped by an answer the clerk gave (or, when the desktop died, was not
//     posted yet);
//   - no row of a company changed while another company was shown;
//   - ✓ is enabled whenever something is pending;
//   - the company box, the master row and the detail show one company;
//   - while the screen shows a moment ("Ver al…"), nothing is pending, nothing can be typed and
//     no step of the clerk changes the database.
// A failure shrinks to a short sequence, printed as steps with the seed that replays it. The
// suite runs a quick count from a fixed seed; scripts/clerkworld.sh runs as many as asked with
// a given seed.
#include "framework/rdcomconnection.h"
#include "framework/tests/recordingreconciledialog.h"
#include "framework/znavegador.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <rapidcheck.h>
#include <rapidcheck/state.h>
#include <set>
#include <sstream>

using namespace zsrvtest;

namespace {

constexpr int kCompanies = 3;
const TDateTime kDaysRows[] = {dt::EncodeDate(2021, 1, 1), dt::EncodeDate(2023, 1, 1)}; // "D"
const TDateTime kNewDates[] = {dt::EncodeDate(2030, 1, 1), dt::EncodeDate(2031, 6, 1)};

std::string IsoDay(TDateTime t) {
    return dt::ToIso(t).substr(0, 10);
}

// Rows by their keys as text: a parameter row "2", a convention date "2 2023-01-01", a year
// range "2 2023-01-01 2023-07-01".
using Key = std::string;
Key MasterKey(int company) {
    return std::to_string(company);
}
Key DetailKey(int company, TDateTime conv) {
    return MasterKey(company) + " " + IsoDay(conv);
}
Key RangeKey(int company, TDateTime conv, TDateTime start) {
    return DetailKey(company, conv) + " " + IsoDay(start);
}
int CompanyOf(const Key& k) {
    return std::stoi(k.substr(0, k.find(' ')));
}

// A row as the database or the screen holds it: the fields the steps change, as text.
using Row = std::map<UnicodeString, UnicodeString>;
using Rows = std::map<Key, Row>;
struct Snapshot {
    Rows masters, details, ranges;
};

UnicodeString Text(const Variant& v) {
    if (v.IsNullOrEmpty())
        return u"(nulo)";
    if (v.Type() == VarType::Date)
        return ustr::FromUtf8(IsoDay(v.AsDateTime()));
    return ustr::TrimRight(v.AsString());
}

const char* AnswerName(TModalResult r) {
    return r == mrYes ? "Sí" : r == mrNo ? "No" : "Cancelar";
}
const char* ActionName(TReconcileAction a) {
    switch (a) {
    case TReconcileAction::raSkip:
        return "Omitir";
    case TReconcileAction::raCancel:
        return "Cancelar cambios";
    case TReconcileAction::raRefresh:
        return "Refrescar";
    case TReconcileAction::raMerge:
        return "Combinar";
    default:
        return "?";
    }
}

// What the clerk meant for a row: a field's value, or that the row exists or is gone.
struct Intent {
    UnicodeString field; // empty: the row itself
    UnicodeString value; // the field's, or "existe" / "borrado"
};
const UnicodeString kExists = u"existe", kGone = u"borrado";

// One grid's dataset as the checks see it: its key and the fields they compare.
struct Grid {
    const char* name;
    std::vector<const char16_t*> key;
    std::vector<const char16_t*> fields;
};
const Grid kMaster{"maestro", {u"COD_EMPR"}, {u"COD_TNO1", u"NUM_CONF"}};
const Grid kDetail{"detalle", {u"COD_EMPR", u"FEC_CONV"}, {u"TIP_DIAS", u"DIA_PERI"}};
const Grid kRanges{"años", {u"COD_EMPR", u"FEC_CONV", u"FEC_INIC"}, {u"ANO_PARA", u"FEC_FINA"}};

Rows Read(const DataPacket& p, const Grid& g) {
    Rows out;
    for (const PacketRow& r : p.Rows) {
        Key k;
        for (const char16_t* f : g.key)
            k += (k.empty() ? "" : " ") +
                 ustr::ToUtf8(Text(r[static_cast<std::size_t>(FieldIndex(p, f))]));
        Row& row = out[k];
        for (const char16_t* f : g.fields)
            row[f] = Text(r[static_cast<std::size_t>(FieldIndex(p, f))]);
    }
    return out;
}

// The pending rows of a dataset: what its change log holds (a deleted row as kGone) and the row
// being edited or inserted. `logged` has the log's only.
struct Pending {
    Rows rows;
    std::set<Key> gone;
};
Pending PendingOf(TDataSet* ds, const Grid& g, bool logged) {
    Pending out;
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    if (!cds || !cds->Active())
        return out;
    const Delta delta = cds->GetDelta();
    auto index = [&](const char16_t* f) {
        for (std::size_t k = 0; k < delta.Fields.size(); ++k)
            if (delta.Fields[k].Name == f)
                return k;
        return delta.Fields.size();
    };
    for (const DeltaRow& r : delta.Rows) {
        const PacketRow& v = r.Kind == TUpdateKind::ukDelete ? r.OldValues : r.NewValues;
        Key k;
        for (const char16_t* f : g.key)
            k += (k.empty() ? "" : " ") + ustr::ToUtf8(Text(v[index(f)]));
        if (r.Kind == TUpdateKind::ukDelete) {
            out.gone.insert(k);
            continue;
        }
        for (const char16_t* f : g.fields)
            out.rows[k][f] = Text(v[index(f)]);
    }
    const TDataSetState st = cds->State();
    if (!logged && (st == TDataSetState::dsEdit || st == TDataSetState::dsInsert) &&
        (st == TDataSetState::dsEdit || cds->Modified())) {
        Key k;
        for (const char16_t* f : g.key)
            k += (k.empty() ? "" : " ") + ustr::ToUtf8(Text(cds->FieldByName(f)->Value()));
        for (const char16_t* f : g.fields)
            out.rows[k][f] = Text(cds->FieldByName(f)->Value());
    }
    return out;
}

class ClerkAndWorld : public Screen, public ::testing::WithParamInterface<StoreKind> {
public:
    using Screen::dialogs;
    using Screen::form;
    using Screen::picker;
    void SetUp() override {} // the store first
    // A new sequence: a database as the demo makes it (company 3 without parameters yet), no
    // journal, the screen opened. Each sequence starts from the same state, so a failure
    // replays from its seed alone.
    void NewSequence() {
        demo = std::make_unique<DemoServer>(GetParam(), kCompanies, 4, 1);
        observer_ = demo->Ana();
        otherDesk_ = demo->Ana();
        QDir(ToQString(TDiarioCambios::Carpeta())).removeRecursively();
        Open();
    }
    // The screen loaded afresh on company 2, with nothing remembered of what came before.
    void Open() {
        intents.clear();
        worldChanged.clear();
        Load(u"2", mrNo);
    }
    // The screen started on `company`; a journal it offers gets `answer`.
    void Load(const UnicodeString& company, TModalResult answer) {
        dialogs.answer = answer;
        LoadModule(u"local", demo->Uri, u"", company);
        outage = std::make_shared<Outage>(form->DCOMCnction->AppServer());
        form->DCOMCnction->Attach(outage);
        ShowDetail();
        reconcile.Default = RecordingReconcileDialog::Choose(TReconcileAction::raSkip);
        dialogs.shown.clear();
    }
    void Close() {
        outage->down = false;
        dialogs.answer = mrNo;
        TearDown();
    }
    // The desktop dies and starts again on the company it showed. What was not posted is gone;
    // what was posted waits in the journal, for the clerk's answer.
    void DieAndStart(TModalResult answer) {
        const Pending logged[] = {PendingOf(form->dtsFrm->DataSet(), kMaster, true),
                                  PendingOf(Detail(), kDetail, true),
                                  PendingOf(Subdetail(), kRanges, true)};
        for (auto it = intents.begin(); it != intents.end();) {
            bool kept = false;
            for (const Pending& p : logged) {
                if (it->second.value == kGone) {
                    kept = kept || p.gone.count(it->first);
                    continue;
                }
                const auto r = p.rows.find(it->first);
                if (r == p.rows.end())
                    continue;
                kept = true;
                if (!it->second.field.empty())
                    it->second.value = r->second.at(it->second.field);
            }
            it = kept ? std::next(it) : intents.erase(it);
        }
        const UnicodeString company = ustr::IntToStr(Application().Tag());
        outage->down = false;
        KillDesktop();
        worldChanged.clear();
        const bool posted = !intents.empty();
        if (posted)
            ++took["muertes con cambios sin guardar"];
        Load(company, answer);
        if (posted && answer == mrYes && form->HayAlgoPendiente())
            ++took["recuperaciones"];
    }

    // ---- the clerk
    void Click(const char* navigator, TNavigateBtn b) {
        QToolButton* button = W<TZNavegador>(navigator)->Button(b);
        if (!button->isEnabled())
            return;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    bool DetailShown() const { return Detail() && Detail()->Active() && !Detail()->IsEmpty(); }
    bool RangesShown() const {
        return Subdetail() && Subdetail()->Active() && !Subdetail()->IsEmpty();
    }
    int Shown() const { return static_cast<int>(Application().Tag()); }
    // The screen shows a moment of the past (its banner is up).
    bool AsOf() const { return W<QWidget>("PnlVigentes")->isVisible(); }
    TDateTime Conv() const { return Detail()->FieldByName(u"FEC_CONV")->AsDateTime(); }
    void DetailTo(TDateTime conv) {
        if (DetailShown() && Conv() == conv)
            return;
        Click("ZNavegador1", TNavigateBtn::nbFirst);
        for (int i = 0; i < 8 && DetailShown() && Conv() != conv; ++i)
            Click("ZNavegador1", TNavigateBtn::nbNext);
    }
    void TypeDays(int which, int days) {
        if (!DetailShown() || Detail()->State() == TDataSetState::dsInsert)
            return;
        if (Detail()->ReadOnly()) {
            // Read-only: the cell opens no editor.
            auto* grid = W<TDBGrid>("DBGDetalle");
            grid->setFocus();
            grid->SetSelectedField(Detail()->FieldByName(u"DIA_PERI"));
            QTest::keyClick(grid, Qt::Key_F2);
            QApplication::processEvents();
            RC_ASSERT(Editor(grid) == nullptr);
            return;
        }
        const TDateTime conv = kDaysRows[which];
        DetailTo(conv);
        if (!DetailShown() || Conv() != conv ||
            Detail()->FieldByName(u"TIP_DIAS")->AsString() != u"D")
            return;
        TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QString::number(days));
        if (DetailShown() && Conv() == conv &&
            Detail()->FieldByName(u"DIA_PERI")->AsInteger() == days) {
            intents[DetailKey(Shown(), conv)] = {u"DIA_PERI", ustr::IntToStr(days)};
            ++took["días escritos"];
        }
    }
    // A new convention date through the navigator and the grid's date picker, then ✓.
    void InsertDate(int which) {
        Click("ZNavegador1", TNavigateBtn::nbInsert);
        if (Detail()->State() != TDataSetState::dsInsert)
            return;
        auto* grid = W<TDBGrid>("DBGDetalle");
        grid->setFocus();
        grid->SetSelectedField(Detail()->FieldByName(u"FEC_CONV"));
        picker.answer = kNewDates[which];
        QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
        Click("ZNavegador1", TNavigateBtn::nbPost);
        if (DetailShown() && Conv() == kNewDates[which]) {
            intents[DetailKey(Shown(), kNewDates[which])] = {{}, kExists};
            ++took["fechas insertadas"];
        }
    }
    // The current row of a grid deleted with its navigator (the confirmation answered Sí):
    // level 0 the parameter row, 1 the convention date, 2 the year range.
    void DeleteRow(const char* navigator, int level) {
        TDataSet* ds = level == 0 ? form->dtsFrm->DataSet() : level == 1 ? Detail() : Subdetail();
        if (!ds || !ds->Active() || ds->IsEmpty() || ds->State() != TDataSetState::dsBrowse)
            return;
        const int company = ds->FieldByName(u"COD_EMPR")->AsInteger();
        const Key key = level == 0 ? MasterKey(company)
                        : level == 1
                            ? DetailKey(company, ds->FieldByName(u"FEC_CONV")->AsDateTime())
                            : RangeKey(company, ds->FieldByName(u"FEC_CONV")->AsDateTime(),
                                       ds->FieldByName(u"FEC_INIC")->AsDateTime());
        const int before = ds->RecordCount();
        // A row of the clerk's own not saved yet goes without a trace: an insert dropped.
        const bool own = ds->UpdateStatus() == TUpdateStatus::usInserted;
        dialogs.answer = mrYes;
        Click(navigator, TNavigateBtn::nbDelete);
        if (ds->Active() && ds->RecordCount() == before - 1) {
            // What was typed into the row goes with it.
            for (auto it = intents.begin(); it != intents.end();)
                it = it->first == key || it->first.rfind(key + " ", 0) == 0 ? intents.erase(it)
                                                                            : std::next(it);
            if (!own) {
                intents[key] = {{}, kGone};
                ++took[level == 0   ? "filas de parámetros borradas"
                       : level == 1 ? "fechas borradas"
                                    : "años borrados"];
            }
        }
    }
    // A year range with the values a new one starts with, then ✓.
    void InsertRange() {
        if (!DetailShown() || Detail()->State() == TDataSetState::dsInsert)
            return;
        Click("ZNavegador2", TNavigateBtn::nbInsert);
        if (!Subdetail()->Active() || Subdetail()->State() != TDataSetState::dsInsert)
            return;
        const Key key = RangeKey(Subdetail()->FieldByName(u"COD_EMPR")->AsInteger(),
                                 Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(),
                                 Subdetail()->FieldByName(u"FEC_INIC")->AsDateTime());
        Click("ZNavegador2", TNavigateBtn::nbPost);
        // Posted, or refused by the rules and on the screen to correct.
        if (Subdetail()->Active()) {
            intents[key] = {{}, kExists};
            ++took["años insertados"];
        }
    }
    // Class 1 of the parameter row picked in the lookup.
    void PickClass(int code) {
        W<TPageControl>("PctNmGotra")->SetActivePageIndex(0);
        QApplication::processEvents();
        bool picked = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            timer.stop();
            auto* c = dynamic_cast<TClientDataSet*>(
                dynamic_cast<TComponent*>(w)->FindComponent(u"CdsTmp"));
            picked = c && c->Locate(u"COD_TNOM", Variant(code), 0);
            QTest::mouseClick(w->findChild<QPushButton*>(picked ? QStringLiteral("BitBtnAceptar")
                                                                : QStringLiteral("BitBtn2")),
                              Qt::LeftButton);
        });
        timer.start(5);
        QTest::mouseClick(W<TZPField>("ZPFCOD_TNOM"), Qt::LeftButton);
        timer.stop();
        QApplication::processEvents();
        TDataSet* m = form->dtsFrm->DataSet();
        if (picked && m->Active() && !m->IsEmpty() &&
            m->FieldByName(u"COD_TNO1")->AsInteger() == code) {
            intents[MasterKey(Shown())] = {u"COD_TNO1", ustr::IntToStr(code)};
            ++took["clases elegidas"];
        }
        W<TPageControl>("PctNmGotra")->SetActivePageIndex(1);
        QApplication::processEvents();
    }
    // The current convention date's change history, its oldest number of days restored.
    void RestoreDays() {
        if (!DetailShown() || Detail()->FieldByName(u"TIP_DIAS")->AsString() != u"D" ||
            Detail()->State() == TDataSetState::dsInsert)
            return;
        W<TDBGrid>("DBGDetalle")->setFocus();
        QTest::mouseClick(W<QToolButton>("spbHistorial"), Qt::LeftButton);
        QApplication::processEvents();
        QDialog* dialog = VisibleDialog("FrmHistorial");
        if (!dialog)
            return;
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("TblHistorial"));
        auto* restore = dialog->findChild<QPushButton*>(QStringLiteral("BtnRestaurar"));
        int row = -1;
        for (int r = 0; table && r < table->rowCount(); ++r)
            if (table->item(r, 3) && table->item(r, 3)->text() == QStringLiteral("Días Período"))
                row = r;
        if (row >= 0 && restore) {
            table->selectRow(row);
            if (restore->isEnabled())
                QTest::mouseClick(restore, Qt::LeftButton);
            QApplication::processEvents();
        }
        dialog->close();
        QApplication::processEvents();
        if (DetailShown() && Detail()->State() == TDataSetState::dsEdit &&
            !Detail()->FieldByName(u"DIA_PERI")->IsNull()) {
            intents[DetailKey(Shown(), Conv())] = {
                u"DIA_PERI", ustr::IntToStr(Detail()->FieldByName(u"DIA_PERI")->AsInteger())};
            ++took["días restaurados"];
        }
    }

    // "Ver al…" a minute from now (so after every change so far), through its dialog.
    void SeeNow() {
        QDateTime moment = QDateTime::currentDateTime().addSecs(60);
        moment.setTime(QTime(moment.time().hour(), moment.time().minute()));
        RC_ASSERT(SeeAt(moment));
    }
    void BackToToday() {
        if (AsOf())
            QTest::mouseClick(W<QPushButton>("BtnVolverHoy"), Qt::LeftButton);
    }

    // ---- the world
    void OtherDesktopSaves(int company, int which, int days) {
        const DataPacket p = zsrvtest::Detail(*otherDesk_, company);
        Delta d = EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() ==
                kDaysRows[which])
                d.Rows.push_back(ModifyRow(p, r, {{u"DIA_PERI", Variant(std::int16_t(days))}}));
        if (!d.Rows.empty() && otherDesk_->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount == 0)
            worldChanged.insert(DetailKey(company, kDaysRows[which]));
    }

    // ---- what is checked after every step
    Snapshot Database() const {
        Snapshot s;
        s.masters = Read(observer_->AS_GetRecords(u"DtsPNmGotra", kGotraText, {}), kMaster);
        s.details =
            Read(observer_->AS_GetRecords(u"DtsPNmGodtr", u"SELECT *\r\n  FROM NM_GODTR\r\n", {}),
                 kDetail);
        s.ranges =
            Read(observer_->AS_GetRecords(u"DtsPNmGostr", u"SELECT *\r\n  FROM NM_GOSTR\r\n", {}),
                 kRanges);
        return s;
    }

    // The rows a grid shows as saved are the database's.
    void CheckShown(TDataSet* ds, const Grid& g, const Rows& db, const Pending& pending) {
        if (!ds || !ds->Active() || ds->IsEmpty())
            return;
        for (int r = 1; r <= ds->RecordCount(); ++r) {
            TRecordView view = ds->ViewRecord(r, false);
            Key k;
            for (const char16_t* f : g.key)
                k += (k.empty() ? "" : " ") + ustr::ToUtf8(Text(ds->FieldByName(f)->Value()));
            if (pending.rows.count(k) || ds->UpdateStatus() != TUpdateStatus::usUnmodified)
                continue;
            if (ds->State() == TDataSetState::dsInsert && !db.count(k))
                continue; // a new row being typed, not posted yet
            const auto it = db.find(k);
            if (it == db.end()) {
                RC_LOG() << g.name << " " << k << " mostrado como guardado y no está en la base\n";
                RC_FAIL("a row shown as saved is not in the database");
            }
            bool same = true;
            for (const char16_t* f : g.fields)
                same = same && it->second.at(f) == Text(ds->FieldByName(f)->Value());
            if (same)
                worldChanged.erase(k);
            else if (!worldChanged.count(k)) {
                RC_LOG() << g.name << " " << k << " mostrado distinto de la base\n";
                RC_FAIL("a row shown as saved differs from the database");
            }
        }
    }

    void CheckAfter(const Snapshot& before, bool clerk, bool mayDrop, std::intptr_t shownBefore,
                    bool asOfBefore) {
        const Snapshot now = Database();
        // A moment of the past: only read.
        if (AsOf()) {
            RC_ASSERT(!form->HayAlgoPendiente());
            for (TNavigateBtn b :
                 {TNavigateBtn::nbInsert, TNavigateBtn::nbEdit, TNavigateBtn::nbPost})
                RC_ASSERT(!W<TZNavegador>("ZNavegador1")->Button(b)->isEnabled());
        }
        if (clerk && asOfBefore)
            RC_ASSERT(now.masters == before.masters && now.details == before.details &&
                      now.ranges == before.ranges);
        const std::intptr_t shown = Application().Tag();
        // One company on the screen.
        RC_ASSERT(form->cmbEmpresa->Code() == ustr::IntToStr(shown));
        TDataSet* master = form->dtsFrm->DataSet();
        if (master->Active() && !master->IsEmpty())
            RC_ASSERT(master->FieldByName(u"COD_EMPR")->AsInteger() == shown);
        if (DetailShown())
            for (int r = 1; r <= Detail()->RecordCount(); ++r) {
                TRecordView view = Detail()->ViewRecord(r, false);
                RC_ASSERT(Detail()->FieldByName(u"COD_EMPR")->AsInteger() == shown);
            }
        const Pending pending[] = {PendingOf(master, kMaster, false),
                                   PendingOf(Detail(), kDetail, false),
                                   PendingOf(Subdetail(), kRanges, false)};
        const Rows* stored[] = {&now.masters, &now.details, &now.ranges};
        CheckShown(master, kMaster, now.masters, pending[0]);
        CheckShown(Detail(), kDetail, now.details, pending[1]);
        CheckShown(Subdetail(), kRanges, now.ranges, pending[2]);
        // Pending: ✓ can send it.
        for (TDataSet* ds : {master, Detail(), Subdetail()})
            if (ds && ds->Active() && dynamic_cast<TClientDataSet*>(ds)->ChangeCount() > 0)
                RC_ASSERT(W<TZNavegador>("ZNvgdrFrm")->Button(TNavigateBtn::nbPost)->isEnabled());
        if (Detail() && Detail()->Active() &&
            dynamic_cast<TClientDataSet*>(Detail())->HasPendingChanges())
            RC_ASSERT(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost)->isEnabled());
        // Every intent: saved, pending, or dropped by the clerk's answer.
        for (auto it = intents.begin(); it != intents.end();) {
            const Key& k = it->first;
            const Intent& want = it->second;
            const std::size_t level = std::count(k.begin(), k.end(), ' ');
            const Pending& p = pending[level];
            const Rows& db = *stored[level];
            bool isPending = false, saved = false;
            if (want.value == kGone) {
                isPending = p.gone.count(k) > 0;
                saved = !db.count(k);
            } else {
                const auto r = p.rows.find(k);
                isPending = r != p.rows.end() &&
                            (want.field.empty() || r->second.at(want.field) == want.value);
                if (r != p.rows.end() && !isPending) {
                    RC_LOG() << k << ": pendiente con " << ustr::ToUtf8(r->second.at(want.field))
                             << " en vez de " << ustr::ToUtf8(want.value) << "\n";
                    RC_FAIL("a pending row shows another value than the one typed");
                }
                const auto d = db.find(k);
                saved =
                    d != db.end() && (want.field.empty() || d->second.at(want.field) == want.value);
            }
            if (isPending) {
                ++it;
                continue;
            }
            if (!saved && !mayDrop) {
                RC_LOG() << "perdido: " << k << " " << ustr::ToUtf8(want.field) << " "
                         << ustr::ToUtf8(want.value) << "; mensajes:";
                for (const UnicodeString& m : dialogs.shown)
                    RC_LOG() << " «" << ustr::ToUtf8(m) << "»";
                RC_LOG() << "\n";
            }
            RC_ASSERT(saved || mayDrop);
            it = intents.erase(it);
        }
        // A clerk's step changes only the rows of the company shown.
        if (clerk) {
            const Rows* was[] = {&before.masters, &before.details, &before.ranges};
            for (int level = 0; level < 3; ++level) {
                std::set<Key> keys;
                for (const auto& [k, r] : *was[level])
                    keys.insert(k);
                for (const auto& [k, r] : *stored[level])
                    keys.insert(k);
                for (const Key& k : keys) {
                    const auto a = was[level]->find(k), b = stored[level]->find(k);
                    const bool changed = (a == was[level]->end()) != (b == stored[level]->end()) ||
                                         (a != was[level]->end() && a->second != b->second);
                    if (changed && CompanyOf(k) != shown && CompanyOf(k) != shownBefore) {
                        RC_LOG() << k << " cambió mostrando la empresa " << shown << "\n";
                        RC_FAIL("a row of another company changed");
                    }
                }
            }
        }
    }

    std::shared_ptr<Outage> outage;
    RecordingReconcileDialog reconcile;
    int steps = 0;
    std::map<Key, Intent> intents;   // what the clerk meant, not yet seen saved
    std::map<std::string, int> took; // the steps that did what they meant, by kind
    std::set<Key> worldChanged;
    std::shared_ptr<IAppServer> observer_, otherDesk_;
};

// ---- the steps

struct Model {};
using Step = rc::state::Command<Model, ClerkAndWorld>;

// Runs a step and checks the invariants after it.
template <class F> void Checked(ClerkAndWorld& t, bool clerk, bool mayDrop, F&& step) {
    const Snapshot before = t.Database();
    const std::intptr_t shown = Application().Tag();
    const bool asOf = t.AsOf();
    ++t.steps;
    step();
    QApplication::processEvents();
    t.CheckAfter(before, clerk, mayDrop, shown, asOf);
}

// A step that may move a row with changes pending under it answers the question it brings.
struct Asking : Step {
    TModalResult answer = *rc::gen::element(mrYes, mrNo, mrCancel);
    template <class F> void Run(ClerkAndWorld& t, F&& step) const {
        t.dialogs.answer = answer;
        Checked(t, true, answer == mrNo, step);
    }
    void Answer(std::ostream& os) const { os << " (responde " << AnswerName(answer) << ")"; }
};

struct Typing : Asking {
    int which = *rc::gen::inRange(0, 2);
    int days = *rc::gen::inRange(1, 60);
    void run(const Model&, ClerkAndWorld& t) const override {
        Run(t, [&] { t.TypeDays(which, days); });
    }
    void show(std::ostream& os) const override {
        os << "el oficinista escribe " << days << " días en "
           << dt::ToIso(kDaysRows[which]).substr(0, 10);
        Answer(os);
    }
};

struct Save : Step {
    bool all = *rc::gen::arbitrary<bool>(); // the window's ✓, else the convention dates'
    TReconcileAction answer =
        *rc::gen::element(TReconcileAction::raSkip, TReconcileAction::raCancel,
                          TReconcileAction::raRefresh, TReconcileAction::raMerge);
    void run(const Model&, ClerkAndWorld& t) const override {
        t.reconcile.Default = RecordingReconcileDialog::Choose(answer);
        const bool drops =
            answer == TReconcileAction::raCancel || answer == TReconcileAction::raRefresh;
        Checked(t, true, drops,
                [&] { t.Click(all ? "ZNvgdrFrm" : "ZNavegador1", TNavigateBtn::nbPost); });
        // Other saves (before a move, a company change) leave the change pending.
        t.reconcile.Default = RecordingReconcileDialog::Choose(TReconcileAction::raSkip);
    }
    void show(std::ostream& os) const override {
        os << (all ? "✓ de la ventana" : "✓ de las fechas") << " (al conflicto responde "
           << ActionName(answer) << ")";
    }
};

struct CancelRow : Step {
    int grid = *rc::gen::inRange(0, 3);
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, true, [&] { t.Click(Navigator(), TNavigateBtn::nbCancel); });
    }
    const char* Navigator() const {
        return grid == 0 ? "ZNvgdrFrm" : grid == 1 ? "ZNavegador1" : "ZNavegador2";
    }
    void show(std::ostream& os) const override { os << "✗ de " << Navigator(); }
};

struct NewDate : Asking {
    int which = *rc::gen::inRange(0, 2);
    void run(const Model&, ClerkAndWorld& t) const override {
        Run(t, [&] { t.InsertDate(which); });
    }
    void show(std::ostream& os) const override {
        os << "inserta la fecha de convención " << IsoDay(kNewDates[which]) << " y ✓";
        Answer(os);
    }
};

struct DeleteDate : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.DeleteRow("ZNavegador1", 1); });
    }
    void show(std::ostream& os) const override { os << "borra la fecha de convención (Sí)"; }
};

struct NewRange : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.InsertRange(); });
    }
    void show(std::ostream& os) const override { os << "inserta un año y ✓"; }
};

struct DeleteRange : Step {
    bool last = *rc::gen::arbitrary<bool>();
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] {
            t.Click("ZNavegador2", last ? TNavigateBtn::nbLast : TNavigateBtn::nbFirst);
            t.DeleteRow("ZNavegador2", 2);
        });
    }
    void show(std::ostream& os) const override {
        os << "borra el " << (last ? "último" : "primer") << " año (Sí)";
    }
};

struct MasterRow : Step {
    bool insert = *rc::gen::arbitrary<bool>();
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] {
            if (insert)
                t.Click("ZNvgdrFrm", TNavigateBtn::nbInsert);
            else
                t.DeleteRow("ZNvgdrFrm", 0);
        });
    }
    void show(std::ostream& os) const override {
        os << (insert ? "inserta una fila de parámetros" : "borra la fila de parámetros (Sí)");
    }
};

struct Lookup : Step {
    int code = *rc::gen::inRange(1, 6);
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.PickClass(code); });
    }
    void show(std::ostream& os) const override {
        os << "elige la clase " << code << " en la búsqueda de Clase Nómina 1";
    }
};

struct RestoreFromHistory : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.RestoreDays(); });
    }
    void show(std::ostream& os) const override {
        os << "restaura del historial los días de la fecha actual";
    }
};

struct DesktopDies : Step {
    TModalResult answer = *rc::gen::element(mrYes, mrNo);
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, false, answer == mrNo, [&] { t.DieAndStart(answer); });
    }
    void show(std::ostream& os) const override {
        os << "el escritorio muere y vuelve a empezar (a recuperar responde " << AnswerName(answer)
           << ")";
    }
};

struct MoveDetail : Asking {
    bool next = *rc::gen::arbitrary<bool>();
    void run(const Model&, ClerkAndWorld& t) const override {
        Run(t,
            [&] { t.Click("ZNavegador1", next ? TNavigateBtn::nbNext : TNavigateBtn::nbPrior); });
    }
    void show(std::ostream& os) const override {
        os << (next ? "siguiente" : "anterior") << " fecha de convención";
        Answer(os);
    }
};

struct MoveMaster : Step {
    bool next = *rc::gen::arbitrary<bool>();
    TModalResult answer = *rc::gen::element(mrYes, mrNo, mrCancel);
    void run(const Model&, ClerkAndWorld& t) const override {
        t.dialogs.answer = answer;
        Checked(t, true, answer == mrNo,
                [&] { t.Click("ZNvgdrFrm", next ? TNavigateBtn::nbNext : TNavigateBtn::nbPrior); });
    }
    void show(std::ostream& os) const override {
        os << (next ? "siguiente" : "anterior") << " empresa en la grilla (responde "
           << AnswerName(answer) << ")";
    }
};

struct ChooseCompany : Step {
    int company = *rc::gen::inRange(1, kCompanies + 1);
    TModalResult answer = *rc::gen::element(mrYes, mrNo, mrCancel);
    void run(const Model&, ClerkAndWorld& t) const override {
        t.dialogs.answer = answer;
        Checked(t, true, answer == mrNo, [&] {
            auto* box = static_cast<QComboBox*>(t.form->cmbEmpresa);
            const int i =
                static_cast<int>(t.form->cmbEmpresa->Codes().IndexOf(ustr::IntToStr(company)));
            box->setFocus();
            box->setCurrentIndex(i);
            emit box->activated(i);
        });
    }
    void show(std::ostream& os) const override {
        os << "elige la empresa " << company << " (responde " << AnswerName(answer) << ")";
    }
};

struct Reopen : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        // Closing asks about what is pending; the clerk says No and drops it.
        Checked(t, true, true, [&] {
            t.Close();
            t.Open();
        });
    }
    void show(std::ostream& os) const override { os << "cierra la pantalla (No) y la abre"; }
};

struct SeeAMoment : Step {
    TModalResult answer = *rc::gen::element(mrYes, mrNo, mrCancel);
    void run(const Model&, ClerkAndWorld& t) const override {
        t.dialogs.answer = answer;
        Checked(t, true, answer == mrNo, [&] { t.SeeNow(); });
    }
    void show(std::ostream& os) const override {
        os << "Ver al… dentro de un minuto (responde " << AnswerName(answer) << ")";
    }
};

struct GoBackToToday : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.BackToToday(); });
    }
    void show(std::ostream& os) const override { os << "vuelve a hoy"; }
};

struct OtherDesktop : Step {
    int company = *rc::gen::inRange(1, kCompanies + 1);
    int which = *rc::gen::inRange(0, 2);
    int days = *rc::gen::inRange(1, 60);
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, false, false, [&] { t.OtherDesktopSaves(company, which, days); });
    }
    void show(std::ostream& os) const override {
        os << "otro escritorio graba " << days << " días en "
           << dt::ToIso(kDaysRows[which]).substr(0, 10) << " de la empresa " << company;
    }
};

struct ServerStops : Step {
    bool down = *rc::gen::arbitrary<bool>();
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, false, false, [&] { t.outage->down = down; });
    }
    void show(std::ostream& os) const override {
        os << (down ? "el servidor se detiene" : "el servidor vuelve");
    }
};

// Sequences: RC_PARAMS (max_success, seed, max_size) as RapidCheck reads it, or a quick count.
TEST_P(ClerkAndWorld, TheScreenTellsTheTruthAndLosesNothingTyped) {
    ZV_REQUIRE_STORE(GetParam());
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    // The suite's quick run is the same every time (a seed of its own), so that a landing is
    // never held up by a sequence nobody has seen; the long run explores.
    if (!std::getenv("RC_PARAMS")) {
        params.maxSuccess = GetParam() == StoreKind::Sqlite ? 300 : 100;
        params.maxSize = 25;
        params.seed = 20270104;
    }
    int sequences = 0;
    rc::detail::TestMetadata metadata;
    metadata.id = "ClerkAndWorld/" + StoreName(GetParam());
    metadata.description = metadata.id;
    const auto result = rc::detail::checkTestable(
        [&] {
            ++sequences;
            NewSequence();
            struct Closing {
                ClerkAndWorld& t;
                ~Closing() { t.Close(); }
            } closing{*this};
            Model model;
            rc::state::check(
                model, *this,
                rc::state::gen::execOneOfWithArgs<
                    Typing, Typing, Save, Save, CancelRow, MoveDetail, MoveMaster, ChooseCompany,
                    Reopen, OtherDesktop, ServerStops, NewDate, DeleteDate, NewRange, DeleteRange,
                    MasterRow, Lookup, RestoreFromHistory, ServerStops, DesktopDies, DesktopDies,
                    SeeAMoment, GoBackToToday>());
        },
        metadata, params);
    std::ostringstream out;
    rc::detail::printResultMessage(result, out);
    if (!result.template is<rc::detail::SuccessResult>())
        FAIL() << out.str() << "\nseed " << params.seed << " (RC_PARAMS=\"seed=" << params.seed
               << " max_success=" << params.maxSuccess << " max_size=" << params.maxSize << "\")";
    std::cout << out.str() << " (" << StoreName(GetParam()) << ", seed " << params.seed << ", "
              << sequences << " runs, " << steps << " steps";
    for (const auto& [kind, count] : took)
        std::cout << ", " << count << " " << kind;
    std::cout << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkAndWorld, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
