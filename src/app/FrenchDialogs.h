#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own dialogs (files, printer, message buttons) speak the program's
// French whatever the user's language: Qt's base translation is installed
// into the application, which owns it. Returns it, or null when the
// translation is not on this system (the dialogs then stay in English).
QTranslator* InstallFrenchDialogs(QCoreApplication& app);
