#pragma once
#include <memory>
#include <string>

#include "export/JpegFacts.h"
#include "pdf/objects/PdfDateTime.h"
#include "report/PRJpegImage.h"
#include "report/PRLayoutPanel.h"
#include "report/PRPage.h"
#include "report/PReport.h"

class TGraphic;
class TPdfObject;
class TJPEGImage;

// What the save dialog proposes for a picture of the file list.
struct TSaveProposal {
    std::string Folder;    // everything before the last separator ("/" stays for the root)
    std::string FileName;  // the name with its extension replaced by ".pdf"
    friend bool operator==(const TSaveProposal&, const TSaveProposal&) = default;
};
// entryPath is the file list's selected entry; empty when there is none.
TSaveProposal ProposeSavePath(const std::string& entryPath);
// "image tronquée : seules N lignes sur M ont été lues" for a JPEG picture
// whose data ends before its last row (the page shows grey below it; the
// picture's data is decoded once to tell) or a picture of another kind read
// from a file cut short, else empty.
std::string TruncationWarning(const TGraphic& graphic);
std::string TruncationText(int rowsRead, int rows);

// Folder and name joined again.
std::string JoinPath(const std::string& folder, const std::string& name);

// What the information dictionary says of the document, in UTF-8. An empty
// title is the output file's name without its extension.
struct TExportDetails {
    std::string Title, Author, Subject, Keywords;
};

// The page the picture is laid out on. The sheet is 794 x 1123 units, one
// point each; A4 (595.28 x 841.89 pt) and Letter (612 x 792 pt) hold the
// sheet's layout scaled to fit and centred; a picture page is the picture's
// size at 96 pixels per inch, the picture filling it.
enum class TExportPaper { Sheet, A4, Letter, Picture };
// "a4", "letter", "picture" (and "sheet"); false for anything else.
bool ParseExportPaper(const std::string& name, TExportPaper& paper);
// The name ParseExportPaper takes for paper.
const char* ExportPaperName(TExportPaper paper);

// The export page: a sheet of 794 x 1123 units (an A4 page laid out at 96
// units per inch, written as 280 x 396 mm) with one JPEG picture box. The window and imafolio-cli both export through it, so the files they
// write cannot differ.
class TExportPage {
public:
    TExportPage();

    // Draws graphic on white at its own size, makes it a JPEG picture of
    // quality 80 and writes the one-page PDF to path. Errors reach the
    // caller; an earlier file at path survives a failed export.
    void Export(const TGraphic& graphic, const std::string& path);

    // The JPEG picture the page shows for graphic, compressed: the raster
    // copy (reduced to the JPEG format's size limit when larger) at quality
    // 80. Needs no page, so several can be made at once.
    static std::unique_ptr<TJPEGImage> Encode(const TGraphic& graphic);

    // Several pictures, one page each, into one document written to path:
    // StartDocument, AddPage or AddPageAsIs for each, FinishDocument. Every
    // page is laid out as the one-page export lays it out.
    void StartDocument(const std::string& path);
    void AddPage(std::unique_ptr<TJPEGImage> jpeg);
    // Embeds the JPEG data as it is, up to its end marker; facts are
    // InspectJpeg's, embeddable. Data stored in an EXIF orientation other
    // than 1 is drawn turned upright; a profile in facts.Icc becomes the
    // image's ICC colour space.
    void AddPageAsIs(std::unique_ptr<TJPEGImage> jpeg, const TJpegFacts& facts, int orientation = 1);
    void FinishDocument();

    // Set before StartDocument or Export.
    TExportDetails Details;
    // Set before a page is added.
    TExportPaper Paper = TExportPaper::Sheet;
    // Set before StartDocument or Export: the document is written as PDF/A-2b
    // (PDF 1.7 with a binary comment, an /ID, XMP metadata agreeing with the
    // information dictionary, an sRGB output intent, no font, no empty
    // /Filter). Its pictures must then be RGB, grey or carry a profile.
    bool PdfA = false;
    // Set before StartDocument: each page's picture goes to the file as the
    // page is added, the document keeping only where it is, so a document
    // of any length holds one picture at a time. The pictures' objects then
    // come before the document's others in the file.
    bool WriteAsMade = false;

    // Declared in this order so the item goes before its panel and page.
    TPReport PReport1;
    TPRPage PRPage1;
    TPRLayoutPanel PRLayoutPanel1;
    TPRJpegImage PRJpegImage1;

private:
    // The report's descriptive properties for a document written to path.
    void Describe(const std::string& path);
    // The page of the picture, printed; AddPage and AddPageAsIs then send
    // its picture to the file when the document is written as made.
    void PlacePage(std::unique_ptr<TJPEGImage> jpeg);
    // Sends a complete object to the file when the document is written as made.
    void WriteAhead(TPdfObject* object);
    // What an archival document needs before its pages, and before it is written.
    void BeginArchival();
    void FinishArchival();
    // Finishes the document in the report.
    void Finish();
    TPdfDateTime created_{};
    std::string zone_;  // the local time's offset from UTC, "+01:00"
    // The page and its box laid out for a picture of w x h shown upright.
    void LayOut(int w, int h);
    // Prints the page and gives it the paper's size.
    void PrintOnPaper(int w, int h);
};
