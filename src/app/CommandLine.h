#pragma once
#include <string>
#include <vector>

// What the program was asked on its command line: imafolio [PICTURE | FOLDER].
struct TCommandLine {
    enum TAction { caRun, caHelp, caVersion, caError };
    TAction Action = caRun;
    std::string Path;     // the picture or folder given; empty when none
    std::string Message;  // why the arguments are refused (caError)
};

// Reads the program's arguments (without the program name) before Qt starts,
// so that help, version and refused arguments need no display. Qt's own
// options (-platform offscreen, --style=fusion ...) are left to Qt. Help and
// version win wherever they stand.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kHelpText;
extern const char* const kVersionText;

// Where the window starts for a path of the command line: the folder to
// browse, the file to select in it (empty for a folder), or a French message
// when the path cannot be used, in which case the folder is empty too.
struct TStartPlace {
    std::string Folder;
    std::string FileName;
    std::string Error;
};
TStartPlace ResolveStartPath(const std::string& path);
