#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TPdfFont;
class TPdfObjectMgr;

// Process-wide table from a font name (any letter case) to a font kind.
// It holds the twelve standard fonts from its first use on.
class TPdfFontRegistry {
public:
    using Factory = std::function<std::unique_ptr<TPdfFont>(TPdfObjectMgr*, const std::string&)>;

    static void Register(std::string_view name, Factory factory);
    static void Unregister(std::string_view name);
    // The kind registered under name, or an empty function.
    static Factory Find(std::string_view name);
};
