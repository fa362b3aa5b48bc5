#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Cli.h"
#include "cli/StderrFilter.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // What only prints a text needs neither the signal handlers nor the
    // filter of what libraries say on stderr.
    if (IsTextOnlyCommand(args)) return RunCli(args, std::cout, std::cerr);
    RemoveTemporaryFilesOnSignals();
    TStderrFilter err;
    // The progress line is for a person watching a terminal, not for a log.
    return RunCli(args, std::cout, err.Stream(), isatty(err.Descriptor()) != 0);
}
