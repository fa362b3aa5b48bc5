#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/FrenchDialogs.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "app/Trace.h"
#include "platform/Beep.h"
#include "startup/PictureFormats.h"

int main(int argc, char** argv) {
    TTrace::MarkStart();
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

    QApplication app(argc, argv);
    TStartPlace place;
    if (!cl.Path.empty()) {
        place = ResolveStartPath(cl.Path);
        if (!place.Folder.empty()) QDir::setCurrent(QString::fromStdString(place.Folder));
        else std::fprintf(stderr, "imafolio : %s\n", place.Error.c_str());
    }

    InstallFrenchDialogs(app);
    QApplication::setApplicationName(QString::fromUtf8(TPrincipalForm::kTitle));
    RegisterPictureFormats();
    // Readers may beep on a decoding thread; the sound is made on the window's.
    SetBeepHandler([] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection); });
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, 2);
    services.SetMainWindow(&form);
    // Ties the windows to the installed desktop entry and its icon (Wayland
    // matches the entry by this name); an uninstalled build has neither.
    QApplication::setDesktopFileName(QStringLiteral("example.imafolio.Imafolio"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.imafolio.Imafolio")));
    services.CreateSecondaryWindows();
    form.StartWith(place.FileName);
    if (TTrace::Enabled()) new TTrace(form);
    form.show();
    if (!place.Error.empty())
        QTimer::singleShot(0, &form, [&services, &place] { services.ShowError(place.Error); });
    int rc = app.exec();
    form.StopDecodingThreads();
    UnregisterPictureFormats();
    return rc;
}
