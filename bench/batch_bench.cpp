// Payload throughput of the batch kernels, scalar and vector, over packed runs: 64 lines (everything
// in the first-level cache) and 8192 lines (a whole part streaming through the caches). Encoding
// writes packed lines from packed blocks, the sound-run decoder reads packed lines into blocks, as
// the sequence writer and the decoder's fast path do on their stream buffers.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "format/line_batch.hpp"

namespace {

// Input for one benchmark run: random payload blocks and the lines the scalar kernel makes of
// them. These lines are also the expected result for encoding, and the blocks are the expected
// result for decoding.
struct Packed {
    std::vector<unsigned char> blocks;
    std::vector<char> lines;
    explicit Packed(std::size_t count) : blocks(count * vx::line_payload), lines(count * vx::packed_line) {
        // The fixed seed gives the scalar and vector runs the same bytes, so their figures compare
        // like with like.
        std::mt19937 rng(2024);
        for (auto& b : blocks) b = static_cast<unsigned char>(rng());
        // The 0 passed here must match the one in the encode and decode benchmarks, or their final
        // comparisons would fail.
        vx::scalar_line_kernels().encode_blocks(blocks.data(), count, 0, lines.data());
    }
};

// Null only when vector kernels are asked for and there are none, so each benchmark tests the
// result before using it.
const vx::LineKernels* kernels(bool vector) { return vector ? vx::vector_line_kernels() : &vx::scalar_line_kernels(); }

// Counts payload bytes, not encoded characters, so all three benchmarks share one scale: a pass
// over 8192 lines counts as 8192 * 72 = 589824 bytes.
void rate(benchmark::State& state, std::size_t count) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * vx::line_payload));
}

void BM_batch_check_codes(benchmark::State& state, bool vector) {
    const vx::LineKernels* k = kernels(vector);
    if (!k) return state.SkipWithError("no vector kernels on this CPU");
    const auto count = static_cast<std::size_t>(state.range(0));
    Packed in(count);
    std::vector<std::uint16_t> codes(count);
    for (auto _ : state) {
        // The stride is line_payload because the blocks lie back to back.
        k->check_codes(in.blocks.data(), vx::line_payload, count, codes.data());
        // Exposing the pointer and then clobbering memory makes the compiler treat the results as
        // read, so it cannot drop the work of a pass.
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    rate(state, count);
}

void BM_batch_encode(benchmark::State& state, bool vector) {
    const vx::LineKernels* k = kernels(vector);
    if (!k) return state.SkipWithError("no vector kernels on this CPU");
    const auto count = static_cast<std::size_t>(state.range(0));
    Packed in(count);
    std::vector<char> out(in.lines.size());
    for (auto _ : state) {
        k->encode_blocks(in.blocks.data(), count, 0, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked after the timed loop, so it costs nothing in the figure; it sees the output of the
    // last pass.
    if (out != in.lines) state.SkipWithError("lines differ from the scalar kernel's");
    rate(state, count);
}

void BM_batch_decode_run(benchmark::State& state, bool vector) {
    const vx::LineKernels* k = kernels(vector);
    if (!k) return state.SkipWithError("no vector kernels on this CPU");
    const auto count = static_cast<std::size_t>(state.range(0));
    Packed in(count);
    std::vector<unsigned char> out(in.blocks.size());
    // Declared outside the loop so that the last pass's count can be checked afterwards.
    std::size_t taken = 0;
    for (auto _ : state) {
        taken = k->take_sound_run(in.lines.data(), in.lines.size(), count, 0, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The count catches a run that stopped early, for which the rate would claim too many bytes;
    // the comparison catches wrong payload.
    if (taken != count || out != in.blocks) state.SkipWithError("the run did not decode whole");
    rate(state, count);
}

// Each Arg becomes state.range(0), the number of lines for one run.
void working_sets(benchmark::internal::Benchmark* b) { b->ArgName("lines")->Arg(64)->Arg(8192); }

// The word after the function names the variant in the report, and the bool is passed on as
// `vector`.
BENCHMARK_CAPTURE(BM_batch_check_codes, scalar, false)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_batch_check_codes, vector, true)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_batch_encode, scalar, false)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_batch_encode, vector, true)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_batch_decode_run, scalar, false)->Apply(working_sets);
BENCHMARK_CAPTURE(BM_batch_decode_run, vector, true)->Apply(working_sets);

}  // namespace
