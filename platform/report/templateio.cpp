// The engine's own template format ("fr3" files): XML, one element per page, band and object, every
// property an attribute named as the property, texts and pictures (base64) as element content:
//
//   <Report Format="zplat-report" Version="1" Name="..." Title="..." PrintIfEmpty="true">
//     <PreviewOptions .../> <PdfExport .../> <Designer .../>
//     <Datasets><Dataset Name="QryNmGotra"/></Datasets>          names only; bound in code
//     <Variables><Variable Category=" Globales" Name="gStCodUsua" Type="Empty"/></Variables>
//     <Page Name="Page1" Paper="Letter" PaperWidth="215.9" ... MarginLeft="10" ...>
//       <Band Name="MasterData1" Kind="MasterData" Top="180" Height="148" Dataset="QryNmGotra"
//             Child="Child2" ...>
//         <Text Name="Memo7" Left="0" Top="0" Width="140" Height="20" Font="Arial" Size="10"
//               Bold="true" ...>Fecha Mínima</Text>
//         <Line .../> <Shape Shape="Rectangle" .../> <Picture Dataset=".." Field=".."/>
//
// Lengths are in the template's unit (1/96 inch), margins and paper in mm, colours #AARRGGBB.
// Handlers are not stored: they are bound in code by component name.
#include "platform/report/report.h"
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <array>

