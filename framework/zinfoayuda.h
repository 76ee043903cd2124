#pragma once
// TZInfoAyuda: help keys on captions. AsignarEventosMouseDown gives each caption its program path
// (the labels and paths pair up by position) and takes over the captions' mouse-down event;
// CrearLlavesInformacion names, per caption, the key column of that program's table and the field
// of the screen's record that holds the key. A left press on such a caption shows, through the
// dialog service, the program path and the key with the record's current value.
//
// The record is read from DataSource, or, when none is set, from the data source of the base form
// that owns this component (its dtsFrm). Labels are not owned; a label freed while registered is
// forgotten. Set-up again replaces the earlier one for the same labels.
#include "platform/core/component.h"
#include "platform/core/variant.h"
#include <QPointer>
#include <initializer_list>
#include <map>
#include <vector>

class TLabel;
class TDataSource;

class TZInfoAyuda : public TComponent {
public:
    explicit TZInfoAyuda(TComponent* owner);
    // Gives the captions still alive their mouse-down event back (empty).
    ~TZInfoAyuda() override;

    // labels[i] gets paths[low + i] (empty when the array is shorter or not an array).
    void AsignarEventosMouseDown(const std::vector<TLabel*>& labels, const Variant& paths);
    void AsignarEventosMouseDown(std::initializer_list<TLabel*> labels, const Variant& paths) {
        AsignarEventosMouseDown(std::vector<TLabel*>(labels), paths);
    }
    void CrearLlavesInformacion(const UnicodeString& keyColumn, const UnicodeString& fieldName,
                                TLabel* label);

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ds) { dataSource_ = ds; }

    // What a caption knows: its path and its key (empty when not set up).
    struct Informacion {
        UnicodeString Path;
        UnicodeString KeyColumn;
        UnicodeString FieldName;
    };
    Informacion InformacionDe(const TLabel* label) const;
    // The text a press on label shows (program path and key with its current value).
    UnicodeString Texto(const TLabel* label) const;

private:
    void Mostrar(TLabel* label);
    TDataSource* Source() const;

    struct Entry {
        QPointer<TLabel> Label;
        Informacion Info;
    };
    Entry* Find(const TLabel* label);
    const Entry* Find(const TLabel* label) const;
    Entry& Ensure(TLabel* label);

    std::vector<Entry> entries_;
    TDataSource* dataSource_ = nullptr;
};
