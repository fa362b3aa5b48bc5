#include "platform/qt/Metafile.h"

#include <algorithm>

#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

// TMetafile::Draw, which plays the records through Qt, is in MetafileDraw.cpp.

void TMetafile::LoadFromStream(TStream& stream) {
    int64_t n = stream.Remaining();
    if (n <= 0) throw EInvalidGraphic(msg::metafile::Invalid);
    Budget().CheckBytes(static_cast<uint64_t>(n));
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    TParsedMetafile parsed = ParseMetafile(bytes);
    // The raster copy is made at the picture's size: refuse sizes it could not have.
    Budget().CheckImage(parsed.Header.Width, parsed.Header.Height, 32);
    data_ = std::move(bytes);
    parsed_ = std::move(parsed);
    Changed();
}

void TMetafile::Assign(const TGraphic& source) {
    if (&source == this) return;
    if (const auto* m = dynamic_cast<const TMetafile*>(&source)) {
        data_ = m->data_;
        parsed_ = m->parsed_;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}
