#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// MD5 (RFC 1321): the thumbnail cache names its files by the digest of the
// picture's URI. Not for anything that needs a secure hash.
std::array<uint8_t, 16> Md5(std::span<const uint8_t> data);
// The digest in lower-case hexadecimal, 32 characters.
std::string Md5Hex(std::string_view text);
