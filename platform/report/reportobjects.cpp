/*
 * Implements the template's building blocks: objects that can copy themselves, bands that own
 * objects, and pages that own bands. The Add methods take ownership, set the back pointer to the
 * owner and return a reference that stays valid as the list grows, because the elements are held
 * by unique_ptr. Band order on a page carries meaning: MasterOf finds a detail band's master from
 * it unless one is set, and DetailsOf is its inverse. Paper sizes are kept in millimetres and
 * converted to units when asked for.
 */
#include "platform/report/reportobjects.h"
#include "platform/report/report.h"
#include <algorithm>

namespace zrep {

// Each class copies itself with its own type, so a copy made through a ReportObject pointer keeps
// the fields of the derived class.
std::unique_ptr<ReportObject> TextObject::Clone() const {
    return std::make_unique<TextObject>(*this);
}
std::unique_ptr<ReportObject> PictureObject::Clone() const {
    return std::make_unique<PictureObject>(*this);
}
std::unique_ptr<ReportObject> LineObject::Clone() const {
    return std::make_unique<LineObject>(*this);
}
std::unique_ptr<ReportObject> ShapeObject::Clone() const {
    return std::make_unique<ShapeObject>(*this);
}

Band::Band(BandKind kind, UnicodeString name, double height)
    : Name(std::move(name)), Height(height), kind_(kind) {}

bool Band::IsData() const {
    return kind_ == BandKind::MasterData || kind_ == BandKind::DetailData ||
           kind_ == BandKind::SubdetailData;
}

// obj must not be null; it is dereferenced before it is stored.
ReportObject& Band::Add(std::unique_ptr<ReportObject> obj) {
    obj->owner_ = this;
    objects_.push_back(std::move(obj));
    return *objects_.back();
}

// Hands ownership back to the caller; dropping the result destroys the object. Null means the
// object is not in this band.
std::unique_ptr<ReportObject> Band::Remove(ReportObject* obj) {
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [obj](const auto& p) { return p.get() == obj; });
    if (it == objects_.end())
        return nullptr;
    // Moved out before erase, which would otherwise destroy the object.
    std::unique_ptr<ReportObject> out = std::move(*it);
    objects_.erase(it);
    out->owner_ = nullptr;
    return out;
}

// Shared by the typed Add methods: sets name and geometry, then passes the object to Add. The cast
// back is sound because the object was created as T.
template <class T>
static T& Place(Band& b, UnicodeString name, double l, double t, double w, double h) {
    auto o = std::make_unique<T>();
    o->Name = std::move(name);
    o->Left = l;
    o->Top = t;
    o->Width = w;
    o->Height = h;
    return static_cast<T&>(b.Add(std::move(o)));
}

TextObject& Band::AddText(UnicodeString name, double left, double top, double width, double height,
                          UnicodeString text) {
    TextObject& t = Place<TextObject>(*this, std::move(name), left, top, width, height);
    t.Text = std::move(text);
    return t;
}

TextObject& Band::AddFieldText(UnicodeString name, double left, double top, double width,
                               double height, UnicodeString dataset, UnicodeString field) {
    TextObject& t = Place<TextObject>(*this, std::move(name), left, top, width, height);
    // Dataset Items and field Price give [Items."Price"]. The text is built first because the two
    // lines after it move the names away.
    t.Text = "["_us + dataset + u".\"" + field + u"\"]";
    t.DatasetName = std::move(dataset);
    t.DataField = std::move(field);
    return t;
}

PictureObject& Band::AddPicture(UnicodeString name, double left, double top, double width,
                                double height) {
    return Place<PictureObject>(*this, std::move(name), left, top, width, height);
}

LineObject& Band::AddLine(UnicodeString name, double x1, double y1, double x2, double y2) {
    // A line is stored as a start point and signed extents: from (10, 50) to (40, 20) gives width
    // 30 and height -30, so the direction is kept.
    return Place<LineObject>(*this, std::move(name), x1, y1, x2 - x1, y2 - y1);
}