namespace zrep {

namespace {

// LoadFromXml refuses a root element whose Format differs from this text.
const QString kFormat = QStringLiteral("zplat-report");
// A file with a higher number is refused on loading; a lower or absent one is accepted.
constexpr int kVersion = 1;

// The enum value is used directly as the index, without a range check, so each table below must
// hold one name per value, in the order of its enum.
template <class E, std::size_t N> QString EnumName(E v, const std::array<const char*, N>& names) {
    return QString::fromLatin1(names[static_cast<std::size_t>(v)]);
}

// These names are the file format itself: Reader::En finds a name's position and casts it back to
// the enum. A new band kind needs its name at the matching position, and renaming an entry makes
// existing files unreadable.
constexpr std::array<const char*, 11> kBandKinds = {
    "ReportTitle", "PageHeader", "ColumnHeader", "MasterData",    "DetailData", "SubdetailData",
    "Header",      "Footer",     "Child",        "ReportSummary", "PageFooter"};
constexpr std::array<const char*, 3> kHAlign = {"Left", "Center", "Right"};
constexpr std::array<const char*, 3> kVAlign = {"Top", "Center", "Bottom"};
constexpr std::array<const char*, 3> kStretch = {"None", "Grow", "ToBand"};
constexpr std::array<const char*, 3> kShift = {"Always", "WhenOverlapped", "Never"};
constexpr std::array<const char*, 5> kShapes = {"Rectangle", "RoundRect", "Ellipse", "HorLine",
                                                "VertLine"};
constexpr std::array<const char*, 4> kPapers = {"Letter", "A4", "Legal", "Custom"};
constexpr std::array<const char*, 2> kOrient = {"Portrait", "Landscape"};
// Follows the order of VarType. Blob and Array have names here although SaveToXml writes such
// variables as Empty.
constexpr std::array<const char*, 11> kVarTypes = {"Empty",   "Null",  "Boolean", "SmallInt",
                                                   "Integer", "Int64", "Double",  "Date",
                                                   "String",  "Blob",  "Array"};

QString Num(double v) {
    // The shortest form that reads back as the same double: 0.1 is written as 0.1, and 215.9 does
    // not pick up stray digits. QString::number ignores the user's locale, so the decimal sign is
    // a point.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
QString Bool(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
QString Hex(Color c) {
    // Padded to eight digits so that a low alpha keeps its place: kBlack gives #ff000000 and
    // kTransparent #00000000.
    return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
}

class Writer {
public:
    explicit Writer(QByteArray* out) : w(out) { w.setAutoFormatting(true); }
    QXmlStreamWriter w;
    void A(const char* name, const QString& v) { w.writeAttribute(QLatin1String(name), v); }
    void A(const char* name, const UnicodeString& v) { A(name, ToQ(v)); }
    void A(const char* name, double v) { A(name, Num(v)); }
    // Booleans have a method of their own because a bool passed to A would take the double
    // overload and be written as 1 or 0.
    void B(const char* name, bool v) { A(name, Bool(v)); }

    // Writes into the element that is currently open, so it must be called before that element
    // gets content or children. Text objects and the Designer element share it, and Reader::Font
    // reads the same names.
    void Font(const FontSpec& f) {
        A("Font", f.Family);
        A("Size", f.Size);
        B("Bold", f.Bold);
        B("Italic", f.Italic);
        B("Underline", f.Underline);
        A("Color", Hex(f.TextColor));
    }

    // Writes the properties common to all kinds, then those of the kind, and the content last,
    // since QXmlStreamWriter accepts attributes only directly after the start of an element.
    void Object(const ReportObject& o) {
        // Indexed by ObjectKind, so the order must match that enum; Reader::Object compares
        // against the same tags.
        static const char* tags[] = {"Text", "Picture", "Line", "Shape"};
        w.writeStartElement(QLatin1String(tags[static_cast<int>(o.Kind())]));
        A("Name", o.Name);
        A("Left", o.Left);
        A("Top", o.Top);
        A("Width", o.Width);
        A("Height", o.Height);
        B("Visible", o.Visible);
        A("Stretch", EnumName(o.Stretch, kStretch));
        A("Shift", EnumName(o.Shift, kShift));
        switch (o.Kind()) {
        case ObjectKind::Text: {
            const auto& t = static_cast<const TextObject&>(o);
            A("Dataset", t.DatasetName);
            A("Field", t.DataField);
            B("AllowExpressions", t.AllowExpressions);
            Font(t.Font);
            A("Fill", Hex(t.FillColor));
            A("HAlign", EnumName(t.HorzAlign, kHAlign));
            A("VAlign", EnumName(t.VertAlign, kVAlign));
            B("WordWrap", t.WordWrap);
            B("AutoWidth", t.AutoWidth);
            A("GapX", t.GapX);
            A("GapY", t.GapY);
            // The side flags are stored as one decimal number: left and right together are 1 + 4,
            // written as 5.
            A("Frame", QString::number(t.Frame));
            A("FrameWidth", t.FrameWidth);
            A("FrameColor", Hex(t.FrameColor));
            w.writeCharacters(ToQ(t.Text));
            break;
        }
        case ObjectKind::Picture: {
            const auto& p = static_cast<const PictureObject&>(o);
            A("Dataset", p.DatasetName);
            A("Field", p.DataField);
            B("StretchImage", p.StretchImage);
            B("KeepAspect", p.KeepAspect);
            B("Center", p.Center);
            // Raw image bytes are not valid XML text, hence base64. An empty image writes no
            // content, which the reader takes as no image.
            if (!p.Image.empty())
                w.writeCharacters(
                    QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p.Image.data()),
                                                   static_cast<qsizetype>(p.Image.size()))
                                            .toBase64()));
            break;
        }
        case ObjectKind::Line: {
            const auto& l = static_cast<const LineObject&>(o);
            A("PenWidth", l.PenWidth);
            A("PenColor", Hex(l.PenColor));
            break;
        }
        case ObjectKind::Shape: {
            const auto& s = static_cast<const ShapeObject&>(o);
            A("Shape", EnumName(s.Shape, kShapes));
            A("PenWidth", s.PenWidth);
            A("PenColor", Hex(s.PenColor));
            A("Fill", Hex(s.FillColor));
            break;
        }
        }
        w.writeEndElement();
    }
};

// Links are stored by band name, and a null link as an empty attribute, which loading turns back
// into null. A link therefore survives a save only if FindBand leads from that name to the same
// band, which needs names that are unique within the page.
auto LinkName = [](const Band* b) { return b ? ToQ(b->Name) : QString(); };

// Reports the reader's current line with the message. Being noreturn, it can end the
// value-returning methods below without a return after it.
[[noreturn]] void Bad(const QXmlStreamReader& r, const QString& what) {
    throw EReportError("Plantilla de informe no válida (línea "_us +
                       ustr::IntToStr(r.lineNumber()) + u"): " + FromQ(what));
}

class Reader {
public:
    explicit Reader(const QByteArray& xml) : r(xml) {}
    QXmlStreamReader r;

