#pragma once
#include <cstdint>

// The engine never compresses a stream; this is its only method.
enum TPdfCompressionMethod : uint8_t { cmNone };
