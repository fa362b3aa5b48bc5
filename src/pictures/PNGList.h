#pragma once
#include <memory>
#include <vector>

#include "pictures/PNGChunk.h"

// The ordered list of a picture's chunks; the list owns them.
using TPNGPointerList = std::vector<std::unique_ptr<TChunk>>;

class TPNGList : public TPNGPointerList {
public:
    // The first chunk of kind T, or null.
    template <typename T>
    T* Find() const {
        for (const auto& c : *this)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
};
