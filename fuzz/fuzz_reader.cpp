// One libFuzzer target per picture kind, from this one template: the kind is
// named by IMAFOLIO_FUZZ_CLASS at compile time. The bytes are read as one
// file of that kind under a tight decode budget, then drawn small,
// as the replay test and the damaged-input tests do.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/graphics/FormatRegistry.h"
#include "startup/PictureFormats.h"
#include "support/LoadAndDraw.h"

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
// Random bytes almost never carry a right chunk CRC, so a PNG reader that
// checks them would refuse nearly every input at its first chunk: the CRCs
// are set right before loading, to reach the chunk readers and the inflater.
std::vector<uint8_t> WithPngCrcsFixed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> b(data, data + size);
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const uint64_t length = uint64_t{b[at]} << 24 | uint64_t{b[at + 1]} << 16 | uint64_t{b[at + 2]} << 8 | b[at + 3];
        if (length > b.size() - at - 12) break;
        const auto c = static_cast<uint32_t>(crc32(0, b.data() + at + 4, static_cast<uInt>(length + 4)));
        const size_t crcAt = at + 8 + static_cast<size_t>(length);
        for (int i = 0; i < 4; ++i) b[crcAt + static_cast<size_t>(i)] = static_cast<uint8_t>(c >> (24 - 8 * i));
        at = crcAt + 4;
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TPictureFormat* kind = Kind();
    std::vector<uint8_t> fixed;
    if (std::string_view(IMAFOLIO_FUZZ_CLASS) == "TPNGObject" && size >= 8 && (size & 1)) {
        // Inputs of odd length only: the others keep their CRCs as fuzzed.
        fixed = WithPngCrcsFixed(data, size);
        data = fixed.data();
    }
    auto g = kind->Create();
    auto r = testing_support::LoadUnderBudgetThenDraw(*g, {data, size}, testing_support::SmallBudget(), 48);
    // A document of several pages is read again at its last page.
    if (r.Outcome == testing_support::TLoadOutcome::Picture && g->PageCount() > 1) {
        auto last = kind->Create();
        last->SetPage(g->PageCount() - 1);
        r = testing_support::LoadUnderBudgetThenDraw(*last, {data, size}, testing_support::SmallBudget(), 48);
    }
    if (r.Outcome == testing_support::TLoadOutcome::OtherError) {
        // Only the program's named errors may leave a reader.
        std::fprintf(stderr, "%s\n", r.What.c_str());
        std::abort();
    }
    return 0;
}
