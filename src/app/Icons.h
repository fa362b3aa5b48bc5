#pragma once
#include <QIcon>
#include <QString>

class QStyle;

// The icons of the drive, folder and file lists, from the desktop's icon
// theme (drawn at every size, so sharp at any scale factor); the style's
// own when no theme has them.
// Makes the theme's icons reachable where the platform gives no theme (a
// bare window manager, the offscreen platform); before any icon is asked for.
void PrepareIconTheme();
QIcon DriveIcon(const QStyle* style);
QIcon FolderIcon(const QStyle* style, bool open);
QIcon FileIcon(const QString& path);
