// What each line of an imported sheet would do against the company's convention dates and year
// ranges: added, changed (before and after), left as it is, or refused with the reason.
#include "module/data/importacion.h"
#include "platform/core/exceptions.h"
#include <gtest/gtest.h>

namespace {

// These dates go into kFechas and kRangos below. Globals of one source file are initialised in the
// order they are written, so both must stay above the two lists.
const TDateTime k2024 = dt::EncodeDate(2024, 3, 1);
const TDateTime k2025 = dt::EncodeDate(2025, 1, 1);

// The company: 01/03/2024 Fijo with 2024 from 01/03/2024 to 28/02/2025; 01/01/2025 with 30 days.
const std::vector<TFechaConvencion> kFechas{{k2024, u"F", {}}, {k2025, u"D", 30}};
const std::vector<TRangoAnio> kRangos{
    {k2024, 2024, dt::EncodeDate(2024, 3, 1), dt::EncodeDate(2025, 2, 28)}};

// The cells of the lines handed to Hoja follow this order: the first three describe a convention
// date, the last three a year range, which finds its date through the first cell. Reordering the
// titles alone would change what the cells mean in the tests that use Hoja.
const std::vector<Variant> kTitulos{Variant(u"Fecha de Convención"), Variant(u"Tipo Días"),
                                    Variant(u"Días Período"),        Variant(u"Año"),
                                    Variant(u"Fecha Inicial"),       Variant(u"Fecha Final")};

// The lines are taken by value, so the titles can be put in front without touching the caller's
// list. The titles become row 1, which makes the first line given row 2 in the plan's numbering.
SheetRows Hoja(std::vector<std::vector<Variant>> lines) {
    lines.insert(lines.begin(), kTitulos);
    return lines;
}

Variant V(const char16_t* s) {
    return Variant(UnicodeString(s));
}
const Variant E; // an empty cell

} // namespace

TEST(Importacion, EachLineIsAddedChangedOrLeftAsItIs) {
    const TPlanImportacion plan = PlanearImportacion(
        Hoja({
            // the same as stored, the date as a spreadsheet's serial number
            {Variant(k2024.Val), V(u"Fijo"), E, E, E, E},
            // a new day count
            {V(u"01/01/2025"), V(u"Días del Período"), Variant(31.0), E, E, E},
            // a new convention date with a year range on the same line, letters for the type
            {V(u"2026-01-01"), V(u"F"), E, V(u"2026"), V(u"01/01/2026"), V(u"31/12/2026")},
            // a range of a stored date: the end changes; then a new one left open
            {V(u"01/03/2024"), E, E, Variant(2024.0), V(u"01/03/2024"), V(u"31/03/2025")},
            {V(u"01/03/2024"), E, E, V(u"2025"), V(u"01/03/2025"), E},
        }),
        kFechas, kRangos);
    // Five lines give six entries, because the third one holds both a date and a range. Three are
    // added (the 2026 date, its range and the open 2025 range), two changed (31 days, the new end)
    // and one left alone. The size is asserted so that the indexing below stays in bounds.
    ASSERT_EQ(plan.Filas.size(), 6u);
    EXPECT_EQ(plan.Rechazadas, 0);
    EXPECT_EQ(plan.Agregar, 3);
    EXPECT_EQ(plan.Cambiar, 2);
    EXPECT_EQ(plan.SinCambios, 1);
    EXPECT_EQ(plan.NoNombradas, 0);
    EXPECT_TRUE(plan.Aplicable());

    const TFilaImportada& igual = plan.Filas[0];
    EXPECT_EQ(igual.Linea, 2);
    EXPECT_EQ(igual.Accion, TAccionImportada::SinCambios);
    const TFilaImportada& dias = plan.Filas[1];
    EXPECT_EQ(dias.Accion, TAccionImportada::Cambiar);
    EXPECT_EQ(dias.Clave, u"01/01/2025");
    EXPECT_EQ(dias.Antes, u"Tipo Días: Días del Período; Días Período: 30");
    EXPECT_EQ(dias.Despues, u"Tipo Días: Días del Período; Días Período: 31");
    EXPECT_EQ(dias.Fecha.DiasPeriodo, 31);
    // A joined line gives the date and its range.
    EXPECT_EQ(plan.Filas[2].Accion, TAccionImportada::Agregar);
    EXPECT_FALSE(plan.Filas[2].EsRango);
    EXPECT_EQ(plan.Filas[2].Fecha.TipoDias, u"F");
    EXPECT_TRUE(plan.Filas[3].EsRango);
    EXPECT_EQ(plan.Filas[3].Linea, 4);
    EXPECT_EQ(plan.Filas[3].Accion, TAccionImportada::Agregar);
    const TFilaImportada& fin = plan.Filas[4];
    EXPECT_EQ(fin.Accion, TAccionImportada::Cambiar);
    // Convention date, year and start together identify a range, so the end is what can change in
    // it. The texts before and after therefore name the end alone.
    EXPECT_EQ(fin.Clave, u"01/03/2024, año 2024 desde 01/03/2024");
    EXPECT_EQ(fin.Antes, u"Fecha Final: 28/02/2025");
    EXPECT_EQ(fin.Despues, u"Fecha Final: 31/03/2025");
    // The new 2025 range starts inside the changed 2024 one: warned about, not refused.
    EXPECT_EQ(plan.Filas[5].Accion, TAccionImportada::Agregar);
    EXPECT_FALSE(plan.Filas[5].Rango.Fin.has_value());
    // The overlap is judged with the ends the sheet would leave. Against the stored end,
    // 28/02/2025, a range starting on 01/03/2025 would not cross; against the new one, 31/03/2025,
    // it does, and the warning quotes that end.
    EXPECT_NE(plan.Filas[5].Motivo.find(u"se cruza con el período del 01/03/2024 al 31/03/2025"),
              UnicodeString::npos)
        << ustr::ToUtf8(plan.Filas[5].Motivo);
}

