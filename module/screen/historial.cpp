#include "module/screen/historial.h"
#include "framework/csvfile.h"
#include "module/data/historiatexto.h"
#include "module/screen/tablalectura.h"
#include "platform/core/application.h"
#include "platform/core/stringlist.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/packet.h"
#include "platform/ui/qtstring.h"
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

namespace {

// Narrowed by table and company but not by the row's key, which may have been different in older
// entries; LeerHistorial sorts that out. It needs the newest-first order to do so.
const char16_t kTextoHistorial[] =
    u"SELECT * FROM GN_HISTO WHERE NOM_TABL = :NOM_TABL AND COD_EMPR = :COD_EMPR "
    u"ORDER BY NUM_HIST DESC";

// The field's display label; the columns of the tables whose fields carry none are named as the
// master's and the detail's same columns are.
UnicodeString Etiqueta(const TField* field, const UnicodeString& column) {
    // A label equal to the field's name counts as no label.
    if (field && field->DisplayLabel() != field->FieldName())
        return field->DisplayLabel();
    static const std::pair<const char16_t*, const char16_t*> kNombres[] = {
        {u"ACT_USUA", u"Usuario"},
        {u"ACT_HORA", u"Hora"},
        {u"ACT_ESTA", u"Operación"},
        {u"COD_EMPR", u"Código Empresa"},
        {u"FEC_CONV", u"Fecha de Convención"}};
    for (const auto& [name, label] : kNombres)
        if (column == name)
            return label;
    return field ? field->DisplayLabel() : column;
}

} // namespace

UnicodeString NombreOperacion(char16_t operacion) {
    switch (operacion) {
    case u'A':
        return u"Alta";
    case u'M':
        return u"Modificación";
    case u'B':
    case u'E':
        return u"Baja";
    case u'I':
        return u"Estado inicial";
    default:
        return UnicodeString(1, operacion);
    }
}

// The text for the table and the CSV file: null gives an empty text, and dates go through
// DateTimeToStr.
UnicodeString TextoValor(const Variant& v) {
    if (v.IsNullOrEmpty())
        return {};
    if (v.Type() == VarType::Date)
        return dt::DateTimeToStr(v.AsDateTime());
    return v.AsString();
}

std::vector<THistorialCambio> LeerHistorial(IAppServer& server, const THistorialFila& f) {
    TDataSet& ds = *f.Rows;
    std::vector<THistorialCambio> out;
    if (!ds.Active() || ds.RecordCount() == 0)
        return out;
    std::vector<UnicodeString> key;
    for (const auto& name : f.KeyFields) {
        key.push_back(TextoHistoria(ds.FieldByName(name)->Value()));
        if (key.back().empty())
            return out; // a row without its key yet has no history
    }
    ParamValue table, company;
    table.Name = u"NOM_TABL";
    table.DataType = TFieldType::ftString;
    table.Value = Variant(f.Table);
    company.Name = u"COD_EMPR";
    company.DataType = TFieldType::ftSmallint;
    company.Value = ds.FieldByName(u"COD_EMPR")->Value();
    const DataPacket p = server.AS_GetRecords(u"DtsPGnHisto", kTextoHistorial, {table, company});
    const auto at = [&p](const char16_t* name) { return ColumnaHistoria(p, name); };
    const std::size_t fecha = at(u"FEC_HIST"), usuario = at(u"COD_USUA"), dir = at(u"DIR_CLIE"),
                      llave = at(u"LLA_REGI"), ope = at(u"OPE_HIST"), cambios = at(u"CAM_HIST");
    for (const PacketRow& row : p.Rows) { // newest first
        const UnicodeString operation = row[ope].AsString();
        if (operation.empty() || operation[0] == u'E')
            continue; // an earlier row of that key
        const std::vector<UnicodeString> before = ItemsHistoria(row[llave].AsString());
        const std::vector<UnicodeString> changes = ItemsHistoria(row[cambios].AsString());
        // The key the row had after this change.
        std::vector<UnicodeString> after = before;
        for (std::size_t c = 0; c + 2 < changes.size(); c += 3) {
            for (std::size_t k = 0; k < f.KeyFields.size() && k < after.size(); ++k)
                if (ustr::SameTextAZ(changes[c], f.KeyFields[k]))
                    after[k] = changes[c + 2];
        }
        if (after != key)
            continue;
        for (std::size_t c = 0; c + 2 < changes.size(); c += 3) {
            // The stamps are the line's user and time, beside the clerk's own changes.
            if (EsCampoAuditoria(changes[c]))
                continue;
            THistorialCambio h;
            h.Fecha = row[fecha].AsDateTime();
            h.Usuario =
                row[usuario].IsNull() ? UnicodeString() : ustr::TrimRight(row[usuario].AsString());
            h.Direccion = row[dir].IsNull() ? UnicodeString() : row[dir].AsString();
            h.Operacion = operation[0];
            h.Campo = changes[c];
            const TField* field = ds.FindField(h.Campo);
            h.Etiqueta = Etiqueta(field, h.Campo);
            const TFieldType type = field ? field->DataType() : TFieldType::ftString;
            h.Antes = ValorHistoria(changes[c + 1], type);
            h.Despues = ValorHistoria(changes[c + 2], type);
            out.push_back(std::move(h));
        }
        key = before;
        if (operation[0] == u'A' || operation[0] == u'I')
            break; // where this row began
    }
    return out;
}

