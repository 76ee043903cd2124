/*
 * Turns a report definition and its datasets into positioned items on prepared pages. Each report
 * page sorts its bands by role, then walks its master bands row by row, descending into their
 * details. Printing a band runs its handlers, evaluates its texts, lays out its objects, moves to
 * a new page if it does not fit, and only then emits items. The steps share the vertical position,
 * the page limit, the line number and the band counters, so their order matters. Cancelling from
 * the progress callback unwinds the whole build by exception.
 */
#include "platform/report/builder.h"
#include <QPageSize>
#include <algorithm>
#include <numeric>

namespace zrep {

namespace {

// Values with no printable text give an empty string, so AsString is asked only of the remaining
// types.
QString ValueText(const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Blob:
    case VarType::Array:
        return {};
    default:
        return ToQ(v.AsString());
    }
}

QPageSize PageSizeOf(const ReportPage& p) {
    switch (p.Paper()) {
    case PaperSize::Letter:
        return QPageSize(QPageSize::Letter);
    case PaperSize::A4:
        return QPageSize(QPageSize::A4);
    case PaperSize::Legal:
        return QPageSize(QPageSize::Legal);
    case PaperSize::Custom:
        break;
    }
    // ExactMatch keeps Qt from replacing a custom size with a standard one that is merely close to
    // it.
    return QPageSize(QSizeF(p.PaperWidthMm(), p.PaperHeightMm()), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

// Decides which texts feed an automatic outline entry. It looks only for a dot followed by a quote
// and does not parse the expression, so fixed labels are left out.
bool RefersToData(const ReportObject& o) {
    if (o.Kind() != ObjectKind::Text)
        return false;
    const auto& t = static_cast<const TextObject&>(o);
    return !t.DataField.empty() || t.Text.find(u".\"") != UnicodeString::npos;
}

} // namespace

ReportBuilder::ReportBuilder(Report& report, PreparedReport& out) : rep_(report), out_(out) {}

// Returns false only on cancellation, and the pages built so far then stay in the output. A before
// handler that declines printing gives true with the output untouched. Other errors pass through
// to the caller.
bool ReportBuilder::Run() {
    bool print = true;
    if (rep_.before_)
        rep_.before_(rep_, print);
    if (!print)
        return true;
    // The clock is read once, so the date and time agree on every page however long the build
    // takes.
    started_ = dt::Now();
    date_ = ToQ(dt::DateToStr(started_));
    time_ = ToQ(dt::TimeToStr(started_));
    out_.Name = ToQ(rep_.Name);
    try {
        for (auto& p : rep_.pages_)
            BuildPage(*p);
    } catch (const Cancelled&) {
        return false;
    }
    return true;
}

// Band slots are reset for each report page, but the page number and the band counters are not:
// they run on through the whole report.
void ReportBuilder::BuildPage(ReportPage& page) {
    page_ = &page;
    title_ = header_ = column_ = footer_ = summary_ = nullptr;
    std::vector<Band*> masters;
    for (const auto& b : page.Bands()) {
        Band* band = b.get();
        // When a page has several bands of one kind, the first one takes the slot and the others
        // are ignored.
        auto first = [band](Band*& slot) {
            if (!slot)
                slot = band;
        };
        switch (band->Kind()) {
        case BandKind::ReportTitle:
            first(title_);
            break;
        case BandKind::PageHeader:
            first(header_);
            break;
        case BandKind::ColumnHeader:
            first(column_);
            break;
        case BandKind::PageFooter:
            first(footer_);
            break;
        case BandKind::ReportSummary:
            first(summary_);
            break;
        case BandKind::MasterData:
            masters.push_back(band);
            break;
        case BandKind::DetailData:
        case BandKind::SubdetailData:
            if (!page.MasterOf(band))
                throw EReportError("La banda "_us + band->Name + u" no tiene banda maestra");
            break;
        default:
            break;
        }
        // A chain of child bands must end.
        const Band* c = band->Child;
        // PrintBand recurses along Child, so a cycle would never end. On a page with 3 bands, a
        // fourth step proves that some band was visited twice.
        for (std::size_t n = 0; c; c = c->Child)
            if (++n > page.Bands().size())
                throw EReportError("Las bandas hijas de "_us + band->Name + u" forman un ciclo");
    }
    // Only the first master is examined. If it has no rows, this report page yields no prepared
    // page at all, not even its title.
    if (!rep_.PrintIfEmpty && !masters.empty() && !masters.front()->DatasetName.empty()) {
        IReportData& ds = Dataset(masters.front()->DatasetName, masters.front()->Name);
        ds.First();
        if (ds.Eof())
            return;
    }
    firstPage_ = true;
    StartPage();
    for (Band* m : masters) {
        topLevel_ = m;
        Walk(*m);
    }
    topLevel_ = nullptr;
    if (summary_)
        PrintBand(*summary_);
    // "Last" means the last page of this report page, not of the whole report.
    EndPage(true);
}

void ReportBuilder::Walk(Band& band) {
    const std::vector<Band*> details = page_->DetailsOf(&band);
    const int savedLine = line_;
    if (band.DatasetName.empty()) {
        if (band.HeaderBand)
            PrintBand(*band.HeaderBand);
        line_ = 1;
        PrintRow(band, details);
        line_ = savedLine;
        if (band.FooterBand)
            PrintBand(*band.FooterBand);
        return;
    }
    IReportData& ds = Dataset(band.DatasetName, band.Name);
    // Rewinding matters for details: the same dataset is walked again for each master row, and the
    // previous walk left it at its end.
    ds.First();
    if (ds.Eof()) {
        if (band.PrintIfEmpty) {
            if (band.HeaderBand)
                PrintBand(*band.HeaderBand);
            if (band.FooterBand)
                PrintBand(*band.FooterBand);
        }
        return;
    }
    // The snapshot is taken before the header and rows print, so that a COUNT in this band's
    // footer can subtract what earlier walks had counted.
    if (band.FooterBand)
        walkStart_[&band] = counts_;
    if (band.HeaderBand)
        PrintBand(*band.HeaderBand);
    int row = 0;
    while (!ds.Eof()) {
        ++row;
        // The first row never forces a page, and a page still without data is used as it is, which
        // avoids blank pages.
        if (band.StartNewPage && row > 1 && pageHasData_)
            NewPage();
        line_ = row;
        // A row skipped for having no details still uses up its line number: if row 2 is skipped,
        // the lines printed are 1 and 3.
        if (band.PrintIfDetailEmpty || details.empty() || !AllEmpty(details))
            PrintRow(band, details);
        // Rows of detail bands are not counted, only those of the master being walked by
        // BuildPage.
        if (&band == topLevel_) {
            ++progress_.MasterRows;
            Progress();
        }
        ds.Next();
    }
    line_ = savedLine;
    if (band.FooterBand)
        PrintBand(*band.FooterBand);
}

// A detail without a dataset counts as not empty, since Walk prints it once regardless. The check
// moves the detail cursors, which is harmless because Walk rewinds them.
bool ReportBuilder::AllEmpty(const std::vector<Band*>& details) {
    for (Band* d : details) {
        if (d->DatasetName.empty())
            return false;
        IReportData& ds = Dataset(d->DatasetName, d->Name);
        ds.First();
        if (!ds.Eof())
            return false;
    }
    return true;
}

// The details are walked even when the band itself was skipped; only the outline entry depends on
// a MasterData band having printed.
void ReportBuilder::PrintRow(Band& band, const std::vector<Band*>& details) {
    PrintInfo info;
    const int row = line_;
    if (PrintBand(band, &info) && band.Kind() == BandKind::MasterData) {
        OutlineEntry e;
        e.Page = info.Page;
        e.Y = info.Y;
        if (!band.OutlineText.empty()) {
            e.Text = Expand(band.OutlineText, band, band.Name);
        } else {
            QStringList parts;
            // Matching the print number separates this row from the band's other rows on the page
            // and from its child bands, which get numbers of their own.
            for (const PreparedItem& it : out_.Pages[static_cast<std::size_t>(info.Page)].Items) {
                if (it.BandPrint != info.Print || it.Kind != ItemKind::Text)
                    continue;
                ReportObject* o = band.FindObject(FromQ(it.Object));
                if (o && RefersToData(*o))
                    parts << it.Text.simplified();
            }
            parts.removeAll(QString());
            // With a fixed "Folio:" and data texts "0012" and "Ana", the entry reads "0012 Ana".
            // If no data text is left, it is the band's name and line number.
            e.Text = parts.isEmpty() ? ToQ(band.Name) + QLatin1Char(' ') + QString::number(row)
                                     : parts.join(QLatin1Char(' '));
        }
        out_.Outline.push_back(e);
    }
    for (Band* d : details)
        Walk(*d);
}

// Prints one band and then its child chain, returning false if the band was skipped, in which case
// the children are skipped too. `info` receives the place of this band, not of its children.
bool ReportBuilder::PrintBand(Band& band, PrintInfo* info) {
    // The reference is held across NewPage, which prints other bands and may add counters, so
    // counts_ must be a container whose references survive insertion.
    Counts& c = counts_[&band];
    ++c.All;
    auto skipped = [&c] {
        // Page counters are raised only once the band's page is settled. Raised at the top, they
        // would be cleared by a page change below and the band would be missing from the page it
        // lands on.
        ++c.PageAll;
        return false;
    };
    if (!band.Visible)
        return skipped();
    if (const auto* h = HandlerOf(&band, band.Name)) {
        BeforePrintEvent e{rep_, band, nullptr, true};
        (*h)(e);
        // A handler can stop the band either through the event or by hiding the band itself, so
        // both are tested.
        if (!e.Print || !band.Visible)
            return skipped();
    }
    // Objects that will not print keep their slot, because the indexes from ShiftParents refer to
    // positions in band.Objects().
    Laid laid;
    laid.Objs.reserve(band.Objects().size());
    for (const auto& o : band.Objects()) {
        Placed p;
        p.Obj = o.get();
        p.Print = o->Visible;
        if (p.Print) {
            // Object handlers run before Evaluate, so their changes to texts and sizes take
            // effect. They are not run again when the band moves to another page.
            if (const auto* h = HandlerOf(o.get(), o->Name)) {
                BeforePrintEvent e{rep_, band, o.get(), true};
                (*h)(e);
                p.Print = e.Print && o->Visible;
            }
        }
        laid.Objs.push_back(std::move(p));
    }
    Evaluate(band, laid);
    Layout(band, laid);
    const bool isFooter = &band == footer_;
    // A band taller than the page is printed on a page without data instead of starting new ones
    // for ever. Frame bands never break, since they are printed from within StartPage and EndPage.
    // The 0.01 absorbs rounding: a band ending at 150 still fits a limit of 149.995.
    if (!inFrame_ && pageHasData_ && y_ + laid.Height > limit_ + 0.01) {
        // The band moves whole to the next page; its texts are read again for that page.
        NewPage();
        Evaluate(band, laid);
        Layout(band, laid);
    }
    // The page footer hangs from the bottom margin and leaves y_ alone: with a page height of
    // 1000, a margin of 40 and a footer of 30, it starts at 930.
    const double y =
        isFooter ? page_->HeightUnits() - page_->MarginBottom * kUnitsPerMm - laid.Height : y_;
    Emit(band, laid, y);
    if (info) {
        // Noted before the child prints, as the child may open another page.
        info->Page = out_.PageCount() - 1;
        info->Y = y;
        info->Print = bandPrints_;
    }
    if (!isFooter)
        y_ = y + laid.Height;
    if (!inFrame_)
        pageHasData_ = true;
    // Raised after the texts were evaluated, so a COUNT of printed bands inside the band itself
    // does not include the current print, whereas All, raised on entry, does.
    ++c.Printed;
    ++c.PagePrinted;
    ++c.PageAll;
    ++progress_.BandsPrinted;
    if (band.Child)
        PrintBand(*band.Child);
    return true;
}

// Fills in text, font, line breaks and width, which Layout needs before it can compute heights. It
// can be repeated for the same band, as it overwrites its earlier results.
void ReportBuilder::Evaluate(Band& band, Laid& laid) {
    for (Placed& p : laid.Objs) {
        p.Width = p.Obj->Width;
        if (!p.Print || p.Obj->Kind() != ObjectKind::Text)
            continue;
        auto& t = static_cast<TextObject&>(*p.Obj);
        p.Text = Expand(t, band);
        p.Font = meas_.FontIndex(out_.Fonts, t.Font);
        // An auto-width text is measured unwrapped and takes its widest line plus both gaps: 40
        // with a gap of 2 gives 44.
        if (t.AutoWidth) {
            p.Lines = meas_.Break(p.Font, p.Text, 0, false);
            p.Width = p.Lines.Widest + 2 * t.GapX;
        } else {
            p.Lines = meas_.Break(p.Font, p.Text, t.Width - 2 * t.GapX, t.WordWrap);
        }
    }
}

// For each object, lists those that can push it down: they start above it, end no lower than its
// top, and overlap it horizontally. With tops 0 and 20, the upper one 20 high, and spans 30 to 80
// and 0 to 50, the upper is a parent; at 50 to 80 it would only touch and is not. The result is
// cached from the sizes seen at the band's first layout, so later moves by handlers do not change
// it.
const std::vector<std::vector<int>>& ReportBuilder::ShiftParents(const Band& band) {
    auto it = shiftParents_.find(&band);
    if (it != shiftParents_.end())
        return it->second;
    const auto& objs = band.Objects();
    std::vector<std::vector<int>> parents(objs.size());
    // Widths and heights may be negative: a left of 100 with a width of -30 becomes 70 to 100.
    auto span = [](double a, double len) {
        return std::make_pair(std::min(a, a + len), std::max(a, a + len));
    };
    for (std::size_t i = 0; i < objs.size(); ++i) {
        auto [il, ir] = span(objs[i]->Left, objs[i]->Width);
        auto [it_, ib] = span(objs[i]->Top, objs[i]->Height);
        (void)ib;
        for (std::size_t j = 0; j < objs.size(); ++j) {
            if (i == j)
                continue;
            auto [jl, jr] = span(objs[j]->Left, objs[j]->Width);
            auto [jt, jb] = span(objs[j]->Top, objs[j]->Height);
            if (jt < it_ && jb <= it_ + 0.01 && jl < ir && jr > il)
                parents[i].push_back(static_cast<int>(j));
        }
    }
    return shiftParents_.emplace(&band, std::move(parents)).first->second;
}

// The name is converted once per component and then reused for its items, so a rename during the
// build has no effect after first use.
const QString& ReportBuilder::NameOf(const void* component, const UnicodeString& name) {
    auto it = names_.find(component);
    if (it == names_.end())
        it = names_.emplace(component, ToQ(name)).first;
    return it->second;
}

// Caches the lookup by name, including the answer that there is no handler; one registered after
// the component's first lookup is not seen.
const Report::BeforePrintHandler* ReportBuilder::HandlerOf(const void* component,
                                                           const UnicodeString& name) {
    auto it = handlers_.find(component);
    if (it == handlers_.end())
        it = handlers_.emplace(component, rep_.FindBeforePrint(name)).first;
    return it->second;
}

// Works in a fixed order: grow the texts, push objects down, settle the band height, then size the
// objects that follow the band. Each step reads the results of the one before.
void ReportBuilder::Layout(Band& band, Laid& laid) {
    const auto& parents = ShiftParents(band);
    const std::size_t n = laid.Objs.size();
    for (Placed& p : laid.Objs) {
        p.Top = p.Obj->Top;
        p.Height = p.Obj->Height;
        if (p.Print && p.Obj->Stretch == StretchMode::Grow && p.Obj->Kind() == ObjectKind::Text) {
            const auto& t = static_cast<const TextObject&>(*p.Obj);
            // Three lines of 12 with a gap of 1 need 38, so a text designed 20 high grows to 38.
            // The design height remains the minimum.
            double need = static_cast<double>(p.Lines.Lines.size()) *
                              out_.Fonts[static_cast<std::size_t>(p.Font)].LineHeight +
                          2 * t.GapY;
            p.Height = std::max(p.Height, need);
        }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Parents start strictly above the objects they push, so going from top to bottom gives each
    // parent its final position before anything reads it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::min(laid.Objs[a].Obj->Top, laid.Objs[a].Obj->Top + laid.Objs[a].Obj->Height) <
               std::min(laid.Objs[b].Obj->Top, laid.Objs[b].Obj->Top + laid.Objs[b].Obj->Height);
    });
    for (std::size_t i : order) {
        Placed& b = laid.Objs[i];
        if (!b.Print || b.Obj->Shift == ShiftMode::Never)
            continue;
        double shift = 0;
        for (int j : parents[i]) {
            const Placed& a = laid.Objs[static_cast<std::size_t>(j)];
            // A hidden object pushes nothing, even if it lies above.
            if (!a.Print)
                continue;
            double bottom = std::max(a.Top, a.Top + a.Height);
            // Take a parent designed from 0 to 20 that grew to 38, and an object at 25. With
            // Always it moves by the parent's growth, 18, to 43, keeping the distance. Otherwise
            // it moves only as far as the parent reaches past it, 13, to 38. The largest shift
            // among the parents wins, and it is never negative.
            if (b.Obj->Shift == ShiftMode::Always)
                shift = std::max(shift, bottom - std::max(a.Obj->Top, a.Obj->Top + a.Obj->Height));
            else
                shift = std::max(shift, bottom - std::min(b.Obj->Top, b.Obj->Top + b.Obj->Height));
        }
        b.Top = b.Obj->Top + shift;
    }
    // The band never shrinks below its design height. ToBand objects are left out of the maximum
    // because their own height is derived from it just below.
    double h = band.Height;
    if (band.CanStretch)
        for (const Placed& p : laid.Objs)
            if (p.Print && p.Obj->Stretch != StretchMode::ToBand)
                h = std::max(h, std::max(p.Top, p.Top + p.Height));
    for (Placed& p : laid.Objs)
        if (p.Obj->Stretch == StretchMode::ToBand)
            p.Height = std::max(0.0, h - p.Top);
    laid.Height = h;
}

// Turns the laid-out objects into items on the last prepared page, with `y` as the band's top. The
// print number rises even if no item results, so PrintBand can report it straight afterwards.
void ReportBuilder::Emit(Band& band, const Laid& laid, double y) {
    ++bandPrints_;
    const double x0 = page_->MarginLeft * kUnitsPerMm;
    PreparedPage& pg = out_.Pages.back();
    for (const Placed& p : laid.Objs) {
        if (!p.Print)
            continue;
        const ReportObject& o = *p.Obj;
        PreparedItem it;
        it.Object = NameOf(&o, o.Name);
        it.BandName = NameOf(&band, band.Name);
        it.BandPrint = bandPrints_;
        it.Rect = QRectF(x0 + o.Left, y + p.Top, p.Width, p.Height);
        switch (o.Kind()) {
        case ObjectKind::Text: {
            const auto& t = static_cast<const TextObject&>(o);
            // A text with nothing to show is dropped, but an empty one with a fill or frame stays,
            // since its box is visible.
            if (p.Text.isEmpty() && (t.FillColor >> 24) == 0 && t.Frame == FrameNone)
                continue;
            it.Kind = ItemKind::Text;
            it.Text = p.Text;
            it.Lines = p.Lines.Lines;
            it.LineWidths = p.Lines.Widths;
            it.Font = p.Font;
            it.TextColor = t.Font.TextColor;
            it.Fill = t.FillColor;
            it.HorzAlign = t.HorzAlign;
            it.VertAlign = t.VertAlign;
            it.GapX = t.GapX;
            it.GapY = t.GapY;
            it.Frame = t.Frame;
            it.PenWidth = t.FrameWidth;
            it.PenColor = t.FrameColor;
            double contentH = static_cast<double>(p.Lines.Lines.size()) *
                              out_.Fonts[static_cast<std::size_t>(p.Font)].LineHeight;
            const double widest = p.Lines.Widest;
            // Clipping is requested when the content exceeds the inner box by more than half a
            // unit: 36 of text in a height of 20 with gaps of 1 is compared with 18.5 and clipped.
            it.Clip = contentH > p.Height - 2 * t.GapY + 0.5 || widest > p.Width - 2 * t.GapX + 0.5;
            break;
        }
        case ObjectKind::Picture: {
            const auto& pic = static_cast<const PictureObject&>(o);
            it.Image = Picture(pic);
            if (!it.Image)
                continue;
            it.Kind = ItemKind::Image;
            it.StretchImage = pic.StretchImage;
            it.KeepAspect = pic.KeepAspect;
            it.Center = pic.Center;
            break;
        }
        case ObjectKind::Line: {
            const auto& l = static_cast<const LineObject&>(o);
            it.Kind = ItemKind::Line;
            it.PenWidth = l.PenWidth;
            it.PenColor = l.PenColor;
            break;
        }
        case ObjectKind::Shape: {
            const auto& s = static_cast<const ShapeObject&>(o);
            it.PenWidth = s.PenWidth;
            it.PenColor = s.PenColor;
            it.Fill = s.FillColor;
            switch (s.Shape) {
            case ShapeKind::Rectangle:
                it.Kind = ItemKind::Rect;
                break;
            case ShapeKind::RoundRect:
                it.Kind = ItemKind::RoundRect;
                break;
            case ShapeKind::Ellipse:
                it.Kind = ItemKind::Ellipse;
                break;
            case ShapeKind::HorLine:
                it.Kind = ItemKind::Line;
                // A line shape is reduced to the middle of its box: top 10 and height 6 give a
                // line at 13.
                it.Rect = QRectF(it.Rect.left(), it.Rect.center().y(), it.Rect.width(), 0);
                break;
            case ShapeKind::VertLine:
                it.Kind = ItemKind::Line;
                it.Rect = QRectF(it.Rect.center().x(), it.Rect.top(), 0, it.Rect.height());
                break;
            }
            break;
        }
        }
        pg.Items.push_back(std::move(it));
    }
}

// Opens a page and prints its title, header and column header. The page must be in the output
// before any of them, because Emit writes to the last one.
void ReportBuilder::StartPage() {
    PreparedPage pp;
    pp.Size = PageSizeOf(*page_);
    pp.Orientation = page_->PageOrientation == Orientation::Portrait ? QPageLayout::Portrait
                                                                     : QPageLayout::Landscape;
    pp.Width = page_->WidthUnits();
    pp.Height = page_->HeightUnits();
    out_.Pages.push_back(std::move(pp));
    ++pageNo_;
    ++progress_.Pages;
    y_ = page_->MarginTop * kUnitsPerMm;
    // The footer's design height is reserved on each page, including those where the footer does
    // not print.
    limit_ = page_->HeightUnits() - page_->MarginBottom * kUnitsPerMm -
             (footer_ ? footer_->Height : 0.0);
    // Cleared before the frame bands print, so that they count towards the new page.
    for (auto& [band, c] : counts_)
        c.PagePrinted = c.PageAll = 0;
    pageHasData_ = false;
    // While set, PrintBand neither breaks the page nor marks it as holding data, so a page with
    // just its headings still counts as unused.
    inFrame_ = true;
    if (title_ && firstPage_)
        PrintBand(*title_);
    if (header_ && (!firstPage_ || header_->PrintOnFirstPage))
        PrintBand(*header_);
    if (column_)
        PrintBand(*column_);
    inFrame_ = false;
    Progress();
}

// On a single-page result the footer needs both permissions, for the first and for the last page.
// firstPage_ is cleared only here, after header and footer have both tested it.
void ReportBuilder::EndPage(bool last) {
    if (footer_ && (!firstPage_ || footer_->PrintOnFirstPage) &&
        (!last || footer_->PrintOnLastPage)) {
        inFrame_ = true;
        PrintBand(*footer_);
        inFrame_ = false;
    }
    firstPage_ = false;
}

void ReportBuilder::NewPage() {
    EndPage(false);
    StartPage();
}

// Throws Cancelled when the callback asks to stop; Run catches it, so callers in between need no
// checks.
void ReportBuilder::Progress() {
    if (!rep_.progress_)
        return;
    bool cancel = false;
    rep_.progress_(progress_, cancel);
    if (cancel)
        throw Cancelled{};
}

// Never returns null: an unknown name throws, with `who` telling the user which component asked
// for it.
IReportData& ReportBuilder::Dataset(std::u16string_view name, const UnicodeString& who) {
    IReportData* d = rep_.FindDataset(name);
    if (!d)
        throw EReportError(who + u": el informe no tiene el conjunto de datos \"" +
                           UnicodeString(name) + u"\"");
    return *d;
}

// Uses the raw field value, unlike a text bound through DataField, which takes the dataset's
// display text.
QString ReportBuilder::FieldText(const UnicodeString& ds, const UnicodeString& field,
                                 const UnicodeString& who) {
    IReportData& d = Dataset(ds, who);
    if (d.FieldIndex(field) < 0)
        throw EReportError(who + u": el conjunto de datos \"" + ds + u"\" no tiene el campo \"" +
                           field + u"\"");
    return ValueText(d.Value(field));
}

// A bound field takes precedence over the object's own text. With expressions disallowed, brackets
// are printed as they are.
QString ReportBuilder::Expand(const TextObject& t, const Band& band) {
    if (!t.DataField.empty()) {
        IReportData& d = Dataset(t.DatasetName, t.Name);
        if (d.FieldIndex(t.DataField) < 0)
            throw EReportError(t.Name + u": el conjunto de datos \"" + t.DatasetName +
                               u"\" no tiene el campo \"" + t.DataField + u"\"");
        return ToQ(d.DisplayText(t.DataField));
    }
    if (!t.AllowExpressions)
        return ToQ(t.Text);
    return Expand(t.Text, band, t.Name);
}

QString ReportBuilder::Expand(const UnicodeString& text, const Band& band,
                              const UnicodeString& who) {
    if (text.find(u'[') == UnicodeString::npos)
        return ToQ(text);
    // Parsed segments are cached by the text itself, so rows and components with equal texts share
    // one parse. A text that fails to parse is not cached, and the error is raised again with the
    // component's name in front.
    auto it = parsed_.find(text);
    if (it == parsed_.end()) {
        try {
            it = parsed_.emplace(text, ParseText(text)).first;
        } catch (const EReportError& e) {
            throw EReportError(who + u": " + e.Message());
        }
    }
    QString out;
    for (const TextSegment& s : it->second) {
        switch (s.What) {
        case TextSegment::Literal:
            out += ToQ(s.Text);
            break;
        case TextSegment::FieldValue:
            out += FieldText(s.Dataset, s.Field, who);
            break;
        case TextSegment::Page:
            out += QString::number(pageNo_);
            break;
        case TextSegment::Line:
            out += QString::number(line_);
            break;
        case TextSegment::Date:
            out += date_;
            break;
        case TextSegment::Time:
            out += time_;
            break;
        case TextSegment::Title:
            out += ToQ(rep_.Title);
            break;
        case TextSegment::Count:
            out += QString::number(Count(s, band, who));
            break;
        case TextSegment::Variable: {
            const ReportVariable* declared = nullptr;
            for (const auto& v : rep_.variables_)
                if (v.Name == s.Text)
                    declared = &v;
            // The callback starts from the declared value, or from an empty one, and may replace
            // it. An undeclared variable that is still empty afterwards is an error, while a
            // declared one may print as nothing.
            Variant value = declared ? declared->Value : Variant();
            if (rep_.getValue_)
                rep_.getValue_(s.Text, value);
            if (value.IsEmpty() && !declared)
                throw EReportError(who + u": variable no declarada \"" + s.Text + u"\"");
            out += ValueText(value);
            break;
        }
        }
    }
    return out;
}

// Flag 1 includes skipped prints, and flag 2 asks for the running total wherever the text stands.
// Without flag 2 the container decides: page headers, column headers and page footers count the
// current page, a Footer counts since its data band's walk began, and other bands get the running
// total.
int ReportBuilder::Count(const TextSegment& s, const Band& container, const UnicodeString& who) {
    const Band* counted = rep_.FindBand(s.Text);
    if (!counted)
        throw EReportError(who + u": COUNT nombra una banda que no existe (" + s.Text + u")");
    const Counts& c = counts_[counted];
    const bool all = (s.Flags & 1) != 0;
    if (s.Flags & 2)
        return all ? c.All : c.Printed;
    switch (container.Kind()) {
    case BandKind::PageFooter:
    case BandKind::PageHeader:
    case BandKind::ColumnHeader:
        return all ? c.PageAll : c.PagePrinted;
    case BandKind::Footer:
        for (const auto& [data, snap] : walkStart_) {
            if (data->FooterBand != &container)
                continue;
            auto f = snap.find(counted);
            // A band missing from the snapshot had not been counted yet and starts from zero. If
            // it stood at 4 when the walk began and is at 7 now, the footer shows 3.
            Counts start = f == snap.end() ? Counts{} : f->second;
            return all ? c.All - start.All : c.Printed - start.Printed;
        }
        break;
    default:
        break;
    }
    return all ? c.All : c.Printed;
}

std::shared_ptr<const QImage> ReportBuilder::Picture(const PictureObject& p) {
    // Must live as long as `bytes`, which may point to the blob inside it.
    Variant owned;
    const Blob* bytes = &p.Image;
    if (!p.DataField.empty()) {
        IReportData& d = Dataset(p.DatasetName, p.Name);
        if (d.FieldIndex(p.DataField) < 0)
            throw EReportError(p.Name + u": el conjunto de datos \"" + p.DatasetName +
                               u"\" no tiene el campo \"" + p.DataField + u"\"");
        owned = d.Value(p.DataField);
        if (owned.Type() != VarType::Blob)
            return nullptr;
        bytes = &owned.AsBlob();
    }
    if (bytes->empty())
        return nullptr;
    // The key is the whole image content, so one logo repeated on many pages or objects is decoded
    // once and shared.
    std::string key(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto it = images_.find(key);
    if (it != images_.end())
        return it->second;
    QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()),
                                  static_cast<int>(bytes->size()));
    std::shared_ptr<const QImage> shared =
        img.isNull() ? nullptr : std::make_shared<const QImage>(std::move(img));
    // Data that cannot be decoded is remembered as null, so it is not tried again for each row.
    images_.emplace(std::move(key), shared);
    return shared;
}

} // namespace zrep
