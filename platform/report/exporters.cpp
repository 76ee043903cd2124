/*
 * Turns the pages of a prepared report into text, HTML or CSV and writes the result to disk. Each
 * format has a ReportTo function that builds the whole output in memory and touches no file, and
 * an Export function that passes that output to WriteFile. Text places the broken lines on a
 * character grid, HTML places each object by its rectangle, and CSV groups the unbroken texts into
 * rows through TextRows. The report is only read, and the item order within a page decides ties
 * when texts are sorted.
 */
#include "platform/report/exporters.h"
#include "platform/report/report.h"
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <map>

namespace zrep {

namespace {

// Encodes first, then opens, writes and commits in that order, stopping at the first step that
// fails. QSaveFile writes to a temporary file, and only commit puts it in place of the target, so
// leaving by the exception keeps the old file.
void WriteFile(const QString& path, const QString& text, TextEncoding enc) {
    QStringEncoder encoder(enc == TextEncoding::Utf8 ? QStringConverter::Utf8
                                                     : QStringConverter::Latin1);
    QByteArray bytes = encoder.encode(text);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EReportError("No se puede escribir el archivo "_us + FromQ(path) + u": " +
                           FromQ(f.errorString()));
}

// The colour holds alpha in its top byte, then red, green and blue. CSS wants alpha from 0 to 1:
// 0x80FF0000 gives rgba(255,0,0,0.502).
QString Css(Color c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((c >> 16) & 0xFF)
        .arg((c >> 8) & 0xFF)
        .arg(c & 0xFF)
        .arg(((c >> 24) & 0xFF) / 255.0, 0, 'g', 3);
}

// Fixed notation with a point, whatever the user's locale, because CSS and SVG accept no decimal
// comma: 10 gives "10.00".
QString Num(double v) {
    return QString::number(v, 'f', 2);
}

// Builds the div of one page. Texts and images become absolutely placed elements in item order,
// while lines and shapes are gathered apart and added as one SVG drawing at the end. The index
// must be a valid 0-based page, and each text's Font a valid index into Fonts.
QString PageHtml(const PreparedReport& rep, int index) {
    const PreparedPage& pg = rep.Pages[static_cast<std::size_t>(index)];
    QString h;
    h += QStringLiteral("<div class=\"page\" style=\"width:%1px;height:%2px\">\n")
             .arg(Num(pg.Width), Num(pg.Height));
    // Collects the drawing elements of the whole page, so that one svg element serves them all.
    QString svg;
    for (const PreparedItem& it : pg.Items) {
        const QRectF& r = it.Rect;
        switch (it.Kind) {
        case ItemKind::Text: {
            const PreparedFont& f = rep.Fonts[static_cast<std::size_t>(it.Font)];
            // The style sheet uses content-box, where padding is added to the width, so both gaps
            // are taken off first: a box 100 wide with GapX 2 gets width 96 plus 2 of padding on
            // each side. The max keeps a box narrower than its gaps from getting a negative size,
            // which CSS rejects.
            QString style =
                QStringLiteral("left:%1px;top:%2px;width:%3px;height:%4px;padding:%5px %6px;"
                               "font-family:'%7',sans-serif;font-size:%8pt;color:%9;text-align:%10")
                    .arg(Num(r.left()), Num(r.top()), Num(std::max(0.0, r.width() - 2 * it.GapX)),
                         Num(std::max(0.0, r.height() - 2 * it.GapY)), Num(it.GapY), Num(it.GapX),
                         ToQ(f.Style.Family).toHtmlEscaped(), QString::number(f.Style.Size),
                         Css(it.TextColor))
                    .arg(QLatin1String(it.HorzAlign == HAlign::Left     ? "left"
                                       : it.HorzAlign == HAlign::Center ? "center"
                                                                        : "right"));
            if (f.Style.Bold)
                style += QStringLiteral(";font-weight:bold");
            if (f.Style.Italic)
                style += QStringLiteral(";font-style:italic");
            if (f.Style.Underline)
                style += QStringLiteral(";text-decoration:underline");
            // Only the alpha byte matters here: a fully transparent fill writes no background at
            // all.
            if ((it.Fill >> 24) != 0)
                style += QStringLiteral(";background:") + Css(it.Fill);
            if (it.Frame != FrameNone) {
                const QString b =
                    QStringLiteral("%1px solid %2").arg(Num(it.PenWidth), Css(it.PenColor));
                // Frame is a set of bits, so each side is tested by itself and a text may have
                // borders on some sides only.
                if (it.Frame & FrameLeft)
                    style += QStringLiteral(";border-left:") + b;
                if (it.Frame & FrameTop)
                    style += QStringLiteral(";border-top:") + b;
                if (it.Frame & FrameRight)
                    style += QStringLiteral(";border-right:") + b;
                if (it.Frame & FrameBottom)
                    style += QStringLiteral(";border-bottom:") + b;
            }
            // Uses the lines already broken by the build, and pre-wrap in the style sheet keeps
            // their newlines. Both values go in through a single arg call, so a "%1" inside the
            // printed text is not taken for a placeholder.
            h += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n")
                     .arg(style, it.Lines.join(QLatin1Char('\n')).toHtmlEscaped());
            break;
        }
        case ItemKind::Image: {
            // The picture is encoded to PNG in memory and embedded as base64, so the HTML needs no
            // image files beside it.
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            it.Image->save(&buf, "PNG");
            // StretchImage is looked at first: without it the picture keeps its own size and
            // KeepAspect has no effect. With it, KeepAspect chooses between fitting inside the box
            // and filling it.
            h += QStringLiteral("<img style=\"left:%1px;top:%2px;width:%3px;height:%4px;"
                                "object-fit:%5\" src=\"data:image/png;base64,%6\" alt=\"\">\n")
                     .arg(Num(r.left()), Num(r.top()), Num(r.width()), Num(r.height()),
                          QLatin1String(!it.StretchImage ? "none"
                                        : it.KeepAspect  ? "contain"
                                                         : "fill"),
                          QString::fromLatin1(png.toBase64()));
            break;
        }
        case ItemKind::Line:
            svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" "
                                  "stroke-width=\"%6\"/>\n")
                       .arg(Num(r.left()), Num(r.top()), Num(r.right()), Num(r.bottom()),
                            Css(it.PenColor), Num(it.PenWidth));
            break;
        case ItemKind::Rect:
        case ItemKind::RoundRect:
        case ItemKind::Ellipse: {
            const QString fill = (it.Fill >> 24) != 0 ? Css(it.Fill) : QStringLiteral("none");
            // SVG describes an ellipse by its centre and radii, and a rectangle by its corner and
            // size. Both tags are left open here because the fill and stroke attributes that
            // follow are shared. The corner radius is an eighth of the shorter side: 80 by 40
            // gives 5.
            if (it.Kind == ItemKind::Ellipse)
                svg += QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\"")
                           .arg(Num(r.center().x()), Num(r.center().y()), Num(r.width() / 2),
                                Num(r.height() / 2));
            else
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5")
                           .arg(Num(r.left()), Num(r.top()), Num(r.width()), Num(r.height()),
                                it.Kind == ItemKind::RoundRect
                                    ? QStringLiteral(" rx=\"%1\"")
                                          .arg(Num(std::min(r.width(), r.height()) / 8))
                                    : QString());
            svg += QStringLiteral(" fill=\"%1\" stroke=\"%2\" stroke-width=\"%3\"/>\n")
                       .arg(fill, Css(it.PenColor), Num(it.PenWidth));
            break;
        }
        }
    }
    // The drawing has the size of the page and starts at its corner, so shapes use the same
    // coordinates as the texts. Its pointer-events:none lets the texts below it still be selected.
    if (!svg.isEmpty())
        h += QStringLiteral("<svg width=\"%1\" height=\"%2\">\n%3</svg>\n")
                 .arg(Num(pg.Width), Num(pg.Height), svg);
    h += QStringLiteral("</div>\n");
    return h;
}

