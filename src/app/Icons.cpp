#include "app/Icons.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStyle>

// A theme to look in when the desktop names none that has the icon (a bare
// window manager, a test display).
void PrepareIconTheme() {
    static const bool done = [] {
        // Some platforms (offscreen) look only in the program's resources.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& dir :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
            if (!paths.contains(dir)) paths << dir;
        QIcon::setThemeSearchPaths(paths);
        // No theme at all means no lookup: the base theme every desktop has.
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor"))
            for (const char* name : {"Adwaita", "breeze", "gnome"})
                for (const QString& base : QIcon::themeSearchPaths())
                    if (QFileInfo::exists(base + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral("/index.theme"))) {
                        QIcon::setFallbackThemeName(QString::fromUtf8(name));
                        return true;
                    }
        return true;
    }();
    (void)done;
}

namespace {

QIcon Themed(std::initializer_list<const char*> names, const QIcon& otherwise) {
    PrepareIconTheme();
    for (const char* n : names) {
        QIcon icon = QIcon::fromTheme(QString::fromUtf8(n));
        if (!icon.isNull()) return icon;
    }
    return otherwise;
}
}  // namespace

QIcon DriveIcon(const QStyle* style) {
    return Themed({"drive-harddisk", "drive-harddisk-symbolic"}, style->standardIcon(QStyle::SP_DriveHDIcon));
}

QIcon FolderIcon(const QStyle* style, bool open) {
    if (open) return Themed({"folder-open", "folder"}, style->standardIcon(QStyle::SP_DirOpenIcon));
    return Themed({"folder"}, style->standardIcon(QStyle::SP_DirClosedIcon));
}

QIcon FileIcon(const QString& path) {
    static QMimeDatabase mimes;
    // By name only: the list is filled without reading every file.
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    PrepareIconTheme();
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("image-x-generic")}) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) return icon;
    }
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}