// ---------------------------------------------------------------- dialog

namespace {

// Drops the time of day, so the date filters compare whole days.
QDate FechaQt(TDateTime t) {
    int y, m, d;
    dt::DecodeDate(t, y, m, d);
    return QDate(y, m, d);
}

// The headings of both the table and the CSV file; Linea must give its values in this same order.
const char16_t* const kTitulos[] = {u"Fecha y hora",   u"Usuario",     u"Operación", u"Campo",
                                    u"Valor anterior", u"Valor nuevo", u"Dirección"};

// The audit field's operation codes as words; every other value as the screen shows it.
UnicodeString TextoDe(const THistorialCambio& h, const Variant& v) {
    if (ustr::SameTextAZ(h.Campo, u"ACT_ESTA") && !v.IsNullOrEmpty() && v.AsString().size() == 1)
        return NombreOperacion(v.AsString()[0]);
    return TextoValor(v);
}

std::vector<UnicodeString> Linea(const THistorialCambio& h) {
    return {dt::DateTimeToStr(h.Fecha),
            h.Usuario,
            NombreOperacion(h.Operacion),
            h.Etiqueta,
            TextoDe(h, h.Antes),
            TextoDe(h, h.Despues),
            h.Direccion};
}

} // namespace

TFrmHistorial::TFrmHistorial(QWidget* parent, UnicodeString titulo,
                             std::function<std::vector<THistorialCambio>()> leer,
                             std::function<void(const THistorialCambio&)> restaurar)
    : QDialog(parent), leer_(std::move(leer)), restaurar_(std::move(restaurar)) {
    setObjectName(QStringLiteral("FrmHistorial"));
    setWindowTitle(ToQString(u"Historial de cambios - " + titulo));
    resize(820, 420);
    auto* layout = new QVBoxLayout(this);

    auto* filtros = new QHBoxLayout;
    auto label = [this, filtros](const char16_t* text, QWidget* buddy) {
        auto* l = new QLabel(ToQString(text), this);
        l->setBuddy(buddy);
        filtros->addWidget(l);
        filtros->addWidget(buddy);
    };
    campo_ = new QComboBox(this);
    campo_->setObjectName(QStringLiteral("CmbCampo"));
    campo_->setAccessibleName(QStringLiteral("Campo"));
    campo_->setMinimumWidth(200);
    desde_ = new QDateEdit(this);
    desde_->setObjectName(QStringLiteral("EdtDesde"));
    desde_->setAccessibleName(QStringLiteral("Desde"));
    hasta_ = new QDateEdit(this);
    hasta_->setObjectName(QStringLiteral("EdtHasta"));
    hasta_->setAccessibleName(QStringLiteral("Hasta"));
    for (QDateEdit* e : {desde_, hasta_}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
    }
    label(u"&Campo:", campo_);
    label(u"&Desde:", desde_);
    label(u"&Hasta:", hasta_);
    filtros->addStretch(1);
    layout->addLayout(filtros);

    tabla_ = NuevaTablaDeLectura(this, QStringLiteral("TblHistorial"),
                                 QStringLiteral("Historial de cambios"), kTitulos);
    layout->addWidget(tabla_, 1);

    auto* botones = new QHBoxLayout;
    restaurar_btn_ = new QPushButton(QStringLiteral("&Restaurar este valor"), this);
    restaurar_btn_->setObjectName(QStringLiteral("BtnRestaurar"));
    auto* exportar = new QPushButton(QStringLiteral("E&xportar a CSV..."), this);
    exportar->setObjectName(QStringLiteral("BtnExportar"));
    auto* cerrar = new QPushButton(QStringLiteral("C&errar"), this);
    cerrar->setObjectName(QStringLiteral("BtnCerrar"));
    botones->addWidget(restaurar_btn_);
    botones->addWidget(exportar);
    botones->addStretch(1);
    botones->addWidget(cerrar);
    layout->addLayout(botones);

    connect(campo_, &QComboBox::currentIndexChanged, this, [this] { Filtrar(); });
    connect(desde_, &QDateEdit::dateChanged, this, [this] { Filtrar(); });
    connect(hasta_, &QDateEdit::dateChanged, this, [this] { Filtrar(); });
    connect(tabla_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int r = tabla_->currentRow();
        restaurar_btn_->setEnabled(r >= 0 && r < static_cast<int>(visibles_.size()) &&
                                   visibles_[static_cast<std::size_t>(r)].Operacion == u'M');
    });
    connect(restaurar_btn_, &QPushButton::clicked, this,
            [this] { Application().Guard([this] { RestaurarSeleccion(); }); });
    connect(exportar, &QPushButton::clicked, this,
            [this] { Application().Guard([this] { ExportarClick(); }); });
    connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
    Cargar();
}

