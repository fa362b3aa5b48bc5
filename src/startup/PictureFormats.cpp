#include "startup/PictureFormats.h"

#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"
#include "platform/Icon.h"
#include "platform/JPEGImage.h"
#include "platform/OleGraphic.h"

namespace {
bool registered = false;
}

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    // Built-in rows of the list.
    RegisterFormat<TIcon>("ico", "Icônes");      // row 3
    RegisterFormat<TBitmap>("bmp", "Bitmaps");   // row 4
    // The JPEG picture kind.
    RegisterFormat<TJPEGImage>("jpeg", "Fichier image JPEG");  // row 5
    RegisterFormat<TJPEGImage>("jpg", "Fichier image JPEG");   // row 6
    // The program's readers, in this exact order.
    RegisterFormat<TBitmap>("rle", "Windows bitmap");  // row 17
    RegisterFormat<TBitmap>("dib", "Windows bitmap");  // row 32
    // The OLE picture kind: names without an extension.
    RegisterFormat<TOleGraphic>("", "");  // row 37
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
