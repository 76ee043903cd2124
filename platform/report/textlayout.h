#pragma once
// Fonts and line breaking. Texts are broken into lines once, when the report is built, with metrics
// taken at a fixed high resolution without hinting, so preview, PDF and paper show the same lines.
#include "platform/report/prepared.h"
#include <QFontMetricsF>
#include <QImage>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zrep {

// The installed family that stands in for a family named in a template: Liberation Sans for Arial
// (and the old sans-serif screen fonts), Liberation Serif for Times New Roman, Liberation Mono for
// Courier New. Other names pass through to fontconfig.
QString ResolveFontFamily(const QString& family);
QFont MakeFont(const FontSpec& fontStyle);

class TextMeasurer {
public:
    TextMeasurer();
    // Index of the font in the table, adding it with its metrics when new.
    int FontIndex(std::vector<PreparedFont>& fonts, const FontSpec& fontStyle);
    double Advance(int font, const QString& s); // units
    struct Broken {
        QStringList Lines;
        QList<double> Widths; // units
        double Widest = 0;
    };
    // Breaks text into lines no wider than width (at spaces, or inside a word too long for a
    // line); without wrap only at line breaks. Reports print the same texts over and over, so
    // results are kept; copy the result (its lists are shared) before the next call.
    const Broken& Break(int font, const QString& text, double width, bool wrap);

private:
    struct Key {
        int Font;
        double Width;
        bool Wrap;
        QString Text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return qHash(k.Text) ^ (std::hash<double>()(k.Width) * 31) ^
                   (static_cast<std::size_t>(k.Font) << 1) ^ k.Wrap;
        }
    };
    void Compute(int font, const QString& text, double width, bool wrap, Broken& out);
    QFontMetricsF& Metrics(int font);
    std::unordered_map<Key, Broken, KeyHash> cache_;
    QImage device_;
    double perUnit_ = 1.0; // device pixels per unit
    std::vector<PreparedFont>* fonts_ = nullptr;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
};

} // namespace zrep
