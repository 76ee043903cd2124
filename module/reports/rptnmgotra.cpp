/*
 * Lays out a payroll parameter report on the master form's page frame: the constructor adjusts the
 * inherited bands, adds the master row's texts and two sub-detail bands, and ties them to named
 * report datasets. Those datasets have no source until BindDataModule points them at a data
 * module, which the constructor does last with the global one. During a build the engine calls the
 * before-print handlers registered by band name, which drop the column header and word the day
 * type of a detail row.
 */
#include "module/reports/rptnmgotra.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listing.h"

using namespace zrep;

TRptNmGotra* RptNmGotra = nullptr;

TRptNmGotra::TRptNmGotra(TComponent* owner) : TRptReporteMaestro(owner) {
    SetName(u"RptNmGotra");
    SetCaption(u"RptNmGotra");
    constexpr const char16_t* kArial = u"Arial";
    Report& rep = QCKReporte->Report();
    ReportPage& page = QCKReporte->Page();
    // Bands and texts below find their data by these names, so the strings must match. The report
    // gets the addresses of the adapters, whose source can therefore change later without
    // registering them again.
    rep.AddDataset(u"QryNmGotra", &gotra_);
    rep.AddDataset(u"QryNmGodtr", &godtr_);
    rep.AddDataset(u"QryNmGostr", &gostr_);

    // ---- what changes of the master form
    QRSysDatReportTitle->Left = 96;
    QRLblDescripcion->Left = 96;
    QRDBTxtNOM_EMPR->Left = 96;
    // The picture starts at 2 and now ends at 92 instead of 76, so the three texts beside it move
    // from 80 to 96 to stay clear of it.
    QRDBImgBMP_REPO->Width = 90;
    ColumnHeaderBand1->Height = 42;
    rep.SetBeforePrint(ColumnHeaderBand1->Name, [this](BeforePrintEvent& e) {
        ColumnHeaderBand1BeforePrint(QCKReporte, e.Print);
    });
    // Makes room for the class frame, which starts at 64 and is 121 high: it ends at 185, leaving
    // 9 pixels below.
    DetailBand1->Height = 194;
    DetailBand1->DatasetName = u"QryNmGotra";
    QRDBTxtACT_USUA->Top = QRDBTxtACT_HORA->Top = QRDBTxtACT_ESTA->Top = 9;

    // ---- the master row: minimum date, configuration number and the four payroll classes
    Band& db = *DetailBand1;
    QRLabel1 = Label(db, u"QRLabel1", 18, 10, u"Fecha Mínima", kArial, 12, true);
    QRDBText1 = DataText(db, u"QRDBText1", 18, 32, 0, u"QryNmGotra", u"FEC_MINI", kArial, 12);
    QRLabel3 = Label(db, u"QRLabel3", 194, 10, u"Núm. Configuración", kArial, 12, true);
    QRDBText4 = DataText(db, u"QRDBText4", 193, 32, 0, u"QryNmGotra", u"NUM_CONF", kArial, 12);
    QRShape2 = &db.AddShape(u"QRShape2", ShapeKind::Rectangle, 16, 64, 705, 121);
    // At 16 pixels high from 58, this caption straddles the frame's top edge at 64, and its white
    // fill interrupts the line.
    QRLabel2 = Label(db, u"QRLabel2", 26, 58, u"  Clases de Nómina  ", kArial, 10, true);
    struct ClassTexts {
        TextObject **label, **code, **name;
        const char16_t *labelName, *codeName, *nameName, *caption, *codeField, *nameField;
        double labelX, labelY, codeX, nameX, textY;
    };
    // Four groups in two columns (33 and 377) and two rows (87 and 139), with code and name 20
    // pixels under their caption: 87 gives 107 and 139 gives 159.
    for (const ClassTexts& c :
         {ClassTexts{&QRLabel10, &QRDBText2, &QRDBText3, u"QRLabel10", u"QRDBText2", u"QRDBText3",
                     u"Clases de Nómina 1", u"COD_TNO1", u"DtfNmbTNomi1", 33, 87, 32, 96, 107},
          ClassTexts{&QRLabel11, &QRDBText10, &QRDBText11, u"QRLabel11", u"QRDBText10",
                     u"QRDBText11", u"Clases de Nómina 2", u"COD_TNO2", u"DtfNmbTNomi2", 377, 87,
                     376, 440, 107},
          ClassTexts{&QRLabel12, &QRDBText12, &QRDBText13, u"QRLabel12", u"QRDBText12",
                     u"QRDBText13", u"Clases de Nómina 3", u"COD_TNO3", u"DtfNmbTNomi3", 33, 139,
                     32, 96, 159},
          ClassTexts{&QRLabel13, &QRDBText14, &QRDBText15, u"QRLabel13", u"QRDBText14",
                     u"QRDBText15", u"Clases de Nómina Administrativos", u"COD_TADM",
                     u"DtfNmbTNomiAdmin", 377, 139, 376, 440, 159}}) {
        *c.label = Label(db, c.labelName, c.labelX, c.labelY, c.caption, kArial, 10, true);
        *c.code =
            DataText(db, c.codeName, c.codeX, c.textY, 0, u"QryNmGotra", c.codeField, kArial, 8);
        // Each class shows the name its code has (calculated by the master's rules).
        *c.name =
            DataText(db, c.nameName, c.nameX, c.textY, 0, u"QryNmGotra", c.nameField, kArial, 8);
    }

    // ---- detail rows, under their headings
    QRStringsBand1 = &page.AddBand(BandKind::Header, u"QRStringsBand1", 25);
    QRLabel4 = Label(*QRStringsBand1, u"QRLabel4", 112, 5, u"Fecha Convención", kArial, 8, true);
    QRLabel5 = Label(*QRStringsBand1, u"QRLabel5", 248, 5, u"Tipo días", kArial, 8, true);
    QRLabel6 = Label(*QRStringsBand1, u"QRLabel6", 392, 5, u"Días Período", kArial, 8, true);
    QRSubDetail1 = &page.AddBand(BandKind::DetailData, u"QRSubDetail1", 21);
    // Both sub-detail bands name DetailBand1 as master, so QRSubDetail2 is a sibling of
    // QRSubDetail1 and is not nested in it.
    QRSubDetail1->Master = DetailBand1;
    QRSubDetail1->DatasetName = u"QryNmGodtr";
    QRSubDetail1->HeaderBand = QRStringsBand1;
    // The band also prints when there are no detail rows, so its before-print handler has to cope
    // with a dataset at its end.
    QRSubDetail1->PrintIfEmpty = true;
    QRDBText5 =
        DataText(*QRSubDetail1, u"QRDBText5", 112, 2, 0, u"QryNmGodtr", u"FEC_CONV", kArial, 8);
    // Starts blank because TIP_DIAS is a code; the handler registered below puts its wording here
    // before the band prints.
    QrlTipoDias = Label(*QRSubDetail1, u"QrlTipoDias", 248, 2, u"", kArial, 8, true);
    QRDBText7 =
        DataText(*QRSubDetail1, u"QRDBText7", 392, 2, 0, u"QryNmGodtr", u"DIA_PERI", kArial, 8);
    rep.SetBeforePrint(QRSubDetail1->Name, [this](BeforePrintEvent& e) {
        QRSubDetail1BeforePrint(QCKReporte, e.Print);
    });

    // ---- subdetail rows, under their headings
    QRStringsBand2 = &page.AddBand(BandKind::Header, u"QRStringsBand2", 27);
    QRLabel7 = Label(*QRStringsBand2, u"QRLabel7", 248, 6, u"Año", kArial, 8, true);
    QRLabel8 = Label(*QRStringsBand2, u"QRLabel8", 416, 6, u"Fecha Inicial", kArial, 8, true);
    QRLabel9 = Label(*QRStringsBand2, u"QRLabel9", 552, 6, u"Fecha Final", kArial, 8, true);
    QRSubDetail2 = &page.AddBand(BandKind::DetailData, u"QRSubDetail2", 20);
    QRSubDetail2->Master = DetailBand1;
    QRSubDetail2->DatasetName = u"QryNmGostr";
    QRSubDetail2->HeaderBand = QRStringsBand2;
    QRSubDetail2->PrintIfEmpty = true;
    QRDBText6 =
        DataText(*QRSubDetail2, u"QRDBText6", 248, 2, 0, u"QryNmGostr", u"ANO_PARA", kArial, 8);
    QRDBText8 =
        DataText(*QRSubDetail2, u"QRDBText8", 416, 2, 0, u"QryNmGostr", u"FEC_INIC", kArial, 8);
    QRDBText9 =
        DataText(*QRSubDetail2, u"QRDBText9", 552, 2, 0, u"QryNmGostr", u"FEC_FINA", kArial, 8);

    BindDataModule(DtmNmGotra);
}

