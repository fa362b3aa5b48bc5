#pragma once
#include <string>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace testing_support {

// One picture of kind T read from bytes in memory.
template <typename T>
T LoadPicture(const std::vector<uint8_t>& bytes, const TDecodeBudget* budget = nullptr) {
    T g;
    if (budget) g.SetBudget(*budget);
    TSpanStream s(bytes);
    g.LoadFromStream(s);
    return g;
}

// The message a reader of kind T refuses bytes with, or noError when it reads them.
template <typename T>
std::string LoadErrorOf(const std::vector<uint8_t>& bytes, const TDecodeBudget* budget = nullptr,
                        const std::string& noError = "(no error)") {
    try {
        LoadPicture<T>(bytes, budget);
    } catch (const Exception& e) {
        return e.what();
    }
    return noError;
}

}  // namespace testing_support
