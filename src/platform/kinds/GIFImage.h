#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/HeaderVerdict.h"
#include "platform/core/ReaderMessages.h"
#include "platform/graphics/Graphic.h"
#include "platform/kinds/GIFHeader.h"

class TBitmap;

// A damaged GIF file read by TGIFImage. The window reports it as a picture
// that does not load, like every EInvalidGraphic.
class EGIFError : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// Every frame of a GIF87a/89a file, with its colour table, transparency,
// disposal and delay. Draw shows the current frame as the frames before it
// leave the logical screen; pixels no frame has painted leave the canvas as
// it was. Copies and raster conversions take the first frame.
//
// The frames keep their compressed data and are decoded as they are shown,
// into one screen (and the copy a "restore previous" disposal needs), so an
// animation of many large frames costs one screen of memory. The screen
// covers only the part of the logical screen that the frames' data can reach.
class TGIFImage : public TGraphicKind<TGIFImage> {
public:
    const char* ClassName() const override { return "TGIFImage"; }

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void LoadFromStream(TStream& stream) override;
    void DrawFirstFrame(TCanvas& canvas, const TRect& rect) const override;
    // Takes another GIF picture whole; other kinds as TGraphic does.
    void Assign(const TGraphic& source) override;
    std::vector<TPaletteEntry> Palette() const override { return global_; }

    int FrameCount() const override { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const override { return current_; }
    void SetCurrentFrame(int index) override;
    int FrameDelayMs(int index) const override;

    // Frame `index` as the viewer sees it, as 0xAARRGGBB words of the logical
    // screen (alpha 0 where nothing is painted), rows top first.
    std::vector<uint32_t> ComposedFrame(int index) const;

    enum TDisposal : uint8_t { dmNone = 0, dmKeep = 1, dmBackground = 2, dmPrevious = 3 };

    struct TFrame {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        std::vector<TPaletteEntry> Colors;  // the local table (empty: the global one)
        std::vector<uint8_t> Data;          // the LZW data, its sub-blocks joined
        int MinCodeSize = 2;
        bool Interlaced = false;
        int TransparentIndex = -1;
        TDisposal Disposal = dmNone;
        int DelayCs = 0;                    // hundredths of a second
    };
    const std::vector<TFrame>& Frames() const { return frames_; }

    // Whether a file of fileBytes with this header is read on: GIF87a or
    // GIF89a, and the whole screen descriptor.
    static THeaderVerdict CheckHeader(const TGIFHeader& h, uint64_t fileBytes);
    // Whether a frame with this descriptor and dataBytes after it is read
    // on: a size, and room for its local table and its LZW code size.
    static THeaderVerdict CheckImageHeader(const TGIFImageHeader& h, uint64_t dataBytes);

    // The part of the logical screen a frame's data can paint: its rows down
    // to the last one the most its data can decode to reaches.
    static TRect Reach(const TFrame& f);

private:
    void Reset();
    // The logical screen (the first frame's reach when the file gives none)
    // and the part of it the frames can paint.
    void SetScreen(int width, int height);
    void Compose(int index) const;
    void DrawScreen(TCanvas& canvas, const TRect& rect) const;
    void Paint(const TFrame& f) const;
    void Clear(const TFrame& f) const;
    uint32_t* ScreenRow(int y) const {
        return &screen_[static_cast<size_t>(y - area_.Top) * static_cast<size_t>(area_.Width())];
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<TPaletteEntry> global_;
    std::vector<TFrame> frames_;
    int current_ = 0;
    TRect area_{};  // the part of the screen held in screen_

    // The composed screen of composedIndex_, kept so that an animation
    // going forward costs one frame per step.
    mutable std::vector<uint32_t> screen_;
    mutable std::vector<uint32_t> beforeLast_;  // the screen before frame composedIndex_
    mutable int composedIndex_ = -1;
};
