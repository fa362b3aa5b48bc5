// The load-by-extension path: the first byte picks an extension of the
// registry, the rest is written to a file of that name and loaded through the
// picture holder, as the window does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (RegisterPictureFormats(), true);
    (void)once;
    if (size < 1) return 0;
    const auto& formats = RegisteredFormats();
    const std::string ext = formats[data[0] % formats.size()].Extension;
    static const std::string base = "/tmp/imafolio-fuzz-" + std::to_string(::getpid());
    std::string path = base + (ext.empty() ? "" : "." + ext);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    TDecodeBudget budget;
    budget.maxPixels = uint64_t{1} << 22;
    budget.maxBytes = uint64_t{64} << 20;
    TPicture pic;
    pic.SetBudget(budget);
    try {
        pic.LoadFromFile(path);
    } catch (const Exception&) {
    }
    ::unlink(path.c_str());
    return 0;
}
