// encode_line then decode_line on any 72 bytes, any sequence number and either mode: the line must
// have the written form (digits of the alphabet, newline, terminator), agree with the reference
// form, and decode to exactly the bytes and the sequence number it was made from. Any difference
// aborts.
#include <cstring>

#include "format/line_codec.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const vx::LineMode mode = (data[0] & 1U) ? vx::LINE_DATA : vx::LINE_TEXT;
    const auto sequence = static_cast<std::uint16_t>(data[1] | data[2] << 8);
    char original[vx::line_buffer_size] = {};
    std::size_t payload = size - 3 < vx::line_payload ? size - 3 : vx::line_payload;
    std::memcpy(original + 4, data + 3, payload);

    char line[vx::line_buffer_size], reference[vx::line_buffer_size];
    std::memcpy(line, original, sizeof line);
    std::memcpy(reference, original, sizeof reference);
    vx::encode_line(mode, line, sequence);
    vx::encode_line_reference(mode, reference, sequence);
    FUZZ_CHECK(std::memcmp(line, reference, sizeof line) == 0);
    FUZZ_CHECK(line[76] == '\n' && line[77] == 0);

    const auto* u = reinterpret_cast<const unsigned char*>(line);
    const int digit_end = mode == vx::LINE_DATA ? 76 : 4;
    for (int i = 0; i < digit_end; ++i) {
        FUZZ_CHECK(vx::digit_value[u[i]] != vx::not_a_digit);
        // Every number written is below 2^31, so the last digit of each group is at most 213.
        if (i % 4 == 3) FUZZ_CHECK(vx::digit_value[u[i]] <= 213);
    }
    if (mode == vx::LINE_TEXT) {
        FUZZ_CHECK(u[2] == 0xF9 && u[3] == 0xF9);
        FUZZ_CHECK(std::memcmp(line + 4, original + 4, vx::line_payload) == 0);
    }

    const std::uint16_t result = vx::decode_line(mode, line);
    FUZZ_CHECK(result == (sequence & 0x1FFFU));
    FUZZ_CHECK(std::memcmp(line + 4, original + 4, vx::line_payload) == 0);
    return 0;
}
