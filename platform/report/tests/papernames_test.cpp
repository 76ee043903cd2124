// Paper names as a clerk reads them: a printer whose driver calls its papers "US Letter" and
// "Envelope #10" shows Qt's Spanish names for them, in our page set-up and in the printer
// properties of Qt's print dialog; a CUPS server of the test's own serves the printer.
#include "platform/report/dialogs.h"
#include "platform/report/printersetup.h"
#include "platform/report/tests/privatecupstest.h"
#include "platform/ui/qttranslations.h"
#include "platform/ui/tests/guiapp.h"
#include <QComboBox>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A printer driver's description with four papers, named as such drivers name them.
const char* const kDriver = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZVCARTA.PPD"
*Manufacturer: "Zorvan"
*Product: "(Zorvan)"
*ModelName: "Zorvan Carta"
*ShortNickName: "Zorvan Carta"
*NickName: "Zorvan Carta"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Env10/Envelope #10: "<</PageSize[297 684]>>setpagedevice"
*PageSize Legal/US Legal: "<</PageSize[612 1008]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Env10/Envelope #10: "<</PageSize[297 684]>>setpagedevice"
*PageRegion Legal/US Legal: "<</PageSize[612 1008]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "0 0 612 792"
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Env10/Envelope #10: "0 0 297 684"
*ImageableArea Legal/US Legal: "0 0 612 1008"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
*PaperDimension Env10/Envelope #10: "297 684"
*PaperDimension Legal/US Legal: "612 1008"
*DefaultFont: Courier
*Font Courier: Standard "(001.000)" Standard ROM
)ppd";

// A null box gives an empty list, so a combo box that findChild did not find shows up as a failed
// comparison of names instead of a crash.
QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; box && i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

class PaperNames : public PrivateCupsTest {
protected:
    // Hides the base suite's function of the same name, so the queue is made with the driver's
    // papers instead of as a raw queue. The base's TearDownTestSuite still stops the server.
    static void SetUpTestSuite() { StartCups(kDriver); }
    void SetUp() override {
        PrivateCupsTest::SetUp();
        // A skip in the base's SetUp returns from that function alone; without this check the code
        // below would go on and ask for a queue that does not exist.
        if (IsSkipped())
            return;
        ASSERT_TRUE(spanish_.Loaded()) << "Qt's Spanish translations are not installed";
        printer_.setPrinterName(QLatin1String(PrivateCups::kQueue));
    }
    // What the clerk should read: Qt's Spanish names, never the driver's.
    static void ExpectSpanish(const QStringList& items) {
        // The comparison includes the order, which is that of the driver's PageSize entries:
        // Letter, A4, Env10, Legal. "US Letter" must come out as "Carta / ANSI A" and "Envelope
        // #10" as "Sobre EEUU 10".
        EXPECT_EQ(items, (QStringList{QStringLiteral("Carta / ANSI A"), QStringLiteral("A4"),
                                      QStringLiteral("Sobre EEUU 10"), QStringLiteral("Legal")}))
            << items.join(u',').toStdString();
    }

    // Declared before the printer, so the translations are constructed first and destroyed last.
    QtSpanishTranslations spanish_;
    QPrinter printer_;
};

TEST_F(PaperNames, ThePageSetupNamesThePrintersPapersInSpanish) {
    zrep::PrinterSetupForm form(printer_, nullptr, true);
    ExpectSpanish(Items(form.findChild<QComboBox*>(QStringLiteral("cmbPapel"))));
}

TEST_F(PaperNames, ThePrintDialogsPrinterPropertiesNameThemInSpanish) {
    QStringList items;
    bool opened = false;
    // Both callbacks are set before the step that opens their dialog, the inner one before the
    // click on the button, because a modal dialog holds up the code that opened it until it
    // closes.
    WhenModal([&](QWidget* print) {
        WhenModal([&](QWidget* properties) {
            opened = true;
            // The names are copied out while the properties dialog is still open; the check on
            // them waits until both dialogs are closed.
            items = Items(properties->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")));
            static_cast<QDialog*>(properties)->reject();
        });
        auto* button = print->findChild<QPushButton*>(QStringLiteral("properties"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        static_cast<QDialog*>(print)->reject();
    });
    zrep::PrinterDialogs dialogs;
    // The callback rejects the print dialog, so the set-up must report false.
    EXPECT_FALSE(dialogs.PrintSetup(nullptr, printer_, 1, 1));
    // Tells a properties dialog that did not open from one that opened without the expected combo
    // box; both would leave the list empty.
    ASSERT_TRUE(opened);
    ExpectSpanish(items);
}

} // namespace
