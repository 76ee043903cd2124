// The listing as the parameters stood at a moment of the past: "Vista preliminar a una fecha..."
// in the Archivo menu asks for the moment; the host's parameter VIGENTES_AL=AAAA-MM-DDTHH:MM makes
// the print and preview buttons print as of that moment (the host's --as-of).
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listadovigente.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/core/stringlist.h"
#include "platform/report/preview.h"
#include "platform/ui/menus.h"
#include "platform/ui/qtstring.h"
#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// The "=" belongs to the key, so what follows the match is the bare date text.
constexpr char16_t kVigentesAl[] = u"VIGENTES_AL=";

// The fields show minutes, so the seconds are dropped: 10:30:45 in the control becomes 10:30:00,
// and a change saved at 10:30:20 is later than the moment asked for.
TDateTime DesdeQt(const QDateTime& q) {
    const QDate d = q.date();
    const QTime t = q.time();
    return dt::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), 0, 0);
}

} // namespace

// The first parameter with the key decides. `instante` is left alone when there is none, so
// callers must look at the result before using it.
bool VigenciaDeParametros(TDateTime& instante) {
    if (!gSlParams)
        return false;
    for (const UnicodeString& item : gSlParams->Items()) {
        const std::u16string_view key(kVigentesAl);
        // The length test skips items too short to hold the 12 characters of the key.
        // "VIGENTES_AL=2024-03-15T10:30" leaves "2024-03-15T10:30" to parse; an item that is just
        // the key leaves an empty text.
        if (item.size() < key.size() || !ustr::SameTextAZ(item.substr(0, key.size()), key))
            continue;
        if (!dt::TryParseIso(std::u16string_view(item).substr(key.size()), instante))
            throw Exception(u"El parámetro " + item +
                            u" no es una fecha y hora válida (AAAA-MM-DDTHH:MM).");
        return true;
    }
    return false;
}

// A listing's report frees the preview still open on it.
TFrmNmGotra::~TFrmNmGotra() {
    // Done in the body, while the form and its child windows still exist; the base destructor
    // would otherwise delete the child previews after the listings. The swap also leaves vigentes_
    // empty before the first listing is destroyed, so nothing that runs meanwhile finds one half
    // gone.
    std::vector<std::unique_ptr<TListadoVigente>>().swap(vigentes_);
}

void TFrmNmGotra::CampoVigencia(zrep::ReportPreview* preview, TDateTime inicial) {
    QWidget* bar = preview ? preview->findChild<QWidget*>(QStringLiteral("tbPreview")) : nullptr;
    auto* lay = bar ? qobject_cast<QHBoxLayout*>(bar->layout()) : nullptr;
    // Without a preview, or without a toolbar laid out as a row, there is nowhere to put the field
    // and the preview stays as it is.
    if (!lay)
        return;
    int y, m, d, h, mi, s, ms;
    dt::DecodeDate(inicial, y, m, d);
    dt::DecodeTime(inicial, h, mi, s, ms);
    const QDateTime moment(QDate(y, m, d), QTime(h, mi));
    // A report shows its pages again in the preview it already has.
    if (auto* shown = bar->findChild<QDateTimeEdit*>(QStringLiteral("edtVigentes"))) {
        // Only the moment is renewed. Adding the controls again would leave two fields and two
        // buttons in the bar.
        shown->setDateTime(moment);
        return;
    }
    auto* label = new QLabel(QStringLiteral("Vigentes al:"), bar);
    auto* fecha = new QDateTimeEdit(bar);
    fecha->setObjectName(QStringLiteral("edtVigentes"));
    fecha->setAccessibleName(QStringLiteral("Vigentes al"));
    fecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    fecha->setCalendarPopup(true);
    fecha->setDateTime(moment);
    label->setBuddy(fecha);
    auto* ver = new QToolButton(bar);
    ver->setObjectName(QStringLiteral("btnVigentes"));
    ver->setText(QStringLiteral("Ver"));
    ver->setToolTip(QStringLiteral("El listado con los parámetros vigentes en ese momento"));
    lay->addSpacing(8);
    lay->addWidget(label);
    lay->addWidget(fecha);
    lay->addWidget(ver);
    // The preview may be closed while the new listing is being built, hence the QPointer, taken
    // before the call. When Guard reports a failure, this preview stays open.
    connect(ver, &QToolButton::clicked, preview, [this, preview, fecha] {
        const TDateTime instante = DesdeQt(fecha->dateTime());
        QPointer<zrep::ReportPreview> old(preview);
        if (Application().Guard([&] { ImprimirVigentes(instante); }) && old)
            old->close();
    });
}

