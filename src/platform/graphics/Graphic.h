#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/MetadataFields.h"

class TCanvas;
class TStream;
class TBitmap;

// An abstract picture: size, drawing into a rectangle of a canvas, reading
// from a stream, copying.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    // The class name, as the CLI and messages show it ("TJPEGImage").
    virtual const char* ClassName() const = 0;
    // A fresh empty picture of the same kind.
    virtual std::unique_ptr<TGraphic> NewEmpty() const = 0;
    // An independent copy.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }

    // Draws the whole picture stretched into rect of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

    // Reads one picture from the stream's position (the readers' contract).
    virtual void LoadFromStream(TStream& stream) = 0;
    // Writes the picture in its own format; kinds without a writer throw.
    virtual void SaveToStream(TStream& stream) const;
    // Opens the file shared for reading and calls LoadFromStream.
    virtual void LoadFromFile(const std::string& path);
    // Reads the picture at path for a caller that then only goes once over
    // its rows, top first (an export): a kind that can hand them out from
    // its file as they are asked for returns a picture doing so (a
    // TFileRows keeping the file open); otherwise the picture is read into
    // this one as LoadFromFile reads it, and null is returned. The file is
    // opened once either way.
    virtual std::unique_ptr<TGraphic> LoadRowsFromFile(const std::string& path);

    // Copies source into this picture. The default asks source.AssignTo(*this)
    // and raises the assignment error when that cannot do it either.
    virtual void Assign(const TGraphic& source);
    // Converts this picture into dest; returns false when it cannot.
    // The default converts to a raster picture by drawing on white.
    virtual bool AssignTo(TGraphic& dest) const;

    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool t) { transparent_ = t; }

    // Palette of the picture, empty when it has none.
    virtual std::vector<TPaletteEntry> Palette() const { return {}; }

    // Frame support for animated kinds; a still picture has one frame.
    virtual int FrameCount() const { return 1; }
    virtual int CurrentFrame() const { return 0; }
    virtual void SetCurrentFrame(int) {}
    virtual int FrameDelayMs(int) const { return 0; }
    // Draws the first frame, whatever frame is on show (the picture itself
    // for a still one).
    virtual void DrawFirstFrame(TCanvas& canvas, const TRect& rect) const;

    // Pages of a document kind (a multi-page TIFF): how many its file holds,
    // known once it is read, and which one this picture is, from 0. The
    // page is set before LoadFromStream, which reads that one; a kind of a
    // single page reads its one page whatever is set, and the holder
    // refuses a page beyond PageCount().
    virtual int PageCount() const { return 1; }
    virtual int Page() const { return page_; }
    virtual void SetPage(int page) { page_ = page < 0 ? 0 : page; }
    // Whether the picture's data ended before its last row (a file cut
    // short, shown with what arrived: the rest is filler). For a kind that
    // decodes when drawn, known once it was drawn.
    virtual bool Truncated() const { return false; }
    // The rows of the stored picture, top first, its data held in full:
    // Height() unless Truncated (0 for a picture whose every row is partly
    // there, as a progressive JPEG cut during its later scans).
    virtual int RowsDecoded() const { return Height(); }
    // The picture's pixels as one bitmap of its own size that it holds
    // already, opaque and of a single frame, to be read in place (valid
    // while the picture is not changed); null when it keeps them otherwise.
    virtual const TBitmap* PixelsInPlace() const { return nullptr; }

    const TDecodeBudget& Budget() const { return budget_; }
    void SetBudget(const TDecodeBudget& b) { budget_ = b; }

    // A picture read only to be shown within side x side (a thumbnail),
    // set before LoadFromStream: a kind that can reduces it while decoding,
    // never holding it whole, and is then that reduced picture, opaque on
    // white, of FitWithin's size (BandReducer.h). 0, the default, reads the
    // picture in full; kinds that cannot reduce read it in full too.
    int ReduceTo() const { return reduceTo_; }
    void SetReduceTo(int side) { reduceTo_ = side < 0 ? 0 : side; }

    // The orientation and colour profile a reader found in its data, for
    // the picture holder to apply; a reader that applies them itself, or
    // finds none, leaves the defaults.
    const TPictureMetadata& Metadata() const { return metadata_; }
    void SetMetadata(TPictureMetadata m) { metadata_ = std::move(m); }

    // Called after the picture changed.
    std::function<void()> OnChange;

    // Called by a reader that decodes rows top first, on its own thread, as
    // it goes (or by a kind that decodes when drawn, as it decodes ahead of
    // a draw): rows is how many top rows are final, as the picture will draw
    // them once read, and drawing the picture clipped to the part of a
    // rectangle those rows map to (TBandedDrawing) already gives that part's
    // final pixels. A count lower than the last one takes the rows back (a
    // chunk after the data changed how they draw). Readers that cannot
    // promise this never call it.
    std::function<void(const TGraphic& reading, int rows)> OnRows;
    void ReportRows(int rows) const {
        if (OnRows) OnRows(*this, rows);
    }

protected:
    // LoadFromStream from an open file, a lack of memory reported with the
    // picture's size as LoadFromFile reports it.
    void LoadFromOpenFile(TStream& file);
    // Throws EOutOfMemory, with the picture's size when it is known: what a
    // reader's std::bad_alloc becomes.
    [[noreturn]] void ThrowOutOfMemory() const;
    void Changed() const {
        if (OnChange) OnChange();
    }

private:
    bool transparent_ = false;
    int page_ = 0;
    int reduceTo_ = 0;
    TDecodeBudget budget_ = TDecodeBudget::Default();
    TPictureMetadata metadata_;
};

// The raster copy of a picture: drawn at its own size onto a new white
// 24-bit bitmap made under budget, from its first frame when it is an
// animation. What the export compresses and the clipboard is given.
TBitmap DrawnOnWhite(const TGraphic& g, const TDecodeBudget& budget);

// CRTP helper that supplies ClassName/NewEmpty/Clone for a concrete kind.
template <typename Derived, typename Base = TGraphic>
class TGraphicKind : public Base {
public:
    using Base::Base;
    std::unique_ptr<TGraphic> NewEmpty() const override {
        auto g = std::make_unique<Derived>();
        g->SetBudget(this->Budget());
        return g;
    }
    std::unique_ptr<TGraphic> Clone() const override {
        auto g = std::make_unique<Derived>(static_cast<const Derived&>(*this));
        g->OnChange = nullptr;
        g->OnRows = nullptr;
        return g;
    }
};
