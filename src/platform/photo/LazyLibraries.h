#pragma once

// The libraries of LazySymbols.def, opened on the first call of one of their
// functions. Their numbers, shared with the assembly stubs.
#define IMAFOLIO_LAZY_WEBP 0
#define IMAFOLIO_LAZY_WEBPDEMUX 1
#define IMAFOLIO_LAZY_HEIF 2
#define IMAFOLIO_LAZY_JXL 3
#define IMAFOLIO_LAZY_JXL_THREADS 4
#define IMAFOLIO_LAZY_EXIF 5
#define IMAFOLIO_LAZY_LCMS2 6
#define IMAFOLIO_LAZY_AVIF 7
#define IMAFOLIO_LAZY_LIBRARIES 8

#ifdef __cplusplus
#include <string>
#include <vector>

// The libraries opened so far, by file name (for tests and measurements).
std::vector<std::string> LazyLibrariesOpened();
#endif
