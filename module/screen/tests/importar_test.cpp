// The "Detalle" page's grids out to a spreadsheet and back, through the widgets, on both stores:
// "Exportar…" writes the grid the clerk is in.
#include "framework/csvfile.h"
#include "framework/sheetreader.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

using namespace zsrvtest;

namespace {

const TDateTime kConv = dt::EncodeDate(2024, 1, 1); // company 2: 01/01-30/06 and 01/07-31/12

// Each test runs once per store and starts with the detail page open. Importing derives from this
// fixture too, so a round trip can export and import inside one test with the same temporary
// folder and the same scripted dialogs.
class Transfer : public Screen, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(GetParam());
        OpenOn(GetParam());
        ShowDetail();
    }
    // Leaves the page's cursor on the matching row, which decides what ranges the sub-detail grid
    // holds. FAIL() ends just this helper and not the test that called it, and it needs a function
    // returning void.
    void ToConvention(TDateTime conv) {
        for (Detail()->First(); !Detail()->Eof(); Detail()->Next())
            if (Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == conv)
                return;
        FAIL() << "no convention date " << ustr::ToUtf8(dt::DateToStr(conv));
    }
    // "Exportar…" with the focus on `grid`, to `name` in a folder of the test's.
    UnicodeString Export(const char* grid, const char* name) {
        // The window active again after a dialog, as the clerk's click on the grid makes it.
        form->activateWindow();
        // The checks here are EXPECT and not ASSERT because a fatal check cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        auto* g = W<TDBGrid>(grid);
        g->setFocus();
        // Focus arrives through the event loop, so the click has to wait for it: the export writes
        // the grid that has the focus at that moment.
        EXPECT_TRUE(QTest::qWaitFor([g] { return g->hasFocus(); }));
        const UnicodeString path = ustr::FromUtf8(dir.Path() + "/" + name);
        // The path is the answer to the file dialog, so it has to be queued before the click that
        // opens it. The shown messages are cleared so that a test reads those of this export
        // alone; dialogs.asked is left to grow.
        dialogs.files.push_back(path);
        dialogs.shown.clear();
        form->Exportar->Click();
        return path;
    }
    static QStringList CsvLines(const UnicodeString& path) {
        QFile f(ToQString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The three bytes are the UTF-8 byte order mark. They are checked here and then cut off by
        // mid(3), so that the first heading compares equal.
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // With every line ended by CR LF, "a\r\nb\r\n" splits into "a", "b" and an empty string.
        // Taking that last piece off both proves the final line end and leaves one entry per line.
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString()); // the end of the last line
        return lines;
    }
    // Holds the exported files and the hand-made ones. The round trip reuses the same two names
    // for both grids, so a later export replaces an earlier one.
    TempDir dir;
};

TEST_P(Transfer, TheYearRangesExportWithTheConventionDateThatOwnsThem) {
    // The sub-detail grid holds the ranges of the current convention date, so the cursor decides
    // what is exported: for this date the two rows counted in the message.
    ToConvention(kConv);
    const UnicodeString path = Export("DBGSubDetalle", "anos.csv");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].Start, form->NombreArchivo() + u" - Años.csv");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"Se exportaron 2 registros a " + path + u".");
    // The first column comes from the owning row and is repeated on each line, which lets a line
    // be matched to its convention date when it is imported again.
    EXPECT_EQ(CsvLines(path),
              (QStringList{QStringLiteral("Fecha de Convención;Año;Fecha Inicial;Fecha Final"),
                           QStringLiteral("01/01/2024;2024;01/01/2024;30/06/2024"),
                           QStringLiteral("01/01/2024;2024;01/07/2024;31/12/2024")}));
}

