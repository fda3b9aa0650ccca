// The line codec over many data lines at once, in place on the caller's buffers: blocks packed at
// 72 bytes and lines packed at 77 (76 characters and the newline, no terminator between them). Every
// result equals what encode_line and decode_line give line by line; those stay the reference form,
// and the only form for text lines.
//
// Two sets of kernels: the scalar one, built on the per-line codec and right on every CPU, and a
// vector one (AVX2 digits, carry-less multiplication for the check code) where the CPU has both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/line_codec.hpp"

namespace vx {

constexpr int packed_line = line_length;  // a line in a packed run: 76 characters and the newline

struct LineKernels {
    const char* name;

    // crc13 of `count` payloads of 72 bytes, `stride` bytes apart, into codes[0..count).
    void (*check_codes)(const unsigned char* payloads, std::size_t stride, std::size_t count, std::uint16_t* codes);

    // Encodes `count` blocks into `count` packed data lines, the line of blocks[i] with sequence
    // number first_sequence + i (its low 13 bits), exactly as encode_line would write it up to and
    // including the newline. `lines` holds count * 77 bytes and must not overlap `blocks`.
    void (*encode_blocks)(const unsigned char* blocks, std::size_t count, std::uint32_t first_sequence, char* lines);

    // Decodes `count` packed data lines in place as decode_line does each (bytes 76 on, the newline,
    // are left alone) and stores each line's result in results[i].
    void (*decode_lines)(char* lines, std::size_t count, std::uint16_t* results);

    // The longest run of sound lines at the start of `text` (size bytes, only read): each one 76
    // characters of the alphabet and a newline, whose decode_line result is first_sequence + i, up
    // to max_count lines. Their blocks go to blocks[72 i ...]; returns how many. A line that fails
    // any of these (a text line among them: its spaces are outside the alphabet) ends the run.
    std::size_t (*take_sound_run)(const char* text, std::size_t size, std::size_t max_count,
                                  std::uint32_t first_sequence, unsigned char* blocks);
};

// The scalar kernels.
const LineKernels& scalar_line_kernels();

// The AVX-512 kernels, else the vector ones, when this CPU runs them, else the scalar ones. The
// choice is made once, from the CPU's feature bits, and never changes afterwards.
const LineKernels& fastest_line_kernels();

// The vector kernels, or nullptr where the CPU (or the build) lacks AVX2 or carry-less multiply.
const LineKernels* vector_line_kernels();

// The vector kernels with the digit mapping by AVX-512 VBMI byte permutes, or nullptr where the CPU
// (or the build) lacks those or the vector kernels' own.
const LineKernels* avx512_line_kernels();

}  // namespace vx
