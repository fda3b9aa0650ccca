// The batch kernels on any text: the first two bytes give the run's first sequence number, the rest
// is taken as packed lines. Scalar and vector kernels must take the same sound run and the same
// blocks as the per-line reference codec, and decode every packed line as it does.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/line_batch.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The reference count: lines of 76 alphabet characters and a newline, decoding in turn to the
// sequence numbers from `first` on.
std::size_t reference_run(const char* text, std::size_t size, std::uint32_t first, std::vector<unsigned char>& blocks) {
    std::size_t taken = 0;
    for (; (taken + 1) * vx::packed_line <= size; ++taken) {
        char line[vx::line_buffer_size] = {};
        std::memcpy(line, text + taken * vx::packed_line, vx::packed_line);
        if (line[76] != '\n') break;
        bool outside = false;
        for (int i = 0; i < 76; ++i) outside |= vx::digit_value[static_cast<unsigned char>(line[i])] == vx::not_a_digit;
        if (outside || vx::decode_line_reference(vx::LINE_DATA, line) != first + taken) break;
        blocks.insert(blocks.end(), line + 4, line + 4 + vx::line_payload);
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t first = (data[0] | data[1] << 8) & 0x1FFFU;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2, lines = length / vx::packed_line;

    std::vector<unsigned char> expected;
    const std::size_t run = reference_run(text, length, first, expected);

    std::vector<const vx::LineKernels*> kernels{&vx::scalar_line_kernels()};
    if (const vx::LineKernels* vector = vx::vector_line_kernels()) kernels.push_back(vector);
    if (const vx::LineKernels* widest = vx::avx512_line_kernels()) kernels.push_back(widest);
    for (const vx::LineKernels* k : kernels) {
        std::vector<unsigned char> blocks(lines * vx::line_payload + 1, 0xA5);
        FUZZ_CHECK(k->take_sound_run(text, length, lines, first, blocks.data()) == run);
        FUZZ_CHECK(std::equal(expected.begin(), expected.end(), blocks.begin()));
        FUZZ_CHECK(blocks.back() == 0xA5);

        std::vector<char> in_place(text, text + lines * vx::packed_line);
        std::vector<std::uint16_t> results(lines);
        k->decode_lines(in_place.data(), lines, results.data());
        for (std::size_t i = 0; i < lines; ++i) {
            char line[vx::line_buffer_size] = {};
            std::memcpy(line, text + i * vx::packed_line, vx::packed_line);
            FUZZ_CHECK(results[i] == vx::decode_line_reference(vx::LINE_DATA, line));
            FUZZ_CHECK(std::memcmp(in_place.data() + i * vx::packed_line, line, vx::packed_line) == 0);
        }
    }
    return 0;
}
