/*
 * Runs one command line and turns its outcome into an exit status. RunCli answers the general help
 * and version requests itself, then sets up the reporter, the routing of Qt messages and the
 * picture formats before it hands the remaining arguments to a command. Info and Raster return 1
 * when a picture fails, while bad arguments throw ECliUsage up to RunCli, which prints the usage
 * line and returns 2. Results go to out and errors to err, mostly through the reporter.
 * RemoveTemporaryFilesOnSignals stands apart and has to be called before a signal arrives to have
 * an effect.
 */
#include "cli/Cli.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ostream>
#include <span>
#include <sys/stat.h>

#include "cli/CliOptions.h"
#include "cli/CliReporter.h"
#include "cli/ExportCommand.h"
#include "cli/ThumbnailCommand.h"
#include "export/RasterCopy.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/ErrorMessage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileReplacement.h"
#include "platform/photo/Picture.h"
#include "platform/core/Stream.h"
#include "platform/qt/QtMessages.h"
#include "platform/photo/UprightGraphic.h"
#include "startup/PictureFormats.h"

namespace {
const char* kUsage =
    "Usage: imafolio-cli COMMAND [OPTION]... ARGUMENT...\n"
    "  info PICTURE...            one line per picture: PATH: KIND WIDTHxHEIGHT PIXELFORMAT\n"
    "                             [orientation=N] [icc] [pages=N] (as shown: turned upright, colours in sRGB)\n"
    "  raster PICTURE OUT.ppm [--page N]\n"
    "                             the picture (its page N) drawn on white at its own size, as binary PPM\n"
    "  export PICTURE... [-o OUT.pdf | --out-dir DIR] [--one-file] [-j N] [--keep-jpeg]\n"
    "         [--files-from FILE [-0]] [--skip-existing] [--json]\n"
    "                             each picture to a one-page PDF (default: beside it, .pdf)\n"
    "  thumbnail PICTURE... [--size normal|large] [--out FILE.png]\n"
    "                             the desktop thumbnail cache's entries of the pictures\n"
    "  COMMAND --help             a command's options\n"
    "  --help                     this text\n"
    "  --version                  the program's version\n";

const char* kInfoHelp =
    "Usage: imafolio-cli info PICTURE...\n"
    "One line per picture on stdout: PATH: KIND WIDTHxHEIGHT PIXELFORMAT, then\n"
    "orientation=N, icc and pages=N where they apply (pages: of a document of\n"
    "several, the first described); a picture that cannot be read gets its\n"
    "message on stderr and exit status 1.\n"
    "  --          the arguments after it are pictures, whatever their names\n"
    "  -h, --help  this text\n";

const char* kRasterHelp =
    "Usage: imafolio-cli raster PICTURE OUT.ppm [--page N]\n"
    "The picture drawn on white at its own size, written as binary PPM (P6).\n"
    "  --page N    page N of a document of several pages (from 1; default 1)\n"
    "  --          the arguments after it are file names, whatever they are\n"
    "  -h, --help  this text\n";

// An upright wrapper is looked through, recursively, to name the format of the picture inside it.
// A graphic that is neither a wrapper nor a bitmap has no pixel format to ask for and is reported
// as pf24bit.
std::string PixelFormatOf(const TGraphic& g) {
    if (auto* u = dynamic_cast<const TUprightGraphic*>(&g)) return PixelFormatOf(u->Inner());
    if (auto* b = dynamic_cast<const TBitmap*>(&g)) return PixelFormatName(b->PixelFormat());
    return "pf24bit";
}

int Info(std::span<const std::string> args, std::ostream& out, TCliReporter& report) {
    TCliArgs a = ParseCliArgs(args, {});
    if (a.Help) {
        out << kInfoHelp;
        return 0;
    }
    // Thrown outside the loop's try, so it reaches RunCli as a usage error with status 2 instead
    // of counting as a failed picture.
    if (a.Operands.empty()) throw ECliUsage("no picture given");
    int status = 0;
    for (const auto& f : a.Operands) {
        // Each picture has its own try: a failure is reported and sets the status to 1, and the
        // pictures after it are still described.
        try {
            TPicture pic;
            pic.LoadFromFile(f);
            const TGraphic& g = *pic.Graphic();
            out << Printable(f) << ": " << g.ClassName() << " " << g.Width() << "x" << g.Height() << " " << PixelFormatOf(g);
            if (auto* u = dynamic_cast<const TUprightGraphic*>(&g)) {
                // Orientation 1 means the picture is stored upright already, so nothing is printed
                // for it.
                if (u->Orientation() != 1) out << " orientation=" << u->Orientation();
                if (u->ColorConverted()) out << " icc";
            }
            if (g.PageCount() > 1) out << " pages=" << g.PageCount();
            out << "\n";
        } catch (const std::exception& e) {
            report.Line(f + ": " + WithFullStop(e.what()));
            status = 1;
        }
    }
    return status;
}

// Compares device and inode, not names, so a symbolic or hard link to the same file is recognised
// too. When either file cannot be looked at, as with an output that does not exist yet, the answer
// is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

const TCliOption kRasterOptions[] = {{nullptr, "--page", true}};

// A page number from 1, as the user gives it; the page from 0.
int ParsePage(const std::string& v) {
    const std::string why = "option --page needs a whole number of at least 1, not " + v;
    long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') throw ECliUsage(why);
        // The cap keeps n from growing with a long run of digits and lets the result fit an int.
        // "3" returns 2; "0" and an empty value both leave n at 0 and are refused below.
        n = std::min<long>(n * 10 + (c - '0'), 1L << 30);
    }
    if (n == 0) throw ECliUsage(why);
    return static_cast<int>(n - 1);
}

