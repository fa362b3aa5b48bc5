#pragma once
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the program cannot take: its message, then the usage, and
// exit status 2 with nothing done.
class ECliUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option of a command: "-o" and "--output" name the same one.
struct TCliOption {
    const char* Short;  // "-o", or null
    const char* Long;   // "--output", or null
    bool TakesValue;
};

// A command's arguments sorted out. Options are keyed by their first name
// in the table (the short one when there is one).
struct TCliArgs {
    std::map<std::string, std::string> Values;  // options with a value
    std::vector<std::string> Flags;             // options without one
    std::vector<std::string> Operands;          // everything else, in order
    bool Help = false;

    bool Has(const std::string& option) const;
    // The option's value, or fallback when it was not given.
    std::string Value(const std::string& option, const std::string& fallback = "") const;
};

// Options go anywhere among the operands, as "-o VALUE", "-oVALUE",
// "--output VALUE" or "--output=VALUE"; "--" ends them and "--help" asks
// for the command's help. An unknown option, a missing or empty value, a
// value given to a flag and an option given twice throw ECliUsage.
TCliArgs ParseCliArgs(std::span<const std::string> args, std::span<const TCliOption> options);
