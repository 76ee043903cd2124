#pragma once
// A built report: pages with the final objects at absolute positions (units from the paper's top
// left corner) and their final texts. Preview, find, PDF, printing and the exporters all read this
// one build.
#include "platform/report/reportobjects.h"
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace zrep {

enum class ItemKind { Text, Line, Rect, RoundRect, Ellipse, Image };

struct PreparedItem {
    ItemKind Kind = ItemKind::Text;
    QRectF Rect;       // units, page coordinates; a line runs from top left to bottom right
    QString Object;    // name of the template object that printed it
    QString BandName;  // name of the band
    int BandPrint = 0; // number of the band print that produced it, unique within the report

    // Text
    QString Text;             // the whole printed text
    QStringList Lines;        // the text as broken into lines
    QList<double> LineWidths; // units
    int Font = 0;             // index into PreparedReport::Fonts
    Color TextColor = kBlack;
    Color Fill = kTransparent;
    HAlign HorzAlign = HAlign::Left;
    VAlign VertAlign = VAlign::Top;
    double GapX = 0, GapY = 0;
    unsigned Frame = FrameNone;
    bool Clip = false; // the text overflows its box and is cut at the edges

    // Lines, shapes and frames
    double PenWidth = 1.0;
    Color PenColor = kBlack;

    // Images
    std::shared_ptr<const QImage> Image;
    bool StretchImage = true, KeepAspect = true, Center = false;
};

struct PreparedFont {
    FontSpec Style;
    QFont Font;        // resolved to an installed family
    double Ascent = 0; // units
    double LineHeight = 0;
};

struct PreparedPage {
    PreparedPage() = default;
    PreparedPage(const PreparedPage&) = default;
    PreparedPage& operator=(const PreparedPage&) = default;
    // QPageSize has no move of its own; its copy only shares data, so moving pages cannot fail.
    PreparedPage(PreparedPage&&) noexcept = default;
    PreparedPage& operator=(PreparedPage&&) noexcept = default;

    QPageSize Size; // paper as printed
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    double Width = 0, Height = 0; // units, orientation applied
    std::vector<PreparedItem> Items;
};

struct OutlineEntry {
    QString Text;
    int Page = 0; // 0-based
    double Y = 0; // units from the page's top
};

struct PreparedReport {
    std::vector<PreparedPage> Pages;
    std::vector<PreparedFont> Fonts;
    std::vector<OutlineEntry> Outline;
    QString Name;

    int PageCount() const { return static_cast<int>(Pages.size()); }
    void Clear() {
        Pages.clear();
        Fonts.clear();
        Outline.clear();
    }
    // Every printed text of a page, in print order, joined by newlines (for tests and find).
    QString PageText(int page) const;
    // Items of a page printed by the named object.
    std::vector<const PreparedItem*> ItemsOf(int page, const QString& object) const;
};

} // namespace zrep
