/*
 * Fetches a dataset's rows with the requests of the datasets that follow them nested inside, and
 * decides when rows already held can stand in for a new fetch. AddDetalle and AddBusqueda record
 * the links, and PeticionAnidada turns them into nested requests for ordinary fetches and
 * announced walks; the requests sent along with an apply reuse it per detail. Each fetch notes the
 * master's fetch and move counters, which FilasVigentes compares later, so Reabrir is right only
 * if moves pass through DoBeforeScroll. Links must be declared before the first fetch that should
 * carry them. Audit stamping and the reconcile loop stand apart from this.
 */
#include "framework/rclientdataset.h"
#include "framework/loginglobals.h"
#include "framework/rbatchingsession.h"
#include "framework/reconciledialog.h"
#include "platform/core/application.h"
#include "platform/core/datetime.h"

RClientDataSet::RClientDataSet(TComponent* owner) : TClientDataSet(owner) {}

// Splits the text again only when it differs from sqlOf_, so a change made through the base class
// is noticed at the next call. The reference returned is to the shared cache, whose contents a
// later call may replace.
const TStringList& RClientDataSet::SQL() const {
    if (CommandText() != sqlOf_) {
        sql_.SetText(CommandText());
        sqlOf_ = CommandText();
    }
    return sql_;
}

void RClientDataSet::SetSQL(const TStringList& lines) {
    SetCommandText(lines.Text());
}

