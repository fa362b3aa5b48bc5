/*
 * Keeps a process-wide list that maps a maker name to a function that builds the maker. Register,
 * Unregister and Find all go through Table() and compare names with SameText, so letter case never
 * matters.
 */
#include "pdf/document/PdfImageCreatorRegistry.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pdf/document/PdfBitmapImage.h"
#include "pdf/document/PdfJpegImage.h"

namespace {

struct Entry {
    std::string name;
    TPdfImageCreatorRegistry::Factory factory;
};

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Filled on first use, before any image can be asked for.
std::vector<Entry>& Table() {
    static std::vector<Entry> table = {
        {"Pdf-Jpeg", [] { return std::unique_ptr<TPdfImageCreator>(std::make_unique<TPdfJpegImage>()); }},
        {"Pdf-Bitmap", [] { return std::unique_ptr<TPdfImageCreator>(std::make_unique<TPdfBitmapImage>()); }},
    };
    return table;
}

}  // namespace

void TPdfImageCreatorRegistry::Register(std::string_view name, Factory factory) {
    // Dropping the old entry first keeps names unique, so registering "pdf-jpeg" replaces
    // "Pdf-Jpeg" and Find can stop at its first match.
    Unregister(name);
    Table().push_back({std::string(name), std::move(factory)});
}

void TPdfImageCreatorRegistry::Unregister(std::string_view name) {
    auto& t = Table();
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Entry& e) { return SameText(e.name, name); }), t.end());
}

TPdfImageCreatorRegistry::Factory TPdfImageCreatorRegistry::Find(std::string_view name) {
    for (const auto& e : Table())
        if (SameText(e.name, name)) return e.factory;
    // An unknown name gives an empty function; test it before the call, since calling an empty
    // std::function throws std::bad_function_call.
    return {};
}
