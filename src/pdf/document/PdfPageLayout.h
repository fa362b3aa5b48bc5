#pragma once
#include <cstdint>

enum TPdfPageLayout : uint8_t { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };

// The PDF name of the layout ("SinglePage", ...).
const char* PdfPageLayoutName(TPdfPageLayout layout);
