#pragma once
// The build: walks the bands of each page over their datasets and lays the printed objects out on
// prepared pages. Internal to the engine; Report::PrepareReport runs it.
#include "platform/core/datetime.h"
#include "platform/report/report.h"
#include "platform/report/textexpr.h"
#include "platform/report/textlayout.h"
#include <map>
#include <string>
#include <unordered_map>

namespace zrep {

class ReportBuilder {
public:
    ReportBuilder(Report& report, PreparedReport& out);
    // False when the progress handler cancelled the build.
    bool Run();

private:
    struct Counts {
        int Printed = 0, All = 0, PagePrinted = 0, PageAll = 0;
    };
    struct Placed {
        ReportObject* Obj = nullptr;
        bool Print = true;
        double Top = 0, Height = 0, Width = 0;
        QString Text;
        TextMeasurer::Broken Lines; // shares the measurer's lists
        int Font = 0;
    };
    struct Laid {
        std::vector<Placed> Objs;
        double Height = 0;
    };
    struct Cancelled {};
    struct PrintInfo {
        int Page = 0;
        double Y = 0;
        int Print = 0;
    };

    void BuildPage(ReportPage& page);
    void Walk(Band& band);
    void PrintRow(Band& band, const std::vector<Band*>& details);
    bool AllEmpty(const std::vector<Band*>& details);
    bool PrintBand(Band& band, PrintInfo* info = nullptr);
    void Evaluate(Band& band, Laid& laid);
    void Layout(Band& band, Laid& laid);
    void Emit(Band& band, const Laid& laid, double y);
    void StartPage();
    void EndPage(bool last);
    void NewPage();
    void Progress();

    IReportData& Dataset(std::u16string_view name, const UnicodeString& who);
    QString Expand(const TextObject& t, const Band& band);
    QString Expand(const UnicodeString& text, const Band& band, const UnicodeString& who);
    QString FieldText(const UnicodeString& ds, const UnicodeString& field,
                      const UnicodeString& who);
    int Count(const TextSegment& s, const Band& container, const UnicodeString& who);
    std::shared_ptr<const QImage> Picture(const PictureObject& p);
    const std::vector<std::vector<int>>& ShiftParents(const Band& band);
    // Names and handlers looked up once per build: every print needs them.
    const QString& NameOf(const void* component, const UnicodeString& name);
    const Report::BeforePrintHandler* HandlerOf(const void* component, const UnicodeString& name);

    Report& rep_;
    PreparedReport& out_;
    TextMeasurer meas_;
    TDateTime started_;
    QString date_, time_;

    ReportPage* page_ = nullptr;
    Band *title_ = nullptr, *header_ = nullptr, *column_ = nullptr, *footer_ = nullptr,
         *summary_ = nullptr;
    int pageNo_ = 0;
    double y_ = 0, limit_ = 0;
    bool pageHasData_ = false;
    bool firstPage_ = true; // the first page of the template page being built
    bool inFrame_ = false;  // printing page header, column header or footer: no page breaks
    int bandPrints_ = 0;
    BuildProgress progress_;
    const Band* topLevel_ = nullptr;

    std::unordered_map<const Band*, Counts> counts_;
    std::unordered_map<const Band*, std::unordered_map<const Band*, Counts>> walkStart_;
    int line_ = 0; // row number of the innermost walk
    std::map<UnicodeString, std::vector<TextSegment>> parsed_;
    std::unordered_map<const Band*, std::vector<std::vector<int>>> shiftParents_;
    std::unordered_map<std::string, std::shared_ptr<const QImage>> images_;
    std::unordered_map<const void*, QString> names_;
    std::unordered_map<const void*, const Report::BeforePrintHandler*> handlers_;
};

} // namespace zrep
