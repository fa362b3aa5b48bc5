#include "cli/ExportCommand.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <vector>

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
#include "platform/qt/Metafile.h"

const char* const kExportHelp =
    "Usage: imafolio-cli export PICTURE... [OPTION]...\n"
    "Writes each picture to a one-page A4 PDF, by default beside the picture\n"
    "with its extension replaced by .pdf.\n"
    "  -o, --output OUT.pdf  the PDF of the one picture given, or with --one-file of all\n"
    "      --out-dir DIR     the PDFs go into DIR\n"
    "      --one-file        one PDF, one page per picture in the order given (needs -o)\n"
    "  -j, --jobs N          N pictures at a time (default: the number of processors)\n"
    "      --keep-jpeg       a baseline JPEG goes into the PDF as it is, not re-encoded;\n"
    "                        anything else is re-encoded and the progress line says why\n"
    "      --                the arguments after it are pictures, whatever their names\n"
    "  -h, --help            this text\n"
    "An output that is one of the pictures, or the output of an earlier picture\n"
    "of the same run, is refused. Exit status: 0 all written; 1 a picture failed or\n"
    "was refused, the others written; 2 usage error, nothing written.\n";

namespace {

const TCliOption kOptions[] = {
    {"-o", "--output", true}, {nullptr, "--out-dir", true}, {nullptr, "--one-file", false},
    {"-j", "--jobs", true},   {nullptr, "--keep-jpeg", false},
};

// More workers than this would only wait for the disk.
constexpr unsigned kMaxJobs = 64;

struct TExportRun {
    std::vector<std::string> Pictures;
    std::string Out, OutDir;
    bool OneFile = false;
    bool KeepJpeg = false;
    unsigned Jobs = 1;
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
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    r.Jobs = a.Has("-j") ? ParseJobs(a.Value("-j")) : std::min(cores, kMaxJobs);
    if (r.Pictures.empty()) throw ECliUsage("no picture given");
    // More workers than pictures would have nothing to do.
    r.Jobs = static_cast<unsigned>(std::min<size_t>(r.Jobs, r.Pictures.size()));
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
    std::string Note;   // why --keep-jpeg re-encoded it
    std::string Error;  // the message when it failed
};

// Memory the system refused while other workers hold theirs: the picture
// goes back to be made again when fewer are at work. Alone, it fails.
struct ETryAgainAlone {};

std::string MemoryMessage(const std::exception& e) {
    return dynamic_cast<const EOutOfMemory*>(&e) ? WithFullStop(e.what()) : WithFullStop(msg::OutOfMemoryNoSize);
}

TPrepared Prepare(const std::string& picture, bool keepJpeg, bool alone) {
    TPrepared r;
    try {
        TPicture pic;
        pic.LoadFromFile(picture);
        if (keepJpeg) {
            const auto* jpeg = dynamic_cast<const TJPEGImage*>(pic.Graphic());
            TJpegFacts facts;
            if (!jpeg)
                facts.Refusal = "not a JPEG file";
            else
                facts = InspectJpeg(jpeg->Data());
            if (facts.Embeddable) {
                r.Jpeg.reset(static_cast<TJPEGImage*>(pic.Release().release()));
                r.AsIs = facts;
                return r;
            }
            r.Note = "re-encoded: " + facts.Refusal;
        }
        r.Jpeg = Encode(*pic.Graphic());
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
    } catch (const std::exception& e) {
        r.Jpeg.reset();
        r.Error = WithFullStop(e.what());
    }
    return r;
}

void AddPage(TExportPage& page, TPrepared& p) {
    if (p.AsIs)
        page.AddPageAsIs(std::move(p.Jpeg), *p.AsIs);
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

int ExportEach(const TExportRun& run, const std::vector<TPlanned>& plan, TCliReporter& report) {
    int status = 0;
    std::vector<size_t> todo;
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].Refusal.empty()) {
            todo.push_back(i);
        } else {
            report.Line(plan[i].Picture + ": " + plan[i].Refusal);
            status = 1;
        }
    }
    struct TDone {
        std::string Note, Error;
    };
    size_t done = 0;
    RunPool<TDone>(
        todo.size(), run.Jobs, false,
        [&](size_t k, TExportPage& page, bool alone) {
            const TPlanned& item = plan[todo[k]];
            TPrepared p = Prepare(item.Picture, run.KeepJpeg, alone);
            if (!p.Error.empty()) return TDone{p.Note, p.Error};
            try {
                page.StartDocument(item.Target);
                AddPage(page, p);
                page.FinishDocument();
            } catch (const std::bad_alloc& e) {
                page.PReport1.CancelDocument();
                if (!alone) throw ETryAgainAlone{};
                return TDone{p.Note, MemoryMessage(e)};
            } catch (const std::exception& e) {
                return TDone{p.Note, WithFullStop(e.what())};
            }
            return TDone{p.Note, {}};
        },
        [&](size_t k, TDone&& d) {
            const std::string& picture = plan[todo[k]].Picture;
            ++done;
            if (!d.Error.empty()) {
                report.Line(picture + ": " + d.Error);
                status = 1;
            }
            std::string line = Counted(done, todo.size(), picture);
            if (!d.Note.empty())
                report.KeepProgress(line + " (" + d.Note + ")");
            else if (todo.size() > 1)
                report.Progress(line);
        });
    report.Done();
    return status;
}

int ExportOneFile(const TExportRun& run, const std::vector<TPlanned>& plan, TCliReporter& report) {
    for (const auto& item : plan)
        if (!item.Refusal.empty()) {
            // The one output is refused for every picture alike.
            report.Line(item.Picture + ": " + item.Refusal);
            return 1;
        }
    int status = 0;
    size_t pages = 0;
    TExportPage page;
    page.StartDocument(run.Out);
    RunPool<TPrepared>(
        plan.size(), run.Jobs, true, [&](size_t i, TExportPage&, bool alone) { return Prepare(plan[i].Picture, run.KeepJpeg, alone); },
        [&](size_t i, TPrepared&& p) {
            const std::string& picture = plan[i].Picture;
            if (p.Error.empty()) {
                try {
                    AddPage(page, p);
                    ++pages;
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
            std::string line = Counted(i + 1, plan.size(), picture);
            if (!p.Note.empty())
                report.KeepProgress(line + " (" + p.Note + ")");
            else
                report.Progress(line);
        });
    report.Done();
    if (pages == 0) {
        page.PReport1.CancelDocument();
        report.Line(run.Out + ": no picture could be exported; not written");
        return 1;
    }
    try {
        page.FinishDocument();
    } catch (const std::exception& e) {
        report.Line(run.Out + ": " + WithFullStop(e.what()));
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
    return run.OneFile ? ExportOneFile(run, plan, report) : ExportEach(run, plan, report);
}
