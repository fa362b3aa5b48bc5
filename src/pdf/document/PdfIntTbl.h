#pragma once
#include <cstdint>

// A fixed key/number row the font makers put into their dictionaries.
struct TPDF_INT_TBL {
    const char* Key;
    int32_t Value;
};
