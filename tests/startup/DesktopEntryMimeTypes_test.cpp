#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/graphics/FormatRegistry.h"
#include "startup/PictureFormats.h"

// A file manager offers the program for a file only when the desktop entry
// names the file's MIME type, so every type that the system, or the types the
// program installs, give an extension the registry reads must be in the
// entry's MimeType list.

namespace {

const char* const kGlobs = "/usr/share/mime/globs2";
const std::string kData = std::string(IMAFOLIO_TEST_DATA) + "/../../data/";
const std::string kDesktopEntry = kData + "example.imafolio.Imafolio.desktop";
const std::string kOwnTypes = kData + "imafolio.mime.xml";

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
using TypesByExtension = std::map<std::string, std::set<std::string>>;

void AddGlob(TypesByExtension& types, const std::string& type, const std::string& glob) {
    if (type.rfind("image/", 0) != 0 || glob.rfind("*.", 0) != 0) return;
    std::string ext = glob.substr(2);
    if (ext.find_first_of("*?[") != std::string::npos) return;
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    types[ext].insert(type);
}

std::string Attribute(const std::string& line, const std::string& name) {
    auto at = line.find(name + "=\"");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    return line.substr(at, line.find('"', at) - at);
}

TypesByExtension PictureTypesByExtension() {
    TypesByExtension types;
    std::ifstream in(kGlobs);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string weight, type, glob;
        std::getline(fields, weight, ':');
        std::getline(fields, type, ':');
        std::getline(fields, glob, ':');
        AddGlob(types, type, glob);
    }
    // One element a line, the way the file is written.
    std::ifstream own(kOwnTypes);
    EXPECT_TRUE(own) << kOwnTypes;
    std::string type;
    for (std::string line; std::getline(own, line);) {
        if (line.find("<mime-type ") != std::string::npos) type = Attribute(line, "type");
        if (line.find("<glob ") != std::string::npos) AddGlob(types, type, Attribute(line, "pattern"));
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
        if (it == known.end()) continue;  // .pic, .cel, .scr, .win: other formats' names too
        for (const auto& type : it->second)
            EXPECT_TRUE(listed.count(type)) << "." << ext << " files are " << type
                                            << ", which the desktop entry does not name";
    }
    UnregisterPictureFormats();
}

}  // namespace
