#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// imafolio-cli: the command-line companion. Returns the exit status:
// 0 success, 1 a picture failed, 2 usage error.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
