// A clerk and the world, at random: generated sequences of what a clerk does on the screen (type
// a number of days, save, cancel, move through the convention dates and the companies, answer the
// questions and the reconcile dialog, close and open the screen again) and of what happens around
// it (another desktop saves the same row, the server stops and starts), through the real widgets
// against the real server object, on both stores. After every step:
//   - every convention date the screen shows as saved is what the database holds (a row another
//     desktop changed since the screen read it excepted);
//   - every number of days typed is in the database, visibly pending, or dropped by an answer
//     the clerk gave;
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
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QDateTimeEdit>
#include <QDialog>
#include <QPushButton>
#include <QToolButton>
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

using Key = std::pair<int, double>; // company, convention date
struct Stored {
    UnicodeString tipo;
    Variant dias;
};
using Snapshot = std::map<Key, Stored>;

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

bool SameDays(const Variant& a, const Variant& b) {
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
        return a.IsNullOrEmpty() && b.IsNullOrEmpty();
    return a.AsInteger() == b.AsInteger();
}

class ClerkAndWorld : public Screen, public ::testing::WithParamInterface<StoreKind> {
public:
    using Screen::dialogs;
    using Screen::form;
    void SetUp() override {} // the store first
    void Start() {
        demo = std::make_unique<DemoServer>(GetParam(), kCompanies, 4);
        observer_ = demo->Ana();
        otherDesk_ = demo->Ana();
    }
    // A new sequence: the screen loaded afresh on company 2, with nothing remembered of the last.
    void Open() {
        LoadModule(u"local", demo->Uri, u"");
        outage = std::make_shared<Outage>(form->DCOMCnction->AppServer());
        form->DCOMCnction->Attach(outage);
        ShowDetail();
        typed.clear();
        worldChanged.clear();
        reconcile.Default = RecordingReconcileDialog::Choose(TReconcileAction::raSkip);
        dialogs.shown.clear();
    }
    void Close() {
        outage->down = false;
        dialogs.answer = mrNo;
        TearDown();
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
    // The screen shows a moment of the past (its banner is up).
    bool AsOf() const { return W<QWidget>("PnlVigentes")->isVisible(); }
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
        if (Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != conv) {
            Click("ZNavegador1", TNavigateBtn::nbFirst);
            for (int i = 0;
                 i < 8 && DetailShown() && Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != conv;
                 ++i)
                Click("ZNavegador1", TNavigateBtn::nbNext);
        }
        if (!DetailShown() || Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != conv ||
            Detail()->FieldByName(u"TIP_DIAS")->AsString() != u"D")
            return;
        TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QString::number(days));
        if (DetailShown() && Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == conv &&
            Detail()->FieldByName(u"DIA_PERI")->AsInteger() == days)
            typed[{static_cast<int>(Application().Tag()), conv.Val}] = days;
    }

    // "Ver al…" a minute from now (so after every change so far), through its dialog.
    void SeeNow() {
        auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(u"VerAl1"));
        menu->Click();
        QApplication::processEvents();
        QDialog* ask = nullptr;
        for (QDialog* d : form->findChildren<QDialog*>(QStringLiteral("FrmVigentes")))
            if (d->isVisible())
                ask = d;
        RC_ASSERT(ask != nullptr);
        QDateTime moment = QDateTime::currentDateTime().addSecs(60);
        moment.setTime(QTime(moment.time().hour(), moment.time().minute()));
        ask->findChild<QDateTimeEdit*>(QStringLiteral("EdtVigentes"))->setDateTime(moment);
        QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("BtnAceptar")),
                          Qt::LeftButton);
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
        if (otherDesk_->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount == 0)
            worldChanged.insert({company, kDaysRows[which].Val});
    }

    // ---- what is checked after every step
    Snapshot Database() const {
        Snapshot s;
        for (int c = 1; c <= kCompanies; ++c) {
            const DataPacket p = zsrvtest::Detail(*observer_, c);
            for (const PacketRow& row : p.Rows)
                s[{c, row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime().Val}] =
                    {row[static_cast<std::size_t>(FieldIndex(p, u"TIP_DIAS"))].AsString(),
                     row[static_cast<std::size_t>(FieldIndex(p, u"DIA_PERI"))]};
        }
        return s;
    }
    // The detail's pending values of DIA_PERI by key: the change log and the row being edited.
    std::map<Key, Variant> PendingOnScreen() const {
        std::map<Key, Variant> out;
        auto* cds = dynamic_cast<TClientDataSet*>(Detail());
        if (!cds || !cds->Active())
            return out;
        const Delta delta = cds->GetDelta();
        int company = -1, conv = -1, days = -1;
        for (std::size_t k = 0; k < delta.Fields.size(); ++k) {
            if (delta.Fields[k].Name == u"COD_EMPR")
                company = static_cast<int>(k);
            if (delta.Fields[k].Name == u"FEC_CONV")
                conv = static_cast<int>(k);
            if (delta.Fields[k].Name == u"DIA_PERI")
                days = static_cast<int>(k);
        }
        for (const DeltaRow& r : delta.Rows)
            if (r.Kind != TUpdateKind::ukDelete)
                out[{r.NewValues[static_cast<std::size_t>(company)].AsInteger(),
                     r.NewValues[static_cast<std::size_t>(conv)].AsDateTime().Val}] =
                    r.NewValues[static_cast<std::size_t>(days)];
        if (cds->State() == TDataSetState::dsEdit)
            out[{cds->FieldByName(u"COD_EMPR")->AsInteger(),
                 cds->FieldByName(u"FEC_CONV")->AsDateTime().Val}] =
                cds->FieldByName(u"DIA_PERI")->Value();
        return out;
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
            for (const auto& [key, row] : now) {
                const auto was = before.find(key);
                RC_ASSERT(was != before.end() && SameDays(was->second.dias, row.dias));
            }
        const std::intptr_t shown = Application().Tag();
        // One company on the screen.
        RC_ASSERT(form->cmbEmpresa->Code() == ustr::IntToStr(shown));
        TDataSet* master = form->dtsFrm->DataSet();
        if (master->Active() && !master->IsEmpty())
            RC_ASSERT(master->FieldByName(u"COD_EMPR")->AsInteger() == shown);
        const std::map<Key, Variant> pending = PendingOnScreen();
        if (DetailShown()) {
            for (int r = 1; r <= Detail()->RecordCount(); ++r) {
                TRecordView view = Detail()->ViewRecord(r, false);
                const int company = Detail()->FieldByName(u"COD_EMPR")->AsInteger();
                RC_ASSERT(company == shown);
                const Key key{company, Detail()->FieldByName(u"FEC_CONV")->AsDateTime().Val};
                if (pending.count(key))
                    continue;
                // Shown as saved: what the database holds, unless someone else changed it since.
                const auto db = now.find(key);
                RC_ASSERT(db != now.end());
                const bool same =
                    SameDays(db->second.dias, Detail()->FieldByName(u"DIA_PERI")->Value()) &&
                    db->second.tipo == Detail()->FieldByName(u"TIP_DIAS")->AsString();
                if (same)
                    worldChanged.erase(key);
                else
                    RC_ASSERT(worldChanged.count(key) > 0);
            }
        }
        // Pending: ✓ can send it.
        if (Detail() && Detail()->Active() &&
            dynamic_cast<TClientDataSet*>(Detail())->HasPendingChanges())
            RC_ASSERT(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost)->isEnabled());
        if (master->Active() && dynamic_cast<TClientDataSet*>(master)->HasPendingChanges())
            RC_ASSERT(W<TZNavegador>("ZNvgdrFrm")->Button(TNavigateBtn::nbPost)->isEnabled());
        // Every value typed: saved, pending, or dropped by the clerk's answer.
        for (auto it = typed.begin(); it != typed.end();) {
            const auto p = pending.find(it->first);
            if (p != pending.end()) {
                RC_ASSERT(!p->second.IsNullOrEmpty() && p->second.AsInteger() == it->second);
                ++it;
                continue;
            }
            const auto db = now.find(it->first);
            const bool saved = db != now.end() && !db->second.dias.IsNullOrEmpty() &&
                               db->second.dias.AsInteger() == it->second;
            if (!saved && !mayDrop) {
                RC_LOG() << "perdido: empresa " << it->first.first << ", "
                         << dt::ToIso(TDateTime{it->first.second}).substr(0, 10) << ", "
                         << it->second << " días; en la base "
                         << (db == now.end() ? std::string("nada")
                                             : ustr::ToUtf8(db->second.dias.AsString()))
                         << "; pendientes en pantalla " << pending.size() << "; mensajes:";
                for (const UnicodeString& m : dialogs.shown)
                    RC_LOG() << " «" << ustr::ToUtf8(m) << "»";
                RC_LOG() << "\n";
            }
            RC_ASSERT(saved || mayDrop);
            it = typed.erase(it);
        }
        // A clerk's step changes only the rows of the company shown.
        if (clerk)
            for (const auto& [key, row] : now) {
                const auto was = before.find(key);
                if (was == before.end() || !SameDays(was->second.dias, row.dias))
                    RC_ASSERT(key.first == shown || key.first == shownBefore);
            }
    }

    std::shared_ptr<Outage> outage;
    RecordingReconcileDialog reconcile;
    int steps = 0;
    std::map<Key, int> typed; // what the clerk typed and the screen took, not yet seen saved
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

