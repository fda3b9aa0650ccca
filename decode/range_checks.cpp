#include "decode/range_checks.hpp"

#include <algorithm>
#include <cstring>

#include "decode/check_lines.hpp"
#include "decode/gap_list.hpp"
#include "decode/line_sequencer.hpp"
#include "decode/parity_parts.hpp"
#include "decode/range_output.hpp"
#include "format/crc64.hpp"

namespace vx {
namespace {

RangeChecks& checks_of(DecodeSession& session) { return session.range_checks; }

bool stream_present(const DecodeSession& session, int k) {
    return k == 0 ? session.primary_active : session.correction_active;
}

// The check line that stream k received for the part of number `part` whose blocks are `first` to
// `last`, or none.
const PartCheck* check_for(const DecodeSession& session, int k, unsigned part, std::uint32_t first, std::uint32_t last) {
    const RangeChecks& c = session.range_checks;
    if (part == 0 || part > max_check_parts || !c.have[k][part]) return nullptr;
    const PartCheck& check = c.received[k][part];
    return check.first_block == first && check.block_count == last - first + 1 ? &check : nullptr;
}

// A correction part that holds exactly the blocks `first` to `last`, as a request for a whole part
// range gets it.
const PartCheck* correction_check_for(const DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    for (unsigned part = 1; part <= max_check_parts; ++part)
        if (const PartCheck* check = check_for(session, 1, part, first, last)) return check;
    return nullptr;
}

// Stream k reads on to the block after `last`, and so past the trailer and check line of a part
// that ends there; what it answers is kept for the driver's next request, and returned (-1 when the
// stream has nothing more).
std::int32_t read_past(DecodeSession& session, int k, std::uint32_t last) {
    return stream_present(session, k) ? fetch_block(session, k, static_cast<std::int32_t>(last) + 1) : -1;
}

// A whole part range given up: asked for again as one range, joined to a gap that ends right before it.
void give_up_range(DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    session.gap_seen = true;
    GapList& gaps = session.gaps;
    if (gaps.gap_count > 0 && gaps.ranges[gaps.gap_count - 1].last + 1 == first)
        gaps.ranges[gaps.gap_count - 1].last = last;
    else
        record_gap(session, first, last);
}

// The size comes from the headers, whose size digits may be the damaged ones behind a tag that
// holds: when the range of the file's last block fails its part check, the check may hold at
// another length of that block, which then gives the size sent (a 64-bit check at one of 72 lengths).
void find_last_length(DecodeSession& session, const unsigned char* bytes, std::size_t& length, std::uint64_t part_check,
                      std::uint64_t& check) {
    const std::size_t before_last = length - session.last_length;
    const std::uint64_t prefix = crc64(bytes, before_last);
    for (std::uint16_t last_length = 1; last_length <= line_payload; ++last_length) {
        if (last_length == session.last_length || crc64(bytes + before_last, last_length, prefix) != part_check) continue;
        session.file_size = static_cast<std::uint32_t>(session.last_block) * line_payload + last_length;
        session.last_length = last_length;
        length = before_last + last_length;
        check = part_check;
        return;
    }
}

// The correction's blocks of the range come before its own check of it: all of them are kept, those
// its stream passed over or delivered before and those still ahead, and replace the range's when the
// range fails its check. The correction's own check of the range stands beside the primary's, which
// may be lost, foreign or a lie: a part whose check line lies about its blocks cannot keep the range
// from the blocks the sender sent again. Leaves in `check` the range's check as it now stands and in
// `expected` the check line it is held to.
void mend_from_correction(DecodeSession& session, std::uint32_t first, std::uint32_t last, std::size_t length,
                          std::uint64_t& check, const PartCheck*& expected) {
    RangeChecks& c = checks_of(session);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.blocks.data());
    for (std::int32_t n = static_cast<std::int32_t>(first);
         session.correction_active && n <= static_cast<std::int32_t>(last);) {
        const std::int32_t got = fetch_block(session, 1, n);
        if (got < 0 || got > static_cast<std::int32_t>(last)) break;
        keep_correction_block(session, got, current_block(session, 1));
        n = got + 1;
    }
    read_past(session, 1, last);
    const PartCheck* own = correction_check_for(session, first, last);
    if (!expected) expected = own;
    if (expected && check != expected->part_check) {
        for (std::uint32_t i = 0; i <= last - first; ++i)
            if (c.spare_kept[i])
                std::memcpy(c.blocks.data() + std::size_t{i} * line_payload,
                            c.spare.data() + std::size_t{i} * line_payload, line_payload);
        check = crc64(bytes, length);
        if (check != expected->part_check && own && check == own->part_check) expected = own;
    }
}

// A range that no gap touched: held to the primary's check line, mended from the correction when that
// fails or there is none, then written or given up.
void finish_unbroken_range(DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    RangeChecks& c = checks_of(session);
    const unsigned part = first / c.span + 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.blocks.data());
    std::size_t length = range_length(session, first, last);
    std::uint64_t check = crc64(bytes, length);
    const bool file_end = last == static_cast<std::uint32_t>(session.last_block);
    // Data lines that go on past the end the size gives: the size may be the damaged field, and
    // the part never ended at its trailer, whose check line was not read.
    const bool lines_go_on = read_past(session, 0, last) > static_cast<std::int32_t>(last) && file_end;
    const PartCheck* expected = check_for(session, 0, part, first, last);
    if (expected && check != expected->part_check && file_end)
        find_last_length(session, bytes, length, expected->part_check, check);
    if (lines_go_on && !expected && part <= max_check_parts) c.lost[0][part] = true;
    if (!c.spare_kept.empty() && (!expected || check != expected->part_check))
        mend_from_correction(session, first, last, length, check, expected);
    const bool failed = expected && check != expected->part_check;
    keep_range(session, first, last, c.blocks.data(), c.delivered.data(), expected && !failed, failed);
    if (failed) {
        c.whole_sound = false;
        give_up_range(session, first, last);
    } else {
        if (!expected) {
            c.unvouched[part - 1] = 1;
            ++c.unvouched_count;
        }
        write_range(session, first, last, true);
        c.whole = crc64_combine(c.whole, check, length);
    }
}

