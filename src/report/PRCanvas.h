#pragma once

class TPdfCanvas;

// The drawing handle the report hands to every page, panel and item that
// prints: the page canvas of the document being written.
class TPRCanvas {
public:
    TPdfCanvas* PdfCanvas = nullptr;  // not owned
};