QString HtmlDocument(const QString& title, const QString& body, TextEncoding enc) {
    // The declared charset must agree with the encoding WriteFile uses, or accented letters are
    // misread; the callers pass the same option to both. The page class is position:relative
    // because the absolute coordinates of its contents count from it.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"%1\">\n<title>%2</title>\n"
               "<style>\n.page{position:relative;margin:8px auto;background:#fff;"
               "box-shadow:0 0 4px #888;overflow:hidden}\n"
               ".page div.t,.page img{position:absolute;white-space:pre-wrap;overflow:hidden;"
               "line-height:1.15;box-sizing:content-box}\n"
               ".page svg{position:absolute;left:0;top:0;pointer-events:none}\n"
               "body{background:#ddd}\n</style>\n</head>\n<body>\n%3</body>\n</html>\n")
        .arg(QLatin1String(enc == TextEncoding::Utf8 ? "utf-8" : "iso-8859-1"),
             title.toHtmlEscaped(), body);
}

// Rows of texts: items whose tops lie within a few units of each other, left to right.
std::vector<std::vector<const PreparedItem*>> TextRows(const PreparedPage& pg) {
    // The result points into pg.Items, so it is valid only while the page is alive and its items
    // are not changed.
    std::vector<const PreparedItem*> texts;
    for (const PreparedItem& it : pg.Items)
        if (it.Kind == ItemKind::Text && !it.Text.isEmpty())
            texts.push_back(&it);
    // Rows are formed in one pass that looks only at the latest row, which needs the texts sorted
    // by top.
    std::stable_sort(texts.begin(), texts.end(),
                     [](auto a, auto b) { return a->Rect.top() < b->Rect.top(); });
    std::vector<std::vector<const PreparedItem*>> rows;
    double rowTop = 0;
    for (const PreparedItem* it : texts) {
        // The distance is measured from the first text of the row, not from the previous one, so
        // small steps cannot chain into one long row. Tops at 100, 102 and 104 give two rows: 102
        // joins 100, but 104 is 4 units away and starts the next.
        if (rows.empty() || it->Rect.top() - rowTop > 3.0) {
            rows.emplace_back();
            rowTop = it->Rect.top();
        }
        rows.back().push_back(it);
    }
    for (auto& r : rows)
        std::stable_sort(r.begin(), r.end(),
                         [](auto a, auto b) { return a->Rect.left() < b->Rect.left(); });
    return rows;
}

} // namespace