// The range now kept is complete, or touched by a gap (`broken`): check it, take its blocks again
// from the correction when its check fails, write it, or give it up. Then the next part's range is
// kept, up to the file's last block.
void finish_range(DecodeSession& session) {
    RangeChecks& c = checks_of(session);
    const std::uint32_t first = c.first, last = c.last;
    if (c.broken) {
        c.whole_sound = false;
        keep_range(session, first, last, c.blocks.data(), c.delivered.data(), false, false);
        write_range(session, first, last, false);
    } else {
        finish_unbroken_range(session, first, last);
    }
    c.first = last + 1;
    c.last = std::min(c.first + c.span - 1, static_cast<std::uint32_t>(session.last_block));
    c.broken = false;
    std::fill(c.delivered.begin(), c.delivered.end(), 0);
    std::fill(c.spare_kept.begin(), c.spare_kept.end(), 0);
}

}  // namespace

void start_range_checks(DecodeSession& session) {
    RangeChecks& c = checks_of(session);
    const std::uint32_t blocks = static_cast<std::uint32_t>(session.last_block + 1);
    // A sequence of one part, the merge file among them, is one range; otherwise each part is one.
    std::uint32_t span = session.readers[0].header.part_count <= 1 ? blocks : session.lines_per_part;
    span = std::clamp<std::uint32_t>(span, 1, max_check_blocks);
    c.span = span;
    c.blocks.assign(static_cast<std::size_t>(span) * line_payload, 0);
    c.delivered.assign(span, 0);
    if (session.correction_active) {
        c.spare.assign(c.blocks.size(), 0);
        c.spare_kept.assign(span, 0);
    }
    c.unvouched.assign(blocks / span + 1, 0);
    c.first = 0;
    c.last = std::min(span - 1, static_cast<std::uint32_t>(std::max<std::int32_t>(session.last_block, 0)));
}