ShapeObject& Band::AddShape(UnicodeString name, ShapeKind shape, double left, double top,
                            double width, double height) {
    ShapeObject& s = Place<ShapeObject>(*this, std::move(name), left, top, width, height);
    s.Shape = shape;
    return s;
}

// With duplicate names the first in the band's order is returned.
ReportObject* Band::FindObject(std::u16string_view name) const {
    for (const auto& o : objects_)
        if (ustr::SameTextAZ(o->Name, name))
            return o.get();
    return nullptr;
}

ReportPage::ReportPage(UnicodeString name) : Name(std::move(name)) {}

// Sizes are those of the upright sheet; WidthUnits and HeightUnits swap them for landscape. Custom
// keeps the current measures.
void ReportPage::SetPaper(PaperSize size) {
    paper_ = size;
    switch (size) {
    case PaperSize::Letter:
        paperW_ = 215.9;
        paperH_ = 279.4;
        break;
    case PaperSize::A4:
        paperW_ = 210.0;
        paperH_ = 297.0;
        break;
    case PaperSize::Legal:
        paperW_ = 215.9;
        paperH_ = 355.6;
        break;
    case PaperSize::Custom:
        break;
    }
}

void ReportPage::SetCustomPaper(double widthMm, double heightMm) {
    // Written as !(x > 0) so that NaN is refused too. The check comes before any change, so a
    // refused size leaves the paper as it was.
    if (!(widthMm > 0) || !(heightMm > 0))
        throw EReportError("El tamaño del papel debe ser mayor que cero"_us);
    paper_ = PaperSize::Custom;
    paperW_ = widthMm;
    paperH_ = heightMm;
}

// For A4 this converts 210 mm in portrait and 297 mm in landscape.
double ReportPage::WidthUnits() const {
    return (PageOrientation == Orientation::Portrait ? paperW_ : paperH_) * kUnitsPerMm;
}

double ReportPage::HeightUnits() const {
    return (PageOrientation == Orientation::Portrait ? paperH_ : paperW_) * kUnitsPerMm;
}

// A4 portrait with 10 mm margins left and right leaves 190 mm, given in units.
double ReportPage::BandWidth() const {
    return WidthUnits() - (MarginLeft + MarginRight) * kUnitsPerMm;
}

Band& ReportPage::AddBand(BandKind kind, UnicodeString name, double height) {
    bands_.push_back(std::make_unique<Band>(kind, std::move(name), height));
    bands_.back()->page_ = this;
    return *bands_.back();
}

Band* ReportPage::FindBand(std::u16string_view name) const {
    for (const auto& b : bands_)
        if (ustr::SameTextAZ(b->Name, name))
            return b.get();
    return nullptr;
}

// A master set on the band wins. Otherwise it is the nearest band before it of the level above: in
// the order master A, detail B, master C, detail D, B belongs to A and D to C. Null when none
// comes before it, or for other kinds of band.
Band* ReportPage::MasterOf(const Band* band) const {
    if (band->Master)
        return band->Master;
    BandKind wanted;
    if (band->Kind() == BandKind::DetailData)
        wanted = BandKind::MasterData;
    else if (band->Kind() == BandKind::SubdetailData)
        wanted = BandKind::DetailData;
    else
        return nullptr;
    Band* found = nullptr;
    for (const auto& b : bands_) {
        // Stopping at the band itself keeps later masters out; overwriting found leaves the
        // nearest earlier one.
        if (b.get() == band)
            break;
        if (b->Kind() == wanted)
            found = b.get();
    }
    return found;
}

// Asks MasterOf for each detail band, so set and positional links both count, and returns them in
// page order. A null master gives the detail bands that have none.
std::vector<Band*> ReportPage::DetailsOf(const Band* master) const {
    std::vector<Band*> out;
    for (const auto& b : bands_)
        if ((b->Kind() == BandKind::DetailData || b->Kind() == BandKind::SubdetailData) &&
            MasterOf(b.get()) == master)
            out.push_back(b.get());
    return out;
}

} // namespace zrep
