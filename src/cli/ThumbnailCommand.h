#pragma once
#include <iosfwd>
#include <span>
#include <string>

class TCliReporter;

// imafolio-cli thumbnail: the desktop thumbnail cache's entries of the
// pictures (made on every core, kept when current), or with --out one
// thumbnail written to a file. Returns 0, or 1 when a picture failed;
// throws ECliUsage for arguments it cannot take.
int RunThumbnail(std::span<const std::string> args, std::ostream& out, TCliReporter& report);

extern const char* const kThumbnailHelp;