TEST(Importacion, AFileOfOneGridLeavesTheOtherAndTheRowsItDoesNotName) {
    // The convention dates' grid alone, titles in another order and case.
    const TPlanImportacion plan =
        PlanearImportacion({{V(u"tipo días"), V(u"FECHA DE CONVENCIÓN"), V(u"Días Período")},
                            {V(u"Fijo"), V(u"01/03/2024"), E},
                            {},
                            {E, E, E}},
                           kFechas, kRangos);
    EXPECT_TRUE(plan.TieneFechas);
    // Without its titles the ranges' grid counts as absent, which is no reason to refuse the file,
    // yet the stored range is still counted among the rows not named.
    EXPECT_FALSE(plan.TieneRangos);
    // The row without cells and the row of three empty cells give no entry at all.
    ASSERT_EQ(plan.Filas.size(), 1u);
    EXPECT_EQ(plan.SinCambios, 1);
    EXPECT_EQ(plan.NoNombradas, 2); // 01/01/2025 and the range
    EXPECT_FALSE(plan.Aplicable()); // nothing to write
}

struct Rechazo {
    // It becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    std::vector<std::vector<Variant>> lines; // after the titles
    const char16_t* motivo;                  // of the last line
};

class Rechazos : public ::testing::TestWithParam<Rechazo> {};

TEST_P(Rechazos, RefuseTheLineWithTheReasonAndTheWholeFile) {
    const Rechazo& c = GetParam();
    const TPlanImportacion plan = PlanearImportacion(Hoja(c.lines), kFechas, kRangos);
    ASSERT_FALSE(plan.Filas.empty());
    // The line under test is the last, so its entry is the last too. A line before it serves as
    // the first half of a duplicate and must be accepted, which is why one refusal is expected in
    // all.
    const TFilaImportada& f = plan.Filas.back();
    EXPECT_EQ(f.Accion, TAccionImportada::Rechazar);
    EXPECT_EQ(f.Motivo, c.motivo) << ustr::ToUtf8(f.Motivo);
    EXPECT_EQ(f.Linea, static_cast<int>(c.lines.size()) + 1);
    EXPECT_EQ(plan.Rechazadas, 1);
    // One refused line blocks the file: in DuplicateDate the first line would add 01/06/2024 by
    // itself, and still the plan cannot be applied.
    EXPECT_FALSE(plan.Aplicable());
}

