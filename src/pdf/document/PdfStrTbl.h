#pragma once

// A fixed key/name row the font makers put into their dictionaries.
struct TPDF_STR_TBL {
    const char* Key;
    const char* Value;
};
