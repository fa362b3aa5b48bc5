#include "cli/Cli.h"

#include <iostream>
#include <ostream>
#include <unistd.h>

#include "cli/ExportPage.h"
#include "cli/RasterCopy.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "platform/UprightGraphic.h"
#include "startup/PictureFormats.h"

namespace {
const char* kUsage =
    "Usage: imafolio-cli COMMAND ...\n"
    "  info PICTURE...            one line per picture: PATH: KIND WIDTHxHEIGHT PIXELFORMAT\n"
    "                             [orientation=N] [icc] (as shown: turned upright, colours in sRGB)\n"
    "  raster PICTURE OUT.ppm     the picture drawn on white at its own size, as binary PPM\n"
    "  export PICTURE... [-o OUT.pdf | --out-dir DIR]\n"
    "                             each picture to a one-page A4 PDF (default: beside it, .pdf)\n"
    "  --help                     this text\n";

std::string PixelFormatOf(const TGraphic& g) {
    if (auto* u = dynamic_cast<const TUprightGraphic*>(&g)) return PixelFormatOf(u->Inner());
    if (auto* b = dynamic_cast<const TBitmap*>(&g)) return PixelFormatName(b->PixelFormat());
    return "pf24bit";
}

int Info(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (const auto& f : files) {
        try {
            TPicture pic;
            pic.LoadFromFile(f);
            const TGraphic& g = *pic.Graphic();
            out << f << ": " << g.ClassName() << " " << g.Width() << "x" << g.Height() << " " << PixelFormatOf(g);
            if (auto* u = dynamic_cast<const TUprightGraphic*>(&g)) {
                if (u->Orientation() != 1) out << " orientation=" << u->Orientation();
                if (u->ColorConverted()) out << " icc";
            }
            out << "\n";
        } catch (const std::exception& e) {
            err << f << ": " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}

int Raster(const std::string& in, const std::string& outPath, std::ostream& err) {
    try {
        TPicture pic;
        pic.LoadFromFile(in);
        TBitmap copy = MakeRasterCopy(*pic.Graphic());
        WritePpm(copy, outPath);
        return 0;
    } catch (const std::exception& e) {
        err << in << ": " << e.what() << "\n";
        return 1;
    }
}
// Where a picture's PDF goes: OUT.pdf for a single picture, DIR/NAME.pdf,
// or the picture's folder and name with ".pdf".
std::string ExportTarget(const std::string& picture, const std::string& out, const std::string& outDir) {
    if (!out.empty()) return out;
    TSaveProposal p = ProposeSavePath(picture);
    return JoinPath(outDir.empty() ? p.Folder : outDir, p.FileName);
}

int Export(const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> pictures;
    std::string out, outDir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--out-dir") {
            if (i + 1 == args.size()) {
                err << "export: " << a << " needs a value\n" << kUsage;
                return 2;
            }
            (a == "-o" ? out : outDir) = args[++i];
        } else {
            pictures.push_back(a);
        }
    }
    if (pictures.empty()) {
        err << "export: no picture given\n" << kUsage;
        return 2;
    }
    if (!out.empty() && (pictures.size() > 1 || !outDir.empty())) {
        err << "export: -o takes one picture and no --out-dir\n" << kUsage;
        return 2;
    }
    // The progress line is for a person watching a terminal, not for a log.
    bool progress = pictures.size() > 1 && isatty(STDERR_FILENO) && &err == &std::cerr;
    TExportPage page;
    int status = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string& f = pictures[i];
        if (progress) err << "\r\x1b[K[" << (i + 1) << "/" << pictures.size() << "] " << f << std::flush;
        try {
            TPicture pic;
            pic.LoadFromFile(f);
            page.Export(*pic.Graphic(), ExportTarget(f, out, outDir));
        } catch (const std::exception& e) {
            if (progress) err << "\r\x1b[K";
            err << f << ": " << e.what() << "\n";
            status = 1;
        }
    }
    if (progress) err << "\r\x1b[K" << std::flush;
    return status;
}
}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << kUsage;
        return 0;
    }
    RegisterPictureFormats();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "info") {
        if (rest.empty()) {
            err << "info: no picture given\n" << kUsage;
            return 2;
        }
        return Info(rest, out, err);
    }
    if (cmd == "raster") {
        if (rest.size() != 2) {
            err << "raster: expected PICTURE OUT.ppm\n" << kUsage;
            return 2;
        }
        return Raster(rest[0], rest[1], err);
    }
    if (cmd == "export") return Export(rest, err);
    err << "unknown command: " << cmd << "\n" << kUsage;
    return 2;
}
