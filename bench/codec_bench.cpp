// Payload throughput of the check code and of the line codec in both modes, one line at a time, over
// two working sets of random lines: 64 lines, where the codec's tables stay in the first-level cache
// (the codec alone), and 8192 lines, a whole part, where the lines stream through the caches and the
// table lookups miss as they do on real data in the running program.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "format/line_codec.hpp"

namespace {

constexpr int max_lines = 8192;

struct Lines {
    char payload[max_lines][vx::line_buffer_size] = {};  // bytes 4..75 hold the random payload
    char encoded[2][max_lines][vx::line_buffer_size] = {};  // per mode, the lines encode_line made
    Lines() {
        std::mt19937 rng(2024);
        for (auto& line : payload)
            for (int i = 4; i < 76; ++i) line[i] = static_cast<char>(rng());
        for (int mode = 0; mode < 2; ++mode)
            for (int n = 0; n < max_lines; ++n) {
                std::memcpy(encoded[mode][n], payload[n], vx::line_buffer_size);
                vx::encode_line(static_cast<vx::LineMode>(mode), encoded[mode][n], static_cast<std::uint16_t>(n));
            }
    }
};

const Lines& lines() {
    static const Lines made;  // 2 MB, so not on the stack
    return made;
}

void set_payload_rate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * vx::line_payload);
}

void BM_crc13(benchmark::State& state) {
    const Lines& in = lines();
    const auto count = static_cast<int>(state.range(0));
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::crc13(reinterpret_cast<const unsigned char*>(in.payload[n] + 4), vx::line_payload));
        n = (n + 1) % count;
    }
    set_payload_rate(state);
}

// Each pass encodes a fresh copy of a payload: the copy (80 bytes) is part of the figure, as reading
// the block into the line buffer is part of the writer's work.
void BM_encode_line(benchmark::State& state, vx::LineMode mode) {
    const Lines& in = lines();
    const auto count = static_cast<int>(state.range(0));
    char line[vx::line_buffer_size];
    int n = 0;
    for (auto _ : state) {
        std::memcpy(line, in.payload[n], sizeof line);
        vx::encode_line(mode, line, static_cast<std::uint16_t>(n));
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
        n = (n + 1) % count;
    }
    set_payload_rate(state);
}

void BM_decode_line(benchmark::State& state, vx::LineMode mode) {
    const Lines& in = lines();
    const auto count = static_cast<int>(state.range(0));
    char line[vx::line_buffer_size];
    int n = 0;
    std::uint32_t wrong = 0;
    for (auto _ : state) {
        std::memcpy(line, in.encoded[mode][n], sizeof line);
        wrong += vx::decode_line(mode, line) != n;
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
        n = (n + 1) % count;
    }
    if (wrong != 0) state.SkipWithError("a line decoded to another sequence number");
    set_payload_rate(state);
}

// The plain forms, one step of the written rule at a time, as the yardstick for the routines above.
void BM_encode_line_reference(benchmark::State& state) {
    const Lines& in = lines();
    const auto count = static_cast<int>(state.range(0));
    char line[vx::line_buffer_size];
    int n = 0;
    for (auto _ : state) {
        std::memcpy(line, in.payload[n], sizeof line);
        vx::encode_line_reference(vx::LINE_DATA, line, static_cast<std::uint16_t>(n));
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
        n = (n + 1) % count;
    }
    set_payload_rate(state);
}

void BM_decode_line_reference(benchmark::State& state) {
    const Lines& in = lines();
    const auto count = static_cast<int>(state.range(0));
    char line[vx::line_buffer_size];
    int n = 0;
    for (auto _ : state) {
        std::memcpy(line, in.encoded[vx::LINE_DATA][n], sizeof line);
        benchmark::DoNotOptimize(vx::decode_line_reference(vx::LINE_DATA, line));
        benchmark::ClobberMemory();
        n = (n + 1) % count;
    }
    set_payload_rate(state);
}

void working_sets(benchmark::internal::Benchmark* b) { b->ArgName("lines")->Arg(64)->Arg(max_lines); }

BENCHMARK(BM_crc13)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_encode_line, text, vx::LINE_TEXT)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_encode_line, data, vx::LINE_DATA)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_decode_line, text, vx::LINE_TEXT)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_decode_line, data, vx::LINE_DATA)->Apply(working_sets);
BENCHMARK(BM_encode_line_reference)->Apply(working_sets);
BENCHMARK(BM_decode_line_reference)->Apply(working_sets);

}  // namespace

BENCHMARK_MAIN();
