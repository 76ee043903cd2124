#pragma once
// TZPField: a lookup button. A screen's click handler fires AssignSQL (which fills SQL()) and then
// runs the lookup dialog over that query (AbrirCaptura in lookup/); the dialog copies the chosen
// row's Variables columns into the Destino fields of DataSet and hands the values back in
// Valores(), one per Variables line.
//
// Where the lookup query runs: the lookup dialog's own client dataset (provider "DtsPTemporal")
// is bound to the module's connection. RemoteServer() is the one setting the lookup hands to that
// dataset before its command text: a getter of another application server for this button's
// lookups. It is empty on every button unless someone sets it; empty means "the module's own
// connection", so the lookup always reads from the same server as the module's datasets.
// DataBaseName is kept as a plain setting (the alias "DBZorvan"); it names no provider.
#include "platform/core/stringlist.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/speedbutton.h"

class TDataSet;

class TZPField : public TSpeedButton {
public:
    TZPField(TComponent* owner, QWidget* parent);

    // Lookup-query columns whose values are taken, one per line.
    TStringList& Variables() { return variables_; }
    const TStringList& Variables() const { return variables_; }
    // Fields of DataSet that receive them, line i receiving Variables line i.
    TStringList& Destino() { return destino_; }
    const TStringList& Destino() const { return destino_; }
    // Column titles of the dialog's grid, by column position; empty: the column names.
    TStringList& Titulos() { return titulos_; }
    const TStringList& Titulos() const { return titulos_; }

    // Caption of the lookup dialog.
    const UnicodeString& Titulo() const { return titulo_; }
    void SetTitulo(const UnicodeString& v) { titulo_ = v; }
    // The dataset that receives the values; not owned, may be null (values only collected).
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* v) { dataSet_ = v; }
    const UnicodeString& DataBaseName() const { return dataBaseName_; }
    void SetDataBaseName(const UnicodeString& v) { dataBaseName_ = v; }
    // A lookup-query column whose value of the accepted row becomes LookUpValue(); empty: none.
    const UnicodeString& LookUpField() const { return lookUpField_; }
    void SetLookUpField(const UnicodeString& v) { lookUpField_ = v; }

    // The lookup query's lines, filled by AssignSQL.
    TStringList& SQL() { return sql_; }
    const TStringList& SQL() const { return sql_; }
    // Values of the last accepted lookup that collected any, one per Variables line.
    TStringList& Valores() { return valores_; }
    const TStringList& Valores() const { return valores_; }
    // LookUpField's value in the last accepted row ("" when LookUpField is empty).
    const UnicodeString& LookUpValue() const { return lookUpValue_; }
    void SetLookUpValue(const UnicodeString& v) { lookUpValue_ = v; }

    // The source setting (see the note at the top): empty means the module's connection.
    const TAppServerGetter& RemoteServer() const { return remoteServer_; }
    void SetRemoteServer(TAppServerGetter v) { remoteServer_ = std::move(v); }

    // Fills SQL(); fired by the screen's click handler with the button as sender.
    TNotifyEvent AssignSQL;
    // Fires AssignSQL(this) when it is assigned.
    void DoAssignSQL();

private:
    TStringList variables_, destino_, titulos_, sql_, valores_;
    UnicodeString titulo_;
    UnicodeString dataBaseName_ = u"DBZorvan";
    UnicodeString lookUpField_;
    UnicodeString lookUpValue_;
    TDataSet* dataSet_ = nullptr;
    TAppServerGetter remoteServer_;
};
