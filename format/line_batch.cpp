#include "format/line_batch.hpp"

#include <cstring>

#include "format/check_code.hpp"

namespace vx {
namespace {

void scalar_check_codes(const unsigned char* payloads, std::size_t stride, std::size_t count, std::uint16_t* codes) {
    for (std::size_t i = 0; i < count; ++i) codes[i] = crc13(payloads + i * stride, line_payload);
}

// Through a line buffer of its own: encode_line writes a terminator past the newline, which in a
// packed run is the next line's first character, or past the end after the last line.
void scalar_encode_blocks(const unsigned char* blocks, std::size_t count, std::uint32_t first_sequence, char* lines) {
    char line[line_buffer_size];
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(line + 4, blocks + i * line_payload, line_payload);
        encode_line(LINE_DATA, line, static_cast<std::uint16_t>(first_sequence + i));
        std::memcpy(lines + i * packed_line, line, packed_line);
    }
}

void scalar_decode_lines(char* lines, std::size_t count, std::uint16_t* results) {
    for (std::size_t i = 0; i < count; ++i) results[i] = decode_line(LINE_DATA, lines + i * packed_line);
}

bool all_digits(const char* text, int length) {
    bool outside = false;
    for (int i = 0; i < length; ++i) outside |= digit_value[static_cast<unsigned char>(text[i])] == not_a_digit;
    return !outside;
}

std::size_t scalar_take_sound_run(const char* text, std::size_t size, std::size_t max_count,
                                  std::uint32_t first_sequence, unsigned char* blocks) {
    std::size_t taken = 0;
    char line[line_buffer_size];
    while (taken < max_count && (taken + 1) * packed_line <= size) {
        const char* at = text + taken * packed_line;
        if (at[line_length - 1] != '\n' || !all_digits(at, line_length - 1)) break;
        std::memcpy(line, at, line_length);
        if (decode_line(LINE_DATA, line) != first_sequence + taken) break;
        std::memcpy(blocks + taken * line_payload, line + 4, line_payload);
        ++taken;
    }
    return taken;
}

constexpr LineKernels scalar_kernels{"scalar", scalar_check_codes, scalar_encode_blocks, scalar_decode_lines,
                                     scalar_take_sound_run};

#if defined(VORNIX_CODEC_OFF)
// With the codec off, a sound run is every line that ends in its newline and whose tag names the
// sequence number expected.
std::size_t codec_off_take_sound_run(const char* text, std::size_t size, std::size_t max_count,
                                     std::uint32_t first_sequence, unsigned char* blocks) {
    std::size_t taken = 0;
    char line[line_buffer_size];
    while (taken < max_count && (taken + 1) * packed_line <= size) {
        const char* at = text + taken * packed_line;
        std::memcpy(line, at, line_length);
        if (at[line_length - 1] != '\n' || decode_line(LINE_DATA, line) != first_sequence + taken) break;
        std::memcpy(blocks + taken * line_payload, at + 4, line_payload);
        ++taken;
    }
    return taken;
}

constexpr LineKernels codec_off_kernels{"codec off", scalar_check_codes, scalar_encode_blocks, scalar_decode_lines,
                                        codec_off_take_sound_run};
#endif

}  // namespace

const LineKernels& scalar_line_kernels() { return scalar_kernels; }

const LineKernels& fastest_line_kernels() {
    // Chosen once; a pure query of the CPU, and a constant afterwards.
    static const LineKernels* const chosen = [] {
#if defined(VORNIX_CODEC_OFF)
        return &codec_off_kernels;
#else
        if (const LineKernels* widest = avx512_line_kernels()) return widest;
        const LineKernels* vector = vector_line_kernels();
        return vector ? vector : &scalar_kernels;
#endif
    }();
    return *chosen;
}

}  // namespace vx
