// The parity code on the sizes a part gives it: 72-byte blocks, parts of 200 and 8192 blocks, in data
// bytes per second. Encoding adds each block into its stripe's parity rows as the writer does, one
// block at a time; the rebuild fills in 4% of a part's blocks from its parity. With ISA-L at hand
// (VORNIX_BENCH_ISAL) the same encoding runs through its kernels for comparison, and its parity must
// equal ours byte for byte: its Cauchy matrix is the code's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "format/parity.hpp"

#ifdef VORNIX_BENCH_ISAL
#include <isa-l/erasure_code.h>
#endif

namespace {

using vx::block_bytes;

struct Part {
    vx::StripeLayout layout;
    std::vector<std::uint8_t> blocks, parity;
    Part(int data_lines, int percent) : layout(vx::make_stripe_layout(data_lines, percent)) {
        std::mt19937 rng(15);
        blocks.resize(static_cast<std::size_t>(data_lines) * block_bytes);
        for (auto& b : blocks) b = static_cast<std::uint8_t>(rng());
        parity.assign(static_cast<std::size_t>(layout.parity_lines) * block_bytes, 0);
    }
    void encode() {
        std::memset(parity.data(), 0, parity.size());
        for (int i = 0; i < layout.data_lines; ++i) vx::add_to_parity(parity.data(), layout, i, &blocks[i * block_bytes]);
    }
};

void set_rate(benchmark::State& state, const Part& part) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * part.layout.data_lines * block_bytes);
    state.counters["parity_lines"] = part.layout.parity_lines;
    state.counters["stripes"] = part.layout.stripes;
}

void BM_encode(benchmark::State& state) {
    Part part(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        part.encode();
        benchmark::DoNotOptimize(part.parity.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, part);
}

// The multiply alone without vector units, as a machine without them would run it.
void BM_encode_portable(benchmark::State& state) {
    Part part(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const vx::StripeLayout& l = part.layout;
    for (auto _ : state) {
        std::memset(part.parity.data(), 0, part.parity.size());
        for (int i = 0; i < l.data_lines; ++i) {
            const int s = i % l.stripes, k = vx::stripe_share(l.data_lines, l.stripes, s);
            for (int t = 0; t < vx::stripe_share(l.parity_lines, l.stripes, s); ++t)
                vx::detail::gf_add_product_portable(&part.parity[(s + t * l.stripes) * block_bytes],
                                                    &part.blocks[i * block_bytes],
                                                    vx::parity_coefficient(k, t, i / l.stripes));
        }
        benchmark::DoNotOptimize(part.parity.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, part);
}

void BM_rebuild(benchmark::State& state) {
    Part part(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    part.encode();
    const vx::StripeLayout& l = part.layout;
    std::vector<char> have(l.data_lines, 1), have_parity(l.parity_lines, 1);
    // 4% of the blocks, spread so that every stripe can take its share.
    const int lost = l.data_lines * 4 / 100;
    std::vector<std::uint8_t> work = part.blocks;
    int rebuilt = 0;
    for (auto _ : state) {
        for (int n = 0; n < lost; ++n) have[n * 25 % l.data_lines] = 0;
        rebuilt = vx::rebuild_blocks(l, work.data(), reinterpret_cast<bool*>(have.data()), part.parity.data(),
                                     reinterpret_cast<const bool*>(have_parity.data()));
        benchmark::ClobberMemory();
    }
    if (rebuilt != lost || work != part.blocks) state.SkipWithError("the rebuild did not give the part back");
    set_rate(state, part);
    state.counters["rebuilt"] = rebuilt;
}

#ifdef VORNIX_BENCH_ISAL
// ISA-L's tables for each stripe's Cauchy rows, then each block added as it comes.
struct IsalPart : Part {
    std::vector<std::vector<std::uint8_t>> tables;  // per stripe: 32 bytes per coefficient
    IsalPart(int data_lines, int percent) : Part(data_lines, percent) {
        for (int s = 0; s < layout.stripes; ++s) {
            const int k = vx::stripe_share(layout.data_lines, layout.stripes, s);
            const int rows = vx::stripe_share(layout.parity_lines, layout.stripes, s);
            std::vector<std::uint8_t> matrix(static_cast<std::size_t>(k + rows) * k);
            gf_gen_cauchy1_matrix(matrix.data(), k + rows, k);
            tables.emplace_back(static_cast<std::size_t>(32) * k * rows);
            ec_init_tables(k, rows, matrix.data() + k * k, tables.back().data());
        }
    }
    void encode_isal() {
        std::memset(parity.data(), 0, parity.size());
        std::uint8_t* rows[vx::max_stripe_parity];
        for (int i = 0; i < layout.data_lines; ++i) {
            const int s = i % layout.stripes, k = vx::stripe_share(layout.data_lines, layout.stripes, s);
            const int count = vx::stripe_share(layout.parity_lines, layout.stripes, s);
            for (int t = 0; t < count; ++t) rows[t] = &parity[(s + t * layout.stripes) * block_bytes];
            ec_encode_data_update(block_bytes, k, count, i / layout.stripes, tables[s].data(), &blocks[i * block_bytes],
                                  rows);
        }
    }
};

void BM_encode_isal(benchmark::State& state) {
    IsalPart part(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    part.encode();
    const std::vector<std::uint8_t> ours = part.parity;
    for (auto _ : state) {
        part.encode_isal();
        benchmark::DoNotOptimize(part.parity.data());
        benchmark::ClobberMemory();
    }
    if (part.parity != ours) state.SkipWithError("ISA-L's parity differs from ours");
    set_rate(state, part);
}

// The whole stripe at once, which needs every block of the part in memory first.
void BM_encode_isal_whole_stripes(benchmark::State& state) {
    IsalPart part(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    part.encode();
    const std::vector<std::uint8_t> ours = part.parity;
    const vx::StripeLayout& l = part.layout;
    std::vector<std::uint8_t*> data(vx::stripe_capacity), rows(vx::max_stripe_parity);
    for (auto _ : state) {
        for (int s = 0; s < l.stripes; ++s) {
            const int k = vx::stripe_share(l.data_lines, l.stripes, s);
            const int count = vx::stripe_share(l.parity_lines, l.stripes, s);
            for (int j = 0; j < k; ++j) data[j] = &part.blocks[(s + j * l.stripes) * block_bytes];
            for (int t = 0; t < count; ++t) rows[t] = &part.parity[(s + t * l.stripes) * block_bytes];
            ec_encode_data(block_bytes, k, count, part.tables[s].data(), data.data(), rows.data());
        }
        benchmark::DoNotOptimize(part.parity.data());
        benchmark::ClobberMemory();
    }
    if (part.parity != ours) state.SkipWithError("ISA-L's parity differs from ours");
    set_rate(state, part);
}
#endif

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"blocks", "percent"})->Args({200, 5})->Args({8192, 5})->Args({8192, 50});
}

BENCHMARK(BM_encode)->Apply(sizes);
BENCHMARK(BM_encode_portable)->Apply(sizes);
BENCHMARK(BM_rebuild)->Apply(sizes);
#ifdef VORNIX_BENCH_ISAL
BENCHMARK(BM_encode_isal)->Apply(sizes);
BENCHMARK(BM_encode_isal_whole_stripes)->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
