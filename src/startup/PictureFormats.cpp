#include "startup/PictureFormats.h"

#include "pictures/AutodeskGraphic.h"
#include "pictures/CUTGraphic.h"
#include "pictures/PPMGraphic.h"
#include "pictures/RLAGraphic.h"
#include "pictures/SGIGraphic.h"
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
    RegisterFormat<TSGIGraphic>("sgi", "SGI true color images");          // row 14
    RegisterFormat<TRLAGraphic>("rpf", "SGI Wavefront images");           // row 16
    RegisterFormat<TBitmap>("rle", "Windows bitmap");
    RegisterFormat<TRLAGraphic>("rla", "SGI Wavefront images");           // row 18
    RegisterFormat<TSGIGraphic>("rgba", "SGI true color images");         // row 19
    RegisterFormat<TSGIGraphic>("rgb", "SGI true color images");          // row 20
    RegisterFormat<TPPMGraphic>("ppm", "Portable pixel map images");      // row 22
    RegisterFormat<TPPMGraphic>("pgm", "Portable grayscale images");      // row 23
    RegisterFormat<TPPMGraphic>("pbm", "Portable b&w images");            // row 24
    RegisterFormat<TAutodeskGraphic>("pic", "Autodesk images");           // row 25
    RegisterFormat<TBitmap>("dib", "Windows bitmap");
    RegisterFormat<TCUTGraphic>("cut", "Dr. Halo images");                // row 33
    RegisterFormat<TAutodeskGraphic>("cel", "Autodesk images");           // row 34
    RegisterFormat<TSGIGraphic>("bw", "SGI black/white images");          // row 35
}

void UnregisterPictureFormats() {
    ClearRegisteredFormats();
    registered = false;
}
