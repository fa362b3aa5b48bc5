#pragma once
#include <iosfwd>
#include <span>
#include <string>

class TCliReporter;

// imafolio-cli export: the pictures' PDFs, one per picture or, with
// --one-file, one of them all; with --help its help on out. Returns the exit
// status (0, or 1 when a picture failed or was refused); throws ECliUsage
// before anything is written when the arguments cannot be taken.
int RunExport(std::span<const std::string> args, std::ostream& out, TCliReporter& report);

extern const char* const kExportHelp;
