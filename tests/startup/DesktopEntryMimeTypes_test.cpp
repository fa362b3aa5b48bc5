#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/FormatRegistry.h"
#include "startup/PictureFormats.h"

// A file manager offers the program for a file only when the desktop entry
// names the file's MIME type, so every type the system gives an extension
// the registry reads must be in the entry's MimeType list.

namespace {

const char* const kGlobs = "/usr/share/mime/globs2";
const std::string kDesktopEntry =
    std::string(IMAFOLIO_TEST_DATA) + "/../../data/example.imafolio.Imafolio.desktop";

std::set<std::string> SplitList(const std::string& value) {
    std::set<std::string> items;
    std::istringstream in(value);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) items.insert(item);
    return items;
}

std::set<std::string> DesktopMimeTypes() {
    std::ifstream in(kDesktopEntry);
    EXPECT_TRUE(in) << kDesktopEntry;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MimeType=", 0) == 0) return SplitList(line.substr(9));
    return {};
}

// globs2 lines are "weight:type:glob[:flags]"; only plain "*.ext" globs
// matter here, and only picture types (".vst" is also a Visio drawing).
std::map<std::string, std::set<std::string>> PictureTypesByExtension() {
    std::map<std::string, std::set<std::string>> types;
    std::ifstream in(kGlobs);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string weight, type, glob;
        std::getline(fields, weight, ':');
        std::getline(fields, type, ':');
        std::getline(fields, glob, ':');
        if (type.rfind("image/", 0) != 0 || glob.rfind("*.", 0) != 0) continue;
        std::string ext = glob.substr(2);
        if (ext.find_first_of("*?[") != std::string::npos) continue;
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        types[ext].insert(type);
    }
    return types;
}

TEST(DesktopEntryMimeTypes, NameEveryTypeTheRegistryReads) {
    if (!std::ifstream(kGlobs)) GTEST_SKIP() << "no shared MIME database at " << kGlobs;
    UnregisterPictureFormats();
    RegisterPictureFormats();
    const auto listed = DesktopMimeTypes();
    const auto known = PictureTypesByExtension();
    // The database itself answers for the commonest picture, or the
    // comparison below would pass on an empty map.
    ASSERT_TRUE(known.count("jpg") && known.at("jpg").count("image/jpeg"));

    std::set<std::string> extensions;
    for (const auto& f : RegisteredFormats())
        if (!f.Extension.empty()) extensions.insert(f.Extension);
    ASSERT_FALSE(extensions.empty());
    for (const auto& ext : extensions) {
        auto it = known.find(ext);
        if (it == known.end()) continue;  // no shared type (rla, cut, cel, ...): nothing to name
        for (const auto& type : it->second)
            EXPECT_TRUE(listed.count(type)) << "." << ext << " files are " << type
                                            << ", which the desktop entry does not name";
    }
    UnregisterPictureFormats();
}

}  // namespace
