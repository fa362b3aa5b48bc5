#include "cli/ExportCommand.h"

#include <algorithm>
#include <chrono>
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

#include "cli/BatchRun.h"
#include "cli/CliOptions.h"
#include "cli/CliReporter.h"
#include "export/ExportPage.h"
#include "export/JpegFacts.h"
#include "platform/core/ErrorMessage.h"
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
    {"-j", "--jobs", true},   {nullptr, "--keep-jpeg", false}, {nullptr, "--files-from", true},
    {"-0", "--null", false},  {nullptr, "--skip-existing", false}, {nullptr, "--json", false},
};

// More workers than this would only wait for the disk.
constexpr unsigned kMaxJobs = 64;

struct TExportRun {
    std::vector<std::string> Pictures;
    std::string Out, OutDir;
    bool OneFile = false;
    bool KeepJpeg = false;
    bool SkipExisting = false;  // an output newer than its picture is left alone
    bool Json = false;          // one line of JSON per picture on stdout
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
        if (auto in = inputs.find(key); in != inputs.end()) {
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
    std::optional<int> Width, Height;  // as shown, once read
    std::string Kind;
};

TPrepared Prepare(const std::string& picture, bool keepJpeg) {
    TPrepared r;
    try {
        TPicture pic;
        pic.LoadFromFile(picture);
        r.Width = pic.Graphic()->Width();
        r.Height = pic.Graphic()->Height();
        r.Kind = pic.Graphic()->ClassName();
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
// which bounds the memory to jobs pictures.
template <class R>
void RunPool(size_t n, unsigned jobs, bool inOrder, const std::function<R(size_t, TExportPage&)>& work,
             const std::function<void(size_t, R&&)>& take) {
    if (jobs <= 1 || n <= 1) {
        TExportPage page;
        for (size_t i = 0; i < n; ++i) take(i, work(i, page));
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<R>> results(n);
    std::vector<size_t> finished;
    size_t next = 0, taken = 0;
    auto worker = [&] {
        TExportPage page;
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return next >= n || !inOrder || next < taken + jobs; });
                if (next >= n) return;
                i = next++;
            }
            R r = work(i, page);
            {
                std::lock_guard lock(m);
                results[i] = std::move(r);
                finished.push_back(i);
            }
            cv.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < std::min<size_t>(jobs, n); ++t) threads.emplace_back(worker);
    for (size_t k = 0; k < n; ++k) {
        size_t i;
        std::optional<R> r;
        {
            std::unique_lock lock(m);
            if (inOrder) {
                cv.wait(lock, [&] { return results[k].has_value(); });
                i = k;
            } else {
                cv.wait(lock, [&] { return !finished.empty(); });
                i = finished.front();
                finished.erase(finished.begin());
            }
            r.swap(results[i]);
            ++taken;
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
    // A refused picture: it counts in neither the total nor the rate.
    void Refused(const TPictureOutcome& o) {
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
            log.Refused(Refusal(item));
            status = 1;
        }
    size_t done = 0;
    RunPool<TPictureOutcome>(
        todo.size(), run.Jobs, false,
        [&](size_t k, TExportPage& page) {
            const TPlanned& item = plan[todo[k]];
            if (run.SkipExisting && OutputIsUpToDate(item.Picture, item.Target))
                return Skipped(item.Picture, item.Target);
            auto t0 = std::chrono::steady_clock::now();
            TPrepared p = Prepare(item.Picture, run.KeepJpeg);
            if (p.Error.empty()) {
                try {
                    page.StartDocument(item.Target);
                    AddPage(page, p);
                    page.FinishDocument();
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

int ExportOneFile(const TExportRun& run, const std::vector<TPlanned>& plan, std::ostream& out, TCliReporter& report) {
    TBatchLog log(run, out, report, plan.size());
    for (const auto& item : plan)
        if (!item.Refusal.empty()) {
            // The one output is refused for every picture alike.
            report.Line(item.Picture + ": " + item.Refusal);
            for (const auto& each : plan) log.Refused(Refusal({each.Picture, each.Target, item.Refusal}));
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
    TExportPage page;
    page.StartDocument(run.Out);
    std::vector<TPictureOutcome> outcomes;  // told once the document is written
    RunPool<std::pair<TPrepared, double>>(
        plan.size(), run.Jobs, true,
        [&](size_t i, TExportPage&) {
            auto t0 = std::chrono::steady_clock::now();
            TPrepared p = Prepare(plan[i].Picture, run.KeepJpeg);
            return std::pair<TPrepared, double>(std::move(p), MsSince(t0));
        },
        [&](size_t i, std::pair<TPrepared, double>&& prepared) {
            TPrepared& p = prepared.first;
            const std::string& picture = plan[i].Picture;
            if (p.Error.empty()) {
                try {
                    AddPage(page, p);
                    ++pages;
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
