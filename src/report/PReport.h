#pragma once
#include <functional>
#include <memory>
#include <string>

#include "pdf/document/PdfCompressionMethod.h"
#include "pdf/document/PdfPageLayout.h"
#include "pdf/document/PdfPageMode.h"
#include "pdf/document/PdfViewerPreferences.h"
#include "pdf/objects/PdfDateTime.h"
#include "report/PRCanvas.h"

class TFileReplacement;
class TPdfDoc;
class TPRPage;
class TPROutlineRoot;

// Days since 30 December 1899, local time, the fraction being the time of day.
using TDateTime = double;
TDateTime DateTimeNow();
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
TPdfDateTime DateTimeToPdf(TDateTime t);

// Turns report pages into one PDF file: StartDocument, PrintPage for each
// page, FinishDocument. The descriptive properties are fixed while a
// document is open.
class TPReport {
public:
    TPReport();
    ~TPReport();
    TPReport(const TPReport&) = delete;
    TPReport& operator=(const TPReport&) = delete;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string v) { fileName_ = std::move(v); }
    const std::string& Author() const { return author_; }
    void SetAuthor(std::string v);
    TDateTime CreationDate() const { return creationDate_; }
    void SetCreationDate(TDateTime v);
    const std::string& Creator() const { return creator_; }
    void SetCreator(std::string v);
    const std::string& Keywords() const { return keywords_; }
    void SetKeywords(std::string v);
    TDateTime ModDate() const { return modDate_; }
    void SetModDate(TDateTime v);
    const std::string& Subject() const { return subject_; }
    void SetSubject(std::string v);
    const std::string& Title() const { return title_; }
    void SetTitle(std::string v);
    TPdfPageLayout PageLayout() const { return pageLayout_; }
    void SetPageLayout(TPdfPageLayout v);
    TPdfPageMode PageMode() const { return pageMode_; }
    void SetPageMode(TPdfPageMode v);
    TPdfPageMode NonFullScreenPageMode() const { return nonFullScreenPageMode_; }
    void SetNonFullScreenPageMode(TPdfPageMode v);
    TPdfCompressionMethod CompressionMethod() const { return compressionMethod_; }
    void SetCompressionMethod(TPdfCompressionMethod v) { compressionMethod_ = v; }
    bool UseOutlines() const { return useOutlines_; }
    void SetUseOutlines(bool v);
    TPdfViewerPreferences ViewerPreference() const { return viewerPreference_; }
    void SetViewerPreference(TPdfViewerPreferences v);

    void StartDocument();
    void PrintPage(TPRPage& page);
    // Writes the document to FileName and closes it. The file is written
    // beside the target under a temporary name and renamed over it only once
    // complete, so a failure leaves any earlier file of that name as it was.
    void FinishDocument();
    void CancelDocument();
    // From now on the open document goes to FileName's temporary file as it
    // is made (see TPdfDoc::BeginOutput): FinishDocument completes and
    // renames it, CancelDocument removes it.
    void WriteAsMade();

    TPdfDoc* Document() const { return document_.get(); }
    TPROutlineRoot* OutlineRoot() const { return outlineRoot_; }
    int PagesPrinted() const { return pagesPrinted_; }
    TPRCanvas& Canvas() { return canvas_; }

    // The local time the documents use for their dates (tests inject one).
    std::function<TPdfDateTime()> Clock;
    // Written after the information dictionary's dates ("+01'00'"), or none.
    std::string DateZone;

private:
    void CheckClosed(const char* setter) const;

    std::string fileName_ = "default.pdf";
    std::string author_;
    TDateTime creationDate_;
    std::string creator_;
    std::string keywords_;
    TDateTime modDate_ = 0;
    std::string subject_;
    std::string title_;
    TPdfPageLayout pageLayout_ = plSinglePage;
    TPdfPageMode pageMode_ = pmUseNone;
    TPdfPageMode nonFullScreenPageMode_ = pmUseNone;
    TPdfCompressionMethod compressionMethod_ = cmNone;
    bool useOutlines_ = false;
    TPdfViewerPreferences viewerPreference_;

    std::unique_ptr<TPdfDoc> document_;
    std::unique_ptr<TFileReplacement> file_;  // the file written as made
    TPRCanvas canvas_;
    TPROutlineRoot* outlineRoot_ = nullptr;  // owned by the document's outline root
    int pagesPrinted_ = 0;
};
