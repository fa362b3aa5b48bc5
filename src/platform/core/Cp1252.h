#pragma once
#include <cstdint>

// Windows-1252, the code page of the metafiles' byte strings and of the
// PDF's text strings. Bytes outside 0x80..0x9F are Latin-1; the five bytes
// the code page leaves unassigned stand for the C1 controls of the same
// value, as the system conversion does.
char16_t Cp1252ToUtf16(uint8_t c);
// The byte that stands for a code point, or -1 when the code page lacks it.
int Cp1252FromCodePoint(char32_t cp);