void TFrmNmGotra::BuildVigentes() {
    VistaVigente1 = new TMenuItem(this);
    VistaVigente1->SetName(u"VistaVigente1");
    VistaVigente1->SetCaption(u"Vista preliminar a una &fecha...");
    VistaVigente1->OnClick = [this](TObject*) { PedirVigencia(); };
    // Right after "Vista preliminar".
    std::vector<TMenuItem*> after;
    // Add appends, so the entries from index 2 on are taken out and put back behind the new one:
    // of five entries, 2, 3 and 4 move to 3, 4 and 5. They are collected first because removing
    // them inside this loop would shift the indexes. This counts on "Vista preliminar" being at
    // index 1.
    for (int i = 0; i < Archivo1->Count(); ++i)
        if (i > 1)
            after.push_back(Archivo1->Items(i));
    for (TMenuItem* item : after)
        Archivo1->Remove(item);
    Archivo1->Add(VistaVigente1);
    for (TMenuItem* item : after)
        Archivo1->Add(item);
}

void TFrmNmGotra::PedirMomento(const UnicodeString& titulo,
                               std::function<void(TDateTime)> elegido) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("FrmVigentes"));
    dialog->setWindowTitle(ToQString(titulo));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(dialog);
    auto* fecha = new QDateTimeEdit(QDateTime::currentDateTime(), dialog);
    fecha->setObjectName(QStringLiteral("EdtVigentes"));
    fecha->setAccessibleName(QStringLiteral("Vigentes al"));
    fecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    fecha->setCalendarPopup(true);
    form->addRow(QStringLiteral("&Vigentes al:"), fecha);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnAceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog,
            [dialog, fecha, elegido = std::move(elegido)] {
                const TDateTime instante = DesdeQt(fecha->dateTime());
                dialog->accept();
                Application().Guard([&] { elegido(instante); });
            });
    dialog->open();
}

void TFrmNmGotra::PedirVigencia() {
    PedirMomento(u"Vista preliminar a una fecha",
                 [this](TDateTime instante) { ImprimirVigentes(instante); });
}

void TFrmNmGotra::ImprimirVigentes(TDateTime instante) {
    ImprimirVigentes(instante, ParametrosVigentes(*DCOMCnction->AppServer(), instante));
}

void TFrmNmGotra::ImprimirVigentes(TDateTime instante, const TParametrosVigentes& filas) {
    IAppServer& server = *DCOMCnction->AppServer();
    auto listado = std::make_unique<TListadoVigente>(
        server, static_cast<std::int16_t>(Application().Tag()), instante, filas,
        [](const UnicodeString& name, Variant& value) {
            DtmNmGotra->frxRNmGotraGetValue(name, value);
        });
    zrep::ReportPreview* preview = listado->Show(this);
    if (!preview)
        return; // the build was cancelled
    // The listing lives as long as its preview (which is freed when closed).
    TListadoVigente* own = listado.get();
    vigentes_.push_back(std::move(listado));
    // Once the preview is gone (not while it goes: its report would free it again).
    connect(preview, &QObject::destroyed, this, [this, own] {
        QTimer::singleShot(0, this, [this, own] {
            std::erase_if(vigentes_, [own](const auto& v) { return v.get() == own; });
        });
    });
    CampoVigencia(preview, instante);
}
