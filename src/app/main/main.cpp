#include <QApplication>
#include <QIcon>

#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "platform/Beep.h"
#include "startup/PictureFormats.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(TPrincipalForm::kTitle));
    RegisterPictureFormats();
    SetBeepHandler([] { QApplication::beep(); });
    TQtShellServices services;
    TPrincipalForm form(services);
    services.SetMainWindow(&form);
    // Ties the windows to the installed desktop entry and its icon (Wayland
    // matches the entry by this name); an uninstalled build has neither.
    QApplication::setDesktopFileName(QStringLiteral("example.imafolio.Imafolio"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.imafolio.Imafolio")));
    services.CreateSecondaryWindows();
    form.show();
    int rc = app.exec();
    UnregisterPictureFormats();
    return rc;
}
