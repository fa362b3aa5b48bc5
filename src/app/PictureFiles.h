#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

// Which files the window lists and opens, and how it names them to a person.

// The extensions the file list shows, upper case without the dot: the
// twelve of the window's first design in their order, then every other
// extension the picture registry has a reader for, in its order.
std::vector<std::string> ListedExtensions();
// The same as the file list's mask: "*.BMP;*.EMF;...".
std::string PictureFileMask();
// The open dialog's filters, each a description with its patterns; the
// first, " Toutes les images (*.*)", lists every extension above.
QStringList OpenDialogFilters();

// A file's name as the window shows it: the text of a UTF-8 name, each
// byte that is not part of valid UTF-8 written as \xNN.
QString DisplayName(const std::string& name);
// The last component of a path as DisplayName shows it.
QString DisplayFileName(const std::string& path);
// Whether a name is valid UTF-8 (so Qt can find the file again from its text).
bool IsUtf8(const std::string& name);
// The icon of the desktop's theme for a file of that name's type, told by
// its extension alone; the plain file icon when there is none.
QIcon IconByExtension(const QString& name);

// The error report of a picture that did not load: its file's name, then
// the reader's message ("photo.webp : Image WebP endommagée."). Empty for
// the silent abort.
std::string LoadFailureText(const std::string& path, const std::exception_ptr& error);
