/*
 * Adds audit stamps, master and detail links and the handling of refused rows to the client
 * dataset. Each fetch notes its master's fetch and move counters; comparing them later tells
 * whether the rows still belong to the master's current row, and Reabrir uses that to keep them or
 * query again. RumboReconcileError puts a refused row to the installed dialog and asks again until
 * the answer can be applied.
 */
#include "framework/rclientdataset.h"
#include "framework/loginglobals.h"
#include "framework/reconciledialog.h"
#include "platform/core/application.h"
#include "platform/core/datetime.h"

RClientDataSet::RClientDataSet(TComponent* owner) : TClientDataSet(owner) {}

const TStringList& RClientDataSet::SQL() const {
    // The list is rebuilt only when the command text has changed since the last call. Callers get
    // a reference to the cached list, so its content may change under them on a later call.
    if (CommandText() != sqlOf_) {
        sql_.SetText(CommandText());
        sqlOf_ = CommandText();
    }
    return sql_;
}

void RClientDataSet::SetSQL(const TStringList& lines) {
    SetCommandText(lines.Text());
}

// Audit columns the dataset lacks are passed over. Callers give "A" for a new row and "M" for an
// edited one.
void RClientDataSet::StampAudit(const char16_t* operation) {
    TField* user = FindField(u"ACT_USUA");
    TField* time = FindField(u"ACT_HORA");
    TField* op = FindField(u"ACT_ESTA");
    if (user)
        user->SetAsString(gStCodiUsua);
    if (time)
        time->SetAsDateTime(dt::Now());
    if (op)
        op->SetAsString(operation);
}

void RClientDataSet::AddDetalle(RClientDataSet* detalle) {
    if (!detalle || detalle == this || detalle->maestro_ == this)
        return;
    detalle->maestro_ = this;
    detalles_.push_back(detalle);
}

DataPacket RClientDataSet::InternalFetch() {
    DataPacket p = TClientDataSet::InternalFetch();
    // Noted only once the fetch has returned; one that raises leaves the earlier marks in place.
    maestroFetch_ = maestro_ ? maestro_->FetchCount() : 0;
    maestroMovimientos_ = maestro_ ? maestro_->movimientos_ : 0;
    return p;
}

void RClientDataSet::DoBeforeScroll() {
    TClientDataSet::DoBeforeScroll();
    ++movimientos_; // a handler that stops the move stops it before this
}

// If the master's move counter was 7 at the fetch, moving away and back makes it 9, so the rows
// count as stale even though the master is on the same row.
bool RClientDataSet::FilasVigentes() const {
    return HoldsCurrentFetch() && (!maestro_ || (maestro_->FetchCount() == maestroFetch_ &&
                                                 maestro_->movimientos_ == maestroMovimientos_));
}

// Returns true when the rows were kept and false after a new open. fijarParametros may run twice,
// so it must set the same values each time.
bool RClientDataSet::Reabrir(const std::function<void()>& fijarParametros) {
    std::vector<std::pair<TFieldType, Variant>> antes;
    for (int i = 0; i < Params().Count(); ++i)
        antes.emplace_back(Params().Items(i)->DataType(), Params().Items(i)->Value());
    fijarParametros();
    if (!FilasVigentes()) {
        // What follows a row of these goes with them, whatever the new rows are.
        for (RClientDataSet* detalle : detalles_)
            detalle->Close();
        if (Active()) {
            // Closing can be stopped by an exception, which leaves the dataset open. The old
            // parameters go back first so that they still match its rows in that case; the new
            // ones are set again after the close.
            for (int i = 0; i < Params().Count() && i < static_cast<int>(antes.size()); ++i) {
                TParam* p = Params().Items(i);
                p->SetDataType(antes[static_cast<std::size_t>(i)].first);
                p->SetValue(antes[static_cast<std::size_t>(i)].second);
            }
            Close();
            fijarParametros();
        }
        Open();
        return false;
    }
    // Kept rows are presented as if just opened. From row 5, First moves the cursor; on row 1
    // there is no move to make, so the after-scroll handling is run directly.
    if (RecNo() > 1)
        First();
    else if (!IsEmpty())
        DoAfterScroll();
    return true;
}

