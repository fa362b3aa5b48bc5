#include "cli/ExportCommand.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/CliOptions.h"
#include "cli/CliReporter.h"
#include "export/ExportPage.h"
#include "export/JpegFacts.h"
#include "platform/core/ErrorMessage.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/kinds/OleGraphic.h"
#include "platform/photo/Picture.h"
#include "platform/photo/UprightGraphic.h"
#include "platform/qt/Metafile.h"

const char* const kExportHelp =
    "Usage: imafolio-cli export PICTURE... [OPTION]...\n"
    "Writes each picture to a one-page PDF, by default beside the picture\n"
    "with its extension replaced by .pdf. The page is 794 x 1123 units (280 x 396 mm).\n"
    "  -o, --output OUT.pdf  the PDF of the one picture given, or with --one-file of all\n"
    "      --out-dir DIR     the PDFs go into DIR\n"
    "      --one-file        one PDF, one page per picture in the order given (needs -o)\n"
    "  -j, --jobs N          N pictures at a time (default: the number of processors)\n"
    "      --keep-jpeg       JPEG data goes into the PDF as it is, not re-encoded, when\n"
    "                        every reader can show it; anything else is re-encoded and\n"
    "                        the progress line says why\n"
    "      --title TEXT      the document's title (default: the picture's name, or with\n"
    "                        --one-file the output's, without extension)\n"
    "      --author TEXT, --subject TEXT, --keywords TEXT  the document's other details\n"
    "      --paper PAPER     a4 (595.28 x 841.89 pt) or letter: the same page scaled to\n"
    "                        the paper; picture: a page of the picture's size at 96 dpi\n"
    "                        with no margin\n"
    "      --pdfa            an archival PDF/A-2b document\n"
    "      --files-from FILE the pictures listed in FILE too, one a line (- for standard input)\n"
    "  -0, --null            the list of --files-from is separated by NUL bytes, not lines\n"
    "      --skip-existing   a PDF modified after its picture is left alone, and counted\n"
    "      --json            one JSON object a line on stdout per picture: input, output,\n"
    "                        status (ok, skipped or error), message, width, height, kind, ms\n"
    "      --                the arguments after it are pictures, whatever their names\n"
    "  -h, --help            this text\n"
    "An output that is one of the pictures, or the output of an earlier picture\n"
    "of the same run, is refused. On a terminal a progress line counts the pictures\n"
    "done, their rate and the time left. Exit status: 0 all written (or left alone\n"
    "by --skip-existing); 1 a picture failed or was refused, the others written;\n"
    "2 usage error, nothing written.\n";

namespace {

const TCliOption kOptions[] = {
    {"-o", "--output", true}, {nullptr, "--out-dir", true}, {nullptr, "--one-file", false},
    {"-j", "--jobs", true},   {nullptr, "--keep-jpeg", false},
    {nullptr, "--title", true}, {nullptr, "--author", true}, {nullptr, "--subject", true},
    {nullptr, "--keywords", true}, {nullptr, "--paper", true},
    {nullptr, "--pdfa", false},
    {nullptr, "--files-from", true},
    {"-0", "--null", false},  {nullptr, "--skip-existing", false}, {nullptr, "--json", false},
};

// More workers than this would only wait for the disk.
constexpr unsigned kMaxJobs = 64;
// What the pictures of one document of JPEG data kept as they are may hold
// at once, each as large as its file: being checked, or checked and waiting
// for the writer. 12-megapixel photographs so get every processor.
constexpr uint64_t kOneFileKeptBytes = uint64_t{40} << 20;

struct TExportRun {
    std::vector<std::string> Pictures;
    std::string Out, OutDir;
    bool OneFile = false;
    bool KeepJpeg = false;
    bool SkipExisting = false;  // an output newer than its picture is left alone
    bool Json = false;          // one line of JSON per picture on stdout
    unsigned Jobs = 1;
    TExportDetails Details;
    TExportPaper Paper = TExportPaper::Sheet;
    bool PdfA = false;
};

unsigned ParseJobs(const std::string& v) {
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') throw ECliUsage("option -j needs a whole number of at least 1, not " + v);
        n = std::min<unsigned long>(n * 10 + static_cast<unsigned>(c - '0'), kMaxJobs + 1);
    }
    if (n == 0) throw ECliUsage("option -j needs a whole number of at least 1, not " + v);
    return static_cast<unsigned>(std::min<unsigned long>(n, kMaxJobs));
}

