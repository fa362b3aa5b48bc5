#include "startup/PictureFormats.h"

#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"
#include "platform/GIFImage.h"
#include "platform/qt/Metafile.h"

namespace {
bool registered = false;
}

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    // Built-in rows of the list.
    // Rows 1 and 2: metafiles, played through the platform's rasteriser.
    RegisterFormat<TMetafile>("wmf", "Métafichiers");
    RegisterFormat<TMetafile>("emf", "Métafichiers évolués");
    RegisterFormat<TBitmap>("bmp", "Bitmaps");
    // The program's readers, in this exact order.
    RegisterFormat<TBitmap>("rle", "Windows bitmap");
    RegisterFormat<TBitmap>("dib", "Windows bitmap");
    // Row 36: the platform GIF kind comes after the program's readers, so it
    // serves the gif extension.
    RegisterFormat<TGIFImage>("GIF", "GIF Image");
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