int Raster(std::span<const std::string> args, std::ostream& out, TCliReporter& report) {
    TCliArgs a = ParseCliArgs(args, kRasterOptions);
    if (a.Help) {
        out << kRasterHelp;
        return 0;
    }
    if (a.Operands.size() != 2) throw ECliUsage("expected PICTURE OUT.ppm");
    const int page = a.Has("--page") ? ParsePage(a.Value("--page")) : 0;
    const std::string& in = a.Operands[0];
    const std::string& outPath = a.Operands[1];
    try {
        // This check and the one for the same file come before the load, so an output that is
        // refused costs no decoding and the picture is left untouched.
        CheckReplaceable(outPath);
    } catch (const ENotRegularFile& e) {
        report.Line(in + ": " + e.what());
        return 1;
    }
    if (SameFile(in, outPath)) {
        report.Line(in + ": the PPM " + outPath + " would replace the picture itself; not written");
        return 1;
    }
    try {
        TPicture pic;
        // The budget is copied, changed and set back before LoadFromFile, because the decode is
        // what it governs; setting it afterwards would come too late for this picture.
        TDecodeBudget onWhite = pic.Budget();  // the copy is drawn on white
        onWhite.drawnOnWhite = true;
        pic.SetBudget(onWhite);
        pic.LoadFromFile(in, page);
        WriteRasterPpm(*pic.Graphic(), outPath);
        return 0;
    } catch (const std::exception& e) {
        report.Line(in + ": " + WithFullStop(e.what()));
        return 1;
    }
}

// Qt and the libraries under it talk on stderr about their setting up (no
// runtime folder, fonts) and about data they skip (a damaged PNG inside a
// metafile): the picture's own line says what matters. Only Qt's errors
// are passed on.
class TQtMessagesToReport {
public:
    // The routed callback holds a reference to report, so the reporter must outlive this object.
    // The destructor installs an empty callback, after which no message can reach a reporter that
    // is gone.
    explicit TQtMessagesToReport(TCliReporter& report) {
        RouteQtMessages([&report](TQtMessageLevel level, const std::string& text) {
            if (level == TQtMessageLevel::Critical || level == TQtMessageLevel::Fatal)
                report.Line("imafolio-cli: " + text);
        });
    }
    ~TQtMessagesToReport() { RouteQtMessages({}); }
    TQtMessagesToReport(const TQtMessagesToReport&) = delete;
    TQtMessagesToReport& operator=(const TQtMessagesToReport&) = delete;
};

// Once the temporary files are removed, the default action is restored and the signal raised
// again, so the process still ends by that signal and its parent sees the true cause. Without the
// reset, the raise would only lead back into this handler.
extern "C" void OnEndingSignal(int sig) {
    RemovePendingTemporaryFiles();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    // A missing command is a usage error, hence stderr and status 2; the same text asked for with
    // --help goes to stdout with status 0.
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << kUsage;
        return 0;
    }
    if (cmd == "--version") {
        out << "imafolio-cli " << IMAFOLIO_VERSION << "\n";
        return 0;
    }
    // This choice doubles as the test for a known command. A new command needs an entry here and
    // in the dispatch below, where any name not matched falls through to RunExport.
    const char* help = cmd == "info" ? kInfoHelp : cmd == "raster" ? kRasterHelp : cmd == "export" ? kExportHelp
                     : cmd == "thumbnail" ? kThumbnailHelp : nullptr;
    if (!help) {
        err << "unknown command: " << Printable(cmd) << "\n" << kUsage;
        return 2;
    }
    // Declared before qt so that it is destroyed after it: the message callback refers to this
    // reporter until qt's destructor withdraws it.
    TCliReporter report(err, progress);
    TQtMessagesToReport qt(report);
    RegisterPictureFormats();
    std::span<const std::string> rest(args.begin() + 1, args.end());
    try {
        if (cmd == "info") return Info(rest, out, report);
        if (cmd == "raster") return Raster(rest, out, report);
        if (cmd == "thumbnail") return RunThumbnail(rest, out, report);
        return RunExport(rest, out, report);
    } catch (const ECliUsage& e) {
        // Copies the help text up to and including its first newline, which is the usage line.
        // Every help text must therefore contain a newline, or strchr returns null.
        std::string usage(help, std::strchr(help, '\n') + 1);
        err << cmd << ": " << Printable(e.what()) << "\n" << usage << "Try 'imafolio-cli " << cmd << " --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        // Memory or threads the system refused outside any one picture.
        report.Line("imafolio-cli: " + WithFullStop(e.what()));
        return 1;
    }
}

// Looks at the arguments alone and runs nothing. A help option counts only as the second of
// exactly two arguments, so "info a.png --help" gives false, while an unknown command followed by
// --help gives true and RunCli then answers it with an error text.
bool IsTextOnlyCommand(const std::vector<std::string>& args) {
    if (args.empty()) return true;
    const std::string& cmd = args[0];
    return (args.size() == 1 && (cmd == "--help" || cmd == "-h" || cmd == "help" || cmd == "--version")) ||
           (args.size() == 2 && (args[1] == "--help" || args[1] == "-h"));
}

void RemoveTemporaryFilesOnSignals() {
    struct sigaction sa{};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    // The empty mask blocks only the signal being handled, so another of the three can still
    // interrupt the handler.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}
