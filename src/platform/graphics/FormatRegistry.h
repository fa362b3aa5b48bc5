#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Graphic.h"

// One entry of the picture format registry.
struct TPictureFormat {
    std::string Extension;    // lower case, without the dot; may be empty
    std::string Description;
    std::string ClassName;    // the reader kind, e.g. "TTIFFGraphic"
    std::function<std::unique_ptr<TGraphic>()> Create;
};

// Appends an entry; the extension is lower-cased.
void RegisterFormat(std::string_view extension, std::string_view description, std::string className,
                    std::function<std::unique_ptr<TGraphic>()> create);

template <typename T>
void RegisterFormat(std::string_view extension, std::string_view description) {
    T probe;
    RegisterFormat(extension, description, probe.ClassName(), [] { return std::make_unique<T>(); });
}

// The entry for an extension: the last registration wins; exact match after
// lower-casing; null when there is none.
const TPictureFormat* FindReader(std::string_view extension);

// Removes every entry whose reader kind is T or derives from it.
template <typename T>
void UnregisterGraphicClass();
void UnregisterFormatsIf(const std::function<bool(const TGraphic&)>& pred);

const std::vector<TPictureFormat>& RegisteredFormats();
void ClearRegisteredFormats();

// The text after the last dot of the last path component ("" when none).
std::string PictureFileExtension(std::string_view path);

template <typename T>
void UnregisterGraphicClass() {
    UnregisterFormatsIf([](const TGraphic& g) { return dynamic_cast<const T*>(&g) != nullptr; });
}