void keep_block(DecodeSession& session, std::int32_t block, const char* bytes) {
    RangeChecks& c = checks_of(session);
    const std::uint32_t at = static_cast<std::uint32_t>(block) - c.first;
    std::memcpy(c.blocks.data() + static_cast<std::size_t>(at) * line_payload, bytes, line_payload);
    c.delivered[at] = 1;
    if (static_cast<std::uint32_t>(block) == c.last) finish_range(session);
}

unsigned char* range_room(DecodeSession& session, std::int32_t block, std::size_t& room) {
    RangeChecks& c = checks_of(session);
    const std::uint32_t at = static_cast<std::uint32_t>(block) - c.first;
    room = c.last - static_cast<std::uint32_t>(block) + 1;
    return reinterpret_cast<unsigned char*>(c.blocks.data()) + static_cast<std::size_t>(at) * line_payload;
}

void keep_blocks(DecodeSession& session, std::int32_t first, std::size_t count) {
    RangeChecks& c = checks_of(session);
    const std::uint32_t at = static_cast<std::uint32_t>(first) - c.first;
    std::fill_n(c.delivered.begin() + at, count, 1);
    if (static_cast<std::uint32_t>(first) + count - 1 == c.last) finish_range(session);
}

void keep_correction_block(DecodeSession& session, std::int32_t block, const char* bytes) {
    RangeChecks& c = checks_of(session);
    if (c.spare_kept.empty() || block < 0 || static_cast<std::uint32_t>(block) < c.first ||
        static_cast<std::uint32_t>(block) > c.last)
        return;
    const std::uint32_t at = static_cast<std::uint32_t>(block) - c.first;
    if (c.spare_kept[at]) return;
    std::memcpy(c.spare.data() + std::size_t{at} * line_payload, bytes, line_payload);
    c.spare_kept[at] = 1;
}

void pass_gap(DecodeSession& session, std::uint32_t first, std::uint32_t last) {
    RangeChecks& c = checks_of(session);
    if (first > static_cast<std::uint32_t>(session.last_block)) return;
    c.broken = true;
    while (c.last <= last && c.first <= static_cast<std::uint32_t>(session.last_block)) {
        finish_range(session);
        if (c.first <= last) c.broken = true;
    }
}

bool finish_range_checks(DecodeSession& session) {
    RangeChecks& c = checks_of(session);
    std::uint64_t file_check = 0;
    check_one_version(session);
    if (session.gap_seen) return false;
    if (!(sequence_file_check(session, 0, file_check) || sequence_file_check(session, 1, file_check))) {
        // No check line read at all. A part whose check line was written but lost is not taken on
        // trust: a damaged line that passed its tag by chance may be among its blocks.
        for (std::size_t r = 0; r < c.unvouched.size(); ++r) {
            const unsigned part = static_cast<unsigned>(r) + 1;
            if (!c.unvouched[r] || part > max_check_parts || !c.lost[0][part]) continue;
            const std::uint32_t first = static_cast<std::uint32_t>(r) * c.span;
            give_up_range(session, first, std::min(first + c.span - 1, static_cast<std::uint32_t>(session.last_block)));
        }
        return false;
    }
    // A file whose check any part of either sequence carries is the file sent: a check line whose
    // file check was damaged behind a tag that holds never names the file as it came.
    if (c.whole_sound && (c.whole == file_check || file_check_carried(session, 0, c.whole) ||
                          file_check_carried(session, 1, c.whole)))
        return true;
    // The file is not what was sent, and no part check held where it failed: the ranges that had
    // none are asked for again, or the whole file when every range had one.
    if (c.unvouched_count == 0) {
        give_up_range(session, 0, static_cast<std::uint32_t>(session.last_block));
        return false;
    }
    for (std::size_t r = 0; r < c.unvouched.size(); ++r)
        if (c.unvouched[r]) {
            const std::uint32_t first = static_cast<std::uint32_t>(r) * c.span;
            give_up_range(session, first, std::min(first + c.span - 1, static_cast<std::uint32_t>(session.last_block)));
        }
    return false;
}

}  // namespace vx
