#pragma once
// A minimal PNG writer (8-bit RGB, stored deflate blocks) for the demo companies' logos.
#include "platform/core/variant.h"
#include <cstdint>
#include <vector>

namespace zsrv {

// rgb holds width * height * 3 bytes, rows top to bottom.
Blob EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

} // namespace zsrv