void TRptNmGotra::BindDataModule(TDtmNmGotra* dm) {
    gotra_.SetDataSet(dm ? dm->QryNmGotra : nullptr);
    godtr_.SetDataSet(dm ? dm->QryNmGodtr : nullptr);
    gostr_.SetDataSet(dm ? dm->QryNmGostr : nullptr);
    SetCompanyData(dm ? dm->QryGnEmpre : nullptr);
}

// Reached through the OnCreate handler set in the master constructor. The title prints through the
// header's [TITLE] text, while the description goes straight into its label.
void TRptNmGotra::FormCreate(TObject* Sender) {
    TRptReporteMaestro::FormCreate(Sender);
    QCKReporte->SetReportTitle(u"NOMINA - Parámetros Prima de Antiguedad");
    QRLblDescripcion->Text = u"Descripción de Parámetros Prima de Antiguedad.";
}

void TRptNmGotra::QRSubDetail1BeforePrint(TObject*, bool&) {
    // A missing dataset, or one at its end, gives an empty caption, which also clears the wording
    // left by an earlier row.
    IReportData* detail = QCKReporte->Report().FindDataset(u"QryNmGodtr");
    QrlTipoDias->Text =
        detail && !detail->Eof() ? DayTypeText(detail->Value(u"TIP_DIAS")) : UnicodeString();
}

// Suppresses the inherited audit titles and both lines at once; the two sub-detail bands bring
// their own headings.
void TRptNmGotra::ColumnHeaderBand1BeforePrint(TObject*, bool& PrintBand) {
    PrintBand = false;
}
