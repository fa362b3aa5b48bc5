#include "startup/PictureFormats.h"

#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"
#include "pictures/PSDGraphic.h"
#include "pictures/TIFFGraphic.h"

namespace {
bool registered = false;
}

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    // Built-in rows of the list.
    RegisterFormat<TBitmap>("bmp", "Bitmaps");
    // The program's readers, in this exact order.
    // 11
    RegisterFormat<TTIFFGraphic>("tiff", "TIFF images");
    // 12
    RegisterFormat<TTIFFGraphic>("tif", "TIFF images");
    RegisterFormat<TBitmap>("rle", "Windows bitmap");
    // 21
    RegisterFormat<TPSDGraphic>("psd", "Photoshop images");
    // 27
    RegisterFormat<TPSDGraphic>("pdd", "Photoshop images");
    RegisterFormat<TBitmap>("dib", "Windows bitmap");
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
