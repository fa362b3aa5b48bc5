#pragma once

class TPdfCanvas;

// The drawing handle the report hands to every page, panel and item that
// prints: the page canvas of the document being written, and the height of
// the page being printed, against which items turn their y over.
class TPRCanvas {
public:
    TPdfCanvas* PdfCanvas = nullptr;  // not owned
    int PageHeight = 0;
};
