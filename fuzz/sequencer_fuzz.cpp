// The line sequencer on any part files: NAME.L01, NAME.L02, ... in memory, asked for blocks 0, 1,
// 2, ... the way the decode driver asks. Every answer must be the block asked for, a later block
// that the next request for it delivers without reading, or -1 for good; and the requests must come
// to an end.
#include <cstring>
#include <memory>

#include "decode/line_sequencer.hpp"
#include "decode/stream_reader.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

constexpr std::size_t plan_size = 4;     // bytes that say where the driver's requests jump ahead
constexpr std::size_t max_parts = 8;
constexpr std::int32_t block_bound = 1 << 24;

bool same_counters(const vx::Counters& a, const vx::Counters& b) {
    return a.corruptions == b.corruptions && a.repetitions == b.repetitions && a.skipped == b.skipped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < plan_size) return 0;
    // A request may pass blocks by when another stream delivered them: then the driver asks this
    // one for a block beyond what it holds. Most requests follow on directly.
    std::uint8_t plan[plan_size];
    std::memcpy(plan, data, plan_size);

    vx::fuzz::FuzzRun f;
    vx::RunContext& run = *f.run;
    const auto parts = vx::fuzz::split_files(data + plan_size, size - plan_size, max_parts);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;  // a part that never arrived
        char name[vx::name_capacity];
        vx::format_part_name(name, "DATA", 'L', static_cast<unsigned>(i + 1));
        f.fs.files[name] = parts[i];
    }
    vx::FileSlotEntry& slot = run.file_slots[vx::SLOT_PRIMARY];
    std::strcpy(slot.file_name, "DATA.L01");
    if (!slot.file.open_read(f.fs, slot.file_name, vx::Stream::Mode::text)) return 0;
    const auto owned = std::make_unique<vx::DecodeSession>(run);
    vx::DecodeSession& session = *owned;
    const vx::SequenceCursor& s = session.cursors[0];
    if (vx::start_stream(session, 0) != 0) return 0;

    // Each block delivered is a line read, and a later block named in an answer is delivered by the
    // very next request; so more requests than twice the bytes read would mean the sequencer loops.
    const std::size_t max_requests = 2 * size + 8;
    std::size_t requests = 0;
    std::int32_t n = 0;
    for (std::size_t step = 0;; ++step) {
        const std::int32_t r = vx::fetch_block(session, 0, n);
        FUZZ_CHECK(++requests <= max_requests);
        if (r == -1) {
            FUZZ_CHECK(!session.primary_active);
            FUZZ_CHECK(!slot.file.is_open());
            FUZZ_CHECK(vx::fetch_block(session, 0, n) == -1);
            FUZZ_CHECK(vx::fetch_block(session, 0, n + 1) == -1);
            break;
        }
        FUZZ_CHECK(r >= n);
        FUZZ_CHECK(s.slot_block[s.current_slot] == r);
        FUZZ_CHECK(session.primary_active);
        if (r > n) {
            const vx::Counters before = session.counters;
            const std::size_t opened = f.fs.opened.size();
            FUZZ_CHECK(vx::fetch_block(session, 0, r) == r);
            FUZZ_CHECK(++requests <= max_requests);
            FUZZ_CHECK(s.slot_block[s.current_slot] == r);
            FUZZ_CHECK(same_counters(before, session.counters) && f.fs.opened.size() == opened);
        }
        if (r >= block_bound) break;
        const std::uint8_t jump = plan[step % plan_size];
        n = r + 1 + (jump >= 0xC0 ? (jump & 7) : 0);
    }
    return 0;
}
