#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Messages.h"

// The Windows bitmap reader is being written; until then every file is refused.
void TBitmap::LoadFromStream(TStream&) { throw EInvalidGraphic(msg::InvalidBitmap); }
void TBitmap::SaveToStream(TStream&) const { throw EInvalidGraphic(msg::InvalidBitmap); }