TExportRun ParseRun(std::span<const std::string> args) {
    TCliArgs a = ParseCliArgs(args, kOptions);
    TExportRun r;
    r.Pictures = a.Operands;
    r.Out = a.Value("-o");
    r.OutDir = a.Value("--out-dir");
    r.OneFile = a.Has("--one-file");
    r.KeepJpeg = a.Has("--keep-jpeg");
    r.Details.Title = a.Value("--title");
    r.Details.Author = a.Value("--author");
    r.Details.Subject = a.Value("--subject");
    r.Details.Keywords = a.Value("--keywords");
    r.PdfA = a.Has("--pdfa");
    // The sheet is the default, not a choice of the command line.
    if (a.Has("--paper") && (!ParseExportPaper(a.Value("--paper"), r.Paper) || r.Paper == TExportPaper::Sheet))
        throw ECliUsage("option --paper takes a4, letter or picture, not " + a.Value("--paper"));
    r.SkipExisting = a.Has("--skip-existing");
    r.Json = a.Has("--json");
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    r.Jobs = a.Has("-j") ? ParseJobs(a.Value("-j")) : std::min(cores, kMaxJobs);
    if (a.Has("-0") && !a.Has("--files-from")) throw ECliUsage("-0 needs --files-from");
    if (a.Has("--files-from")) {
        // A worker's share of a batch may be empty: that is no usage error.
        std::vector<std::string> listed = ReadPictureList(a.Value("--files-from"), a.Has("-0"));
        r.Pictures.insert(r.Pictures.end(), std::make_move_iterator(listed.begin()),
                          std::make_move_iterator(listed.end()));
    } else if (r.Pictures.empty()) {
        throw ECliUsage("no picture given");
    }
    // More workers than pictures would have nothing to do; under an
    // address-space limit, each worker's stack and buffers take their share
    // of it before any picture does: one worker for each 64 MB of it.
    r.Jobs = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(r.Jobs, r.Pictures.size())));
    if (rlimit as{}; ::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        r.Jobs = static_cast<unsigned>(std::clamp<uint64_t>(as.rlim_cur / (uint64_t{64} << 20), 1, r.Jobs));
    if (r.OneFile && r.Out.empty()) throw ECliUsage("--one-file needs -o OUT.pdf");
    if (!r.Out.empty() && !r.OutDir.empty()) throw ECliUsage("-o and --out-dir do not go together");
    if (!r.OneFile && !r.Out.empty() && r.Pictures.size() > 1)
        throw ECliUsage("-o takes one picture, or several with --one-file");
    return r;
}

// Where a picture's PDF goes: OUT.pdf for a single picture, DIR/NAME.pdf,
// or the picture's folder and name with ".pdf".
std::string ExportTarget(const std::string& picture, const TExportRun& run) {
    if (!run.Out.empty()) return run.Out;
    TSaveProposal p = ProposeSavePath(picture);
    return JoinPath(run.OutDir.empty() ? p.Folder : run.OutDir, p.FileName);
}

// What tells two paths of one file apart from two files: the device and
// inode of what exists, the absolute path of what does not exist yet.
std::string FileKey(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return "path " + (ec ? path : p.lexically_normal().string());
}

struct TPlanned {
    std::string Picture, Target;
    std::string Refusal;  // why it is not written, or empty
};

// The outputs of the run, each refused when it is one of the pictures or
// the output of an earlier one; all looked at before anything is written.
std::vector<TPlanned> Plan(const TExportRun& run) {
    std::map<std::string, std::string> inputs;  // key -> the first picture of that file
    for (const auto& p : run.Pictures) inputs.emplace(FileKey(p), p);
    std::map<std::string, std::string> outputs;  // key -> the picture that writes it
    std::vector<TPlanned> plan;
    for (const auto& p : run.Pictures) {
        TPlanned item{p, ExportTarget(p, run), {}};
        std::string key = FileKey(item.Target);
        // A device, pipe or socket under the output's name is refused
        // before any picture is read for it.
        std::string special;
        try {
            CheckReplaceable(item.Target);
        } catch (const ENotRegularFile& e) {
            special = e.what();
        }
        if (!special.empty()) {
            item.Refusal = special;
        } else if (auto in = inputs.find(key); in != inputs.end()) {
            item.Refusal = in->second == p ? "the PDF " + item.Target + " would replace the picture itself; not written"
                                           : "the PDF " + item.Target + " would replace the picture " + in->second +
                                                 "; not written";
        } else if (!run.OneFile) {
            auto [at, fresh] = outputs.emplace(key, p);
            if (!fresh)
                item.Refusal =
                    "the PDF " + item.Target + " is already the output of " + at->second + "; not written";
        }
        plan.push_back(std::move(item));
    }
    return plan;
}

