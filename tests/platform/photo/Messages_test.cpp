#include "platform/core/Messages.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/photo/Picture.h"

namespace {

TEST(Messages, PrintableTextShowsTheCodeOfBytesThatAreNoCharacter) {
    struct {
        std::string in, out;
    } cases[] = {
        {"12ab", "12ab"},
        {"\x14", "#20"},
        {"a\r\nb", "a#13#10b"},
        {"\x7F", "#127"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 "été" as it is
        {"\xE9", "#233"},                            // a Latin-1 byte alone is no UTF-8
        {"\xE2\x82", "#226#130"},                    // a sequence cut short
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

TEST(Messages, UnknownExtensionShowsItsBytesOfNoCharacterByTheirCode) {
    TPicture p;
    try {
        p.LoadFromFile("photo.j\x14g");
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Extension de fichier image inconnue (.j#20g)");
    }
}

// The sanitizers' allocator aborts on such a request instead of failing it.
#if defined(__SANITIZE_ADDRESS__)
#define IMAFOLIO_HUGE_ALLOCATION_ABORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAFOLIO_HUGE_ALLOCATION_ABORTS 1
#endif
#endif

#ifndef IMAFOLIO_HUGE_ALLOCATION_ABORTS
// A 4 GB bitmap, within a budget that allows anything, in a process limited
// to 2 GB of address space; exits 0 when it failed with the right message.
[[noreturn]] void AllocateBeyondTheAddressSpace() {
    const rlimit limit{uint64_t{2} << 30, uint64_t{2} << 30};
    setrlimit(RLIMIT_AS, &limit);
    TBitmap b;
    b.SetBudget({uint64_t{1} << 40, uint64_t{1} << 40});
    b.SetPixelFormat(pf32bit);
    try {
        b.SetSize(1 << 15, 1 << 15);
    } catch (const EPictureTooLarge& e) {
        std::exit(e.Message() == "Image trop grande pour la mémoire : 32768 x 32768 pixels" && b.Width() == 0 ? 0 : 1);
    } catch (...) {
        std::exit(2);
    }
    std::exit(3);
}

TEST(Messages, PictureTheMachineCannotHoldNamesItsSize) {
    EXPECT_EXIT(AllocateBeyondTheAddressSpace(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
