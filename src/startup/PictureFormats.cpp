#include "startup/PictureFormats.h"

#include "pictures/GIFGraphic.h"
#include "pictures/PCDGraphic.h"
#include "pictures/PCXGraphic.h"
#include "pictures/TargaGraphic.h"
#include "platform/Bitmap.h"
#include "platform/FormatRegistry.h"

namespace {
bool registered = false;
}

void RegisterPictureFormats() {
    if (registered) return;
    registered = true;
    // Built-in rows of the list.
    RegisterFormat<TBitmap>("bmp", "Bitmaps");
    // The program's readers, in this exact order.
    RegisterFormat<TTargaGraphic>("win", "Truevision images");  // row 8
    RegisterFormat<TTargaGraphic>("vst", "Truevision images");  // row 9
    RegisterFormat<TTargaGraphic>("vda", "Truevision images");  // row 10
    RegisterFormat<TTargaGraphic>("tga", "Truevision images");  // row 13
    RegisterFormat<TPCXGraphic>("scr", "Word 5.x screen capture images");  // row 15
    RegisterFormat<TBitmap>("rle", "Windows bitmap");
    RegisterFormat<TPCXGraphic>("pcx", "ZSoft PCX images");       // row 26
    RegisterFormat<TPCDGraphic>("pcd", "Kodak Photo-CD images");  // row 28
    RegisterFormat<TPCXGraphic>("pcc", "ZSoft PCC images");       // row 29
    RegisterFormat<TTargaGraphic>("icb", "Truevision images");    // row 30
    RegisterFormat<TGIFGraphic>("gif", "CompuServe images");      // row 31
    RegisterFormat<TBitmap>("dib", "Windows bitmap");
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
