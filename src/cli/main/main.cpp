#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Cli.h"
#include "cli/StderrFilter.h"

int main(int argc, char** argv) {
    RemoveTemporaryFilesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    TStderrFilter err;
    // The progress line is for a person watching a terminal, not for a log.
    return RunCli(args, std::cout, err.Stream(), isatty(err.Descriptor()) != 0);
}
