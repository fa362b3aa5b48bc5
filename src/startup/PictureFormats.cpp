#include "startup/PictureFormats.h"

#include "pictures/PNGObject.h"
#include "pictures/TIFFGraphic.h"
#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"

namespace {
bool registered = false;
}  // namespace

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    RegisterFormat<TBitmap>("bmp", "Bitmaps");  // 4
    // The PNG reader.
    RegisterFormat<TPNGObject>("png", "Portable Network Graphics");  // 7
    RegisterFormat<TTIFFGraphic>("tiff", "TIFF images");  // 11
    RegisterFormat<TTIFFGraphic>("tif", "TIFF images");  // 12
    RegisterFormat<TBitmap>("rle", "Windows bitmap");  // 17
    RegisterFormat<TBitmap>("dib", "Windows bitmap");  // 32
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
