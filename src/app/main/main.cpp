#include <QApplication>

#include "app/FrenchDialogs.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "platform/Beep.h"
#include "startup/PictureFormats.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallFrenchDialogs(app);
    QApplication::setApplicationName(QString::fromUtf8(TPrincipalForm::kTitle));
    RegisterPictureFormats();
    SetBeepHandler([] { QApplication::beep(); });
    TQtShellServices services;
    TPrincipalForm form(services);
    services.SetMainWindow(&form);
    services.CreateSecondaryWindows();
    form.show();
    int rc = app.exec();
    UnregisterPictureFormats();
    return rc;
}
