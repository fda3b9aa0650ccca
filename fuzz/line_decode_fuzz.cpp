// decode_line on any 80 bytes, in both modes: the fast codec must agree with the reference form
// byte for byte, leave everything from byte 76 on alone, and a block it yields must come back
// unchanged through encode_line and decode_line.
#include <cstring>

#include "format/line_codec.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char input[vx::line_buffer_size] = {};
    std::memcpy(input, data, size < sizeof input ? size : sizeof input);

    for (vx::LineMode mode : {vx::LINE_TEXT, vx::LINE_DATA}) {
        char fast[vx::line_buffer_size], reference[vx::line_buffer_size];
        std::memcpy(fast, input, sizeof fast);
        std::memcpy(reference, input, sizeof reference);
        const std::uint16_t result = vx::decode_line(mode, fast);
        FUZZ_CHECK(result == vx::decode_line_reference(mode, reference));
        FUZZ_CHECK(std::memcmp(fast, reference, sizeof fast) == 0);
        FUZZ_CHECK(std::memcmp(fast + 76, input + 76, sizeof fast - 76) == 0);

        if (mode == vx::LINE_DATA) {
            // The tag word is shifted right by 18, so bits 14 and 15 of the result are always clear.
            FUZZ_CHECK((result & 0xC000U) == 0);
            // Whatever 72 bytes came out are a block like any other: a sound line for the sequence
            // number the damaged line gave.
            char again[vx::line_buffer_size];
            std::memcpy(again, fast, sizeof again);
            vx::encode_line(vx::LINE_DATA, again, result);
            FUZZ_CHECK(vx::decode_line(vx::LINE_DATA, again) == (result & 0x1FFFU));
            FUZZ_CHECK(std::memcmp(again + 4, fast + 4, vx::line_payload) == 0);
        } else {
            FUZZ_CHECK(std::memcmp(fast + 4, input + 4, vx::line_payload) == 0);
        }
    }
    return 0;
}
