/*
 * Builds one PDF document at a time from report pages. The setters only store values, which
 * StartDocument copies into a new TPdfDoc; PrintPage then adds a page and lets it draw through the
 * shared canvas_. FinishDocument saves into a replacement file, the one opened by WriteAsMade or
 * one made on the spot, and commits it. Closing goes through CancelDocument, which drops the
 * canvas and outline pointers before it destroys the document that they point into.
 */
#include "report/PReport.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "platform/core/Exception.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Stream.h"
#include "report/PROutlineRoot.h"
#include "report/PRPage.h"
#include "report/ReportMessages.h"

namespace {
constexpr int kDaysTo1970 = 25569;  // 30 December 1899 to 1 January 1970

int DaysFromCivil(int y, int m, int d) {
    using namespace std::chrono;
    return static_cast<int>(sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
                                .time_since_epoch()
                                .count());
}
}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    // 1 January 1970 at 06:00 gives 0 + 25569 + 21600 / 86400, that is 25569.25.
    return DaysFromCivil(year, month, day) + kDaysTo1970 + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TDateTime DateTimeNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

TPdfDateTime DateTimeToPdf(TDateTime t) {
    // Whole milliseconds first, as a clock reading, so 12:34:51 stored as a
    // fraction a hair below it still reads 12:34:51.
    long long ms = std::llround(t * 86400000.0);
    // Rounds down for negative values too, so that inDay is never negative. For t = -0.25, ms is
    // -21600000, days becomes -1 and inDay 64800000: 18:00 on 29 December 1899.
    long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long inDay = ms - days * 86400000;
    using namespace std::chrono;
    year_month_day ymd{sys_days{std::chrono::days{days - kDaysTo1970}}};
    TPdfDateTime r;
    r.Year = static_cast<int>(ymd.year());
    r.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    r.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    long long secs = inDay / 1000;
    r.Hour = static_cast<int>(secs / 3600);
    r.Minute = static_cast<int>(secs / 60 % 60);
    r.Second = static_cast<int>(secs % 60);
    return r;
}

TPReport::TPReport() : creationDate_(DateTimeNow()) {}

TPReport::~TPReport() { CancelDocument(); }

// Setters call this before they touch their field, so a refused call changes nothing.
void TPReport::CheckClosed(const char* setter) const {
    if (document_) throw EPdfInvalidOperation(std::string(setter) + " --invalid operation.");
}

void TPReport::SetAuthor(std::string v) {
    CheckClosed("SetAuthor");
    author_ = std::move(v);
}
void TPReport::SetCreationDate(TDateTime v) {
    CheckClosed("SetCreationDate");
    creationDate_ = v;
}
void TPReport::SetCreator(std::string v) {
    CheckClosed("SetCreator");
    creator_ = std::move(v);
}
void TPReport::SetKeywords(std::string v) {
    CheckClosed("SetKeyWords");
    keywords_ = std::move(v);
}
void TPReport::SetModDate(TDateTime v) {
    CheckClosed("SetModDate");
    modDate_ = v;
}
void TPReport::SetSubject(std::string v) {
    CheckClosed("SetSubject");
    subject_ = std::move(v);
}
void TPReport::SetTitle(std::string v) {
    CheckClosed("SetTitle");
    title_ = std::move(v);
}
void TPReport::SetPageLayout(TPdfPageLayout v) {
    CheckClosed("SetPageLayout");
    pageLayout_ = v;
}
void TPReport::SetPageMode(TPdfPageMode v) {
    CheckClosed("SetPageMode");
    pageMode_ = v;
}
void TPReport::SetNonFullScreenPageMode(TPdfPageMode v) {
    CheckClosed("SetNonFullScreenPageMode");
    // Full screen is no mode to come back to from full screen.
    nonFullScreenPageMode_ = v == pmFullScreen ? pmUseNone : v;
}
void TPReport::SetUseOutlines(bool v) {
    CheckClosed("SetUseOutlines");
    useOutlines_ = v;
}
void TPReport::SetViewerPreference(TPdfViewerPreferences v) {
    CheckClosed("SetViewerPreference");
    viewerPreference_ = v;
}

void TPReport::StartDocument() {
    // A document still open is dropped unsaved, along with its unfinished file if it had one.
    if (document_) CancelDocument();
    // The new document is prepared in a local variable and becomes document_ only at the end, so
    // Document() stays null if a step throws.
    auto doc = std::make_unique<TPdfDoc>();
    if (Clock) doc->SetClock(Clock);
    doc->SetUseOutlines(useOutlines_);
    doc->SetCompressionMethod(compressionMethod_);
    doc->NewDocument();
    if (doc->UseOutlines()) {
        TPdfOutlineRoot* root = doc->GetOutlineRoot();
        auto companion = std::make_shared<TPROutlineRoot>(root);
        outlineRoot_ = companion.get();
        // The root shares ownership of the companion and keeps it alive after the local pointer
        // goes; outlineRoot_ merely observes it.
        root->SetCompanion(companion);
    }
    TPdfCatalog* cat = doc->GetRoot();
    cat->SetPageMode(pageMode_);
    cat->SetPageLayout(pageLayout_);
    if (nonFullScreenPageMode_ != pmUseNone) cat->SetNonFullScreenPageMode(nonFullScreenPageMode_);
    if (!viewerPreference_.Empty()) cat->SetViewerPreference(viewerPreference_);
    TPdfInfo* info = doc->GetInfo();
    info->SetZone(DateZone);
    info->SetAuthor(author_);
    info->SetCreationDate(DateTimeToPdf(creationDate_));
    info->SetCreator(creator_);
    info->SetKeywords(keywords_);
    info->SetModDate(DateTimeToPdf(modDate_));
    info->SetSubject(subject_);
    info->SetTitle(title_);
    document_ = std::move(doc);
    pagesPrinted_ = 0;
}

void TPReport::PrintPage(TPRPage& page) {
    if (!document_) throw EPdfInvalidOperation(rmsg::NoDocument);
    document_->AddPage();
    ++pagesPrinted_;
    // Fetched again after each AddPage, so that the page draws on the canvas the document gives
    // for it.
    canvas_.PdfCanvas = document_->GetCanvas();
    page.Print(canvas_);
}

void TPReport::WriteAsMade() {
    if (!document_) throw EInvalidOperation(rmsg::DocumentIsNull);
    // A second call for the same document does nothing, so the file name that counts is the one
    // set at the first call.
    if (file_) return;
    file_ = std::make_unique<TFileReplacement>(fileName_);
    document_->BeginOutput(file_->Stream());
}

void TPReport::FinishDocument() {
    if (!document_) throw EInvalidOperation(rmsg::DocumentIsNull);
    if (file_) {
        // Commit comes only after the whole document is saved. If saving throws, the target is not
        // replaced and the document stays open until it is cancelled.
        document_->SaveToStream(file_->Stream());
        file_->Commit();
    } else {
        // Without WriteAsMade the file exists only for this block, and leaving it by an exception
        // drops the uncommitted file.
        TFileReplacement file(fileName_);
        document_->SaveToStream(file.Stream());
        file.Commit();
    }
    CancelDocument();
}

// Also run by the destructor, by StartDocument and after a successful finish; with nothing open it
// has no effect.
void TPReport::CancelDocument() {
    // An unfinished file written as made is removed.
    file_.reset();
    if (!document_) return;
    canvas_.PdfCanvas = nullptr;
    outlineRoot_ = nullptr;
    document_.reset();
}