// Compares both formats with the rows read from the server, position by position: stored row r is
// line r + 1 of either file, after the heading. The test therefore needs the grid and the server
// to give the same order.
TEST_P(Transfer, TheConventionDatesExportAsTheGridShowsThem) {
    const UnicodeString csv = Export("DBGDetalle", "fechas.csv");
    EXPECT_EQ(dialogs.asked.back().Start, form->NombreArchivo() + u" - Fechas de convención.csv");
    const QStringList lines = CsvLines(csv);
    const DataPacket stored = Detail2();
    ASSERT_EQ(lines.size(), static_cast<int>(stored.Rows.size()) + 1);
    EXPECT_EQ(lines[0], QStringLiteral("Fecha de Convención;Tipo Días;Días Período"));

    const UnicodeString xlsx = Export("DBGDetalle", "fechas.xlsx");
    const SheetRows sheet = ReadSheetFile(xlsx);
    ASSERT_EQ(sheet.size(), stored.Rows.size() + 1);
    // Positions are looked up by name in the packet, because the stored row has more fields than
    // the three exported and in an order of its own.
    const auto conv = static_cast<std::size_t>(FieldIndex(stored, u"FEC_CONV"));
    const auto type = static_cast<std::size_t>(FieldIndex(stored, u"TIP_DIAS"));
    const auto days = static_cast<std::size_t>(FieldIndex(stored, u"DIA_PERI"));
    for (std::size_t r = 0; r < stored.Rows.size(); ++r) {
        const PacketRow& row = stored.Rows[r];
        const auto& cells = sheet[r + 1];
        // Two cells are enough here: a row with no days may end after its type, and the third cell
        // is looked at further down.
        ASSERT_GE(cells.size(), 2u);
        // The cell's number is compared directly with the day count inside the stored date, with
        // no conversion through text.
        EXPECT_DOUBLE_EQ(cells[0].AsDouble(), row[conv].AsDateTime().Val); // a date cell
        // The stored code is not what the grid shows: "D" appears as "Días del Período", and the
        // test expects "Fijo" for any other value.
        const UnicodeString shown = row[type].AsString() == u"D" ? u"Días del Período" : u"Fijo";
        EXPECT_EQ(cells[1].AsString(), shown);
        EXPECT_EQ(lines[static_cast<int>(r) + 1].section(QLatin1Char(';'), 1, 1), ToQString(shown));
        // An empty number may come back as a missing last cell or as an empty one, and both count
        // as empty.
        if (row[days].IsNullOrEmpty())
            EXPECT_TRUE(cells.size() < 3 || cells[2].IsNullOrEmpty());
        else
            EXPECT_EQ(cells[2].AsDouble(), row[days].AsDouble()); // a number cell
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Transfer, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace

// ---- "Importar…"

namespace {

// Inherits the setup and helpers of Transfer but not its tests, which stay registered under that
// suite. A test makes a file with Csv or Export, opens it with OpenImport, looks at the preview
// through Lines and Apply, and compares two calls of Read to see what was written.
class Importing : public Transfer {
protected:
    // "Importar…" with `path` picked: the preview it opens, if any.
    QDialog* OpenImport(const UnicodeString& path) {
        // Queued before the click, like the export's path. If the import stops before asking for a
        // file, the path stays in the queue, so a test that tries again clears dialogs.files
        // first.
        dialogs.files.push_back(path);
        dialogs.shown.clear();
        auto* item = dynamic_cast<TMenuItem*>(form->FindComponent(u"Importar1"));
        EXPECT_NE(item, nullptr);
        // The failed expectation above does not leave the function, so the null case still has to
        // be kept away from the call.
        if (item)
            item->Click();
        QApplication::processEvents();
        // The click returns with the preview still open, so it is looked for among the top-level
        // windows. The visibility check passes over one that is closed but not yet freed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmImportacion") && w->isVisible())
                return static_cast<QDialog*>(w);
        // A null result is also an expected outcome: tests of refused files and of cancelled
        // imports check for it.
        return nullptr;
    }
    UnicodeString Csv(const char* name, const std::vector<std::vector<UnicodeString>>& lines) {
        const UnicodeString path = ustr::FromUtf8(dir.Path() + "/" + name);
        WriteCsvFile(path, lines);
        return path;
    }
    static QTableWidget* Table(QDialog* d) {
        return d->findChild<QTableWidget*>(QStringLiteral("TblImportacion"));
    }
    // Each line of the preview: file line, record, key, action, before, after, reason.
    static std::vector<QStringList> Lines(QDialog* d) {
        std::vector<QStringList> out;
        QTableWidget* t = Table(d);
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList line;
            // Tests address the cells by position: 3 is the action and 6 the reason. A new column
            // in the preview's table would shift them.
            for (int c = 0; c < t->columnCount(); ++c)
                line << t->item(r, c)->text();
            out.push_back(line);
        }
        return out;
    }
    static QPushButton* Apply(QDialog* d) {
        return d->findChild<QPushButton*>(QStringLiteral("BtnAplicar"));
    }
    // Company 2's rows of both tables and its history, as another session reads them.
    struct Stored {
        std::vector<PacketRow> dates, ranges;
        std::int64_t history = 0;
        // Compares rows and history count member by member. The rows compare in the order read, so
        // equality means the same values in the same order.
        bool operator==(const Stored&) const = default;
    };
    // Rows of company 2's history by ANA on `table` with that operation.
    std::int64_t HistoryOf(const char* table, char operation) const {
        // Tests take this count before and after an import and compare the difference, so rows
        // already in the demo history do not matter.
        return demo->Count(std::string("SELECT COUNT(*) FROM GN_HISTO WHERE COD_EMPR = 2 AND "
                                       "COD_USUA = 'ANA' AND NOM_TABL = '") +
                           table + "' AND OPE_HIST = '" + operation + "'");
    }
    Stored Read() const {
        Stored s;
        s.dates = Detail2().Rows;
        // Read through a session of the server and not from the page's datasets, so the result
        // shows what is stored and not what the page holds.
        s.ranges = demo->Ana()
                       ->AS_GetRecords(u"DtsPNmGostr",
                                       u"SELECT *\r\n  FROM NM_GOSTR\r\n WHERE COD_EMPR = "
                                       u":COD_EMPR\r\n",
                                       {Param(u"COD_EMPR", std::int16_t(2))})
                       .Rows;
        // Counts every table and user of the company, so a write that left the rows looking the
        // same but was logged would still break the comparison.
        s.history = demo->Count("SELECT COUNT(*) FROM GN_HISTO WHERE COD_EMPR = 2");
        return s;
    }
};

TEST_P(Importing, AnExportedGridImportsBackWithNoChange) {
    // Fixes which ranges the sub-detail export will contain; the date grid's export does not
    // depend on it.
    ToConvention(kConv);
    const Stored before = Read();
    for (const char* grid : {"DBGDetalle", "DBGSubDetalle"}) {
        for (const char* name : {"vuelta.csv", "vuelta.xlsx"}) {
            SCOPED_TRACE(std::string(grid) + " " + name);
            const UnicodeString path = Export(grid, name);
            // QPointer turns null when the dialog is destroyed, which is what the wait at the end
            // of the loop looks for.
            QPointer<QDialog> preview = OpenImport(path);
            // On failure the first message shown is printed, as it is likely to say why no preview
            // opened.
            ASSERT_NE(preview, nullptr)
                << (dialogs.shown.empty() ? "" : ustr::ToUtf8(dialogs.shown[0]));
            const auto lines = Lines(preview);
            ASSERT_FALSE(lines.empty());
            for (const QStringList& l : lines)
                EXPECT_EQ(l[3], QStringLiteral("Sin cambios"))
                    << l.join(QLatin1Char('|')).toStdString();
            // With no line to add or change there is nothing to accept, so the button stays
            // disabled although no line was refused.
            EXPECT_FALSE(Apply(preview)->isEnabled());
            EXPECT_NE(preview->findChild<QLabel*>(QStringLiteral("LblResumen"))
                          ->text()
                          .indexOf(QStringLiteral("Nada que grabar")),
                      -1);
            QTest::mouseClick(preview->findChild<QPushButton*>(QStringLiteral("BtnCancelar")),
                              Qt::LeftButton);
            QTRY_VERIFY(!preview); // closed and freed
        }
    }
    // One comparison covers all four passes: two grids by two formats.
    EXPECT_EQ(Read(), before);
}

// A date the demo company does not have, as the preview's "Agregar" for it confirms.
const TDateTime kNew = dt::EncodeDate(2026, 1, 1);

TEST_P(Importing, ThePreviewWritesNothingUntilAcceptedThenAllInOneChangeSet) {
    const Stored before = Read();
    // Counted before the import so that the checks at the end can be made on differences.
    const std::int64_t added = HistoryOf("NM_GODTR", 'A'), rangesAdded = HistoryOf("NM_GOSTR", 'A'),
                       rangesChanged = HistoryOf("NM_GOSTR", 'M');
    // A new convention date with its two years, on joined lines; the stored one's second range
    // ends later; a line as stored.
    const UnicodeString path =
        Csv("nuevo.csv",
            {{u"Fecha de Convención", u"Tipo Días", u"Días Período", u"Año", u"Fecha Inicial",
              u"Fecha Final"},
             {u"01/01/2026", u"Días del Período", u"20", u"2026", u"01/01/2026", u"30/06/2026"},
             {u"01/01/2026", u"", u"", u"2026", u"01/07/2026", u""},
             {u"01/01/2024", u"", u"", u"2024", u"01/07/2024", u"15/01/2025"},
             {u"01/01/2024", u"", u"", u"2024", u"01/01/2024", u"30/06/2024"}});
    QPointer<QDialog> preview = OpenImport(path);
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? "" : ustr::ToUtf8(dialogs.shown[0]));
    const auto lines = Lines(preview);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (QStringList{"2", "Fecha de convención", "01/01/2026", "Agregar", "",
                                     "Tipo Días: Días del Período; Días Período: 20", ""}));
    EXPECT_EQ(lines[1].mid(0, 4),
              (QStringList{"2", "Año", "01/01/2026, año 2026 desde 01/01/2026", "Agregar"}));
    EXPECT_EQ(lines[3].mid(0, 6),
              (QStringList{"4", "Año", "01/01/2024, año 2024 desde 01/07/2024", "Cambiar",
                           "Fecha Final: 31/12/2024", "Fecha Final: 15/01/2025"}));
    EXPECT_EQ(lines[4][3], QStringLiteral("Sin cambios"));
    EXPECT_TRUE(Apply(preview)->isEnabled());
    // Read again while the preview is open, with the button enabled but not yet clicked.
    EXPECT_EQ(Read(), before); // nothing written yet
    // The picture in the documentation (scripts/screenshot.sh).
    if (const char* shot = std::getenv("ZV_IMPORT_SHOT"))
        preview->grab().save(QString::fromUtf8(shot));

    QTest::mouseClick(Apply(preview), Qt::LeftButton);
    QTRY_VERIFY(!preview);
    // The three years are the two new ranges and the changed one; the line equal to what is stored
    // is not counted.
    EXPECT_EQ(dialogs.shown,
              std::vector<UnicodeString>{u"Se importaron 1 fecha de convención y 3 años."});
    const Stored after = Read();
    // One date and two ranges are new. The changed range is updated in place, so it adds no row.
    EXPECT_EQ(after.dates.size(), before.dates.size() + 1);
    EXPECT_EQ(after.ranges.size(), before.ranges.size() + 2);
    EXPECT_EQ(ServerDays(kNew).AsInteger(), 20);
    // Each row written once in the history, as ANA's change.
    EXPECT_EQ(after.history, before.history + 4);
    EXPECT_EQ(HistoryOf("NM_GODTR", 'A'), added + 1);
    EXPECT_EQ(HistoryOf("NM_GOSTR", 'A'), rangesAdded + 2);
    EXPECT_EQ(HistoryOf("NM_GOSTR", 'M'), rangesChanged + 1);
    // Stamped as the record rules stamp: "A" for the new rows, "M" for the changed one.
    const auto esta = static_cast<std::size_t>(FieldIndex(Detail2(), u"ACT_ESTA"));
    // Without this flag the loop would pass silently if no row had the new date.
    bool found = false;
    for (const PacketRow& row : after.dates)
        if (row[static_cast<std::size_t>(FieldIndex(Detail2(), u"FEC_CONV"))].AsDateTime() ==
            kNew) {
            EXPECT_EQ(row[esta].AsString(), u"A");
            found = true;
        }
    EXPECT_TRUE(found);
    // The qualified name is the helper that reads through a given session; plain Subdetail() here
    // is the page's own dataset.
    const DataPacket changed = zsrvtest::Subdetail(*demo->Ana(), 2, kConv);
    for (const PacketRow& row : changed.Rows)
        if (row[static_cast<std::size_t>(FieldIndex(changed, u"FEC_INIC"))].AsDateTime() ==
            dt::EncodeDate(2024, 7, 1)) {
            EXPECT_EQ(row[static_cast<std::size_t>(FieldIndex(changed, u"ACT_ESTA"))].AsString(),
                      u"M");
            EXPECT_EQ(row[static_cast<std::size_t>(FieldIndex(changed, u"ACT_USUA"))].AsString(),
                      u"ANA");
            EXPECT_EQ(row[static_cast<std::size_t>(FieldIndex(changed, u"FEC_FINA"))].AsDateTime(),
                      dt::EncodeDate(2025, 1, 15));
        }
    // The page shows the new convention date.
    EXPECT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(kNew), 0));
    EXPECT_EQ(Subdetail()->RecordCount(), 2);
}