// Metafiles are played through Qt, whose font database and painter are
// used by one thread at a time here.
std::mutex qtDrawing;

bool DrawsThroughQt(const TGraphic& g) {
    if (const auto* ole = dynamic_cast<const TOleGraphic*>(&g)) return ole->Graphic() && DrawsThroughQt(*ole->Graphic());
    return dynamic_cast<const TMetafile*>(&g) != nullptr;
}

std::unique_ptr<TJPEGImage> Encode(const TGraphic& g) {
    if (!DrawsThroughQt(g)) return TExportPage::Encode(g);
    std::lock_guard lock(qtDrawing);
    return TExportPage::Encode(g);
}

// One picture made ready for its page: loaded, and re-encoded unless its
// own JPEG data goes in as it is.
struct TPrepared {
    std::unique_ptr<TJPEGImage> Jpeg;
    std::optional<TJpegFacts> AsIs;
    int Orientation = 1;  // of the data kept as it is
    std::string Note;     // why --keep-jpeg re-encoded it
    std::string Warning;  // what the page shows that the picture does not have
    std::string Error;    // the message when it failed
    bool TooLarge = false;  // refused by its decode budget
    std::optional<int> Width, Height;  // as shown, once read
    std::string Kind;
};

// The memory the workers of one run share: a quarter of the machine's
// memory, or half the address space the process may take, whichever is
// less, and never less than one picture's decode budget. Each picture is
// read within an equal part of it; one the part refuses is read again with
// the whole budget once every other worker has finished its picture, and the
// others wait until it is done. N workers together so stay within the
// memory given to them, however large their pictures.
class TMemoryShare {
public:
    explicit TMemoryShare(unsigned workers) : whole_(TDecodeBudget::Default()), part_(whole_) {
        uint64_t pool = uint64_t{1} << 62;
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0) pool = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
        rlimit as{};
        if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
            pool = std::min<uint64_t>(pool, static_cast<uint64_t>(as.rlim_cur) / 2);
        pool = std::max(pool, whole_.maxBytes);
        part_.maxBytes = std::min(whole_.maxBytes, pool / std::max(1u, workers));
    }

    // load(budget) for one picture, as the rule above says; load tells
    // whether its budget refused the picture.
    template <class R>
    R Run(const std::function<R(const TDecodeBudget&)>& load, bool (*refused)(const R&)) {
        if (part_.maxBytes >= whole_.maxBytes) return load(whole_);
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return !alone_; });
            ++active_;
        }
        auto leave = [&] {
            {
                std::lock_guard lock(m_);
                --active_;
            }
            cv_.notify_all();
        };
        std::optional<R> first;
        try {
            first.emplace(load(part_));
        } catch (...) {
            leave();
            throw;
        }
        leave();
        if (!refused(*first)) return std::move(*first);
        R r = std::move(*first);
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return !alone_; });
            alone_ = true;
            cv_.wait(lock, [&] { return active_ == 0; });
        }
        try {
            r = load(whole_);
        } catch (...) {
            Release();
            throw;
        }
        Release();
        return r;
    }

private:
    void Release() {
        {
            std::lock_guard lock(m_);
            alone_ = false;
        }
        cv_.notify_all();
    }

    TDecodeBudget whole_, part_;
    std::mutex m_;
    std::condition_variable cv_;
    int active_ = 0;     // workers reading within their part
    bool alone_ = false;  // one worker reads with the whole budget
};


// Memory the system refused while other workers hold theirs: the picture
// goes back to be made again when fewer are at work. Alone, it fails.
struct ETryAgainAlone {};

