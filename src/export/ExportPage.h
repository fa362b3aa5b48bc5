#pragma once
#include <string>

#include "report/PRJpegImage.h"
#include "report/PRLayoutPanel.h"
#include "report/PRPage.h"
#include "report/PReport.h"

class TGraphic;

// What the save dialog proposes for a picture of the file list.
struct TSaveProposal {
    std::string Folder;    // everything before the last separator ("/" stays for the root)
    std::string FileName;  // the name with its extension replaced by ".pdf"
    friend bool operator==(const TSaveProposal&, const TSaveProposal&) = default;
};
// entryPath is the file list's selected entry; empty when there is none.
TSaveProposal ProposeSavePath(const std::string& entryPath);
// Folder and name joined again.
std::string JoinPath(const std::string& folder, const std::string& name);

// The export page: one A4 sheet at 96 pixels per inch with one JPEG picture
// box. The window and imafolio-cli both export through it, so the files they
// write cannot differ.
class TExportPage {
public:
    TExportPage();

    // Draws graphic on white at its own size, makes it a JPEG picture of
    // quality 80 and writes the one-page PDF to path. Errors reach the
    // caller; an earlier file at path survives a failed export.
    void Export(const TGraphic& graphic, const std::string& path);

    // Declared in this order so the item goes before its panel and page.
    TPReport PReport1;
    TPRPage PRPage1;
    TPRLayoutPanel PRLayoutPanel1;
    TPRJpegImage PRJpegImage1;
};
