#include "format/line_codec.hpp"

#include <cstring>

#include "format/check_code.hpp"

namespace vx {
using codec::load32;
using codec::store32;

void encode_line_reference(LineMode mode, char* line, std::uint16_t sequence) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    std::uint32_t c = crc13(p + 4, line_payload);
    store32(p, c ^ (sequence & 0x1FFFU));
    for (int i = 18; i >= 0; --i) {
        if (mode == LINE_DATA && i >= 1) {
            std::uint32_t tag = load32(p) << 1;
            if (p[4 * i + 3] & 1U) tag |= 1U;
            store32(p, tag);
            p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] >> 1);
        }
        if (mode == LINE_DATA || i == 0) {
            std::uint32_t v = load32(p + 4 * i);
            for (int k = 0; k < 3; ++k) {
                p[4 * i + k] = digit_alphabet[v % 216];
                v /= 216;
            }
            p[4 * i + 3] = digit_alphabet[v];
        }
    }
    p[76] = '\n';
    p[77] = 0;
}

std::uint16_t decode_line_reference(LineMode mode, char* line) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    for (int i = 0; i <= 18; ++i) {
        if (mode == LINE_DATA || i == 0) {
            std::uint32_t v = ((std::uint32_t{digit_value[p[4 * i + 3]]} * 216 + digit_value[p[4 * i + 2]]) * 216 +
                               digit_value[p[4 * i + 1]]) * 216 + digit_value[p[4 * i]];
            store32(p + 4 * i, v);
        }
        if (mode == LINE_DATA && i >= 1) {
            std::uint32_t tag = load32(p);
            p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] << 1);
            if (tag & 1U) p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] + 1);
            store32(p, tag >> 1);
        }
    }
    return static_cast<std::uint16_t>(crc13(p + 4, line_payload) ^ (load32(p) & 0xFFFFU));
}

}  // namespace vx
