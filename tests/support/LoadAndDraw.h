#pragma once
// The one way the fuzz targets, the replay test and the damaged-input tests
// try a reader on bytes: load them under a decode budget, then draw what was
// loaded small (and its last frame, for animations), since drawing reaches
// code that loading alone does not. Header-only and free of GoogleTest, so
// the fuzz targets can use it too.
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <typeinfo>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Graphic.h"
#include "platform/core/Stream.h"

namespace testing_support {

enum class TLoadOutcome { Picture, NamedError, OtherError };

struct TLoadResult {
    TLoadOutcome Outcome = TLoadOutcome::Picture;
    std::string What;  // the message of an error
};

inline TDecodeBudget SmallBudget() {
    TDecodeBudget b;
    b.maxPixels = uint64_t{1} << 22;
    b.maxBytes = uint64_t{64} << 20;
    return b;
}

inline TLoadResult LoadUnderBudgetThenDraw(TGraphic& g, std::span<const uint8_t> bytes, const TDecodeBudget& budget,
                                           int drawSize) {
    g.SetBudget(budget);
    TSpanStream s(bytes);
    try {
        g.LoadFromStream(s);
        TBitmap target(drawSize, drawSize, pf32bit);
        target.SetBudget(budget);
        target.Canvas().StretchDraw({0, 0, drawSize, drawSize}, g);
        if (g.FrameCount() > 1) {
            g.SetCurrentFrame(g.FrameCount() - 1);
            target.Canvas().Draw(0, 0, g);
        }
    } catch (const Exception& e) {
        return {TLoadOutcome::NamedError, e.what()};
    } catch (const std::bad_alloc&) {
        return {TLoadOutcome::OtherError, "std::bad_alloc"};
    } catch (const std::exception& e) {
        return {TLoadOutcome::OtherError, std::string("unnamed error ") + typeid(e).name() + ": " + e.what()};
    }
    return {};
}

}  // namespace testing_support
