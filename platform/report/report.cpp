/*
 * Holds a report's template, datasets, variables and handlers, and runs builds whose pages go into
 * prepared_, which the preview, PDF export and printing all read. PrepareReport does the build: it
 * saves the template, lets ReportBuilder append pages, then restores the template and drops the
 * new pages if the build fails or is cancelled. ShowReport wraps that in a progress dialog by
 * replacing progress_ for the time of the build, then opens or refreshes the single preview
 * window. Datasets are held as plain pointers, and the preview through a QPointer that clears
 * itself when the window is deleted.
 */
#include "platform/report/report.h"
#include "platform/report/builder.h"
#include "platform/report/dialogs.h"
#include "platform/report/output.h"
#include "platform/report/preview.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

namespace zrep {

namespace {

// The template as it was before a build; before-print handlers may change objects and bands, and
// the build must leave the template as the designer and the next build expect it.
class TemplateSnapshot {
public:
    // Keeps raw pointers to the live bands and objects, so none of them may be removed from the
    // template while the snapshot exists.
    explicit TemplateSnapshot(const Report& rep) {
        for (const auto& page : rep.Pages())
            for (const auto& band : page->Bands()) {
                bands_.push_back({band.get(), band->Visible, band->Height});
                for (const auto& o : band->Objects())
                    objects_.emplace_back(o.get(), o->Clone());
            }
    }
    // Runs on success, cancellation and exceptions alike. Of a band only Visible and Height are
    // put back; objects are restored whole.
    ~TemplateSnapshot() {
        for (const BandState& b : bands_) {
            b.band->Visible = b.visible;
            b.band->Height = b.height;
        }
        for (auto& [live, saved] : objects_) {
            switch (live->Kind()) {
            case ObjectKind::Text:
                Assign<TextObject>(live, *saved);
                break;
            case ObjectKind::Picture:
                Assign<PictureObject>(live, *saved);
                break;
            case ObjectKind::Line:
                Assign<LineObject>(live, *saved);
                break;
            case ObjectKind::Shape:
                Assign<ShapeObject>(live, *saved);
                break;
            }
        }
    }

private:
    // Assigns into the live object instead of replacing it, so pointers to it stay valid. T must
    // be the class that Kind() reports, since the casts are unchecked.
    template <class T> static void Assign(ReportObject* live, const ReportObject& saved) {
        *static_cast<T*>(live) = static_cast<const T&>(saved);
    }
    struct BandState {
        Band* band;
        bool visible;
        double height;
    };
    std::vector<BandState> bands_;
    std::vector<std::pair<ReportObject*, std::unique_ptr<ReportObject>>> objects_;
};

} // namespace

Report::Report() : printers_(std::make_shared<PrinterDialogs>()) {}

// The preview refers to this report, so it must not outlive it. The pointer is already null if the
// window was closed and deleted.
Report::~Report() {
    if (preview_)
        delete preview_.data();
}

ReportPage& Report::AddPage(UnicodeString name) {
    pages_.push_back(std::make_unique<ReportPage>(std::move(name)));
    return *pages_.back();
}

void Report::ClearTemplate() {
    pages_.clear();
    variables_.clear();
}

Band* Report::FindBand(std::u16string_view name) const {
    for (const auto& p : pages_)
        if (Band* b = p->FindBand(name))
            return b;
    return nullptr;
}

ReportObject* Report::FindObject(std::u16string_view name) const {
    for (const auto& p : pages_)
        for (const auto& b : p->Bands())
            if (ReportObject* o = b->FindObject(name))
                return o;
    return nullptr;
}

TextObject* Report::FindText(std::u16string_view name) const {
    ReportObject* o = FindObject(name);
    return o && o->Kind() == ObjectKind::Text ? static_cast<TextObject*>(o) : nullptr;
}

void Report::AddVariable(UnicodeString category, UnicodeString name, Variant value) {
    // A variable declared again keeps its place in the list and takes the new category and value.
    for (auto& v : variables_)
        if (v.Name == name) {
            v.Category = std::move(category);
            v.Value = std::move(value);
            return;
        }
    variables_.push_back({std::move(category), std::move(name), std::move(value)});
}

void Report::AddDataset(UnicodeString userName, IReportData* data) {
    // Adding a known name again points it at the new dataset instead of making a second entry.
    for (auto& d : datasets_)
        if (ustr::SameTextAZ(d.first, userName)) {
            d.second = data;
            return;
        }
    datasets_.emplace_back(std::move(userName), data);
}

IReportData* Report::FindDataset(std::u16string_view userName) const {
    for (const auto& d : datasets_)
        if (ustr::SameTextAZ(d.first, userName))
            return d.second;
    return nullptr;
}

void Report::SetBeforePrint(const UnicodeString& componentName, BeforePrintHandler handler) {
    // Keys are upper-cased here and in FindBeforePrint, so "Band1" and "BAND1" share one handler.
    if (handler)
        handlers_[ustr::UpperAZ(componentName)] = std::move(handler);
    else
        handlers_.erase(ustr::UpperAZ(componentName));
}

// The pointer leads into the map and holds until that entry is erased; setting the handler again
// replaces what it points to.
const Report::BeforePrintHandler* Report::FindBeforePrint(std::u16string_view name) const {
    if (handlers_.empty())
        return nullptr;
    auto it = handlers_.find(ustr::UpperAZ(name));
    return it == handlers_.end() ? nullptr : &it->second;
}

bool Report::PrepareReport(bool clearPrevious) {
    if (clearPrevious)
        prepared_.Clear();
    // Counted after the optional clear, so these are the pages to keep: with 3 old pages and a
    // build that fails after adding 2, resize goes from 5 back to 3.
    const std::size_t keepPages = prepared_.Pages.size();
    const std::size_t keepOutline = prepared_.Outline.size();
    bool ok = false;
    try {
        // Declared before the builder, so it is destroyed after it, and the template is restored
        // once the builder is gone. On an exception both are gone before the catch block runs.
        TemplateSnapshot snapshot(*this);
        ReportBuilder builder(*this, prepared_);
        ok = builder.Run();
    } catch (...) {
        prepared_.Pages.resize(keepPages);
        prepared_.Outline.resize(keepOutline);
        throw;
    }
    if (!ok) {
        prepared_.Pages.resize(keepPages);
        prepared_.Outline.resize(keepOutline);
    }
    return ok;
}

void Report::SetPrinters(std::shared_ptr<PrinterDialogs> printers) {
    // Null becomes the default dialogs, so Printers() can dereference without a check.
    printers_ = printers ? std::move(printers) : std::make_shared<PrinterDialogs>();
}

ReportPreview* Report::ShowReport(bool clearPrevious, QWidget* parent) {
    // Long builds show their progress and can be cancelled; the dialog appears only when the
    // build takes a while.
    QProgressDialog progress(QStringLiteral("Generando el informe..."), QStringLiteral("Cancelar"),
                             0, 0, parent);
    progress.setObjectName(QStringLiteral("ReportProgress"));
    progress.setWindowTitle(QStringLiteral("Informe"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // A copy of the caller's handler, to be called from the replacement and put back afterwards.
    ProgressHandler own = progress_;
    QElapsedTimer system;
    system.start();
    const MillisecondClock now = clock_ ? clock_ : [&system] { return system.elapsed(); };
    std::int64_t shown = now();
    progress_ = [&progress, &own, &now, &shown](const BuildProgress& p, bool& cancel) {
        // The caller's handler runs on every report, ahead of the 50 ms pacing. Its cancel request
        // stands, because the code below only ever sets cancel to true.
        if (own)
            own(p, cancel);
        // With the last update at 0, a report at 60 ms passes and one at 100 ms is skipped, being
        // 40 ms later.
        if (now() - shown < 50)
            return;
        shown = now();
        progress.setLabelText(QStringLiteral("Generando el informe... página %1").arg(p.Pages));
        progress.setValue(0);
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            cancel = true;
    };
    bool ok = false;
    try {
        ok = PrepareReport(clearPrevious);
    } catch (...) {
        // The replacement refers to locals of this function, so it must not stay in progress_
        // after an exception either.
        progress_ = std::move(own);
        throw;
    }
    progress_ = std::move(own);
    progress.close();
    if (!ok)
        return nullptr;
    return ShowPreparedReport(parent);
}

ReportPreview* Report::PreviewWindow() const {
    // The cast relies on ShowPreparedReport being the one place that sets preview_.
    return static_cast<ReportPreview*>(preview_.data());
}

ReportPreview* Report::ShowPreparedReport(QWidget* parent) {
    ReportPreview* w = PreviewWindow();
    if (!w) {
        w = new ReportPreview(*this, parent);
        // Deleting on close clears preview_, so the next call makes a new window.
        w->setAttribute(Qt::WA_DeleteOnClose);
        // Makes it a window of its own even when it has a parent.
        w->setWindowFlag(Qt::Window);
        preview_ = w;
    } else {
        w->Refresh();
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void Report::ExportPdf(const QString& path) const {
    WritePdf(prepared_, path, PdfSettings);
}

void Report::Print(QPrinter& printer) const {
    PrintPages(prepared_, printer);
}

} // namespace zrep
