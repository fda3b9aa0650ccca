#include "decode/gap_list.hpp"

#include "run/file_safety.hpp"

namespace vx {

void record_gap(DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    GapList& gaps = session.gaps;
    // Parity parts may yet fill most of them: the list is made again after the rebuild, and counted
    // then. Till then the last range stretches to cover the rest.
    if (gaps.gap_count == max_ranges && session.part_store.active && session.gap_seen) {
        gaps.ranges[max_ranges - 1].last = last;
        return;
    }
    if (gaps.gap_count == max_ranges) {
        session.console.errf("\aMore than  %u  gaps in input file(s)\n", unsigned{max_ranges});
        session.console.err("Too much is missing for a request: ask the sender for the file again, in parts of\n"
                            "fewer lines (-s) or with parity lines (-r), or through another channel.\n");
        // The panel shown at the end counts what was found up to here.
        Counters& counters = session.counters;
        counters.gaps = gaps.gap_count;
        counters.errors_total = counters.corruptions + counters.repetitions + counters.gaps + counters.skipped;
        session.progress.tally(Tally::errors_total, counters.errors_total);
        throw Stop{EXIT_TOO_MANY_GAPS};
    }
    gaps.ranges[gaps.gap_count++] = BlockRange{first, last};
    session.progress.tally(Tally::gaps, gaps.gap_count);
}

}  // namespace vx