// Lays each page out on its own grid in two passes: first every non-blank line gets a grid row and
// an x position, then the rows are written from top to bottom. CharWidth and LineHeight are
// divisors and must be above zero.
QString ReportToText(const PreparedReport& rep, const TextExportOptions& o) {
    QString out;
    for (int p = 0; p < rep.PageCount(); ++p) {
        const PreparedPage& pg = rep.Pages[static_cast<std::size_t>(p)];
        // Every line of every text lands on the grid row of its top; texts that would overlap on a
        // row move right, so nothing is lost.
        struct Piece {
            double x;
            QString text;
        };
        // An ordered map hands the rows back from top to bottom and stores only those that hold
        // text.
        std::map<int, std::vector<Piece>> grid;
        for (const PreparedItem& it : pg.Items) {
            if (it.Kind != ItemKind::Text)
                continue;
            const PreparedFont& f = rep.Fonts[static_cast<std::size_t>(it.Font)];
            for (qsizetype i = 0; i < it.Lines.size(); ++i) {
                if (it.Lines[i].trimmed().isEmpty())
                    continue;
                // Finds where the line's ink begins, not where its box does: a centred line moves
                // by half of the free width and a right-aligned one by all of it. LineWidths must
                // hold one width for each line.
                double x = it.Rect.left() + it.GapX;
                const double w = it.LineWidths[i];
                const double avail = it.Rect.width() - 2 * it.GapX;
                if (it.HorzAlign == HAlign::Center)
                    x += (avail - w) / 2;
                else if (it.HorzAlign == HAlign::Right)
                    x += avail - w;
                const double y = it.Rect.top() + it.GapY + static_cast<double>(i) * f.LineHeight;
                // Adding 0.25 before cutting to an integer lets a line that starts in the last
                // quarter of a row belong to the next. With 16 units per row, y 11 goes to row 0
                // and y 12 to row 1.
                grid[static_cast<int>(y / o.LineHeight + 0.25)].push_back({x, it.Lines[i]});
            }
        }
        int lastRow = 0;
        for (auto& [row, pieces] : grid) {
            // One newline for each step down from the last row written, so unused rows become
            // blank lines and the page keeps its vertical spacing.
            for (int r = lastRow; r < row; ++r)
                out += QLatin1Char('\n');
            lastRow = row;
            std::stable_sort(pieces.begin(), pieces.end(),
                             [](auto& a, auto& b) { return a.x < b.x; });
            QString line;
            for (const Piece& pc : pieces) {
                // Rounds to the nearest column: at 6 units per column, x 20 falls on column 3.
                qsizetype col =
                    std::max<qsizetype>(0, static_cast<qsizetype>(pc.x / o.CharWidth + 0.5));
                // Keeps at least one space after what is already on the line. If "Total:" fills
                // six columns and the next text wants column 5, it goes to column 7.
                if (!line.isEmpty())
                    col = std::max(col, line.size() + 1);
                if (line.size() < col)
                    line += QString(col - line.size(), QLatin1Char(' '));
                line += pc.text;
            }
            out += line;
        }
        out += QLatin1Char('\n');
        // The form feed only separates pages, so none follows the last one.
        if (o.PageBreaks && p + 1 < rep.PageCount())
            out += QLatin1Char('\f');
    }
    return out;
}