void RClientDataSet::DoBeforeInsert() {
    // The master's pending row is posted before the detail row begins; a post that raises stops
    // the insert.
    if (maestro_ && (maestro_->State() == TDataSetState::dsInsert ||
                     maestro_->State() == TDataSetState::dsEdit))
        maestro_->Post();
    TClientDataSet::DoBeforeInsert();
}

void RClientDataSet::DoOnNewRecord() {
    // Stamped before the inherited call, so whatever that runs finds the columns filled.
    if (auditFields_)
        StampAudit(u"A");
    TClientDataSet::DoOnNewRecord();
}

void RClientDataSet::DoAfterEdit() {
    // A row the server has not taken yet keeps the stamp of its change (a new row stays "A").
    if (auditFields_ && UpdateStatus() == TUpdateStatus::usUnmodified)
        StampAudit(u"M");
    TClientDataSet::DoAfterEdit();
}

namespace {

// fields grows in step with r.Fields, so one index serves both. With a calculated field between
// two stored ones, the stored ones get 0 and 1, and a correction for 1 reaches the second.
ReconcileRequest RequestFor(TClientDataSet& ds, const EReconcileError* e, TUpdateKind kind,
                            std::vector<TField*>& fields) {
    ReconcileRequest r;
    r.DataSetName = ds.Name();
    r.Message = e ? e->Message() : UnicodeString();
    r.UpdateKind = kind;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField* f = ds.Fields(i);
        if (f->Calculated())
            continue;
        ReconcileField rf;
        rf.FieldName = f->FieldName();
        rf.DisplayLabel = f->DisplayLabel();
        rf.Original = f->OldValue();
        rf.Server = f->CurValue();
        rf.Yours = kind == TUpdateKind::ukDelete ? Variant() : f->NewValue();
        switch (kind) {
        case TUpdateKind::ukInsert:
            rf.Changed = true;
            break;
        case TUpdateKind::ukDelete:
            rf.Changed = false;
            break;
        case TUpdateKind::ukModify:
            rf.Changed = !(rf.Original == rf.Yours);
            break;
        }
        // One field with a server value is enough to show that the row exists there.
        if (!rf.Server.IsEmpty())
            r.ServerRowExists = true;
        r.Fields.push_back(std::move(rf));
        fields.push_back(f);
    }
    return r;
}

} // namespace

void RClientDataSet::RumboReconcileError(TClientDataSet* DataSet, EReconcileError* E,
                                         TUpdateKind UpdateKind, TReconcileAction& Action) {
    TClientDataSet& ds = DataSet ? *DataSet : *this;
    std::vector<TField*> fields;
    ReconcileRequest request = RequestFor(ds, E, UpdateKind, fields);
    UnicodeString problem;
    for (;;) {
        ReconcileAnswer answer = ReconcileDialog().Ask(request, problem);
        if (answer.Action != TReconcileAction::raCorrect) {
            Action = answer.Action;
            return;
        }
        // Each attempt starts from the values the client sent, so a refused attempt leaves
        // nothing of itself behind.
        std::vector<std::pair<TField*, Variant>> applied;
        try {
            for (const ReconcileCorrection& c : answer.Corrections) {
                if (c.Field < 0 || static_cast<std::size_t>(c.Field) >= fields.size())
                    continue;
                TField* f = fields[static_cast<std::size_t>(c.Field)];
                // Recorded before the new value is set, so the field whose assignment raises is
                // restored too.
                applied.emplace_back(f, f->NewValue());
                f->SetNewValue(Variant(c.Text));
            }
            Action = TReconcileAction::raCorrect;
            return;
        } catch (const Exception& e) {
            // Undone backwards: a field corrected twice, from 5 to 7 to 9, goes back to 7 and then
            // to 5.
            for (auto it = applied.rbegin(); it != applied.rend(); ++it)
                it->first->SetNewValue(it->second);
            problem = e.Message();
        }
    }
}
