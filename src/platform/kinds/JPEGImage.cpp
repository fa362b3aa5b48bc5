#include "platform/kinds/JPEGImage.h"
#include "platform/kinds/JpegMetadata.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

EJPEG::EJPEG(int code, std::string_view libraryText)
    : EInvalidGraphic(libraryText.empty() ? FormatMessage(msg::jpeg::Error, code)
                                          : FormatMessage(msg::jpeg::ErrorWithText,
                                                          {std::to_string(code), libraryText})),
      code_(code) {}

bool EJPEG::OutOfMemory() const { return code_ == JERR_OUT_OF_MEMORY; }

// libjpeg reports a fatal error through error_exit, which by default prints and
// calls exit(). Here it jumps back to the function that started the libjpeg
// call, which destroys the libjpeg object and raises EJPEG with the library's
// message number. A C++ exception must not be thrown through libjpeg's C
// frames, hence setjmp/longjmp: every function below that calls setjmp keeps
// its C++ objects outside the jump (declared before setjmp), so the jump
// never skips a destructor.
namespace {

// More scans than any sensible progressive file has; a hostile file with
// thousands of tiny scans would otherwise redo the whole picture each time.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The end of the data inside the headers leaves nothing to show; once the
    // first scan has begun, libjpeg's recovery shows the rows that arrived
    // and grey for the rest, as other viewers do.
    bool eofIsError = true;
    // The image rows whose data had all arrived when it first ran out, or -1.
    long eofRow = -1;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(e->jump, 1);
}

// Warnings are silent, except a premature end while the headers are read.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF && reinterpret_cast<ErrorManager*>(cinfo->err)->eofIsError)
        ErrorExit(cinfo);
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF && e->eofRow < 0 && cinfo->is_decompressor) {
        // The scan being read stopped in its current row of blocks.
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        const long rowsPer = static_cast<long>(std::max(1, d->max_v_samp_factor)) * DCTSIZE;
        e->eofRow = std::min<long>(static_cast<long>(d->input_iMCU_row) * rowsPer, d->image_height);
    }
    cinfo->err->num_warnings++;
}

// libjpeg's texts are English: the errors a wrong or damaged file gives
// most often are said in French; null for the others.
const char* FrenchText(int code) {
    switch (code) {
        case JERR_NO_SOI: return "ce fichier n'est pas une image JPEG";
        case JERR_INPUT_EMPTY: return "fichier vide";
        case JWRN_JPEG_EOF: return "fin prématurée des données JPEG";
        case JERR_BAD_HUFF_TABLE: return "table de Huffman incorrecte";
        case JERR_NO_HUFF_TABLE: return "table de Huffman absente";
        case JERR_NO_QUANT_TABLE: return "table de quantification absente";
        case JERR_EMPTY_IMAGE: return "image vide";
        case JERR_IMAGE_TOO_BIG: return "image trop grande";
        case JERR_OUT_OF_MEMORY: return "mémoire insuffisante";
        case JERR_SOF_UNSUPPORTED: return "codage JPEG non pris en charge";
        case JWRN_BOGUS_PROGRESSION: return "trop de passes progressives";
        default: return nullptr;
    }
}

// The error libjpeg reported, with a text for it: ours, else the library's.
EJPEG Failure(j_common_ptr cinfo) {
    if (const char* french = FrenchText(cinfo->err->msg_code)) return EJPEG(cinfo->err->msg_code, french);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    return EJPEG(cinfo->err->msg_code, text);
}

void OutputMessage(j_common_ptr) {}

struct Decompressor;
void ProgressMonitor(j_common_ptr cinfo);

void InitErrors(ErrorManager& e) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = ErrorExit;
    e.pub.emit_message = EmitMessage;
    e.pub.output_message = OutputMessage;
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};  // first: the progress monitor finds the rest from it
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;
    // The budget whose stop request the progress monitor looks at, and
    // whether it found it set.
    const TDecodeBudget* budget = nullptr;
    bool stopped = false;
    Decompressor() {
        InitErrors(err);
        cinfo.err = &err.pub;
        progress.progress_monitor = ProgressMonitor;
    }
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// Called by libjpeg after each row of blocks and scan: a stopped decode ends
// there, and so does a progression of more scans than any encoder writes.
void ProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* owner = reinterpret_cast<Decompressor*>(d);
    if (owner->budget && owner->budget->StopRequested()) {
        owner->stopped = true;
        ErrorExit(cinfo);
    }
    if (d->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = JWRN_BOGUS_PROGRESSION;
        ErrorExit(cinfo);
    }
}