// One good line and six bad ones, each bad in its own way. The good one is still previewed as
// "Agregar", yet the file as a whole cannot be applied.
TEST_P(Importing, OneRefusedLineRefusesTheFileAndSaysWhy) {
    const Stored before = Read();
    const UnicodeString path =
        Csv("mal.csv",
            {{u"Fecha de Convención", u"Tipo Días", u"Días Período", u"Año", u"Fecha Inicial",
              u"Fecha Final"},
             {u"01/01/2026", u"Fijo", u"", u"", u"", u""},                     // good
             {u"31/02/2026", u"Fijo", u"", u"", u"", u""},                     // bad date
             {u"01/02/2026", u"Quincenal", u"", u"", u"", u""},                // unknown day type
             {u"01/03/2026", u"Fijo", u"15", u"", u"", u""},                   // days for Fijo
             {u"01/01/2026", u"D", u"10", u"", u"", u""},                      // duplicate key
             {u"01/01/2026", u"", u"", u"2026", u"01/03/2026", u"28/02/2026"}, // start after end
             {u"01/05/2026", u"", u"", u"2026", u"01/05/2026", u""}});         // unknown date
    QPointer<QDialog> preview = OpenImport(path);
    ASSERT_NE(preview, nullptr);
    const auto lines = Lines(preview);
    // Each line fills either the date's columns or the range's, so seven data lines give seven
    // entries.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0][3], QStringLiteral("Agregar"));
    const QString reasons[] = {
        "La Fecha de Convención «31/02/2026» no es una fecha válida (DD/MM/AAAA).",
        "El Tipo Días «Quincenal» no es «Fijo» ni «Días del Período».",
        "Tipo días debe ser nulo. (Días Período 15 con Tipo Días Fijo.)",
        "La Fecha de Convención 01/01/2026 ya está en la fila 2.",
        "La Fecha Inicial 01/03/2026 es posterior a la Fecha Final 28/02/2026.",
        "La Fecha de Convención 01/05/2026 no está en el archivo ni en la empresa."};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1][3], QStringLiteral("Rechazada"));
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1][6], reasons[i]);
    }
    EXPECT_FALSE(Apply(preview)->isEnabled());
    EXPECT_NE(preview->findChild<QLabel*>(QStringLiteral("LblResumen"))
                  ->text()
                  .indexOf(QStringLiteral("no se importa nada")),
              -1);
    QTest::mouseClick(Apply(preview), Qt::LeftButton); // disabled: does nothing
    preview->close();
    QTRY_VERIFY(!preview);
    EXPECT_EQ(Read(), before);
}