std::string MemoryMessage(const std::exception& e) {
    return dynamic_cast<const EOutOfMemory*>(&e) ? WithFullStop(e.what()) : WithFullStop(msg::OutOfMemoryNoSize);
}


// Multi-scan JPEG data is checked with the coefficients of its whole frame
// in memory, as libjpeg keeps them (2 bytes a sample at most): such checks
// run together only while they hold no more than this, a larger one alone,
// so that as many workers as processors do not multiply it.
constexpr uint64_t kMultiScanCheckBytes = uint64_t{256} << 20;

class TCheckMemory {
public:
    // Holds bytes of it from when there is room until it goes.
    class THold {
    public:
        THold(TCheckMemory& memory, uint64_t bytes) : memory_(memory), bytes_(bytes) { memory_.Acquire(bytes_); }
        ~THold() { memory_.Release(bytes_); }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TCheckMemory& memory_;
        uint64_t bytes_;
    };

private:
    void Acquire(uint64_t bytes) {
        if (bytes == 0) return;
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= kMultiScanCheckBytes; });
        used_ += bytes;
    }
    void Release(uint64_t bytes) {
        if (bytes == 0) return;
        {
            std::lock_guard lock(m_);
            used_ -= bytes;
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t used_ = 0;
};

TCheckMemory& CheckMemory() {
    static TCheckMemory memory;
    return memory;
}

TPrepared Prepare(const std::string& picture, bool keepJpeg, bool pdfa, bool alone, const TDecodeBudget& budget) {
    TPrepared r;
    try {
        TPicture pic;
        // The page shows the picture on white, and nothing else of it is
        // wanted: a reader may blend its transparency as it decodes.
        TDecodeBudget onWhite = budget;
        onWhite.drawnOnWhite = true;
        pic.SetBudget(onWhite);
        // The picture is only compressed: a reader that can leaves it in its
        // file and hands its rows over as they are compressed.
        pic.SetRowsOnce(true);
        pic.LoadFromFile(picture);
        r.Width = pic.Graphic()->Width();
        r.Height = pic.Graphic()->Height();
        r.Kind = pic.Graphic()->ClassName();
        // A JPEG file with an orientation or a profile is shown through a
        // wrapper that turns it and converts its colours; its data is the
        // same.
        const TGraphic* shown = pic.Graphic();
        const auto* jpeg = dynamic_cast<const TJPEGImage*>(shown);
        const auto* upright = dynamic_cast<const TUprightGraphic*>(shown);
        if (upright) jpeg = dynamic_cast<const TJPEGImage*>(&upright->Inner());
        std::optional<TJpegDecodeCheck> check;
        TJpegFacts seen;
        // Only a JPEG that may be kept as it is is decoded first, to be sure
        // it decodes through; one that is compressed again says how far its
        // data went when that decode is made.
        if (keepJpeg && jpeg && jpeg->HasData()) {
            seen = InspectJpeg(jpeg->Data());
            const uint64_t coefficients =
                seen.Progressive ? uint64_t(seen.Width) * uint64_t(seen.Height) * uint64_t(seen.Components) * 2 : 0;
            TCheckMemory::THold hold(CheckMemory(), coefficients);
            check = CheckJpegDecode(jpeg->Data(), jpeg->Budget());
            if (check->Failure.empty() && check->RowsRead < check->Rows)
                r.Warning = TruncationText(check->RowsRead, check->Rows);
        } else if (!jpeg && shown->Truncated()) {
            r.Warning = TruncationText(shown->RowsDecoded(), shown->Height());
        }
        if (keepJpeg) {
            TJpegFacts facts;
            if (!jpeg || !check)
                facts.Refusal = "not a JPEG file";
            else
                facts = std::move(seen);
            // Only what libjpeg decodes through without a word is kept: a
            // reader decoding it its own way would show the damage its way.
            if (facts.Embeddable && !check->Complete) facts = RefusedJpeg("damaged data");
            // A profile goes in when colour management can read it; one that
            // cannot is left out, as the viewer leaves it.
            if (facts.Embeddable && !IccUsable(facts.Icc, facts.Components)) facts.Icc.clear();
            // An archive takes CMYK only with the profile that says what it is.
            if (facts.Embeddable && pdfa && facts.Components == 4 && facts.Icc.empty())
                facts = RefusedJpeg("CMYK without a profile");
            if (facts.Embeddable) {
                r.Orientation = upright ? upright->Orientation() : 1;
                if (upright)
                    r.Jpeg = std::make_unique<TJPEGImage>(*jpeg);
                else
                    r.Jpeg.reset(static_cast<TJPEGImage*>(pic.Release().release()));
                r.AsIs = std::move(facts);
                return r;
            }
            r.Note = "re-encoded: " + facts.Refusal;
        }
        r.Jpeg = Encode(*pic.Graphic());
        if (jpeg && !check && jpeg->Truncated()) r.Warning = TruncationText(jpeg->RowsDecoded(), jpeg->Height());
    } catch (const EOutOfMemory& e) {
        if (!alone) throw ETryAgainAlone{};
        r.Jpeg.reset();
        r.Error = MemoryMessage(e);
    } catch (const std::bad_alloc& e) {
        if (!alone) throw ETryAgainAlone{};
        r.Jpeg.reset();
        r.Error = MemoryMessage(e);
    } catch (const EJPEG& e) {
        if (e.OutOfMemory() && !alone) throw ETryAgainAlone{};
        r.Jpeg.reset();
        r.Error = WithFullStop(e.what());
    } catch (const EPictureTooLarge& e) {
        r.Jpeg.reset();
        r.Error = WithFullStop(e.what());
        r.TooLarge = true;
    } catch (const std::exception& e) {
        r.Jpeg.reset();
        r.Error = WithFullStop(e.what());
    }
    return r;
}

TPrepared PrepareShared(const std::string& picture, bool keepJpeg, bool pdfa, bool alone, TMemoryShare& share) {
    return share.Run<TPrepared>([&](const TDecodeBudget& b) { return Prepare(picture, keepJpeg, pdfa, alone, b); },
                                [](const TPrepared& p) { return p.TooLarge; });
}

void AddPage(TExportPage& page, TPrepared& p) {
    if (p.AsIs)
        page.AddPageAsIs(std::move(p.Jpeg), *p.AsIs, p.Orientation);
    else
        page.AddPage(std::move(p.Jpeg));
}

// Runs work(i) for i in [0, n) on jobs threads, each with its own export
// page, and hands every result to take on the calling thread: as they come,
// or in index order with at most jobs results made ahead of the one awaited,
// which bounds the memory to jobs pictures. A thread that cannot be started,
// or whose page cannot be made, leaves its pictures to the others; what no
// thread can do the calling thread does itself. Nothing thrown on a worker
// leaves it: an item it could not finish goes back to the calling thread.
template <class R>
void RunPool(size_t n, unsigned jobs, bool inOrder, const std::function<R(size_t, TExportPage&, bool)>& work,
             const std::function<void(size_t, R&&)>& take) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<R>> results(n);
    std::vector<size_t> finished;   // made, not yet taken (as they come)
    std::vector<size_t> orphaned;   // claimed by a worker that failed on it
    // Room for every index up front: handing an item on never allocates.
    finished.reserve(n);
    orphaned.reserve(n);
    size_t next = 0, taken = 0;
    unsigned alive = 0, working = 0;
    bool stop = false;
    auto worker = [&] {
        try {
            TExportPage page;
            for (;;) {
                size_t i;
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return stop || next >= n || !inOrder || next < taken + jobs; });
                    if (stop || next >= n) break;
                    i = next++;
                    ++working;
                }
                try {
                    R r = work(i, page, false);
                    std::lock_guard lock(m);
                    results[i] = std::move(r);
                    finished.push_back(i);
                    --working;
                } catch (...) {
                    std::lock_guard lock(m);
                    orphaned.push_back(i);
                    --working;
                    throw;
                }
                cv.notify_all();
            }
        } catch (...) {
        }
        {
            std::lock_guard lock(m);
            --alive;
        }
        cv.notify_all();
    };
    std::vector<std::thread> threads;
    // Whatever way this ends, the workers stop and are joined.
    struct TJoin {
        std::vector<std::thread>& threads;
        std::mutex& m;
        std::condition_variable& cv;
        bool& stop;
        ~TJoin() {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            cv.notify_all();
            for (auto& t : threads) t.join();
        }
    } join{threads, m, cv, stop};
    if (jobs > 1 && n > 1) {
        const size_t wanted = std::min<size_t>(jobs, n);
        try {
            threads.reserve(wanted);
            for (size_t t = 0; t < wanted; ++t) {
                {
                    std::lock_guard lock(m);
                    ++alive;
                }
                try {
                    threads.emplace_back(worker);
                } catch (...) {
                    std::lock_guard lock(m);
                    --alive;
                    throw;
                }
            }
        } catch (...) {
            // Fewer workers than asked for: those that started share the work.
        }
    }
    std::optional<TExportPage> ownPage;
    // An item made on the calling thread, when no worker will make it: only
    // while no worker is at work, so that it has the memory to itself.
    auto makeHere = [&](size_t i) {
        if (!ownPage) ownPage.emplace();
        R r = work(i, *ownPage, true);
        std::lock_guard lock(m);
        results[i] = std::move(r);
        finished.push_back(i);
    };
    for (size_t k = 0; k < n; ++k) {
        size_t i;
        std::optional<R> r;
        for (;;) {
            std::optional<size_t> here;
            {
                std::unique_lock lock(m);
                auto ready = [&] { return inOrder ? results[k].has_value() : !finished.empty(); };
                cv.wait(lock, [&] { return ready() || (working == 0 && (!orphaned.empty() || (alive == 0 && next < n))); });
                if (ready()) {
                    if (inOrder) {
                        i = k;
                    } else {
                        i = finished.front();
                        finished.erase(finished.begin());
                    }
                    r.swap(results[i]);
                    ++taken;
                    break;
                }
                if (!orphaned.empty()) {
                    here = orphaned.back();
                    orphaned.pop_back();
                } else {
                    here = next++;
                }
            }
            makeHere(*here);
        }
        cv.notify_all();
        take(i, std::move(*r));
    }
}

