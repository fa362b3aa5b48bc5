#include "startup/PictureFormats.h"

#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"
#include "pictures/PNGObject.h"

namespace {
bool registered = false;
}

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    // Built-in rows of the list.
    RegisterFormat<TBitmap>("bmp", "Bitmaps");
    RegisterFormat<TPNGObject>("png", "Portable Network Graphics");  // 7
    // The program's readers, in this exact order.
    RegisterFormat<TBitmap>("rle", "Windows bitmap");
    RegisterFormat<TBitmap>("dib", "Windows bitmap");
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