// The order of steps makes the conflict: the preview is built first, then another session changes
// the same range, then the clerk accepts values compared with rows that are no longer current.
TEST_P(Importing, ARefusalByTheServerKeepsNothingAndIsShown) {
    const Stored before = Read();
    // A new convention date and a new end for a stored range...
    const UnicodeString path =
        Csv("carrera.csv", {{u"Fecha de Convención", u"Tipo Días", u"Días Período", u"Año",
                             u"Fecha Inicial", u"Fecha Final"},
                            {u"01/01/2026", u"Fijo", u"", u"2026", u"01/01/2026", u"31/12/2026"},
                            {u"01/01/2024", u"", u"", u"2024", u"01/07/2024", u"15/01/2025"}});
    QPointer<QDialog> preview = OpenImport(path);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(Apply(preview)->isEnabled());
    // ...while another desk changes that range before the clerk accepts.
    {
        std::shared_ptr<IAppServer> other = demo->Ana();
        const DataPacket p = zsrvtest::Subdetail(*other, 2, kConv);
        std::size_t row = 0;
        // Finds the range that starts on 01/07/2024, the one the file also changes. The loop
        // counts on the demo data having it.
        while (p.Rows[row][static_cast<std::size_t>(FieldIndex(p, u"FEC_INIC"))].AsDateTime() !=
               dt::EncodeDate(2024, 7, 1))
            ++row;
        Delta d = EmptyDelta(p);
        // Moves the end to 30/12/2024, which is neither the 31/12/2024 the preview started from
        // nor the 15/01/2025 in the file.
        d.Rows.push_back(ModifyRow(p, row, {{u"FEC_FINA", Variant(dt::EncodeDate(2024, 12, 30))}}));
        // This change must go through, or there would be no conflict for the import to meet.
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGostr", d, 0).ErrorCount, 0);
    }
    // Taken after the other desk's change, so the final comparison expects that change to survive
    // and nothing of the import to be added.
    const Stored changed = Read();
    dialogs.errors.clear();
    QTest::mouseClick(Apply(preview), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(preview); // stays open
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(dialogs.errors[0].rfind(u"El servidor rechazó un año: ", 0), 0u)
        << ustr::ToUtf8(dialogs.errors[0]);
    auto* error = preview->findChild<QLabel*>(QStringLiteral("LblError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(
        QStringLiteral("No se importó nada. El servidor rechazó un año: ")));
    // Not the new date either: all or nothing.
    EXPECT_EQ(Read(), changed);
    // The single new history row is the other desk's; the refused import logged none.
    EXPECT_EQ(changed.history, before.history + 1);
    preview->close();
    QTRY_VERIFY(!preview);
}

TEST_P(Importing, AFileThatCannotBeReadOpensNoPreviewAndSaysWhy) {
    const Stored before = Read();
    // Three ways to fail: CSV text under an .xlsx name, a lone byte F3 (ó in Latin-1) that is not
    // valid UTF-8, and a readable file with a column that is not imported. The contents are raw
    // bytes so that the second can be written at all.
    const struct {
        UnicodeString path;
        QByteArray bytes;
        const char16_t* says;
    } cases[] = {
        {ustr::FromUtf8(dir.Path() + "/hoja.xlsx"), "Fecha de Convención;Tipo Días\r\n",
         u": no es una hoja de cálculo XLSX (no se puede abrir como archivo ZIP)."},
        {ustr::FromUtf8(dir.Path() + "/latin1.csv"), "Fecha de Convenci\xF3n\r\n",
         u": no está en UTF-8 (guárdelo como «CSV UTF-8» y vuelva a importarlo)."},
        {ustr::FromUtf8(dir.Path() + "/maestro.csv"), "Código Empresa;Fecha Mínima\r\n",
         u"La columna «Código Empresa» no es de las que se importan"},
    };
    for (const auto& c : cases) {
        QFile f(ToQString(c.path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        dialogs.errors.clear();
        EXPECT_EQ(OpenImport(c.path), nullptr);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        // Looks for the text anywhere in the message, so whatever is put before it is left open.
        EXPECT_NE(dialogs.errors[0].find(c.says), UnicodeString::npos)
            << ustr::ToUtf8(dialogs.errors[0]);
    }
    EXPECT_EQ(Read(), before);
}

TEST_P(Importing, AnEditPendingOnThePageIsAskedAboutFirst) {
    const UnicodeString path =
        Csv("pendiente.csv", {{u"Fecha de Convención", u"Tipo Días", u"Días Período"},
                              {u"01/01/2026", u"Fijo", u""}});
    // The edit needs a row whose type allows days: a "Fijo" row with days is refused, as the
    // refused-line test shows.
    ToDaysOfPeriodRow();
    // Kept now because the row is looked up on the server later, when the page's cursor may be
    // elsewhere.
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("77"));
    ASSERT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 77);
    // Taken with the 77 typed on the page but not yet saved, to show that cancelling does not
    // store it.
    const Stored before = Read();

    // Cancelar: no file asked for, the edit still there.
    dialogs.answer = mrCancel;
    EXPECT_EQ(OpenImport(path), nullptr);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"¿Desea guardar los cambios?"});
    // dialogs.asked also records save dialogs; an entry without Save would be a request for a file
    // to open.
    EXPECT_TRUE(std::none_of(dialogs.asked.begin(), dialogs.asked.end(),
                             [](const auto& q) { return !q.Save; }));
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 77);
    EXPECT_EQ(Read(), before);

    // Sí: the edit is saved, then the file previews against the rows as saved.
    dialogs.answer = mrYes;
    // The cancelled attempt left its path unused in the queue, and OpenImport is about to add it
    // again.
    dialogs.files.clear();
    QPointer<QDialog> preview = OpenImport(path);
    ASSERT_NE(preview, nullptr);
    // The save stands on its own: the 77 is stored although the preview is closed without being
    // accepted.
    EXPECT_EQ(ServerDays(conv).AsInteger(), 77);
    preview->close();
    QTRY_VERIFY(!preview);
}

