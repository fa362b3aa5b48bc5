// One libFuzzer target per picture kind, from this one template: the kind is
// named by IMAFOLIO_FUZZ_CLASS at compile time. The bytes are read as one
// file of that kind under a tight decode budget, then drawn small.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/FormatRegistry.h"
#include "platform/Stream.h"
#include "startup/PictureFormats.h"

namespace {
const TPictureFormat* Kind() {
    static const TPictureFormat* kind = [] {
        RegisterPictureFormats();
        for (const auto& f : RegisteredFormats())
            if (f.ClassName == IMAFOLIO_FUZZ_CLASS) return &f;
        std::fprintf(stderr, "picture kind %s is not registered\n", IMAFOLIO_FUZZ_CLASS);
        std::abort();
    }();
    return kind;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TPictureFormat* kind = Kind();
    TDecodeBudget budget;
    budget.maxPixels = uint64_t{1} << 22;
    budget.maxBytes = uint64_t{64} << 20;
    auto g = kind->Create();
    g->SetBudget(budget);
    TSpanStream s({data, size});
    try {
        g->LoadFromStream(s);
        TBitmap target(48, 48, pf32bit);
        target.SetBudget(budget);
        target.Canvas().StretchDraw({0, 0, 48, 48}, *g);
        if (g->FrameCount() > 1) {
            g->SetCurrentFrame(g->FrameCount() - 1);
            target.Canvas().Draw(0, 0, *g);
        }
    } catch (const Exception&) {
    }
    return 0;
}
