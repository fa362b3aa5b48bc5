/*
 * Reads and writes the values that outlive a run, through a QSettings object the caller passes in.
 * SaveWindow stores what RestoreWindow and RememberedFolder read back, and RememberPaper does the
 * same for RememberedPaper, so a key must be spelled alike on both sides. OpensAtSize foretells
 * the outcome of RestoreWindow without a widget, so a change to the size rule in one belongs in
 * the other.
 */
#include "app/WindowSettings.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "export/ExportPage.h"

std::unique_ptr<QSettings> UserSettings() {
    // The native format of Linux is an INI file named .conf.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("imafolio"),
                                       QStringLiteral("imafolio"));
}

std::string RememberedFolder(QSettings& settings) {
    const QString folder = settings.value(QStringLiteral("folder")).toString();
    if (folder.isEmpty()) return {};
    const QFileInfo fi(folder);
    // Listing a folder needs read permission and entering it needs execute permission.
    if (!fi.isDir() || !fi.isReadable() || !fi.isExecutable()) return {};
    return fi.absoluteFilePath().toStdString();
}

void RestoreWindow(QWidget& window, QSettings& settings) {
    settings.beginGroup(QStringLiteral("window"));
    const QSize size = settings.value(QStringLiteral("size")).toSize();
    const QVariant pos = settings.value(QStringLiteral("position"));
    const bool maximised = settings.value(QStringLiteral("maximised"), false).toBool();
    settings.endGroup();
    if (size.isValid()) {
        // The minimum is applied again after the screen bound, which may cut below it: minimum
        // 800, screen 640 gives 640, then 800.
        QSize s = size.expandedTo(window.minimumSize());
        if (QScreen* screen = QGuiApplication::primaryScreen())
            s = s.boundedTo(screen->availableVirtualGeometry().size()).expandedTo(window.minimumSize());
        window.resize(s);
    }
    if (pos.isValid()) {
        const QPoint p = pos.toPoint();
        // Kept only when the window's title bar would be on a screen.
        if (QGuiApplication::screenAt(p + QPoint(40, 10))) window.move(p);
    }
    // Set after the resize, and added to the other state flags rather than replacing them.
    if (maximised) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

bool OpensAtSize(QSettings& settings, QSize design) {
    settings.beginGroup(QStringLiteral("window"));
    const QSize size = settings.value(QStringLiteral("size")).toSize();
    const bool maximised = settings.value(QStringLiteral("maximised"), false).toBool();
    settings.endGroup();
    // True only when neither side exceeds the design: for 800x600, 700x500 passes, but 700x650
    // expands to 800x650 and fails.
    return !maximised && (!size.isValid() || size.expandedTo(design) == design);
}

void SaveWindow(const QWidget& window, const std::string& folder, QSettings& settings) {
    settings.beginGroup(QStringLiteral("window"));
    const bool maximised = window.isMaximized();
    settings.setValue(QStringLiteral("maximised"), maximised);
    // A maximised window keeps the size it had before, to come back to.
    const QRect normal = maximised ? window.normalGeometry() : QRect(window.pos(), window.size());
    if (normal.isValid()) {
        settings.setValue(QStringLiteral("size"), normal.size());
        settings.setValue(QStringLiteral("position"), normal.topLeft());
    }
    settings.endGroup();
    // An empty folder leaves the one stored earlier in place.
    if (!folder.empty()) settings.setValue(QStringLiteral("folder"), QString::fromStdString(folder));
    settings.sync();
}

TExportPaper RememberedPaper(QSettings& settings) {
    TExportPaper paper = TExportPaper::Sheet;
    // Set again on failure, so the result does not depend on what a failed parse leaves in paper.
    if (!ParseExportPaper(settings.value(QStringLiteral("export/paper")).toString().toStdString(), paper))
        paper = TExportPaper::Sheet;
    return paper;
}

void RememberPaper(TExportPaper paper, QSettings& settings) {
    settings.setValue(QStringLiteral("export/paper"), QLatin1String(ExportPaperName(paper)));
    settings.sync();
}
