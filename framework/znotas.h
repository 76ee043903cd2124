#pragma once
// TZNotas: the notes button of a screen. Its click opens a dialog with the notes of the current
// record of DataSet: the other users' notes to read, and the logged-in user's own note to write.
//
// Notes live on the application server (provider DtsPGnNotas, table GN_NOTAS), one per company
// (the application's Tag), form (Forma), field (Campo), record key and user (CodigoUsuario). The
// record key is the text of the current row's key fields (those with pfInKey, joined by ";";
// dates in ISO form); a dataset without key fields is keyed by Campo's value. The server is the
// one DataSet reads from (a client dataset's server) unless SetRemoteServerGetter names another.
// Saving an empty note deletes the user's note. The server's refusal is raised as
// EDatabaseError with its message and nothing is kept on the client.
#include "platform/core/bstr.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/speedbutton.h"
#include <memory>
#include <vector>

class TDataSet;

struct TZNota {
    UnicodeString Usuario;
    TDateTime Fecha;
    UnicodeString Texto;
};

class TZNotas : public TSpeedButton {
public:
    TZNotas(TComponent* owner, QWidget* parent);
    ~TZNotas() override;

    // The dataset whose current record the notes belong to; not owned.
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ds) { dataSet_ = ds; }
    const UnicodeString& TituloForma() const { return tituloForma_; }
    void SetTituloForma(const UnicodeString& v) { tituloForma_ = v; }
    const UnicodeString& Forma() const { return forma_; }
    void SetForma(const UnicodeString& v) { forma_ = v; }
    const UnicodeString& Campo() const { return campo_; }
    void SetCampo(const UnicodeString& v) { campo_ = v; }
    // The logged-in user's code, under which this user's note is kept.
    const WideString& CodigoUsuario() const { return codigoUsuario_; }
    void SetCodigoUsuario(const WideString& v) { codigoUsuario_ = v; }
    void SetRemoteServerGetter(TAppServerGetter getter) { server_ = std::move(getter); }

    // The current record's key. Raises EDatabaseError when there is no current record.
    UnicodeString LlaveRegistro() const;
    // The notes of the current record, the user's own first when there is one. Raises what the
    // server raises.
    std::vector<TZNota> LeerNotas();
    // Writes (or, for an empty text, deletes) the user's own note of the current record.
    void GuardarNota(const UnicodeString& texto);

    // Opens the notes dialog (objectName "ZNotasDialog"), then OnClick.
    void Click() override;

private:
    TClientDataSet& Abrir();
    UnicodeString Usuario() const;

    TDataSet* dataSet_ = nullptr;
    UnicodeString tituloForma_, forma_, campo_;
    WideString codigoUsuario_;
    TAppServerGetter server_;
    std::unique_ptr<TClientDataSet> notas_;
};

// The notes glyph: 16 x 16, 32 bits per pixel.
QPixmap ZNotasGlyph();
