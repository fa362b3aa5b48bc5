/*
 * Turns picture paths into thumbnails, either as cache entries made by several threads or, with
 * --out, as one PNG file. RunThumbnail parses the arguments, then hands a lone picture to WriteOne
 * or shares the list among workers that call Ensure on one common cache. The workers share a
 * counter of the next picture, a status and a vector of result lines. Failures go to the reporter
 * as they happen, while results reach out only after the workers have been joined.
 */
#include "cli/ThumbnailCommand.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliReporter.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/ErrorMessage.h"
#include "thumbnails/ThumbnailCache.h"

const char* const kThumbnailHelp =
    "Usage: imafolio-cli thumbnail PICTURE... [--size normal|large] [-j N] [--out FILE.png]\n"
    "Makes the desktop thumbnail cache's entries of the pictures\n"
    "($XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails), one line per picture on\n"
    "stdout: PATH: THUMBNAIL (made|cached). A current thumbnail, whoever made it, is\n"
    "kept; a picture that cannot be read gets its message on stderr, is noted under\n"
    "fail/imafolio-1.0 and gives exit status 1.\n"
    "  --size normal|large  at most 128 (normal, the default) or 256 pixels a side\n"
    "  -j, --jobs N         N pictures at a time (default: the number of processors)\n"
    "  --out FILE.png       the one picture's thumbnail written to FILE.png instead\n"
    "  --                   the arguments after it are pictures, whatever their names\n"
    "  -h, --help           this text\n";

namespace {

constexpr TCliOption kOptions[] = {
    {nullptr, "--size", true},
    {"-j", "--jobs", true},
    {nullptr, "--out", true},
};

TThumbnailSize ParseSize(const std::string& v) {
    if (v == "normal") return TThumbnailSize::Normal;
    if (v == "large") return TThumbnailSize::Large;
    throw ECliUsage("--size takes normal or large, not " + v);
}

// Accepts digits only and caps the value at 1024 after each digit, so a long number cannot
// overflow: "5000" goes 5, 50, 500, 1024. An empty string leaves n at 0 and is refused like "0".
unsigned ParseJobs(const std::string& v) {
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') throw ECliUsage("option -j needs a whole number of at least 1, not " + v);
        n = std::min<unsigned long>(n * 10 + static_cast<unsigned>(c - '0'), 1024);
    }
    if (n == 0) throw ECliUsage("option -j needs a whole number of at least 1, not " + v);
    return static_cast<unsigned>(n);
}

// An exception from making or writing the thumbnail becomes a reported line and status 1, so it
// does not leave the command.
int WriteOne(const std::string& picture, const std::string& out, TThumbnailSize size, TCliReporter& report) {
    try {
        const TBitmap thumb = MakeThumbnail(picture, ThumbnailPixels(size), TDecodeBudget::Default());
        WriteThumbnailPng(thumb, out, {{"Thumb::URI", FileUri(picture)}, {"Software", "IMAFOLIO 1.0"}});
        return 0;
    } catch (const std::exception& e) {
        report.Line(picture + ": " + WithFullStop(e.what()));
        return 1;
    }
}

}  // namespace

int RunThumbnail(std::span<const std::string> args, std::ostream& out, TCliReporter& report) {
    TCliArgs a = ParseCliArgs(args, kOptions);
    if (a.Help) {
        out << kThumbnailHelp;
        return 0;
    }
    if (a.Operands.empty()) throw ECliUsage("no picture given");
    const TThumbnailSize size = ParseSize(a.Value("--size", "normal"));
    if (a.Has("--out")) {
        if (a.Operands.size() != 1) throw ECliUsage("--out takes one picture");
        return WriteOne(a.Operands[0], a.Value("--out"), size, report);
    }
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // No more jobs than pictures: 3 pictures on 8 cores give 3 jobs.
    const unsigned jobs = std::min<unsigned>(a.Has("-j") ? ParseJobs(a.Value("-j")) : cores,
                                             static_cast<unsigned>(a.Operands.size()));
    const TThumbnailCache cache(DefaultThumbnailRoot(), size);
    // Each picture's line, printed in the order given once all are done.
    std::vector<std::string> lines(a.Operands.size());
    std::atomic<size_t> next{0};
    std::atomic<int> status{0};
    auto work = [&] {
        // The atomic increment hands each index to one worker, so lines[i] has a single writer and
        // needs no lock.
        for (size_t i; (i = next++) < a.Operands.size();) {
            const std::string& picture = a.Operands[i];
            const TThumbnailCache::TResult r = cache.Ensure(picture, TDecodeBudget::Default());
            if (r.Status == TThumbnailCache::TResult::Failed) {
                report.Line(picture + ": " + WithFullStop(r.Message));
                status = 1;
            } else {
                // A failed picture leaves its line empty, which the printing loop skips.
                lines[i] = picture + ": " + r.Path + (r.Status == TThumbnailCache::TResult::Made ? " made" : " cached");
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        // Starts at 1 because the calling thread is a worker too.
        for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked: those that started, and this one, do it all.
    }
    work();
    // Must come before lines and status are read, and before the locals that work captures by
    // reference go away.
    for (auto& t : workers) t.join();
    for (const auto& line : lines)
        if (!line.empty()) out << line << "\n";
    return status;
}