struct Typing : Step {
    int which = *rc::gen::inRange(0, 2);
    int days = *rc::gen::inRange(1, 60);
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] { t.TypeDays(which, days); });
    }
    void show(std::ostream& os) const override {
        os << "el oficinista escribe " << days << " días en "
           << dt::ToIso(kDaysRows[which]).substr(0, 10);
    }
};

struct Save : Step {
    TReconcileAction answer =
        *rc::gen::element(TReconcileAction::raSkip, TReconcileAction::raCancel,
                          TReconcileAction::raRefresh, TReconcileAction::raMerge);
    void run(const Model&, ClerkAndWorld& t) const override {
        t.reconcile.Default = RecordingReconcileDialog::Choose(answer);
        const bool drops =
            answer == TReconcileAction::raCancel || answer == TReconcileAction::raRefresh;
        Checked(t, true, drops, [&] { t.Click("ZNavegador1", TNavigateBtn::nbPost); });
        // Other saves (before a move, a company change) leave the change pending.
        t.reconcile.Default = RecordingReconcileDialog::Choose(TReconcileAction::raSkip);
    }
    void show(std::ostream& os) const override {
        os << "✓ (al conflicto responde " << ActionName(answer) << ")";
    }
};

struct CancelRow : Step {
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, true, [&] { t.Click("ZNavegador1", TNavigateBtn::nbCancel); });
    }
    void show(std::ostream& os) const override { os << "✗"; }
};