// The two lines of DuplicateRange have different ends and still clash, since the end is not part
// of what identifies a range. The row 2 quoted by both duplicate messages is the first line after
// the titles.
INSTANTIATE_TEST_SUITE_P(
    Lineas, Rechazos,
    ::testing::Values(
        Rechazo{"BadDate",
                {{V(u"31/02/2024"), V(u"Fijo"), E, E, E, E}},
                u"La Fecha de Convención «31/02/2024» no es una fecha válida (DD/MM/AAAA)."},
        Rechazo{"NoDate", {{E, V(u"Fijo"), E, E, E, E}}, u"Falta la Fecha de Convención."},
        Rechazo{"UnknownDayType",
                {{V(u"01/03/2024"), V(u"Semanal"), E, E, E, E}},
                u"El Tipo Días «Semanal» no es «Fijo» ni «Días del Período»."},
        Rechazo{"DaysForAFixedType",
                {{V(u"01/03/2024"), V(u"Fijo"), Variant(30.0), E, E, E}},
                u"Tipo días debe ser nulo. (Días Período 30 con Tipo Días Fijo.)"},
        Rechazo{"DaysNotANumber",
                {{V(u"01/01/2025"), V(u"D"), V(u"treinta"), E, E, E}},
                u"Los Días Período «treinta» no son un número entero."},
        Rechazo{"DuplicateDate",
                {{V(u"01/06/2024"), V(u"Fijo"), E, E, E, E},
                 {V(u"01/06/2024"), V(u"D"), V(u"15"), E, E, E}},
                u"La Fecha de Convención 01/06/2024 ya está en la fila 2."},
        Rechazo{"DuplicateRange",
                {{V(u"01/03/2024"), E, E, V(u"2026"), V(u"01/03/2026"), E},
                 {V(u"01/03/2024"), E, E, V(u"2026"), V(u"01/03/2026"), V(u"28/02/2027")}},
                u"El año 2026 desde el 01/03/2026 de la Fecha de Convención 01/03/2024 ya "
                u"está en la fila 2."},
        Rechazo{"StartAfterEnd",
                {{V(u"01/03/2024"), E, E, V(u"2025"), V(u"01/03/2025"), V(u"28/02/2025")}},
                u"La Fecha Inicial 01/03/2025 es posterior a la Fecha Final 28/02/2025."},
        Rechazo{"DateNeitherInTheFileNorInTheCompany",
                {{V(u"01/07/2024"), E, E, V(u"2024"), V(u"01/07/2024"), V(u"30/06/2025")}},
                u"La Fecha de Convención 01/07/2024 no está en el archivo ni en la empresa."},
        Rechazo{"BadYear",
                {{V(u"01/03/2024"), E, E, V(u"dos mil"), V(u"01/03/2024"), E}},
                u"El Año «dos mil» no es un año válido."},
        Rechazo{"BadEnd",
                {{V(u"01/03/2024"), E, E, V(u"2024"), V(u"01/03/2024"), V(u"mañana")}},
                u"La Fecha Final «mañana» no es una fecha válida (DD/MM/AAAA)."},
        Rechazo{"NothingToImport",
                {{V(u"01/03/2024"), E, E, E, E, E}},
                u"La fila no trae ni el tipo de días ni un año que importar."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Importacion, ASheetWithoutTheGridsTitlesIsRefusedAsAWhole) {
    const struct {
        std::vector<Variant> titles;
        const char16_t* says;
    } cases[] = {
        {{V(u"Fecha de Convención"), V(u"Tipo Días"), V(u"Días Período"), V(u"Usuario")},
         u"La columna «Usuario» no es de las que se importan (Fecha de Convención, Tipo Días, "
         u"Días Período, Año, Fecha Inicial, Fecha Final)."},
        {{V(u"Tipo Días"), V(u"Días Período")},
         u"El archivo no tiene la columna «Fecha de Convención»."},
        {{V(u"Fecha de Convención"), V(u"Año"), V(u"Fecha Inicial")},
         u"Al archivo le falta la columna «Fecha Final»."},
        {{V(u"Fecha de Convención"), V(u"Tipo Días"), V(u"tipo días")},
         u"La columna «Tipo Días» está dos veces."},
        {{V(u"Fecha de Convención")},
         u"El archivo no tiene más columnas que «Fecha de Convención»: nada que importar."},
    };
    // Each sheet is a title row without data, so the exception comes from the titles alone.
    // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases still run after
    // one that is not refused.
    for (const auto& c : cases) {
        try {
            PlanearImportacion({c.titles}, kFechas, kRangos);
            ADD_FAILURE() << "not refused: " << ustr::ToUtf8(c.says);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.says);
        }
    }
    // A sheet with no rows lacks even the titles and is refused by exception as well.
    EXPECT_THROW(PlanearImportacion({}, kFechas, kRangos), Exception);
}