std::string Counted(size_t done, size_t total, const std::string& text) {
    std::string line = "[";
    line += std::to_string(done);
    line += '/';
    line += std::to_string(total);
    line += "] ";
    line += text;
    return line;
}

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What a run tells as it goes: the JSON lines on out when asked for, the
// progress line, and at the end how many outputs were left alone.
class TBatchLog {
public:
    TBatchLog(const TExportRun& run, std::ostream& out, TCliReporter& report, size_t total)
        : json_(run.Json), out_(out), report_(report), total_(total) {}

    // One picture done, worked on or not (skipped): counted, and told.
    void Done(const TPictureOutcome& o) {
        Count(o);
        Tell(o);
    }
    void Count(const TPictureOutcome& o) {
        ++done_;
        if (o.Status == TPictureOutcome::TStatus::Skipped)
            ++skipped_;
        else
            ++worked_;
    }
    void Tell(const TPictureOutcome& o) {
        if (json_) out_ << JsonLine(o) << std::flush;
    }
    std::string Progress() const {
        return ProgressText(done_, total_, worked_, std::chrono::duration<double>(Clock::now() - start_).count());
    }
    void Finish() {
        report_.Done();
        if (skipped_ > 0)
            report_.Line(GroupedThousands(skipped_) + (skipped_ == 1 ? " PDF déjà à jour, laissé tel quel"
                                                                     : " PDF déjà à jour, laissés tels quels"));
    }

private:
    using Clock = std::chrono::steady_clock;
    bool json_;
    std::ostream& out_;
    TCliReporter& report_;
    size_t total_, done_ = 0, worked_ = 0, skipped_ = 0;
    Clock::time_point start_ = Clock::now();
};

