#pragma once
#include <string>
#include <string_view>

#include "pdf/objects/PdfDateTime.h"

class TStream;
class TPdfDictionary;

// Text helpers of the object layer. Texts are bytes in Windows-1252, the
// single-byte ANSI code page the engine writes.

void WriteText(std::string_view text, TStream& stream);
// Literal string body: ( ) \ CR LF TAB BS FF become two-byte escapes.
std::string EscapeText(std::string_view text);
// Always false: the code page has no double-byte characters.
bool HasMultiByteChar(std::string_view text);
// FEFF, the English language escape, then UTF-16 code units in hex.
std::string UnicodeHexText(std::string_view text);
// Name body: bytes outside ! .. ~ and the delimiters as #XX.
std::string EscapeName(std::string_view text);
// D:YYYYMMDDHHMMSS.
std::string FormatPdfDate(const TPdfDateTime& t);
// Shortest text with at most 15 significant digits, always with a period.
std::string FormatPdfReal(double v);
// The "Type" name of the dictionary, or "".
std::string TypeNameOf(const TPdfDictionary& dictionary);
// Decimal text of value (0 when negative), zero-padded to width.
std::string ZeroPad(long long value, int width);

// UTF-8 text of the program to Windows-1252 bytes ('?' for what it lacks,
// including malformed sequences).
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 bytes to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// The UTF-16 code unit of one Windows-1252 byte.
char16_t AnsiCharToUtf16(unsigned char c);