// Every 8 x 8 block of the first scan takes at least one bit, so a whole
// file holds at least that much scan data. One that holds less was cut
// before most of its picture began (a few bytes claiming a huge frame) and
// is reported as the premature end it is rather than shown as grey at full
// size. Called after jpeg_read_header.
void RequireScanData(Decompressor& d) {
    const uint64_t blocks = (uint64_t{d.cinfo.image_width} + 7) / 8 * ((uint64_t{d.cinfo.image_height} + 7) / 8);
    const uint64_t least = std::max<uint64_t>(1, blocks / 8);
    if (d.cinfo.src->bytes_in_buffer >= least) return;
    d.cinfo.err->msg_code = JWRN_JPEG_EOF;
    ErrorExit(reinterpret_cast<j_common_ptr>(&d.cinfo));
}

// The tables the first scan decodes with, which libjpeg looks for only when
// the scan starts: a quantisation table for each of its components, and for
// a progressive scan its Huffman tables (a sequential one without them is
// decoded with the standard tables). Called after jpeg_read_header, which
// stops at that scan; a table missing is libjpeg's own error.
void RequireFirstScanTables(Decompressor& d) {
    j_decompress_ptr c = &d.cinfo;
    for (int i = 0; i < c->comps_in_scan; ++i) {
        const jpeg_component_info* comp = c->cur_comp_info[i];
        if (!comp) continue;
        const int q = comp->quant_tbl_no;
        if (q < 0 || q >= NUM_QUANT_TBLS || !c->quant_tbl_ptrs[q]) ERREXIT1(c, JERR_NO_QUANT_TABLE, q);
        if (!c->progressive_mode || c->arith_code) continue;
        if (c->Ss == 0) {
            // A first DC scan; a refinement needs no table.
            if (c->Ah == 0 && (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || !c->dc_huff_tbl_ptrs[comp->dc_tbl_no]))
                ERREXIT1(c, JERR_NO_HUFF_TABLE, comp->dc_tbl_no);
        } else if (comp->ac_tbl_no < 0 || comp->ac_tbl_no >= NUM_HUFF_TBLS || !c->ac_huff_tbl_ptrs[comp->ac_tbl_no]) {
            ERREXIT1(c, JERR_NO_HUFF_TABLE, comp->ac_tbl_no);
        }
    }
}

// Compressed data goes into a chain of fixed-size pieces, gathered into one
// vector at the end, each piece freed as soon as it is copied: the data is
// held about once, where a buffer doubled as it fills would hold it up to
// three times over (with the copy at the end).
constexpr size_t kPieceSize = size_t{256} << 10;

struct PieceDestination {
    jpeg_destination_mgr pub{};
    std::vector<std::unique_ptr<uint8_t[]>> pieces;
    bool failed = false;
};

struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    PieceDestination dest;
    bool created = false;
    Compressor() {
        InitErrors(err);
        cinfo.err = &err.pub;
    }
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// libjpeg's callbacks run inside its C frames: an allocation failure is
// turned into libjpeg's own out-of-memory error, never thrown through them.
bool AddPiece(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<PieceDestination*>(cinfo->dest);
    try {
        d->pieces.push_back(std::make_unique_for_overwrite<uint8_t[]>(kPieceSize));
    } catch (...) {
        d->failed = true;
    }
    if (d->failed) return false;
    d->pub.next_output_byte = d->pieces.back().get();
    d->pub.free_in_buffer = kPieceSize;
    return true;
}

