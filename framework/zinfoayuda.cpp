/*
 * Keeps one entry per caption and builds from it the help text that a left press shows. The path
 * and the key are set by separate calls that both go through Ensure, so they can come in either
 * order, and repeating one leaves the other's part alone. The record's value is read at the moment
 * of the press and not when the caption is registered.
 */
#include "framework/zinfoayuda.h"
#include "framework/frmformamaestro.h"
#include "platform/core/application.h"
#include "platform/data/datasource.h"
#include "platform/ui/label.h"
#include <algorithm>

TZInfoAyuda::TZInfoAyuda(TComponent* owner) : TComponent(owner) {}

TZInfoAyuda::~TZInfoAyuda() {
    // The handlers hold a pointer to this object, so they must not outlive it. Labels already
    // freed read as null and are skipped.
    for (Entry& e : entries_)
        if (e.Label)
            e.Label->OnMouseDown = nullptr;
}

TZInfoAyuda::Entry* TZInfoAyuda::Find(const TLabel* label) {
    for (Entry& e : entries_)
        if (e.Label && e.Label.data() == label)
            return &e;
    return nullptr;
}

const TZInfoAyuda::Entry* TZInfoAyuda::Find(const TLabel* label) const {
    return const_cast<TZInfoAyuda*>(this)->Find(label);
}

// Drops the entries of freed labels before it searches. The reference is good only until the next
// call, because adding or erasing can move the entries.
TZInfoAyuda::Entry& TZInfoAyuda::Ensure(TLabel* label) {
    std::erase_if(entries_, [](const Entry& e) { return !e.Label; });
    if (Entry* e = Find(label))
        return *e;
    entries_.push_back({label, {}});
    return entries_.back();
}

void TZInfoAyuda::AsignarEventosMouseDown(const std::vector<TLabel*>& labels,
                                          const Variant& paths) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        TLabel* label = labels[i];
        // A null label still uses up its position, so the labels after it keep their own paths.
        if (!label)
            continue;
        UnicodeString path;
        if (paths.IsArray() && static_cast<int>(i) < paths.Count())
            path = paths[paths.LowBound() + static_cast<int>(i)].AsString();
        Ensure(label).Info.Path = path;
        QPointer<TLabel> guard(label);
        label->OnMouseDown = [this, guard](TObject*, TMouseButton button, TShiftState, int, int) {
            if (guard && button == TMouseButton::mbLeft)
                Mostrar(guard.data());
        };
    }
}

void TZInfoAyuda::CrearLlavesInformacion(const UnicodeString& keyColumn,
                                         const UnicodeString& fieldName, TLabel* label) {
    if (!label)
        return;
    Entry& e = Ensure(label);
    e.Info.KeyColumn = keyColumn;
    e.Info.FieldName = fieldName;
}

TZInfoAyuda::Informacion TZInfoAyuda::InformacionDe(const TLabel* label) const {
    const Entry* e = Find(label);
    return e ? e->Info : Informacion{};
}

TDataSource* TZInfoAyuda::Source() const {
    // A source set explicitly wins over the owner's form. With neither, the result is null and
    // Texto shows no value.
    if (dataSource_)
        return dataSource_;
    if (auto* form = dynamic_cast<TfrmFormaMaestro*>(Owner()))
        return form->dtsFrm;
    return nullptr;
}

UnicodeString TZInfoAyuda::Texto(const TLabel* label) const {
    const Informacion info = InformacionDe(label);
    UnicodeString text =
        u"Programa: " + (info.Path.empty() ? UnicodeString(u"(sin ruta)") : info.Path);
    if (!info.KeyColumn.empty()) {
        UnicodeString value = u"(sin valor)";
        TDataSource* source = Source();
        TDataSet* ds = source ? source->DataSet() : nullptr;
        // The value stays "(sin valor)" when there is no open dataset, no record or no field name,
        // and also when the field is null.
        if (ds && ds->Active() && !ds->IsEmpty() && !info.FieldName.empty()) {
            TField* f = ds->FieldByName(info.FieldName);
            if (!f->IsNull())
                value = f->AsString();
        }
        text += u"\nLlave: " + info.KeyColumn + u" = " + value;
    }
    return text;
}

void TZInfoAyuda::Mostrar(TLabel* label) {
    Application().Dialogs().ShowMessage(Texto(label));
}
