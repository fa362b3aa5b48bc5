#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/FrenchDialogs.h"
#include "app/MainLayout.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "app/Trace.h"
#include "app/WindowSettings.h"
#include "platform/core/Beep.h"
#include "startup/PictureFormats.h"

namespace {
const int kDecodeThreads = 2;
}  // namespace

int main(int argc, char** argv) {
    TTrace::MarkStart();
    if (TTrace::Enabled()) TTrace::TraceDecodes();
    // The arguments are read before Qt starts, so that help, version and
    // refused arguments need no display.
    TCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (cl.Action) {
    case TCommandLine::caHelp:
        std::fputs(kHelpText, stdout);
        return 0;
    case TCommandLine::caVersion:
        std::fputs(kVersionText, stdout);
        return 0;
    case TCommandLine::caError:
        std::fprintf(stderr, "%s\n", cl.Message.c_str());
        return 2;
    case TCommandLine::caRun:
        break;
    }

    TStartPlace place;
    std::unique_ptr<QSettings> settings = UserSettings();
    if (!cl.Path.empty()) {
        place = ResolveStartPath(cl.Path);
        if (!place.Folder.empty()) QDir::setCurrent(QString::fromStdString(place.Folder));
    } else if (const std::string last = RememberedFolder(*settings); !last.empty()) {
        // Without a place on the command line the last run's folder, while
        // it exists; else the current folder.
        QDir::setCurrent(QString::fromStdString(last));
    }
    // Readers may beep on a decoding thread; the sound is made on the
    // window's, and one asked for before Qt runs is made once it does.
    std::mutex beepMutex;
    bool appReady = false, beepOwed = false;
    auto beep = [] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection); };
    SetBeepHandler([&] {
        std::lock_guard lock(beepMutex);
        if (appReady) beep();
        else beepOwed = true;
    });
    RegisterPictureFormats();
    // Starting Qt and building the window take a while: the first picture
    // is decoded meanwhile.
    const QSize design = TPrincipalForm::DesignViewSize();
    std::unique_ptr<TPictureCache> cache = TPrincipalForm::StartFirstDecode(
        kDecodeThreads, OpensAtSize(*settings, TMainLayout::kDesign) ? design : QSize(), place.FileName);

    QApplication app(argc, argv);
    {
        std::lock_guard lock(beepMutex);
        appReady = true;
        if (std::exchange(beepOwed, false)) beep();
    }
    if (!cl.Path.empty() && place.Folder.empty()) std::fprintf(stderr, "imafolio : %s\n", place.Error.c_str());

    InstallFrenchDialogs(app);
    QApplication::setApplicationName(QString::fromUtf8(TPrincipalForm::kTitle));
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, kDecodeThreads, std::move(cache), place.FileName);
    services.SetMainWindow(&form);
    // Ties the windows to the installed desktop entry and its icon (Wayland
    // matches the entry by this name); an uninstalled build has neither.
    QApplication::setDesktopFileName(QStringLiteral("example.imafolio.Imafolio"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.imafolio.Imafolio")));
    services.CreateSecondaryWindows();
    if (TTrace::Enabled()) new TTrace(form);
    RestoreWindow(form, *settings);
    form.show();
    if (!place.Error.empty())
        QTimer::singleShot(0, &form, [&services, &place] { services.ShowError(place.Error); });
    int rc = app.exec();
    SaveWindow(form, form.CurrentFolder(), *settings);
    form.StopDecodingThreads();
    SetBeepHandler({});
    UnregisterPictureFormats();
    return rc;
}