constexpr const char* kUpToDate = "PDF plus récent que l'image, laissé tel quel";

TPictureOutcome Outcome(const std::string& picture, const std::string& target, const TPrepared& p, double ms) {
    TPictureOutcome o;
    o.Input = picture;
    o.Output = target;
    o.Status = p.Error.empty() ? TPictureOutcome::TStatus::Ok : TPictureOutcome::TStatus::Error;
    o.Message = p.Error.empty() ? p.Note : p.Error;
    o.Width = p.Width;
    o.Height = p.Height;
    o.Kind = p.Kind;
    o.Ms = ms;
    return o;
}

TPictureOutcome Refusal(const TPlanned& item) {
    TPictureOutcome o;
    o.Input = item.Picture;
    o.Output = item.Target;
    o.Status = TPictureOutcome::TStatus::Error;
    o.Message = item.Refusal;
    return o;
}

TPictureOutcome Skipped(const std::string& picture, const std::string& target) {
    TPictureOutcome o;
    o.Input = picture;
    o.Output = target;
    o.Status = TPictureOutcome::TStatus::Skipped;
    o.Message = kUpToDate;
    return o;
}

int ExportEach(const TExportRun& run, const std::vector<TPlanned>& plan, std::ostream& out, TCliReporter& report) {
    int status = 0;
    std::vector<size_t> todo;
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].Refusal.empty()) todo.push_back(i);
    TBatchLog log(run, out, report, todo.size());
    for (const auto& item : plan)
        if (!item.Refusal.empty()) {
            report.Line(item.Picture + ": " + item.Refusal);
            log.Tell(Refusal(item));  // counted in neither the total nor the rate
            status = 1;
        }
    size_t done = 0;
    TMemoryShare share(static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(run.Jobs, todo.size()))));
    RunPool<TPictureOutcome>(
        todo.size(), run.Jobs, false,
        [&](size_t k, TExportPage& page, bool alone) {
            const TPlanned& item = plan[todo[k]];
            if (run.SkipExisting && OutputIsUpToDate(item.Picture, item.Target))
                return Skipped(item.Picture, item.Target);
            auto t0 = std::chrono::steady_clock::now();
            TPrepared p = PrepareShared(item.Picture, run.KeepJpeg, run.PdfA, alone, share);
            if (p.Error.empty()) {
                try {
                    page.Details = run.Details;
                    page.Paper = run.Paper;
                    page.PdfA = run.PdfA;
                    if (page.Details.Title.empty()) {
                        std::string name = ProposeSavePath(item.Picture).FileName;
                        page.Details.Title = name.substr(0, name.size() - 4);
                    }
                    page.StartDocument(item.Target);
                    AddPage(page, p);
                    page.FinishDocument();
                    if (!p.Warning.empty()) report.Line(item.Picture + ": " + p.Warning);
                } catch (const std::bad_alloc& e) {
                    page.PReport1.CancelDocument();
                    if (!alone) throw ETryAgainAlone{};
                    p.Error = MemoryMessage(e);
                } catch (const std::exception& e) {
                    p.Error = WithFullStop(e.what());
                }
            }
            p.Jpeg.reset();
            return Outcome(item.Picture, item.Target, p, MsSince(t0));
        },
        [&](size_t k, TPictureOutcome&& o) {
            const std::string& picture = plan[todo[k]].Picture;
            ++done;
            log.Done(o);
            if (o.Status == TPictureOutcome::TStatus::Error) {
                report.Line(picture + ": " + o.Message);
                status = 1;
            } else if (!o.Message.empty() && o.Status == TPictureOutcome::TStatus::Ok) {
                report.KeepProgress(Counted(done, todo.size(), picture) + " (" + o.Message + ")");
            }
            if (todo.size() > 1) report.Progress(log.Progress());
        });
    log.Finish();
    return status;
}

