// The listing as the parameters stood at a moment of the past: "Vista preliminar a una fecha..."
// in the Archivo menu asks for the moment; the host's parameter VIGENTES_AL=AAAA-MM-DDTHH:MM makes
// the print and preview buttons print as of that moment (the host's --as-of).
#include "data/dtmnmgotra.h"
#include "data/listadovigente.h"
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/core/stringlist.h"
#include "platform/ui/menus.h"
#include "platform/ui/qtstring.h"
#include "screen/frmnmgotra.h"
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace {

// The equals sign belongs to the key, so whatever follows these 12 characters is the value itself.
constexpr char16_t kVigentesAl[] = u"VIGENTES_AL=";

// Seconds are dropped to match the minute the picker displays: 14:35:50 becomes 14:35:00.
TDateTime DesdeQt(const QDateTime& q) {
    const QDate d = q.date();
    const QTime t = q.time();
    return dt::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), 0, 0);
}

} // namespace

// Returns false with instante untouched when there is no parameter list or no item carries the
// key. The first matching item decides and later ones are not read. A malformed value throws
// instead of returning false, so it can't pass for an absent parameter.
bool VigenciaDeParametros(TDateTime& instante) {
    if (!gSlParams) return false;
    for (const UnicodeString& item : gSlParams->Items()) {
        const std::u16string_view key(kVigentesAl);
        if (item.size() < key.size() || !ustr::SameTextAZ(item.substr(0, key.size()), key))
            continue;
        if (!dt::TryParseIso(std::u16string_view(item).substr(key.size()), instante))
            throw Exception(u"El parámetro " + item +
                            u" no es una fecha y hora válida (AAAA-MM-DDTHH:MM).");
        return true;
    }
    return false;
}

// Defined here, where TListadoVigente is a complete type, as destroying the listing held by
// vigente_ requires.
TFrmNmGotra::~TFrmNmGotra() = default;

void TFrmNmGotra::BuildVigentes() {
    VistaVigente1 = new TMenuItem(this);
    VistaVigente1->SetName(u"VistaVigente1");
    VistaVigente1->SetCaption(u"Vista preliminar a una &fecha...");
    VistaVigente1->OnClick = [this](TObject*) { PedirVigencia(); };
    // Right after "Vista preliminar".
    std::vector<TMenuItem*> after;
    // Add appends, so the items from index 2 on are taken out and put back behind the new one.
    // With five items, 2, 3 and 4 come out, the new one lands at 2 and they return as 3, 4 and 5.
    // They are collected first because removing inside this loop would shift the indexes.
    for (int i = 0; i < Archivo1->Count(); ++i)
        if (i > 1) after.push_back(Archivo1->Items(i));
    for (TMenuItem* item : after) Archivo1->Remove(item);
    Archivo1->Add(VistaVigente1);
    for (TMenuItem* item : after) Archivo1->Add(item);
}

void TFrmNmGotra::PedirVigencia() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("FrmVigentes"));
    dialog->setWindowTitle(QStringLiteral("Vista preliminar a una fecha"));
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
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, fecha] {
        // Read before accept(), which closes the dialog and, through WA_DeleteOnClose, schedules
        // its deletion along with the date field.
        const TDateTime instante = DesdeQt(fecha->dateTime());
        dialog->accept();
        Application().Guard([&] { ImprimirVigentes(instante); });
    });
    // Returns at once without waiting for an answer, so the printing has to start from the
    // accepted handler above.
    dialog->open();
}

void TFrmNmGotra::ImprimirVigentes(TDateTime instante) {
    IAppServer& server = *DCOMCnction->AppServer();
    TParametrosVigentes filas = ParametrosVigentes(server, instante);
    // Held in a member so the listing outlives this call. A second request builds its listing
    // first, then the assignment destroys the previous one.
    vigente_ = std::make_unique<TListadoVigente>(
        server, static_cast<std::int16_t>(Application().Tag()), instante, filas,
        [](const UnicodeString& name, Variant& value) {
            // The global is read each time a value is requested, so DtmNmGotra must exist for as
            // long as the listing asks for values.
            DtmNmGotra->frxRNmGotraGetValue(name, value);
        });
    vigente_->Show(this);
}
