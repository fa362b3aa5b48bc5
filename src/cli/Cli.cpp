#include "cli/Cli.h"

#include <ostream>

#include "cli/RasterCopy.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "startup/PictureFormats.h"

namespace {
const char* kUsage =
    "Usage: imafolio-cli COMMAND ...\n"
    "  info PICTURE...            one line per picture: PATH: KIND WIDTHxHEIGHT PIXELFORMAT\n"
    "  raster PICTURE OUT.ppm     the picture drawn on white at its own size, as binary PPM\n"
    "  --help                     this text\n";

std::string PixelFormatOf(const TGraphic& g) {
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
            out << f << ": " << g.ClassName() << " " << g.Width() << "x" << g.Height() << " " << PixelFormatOf(g)
                << "\n";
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
    err << "unknown command: " << cmd << "\n" << kUsage;
    return 2;
}
