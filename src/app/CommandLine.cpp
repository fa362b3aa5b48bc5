/*
 * Turns the raw arguments into an action and a path, then the path into a starting folder and
 * file. ParseCommandLine works on plain strings alone and touches no disk; ResolveStartPath does
 * the file checks afterwards with Qt's file classes. Both report trouble as French text in their
 * result instead of throwing or printing, so the caller decides where it is shown.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

const char* const kHelpText =
    "Utilisation : imafolio [IMAGE | DOSSIER]\n"
    "Visionneuse d'images : parcourt un dossier, affiche une image ajustée à la\n"
    "fenêtre, l'exporte en PDF d'une page, l'imprime.\n"
    "\n"
    "  IMAGE      démarre dans le dossier de l'image, qui est choisie et affichée\n"
    "  DOSSIER    démarre dans ce dossier\n"
    "  sans argument, le programme démarre dans le dossier courant.\n"
    "\n"
    "Options :\n"
    "  -h, --help     affiche cette aide et quitte\n"
    "      --version  affiche la version et quitte\n";

const char* const kVersionText = "imafolio 1.0\n";

namespace {
// The options QApplication takes out of the arguments itself, with one or two
// dashes; the first ones are followed by a value unless written name=value.
const char* const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "visual", "ncols", "cmap",
    "im", "inputstyle", "style", "stylesheet", "fontengine", "dialogs", "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// 0: not Qt's; 1: Qt's, alone; 2: Qt's, with the next argument as its value.
int QtOptionLength(const std::string& a) {
    // A lone "-" is too short to be an option and ends up among the paths.
    if (a.size() < 2 || a[0] != '-') return 0;
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    // "--style=fusion" is cut to "style" and gives 1, since its value is in the same argument;
    // "-style" gives 2, so that the caller skips the next argument too.
    size_t eq = name.find('=');
    bool inlineValue = eq != std::string::npos;
    if (inlineValue) name.resize(eq);
    for (const char* o : kQtOptionsWithValue)
        if (name == o) return inlineValue ? 1 : 2;
    // A flag takes no value, so "-sync=1" is not matched here and gets refused as an unknown
    // option.
    for (const char* o : kQtFlags)
        if (name == o && !inlineValue) return 1;
    return 0;
}
}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine cl;
    // A first pass looks for help and version alone, so they win even after an argument the second
    // pass would refuse. It stops at "--", since what follows is a path even when it looks like an
    // option.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            cl.Action = TCommandLine::caHelp;
            return cl;
        }
        if (a == "--version") {
            cl.Action = TCommandLine::caVersion;
            return cl;
        }
    }
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded) {
            if (int n = QtOptionLength(a)) {
                // The loop's own ++i passes the option, so only its value is skipped here. When
                // the value is missing, i goes beyond the end and the loop simply stops.
                i += static_cast<size_t>(n - 1);
                continue;
            }
        }
        // Qt's options were taken out above, so whatever still begins with a dash is unknown.
        // After "--" this test is off, which lets a file named "-a.png" be opened.
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            cl.Action = TCommandLine::caError;
            cl.Message = "imafolio : option inconnue « " + a + " »\nEssayez « imafolio --help ».";
            return cl;
        }
        paths.push_back(a);
    }
    if (paths.size() > 1) {
        cl.Action = TCommandLine::caError;
        cl.Message = "imafolio : une seule image ou un seul dossier à la fois\nEssayez « imafolio --help ».";
        return cl;
    }
    if (!paths.empty()) cl.Path = paths.front();
    return cl;
}

TStartPlace ResolveStartPath(const std::string& path) {
    TStartPlace place;
    const QString p = QString::fromStdString(path);
    QFileInfo fi(p);
    const std::string tail = " Le programme démarre dans le dossier courant.";
    if (path.empty() || !fi.exists()) {
        place.Error = "Le fichier ou le dossier « " + path + " » est introuvable." + tail;
    } else if (fi.isDir()) {
        // Browsing a folder needs the right to enter it (execute) as well as the right to list it
        // (read).
        if (!fi.isReadable() || !fi.isExecutable() || !QDir(p).isReadable())
            place.Error = "Le dossier « " + path + " » ne peut pas être lu." + tail;
        else
            place.Folder = QDir(fi.absoluteFilePath()).absolutePath().toStdString();
    } else if (!fi.isFile() || !fi.isReadable()) {
        place.Error = "Le fichier « " + path + " » ne peut pas être lu." + tail;
    } else {
        // For "/data/photos/a.png" the folder is "/data/photos" and the file name "a.png"; a
        // relative path is completed from the current folder.
        place.Folder = fi.absolutePath().toStdString();
        place.FileName = fi.fileName().toStdString();
    }
    return place;
}
