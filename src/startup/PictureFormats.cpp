/*
 * Connects the picture classes to the platform: a list of file extensions with their classes and
 * captions, and a few hooks for pictures embedded in other data. RegisterPictureFormats does it
 * all in one pass, guarded by a flag, and UnregisterPictureFormats empties the list and clears the
 * flag so that it can be filled again. The order of the rows is part of the behaviour, because a
 * later row for an extension takes it over from an earlier one.
 */
#include "startup/PictureFormats.h"

#include "pictures/AVIFGraphic.h"
#include "pictures/AutodeskGraphic.h"
#include "pictures/CUTGraphic.h"
#include "pictures/GIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/JXLGraphic.h"
#include "pictures/PCDGraphic.h"
#include "pictures/PCXGraphic.h"
#include "pictures/PNGObject.h"
#include "pictures/PPMGraphic.h"
#include "pictures/PSDGraphic.h"
#include "pictures/RLAGraphic.h"
#include "pictures/SGIGraphic.h"
#include "pictures/TIFFGraphic.h"
#include "pictures/TargaGraphic.h"
#include "pictures/WebPGraphic.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/GIFImage.h"
#include "platform/kinds/Icon.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/kinds/MetafileParser.h"
#include "platform/kinds/OleGraphic.h"
#include "platform/qt/Metafile.h"
#include "platform/graphics/DibReader.h"
#include "platform/graphics/FormatRegistry.h"

#include <cstring>
#include <memory>
#include <span>

namespace {
// True while the list is filled; neither function locks it, so calls must not overlap.
bool registered = false;
}  // namespace

void RegisterPictureFormats() {
    if (registered) return;
    // Without this flag a second call would append all the rows again.
    registered = true;
    // Hands the DIB reader a factory for JPEG pictures, so that it needs no knowledge of
    // TJPEGImage itself.
    dib::SetJpegKind([] { return std::make_unique<TJPEGImage>(); });
    // Created with the list.
    RegisterFormat<TMetafile>("wmf", "Métafichiers");  // 1
    // Both metafile extensions lead to one class, so the extension does not tell it which of the
    // two kinds it will read.
    RegisterFormat<TMetafile>("emf", "Métafichiers évolués");  // 2
    RegisterFormat<TIcon>("ico", "Icônes");  // 3
    RegisterFormat<TBitmap>("bmp", "Bitmaps");  // 4
    // The JPEG kind.
    RegisterFormat<TJPEGImage>("jpeg", "Fichier image JPEG");  // 5
    // Each spelling of an extension needs its own row, even when class and caption are the same.
    RegisterFormat<TJPEGImage>("jpg", "Fichier image JPEG");  // 6
    // The PNG reader.
    RegisterFormat<TPNGObject>("png", "Portable Network Graphics");  // 7
    // The program's readers, in this exact order.
    RegisterFormat<TTargaGraphic>("win", "Truevision images");  // 8
    RegisterFormat<TTargaGraphic>("vst", "Truevision images");  // 9
    RegisterFormat<TTargaGraphic>("vda", "Truevision images");  // 10
    RegisterFormat<TTIFFGraphic>("tiff", "TIFF images");  // 11
    RegisterFormat<TTIFFGraphic>("tif", "TIFF images");  // 12
    RegisterFormat<TTargaGraphic>("tga", "Truevision images");  // 13
    RegisterFormat<TSGIGraphic>("sgi", "SGI true color images");  // 14
    RegisterFormat<TPCXGraphic>("scr", "Word 5.x screen capture images");  // 15
    RegisterFormat<TRLAGraphic>("rpf", "SGI Wavefront images");  // 16
    // Served by the same class as bmp and dib; only the caption differs from the bmp row.
    RegisterFormat<TBitmap>("rle", "Windows bitmap");  // 17
    RegisterFormat<TRLAGraphic>("rla", "SGI Wavefront images");  // 18
    RegisterFormat<TSGIGraphic>("rgba", "SGI true color images");  // 19
    RegisterFormat<TSGIGraphic>("rgb", "SGI true color images");  // 20
    RegisterFormat<TPSDGraphic>("psd", "Photoshop images");  // 21
    RegisterFormat<TPPMGraphic>("ppm", "Portable pixel map images");  // 22
    RegisterFormat<TPPMGraphic>("pgm", "Portable grayscale images");  // 23
    RegisterFormat<TPPMGraphic>("pbm", "Portable b&w images");  // 24
    RegisterFormat<TAutodeskGraphic>("pic", "Autodesk images");  // 25
    RegisterFormat<TPCXGraphic>("pcx", "ZSoft PCX images");  // 26
    RegisterFormat<TPSDGraphic>("pdd", "Photoshop images");  // 27
    RegisterFormat<TPCDGraphic>("pcd", "Kodak Photo-CD images");  // 28
    RegisterFormat<TPCXGraphic>("pcc", "ZSoft PCC images");  // 29
    RegisterFormat<TTargaGraphic>("icb", "Truevision images");  // 30
    // Outranked by row 36, which names the same extension in capitals. Moving this row below that
    // one would give gif files to TGIFGraphic instead of TGIFImage.
    RegisterFormat<TGIFGraphic>("gif", "CompuServe images");  // 31
    RegisterFormat<TBitmap>("dib", "Windows bitmap");  // 32
    RegisterFormat<TCUTGraphic>("cut", "Dr. Halo images");  // 33
    RegisterFormat<TAutodeskGraphic>("cel", "Autodesk images");  // 34
    RegisterFormat<TSGIGraphic>("bw", "SGI black/white images");  // 35
    // The platform GIF kind comes after the program's readers, so it serves gif.
    RegisterFormat<TGIFImage>("GIF", "GIF Image");  // 36
    // Names without an extension.
    RegisterFormat<TOleGraphic>("", "");  // 37
    // Today's photo and web formats, after every row above so that none of
    // the older extensions changes its kind.
    RegisterFormat<TWebPGraphic>("webp", "WebP images");
    RegisterFormat<TAVIFGraphic>("avif", "AVIF images");
    // heic and heif are two extensions for one container format, hence the shared class.
    RegisterFormat<THEIFGraphic>("heic", "HEIF images");
    RegisterFormat<THEIFGraphic>("heif", "HEIF images");
    RegisterFormat<TJXLGraphic>("jxl", "JPEG XL images");
    // Kinds that live above the platform join the platform's own lookups.
    SetIconPngDecoder(DecodePngToBitmap);
    // Embedded data has no extension, so its kind is told from its first bytes. The size test must
    // come first, as memcmp reads four bytes; \"GIF8\" matches both the GIF87a and the GIF89a
    // header.
    RegisterOleContentKind(
        [](std::span<const uint8_t> b) { return b.size() >= 4 && std::memcmp(b.data(), "GIF8", 4) == 0; },
        [] { return std::make_unique<TGIFImage>(); });
    RegisterOleContentKind(LooksLikeMetafile, [] { return std::make_unique<TMetafile>(); });
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    // If the flag stayed set, the next RegisterPictureFormats would return at once and leave the
    // list empty.
    registered = false;
}
