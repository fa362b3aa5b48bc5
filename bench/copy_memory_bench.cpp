// What the window's Copier and Aperçu avant impression take in memory for a
// 6000 x 4000 photo on show (a JPEG and a PNG), beyond the picture itself:
// the peak of the resident memory above what the program held with the
// picture shown, against 1.5 times the picture's 24-bit size, and what is
// left above it once the clipboard is emptied and the preview closed. Runs
// the window on Qt's offscreen platform, each picture in a process of its own.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QTimer>

#include <fstream>
#include <string>

#include "Measure.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "startup/PictureFormats.h"

namespace {

// A field of /proc/self/status, in bytes.
long Status(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size())) * 1024L;
    return -1;
}

long Rss() { return Status("VmRSS:"); }
long Peak() { return Status("VmHWM:"); }
// Starts a new peak from the memory held now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

int Run(const std::string& folder, const char* what) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "copy_memory_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    RegisterPictureFormats();
    QDir::setCurrent(QString::fromStdString(folder));
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, 0);
    services.SetMainWindow(&form);
    services.CreateSecondaryWindows();
    form.show();
    Settle();
    form.Image1->Rendered();
    const TGraphic* g = form.CurrentPicture().Graphic();
    if (!g) return 1;
    const double picture = 3.0 * g->Width() * g->Height();
    const double mb = 1e6;

    // Copier, then the clipboard emptied.
    const long before = Rss();
    ResetPeak();
    form.Copier1Click();
    Settle();
    const long copyPeak = Peak() - before;
    QGuiApplication::clipboard()->clear();
    Settle();
    const long copyLeft = Rss() - before;

    // The preview, closed once it has drawn its page.
    auto preview = [&](const TGraphic& shown) {
        auto* closer = new QTimer(&app);
        int ticks = 0;
        QObject::connect(closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible() && ++ticks > 4) d->close();
        });
        closer->start(100);
        services.PreviewPicture(shown);
        delete closer;
        Settle();
    };
    // Qt's print support, its fonts and styles are set up by the first
    // preview whatever it shows: a small picture's takes that first.
    preview(TBitmap(64, 48, pf24bit));
    const long beforePreview = Rss();
    ResetPeak();
    preview(*g);
    const long previewPeak = Peak() - beforePreview;
    const long previewLeft = Rss() - beforePreview;
    // A second preview keeps no more.
    preview(*g);
    const long againLeft = Rss() - beforePreview;


    std::printf("%s %d x %d (24-bit size %.0f MB, limit 1.5 x = %.0f MB)\n", what, g->Width(), g->Height(),
                picture / mb, 1.5 * picture / mb);
    std::printf("  copy:    peak %.0f MB above the picture on show (%.2f x), %.0f MB left after the clipboard is emptied\n",
                copyPeak / mb, copyPeak / picture, copyLeft / mb);
    std::printf("  preview: peak %.0f MB above the picture on show (%.2f x), %.0f MB left after it closed, %.0f MB after a second one\n",
                previewPeak / mb, previewPeak / picture, previewLeft / mb, againLeft / mb);
    // Given back: less than a twentieth of the picture left.
    const bool lean = copyPeak <= 1.5 * picture && previewPeak <= 1.5 * picture && copyLeft <= 0.05 * picture &&
                      previewLeft <= 0.05 * picture && againLeft <= 0.05 * picture;
    std::printf("  %s\n", lean ? "within the limit" : "OVER THE LIMIT");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string jpg = dir + "/photo-6000x4000.jpg";
    const std::string png = dir + "/photo-6000x4000.png";
    if (!bench::MakePhoto(jpg) || !bench::Derive(png, "convert '" + jpg + "' png:-")) return 1;
    // The same JPEG as a phone writes a portrait: stored on its side, turned by its EXIF orientation.
    const std::string turned = dir + "/photo-6000x4000-orientation6.jpg";
    std::vector<std::pair<const char*, std::string>> files{{"JPEG", jpg}, {"PNG", png}};
    if (std::system("command -v exiftool >/dev/null") == 0) {
        if (!bench::Exists(turned))
            bench::Shell("cp '" + jpg + "' '" + turned + ".tmp' && exiftool -q -overwrite_original -Orientation#=6 '" +
                         turned + ".tmp' && mv '" + turned + ".tmp' '" + turned + "'");
        files.emplace_back("JPEG turned upright", turned);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const char* what = files[i].first;
        const std::string& file = files[i].second;
        // A folder holding only the picture, for the window to start on.
        const std::string folder = dir + "/copy-bench-" + std::to_string(i);
        const bool isPng = file == png;
        bench::Shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && ln -s '" + file + "' '" + folder +
                     "/photo." + (isPng ? "png" : "jpg") + "'");
        bench::Measure([&] { return Run(folder, what); });
        bench::Shell("rm -rf '" + folder + "'");
    }
    return 0;
}
