/*
 * Turns font specs and texts into table indexes, widths and broken lines, measured in report
 * units. FontIndex has to come first: it binds the measurer to a font table and returns the index
 * that Advance and Break take, and Metrics reads its fonts from that table. Break looks in the
 * cache and hands a miss to Compute, which measures through Advance. Metrics and cached lines
 * belong to the bound table, so passing another table drops both.
 */
#include "platform/report/textlayout.h"
#include "platform/report/report.h"

namespace zrep {

namespace {
constexpr double kMeasureDpi = 1200.0;
}

QString ResolveFontFamily(const QString& family) {
    static const struct {
        const char* name;
        const char* standIn;
    } map[] = {
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Times", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},
    };
    // The whole name must match, in any case: "ARIAL" is replaced, "Arial Narrow" is returned as
    // it came.
    for (const auto& m : map)
        if (family.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(m.standIn);
    return family;
}

QFont MakeFont(const FontSpec& fontStyle) {
    QFont f(ResolveFontFamily(ToQ(fontStyle.Family)));
    // Qt needs a point size above zero, so zero or a negative size becomes 10.
    f.setPointSizeF(fontStyle.Size > 0 ? fontStyle.Size : 10.0);
    f.setBold(fontStyle.Bold);
    f.setItalic(fontStyle.Italic);
    f.setUnderline(fontStyle.Underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

TextMeasurer::TextMeasurer() : device_(1, 1, QImage::Format_ARGB32) {
    // 1200 / 0.0254 rounds to 47244 dots per metre, which the image reports back as 1200 dpi.
    // perUnit_ uses that reported value, the one the metrics are scaled by.
    int dpm = qRound(kMeasureDpi / 0.0254);
    device_.setDotsPerMeterX(dpm);
    device_.setDotsPerMeterY(dpm);
    perUnit_ = device_.logicalDpiY() / kUnitsPerInch;
}

int TextMeasurer::FontIndex(std::vector<PreparedFont>& fonts, const FontSpec& fontStyle) {
    if (fonts_ != &fonts) {
        fonts_ = &fonts;
        metrics_.clear();
        cache_.clear();
    }
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].Style == fontStyle)
            return static_cast<int>(i);
    PreparedFont pf;
    pf.Style = fontStyle;
    pf.Font = MakeFont(fontStyle);
    fonts.push_back(pf);
    int idx = static_cast<int>(fonts.size() - 1);
    // Metrics reads the font from the table, so the entry must already be in it.
    QFontMetricsF& m = Metrics(idx);
    fonts[static_cast<std::size_t>(idx)].Ascent = m.ascent() / perUnit_;
    fonts[static_cast<std::size_t>(idx)].LineHeight = m.lineSpacing() / perUnit_;
    return idx;
}

QFontMetricsF& TextMeasurer::Metrics(int font) {
    std::size_t i = static_cast<std::size_t>(font);
    if (metrics_.size() <= i)
        metrics_.resize(i + 1);
    if (!metrics_[i])
        metrics_[i] = std::make_unique<QFontMetricsF>((*fonts_)[i].Font, &device_);
    return *metrics_[i];
}

double TextMeasurer::Advance(int font, const QString& s) {
    return Metrics(font).horizontalAdvance(s) / perUnit_;
}

const TextMeasurer::Broken& TextMeasurer::Break(int font, const QString& text, double width,
                                                bool wrap) {
    if (cache_.size() > 50000)
        cache_.clear(); // texts that never repeat must not pile up
    auto [it, added] = cache_.try_emplace(Key{font, width, wrap, text});
    if (added)
        Compute(font, text, width, wrap, it->second);
    return it->second;
}

void TextMeasurer::Compute(int font, const QString& text, double width, bool wrap, Broken& out) {
    // The small margin keeps rounding from breaking a text that fits exactly.
    const double limit = width + 0.01;
    auto push = [&](const QString& l) {
        const double w = Advance(font, l);
        out.Lines.push_back(l);
        out.Widths.push_back(w);
        out.Widest = std::max(out.Widest, w);
    };
    QString normal = text;
    // Without the \r, a \r\n pair counts as one break. An empty text still gives one empty line.
    normal.remove(QLatin1Char('\r'));
    const QStringList paragraphs = normal.split(QLatin1Char('\n'));
    for (const QString& par : paragraphs) {
        if (!wrap || Advance(font, par) <= limit) {
            push(par);
            continue;
        }
        QString line;
        const QStringList words = par.split(QLatin1Char(' '));
        for (const QString& word : words) {
            QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (Advance(font, candidate) <= limit) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                push(line);
            line = word;
            // A word wider than the line is cut where it reaches the edge.
            while (Advance(font, line) > limit && line.size() > 1) {
                // Starting at 1 makes the cut advance even when a single character is too wide.
                // With a limit of 30 and letters 10 wide, "abcdefgh" pushes "abc" and "def", and
                // "gh" stays in line for the next word to join.
                qsizetype n = 1;
                while (n < line.size() && Advance(font, line.left(n + 1)) <= limit)
                    ++n;
                push(line.left(n));
                line = line.mid(n);
            }
        }
        push(line);
    }
}

} // namespace zrep
