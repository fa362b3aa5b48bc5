#include <QApplication>
#include <QLabel>

#include "startup/PictureFormats.h"

// Until the main window lands this shows an empty window with the title.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterPictureFormats();
    QLabel w;
    w.setWindowTitle(QStringLiteral(" IMAFOLIO ( Version 1.0 )"));
    w.resize(792, 593);
    w.show();
    return app.exec();
}
