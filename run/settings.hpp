// The settings of a run, from the command line and from the build: made by app/ before an engine
// runs, and received const by the engines. Nothing read from an input writes into them.
#pragma once

#include <cstdint>

#include "format/line_batch.hpp"
#include "platform/stream.hpp"

namespace vx {

struct Settings {
    std::uint16_t lines_per_part = 200;  // -s: of the parts the encoder writes
    std::uint32_t bytes_per_part = 14400;
    std::uint32_t io_buffer_size = max_io_buffer;
    std::uint8_t parity_percent = 0;  // -r: parity lines per part, as a share of its data lines
    std::uint8_t parity_parts = 0;    // -p: parity parts NAME.P01... beside the parts
    bool merge_mode = false;          // -m
    bool utf8_lines = false;          // -u: lines written as UTF-8, each byte as its code page 437 character
    // The line kernels, and whether the sequence writer and the decoder work a buffer's worth of
    // lines at a time. The reference builds of the program take the scalar kernels and the line by
    // line paths, so that both can be compared with these on one machine.
    const LineKernels* kernels = &fastest_line_kernels();
    bool batch_paths = true;
};

}  // namespace vx
