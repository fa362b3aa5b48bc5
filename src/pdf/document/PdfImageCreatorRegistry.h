#pragma once
#include <functional>
#include <memory>
#include <string_view>

class TPdfImageCreator;

// Process-wide table from a maker name (any letter case) to a maker kind.
// It holds "Pdf-Jpeg" and "Pdf-Bitmap" from its first use on.
class TPdfImageCreatorRegistry {
public:
    using Factory = std::function<std::unique_ptr<TPdfImageCreator>()>;

    static void Register(std::string_view name, Factory factory);
    static void Unregister(std::string_view name);
    static Factory Find(std::string_view name);
};