QStringList ReportToHtml(const PreparedReport& rep, const HtmlExportOptions& o,
                         const QStringList& pageFiles) {
    const QString title = o.Title.isEmpty() ? rep.Name : o.Title;
    QStringList docs;
    // This branch returns exactly one document even for a report without pages, whereas the loop
    // below returns one per page and so an empty list for such a report.
    if (o.SingleFile) {
        QString body;
        for (int p = 0; p < rep.PageCount(); ++p)
            body += PageHtml(rep, p);
        docs << HtmlDocument(title, body, o.Encoding);
        return docs;
    }
    for (int p = 0; p < rep.PageCount(); ++p) {
        QString body = PageHtml(rep, p);
        // Links are written only when there is a name for every page, which makes the neighbouring
        // indexes below valid. The first page gets no previous link and the last no next one.
        if (o.PageLinks && pageFiles.size() == rep.PageCount()) {
            QString nav = QStringLiteral("<p class=\"nav\">");
            if (p > 0)
                nav += QStringLiteral("<a href=\"%1\">Anterior</a> ")
                           .arg(pageFiles[p - 1].toHtmlEscaped());
            if (p + 1 < rep.PageCount())
                nav += QStringLiteral("<a href=\"%1\">Siguiente</a>")
                           .arg(pageFiles[p + 1].toHtmlEscaped());
            body += nav + QStringLiteral("</p>\n");
        }
        docs << HtmlDocument(title, body, o.Encoding);
    }
    return docs;
}

QString ReportToCsv(const PreparedReport& rep, const CsvExportOptions& o) {
    auto quote = [&o](QString s) {
        // A field is quoted only when it holds the separator, a quote or a line break, and its
        // inner quotes are doubled: say "hi" becomes "say ""hi""". The test uses the chosen
        // separator, so with a semicolon a plain comma needs no quotes.
        if (s.contains(o.Separator) || s.contains(QLatin1Char('"')) ||
            s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) {
            s.replace(QLatin1String("\""), QLatin1String("\"\""));
            return QLatin1Char('"') + s + QLatin1Char('"');
        }
        return s;
    };
    QString out;
    for (const PreparedPage& pg : rep.Pages) {
        for (const auto& row : TextRows(pg)) {
            QStringList fields;
            // Takes the whole Text rather than Lines, so breaks made to fit the box do not reach
            // the field. TextRows leaves out empty texts, so rows can differ in their number of
            // fields.
            for (const PreparedItem* it : row)
                fields << quote(it->Text);
            out += fields.join(o.Separator) + QStringLiteral("\r\n");
        }
    }
    return out;
}

void ExportText(const PreparedReport& rep, const QString& path, const TextExportOptions& o) {
    WriteFile(path, ReportToText(rep, o), o.Encoding);
}

QStringList ExportHtml(const PreparedReport& rep, const QString& path, const HtmlExportOptions& o) {
    QStringList files;
    // One page or none is written to the path exactly as given, without a number. Forcing
    // SingleFile also guarantees that ReportToHtml returns a document for front() to take.
    if (o.SingleFile || rep.PageCount() <= 1) {
        HtmlExportOptions single = o;
        single.SingleFile = true;
        WriteFile(path, ReportToHtml(rep, single).front(), o.Encoding);
        return {path};
    }
    const QFileInfo fi(path);
    QStringList names;
    // For "informe.html" the names are "informe_1.html", "informe_2.html" and so on. They carry no
    // folder, so they serve as links between files that lie side by side.
    for (int p = 0; p < rep.PageCount(); ++p)
        names << QStringLiteral("%1_%2.%3").arg(fi.completeBaseName()).arg(p + 1).arg(fi.suffix());
    const QStringList docs = ReportToHtml(rep, o, names);
    for (int p = 0; p < docs.size(); ++p) {
        // The files go into the folder of the requested path and are committed one by one, in page
        // order.
        const QString file = fi.dir().filePath(names[p]);
        WriteFile(file, docs[p], o.Encoding);
        files << file;
    }
    return files;
}

void ExportCsv(const PreparedReport& rep, const QString& path, const CsvExportOptions& o) {
    WriteFile(path, ReportToCsv(rep, o), o.Encoding);
}

} // namespace zrep
