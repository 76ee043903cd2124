/*
 * Saves a built report to a binary file and reads it back without building it again. Both
 * directions rely on matching pairs of stream operators, and the data has no field names, so
 * reading must follow the exact order and integer widths of writing. After a mark and a version
 * come the name, the fonts, the pages with their items and the outline, each list preceded by its
 * count. Failures of opening, writing or reading end in Refuse, which raises EReportError.
 */
#include "platform/report/preparedfile.h"
#include "platform/report/report.h"
#include <QDataStream>
#include <QFile>
#include <QSaveFile>

namespace zrep {

namespace {

// QDataStream writes the high byte first, so these letters open the file in this order.
constexpr quint32 kMark = 0x5A565052; // "ZVPR"
// LoadPrepared accepts this number alone, so it must change whenever the layout of the data does.
constexpr quint32 kVersion = 1;

QDataStream& operator<<(QDataStream& s, const FontSpec& f) {
    return s << ToQ(f.Family) << f.Size << f.Bold << f.Italic << f.Underline << f.TextColor;
}
QDataStream& operator>>(QDataStream& s, FontSpec& f) {
    QString family;
    s >> family >> f.Size >> f.Bold >> f.Italic >> f.Underline >> f.TextColor;
    f.Family = FromQ(family);
    return s;
}

// Enums and ints are written with a fixed width, so the file does not depend on their size in
// memory. A bool tells whether picture data follows.
QDataStream& operator<<(QDataStream& s, const PreparedItem& it) {
    s << qint32(it.Kind) << it.Rect << it.Object << it.BandName << qint32(it.BandPrint) << it.Text
      << it.Lines << it.LineWidths << qint32(it.Font) << it.TextColor << it.Fill
      << qint32(it.HorzAlign) << qint32(it.VertAlign) << it.GapX << it.GapY << quint32(it.Frame)
      << it.Clip << it.PenWidth << it.PenColor << bool(it.Image);
    if (it.Image)
        s << *it.Image;
    return s << it.StretchImage << it.KeepAspect << it.Center;
}
QDataStream& operator>>(QDataStream& s, PreparedItem& it) {
    qint32 kind, bandPrint, font, horz, vert;
    quint32 frame;
    bool image;
    s >> kind >> it.Rect >> it.Object >> it.BandName >> bandPrint >> it.Text >> it.Lines >>
        it.LineWidths >> font >> it.TextColor >> it.Fill >> horz >> vert >> it.GapX >> it.GapY >>
        frame >> it.Clip >> it.PenWidth >> it.PenColor >> image;
    it.Kind = ItemKind(kind);
    it.BandPrint = bandPrint;
    it.Font = font;
    it.HorzAlign = HAlign(horz);
    it.VertAlign = VAlign(vert);
    it.Frame = frame;
    if (image) {
        // Filled while still mutable, then handed to the item, which holds it as const. Without
        // the flag, Image stays null.
        auto picture = std::make_shared<QImage>();
        s >> *picture;
        it.Image = std::move(picture);
    }
    return s >> it.StretchImage >> it.KeepAspect >> it.Center;
}

// A paper by its size in points (named again by QPageSize when it is a standard one).
QDataStream& operator<<(QDataStream& s, const QPageSize& size) {
    return s << size.size(QPageSize::Point);
}
QDataStream& operator>>(QDataStream& s, QPageSize& size) {
    QSizeF points;
    s >> points;
    size = QPageSize(points, QPageSize::Point);
    return s;
}

// The reason completes a sentence and must end just before the path: "leer el archivo" gives "No
// se puede leer el archivo" and the name.
[[noreturn]] void Refuse(const QString& path, const UnicodeString& why) {
    throw EReportError(u"No se puede " + why + u" " + FromQ(path));
}

} // namespace

void SavePrepared(const PreparedReport& report, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Refuse(path, u"escribir el archivo");
    QDataStream s(&file);
    // Fixes the encoding of Qt's own types, such as QFont and QImage, whichever Qt runs the
    // program. LoadPrepared must set the same version.
    s.setVersion(QDataStream::Qt_6_4);
    s << kMark << kVersion << report.Name << quint32(report.Fonts.size());
    for (const PreparedFont& f : report.Fonts)
        s << f.Style << f.Font << f.Ascent << f.LineHeight;
    s << quint32(report.Pages.size());
    for (const PreparedPage& p : report.Pages) {
        s << p.Size << qint32(p.Orientation) << p.Width << p.Height << quint32(p.Items.size());
        for (const PreparedItem& it : p.Items)
            s << it;
    }
    s << quint32(report.Outline.size());
    for (const OutlineEntry& e : report.Outline)
        s << e.Text << qint32(e.Page) << e.Y;
    // Commit runs only if every write succeeded; otherwise the temporary file is dropped and the
    // old one stays.
    if (s.status() != QDataStream::Ok || !file.commit())
        Refuse(path, u"escribir el archivo");
}

PreparedReport LoadPrepared(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(path, u"leer el archivo");
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 mark = 0, version = 0, count = 0;
    s >> mark >> version;
    // Also turns away an empty file, since its mark reads as 0.
    if (mark != kMark || version != kVersion)
        Refuse(path, u"abrir como páginas de un informe el archivo");
    PreparedReport r;
    s >> r.Name >> count;
    // Counts come from the file: each element read is checked before the next.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        PreparedFont& f = r.Fonts.emplace_back();
        s >> f.Style >> f.Font >> f.Ascent >> f.LineHeight;
    }
    s >> count;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        PreparedPage& p = r.Pages.emplace_back();
        qint32 orientation;
        quint32 items = 0;
        s >> p.Size >> orientation >> p.Width >> p.Height >> items;
        p.Orientation = QPageLayout::Orientation(orientation);
        for (quint32 j = 0; j < items && s.status() == QDataStream::Ok; ++j)
            s >> p.Items.emplace_back();
    }
    s >> count;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        OutlineEntry& e = r.Outline.emplace_back();
        qint32 page;
        s >> e.Text >> page >> e.Y;
        e.Page = page;
    }
    // A file that was cut short stops the loops early and is refused here, so no partial report is
    // returned.
    if (s.status() != QDataStream::Ok)
        Refuse(path, u"leer entero el archivo");
    // Renderers use Font as an index into Fonts, so it must exist: with two fonts only 0 and 1
    // pass. Other kinds of item are not checked.
    for (const PreparedPage& p : r.Pages)
        for (const PreparedItem& it : p.Items)
            if (it.Kind == ItemKind::Text && (it.Font < 0 || it.Font >= int(r.Fonts.size())))
                Refuse(path, u"abrir (una fuente que no tiene) el archivo");
    return r;
}

} // namespace zrep
