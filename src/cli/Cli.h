#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// imafolio-cli: the command-line companion. Returns the exit status:
// 0 success, 1 a picture failed, 2 usage error. progress: err is a terminal
// a person watches, which gets a progress line.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false);

// Whether the command only prints a text (the usage, a command's help, the
// version) and reads or writes no file.
bool IsTextOnlyCommand(const std::vector<std::string>& args);

// On SIGINT, SIGTERM and SIGHUP, the temporary files of the exports in
// progress are removed before the program ends as the signal asks.
void RemoveTemporaryFilesOnSignals();