TEST_P(Importing, WhileAMomentIsShownNothingIsImported) {
    const Stored before = Read();
    const UnicodeString path =
        Csv("hoy.csv", {{u"Fecha de Convención", u"Tipo Días", u"Días Período"},
                        {u"01/01/2026", u"Fijo", u""}});
    // "Ver al…" a moment after the history began.
    ASSERT_TRUE(SeeAt(QDateTime::currentDateTime().addSecs(120)));
    // Confirms that the page is showing another moment before the import is tried, so that the
    // refusal has the right cause.
    ASSERT_TRUE(W<QWidget>("PnlVigentes")->isVisible());

    dialogs.errors.clear();
    EXPECT_EQ(OpenImport(path), nullptr);
    EXPECT_EQ(dialogs.errors, std::vector<UnicodeString>{u"La pantalla muestra los parámetros como "
                                                         u"estaban en otro momento: vuelva a hoy "
                                                         u"para importar."});
    EXPECT_TRUE(std::none_of(dialogs.asked.begin(), dialogs.asked.end(),
                             [](const auto& q) { return !q.Save; })); // no file asked for
    EXPECT_EQ(Read(), before);

    QTest::mouseClick(W<QPushButton>("BtnVolverHoy"), Qt::LeftButton);
    QApplication::processEvents();
    // The refused attempt did not use its path, so the queue is emptied before the same file is
    // picked again.
    dialogs.files.clear();
    QPointer<QDialog> preview = OpenImport(path);
    ASSERT_NE(preview, nullptr);
    // The same file previews normally once the page is back to today, so the refusal depended on
    // the moment shown and not on the file.
    EXPECT_EQ(Lines(preview).at(0)[3], QStringLiteral("Agregar"));
    preview->close();
    QTRY_VERIFY(!preview);
}

// Parameters are given per suite, so Importing needs its own instantiation although it derives
// from Transfer.
INSTANTIATE_TEST_SUITE_P(Stores, Importing, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
