/*
 * Checks that image library functions are found at run time, both by handing hand-made entries to
 * the resolver and through ordinary calls to a libjxl function. An entry names a function and its
 * library; the resolver returns an address to call and, when the lookup succeeds, also stores it
 * in the entry's slot. When the lookup fails, the address returned is still callable but throws,
 * and the slot stays null.
 */
#include "platform/photo/LazyLibraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <jxl/decode.h>

// The resolver the stubs call, with their entry's layout.
struct TEntry {
    // The declarations here are joined to the resolver by its C name only, so the compiler does
    // not notice if the order or types of these fields drift from what the resolver reads.
    std::atomic<void*> Slot;
    const char* Name;
    long Library;
};
extern "C" void* ImafolioLazyResolve(TEntry* entry);

namespace {

TEST(LazyLibraries, AFunctionIsLookedUpInItsLibraryAndKeptInItsSlot) {
    TEntry entry{nullptr, "WebPGetDecoderVersion", IMAFOLIO_LAZY_WEBP};
    void* f = ImafolioLazyResolve(&entry);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(entry.Slot.load(), f);
    int version = reinterpret_cast<int (*)()>(f)();
    // libwebp packs its version one byte per part, so 0x000500 is 0.5.0.
    EXPECT_GE(version, 0x000500) << std::hex << version;
    bool opened = false;
    // A match at position 0 means "starts with", so a name with a version suffix such as
    // libwebp.so.7 counts too.
    for (const auto& name : LazyLibrariesOpened()) opened |= name.rfind("libwebp.so", 0) == 0;
    EXPECT_TRUE(opened);
}

TEST(LazyLibraries, TheStubsPassTheirArgumentsOn) {
    const uint8_t jxl[] = {0xFF, 0x0A, 0, 0};
    const uint8_t other[] = {'G', 'I', 'F', '8'};
    EXPECT_EQ(JxlSignatureCheck(jxl, sizeof jxl), JXL_SIG_CODESTREAM);
    EXPECT_EQ(JxlSignatureCheck(other, sizeof other), JXL_SIG_INVALID);
    EXPECT_EQ(JxlSignatureCheck(jxl, 1), JXL_SIG_NOT_ENOUGH_BYTES);
}

TEST(LazyLibraries, AFunctionThatCannotBeHadThrowsToItsCallerWithTheLibraryNamed) {
    struct Case {
        const char* name;
        long library;
        const char* said;
    };
    const Case cases[] = {
        {"WebPNoSuchFunction", IMAFOLIO_LAZY_WEBP, "libwebp.so"},
        {"heif_no_such_function", IMAFOLIO_LAZY_HEIF, "libheif.so"},
        {"anything", IMAFOLIO_LAZY_LIBRARIES, "bibliothèque ?"},
    };
    for (const auto& c : cases) {
        TEntry entry{nullptr, c.name, c.library};
        void* f = ImafolioLazyResolve(&entry);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(entry.Slot.load(), nullptr) << c.name;  // tried again next time
        try {
            // (The stubs jump there with their caller's arguments; called
            // here directly, it takes none.)
            reinterpret_cast<void (*)()>(f)();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.said), std::string::npos) << what;
            EXPECT_NE(what.find(c.name), std::string::npos) << what;
        }
    }
}

}  // namespace