    // The accessors look at the attributes of the element the reader stands on. Once the reader
    // moves on to content, a child or the end tag they are gone, so callers read all attributes
    // first.
    bool Has(const char* n) const { return r.attributes().hasAttribute(QLatin1String(n)); }
    // An absent attribute and an empty one both give an empty string; use Has where the difference
    // matters.
    QString S(const char* n) const { return r.attributes().value(QLatin1String(n)).toString(); }
    UnicodeString U(const char* n) const { return FromQ(S(n)); }
    // The default applies only when the attribute is absent. One that is present but empty or not
    // numeric raises an error instead of falling back.
    double D(const char* n, double def) const {
        if (!Has(n))
            return def;
        bool ok = false;
        double v = S(n).toDouble(&ok);
        if (!ok)
            Bad(r, QStringLiteral("el atributo %1 no es un número").arg(QLatin1String(n)));
        return v;
    }
    // Matching is exact, so True or yes raises an error; 1 and 0 are accepted besides the words
    // the writer uses.
    bool B(const char* n, bool def) const {
        if (!Has(n))
            return def;
        QString v = S(n);
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0"))
            return false;
        Bad(r, QStringLiteral("el atributo %1 no es true ni false").arg(QLatin1String(n)));
    }
    Color C(const char* n, Color def) const {
        if (!Has(n))
            return def;
        QString v = S(n);
        bool ok = false;
        // Without the leading # the value is not parsed and ok stays false, so it is refused, as
        // are non-hex digits and numbers over 32 bits. The digits are not counted: #FF0000 reads
        // as 0x00FF0000, with alpha 0.
        uint c = v.startsWith(QLatin1Char('#')) ? v.mid(1).toUInt(&ok, 16) : 0;
        if (!ok)
            Bad(r, QStringLiteral("el atributo %1 no es un color").arg(QLatin1String(n)));
        return c;
    }
    // Reverse of EnumName: the position of the matching name becomes the enum value. In
    // kBandKinds, Footer is at position 7, which is BandKind::Footer. Case matters, and an unknown
    // name raises an error rather than giving the default.
    template <class E, std::size_t N>
    E En(const char* n, const std::array<const char*, N>& names, E def) const {
        if (!Has(n))
            return def;
        QString v = S(n);
        for (std::size_t i = 0; i < N; ++i)
            if (v == QLatin1String(names[i]))
                return static_cast<E>(i);
        Bad(r, QStringLiteral("valor desconocido \"%1\" en %2").arg(v, QLatin1String(n)));
    }
    FontSpec Font() const {
        FontSpec f;
        // U would give an empty family for an absent attribute, so the check keeps the default of
        // FontSpec.
        if (Has("Font"))
            f.Family = U("Font");
        f.Size = D("Size", f.Size);
        f.Bold = B("Bold", false);
        f.Italic = B("Italic", false);
        f.Underline = B("Underline", false);
        f.TextColor = C("Color", kBlack);
        return f;
    }

