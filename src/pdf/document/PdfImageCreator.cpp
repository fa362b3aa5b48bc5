/*
 * Turns pictures into PDF images through makers looked up by name, and builds the colour space for
 * 8-bit bitmaps with a palette. CreatePdfImage finds the factory, creates a maker for this one
 * call and returns what its CreateImage gives. The base class gives null, which TPdfDoc::AddImage
 * refuses.
 */
#include "pdf/document/PdfImageCreator.h"

#include <string>

#include "pdf/document/PdfImageCreatorRegistry.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidImageFormat.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Messages.h"

std::unique_ptr<TPdfImage> TPdfImageCreator::CreateImage(const TGraphic*) { return nullptr; }

std::unique_ptr<TPdfArray> TPdfImageCreator::CreateIndexedColorSpace(const TBitmap& picture) {
    if (picture.PixelFormat() != pf8bit) throw EPdfInvalidImageFormat(pdfmsg::Only8BitImage);
    const auto& palette = picture.PaletteEntries();
    if (palette.empty()) throw EPdfInvalidImageFormat(pdfmsg::NoPalette);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string lookup;
    // Each of the 256 entries takes six hex digits and a space, and two brackets enclose them: 256
    // * 7 + 2 = 1794.
    lookup.reserve(1794);
    lookup += '<';
    // Always 256 entries: the colour space's highest index is 255. Entries the
    // palette lacks are black; no pixel refers to them.
    for (size_t i = 0; i < 256; ++i) {
        const TPaletteEntry e = i < palette.size() ? palette[i] : TPaletteEntry{};
        for (uint8_t c : {e.Red, e.Green, e.Blue}) {
            // The high half of the byte comes first, so red 255, green 0, blue 128 becomes FF0080.
            lookup += kHex[c >> 4];
            lookup += kHex[c & 0xF];
        }
        // PDF ignores white space inside a hex string, so the space does not change the data.
        lookup += ' ';
    }
    lookup += '>';
    auto table = std::make_unique<TPdfBinary>();
    table->Data().WriteString(lookup);
    auto space = std::make_unique<TPdfArray>();
    // PDF fixes this order: the family name, the base colour space, the highest index, then the
    // lookup table.
    space->Append(std::make_unique<TPdfName>("Indexed"));
    space->Append(std::make_unique<TPdfName>("DeviceRGB"));
    space->Append(std::make_unique<TPdfNumber>(255));
    space->Append(std::move(table));
    return space;
}

std::unique_ptr<TPdfImage> CreatePdfImage(const TGraphic* picture, std::string_view makerName) {
    const auto factory = TPdfImageCreatorRegistry::Find(makerName);
    if (!factory) throw Exception(FormatMessage(pdfmsg::InvalidImageClassName, makerName));
    std::unique_ptr<TPdfImageCreator> maker = factory();
    return maker->CreateImage(picture);
}
