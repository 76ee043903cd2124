// The words a clerk reads on the screen: codes shown as what they stand for, fields always by
// their labels, files named after the screen and the company.
#include "framework/frmformamaestro.h"
#include "framework/loginglobals.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include "platform/ui/speedbutton.h"
#include <QProcess>
#include <QTemporaryDir>

using namespace zsrvtest;

namespace {

using Words = Screen;

QString Cell(TDBGrid* grid, int row, int column) {
    return grid->model()->index(row, column).data(Qt::DisplayRole).toString();
}

// The stored letter and the displayed words are checked apart: cells are read from the grid's
// model, the letter from the field.
TEST_F(Words, TheDetailGridShowsTheDayTypeAsWordsAndStoresItsLetter) {
    ShowDetail();
    auto* grid = W<TDBGrid>("DBGDetalle");
    TDataSet* d = Detail();
    ASSERT_GE(d->RecordCount(), 2);
    int fijo = 0, dias = 0;
    for (int r = 0; r < d->RecordCount(); ++r) {
        const QString shown = Cell(grid, r, 1);
        fijo += shown == QStringLiteral("Fijo");
        dias += shown == QStringLiteral("Días del Período");
        EXPECT_TRUE(shown == QStringLiteral("Fijo") || shown == QStringLiteral("Días del Período"))
            << shown.toStdString();
    }
    // Both words must occur: with rows of one kind only, the loop above would pass without ever
    // meeting the other word.
    EXPECT_GT(fijo, 0);
    EXPECT_GT(dias, 0);
    ToDaysOfPeriodRow();
    EXPECT_EQ(d->FieldByName(u"TIP_DIAS")->AsString(), u"D");
    // RecNo counts from 1 and model rows from 0, so record 2 is read at row 1.
    EXPECT_EQ(Cell(grid, d->RecNo() - 1, 1), QStringLiteral("Días del Período"));
}

TEST_F(Words, GridsOfAClosedDatasetKeepTheirFieldsLabels) {
    ShowDetail();
    auto* grid = W<TDBGrid>("DBGSubDetalle");
    // Closed before the titles are read, so they have to come from the field objects, which
    // FieldByName still finds, and not from open data.
    Subdetail()->Close();
    for (int c = 0; c < grid->Columns().Count(); ++c) {
        const UnicodeString name = grid->Columns()[c]->FieldName();
        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(title, ToQString(Subdetail()->FieldByName(name)->DisplayLabel()));
        // If a label merely repeated the field name, the check above would still pass; this one
        // rules that out.
        EXPECT_NE(title, ToQString(name));
    }
}

TEST_F(Words, TheExportIsNamedAfterTheScreenAndTheCompanyItsSheetAfterTheGrid) {
    Show();
    const QString company = W<TZsCmbCodigo>("cmbEmpresa")->currentText().trimmed();
    EXPECT_EQ(ToQString(form->NombreArchivo()),
              QStringLiteral("Parámetros prima de antigüedad - ") + company);
    EXPECT_EQ(ToQString(form->Exportar->Caption()), QStringLiteral("E&xportar…"));
    EXPECT_EQ(ToQString(form->ExportarGrilla1->Caption()), QStringLiteral("E&xportar…"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parametros.xlsx"));
    ASSERT_GT(form->ExportarGrilla(FromQString(path)), 0);
    QProcess unzip;
    // An .xlsx file is a zip archive with its sheet names in xl/workbook.xml; unzip -p writes that
    // entry to standard output.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), path, QStringLiteral("xl/workbook.xml")});
    // Also false when unzip cannot be started, so a machine without it stops here and not at an
    // empty text.
    ASSERT_TRUE(unzip.waitForFinished(60000));
    const QString workbook = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"Parámetros prima de antigüedad\"")))
        << workbook.toStdString();
}

} // namespace

namespace {

QWidget* ShownPreview() {
    // A closed window can stay in this list until it is deleted, hence the visibility test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("ReportPreview"))
            return w;
    return nullptr;
}

TEST_F(Words, TheListingsDesignerIsOfferedToAdministratorsOnly) {
    Show();
    for (const char16_t* type : {u"U", u"A"}) {
        // Set after the form is shown, so the pencil must follow the global's value at the click,
        // not the one the form opened with.
        gStTipoUsuario = type;
        form->spbPreview->Click();
        QWidget* preview = ShownPreview();
        ASSERT_NE(preview, nullptr);
        QWidget* pencil = preview->findChild<QWidget*>(QStringLiteral("btnEdit"));
        ASSERT_NE(pencil, nullptr);
        EXPECT_EQ(pencil->isVisible(), type == std::u16string_view(u"A")) << U8(type);
        // Closed so that the next pass finds its own preview and not this one.
        preview->close();
    }
}

} // namespace