    // Expects the reader on the object's start tag and leaves it on the matching end tag, which
    // lets the caller's loop go on to the next object. The tag picks the type, and a tag that
    // names none of the four raises an error.
    std::unique_ptr<ReportObject> Object() {
        const QStringView tag = r.name();
        std::unique_ptr<ReportObject> o;
        if (tag == QLatin1String("Text")) {
            auto t = std::make_unique<TextObject>();
            t->DatasetName = U("Dataset");
            t->DataField = U("Field");
            t->AllowExpressions = B("AllowExpressions", true);
            t->Font = Font();
            t->FillColor = C("Fill", kTransparent);
            t->HorzAlign = En("HAlign", kHAlign, HAlign::Left);
            t->VertAlign = En("VAlign", kVAlign, VAlign::Top);
            t->WordWrap = B("WordWrap", true);
            t->AutoWidth = B("AutoWidth", false);
            t->GapX = D("GapX", t->GapX);
            t->GapY = D("GapY", t->GapY);
            // Bits outside the four sides are dropped: 21 is 16 + 4 + 1 and becomes 5, left and
            // right.
            t->Frame = static_cast<unsigned>(D("Frame", 0)) & FrameAll;
            t->FrameWidth = D("FrameWidth", 1);
            t->FrameColor = C("FrameColor", kBlack);
            o = std::move(t);
        } else if (tag == QLatin1String("Picture")) {
            auto p = std::make_unique<PictureObject>();
            p->DatasetName = U("Dataset");
            p->DataField = U("Field");
            p->StretchImage = B("StretchImage", true);
            p->KeepAspect = B("KeepAspect", true);
            p->Center = B("Center", false);
            o = std::move(p);
        } else if (tag == QLatin1String("Line")) {
            auto l = std::make_unique<LineObject>();
            l->PenWidth = D("PenWidth", 1);
            l->PenColor = C("PenColor", kBlack);
            o = std::move(l);
        } else if (tag == QLatin1String("Shape")) {
            auto s = std::make_unique<ShapeObject>();
            s->Shape = En("Shape", kShapes, ShapeKind::Rectangle);
            s->PenWidth = D("PenWidth", 1);
            s->PenColor = C("PenColor", kBlack);
            s->FillColor = C("Fill", kTransparent);
            o = std::move(s);
        } else {
            Bad(r, QStringLiteral("elemento desconocido <%1>").arg(tag.toString()));
        }
        // The common attributes must be read before readElementText below, which moves the reader
        // off the start tag.
        o->Name = U("Name");
        o->Left = D("Left", 0);
        o->Top = D("Top", 0);
        o->Width = D("Width", 0);
        o->Height = D("Height", 0);
        o->Visible = B("Visible", true);
        o->Stretch = En("Stretch", kStretch, StretchMode::None);
        o->Shift = En("Shift", kShift, ShiftMode::Always);
        // An object may hold text only; a nested element counts as an error, reported with its
        // line.
        const QString content = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (r.hasError())
            Bad(r, r.errorString());
        if (o->Kind() == ObjectKind::Text) {
            // Text is taken untrimmed, since leading and trailing spaces belong to what is
            // printed. Content inside a Line or Shape is ignored.
            static_cast<TextObject&>(*o).Text = FromQ(content);
        } else if (o->Kind() == ObjectKind::Picture && !content.trimmed().isEmpty()) {
            QByteArray bytes = QByteArray::fromBase64(content.trimmed().toLatin1());
            static_cast<PictureObject&>(*o).Image.assign(bytes.begin(), bytes.end());
        }
        return o;
    }
};

} // namespace