void RClientDataSet::StampAudit(const char16_t* operation) {
    // Each stamp field is optional: one the dataset lacks is passed over and the others are still
    // set.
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

void RClientDataSet::AddDetalle(RClientDataSet* detalle, std::vector<Vinculo> vinculos) {
    // A detail already under this master is left as it is, so a second call does not replace the
    // links given first. detalles_ and vinculos_ are read by the same index and must grow
    // together.
    if (!detalle || detalle == this || detalle->maestro_ == this)
        return;
    detalle->maestro_ = this;
    detalle->sigue_ = this;
    detalles_.push_back(detalle);
    vinculos_.push_back(std::move(vinculos));
}

std::vector<RClientDataSet::Vinculo> RClientDataSet::VinculosConMaestro() const {
    if (!maestro_)
        return {};
    for (std::size_t i = 0; i < maestro_->detalles_.size(); ++i)
        if (maestro_->detalles_[i] == this)
            return maestro_->vinculos_[i];
    return {};
}

void RClientDataSet::AddBusqueda(RClientDataSet* busqueda, const UnicodeString& parametro,
                                 std::vector<UnicodeString> campos) {
    if (!busqueda || busqueda == this)
        return;
    busqueda->sigue_ = this;
    busquedas_.push_back({busqueda, parametro, std::move(campos)});
}

namespace {

// The current company as a parameter value; false when the Tag is no company code.
bool EmpresaActual(std::int16_t& empresa) {
    // The company travels as a 16-bit parameter: a Tag of 40000 gives false and leaves `empresa`
    // untouched, where a bare cast would wrap it to another company's number.
    const std::intptr_t tag = Application().Tag();
    if (tag < -32768 || tag > 32767)
        return false;
    empresa = static_cast<std::int16_t>(tag);
    return true;
}

std::vector<NestedFetch::Binding> Enlaces(const std::vector<RClientDataSet::Vinculo>& vinculos) {
    std::vector<NestedFetch::Binding> out;
    for (const auto& v : vinculos)
        out.push_back({v.Parametro, v.Campo});
    return out;
}

} // namespace

RecordsRequest RClientDataSet::PeticionAnidada(std::int16_t empresa, const Anidar& como) const {
    RecordsRequest r = FetchRequest();
    // Changes the request's copy, not Params(): a follower may still hold the previous company
    // until its own handler sets it, and this must not disturb it.
    if (!parametroEmpresa_.empty())
        for (ParamValue& p : r.Params)
            if (ustr::SameTextAZ(p.Name, parametroEmpresa_)) {
                p.DataType = TFieldType::ftSmallint;
                p.Value = Variant(empresa);
            }
    Anidar abajo;
    // AbajoTodas fills both flags, so the choice holds at every deeper level. With Campo set and
    // AbajoTodas true, this level follows its first row and the matching one, while all levels
    // below follow every row.
    abajo.TodasLasFilas = abajo.AbajoTodas = como.AbajoTodas;
    if (como.Detalles)
        for (std::size_t i = 0; i < detalles_.size(); ++i) {
            // With no links there is nothing to take from the master's row, so the detail is left
            // to its own fetch.
            if (vinculos_[i].empty())
                continue;
            NestedFetch n;
            n.Request = detalles_[i]->PeticionAnidada(empresa, abajo);
            n.Bind = Enlaces(vinculos_[i]);
            n.AllRows = como.TodasLasFilas;
            n.AtField = como.Campo;
            n.AtValue = como.Valor;
            r.Nested.push_back(std::move(n));
        }
    if (como.Busquedas)
        for (const Busqueda& b : busquedas_)
            for (const UnicodeString& campo : b.Campos) {
                NestedFetch n;
                Anidar sola;
                // A lookup goes without followers of its own, which also ends the recursion when
                // two datasets look each other up. Two fields in Campos give two nested requests,
                // one bound to each.
                sola.Detalles = sola.Busquedas = false;
                n.Request = b.DataSet->PeticionAnidada(empresa, sola);
                n.Bind = {{b.Parametro, campo}};
                n.AllRows = true;
                r.Nested.push_back(std::move(n));
            }
    return r;
}

void RClientDataSet::Prever(const UnicodeString& commandText) {
    if (ProviderName().empty() || !HasRemoteServer())
        return;
    // The local shared_ptr keeps the session alive while the raw pointer taken from it is used.
    const std::shared_ptr<IAppServer> server = AppServer();
    if (RBatchingSession* s = BatchingSessionOf(server)) {
        RecordsRequest r = FetchRequest();
        r.CommandText = commandText;
        s->Expect({r});
    }
}

void RClientDataSet::PreverRecorrido(const UnicodeString& campo, const Variant& valor) {
    std::int16_t empresa = 0;
    if (ProviderName().empty() || !HasRemoteServer() || !EmpresaActual(empresa))
        return;
    const std::shared_ptr<IAppServer> server = AppServer();
    if (RBatchingSession* s = BatchingSessionOf(server)) {
        Anidar como;
        // An empty `campo` means every row; otherwise the first row and the one holding `valor`.
        como.TodasLasFilas = campo.empty();
        como.Campo = campo;
        como.Valor = valor;
        como.AbajoTodas = true;
        s->Expect({PeticionAnidada(empresa, como)});
    }
}

DataPacket RClientDataSet::FetchFrom(IAppServer& server, const RecordsRequest& request) {
    std::int16_t empresa = 0;
    if ((detalles_.empty() && busquedas_.empty()) || !EmpresaActual(empresa))
        return TClientDataSet::FetchFrom(server, request);
    RecordsRequest conAnidadas = request;
    // Only the nested part is taken; the outer request stays exactly as the caller passed it.
    conAnidadas.Nested = PeticionAnidada(empresa, {}).Nested;
    if (conAnidadas.Nested.empty())
        return TClientDataSet::FetchFrom(server, request);
    BatchAnswers a = server.AS_Batch({conAnidadas}, {});
    if (a.Packets.size() == 1 && a.Packets[0])
        return std::move(*a.Packets[0]);
    return TClientDataSet::FetchFrom(server, request); // asked alone, it says what failed
}

std::vector<RecordsRequest> RClientDataSet::FetchesAfterApply() const {
    std::int16_t empresa = 0;
    // Without a current row there are no values to bind, so an empty or closed dataset adds
    // nothing to the apply.
    if (!AfterApplyUpdates || !Active() || IsEmpty() || !EmpresaActual(empresa))
        return {};
    std::vector<RecordsRequest> out;
    for (std::size_t i = 0; i < detalles_.size(); ++i) {
        if (vinculos_[i].empty())
            continue;
        // The current row as it stands, which is what the server holds once the apply is through.
        DataPacket fila;
        // A one-row packet stands in for the master's answer, letting BindNested fill the
        // parameters as it would from fetched rows. A missing link field gives up the whole list,
        // including details already gathered; a failed bind leaves out just that detail.
        fila.Rows.emplace_back();
        for (const Vinculo& v : vinculos_[i]) {
            TField* f = FindField(v.Campo);
            if (!f)
                return {};
            fila.Fields.push_back({v.Campo});
            fila.Rows[0].push_back(f->Value());
        }
        NestedFetch n;
        n.Request = detalles_[i]->PeticionAnidada(empresa, {});
        n.Bind = Enlaces(vinculos_[i]);
        RecordsRequest bound;
        if (BindNested(n, fila, 0, bound))
            out.push_back(std::move(bound));
    }
    return out;
}

DataPacket RClientDataSet::InternalFetch() {
    DataPacket p = TClientDataSet::InternalFetch();
    // Noted after the base fetch, so one that raises leaves the earlier marks in place.
    maestroFetch_ = maestro_ ? maestro_->FetchCount() : 0;
    maestroMovimientos_ = maestro_ ? maestro_->movimientos_ : 0;
    return p;
}

void RClientDataSet::DoBeforeScroll() {
    TClientDataSet::DoBeforeScroll();
    ++movimientos_; // a handler that stops the move stops it before this
}

bool RClientDataSet::FilasVigentes() const {
    // The counters only grow: if the master stood at 7 moves when this was fetched, going down a
    // row and back makes 9, and the rows count as stale though the master is on the same row.
    return HoldsCurrentFetch() && (!maestro_ || (maestro_->FetchCount() == maestroFetch_ &&
                                                 maestro_->movimientos_ == maestroMovimientos_));
}

bool RClientDataSet::Reabrir(const std::function<void()>& fijarParametros) {
    std::vector<std::pair<TFieldType, Variant>> antes;
    for (int i = 0; i < Params().Count(); ++i)
        antes.emplace_back(Params().Items(i)->DataType(), Params().Items(i)->Value());
    // Must run before FilasVigentes, which judges the held rows against the new parameters.
    fijarParametros();
    if (!FilasVigentes()) {
        // What follows a row of these goes with them, whatever the new rows are.
        for (RClientDataSet* detalle : detalles_)
            detalle->Close();
        if (Active()) {
            // The old parameters go back before Close, so its handlers see those the rows came
            // with and a refused close leaves them set. That is why fijarParametros runs a second
            // time and must give the same result. The double bound covers a handler that changes
            // the number of parameters.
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
    // On row 1 there is no move to make, so AfterScroll is raised directly to bring the followers
    // along; with no rows nothing is raised.
    if (RecNo() > 1)
        First();
    else if (!IsEmpty())
        DoAfterScroll();
    return true;
}

void RClientDataSet::DoBeforeInsert() {
    // Comes before the base call, so a refused post raises before this dataset's own BeforeInsert
    // handlers run.
    if (maestro_ && (maestro_->State() == TDataSetState::dsInsert ||
                     maestro_->State() == TDataSetState::dsEdit))
        maestro_->Post();
    TClientDataSet::DoBeforeInsert();
}

void RClientDataSet::DoOnNewRecord() {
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

// `fields` is filled in step with r.Fields, because skipping calculated fields shifts positions:
// with A, a calculated field and B, B is index 1 here but 2 in the dataset. Corrections come back
// by this index.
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
        // One non-empty server value is enough to show that the row is still there.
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
                // Recorded before the set, so a field that raises halfway is restored too.
                applied.emplace_back(f, f->NewValue());
                f->SetNewValue(Variant(c.Text));
            }
            Action = TReconcileAction::raCorrect;
            return;
        } catch (const Exception& e) {
            // Undone in reverse because one field may be corrected twice: 5 to 7, then 7 to 9,
            // goes back to 7 and then to 5. The dialog is then asked again with the same request
            // and the field's message.
            for (auto it = applied.rbegin(); it != applied.rend(); ++it)
                it->first->SetNewValue(it->second);
            problem = e.Message();
        }
    }
}
