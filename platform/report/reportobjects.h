#pragma once
// The template of a report: pages, bands and the objects on them. Positions and sizes are in the
// template's unit, 1/96 inch; an object's Left and Top are relative to its band, a band's content
// is placed relative to the page's margins. Pages own their bands and bands own their objects;
// links between bands (master, child, header, footer) are plain pointers into the same page.
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace zrep {

constexpr double kUnitsPerInch = 96.0;
constexpr double kUnitsPerMm = 96.0 / 25.4;

using Color = std::uint32_t; // 0xAARRGGBB; alpha 0 is transparent
constexpr Color kBlack = 0xFF000000u;
constexpr Color kWhite = 0xFFFFFFFFu;
constexpr Color kTransparent = 0x00000000u;

struct FontSpec {
    UnicodeString Family = u"Arial";
    double Size = 10.0; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    Color TextColor = kBlack;
    bool operator==(const FontSpec&) const = default;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };
// Grow: the object grows to hold its text (never shrinks); ToBand: it reaches the band's bottom.
enum class StretchMode { None, Grow, ToBand };
// How an object moves when an object above it, overlapping it horizontally, grows: Always by the
// growth, WhenOverlapped only as far as the grown object now reaches into it, Never not at all.
enum class ShiftMode { Always, WhenOverlapped, Never };

enum class ObjectKind { Text, Picture, Line, Shape };

class Band;

class ReportObject {
public:
    virtual ~ReportObject() = default;
    virtual ObjectKind Kind() const = 0;
    virtual std::unique_ptr<ReportObject> Clone() const = 0;

    UnicodeString Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
    StretchMode Stretch = StretchMode::None;
    ShiftMode Shift = ShiftMode::Always;

    Band* Owner() const { return owner_; }

private:
    friend class Band;
    Band* owner_ = nullptr;
};

enum FrameSide : unsigned {
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15
};

// A text: fixed text with [expressions] in it, or (when DataField is set) the display text of a
// field of a report dataset.
class TextObject : public ReportObject {
public:
    ObjectKind Kind() const override { return ObjectKind::Text; }
    std::unique_ptr<ReportObject> Clone() const override;

    UnicodeString Text;
    UnicodeString DatasetName; // user name of a report dataset
    UnicodeString DataField;   // when set, the object prints the field's display text
    bool AllowExpressions = true;
    FontSpec Font;
    Color FillColor = kTransparent;
    HAlign HorzAlign = HAlign::Left;
    VAlign VertAlign = VAlign::Top;
    bool WordWrap = true;
    bool AutoWidth = false; // width follows the printed text (labels placed by position only)
    double GapX = 2.0, GapY = 1.0; // text inset from the object's edges
    unsigned Frame = FrameNone;
    double FrameWidth = 1.0;
    Color FrameColor = kBlack;
};

// A picture: the bytes of a PNG, JPEG or BMP image, fixed or read from a blob field.
class PictureObject : public ReportObject {
public:
    ObjectKind Kind() const override { return ObjectKind::Picture; }
    std::unique_ptr<ReportObject> Clone() const override;

    UnicodeString DatasetName;
    UnicodeString DataField;
    Blob Image;               // used when DataField is empty
    bool StretchImage = true; // scaled into the object's box
    bool KeepAspect = true;   // when scaled, the proportions stay
    bool Center = false;      // centred in the box, else at its top left
};

// A line from (Left, Top) to (Left + Width, Top + Height): a zero width draws it vertical, a zero
// height horizontal.
class LineObject : public ReportObject {
public:
    ObjectKind Kind() const override { return ObjectKind::Line; }
    std::unique_ptr<ReportObject> Clone() const override;

    double PenWidth = 1.0;
    Color PenColor = kBlack;
};

enum class ShapeKind { Rectangle, RoundRect, Ellipse, HorLine, VertLine };

class ShapeObject : public ReportObject {
public:
    ObjectKind Kind() const override { return ObjectKind::Shape; }
    std::unique_ptr<ReportObject> Clone() const override;

    ShapeKind Shape = ShapeKind::Rectangle;
    double PenWidth = 1.0;
    Color PenColor = kBlack;
    Color FillColor = kTransparent;
};

enum class BandKind {
    ReportTitle,   // once, at the top of the first page
    PageHeader,    // top of every page
    ColumnHeader,  // below the page header on every page
    MasterData,    // once per row of its dataset
    DetailData,    // once per row, for each row of its master band
    SubdetailData, // once per row, for each row of its master (a detail band)
    Header,        // printed before the rows of the data band it heads
    Footer,        // printed after the rows of the data band it closes
    Child,         // printed right after the band that names it as child
    ReportSummary, // once, after the last data band
    PageFooter     // bottom of every page
};

class ReportPage;

class Band {
public:
    Band(BandKind kind, UnicodeString name, double height);
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    BandKind Kind() const { return kind_; }
    void SetKind(BandKind k) { kind_ = k; }
    bool IsData() const;

    UnicodeString Name;
    double Height = 0;
    double Top = 0; // position in the design view only
    bool Visible = true;
    bool CanStretch = false;        // the band grows to hold its grown objects
    UnicodeString DatasetName;      // data bands; a data band without a dataset prints once
    bool PrintIfDetailEmpty = true; // a data band prints even when all its detail bands are empty
    bool PrintIfEmpty = false;      // header and footer print even when the dataset has no rows
    bool PrintOnFirstPage = true;   // page header and footer
    bool PrintOnLastPage = true;    // page footer
    bool StartNewPage = false;      // data bands: every row after the first starts a new page
    UnicodeString OutlineText;      // master bands: expression for the preview's outline entry

    // Links within the page. A detail band without a master belongs to the nearest master band
    // before it, a subdetail band to the nearest detail band before it.
    Band* Master = nullptr;
    Band* Child = nullptr;
    Band* HeaderBand = nullptr;
    Band* FooterBand = nullptr;

    TextObject& AddText(UnicodeString name, double left, double top, double width, double height,
                        UnicodeString text = {});
    // A text bound to a field: prints the field's display text.
    TextObject& AddFieldText(UnicodeString name, double left, double top, double width,
                             double height, UnicodeString dataset, UnicodeString field);
    PictureObject& AddPicture(UnicodeString name, double left, double top, double width,
                              double height);
    LineObject& AddLine(UnicodeString name, double x1, double y1, double x2, double y2);
    ShapeObject& AddShape(UnicodeString name, ShapeKind shape, double left, double top,
                          double width, double height);
    // Takes ownership; the object's owner becomes this band.
    ReportObject& Add(std::unique_ptr<ReportObject> obj);
    std::unique_ptr<ReportObject> Remove(ReportObject* obj);

    const std::vector<std::unique_ptr<ReportObject>>& Objects() const { return objects_; }
    ReportObject* FindObject(std::u16string_view name) const;
    ReportPage* Page() const { return page_; }

private:
    friend class ReportPage;
    BandKind kind_;
    std::vector<std::unique_ptr<ReportObject>> objects_;
    ReportPage* page_ = nullptr;
};

enum class PaperSize { Letter, A4, Legal, Custom };
enum class Orientation { Portrait, Landscape };

class ReportPage {
public:
    explicit ReportPage(UnicodeString name);
    ReportPage(const ReportPage&) = delete;
    ReportPage& operator=(const ReportPage&) = delete;

    UnicodeString Name;
    // Sets the named size (its portrait width and height in mm); Custom keeps the sizes given.
    void SetPaper(PaperSize size);
    void SetCustomPaper(double widthMm, double heightMm);
    PaperSize Paper() const { return paper_; }
    double PaperWidthMm() const { return paperW_; }  // portrait width
    double PaperHeightMm() const { return paperH_; } // portrait height
    Orientation PageOrientation = Orientation::Portrait;
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10; // mm

    // Page size as printed (orientation applied), in units.
    double WidthUnits() const;
    double HeightUnits() const;
    // Width between the margins, in units: the width of every band.
    double BandWidth() const;

    Band& AddBand(BandKind kind, UnicodeString name, double height);
    const std::vector<std::unique_ptr<Band>>& Bands() const { return bands_; }
    Band* FindBand(std::u16string_view name) const;
    // Detail bands run for each row of this band, in page order (explicit or implied master).
    std::vector<Band*> DetailsOf(const Band* master) const;
    // The master of a detail or subdetail band: its Master, or the nearest one above it.
    Band* MasterOf(const Band* band) const;

private:
    PaperSize paper_ = PaperSize::A4;
    double paperW_ = 210.0, paperH_ = 297.0;
    std::vector<std::unique_ptr<Band>> bands_;
};

// A report variable declared in the template; its stored value may be empty.
struct ReportVariable {
    UnicodeString Category;
    UnicodeString Name;
    Variant Value;
};

} // namespace zrep
