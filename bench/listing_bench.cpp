// The parameter listing of 2,000 companies, each with two convention dates of two year ranges:
// built by the engine and written to PDF, against drawing the same texts straight onto a
// QPdfWriter (the same fonts, places and pages, with nothing to compute). Both run in the same
// process; the last line prints engine time / direct time.
#include "bench/benchratio.h"
#include "module/data/listing.h"
#include "module/reports/tests/listingtestdata.h"
#include "platform/report/render.h"
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int kMasters = 2000;

// Shared by both benchmarks. rep is declared after data and so is destroyed first: the data
// outlives the report bound to it.
struct Fixture {
    listingtest::MemoryListing data;
    zrep::Report rep;
    QTemporaryDir dir;
    Fixture() {
        data.Fill(kMasters, 2, 2);
        BuildParameterListing(rep);
        data.Bind(rep);
        listingtest::AnswerGlobals(rep, u"BENCH");
    }
};

// Built on the first call, which comes from a benchmark and so after main has made the
// QApplication. Both benchmarks make that call before their timed loop, so filling the data is not
// measured.
Fixture& F() {
    static Fixture f;
    return f;
}

// What the direct writer draws: every text line of the listing, where and in which font the
// engine put it.
struct Line {
    // Index into the fonts that TextsOfListing fills, in the order of the prepared report's Fonts.
    int font;
    QPointF at; // units
    QString text;
};
struct Page {
    std::vector<Line> lines;
};

// Runs the report once and flattens its text items into lines per page; items of other kinds are
// dropped. `fonts` must come in empty, or the indexes in Line::font would be off.
std::vector<Page> TextsOfListing(std::vector<QFont>& fonts) {
    Fixture& f = F();
    f.rep.PrepareReport();
    const zrep::PreparedReport& r = f.rep.Prepared();
    for (const zrep::PreparedFont& pf : r.Fonts) {
        QFont q = pf.Font;
        q.setPointSizeF(pf.Style.Size);
        fonts.push_back(q);
    }
    std::vector<Page> pages(r.Pages.size());
    for (std::size_t p = 0; p < r.Pages.size(); ++p)
        for (const zrep::PreparedItem& it : r.Pages[p].Items) {
            if (it.Kind != zrep::ItemKind::Text)
                continue;
            const zrep::PreparedFont& pf = r.Fonts[static_cast<std::size_t>(it.Font)];
            for (qsizetype i = 0; i < it.Lines.size(); ++i)
                pages[p].lines.push_back(
                    {it.Font,
                     QPointF(it.Rect.left() + it.GapX,
                             it.Rect.top() + it.GapY + i * pf.LineHeight + pf.Ascent),
                     it.Lines[i]});
        }
    return pages;
}

void BM_Listing_Engine(benchmark::State& state) {
    Fixture& f = F();
    const QString path = f.dir.filePath(QStringLiteral("engine.pdf"));
    int pages = 0;
    // The report is prepared again in each iteration, so the time covers building as well as
    // export.
    for (auto _ : state) {
        f.rep.PrepareReport();
        f.rep.ExportPdf(path);
        pages = f.rep.Prepared().PageCount();
    }
    state.counters["pages"] = pages;
    // kIsRate divides by the run's time, so the value has to be the pages of all iterations
    // together.
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_Listing_DirectPdf(benchmark::State& state) {
    std::vector<QFont> fonts;
    // Collected outside the timed loop, so the baseline pays nothing for the engine's layout.
    const std::vector<Page> pages = TextsOfListing(fonts);
    const QString path = F().dir.filePath(QStringLiteral("direct.pdf"));
    const double resolution = zrep::PdfExportSettings{}.Resolution;
    // Device dots per report unit, at 96 units to the inch: a resolution of 300 would give 3.125,
    // and 96 units would become 300 dots.
    const double s = resolution / 96.0;
    for (auto _ : state) {
        // The painter is declared after the writer, so it ends first and the PDF is finished
        // within the iteration being timed.
        QPdfWriter writer(path);
        writer.setResolution(static_cast<int>(resolution));
        // Zero margins keep the origin at the corner of the paper, where the engine's coordinates
        // start.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, {}));
        QPainter p(&writer);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The writer already opens on a first page; calling newPage for it too would leave a
            // blank one in front.
            if (i > 0)
                writer.newPage();
            // No font has index -1, so the first line of a page sets its font; after that it is
            // set only on a change.
            int current = -1;
            for (const Line& l : pages[i].lines) {
                if (l.font != current) {
                    QFont q = fonts[static_cast<std::size_t>(l.font)];
                    // The two scalings cancel when the writer's DPI equals the resolution: 10 pt
                    // at 300 is 10 * 96 / 300 * 3.125 = 10.
                    q.setPointSizeF(q.pointSizeF() * 96.0 / writer.logicalDpiY() * s);
                    p.setFont(q);
                    current = l.font;
                }
                p.drawText(QPointF(l.at.x() * s, l.at.y() * s), l.text);
            }
        }
    }
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages.size()) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// The iteration count becomes part of the run's name, "/iterations:3", which main uses for its
// lookup. Change both together, or no ratio is printed.
BENCHMARK(BM_Listing_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Listing_DirectPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nListing of %d companies: engine build and PDF / the same texts drawn on "
                "QPdfWriter, same run\n",
                kMasters);
    // AtLeast stays false, so 1.5 is a ceiling: 900 ms against 750 ms gives 1.20x, ok. A filter
    // that leaves out either run leaves out this line.
    reporter.PrintRatio("listing", "BM_Listing_Engine/iterations:3",
                        "BM_Listing_DirectPdf/iterations:3", {1.5});
    benchmark::Shutdown();
    return 0;
}
