/*
 * Turns a finished part range into output: single numbered blocks in merge mode, otherwise one run
 * of bytes cut at the file's end.
 */
#include "decode/range_output.hpp"

#include <algorithm>

#include "decode/merge_file.hpp"
#include "run/file_safety.hpp"

namespace vx {

std::size_t range_length(const DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    const std::uint64_t start = std::uint64_t{first} * line_payload;
    // With two full lines and 5 bytes in the file, range 0 to 2 ends at 2 * line_payload + 5.
    const std::uint64_t end = std::min<std::uint64_t>((std::uint64_t{last} + 1) * line_payload, session.file_size);
    return end > start ? static_cast<std::size_t>(end - start) : 0;
}

void write_range(DecodeSession& session, std::uint32_t first, std::uint32_t last, bool whole) {
    const RangeChecks& c = session.range_checks;
    if (session.settings.merge_mode) {
        for (std::uint32_t n = first; n <= last; ++n)
            if (whole || c.delivered[n - first])
                write_merge_block(session, n, c.blocks.data() + static_cast<std::size_t>(n - first) * line_payload);
    } else if (whole && !session.gap_seen) {
        // Written without an offset, so output stops at the first gap and written_blocks counts an
        // unbroken run from block 0.
        write_or_fail(session.console, session.slots[SLOT_OUTPUT], c.blocks.data(), range_length(session, first, last));
        session.part_store.written_blocks = last + 1;
    }
}

}  // namespace vx