void InitPieces(j_compress_ptr cinfo) {
    if (!AddPiece(cinfo)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

boolean NextPiece(j_compress_ptr cinfo) {
    if (!AddPiece(cinfo)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void TermPieces(j_compress_ptr) {}

void UsePieces(Compressor& c) {
    c.dest.pub.init_destination = InitPieces;
    c.dest.pub.empty_output_buffer = NextPiece;
    c.dest.pub.term_destination = TermPieces;
    c.cinfo.dest = &c.dest.pub;
}

// The pieces joined, the last one only as far as it was filled.
void GatherPieces(PieceDestination& d, std::vector<uint8_t>& out) {
    const size_t total = d.pieces.size() * kPieceSize - d.pub.free_in_buffer;
    out.clear();
    out.reserve(total);
    for (auto& piece : d.pieces) {
        const size_t n = std::min(kPieceSize, total - out.size());
        out.insert(out.end(), piece.get(), piece.get() + n);
        piece.reset();
    }
    d.pieces.clear();
}

struct FrameInfo {
    int width = 0;
    int height = 0;
    int components = 0;
};

// Where decoded rows go: the size is announced once, then each row is asked
// for in order (24-bit blue, green, red).
class DecodeTarget {
public:
    virtual ~DecodeTarget() = default;
    virtual void Begin(int width, int height) = 0;
    virtual uint8_t* Row(int y) = 0;
    // After rows y0 .. y0 + n - 1 were written.
    virtual void Filled(int y0, int n) { (void)y0, (void)n; }
};

int DenomOf(TJPEGScale s) {
    switch (s) {
        case jsHalf: return 2;
        case jsQuarter: return 4;
        case jsEighth: return 8;
        default: return 1;
    }
}

int ScaledSide(int side, int denom) { return static_cast<int>((static_cast<int64_t>(side) + denom - 1) / denom); }

FrameInfo ReadFrame(const std::vector<uint8_t>& data, const TDecodeBudget& budget) {
    Decompressor d;
    if (setjmp(d.err.jump)) throw Failure(reinterpret_cast<j_common_ptr>(&d.cinfo));
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    // A frame the budget cannot hold is refused now rather than at the first draw.
    budget.CheckImage(d.cinfo.image_width, d.cinfo.image_height, 24);
    RequireScanData(d);
    RequireFirstScanTables(d);
    return {static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height),
            d.cinfo.num_components};
}

// Adobe CMYK/YCCK rows (inverted samples when the Adobe marker says so) to BGR.
void CmykToBgr(const uint8_t* src, uint8_t* dst, int width, bool inverted) {
    for (int x = 0; x < width; ++x) {
        unsigned c = src[x * 4], m = src[x * 4 + 1], y = src[x * 4 + 2], k = src[x * 4 + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[x * 3] = static_cast<uint8_t>((y * k + 127) / 255);
        dst[x * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[x * 3 + 2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

// Returns the image rows whose data had all arrived when it ran out, -1
// when it was whole.
int RunDecode(const std::vector<uint8_t>& data, int denom, const TDecodeBudget& budget, DecodeTarget& target) {
    Decompressor d;
    d.budget = &budget;
    if (setjmp(d.err.jump)) {
        if (d.stopped) throw EDecodeStopped();
        throw Failure(reinterpret_cast<j_common_ptr>(&d.cinfo));
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.progress = &d.progress;
    d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(budget.maxBytes, 1ull << 62));
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);

    // The frame is checked against the budget before libjpeg allocates for
    // it: the output picture, and for multi-scan files the coefficients of the
    // whole frame, which libjpeg keeps (2 bytes per sample).
    budget.CheckImage(d.cinfo.image_width, d.cinfo.image_height, 24);
    if (d.cinfo.progressive_mode) {
        auto coef = CheckedProduct({d.cinfo.image_width, d.cinfo.image_height, d.cinfo.num_components, 2});
        budget.CheckBytes(coef ? *coef : UINT64_MAX);
    }
    RequireScanData(d);
    d.err.eofIsError = false;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned>(denom);
    jpeg_start_decompress(&d.cinfo);
    const int w = static_cast<int>(d.cinfo.output_width);
    const int h = static_cast<int>(d.cinfo.output_height);
    target.Begin(w, h);

    JSAMPARRAY cmykRows = nullptr;
    const int batch = std::clamp(d.cinfo.rec_outbuf_height, 1, 16);
    if (cmyk)
        cmykRows = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(w) * 4, static_cast<JDIMENSION>(batch));
    JSAMPROW rows[16];
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y0 = static_cast<int>(d.cinfo.output_scanline);
        const int n = std::min(batch, h - y0);
        if (cmyk) {
            JDIMENSION got = jpeg_read_scanlines(&d.cinfo, cmykRows, static_cast<JDIMENSION>(n));
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgr(cmykRows[i], target.Row(y0 + static_cast<int>(i)), w, d.cinfo.saw_Adobe_marker);
        } else {
            for (int i = 0; i < n; ++i) rows[i] = target.Row(y0 + i);
            jpeg_read_scanlines(&d.cinfo, rows, static_cast<JDIMENSION>(n));
        }
        target.Filled(y0, n);
    }
    jpeg_finish_decompress(&d.cinfo);
    return static_cast<int>(d.err.eofRow);
}

}  // namespace

TJpegDecodeCheck CheckJpegDecode(const std::vector<uint8_t>& data, const TDecodeBudget& budget) {
    TJpegDecodeCheck r;
    Decompressor d;
    if (setjmp(d.err.jump)) {
        r.Failure = Failure(reinterpret_cast<j_common_ptr>(&d.cinfo)).Message();
        return r;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.progress = &d.progress;
    d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(budget.maxBytes, 1ull << 62));
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    r.Rows = static_cast<int>(d.cinfo.image_height);
    // What a draw would refuse is not decoded here either: a multi-scan
    // frame keeps the coefficients of the whole picture.
    try {
        budget.CheckImage(d.cinfo.image_width, d.cinfo.image_height, 24);
        if (d.cinfo.progressive_mode) {
            auto coef = CheckedProduct({d.cinfo.image_width, d.cinfo.image_height, d.cinfo.num_components, 2});
            budget.CheckBytes(coef ? *coef : UINT64_MAX);
        }
    } catch (const std::exception& e) {
        r.Failure = e.what();
        return r;
    }
    RequireScanData(d);
    // Every coefficient is decoded, but at an eighth of the size the
    // transform and colour work is next to nothing and no picture is held.
    d.err.eofIsError = false;
    d.cinfo.out_color_space = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK
                                  ? JCS_CMYK
                                  : d.cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_IFAST;
    d.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d.cinfo);
    const int rowBytes = static_cast<int>(d.cinfo.output_width) * d.cinfo.output_components;
    JSAMPARRAY rows = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE,
                                                    static_cast<JDIMENSION>(std::max(rowBytes, 1)), 1);
    while (d.cinfo.output_scanline < d.cinfo.output_height) jpeg_read_scanlines(&d.cinfo, rows, 1);
    jpeg_finish_decompress(&d.cinfo);
    r.Warnings = static_cast<int>(d.err.pub.num_warnings);
    r.RowsRead = d.err.eofRow < 0 ? r.Rows : static_cast<int>(d.err.eofRow);
    r.Complete = r.Warnings == 0;
    return r;
}

namespace {

class BitmapTarget : public DecodeTarget {
public:
    explicit BitmapTarget(TBitmap& b) : b_(b) {}
    void Begin(int width, int height) override {
        b_.SetPixelFormat(pf24bit);
        // libjpeg writes every pixel of every row, or fails and the bitmap goes.
        b_.SetSizeForOverwrite(width, height);
        base_ = b_.Bits();
        stride_ = b_.Stride();
    }
    uint8_t* Row(int y) override { return base_ + static_cast<size_t>(y) * stride_; }

private:
    TBitmap& b_;
    uint8_t* base_ = nullptr;
    size_t stride_ = 0;
};

// Rows of a 24-bit target bitmap from (x, y); the caller has checked that the
// decoded picture fits inside it.
class CanvasTarget : public DecodeTarget {
public:
    CanvasTarget(TBitmap& b, int x, int y) : b_(b), x_(x), y_(y) {}
    void Begin(int width, int height) override {
        if (x_ + width > b_.Width() || y_ + height > b_.Height()) throw EInvalidOperation("JPEG target too small");
    }
    uint8_t* Row(int y) override { return b_.Bits() + static_cast<size_t>(y_ + y) * b_.Stride() + static_cast<size_t>(x_) * 3; }

private:
    TBitmap& b_;
    int x_, y_;
};

// Compresses a w x h picture whose rows, blue, green, red, rows() hands to
// the function it is given, top first.
void RunCompressRows(int w, int h, const TRowSource& rows, int quality, bool grayscale, bool progressive,
                     std::vector<uint8_t>& out) {
    Compressor c;
    if (setjmp(c.err.jump)) throw Failure(reinterpret_cast<j_common_ptr>(&c.cinfo));
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    UsePieces(c);
    c.cinfo.image_width = static_cast<JDIMENSION>(w);
    c.cinfo.image_height = static_cast<JDIMENSION>(h);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.cinfo);
    if (grayscale) jpeg_set_colorspace(&c.cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.dct_method = JDCT_FLOAT;
    if (progressive) jpeg_simple_progression(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    rows([&](const uint8_t* row) {
        if (c.cinfo.next_scanline >= c.cinfo.image_height) return;
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW r = const_cast<uint8_t*>(row);
        // An error jumps back to this frame, never past the frames of
        // whoever hands the rows over (a decoder, with its own state).
        if (setjmp(c.err.jump)) throw EJPEG(c.err.pub.msg_code);
        jpeg_write_scanlines(&c.cinfo, &r, 1);
    });
    if (setjmp(c.err.jump)) throw EJPEG(c.err.pub.msg_code);
    if (c.cinfo.next_scanline < c.cinfo.image_height) throw EInvalidOperation("JPEG rows missing");
    jpeg_finish_compress(&c.cinfo);
    GatherPieces(c.dest, out);
}

void RunCompress(const TBitmap& src, int quality, bool grayscale, bool progressive, std::vector<uint8_t>& out) {
    RunCompressRows(src.Width(), src.Height(), [&](const std::function<void(const uint8_t*)>& emit) {
        for (int y = 0; y < src.Height(); ++y) emit(src.ScanLine(y).data());
    }, quality, grayscale, progressive, out);
}

}  // namespace

TJPEGImage::TJPEGImage() = default;

TJPEGImage::TJPEGImage(const TJPEGImage& other) : TGraphicKind<TJPEGImage>(other) { *this = other; }

TJPEGImage& TJPEGImage::operator=(const TJPEGImage& other) {
    if (this == &other) return *this;
    auto onChange = std::move(OnChange);
    TGraphic::operator=(other);
    OnChange = std::move(onChange);
    data_ = other.data_;
    dataFromBitmap_ = other.dataFromBitmap_;
    bitmap_ = other.bitmap_ ? std::make_unique<TBitmap>(*other.bitmap_) : nullptr;
    scaledCache_.reset();
    scaledDenom_ = 0;
    directDraws_ = 0;
    ownBitmap_ = other.ownBitmap_;
    quality_ = other.quality_;
    grayscale_ = other.grayscale_;
    progressive_ = other.progressive_;
    scale_ = other.scale_;
    frameW_ = other.frameW_;
    frameH_ = other.frameH_;
    components_ = other.components_;
    rowsDecoded_ = other.rowsDecoded_;
    return *this;
}

TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const {
    if (bitmap_) return bitmap_->Width();
    return ScaledSide(frameW_, DenomOf(scale_));
}

int TJPEGImage::Height() const {
    if (bitmap_) return bitmap_->Height();
    return ScaledSide(frameH_, DenomOf(scale_));
}

bool TJPEGImage::Empty() const {
    if (bitmap_) return bitmap_->Empty();
    return data_.empty() || frameW_ == 0 || frameH_ == 0;
}

void TJPEGImage::DropDecoded() {
    if (!ownBitmap_) bitmap_.reset();
    scaledCache_.reset();
    scaledDenom_ = 0;
    directDraws_ = 0;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    int64_t n = stream.Remaining();
    Budget().CheckBytes(static_cast<uint64_t>(std::max<int64_t>(n, 0)));
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(n, 0)));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FrameInfo f = ReadFrame(bytes, Budget());
    {
        // Its metadata from the same bytes, in this one reading of the file.
        TSpanStream markers(bytes);
        TPictureMetadata metadata;
        try {
            metadata = ReadJpegMetadata(markers, 0, Budget());
        } catch (const Exception&) {
            metadata.FromReader = true;  // metadata that cannot be read is no reason to refuse the picture
        }
        SetMetadata(std::move(metadata));
    }
    data_ = std::move(bytes);
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    bitmap_.reset();
    ownBitmap_ = false;
    DropDecoded();
    frameW_ = f.width;
    frameH_ = f.height;
    components_ = f.components;
    Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    Compress();
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::Compress() const {
    if (!data_.empty() || !bitmap_ || bitmap_->Empty()) return;
    std::vector<uint8_t> out;
    if (bitmap_->PixelFormat() == pf24bit) {
        RunCompress(*bitmap_, quality_, grayscale_, progressive_, out);
    } else {
        TBitmap copy(*bitmap_);
        copy.SetBudget(Budget());
        copy.SetPixelFormat(pf24bit);
        RunCompress(copy, quality_, grayscale_, progressive_, out);
    }
    data_ = std::move(out);
    dataFromBitmap_ = true;
    auto* self = const_cast<TJPEGImage*>(this);
    self->frameW_ = bitmap_->Width();
    self->frameH_ = bitmap_->Height();
    self->components_ = grayscale_ ? 1 : 3;
}

void TJPEGImage::CompressRows(int width, int height, const TRowSource& rows) {
    std::vector<uint8_t> out;
    RunCompressRows(width, height, rows, quality_, grayscale_, progressive_, out);
    data_ = std::move(out);
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    ownBitmap_ = false;
    bitmap_.reset();
    DropDecoded();
    frameW_ = width;
    frameH_ = height;
    components_ = grayscale_ ? 1 : 3;
    Changed();
}

void TJPEGImage::CompressFrom(const TBitmap& source) {
    std::vector<uint8_t> out;
    if (source.PixelFormat() == pf24bit) {
        RunCompress(source, quality_, grayscale_, progressive_, out);
    } else {
        TBitmap copy(source);
        copy.SetBudget(Budget());
        copy.SetPixelFormat(pf24bit);
        RunCompress(copy, quality_, grayscale_, progressive_, out);
    }
    data_ = std::move(out);
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    ownBitmap_ = false;
    bitmap_.reset();
    DropDecoded();
    frameW_ = source.Width();
    frameH_ = source.Height();
    components_ = grayscale_ ? 1 : 3;
    Changed();
}

void TJPEGImage::FreeBitmap() {
    Compress();
    if (data_.empty()) return;
    dataFromBitmap_ = false;
    ownBitmap_ = false;
    bitmap_.reset();
    DropDecoded();
    Changed();
}

const std::vector<uint8_t>& TJPEGImage::Data() const {
    Compress();
    return data_;
}

std::vector<uint8_t> TJPEGImage::TakeData() {
    Compress();
    std::vector<uint8_t> data = std::move(data_);
    data_.clear();
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    bitmap_.reset();
    ownBitmap_ = false;
    DropDecoded();
    frameW_ = frameH_ = 0;
    components_ = 0;
    Changed();
    return data;
}

std::unique_ptr<TBitmap> TJPEGImage::Decode(int denom) const {
    auto b = std::make_unique<TBitmap>();
    b->SetBudget(Budget());
    BitmapTarget t(*b);
    NoteEnd(RunDecode(data_, denom, Budget(), t));
    return b;
}

void TJPEGImage::DecodeInto(TBitmap& target, int x, int y, int denom) const {
    CanvasTarget t(target, x, y);
    NoteEnd(RunDecode(data_, denom, Budget(), t));
}

void TJPEGImage::NoteEnd(int endRow) const {
    if (endRow < 0 || dataFromBitmap_) return;
    // Image rows, told in rows of the picture at Scale, whatever the decode's own reduction.
    rowsDecoded_ = std::min(endRow / DenomOf(scale_), Height());
}

const TBitmap& TJPEGImage::Bitmap() const {
    if (!bitmap_) {
        if (data_.empty()) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->SetBudget(Budget());
        } else {
            bitmap_ = Decode(DenomOf(scale_));
        }
    }
    return *bitmap_;
}

int TJPEGImage::DrawScaleDenominator(int w, int h) const {
    const int base = DenomOf(scale_);
    if (ownBitmap_ || data_.empty()) return base;
    w = std::abs(w);
    h = std::abs(h);
    int best = base;
    for (int d = base * 2; d <= 8; d *= 2)
        if (ScaledSide(frameW_, d) >= w && ScaledSide(frameH_, d) >= h) best = d;
    return best;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const { DrawImpl(canvas, rect, true); }

namespace {
// Rows into a bitmap, each band told as done in rows of a picture `rows`
// high (the reduced decode's rows are fewer).
class ReportingTarget : public BitmapTarget {
public:
    ReportingTarget(TBitmap& b, int rows, std::function<void(int)> report)
        : BitmapTarget(b), rows_(rows), report_(std::move(report)) {}
    void Begin(int width, int height) override {
        BitmapTarget::Begin(width, height);
        height_ = height;
    }
    void Filled(int y0, int n) override {
        const int done = y0 + n;
        // Rounded down: the picture's rows told never run ahead of the decode's.
        report_(done >= height_ ? rows_ : static_cast<int>(int64_t{done} * rows_ / std::max(height_, 1)));
    }

private:
    int rows_, height_ = 0;
    std::function<void(int)> report_;
};
}  // namespace

void TJPEGImage::PrepareDraw(int w, int h) const {
    if (Empty() || w == 0 || h == 0) return;
    const int denom = DrawScaleDenominator(w, h);
    if (denom == DenomOf(scale_)) {
        (void)Bitmap();
    } else if (!scaledCache_ || scaledDenom_ != denom) {
        if (!OnRows) {
            scaledCache_ = Decode(denom);
            scaledDenom_ = denom;
            return;
        }
        // Kept while it decodes, so that a draw of the rows already told
        // (OnRows) finds them there.
        scaledCache_ = std::make_unique<TBitmap>();
        scaledCache_->SetBudget(Budget());
        scaledDenom_ = denom;
        ReportingTarget t(*scaledCache_, Height(), [this](int rows) { ReportRows(rows); });
        preparing_ = true;
        try {
            NoteEnd(RunDecode(data_, denom, Budget(), t));
        } catch (...) {
            preparing_ = false;
            scaledCache_.reset();
            scaledDenom_ = 0;
            throw;
        }
        preparing_ = false;
    }
}

void TJPEGImage::DrawOnce(TCanvas& canvas, int x, int y) const {
    if (Empty()) return;
    // A kept full-size decode is freed before anything is decoded into the
    // target, so that it and the target's new rows are never in memory
    // together. A reduced decode kept for the view is small and stays.
    if (!ownBitmap_) bitmap_.reset();
    DrawImpl(canvas, {x, y, x + Width(), y + Height()}, false);
}

namespace {
// Rows handed on as soon as they are decoded, in a ring of as many rows as
// one batch can hold.
class RowTarget : public DecodeTarget {
public:
    explicit RowTarget(const std::function<void(int, const uint8_t*)>& row) : row_(row) {}
    void Begin(int width, int) override {
        rowBytes_ = static_cast<size_t>(width) * 3;
        ring_.resize(rowBytes_ * kRing);
    }
    uint8_t* Row(int y) override { return ring_.data() + static_cast<size_t>(y % kRing) * rowBytes_; }
    void Filled(int y0, int n) override {
        for (int y = y0; y < y0 + n; ++y) row_(y, Row(y));
    }

private:
    static constexpr int kRing = 16;
    const std::function<void(int, const uint8_t*)>& row_;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> ring_;
};
}  // namespace

void TJPEGImage::DecodeRows(const std::function<void(int y, const uint8_t* bgr)>& row) const {
    if (!CanDecodeRows()) throw EInvalidOperation("TJPEGImage::DecodeRows: no data to decode");
    RowTarget t(row);
    NoteEnd(RunDecode(data_, DenomOf(scale_), Budget(), t));
}

void TJPEGImage::DrawImpl(TCanvas& canvas, const TRect& rect, bool keep) const {
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    const int denom = DrawScaleDenominator(rect.Width(), rect.Height());
    // A draw from the rows told while a reduced decode is prepared can only
    // use that decode, which is being written.
    if (preparing_ && denom != scaledDenom_)
        throw EInvalidOperation("TJPEGImage: a draw of another size while a reduced decode is prepared");
    if (!bitmap_ && denom == DenomOf(scale_)) {
        // Drawn at its own size into a 24-bit surface, wholly inside the clip:
        // the rows are decoded straight into the target, with no copy of the
        // picture in between (the export's raster copy of a large photo). A
        // picture drawn that way a second time keeps its decode instead.
        TBitmap& target = canvas.Bitmap();
        TRect clip = IntersectRect(canvas.ClipRect(), {0, 0, target.Width(), target.Height()});
        const bool inside = rect.Left >= clip.Left && rect.Top >= clip.Top && rect.Right <= clip.Right &&
                            rect.Bottom <= clip.Bottom;
        if ((directDraws_ == 0 || !keep) && inside && target.PixelFormat() == pf24bit && rect.Width() == Width() &&
            rect.Height() == Height() && !Transparent()) {
            if (keep) ++directDraws_;
            DecodeInto(target, rect.Left, rect.Top, denom);
            return;
        }
    }
    std::unique_ptr<TBitmap> once;
    const TBitmap* src;
    if (!keep && !bitmap_) {
        once = Decode(denom);
        src = once.get();
    } else if (denom != DenomOf(scale_)) {
        if (!scaledCache_ || scaledDenom_ != denom) {
            scaledCache_ = Decode(denom);
            scaledDenom_ = denom;
        }
        src = scaledCache_.get();
    } else {
        src = &Bitmap();
    }
    canvas.StretchBitmap(rect, *src, canvas.StretchMode);
}

void TJPEGImage::Assign(const TGraphic& source) {
    if (&source == this) return;
    if (auto* j = dynamic_cast<const TJPEGImage*>(&source)) {
        *this = *j;
        Changed();
        return;
    }
    // Any other picture: its raster copy, compressed when the data is asked for.
    auto b = std::make_unique<TBitmap>();
    b->SetBudget(Budget());
    if (auto* sb = dynamic_cast<const TBitmap*>(&source)) {
        *b = *sb;
        b->SetBudget(Budget());
    } else if (!source.AssignTo(*b)) {
        TGraphic::Assign(source);
        return;
    }
    b->SetTransparent(false);
    data_.clear();
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    bitmap_ = std::move(b);
    ownBitmap_ = true;
    scaledCache_.reset();
    scaledDenom_ = 0;
    directDraws_ = 0;
    frameW_ = frameH_ = components_ = 0;
    Changed();
}

void TJPEGImage::AssignBitmap(TBitmap&& bitmap) {
    auto b = std::make_unique<TBitmap>(std::move(bitmap));
    b->SetBudget(Budget());
    b->SetTransparent(false);
    data_.clear();
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
    bitmap_ = std::move(b);
    ownBitmap_ = true;
    scaledCache_.reset();
    scaledDenom_ = 0;
    directDraws_ = 0;
    frameW_ = frameH_ = components_ = 0;
    Changed();
}

bool TJPEGImage::AssignTo(TGraphic& dest) const {
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        TBitmap copy(Bitmap());
        copy.SetBudget(dest.Budget());
        *b = std::move(copy);
        return true;
    }
    if (auto* j = dynamic_cast<TJPEGImage*>(&dest)) {
        *j = *this;
        return true;
    }
    return false;
}

// Data made from our own bitmap is made again with new settings; data read
// from a file stays as it was read.
void TJPEGImage::DropDataFromBitmap() {
    if (!dataFromBitmap_) return;
    data_.clear();
    rowsDecoded_ = -1;
    dataFromBitmap_ = false;
}

void TJPEGImage::SetCompressionQuality(int q) {
    q = std::clamp(q, 1, 100);
    if (q == quality_) return;
    quality_ = q;
    DropDataFromBitmap();
    Changed();
}

void TJPEGImage::SetGrayscale(bool g) {
    if (g == grayscale_) return;
    grayscale_ = g;
    DropDataFromBitmap();
    Changed();
}

void TJPEGImage::SetProgressiveEncoding(bool p) {
    if (p == progressive_) return;
    progressive_ = p;
    DropDataFromBitmap();
    Changed();
}

void TJPEGImage::SetScale(TJPEGScale s) {
    if (s == scale_) return;
    scale_ = s;
    DropDecoded();
    Changed();
}
