#include <QApplication>

#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "app/Trace.h"
#include "platform/Beep.h"
#include "startup/PictureFormats.h"

int main(int argc, char** argv) {
    TTrace::MarkStart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(TPrincipalForm::kTitle));
    RegisterPictureFormats();
    // Readers may beep on a decoding thread; the sound is made on the window's.
    SetBeepHandler([] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection); });
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, 2);
    services.SetMainWindow(&form);
    services.CreateSecondaryWindows();
    if (TTrace::Enabled()) new TTrace(form);
    form.show();
    int rc = app.exec();
    form.StopDecodingThreads();
    UnregisterPictureFormats();
    return rc;
}
