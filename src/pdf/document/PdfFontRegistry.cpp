/*
 * Maps font names to factories that build the matching font object. Registering, removing and
 * finding all go through one list shared by the whole process, and compare names without regard to
 * letter case. Registering a name replaces its earlier entry, so a name appears at most once.
 */
#include "pdf/document/PdfFontRegistry.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pdf/document/PdfFixedWidth.h"
#include "pdf/document/PdfFixedWidthBold.h"
#include "pdf/document/PdfFixedWidthItalic.h"
#include "pdf/document/PdfFixedWidthBoldItalic.h"
#include "pdf/document/PdfArial.h"
#include "pdf/document/PdfArialBold.h"
#include "pdf/document/PdfArialItalic.h"
#include "pdf/document/PdfArialBoldItalic.h"
#include "pdf/document/PdfTimesRoman.h"
#include "pdf/document/PdfTimesBold.h"
#include "pdf/document/PdfTimesItalic.h"
#include "pdf/document/PdfTimesBoldItalic.h"

namespace {

struct Entry {
    std::string name;
    TPdfFontRegistry::Factory factory;
};

template <typename Kind>
Entry Make(const char* name) {
    // The font is given the name the caller asked with, not the spelling in the table: a factory
    // found for Arial but called with arial makes a font named arial.
    return {name, [](TPdfObjectMgr* mgr, const std::string& n) -> std::unique_ptr<TPdfFont> {
                return std::make_unique<Kind>(mgr, n);
            }};
}

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, so characters above
               // 127 must pass through unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Filled on first use, so no document can see it half made whatever the
// order in which the modules initialise.
std::vector<Entry>& Table() {
    static std::vector<Entry> table = {
        Make<TPdfFixedWidth>("FixedWidth"),
        Make<TPdfFixedWidthBold>("FixedWidth-Bold"),
        Make<TPdfFixedWidthItalic>("FixedWidth-Italic"),
        Make<TPdfFixedWidthBoldItalic>("FixedWidth-BoldItalic"),
        Make<TPdfArial>("Arial"),
        Make<TPdfArialBold>("Arial-Bold"),
        Make<TPdfArialItalic>("Arial-Italic"),
        Make<TPdfArialBoldItalic>("Arial-BoldItalic"),
        Make<TPdfTimesRoman>("Times-Roman"),
        Make<TPdfTimesBold>("Times-Bold"),
        Make<TPdfTimesItalic>("Times-Italic"),
        Make<TPdfTimesBoldItalic>("Times-BoldItalic"),
    };
    return table;
}

}  // namespace

void TPdfFontRegistry::Register(std::string_view name, Factory factory) {
    // Without this the older entry would come first in the list and Find would keep returning it.
    Unregister(name);
    Table().push_back({std::string(name), std::move(factory)});
}

void TPdfFontRegistry::Unregister(std::string_view name) {
    auto& t = Table();
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Entry& e) { return SameText(e.name, name); }), t.end());
}

TPdfFontRegistry::Factory TPdfFontRegistry::Find(std::string_view name) {
    for (const auto& e : Table())
        if (SameText(e.name, name)) return e.factory;
    // An empty function tells the caller that the name is unknown; it must be tested before use,
    // since calling it throws std::bad_function_call.
    return {};
}