// Writes the settings, dataset names and variables first, then the pages with their bands and
// objects nested. Each element gets all its attributes before its children. An attribute added
// here needs its counterpart in LoadFromXml, or the value is lost on the next load.
QByteArray Report::SaveToXml() const {
    QByteArray out;
    Writer x(&out);
    auto& w = x.w;
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Report"));
    x.A("Format", kFormat);
    x.A("Version", QString::number(kVersion));
    x.A("Name", Name);
    x.A("Title", Title);
    x.B("PrintIfEmpty", PrintIfEmpty);

    w.writeStartElement(QStringLiteral("PreviewOptions"));
    x.A("Zoom", Preview.Zoom);
    x.A("Buttons", QString::number(Preview.Buttons));
    x.B("OutlineVisible", Preview.OutlineVisible);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("PdfExport"));
    x.A("Title", PdfSettings.Title);
    x.A("Author", PdfSettings.Author);
    x.A("Subject", PdfSettings.Subject);
    x.A("Creator", PdfSettings.Creator);
    x.A("Resolution", QString::number(PdfSettings.Resolution));
    x.B("OverwritePrompt", PdfSettings.OverwritePrompt);
    x.B("ShowProgress", PdfSettings.ShowProgress);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Designer"));
    x.Font(Designer.Font);
    x.A("Paper", EnumName(Designer.Paper, kPapers));
    x.A("Orientation", EnumName(Designer.PageOrientation, kOrient));
    x.A("Margins", Designer.Margins);
    x.A("Extension", Designer.Extension);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Datasets"));
    // The names are there for a reader of the file; LoadFromXml skips this element and leaves the
    // bound datasets as they are.
    for (const auto& [name, data] : datasets_) {
        w.writeStartElement(QStringLiteral("Dataset"));
        x.A("Name", name);
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Variables"));
    for (const ReportVariable& v : variables_) {
        w.writeStartElement(QStringLiteral("Variable"));
        x.A("Category", v.Category);
        x.A("Name", v.Name);
        VarType t = v.Value.Type();
        // Such a variable is written as Empty and so loads back without a value, though the
        // variable itself remains.
        if (t == VarType::Blob || t == VarType::Array)
            t = VarType::Empty; // not kept in templates
        x.A("Type", EnumName(t, kVarTypes));
        // Dates and doubles get a form of their own, ISO text and shortest digits, which the
        // loader can parse back. Empty and Null write no Value attribute; Type alone tells them
        // apart.
        if (t == VarType::Date)
            x.A("Value", QString::fromStdString(dt::ToIso(v.Value.AsDateTime())));
        else if (t == VarType::Double)
            x.A("Value", Num(v.Value.AsDouble()));
        else if (t != VarType::Empty && t != VarType::Null)
            x.A("Value", v.Value.AsString());
        w.writeEndElement();
    }
    w.writeEndElement();

    for (const auto& page : pages_) {
        w.writeStartElement(QStringLiteral("Page"));
        x.A("Name", page->Name);
        x.A("Paper", EnumName(page->Paper(), kPapers));
        // The size is written for named papers too, but loading uses it only when Paper is Custom.
        x.A("PaperWidth", page->PaperWidthMm());
        x.A("PaperHeight", page->PaperHeightMm());
        x.A("Orientation", EnumName(page->PageOrientation, kOrient));
        x.A("MarginLeft", page->MarginLeft);
        x.A("MarginTop", page->MarginTop);
        x.A("MarginRight", page->MarginRight);
        x.A("MarginBottom", page->MarginBottom);
        for (const auto& band : page->Bands()) {
            w.writeStartElement(QStringLiteral("Band"));
            x.A("Name", band->Name);
            x.A("Kind", EnumName(band->Kind(), kBandKinds));
            x.A("Top", band->Top);
            x.A("Height", band->Height);
            x.B("Visible", band->Visible);
            x.B("CanStretch", band->CanStretch);
            x.A("Dataset", band->DatasetName);
            x.B("PrintIfDetailEmpty", band->PrintIfDetailEmpty);
            x.B("PrintIfEmpty", band->PrintIfEmpty);
            x.B("PrintOnFirstPage", band->PrintOnFirstPage);
            x.B("PrintOnLastPage", band->PrintOnLastPage);
            x.B("StartNewPage", band->StartNewPage);
            x.A("OutlineText", band->OutlineText);
            x.A("Master", LinkName(band->Master));
            x.A("Child", LinkName(band->Child));
            x.A("HeaderBand", LinkName(band->HeaderBand));
            x.A("FooterBand", LinkName(band->FooterBand));
            for (const auto& o : band->Objects())
                x.Object(*o);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Parses everything into local parts and moves them into the report at the end, so an error at any
// point leaves the report as it was.
void Report::LoadFromXml(const QByteArray& xml) {
    Reader x(xml);
    auto& r = x.r;
    // Text that is not XML at all ends here too, because readNextStartElement then returns false.
    if (!r.readNextStartElement() || r.name() != QLatin1String("Report") ||
        x.S("Format") != kFormat)
        Bad(r, QStringLiteral("no es una plantilla de informe"));
    // A file without a Version counts as 0 and passes.
    if (x.D("Version", 0) > kVersion)
        Bad(r, QStringLiteral("versión de plantilla más nueva que el programa"));

    // Read into new parts; the report changes only when the whole file was read.
    UnicodeString name = x.U("Name"), title = x.U("Title");
    bool printIfEmpty = x.B("PrintIfEmpty", true);
    PreviewOptions preview;
    PdfExportSettings pdf;
    DesignerDefaults designer;
    std::vector<ReportVariable> variables;
    std::vector<std::unique_ptr<ReportPage>> pages;

    // The loop ends at the closing tag of Report or at a parse error. Each branch must consume its
    // element completely, by skipCurrentElement or by a nested loop, or the next round would take
    // a child for a top-level element.
    while (r.readNextStartElement()) {
        const QStringView tag = r.name();
        if (tag == QLatin1String("PreviewOptions")) {
            preview.Zoom = x.D("Zoom", 1.0);
            preview.Buttons = static_cast<unsigned>(x.D("Buttons", PbAll));
            preview.OutlineVisible = x.B("OutlineVisible", false);
            r.skipCurrentElement();
        } else if (tag == QLatin1String("PdfExport")) {
            pdf.Title = x.S("Title");
            pdf.Author = x.S("Author");
            pdf.Subject = x.S("Subject");
            pdf.Creator = x.S("Creator");
            pdf.Resolution = static_cast<int>(x.D("Resolution", 1200));
            // Both limits are allowed: 72 and 9600 pass, 71 raises an error.
            if (pdf.Resolution < 72 || pdf.Resolution > 9600)
                Bad(r, QStringLiteral("resolución PDF fuera de rango"));
            pdf.OverwritePrompt = x.B("OverwritePrompt", false);
            pdf.ShowProgress = x.B("ShowProgress", true);
            r.skipCurrentElement();
        } else if (tag == QLatin1String("Designer")) {
            designer.Font = x.Font();
            designer.Paper = x.En("Paper", kPapers, PaperSize::A4);
            designer.PageOrientation = x.En("Orientation", kOrient, Orientation::Portrait);
            designer.Margins = x.D("Margins", 10);
            // Keeps the designer's default extension when the attribute is absent; S alone would
            // replace it with an empty string.
            if (x.Has("Extension"))
                designer.Extension = x.S("Extension");
            r.skipCurrentElement();
        } else if (tag == QLatin1String("Variables")) {
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("Variable"))
                    Bad(r, QStringLiteral("se esperaba <Variable>"));
                ReportVariable v{x.U("Category"), x.U("Name"), {}};
                VarType t = x.En("Type", kVarTypes, VarType::Empty);
                UnicodeString text = x.U("Value");
                // A value that cannot be converted to its declared type raises an Exception
                // without a place in the file; it is raised again through Bad to add the line
                // number.
                try {
                    if (t == VarType::Null)
                        v.Value = Variant::Null();
                    else if (t == VarType::Date)
                        v.Value = dt::ParseIso(ustr::ToUtf8(text));
                    else if (t == VarType::String)
                        v.Value = text;
                    else if (t != VarType::Empty && t != VarType::Blob && t != VarType::Array)
                        v.Value = Variant(text).ConvertTo(t);
                } catch (const Exception& e) {
                    Bad(r, ToQ(e.Message()));
                }
                variables.push_back(std::move(v));
                r.skipCurrentElement();
            }
        } else if (tag == QLatin1String("Page")) {
            auto page = std::make_unique<ReportPage>(x.U("Name"));
            PaperSize paper = x.En("Paper", kPapers, PaperSize::A4);
            if (paper == PaperSize::Custom) {
                double pw = x.D("PaperWidth", 0), ph = x.D("PaperHeight", 0);
                // SetCustomPaper would refuse such a size as well, but without naming the line. An
                // absent width or height reads as 0 and is caught here.
                if (!(pw > 0) || !(ph > 0))
                    Bad(r, QStringLiteral("tamaño de papel no válido"));
                page->SetCustomPaper(pw, ph);
            } else {
                page->SetPaper(paper);
            }
            page->PageOrientation = x.En("Orientation", kOrient, Orientation::Portrait);
            page->MarginLeft = x.D("MarginLeft", 10);
            page->MarginTop = x.D("MarginTop", 10);
            page->MarginRight = x.D("MarginRight", 10);
            page->MarginBottom = x.D("MarginBottom", 10);
            // Band links wait here as names until the whole page is read, because a band may name
            // one that comes later, such as MasterData1 with Child2 as its child.
            struct Links {
                Band* band;
                QString master, child, header, footer;
            };
            std::vector<Links> links;
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("Band"))
                    Bad(r, QStringLiteral("se esperaba <Band>"));
                // The reference and the pointer kept in links stay valid while further bands are
                // added, since the page holds each band on the heap.
                Band& b = page->AddBand(x.En("Kind", kBandKinds, BandKind::MasterData), x.U("Name"),
                                        x.D("Height", 0));
                b.Top = x.D("Top", 0);
                b.Visible = x.B("Visible", true);
                b.CanStretch = x.B("CanStretch", false);
                b.DatasetName = x.U("Dataset");
                b.PrintIfDetailEmpty = x.B("PrintIfDetailEmpty", true);
                b.PrintIfEmpty = x.B("PrintIfEmpty", false);
                b.PrintOnFirstPage = x.B("PrintOnFirstPage", true);
                b.PrintOnLastPage = x.B("PrintOnLastPage", true);
                b.StartNewPage = x.B("StartNewPage", false);
                b.OutlineText = x.U("OutlineText");
                // The link names must be taken before the loop below, which moves the reader on to
                // the band's objects.
                links.push_back(
                    {&b, x.S("Master"), x.S("Child"), x.S("HeaderBand"), x.S("FooterBand")});
                while (r.readNextStartElement())
                    b.Add(x.Object());
            }
            // By now the reader has passed the page's bands, so the line number in an error no
            // longer points at the faulty one; the message names the band instead.
            for (const Links& l : links) {
                auto find = [&](const QString& n) -> Band* {
                    if (n.isEmpty())
                        return nullptr;
                    // With duplicate names the first band in page order is linked.
                    Band* b = page->FindBand(FromQ(n));
                    if (!b)
                        Bad(r, QStringLiteral("la banda %1 nombra una banda que no existe: %2")
                                   .arg(ToQ(l.band->Name), n));
                    return b;
                };
                l.band->Master = find(l.master);
                l.band->Child = find(l.child);
                l.band->HeaderBand = find(l.header);
                l.band->FooterBand = find(l.footer);
            }
            pages.push_back(std::move(page));
        } else {
            // Unknown top-level elements are skipped as well, while an unexpected element inside
            // Variables, Page or Band raises an error.
            r.skipCurrentElement(); // Datasets: bound in code
        }
    }
    // readNextStartElement returns false both at a proper end and on malformed XML. Without this
    // check a file cut off halfway could load as a shorter report.
    if (r.hasError())
        Bad(r, r.errorString());

    // Nothing is read from the file after this point. Assigning pages_ destroys the old pages, so
    // pointers to their bands and objects become invalid; datasets_ is left alone.
    Name = std::move(name);
    Title = std::move(title);
    PrintIfEmpty = printIfEmpty;
    Preview = preview;
    PdfSettings = pdf;
    Designer = designer;
    variables_ = std::move(variables);
    pages_ = std::move(pages);
}

void Report::SaveToFile(const QString& path) const {
    const QByteArray xml = SaveToXml();
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // open, a short write or a failed commit leaves an existing template intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        throw EReportError("No se puede guardar la plantilla "_us + FromQ(path) + u": " +
                           FromQ(f.errorString()));
}

void Report::LoadFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError("No se puede abrir la plantilla "_us + FromQ(path) + u": " +
                           FromQ(f.errorString()));
    // Errors in the content come from LoadFromXml and carry a line number but not the path.
    LoadFromXml(f.readAll());
}

} // namespace zrep