struct MoveDetail : Step {
    bool next = *rc::gen::arbitrary<bool>();
    void run(const Model&, ClerkAndWorld& t) const override {
        Checked(t, true, false, [&] {
            t.Click("ZNavegador1", next ? TNavigateBtn::nbNext : TNavigateBtn::nbPrior);
        });
    }
    void show(std::ostream& os) const override {
        os << (next ? "siguiente" : "anterior") << " fecha de convención";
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
    Start();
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
            Open();
            struct Closing {
                ClerkAndWorld& t;
                ~Closing() { t.Close(); }
            } closing{*this};
            Model model;
            rc::state::check(
                model, *this,
                rc::state::gen::execOneOfWithArgs<Typing, Typing, Save, Save, CancelRow, MoveDetail,
                                                  MoveMaster, ChooseCompany, Reopen, OtherDesktop,
                                                  ServerStops, SeeAMoment, GoBackToToday>());
        },
        metadata, params);
    std::ostringstream out;
    rc::detail::printResultMessage(result, out);
    if (!result.template is<rc::detail::SuccessResult>())
        FAIL() << out.str() << "\nseed " << params.seed << " (RC_PARAMS=\"seed=" << params.seed
               << " max_success=" << params.maxSuccess << " max_size=" << params.maxSize << "\")";
    std::cout << out.str() << " (" << StoreName(GetParam()) << ", seed " << params.seed << ", "
              << sequences << " runs, " << steps << " steps)\n";
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkAndWorld, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