void TFrmHistorial::Cargar() {
    const QString campo = campo_->currentData().toString();
    todos_ = leer_();
    QSignalBlocker a(campo_), b(desde_), c(hasta_);
    campo_->clear();
    campo_->addItem(QStringLiteral("(todos)"), QString());
    std::vector<std::pair<UnicodeString, UnicodeString>> campos;
    for (const auto& h : todos_)
        if (std::none_of(campos.begin(), campos.end(),
                         [&](const auto& x) { return x.first == h.Campo; }))
            campos.emplace_back(h.Campo, h.Etiqueta);
    if (!campoPedido_.empty() && std::none_of(campos.begin(), campos.end(), [&](const auto& x) {
            return x.first == campoPedido_;
        }))
        campos.emplace_back(campoPedido_, etiquetaPedida_);
    std::sort(campos.begin(), campos.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    for (const auto& [name, label] : campos)
        campo_->addItem(ToQString(label), ToQString(name));
    campo_->setCurrentIndex(std::max(0, campo_->findData(campo)));
    QDate first = QDate::currentDate(), last = first;
    if (!todos_.empty()) {
        first = FechaQt(todos_.back().Fecha);
        last = std::max(FechaQt(todos_.front().Fecha), QDate::currentDate());
    }
    desde_->setDate(first);
    hasta_->setDate(last);
    Filtrar();
}

void TFrmHistorial::FiltrarCampo(const UnicodeString& campo, const UnicodeString& etiqueta) {
    campoPedido_ = campo;
    etiquetaPedida_ = etiqueta;
    int at = campo_->findData(ToQString(campo));
    if (at < 0) {
        campo_->addItem(ToQString(etiqueta), ToQString(campo));
        at = campo_->count() - 1;
    }
    campo_->setCurrentIndex(at); // filters
    Filtrar();
}

void TFrmHistorial::Filtrar() {
    const UnicodeString campo = FromQString(campo_->currentData().toString());
    const QDate desde = desde_->date(), hasta = hasta_->date();
    visibles_.clear();
    for (const auto& h : todos_) {
        const QDate d = FechaQt(h.Fecha);
        if ((campo.empty() || h.Campo == campo) && d >= desde && d <= hasta)
            visibles_.push_back(h);
    }
    tabla_->clearContents();
    tabla_->setRowCount(static_cast<int>(visibles_.size()));
    for (std::size_t r = 0; r < visibles_.size(); ++r) {
        const auto line = Linea(visibles_[r]);
        for (std::size_t c = 0; c < line.size(); ++c)
            tabla_->setItem(static_cast<int>(r), static_cast<int>(c),
                            new QTableWidgetItem(ToQString(line[c])));
    }
    tabla_->resizeColumnsToContents();
    // The same row number may now show another change, so the button waits for a new selection.
    restaurar_btn_->setEnabled(false);
}

bool EsCampoAuditoria(const UnicodeString& campo) {
    return ustr::SameTextAZ(campo, u"ACT_USUA") || ustr::SameTextAZ(campo, u"ACT_HORA") ||
           ustr::SameTextAZ(campo, u"ACT_ESTA");
}

void TFrmHistorial::RestaurarSeleccion() {
    const int r = tabla_->currentRow();
    if (r < 0 || r >= static_cast<int>(visibles_.size()))
        return;
    // A copy, so that it stays valid whatever happens to visibles_ while the caller's function
    // runs.
    const THistorialCambio h = visibles_[static_cast<std::size_t>(r)];
    // If this throws, the list is not read again and the selection stays.
    restaurar_(h);
    Cargar();
}

// Writes the lines that pass the filters, under a line of headings that the result doesn't count:
// 12 visible changes make 13 lines in the file and return 12.
int TFrmHistorial::Exportar(const UnicodeString& path) {
    std::vector<std::vector<UnicodeString>> lines(1);
    for (const char16_t* t : kTitulos)
        lines[0].push_back(t);
    for (const auto& h : visibles_)
        lines.push_back(Linea(h));
    WriteCsvFile(path, lines);
    return static_cast<int>(visibles_.size());
}

void TFrmHistorial::ExportarClick() {
    const UnicodeString path = Application().Dialogs().SaveFileName(
        u"Exportar a CSV", u"historial.csv", u"Archivos CSV (*.csv)");
    if (path.empty())
        return;
    const int rows = Exportar(path);
    Application().Dialogs().ShowMessage(u"Se exportaron " + ustr::IntToStr(rows) +
                                        u" registros a " + path + u".");
}
