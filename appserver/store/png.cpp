/*
 * Builds a whole PNG in memory from raw RGB pixels, without compressing them. EncodePng first lays
 * out the rows with their filter bytes, then wraps them in a zlib stream of stored blocks closed
 * by a checksum, and last writes the signature and three chunks. Chunk frames each part with its
 * length and CRC.
 */
#include "appserver/store/png.h"
#include <algorithm>
#include <array>

namespace zsrv {
namespace {

// Table-driven CRC-32 in its reflected form; the table is built once, on the first call. The
// result is the running register without the final inversion, which Chunk applies itself.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void Put32(Blob& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts only the data, while the CRC covers the type and the data, so start is taken
// after the length is written.
void Chunk(Blob& out, const char* type, const Blob& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

} // namespace

Blob EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    Blob raw; // each row: filter byte 0, then the pixels
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        auto row = rgb.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y));
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
    }
    Blob z = {0x78, 0x01};
    // A stored block has a 16-bit length, hence the 65535 limit: 90300 raw bytes become blocks of
    // 65535 and 24765. The test for at == 0 gives empty input its one final block.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        std::size_t len = std::min<std::size_t>(65535, raw.size() - at);
        bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(len));
        z.push_back(static_cast<std::uint8_t>(len >> 8));
        z.push_back(static_cast<std::uint8_t>(~len));
        z.push_back(static_cast<std::uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
        if (last)
            break;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);

    Blob out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Blob ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(width));
    Put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    return out;
}

} // namespace zsrv
