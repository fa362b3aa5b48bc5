/*
 * Keeps the picture formats in one process-wide list, in order of registration, and finds a reader
 * by file extension. Registering an extension twice keeps both entries: the newer hides the older
 * until it is removed.
 */
#include "platform/graphics/FormatRegistry.h"

#include <algorithm>
#include <cctype>

namespace {
std::vector<TPictureFormat>& Formats() {
    // Built on first use, so static initialisers in other files can register whatever order they
    // run in.
    static std::vector<TPictureFormat> list;
    return list;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    // tolower is undefined for negative values, which a plain char above 127 may have.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}
}  // namespace

void RegisterFormat(std::string_view extension, std::string_view description, std::string className,
                    std::function<std::unique_ptr<TGraphic>()> create) {
    Formats().push_back({Lower(extension), std::string(description), std::move(className), std::move(create)});
}

const TPictureFormat* FindReader(std::string_view extension) {
    std::string ext = Lower(extension);
    const auto& list = Formats();
    // The pointer returned is into the vector: adding or removing entries can invalidate it.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->Extension == ext) return &*it;
    return nullptr;
}

void UnregisterFormatsIf(const std::function<bool(const TGraphic&)>& pred) {
    auto& list = Formats();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const TPictureFormat& f) {
                                  // The kind is learnt by making a throwaway picture; an entry
                                  // whose Create gives null stays.
                                  auto probe = f.Create();
                                  return probe && pred(*probe);
                              }),
               list.end());
}

const std::vector<TPictureFormat>& RegisteredFormats() { return Formats(); }
void ClearRegisteredFormats() { Formats().clear(); }

std::string PictureFileExtension(std::string_view path) {
    // Cutting at the slash first keeps a folder's dot out: "a.b/photo" gives "", "x/scan.tar.GZ"
    // gives "GZ", case kept.
    size_t sep = path.find_last_of('/');
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    return std::string(name.substr(dot + 1));
}
