#pragma once
// TRptNmGotra (unit RNmGotra): the parameter report form, derived from the master report form. Its
// report runs over the data module's master (QryNmGotra), with the detail (QryNmGodtr) and the
// subdetail (QryNmGostr) as sub-detail bands. Nothing prints it; the main form's page set-up shows
// its PrinterSetupDialog1.
//
// The report datasets read the data module's datasets: those of DtmNmGotra when the form is made
// after it (as the module does), or those given to BindDataModule. The company header reads the
// data module's current company row (QryGnEmpre).
#include "module/reports/rptreportemaestro.h"

class TDtmNmGotra;

class TRptNmGotra : public TRptReporteMaestro {
public:
    explicit TRptNmGotra(TComponent* owner);

    // Runs the master form's FormCreate, then sets the report title and the description.
    void FormCreate(TObject* Sender) override;
    // The day type of the current detail row as the caption of QrlTipoDias; the band prints.
    void QRSubDetail1BeforePrint(TObject* Sender, bool& PrintBand);
    // The column header never prints.
    void ColumnHeaderBand1BeforePrint(TObject* Sender, bool& PrintBand);

    // Points the report datasets at the data module's datasets (null: at none).
    void BindDataModule(TDtmNmGotra* dm);

    zrep::TextObject* QRLabel1;
    zrep::TextObject* QRDBText1;
    zrep::TextObject* QRLabel3;
    zrep::TextObject* QRDBText4;
    zrep::ShapeObject* QRShape2;
    zrep::TextObject* QRLabel2;
    zrep::TextObject* QRLabel10;
    zrep::TextObject* QRDBText2;
    zrep::TextObject* QRDBText3;
    zrep::TextObject* QRLabel11;
    zrep::TextObject* QRDBText10;
    zrep::TextObject* QRDBText11;
    zrep::TextObject* QRLabel12;
    zrep::TextObject* QRDBText12;
    zrep::TextObject* QRDBText13;
    zrep::TextObject* QRLabel13;
    zrep::TextObject* QRDBText14;
    zrep::TextObject* QRDBText15;

    zrep::Band* QRStringsBand1;
    zrep::TextObject* QRLabel4;
    zrep::TextObject* QRLabel5;
    zrep::TextObject* QRLabel6;
    zrep::Band* QRSubDetail1;
    zrep::TextObject* QRDBText5;
    zrep::TextObject* QrlTipoDias;
    zrep::TextObject* QRDBText7;
    zrep::Band* QRStringsBand2;
    zrep::TextObject* QRLabel7;
    zrep::TextObject* QRLabel8;
    zrep::TextObject* QRLabel9;
    zrep::Band* QRSubDetail2;
    zrep::TextObject* QRDBText6;
    zrep::TextObject* QRDBText8;
    zrep::TextObject* QRDBText9;

private:
    zrep::DataSetReportData gotra_, godtr_, gostr_;
};

extern TRptNmGotra* RptNmGotra;
