/*
 * Sorts a command's arguments into valued options, flags and operands in one pass from left to
 * right. ParseCliArgs looks each option up in the caller's table and stores it under the key KeyOf
 * picks, whichever spelling was typed. Has and Value search by that same key, so callers must ask
 * with it.
 */
#include "cli/CliOptions.h"

#include <algorithm>

namespace {
const TCliOption* Find(std::span<const TCliOption> options, const std::string& name) {
    for (const auto& o : options)
        if ((o.Short && name == o.Short) || (o.Long && name == o.Long)) return &o;
    return nullptr;
}

std::string KeyOf(const TCliOption& o) { return o.Short ? o.Short : o.Long; }
}  // namespace

// With a table entry of -o and --output, only "-o" is found; "--output" gives false even when
// typed.
bool TCliArgs::Has(const std::string& option) const {
    return Values.count(option) || std::find(Flags.begin(), Flags.end(), option) != Flags.end();
}

std::string TCliArgs::Value(const std::string& option, const std::string& fallback) const {
    auto it = Values.find(option);
    return it == Values.end() ? fallback : it->second;
}

TCliArgs ParseCliArgs(std::span<const std::string> args, std::span<const TCliOption> options) {
    TCliArgs r;
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            r.Operands.insert(r.Operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            r.Operands.push_back(a);  // "-" alone is a name too
            continue;
        }
        // Parsing goes on, so a bad option further along still throws.
        if (a == "--help" || a == "-h") {
            r.Help = true;
            continue;
        }
        // Split "--name=value" and "-nVALUE".
        std::string name = a, attached;
        bool hasAttached = false;
        if (a[1] == '-') {
            // Only the first '=' splits: "--title=a=b" gives the value "a=b".
            if (size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                attached = a.substr(eq + 1);
                hasAttached = true;
            }
        } else if (a.size() > 2) {
            // "-j8" becomes "-j" and "8"; short flags cannot be bundled, since the rest counts as
            // a value.
            name = a.substr(0, 2);
            attached = a.substr(2);
            hasAttached = true;
        }
        const TCliOption* o = Find(options, name);
        if (!o) throw ECliUsage("unknown option " + name);
        std::string key = KeyOf(*o);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) throw ECliUsage("option " + name + " given twice");
        seen.push_back(key);
        if (!o->TakesValue) {
            if (hasAttached) throw ECliUsage("option " + name + " takes no value");
            r.Flags.push_back(key);
            continue;
        }
        std::string value;
        if (hasAttached) {
            value = attached;
        } else {
            if (i + 1 == args.size()) throw ECliUsage("option " + name + " needs a value");
            // The next argument is taken whatever it looks like: "-o --json" stores "--json" as
            // the value.
            value = args[++i];
        }
        if (value.empty()) throw ECliUsage("option " + name + " needs a value that is not empty");
        r.Values[key] = value;
    }
    return r;
}