// The workers for a document of JPEG data kept as it is: at most jobs, and
// no more than the largest of its files fit in kOneFileKeptBytes; one at least.
unsigned KeptJpegJobs(const std::vector<TPlanned>& plan, unsigned jobs) {
    std::vector<uint64_t> sizes;
    sizes.reserve(plan.size());
    for (const auto& item : plan) {
        struct stat st{};
        sizes.push_back(::stat(item.Picture.c_str(), &st) == 0 ? static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)) : 0);
    }
    // The largest files first: any jobs of them together stay within the bound.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    unsigned fit = 0;
    uint64_t held = 0;
    for (uint64_t size : sizes) {
        if (fit >= jobs || (fit > 0 && held + size > kOneFileKeptBytes)) break;
        held += size;
        ++fit;
    }
    return std::max(1u, fit);
}

int ExportOneFile(const TExportRun& run, const std::vector<TPlanned>& plan, std::ostream& out, TCliReporter& report) {
    TBatchLog log(run, out, report, plan.size());
    for (const auto& item : plan)
        if (!item.Refusal.empty()) {
            // The one output is refused for every picture alike.
            report.Line(item.Picture + ": " + item.Refusal);
            for (const auto& each : plan) log.Tell(Refusal({each.Picture, each.Target, item.Refusal}));  // not counted
            return 1;
        }
    // The document is left alone when it is newer than every picture in it.
    if (run.SkipExisting && !plan.empty() &&
        std::all_of(plan.begin(), plan.end(), [](const TPlanned& i) { return OutputIsUpToDate(i.Picture, i.Target); })) {
        for (const auto& item : plan) log.Done(Skipped(item.Picture, item.Target));
        log.Finish();
        return 0;
    }
    int status = 0;
    size_t pages = 0;
    // A picture's buffer is made on a worker and freed on this thread once
    // written: made apart from the heap, it goes back to the system then,
    // rather than staying in the worker's heap for one of its size again.
    ::mallopt(M_MMAP_THRESHOLD, 512 << 10);
    TExportPage page;
    page.Details = run.Details;
    page.Paper = run.Paper;
    page.PdfA = run.PdfA;
    // Each picture goes to the file with its page: the document holds none.
    page.WriteAsMade = true;
    try {
        page.StartDocument(run.Out);
    } catch (const std::exception& e) {
        report.Line(run.Out + ": " + WithFullStop(e.what()));
        return 1;
    }
    // Each worker holds one picture, being checked or waiting for the
    // writer: as many as the largest files let fit in what may be held.
    const unsigned jobs = run.KeepJpeg ? KeptJpegJobs(plan, run.Jobs) : run.Jobs;
    TMemoryShare share(static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, plan.size()))));
    std::vector<TPictureOutcome> outcomes;  // told once the document is written
    RunPool<std::pair<TPrepared, double>>(
        plan.size(), jobs, true,
        [&](size_t i, TExportPage&, bool alone) {
            auto t0 = std::chrono::steady_clock::now();
            TPrepared p = PrepareShared(plan[i].Picture, run.KeepJpeg, run.PdfA, alone, share);
            return std::pair<TPrepared, double>(std::move(p), MsSince(t0));
        },
        [&](size_t i, std::pair<TPrepared, double>&& prepared) {
            TPrepared& p = prepared.first;
            const std::string& picture = plan[i].Picture;
            if (p.Error.empty()) {
                try {
                    AddPage(page, p);
                    ++pages;
                    // The picture is in the file now; the heap's holes it
                    // leaves between the document's small objects go back
                    // to the system, so a long document does not grow.
                    ::malloc_trim(0);
                    if (!p.Warning.empty()) report.Line(picture + ": " + p.Warning);
                } catch (const std::bad_alloc& e) {
                    p.Error = MemoryMessage(e);
                } catch (const std::exception& e) {
                    p.Error = WithFullStop(e.what());
                }
            }
            if (!p.Error.empty()) {
                report.Line(picture + ": " + p.Error);
                status = 1;
            }
            outcomes.push_back(Outcome(picture, run.Out, p, prepared.second));
            log.Count(outcomes.back());
            if (!p.Note.empty()) report.KeepProgress(Counted(i + 1, plan.size(), picture) + " (" + p.Note + ")");
            report.Progress(log.Progress());
        });
    std::string failure;
    if (pages == 0) {
        page.PReport1.CancelDocument();
        failure = run.Out + ": no picture could be exported; not written";
    } else {
        try {
            page.FinishDocument();
        } catch (const std::exception& e) {
            failure = run.Out + ": " + WithFullStop(e.what());
        }
    }
    for (auto& o : outcomes) {
        if (!failure.empty() && o.Status == TPictureOutcome::TStatus::Ok) {
            o.Status = TPictureOutcome::TStatus::Error;
            o.Message = failure;
        }
        log.Tell(o);
    }
    log.Finish();
    if (!failure.empty()) {
        report.Line(failure);
        return 1;
    }
    return status;
}

}  // namespace

int RunExport(std::span<const std::string> args, std::ostream& out, TCliReporter& report) {
    if (ParseCliArgs(args, kOptions).Help) {
        out << kExportHelp;
        return 0;
    }
    TExportRun run = ParseRun(args);
    std::vector<TPlanned> plan = Plan(run);
    return run.OneFile ? ExportOneFile(run, plan, out, report) : ExportEach(run, plan, out, report);
}
