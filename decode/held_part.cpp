#include "decode/held_part.hpp"

#include <algorithm>
#include <cstring>

#include "decode/indexed_reading.hpp"
#include "decode/check_lines.hpp"
#include "decode/parity_parts.hpp"
#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "format/line_batch.hpp"
#include "format/name_line.hpp"
#include "format/parity.hpp"
#include "input/line_source.hpp"

namespace vx {
namespace {

constexpr std::uint64_t tail_probe_bytes = 8192;  // the second layout line and mail's footers fit
constexpr int sequence_count = 8192;
constexpr int reading_window = 8;  // how far past the last line a re-encoded one may land

std::uint16_t decoded(LineMode mode, const char* line) {
    char copy[line_buffer_size];
    std::memcpy(copy, line, sizeof copy);
    return decode_line(mode, copy);
}

bool is_layout_line(const char* line, int length, StripeLayout& layout) {
    return length == line_length && decoded(LINE_TEXT, line) == stripe_layout_sequence &&
           parse_stripe_layout_text(line + 4, layout);
}

// Whether the last lines of the part hold a layout line, so that a part without parity lines is
// not read twice. A part no longer than its data lines and four more (header, trailer, check line
// and a spare) has no room for a layout line, a parity line and the layout again, and is not opened.
// A mail message's own text need not show its lines, so a part read from one is always read through.
bool tail_has_layout(DecodeSession& session, int k) {
    // The index has read every line of the part already: one without a layout line is not read twice.
    if (indexed_part_has_layout(session, k) == 0) return false;
    const char* name = session.slots[k].file_name;
    std::uint64_t size = 0;
    if (!session.fs.file_size(name, size)) return false;
    std::uint64_t data_lines = 1;  // a correction part's count is not in its header
    if (k == 0) {
        const std::uint64_t blocks = (std::uint64_t{session.file_size} + line_payload - 1) / line_payload;
        const std::uint64_t base = session.readers[k].header.base_block;
        if (base >= blocks) return false;
        data_lines = std::min<std::uint64_t>(session.lines_per_part, blocks - base);
    }
    if (size <= (data_lines + 4) * line_length) return false;
    if (reads_mail(session.readers[k].source)) return true;
    Stream probe;
    if (!probe.open_read(session.fs, name, Stream::Mode::text)) return false;
    if (size > tail_probe_bytes && !probe.seek(size - tail_probe_bytes)) return false;
    char line[line_buffer_size];
    StripeLayout layout;
    // Lines re-encoded as UTF-8 on the way read as the lines they were.
    PartReader as_sent;
    auto layout_tag = [](char* candidate) { return decode_line(LINE_TEXT, candidate) == stripe_layout_sequence; };
    for (int length; (length = read_part_line(as_sent, probe, line, layout_tag)) >= 0;)
        if (is_layout_line(line, length, layout)) return true;
    return false;
}

bool is_header_line(const char* line) {
    PartHeader h;
    return decoded(LINE_TEXT, line) == header_sequence && parse_header_text(line + 4, line_payload, h) == 8;
}

struct Scan {
    PartCheck check;
    bool check_sound = false;
    StripeLayout layout;
    int layouts = 0;
    bool layouts_agree = true;
    int trailer_value = -1;
    Counters counted;  // what the panel gets once the part is held
};

// A data line before the trailer counts when the line before it or the one after it continues it
// (the header stands for sequence -1, the trailer for its tag value); it lands at its sequence
// number, the first such line there winning.
class DataLines {
public:
    explicit DataLines(HeldPart& held) : held_(held) {}
    void header() { previous_ = -1, pending_ = false; }
    int previous() const { return previous_; }
    // Where a run of sound lines may go on from the last line, and how many of the places after it
    // are still free (the first line at a place wins).
    int free_after(int max) const {
        if (previous_ < -1) return 0;  // a damaged line: nothing goes on from it
        int count = 0;
        while (count < max && previous_ + 1 + count < sequence_count && !held_.have_block[previous_ + 1 + count]) ++count;
        return count;
    }
    // `count` sound lines in a row from previous() + 1, their blocks already in place: each one
    // continues the one before, the pending line included.
    void run(int count, Counters& counted) {
        if (count == 0) return;
        if (pending_) place(pending_sequence_, pending_payload_, counted);
        pending_ = false;
        for (int i = 1; i <= count; ++i) held_.have_block[previous_ + i] = 1;
        previous_ += count;
    }
    void line(int sequence, const char* payload, Counters& counted) {
        const bool continues = sequence == previous_ + 1;
        if (pending_ && (pending_counts_ || continues)) place(pending_sequence_, pending_payload_, counted);
        else if (pending_) ++counted.skipped;
        pending_ = true;
        pending_sequence_ = sequence;
        pending_counts_ = continues;
        std::memcpy(pending_payload_, payload, block_bytes);
        previous_ = sequence;
    }
    void trailer(int value, Counters& counted) {
        if (!pending_) return;
        if (pending_counts_ || ((pending_sequence_ + 1) & (sequence_count - 1)) == value)
            place(pending_sequence_, pending_payload_, counted);
        else
            ++counted.skipped;
        pending_ = false;
    }

private:
    void place(int sequence, const char* payload, Counters& counted) {
        if (sequence < 0) {
            ++counted.corruptions;
            return;
        }
        if (held_.have_block[sequence]) {
            ++counted.repetitions;
            return;
        }
        held_.have_block[sequence] = 1;
        std::memcpy(&held_.blocks[static_cast<std::size_t>(sequence) * block_bytes], payload, block_bytes);
    }
    HeldPart& held_;
    int previous_ = -1;
    bool pending_ = false;
    int pending_sequence_ = 0;
    bool pending_counts_ = false;
    char pending_payload_[block_bytes] = {};
};

// Reads the part through from the line after its header, as the stream reads it: a second reading
// of the file from where the stream stands, with a copy of its state, so that the lines of a mail
// message come as its content gives them. The part ends with the file, with the content of the
// message it came in, or at the next part's header or mbox "From " line.
class PartScan {
public:
    PartScan(DecodeSession& session, int k, HeldPart& held, Scan& scan)
        : session_(session), k_(k), held_(held), scan_(scan), pieces_(session.readers[k]), lines_(held) {}

    bool run() {
        if (!file_.open_read_at(session_.fs, session_.slots[k_].file_name, session_.slots[k_].file))
            return false;
        lines_.header();
        char line[line_buffer_size];
        auto fits = [this](char* candidate) { return fits_here(candidate); };
        for (;;) {
            if (take_sound_run()) continue;
            const int length = read_part_line(pieces_, file_, line, fits);
            if (length < 0) break;
            if (at_ == At::after_trailer && !reads_mail(pieces_.source) && length > 5 && std::memcmp(line, "From ", 5) == 0) break;
            if (length != line_length) {
                if (at_ == At::data) ++scan_.counted.corruptions;
                continue;
            }
            if (is_header_line(line)) break;
            if (at_ == At::data) data_line(line, length);
            else after_trailer_line(line, length);
        }
        if (at_ == At::data) lines_.trailer(-1, scan_.counted);
        return true;
    }

private:
    enum class At { data, after_trailer };

    // A run of sound data lines in order straight from the buffer, as the stream's fast path takes
    // them, where the file is read as it stands. True when it took any.
    bool take_sound_run() {
        if (at_ != At::data || !session_.settings.batch_paths || reads_mail(pieces_.source) ||
            pieces_.long_offset < pieces_.long_length || lines_pushed_back(pieces_))
            return false;
        const char* text = nullptr;
        const std::size_t size = file_.peek(text);
        const int room = lines_.free_after(static_cast<int>(RunContext::batch_capacity));
        const int first = lines_.previous() + 1;
        const std::size_t taken =
            room == 0 ? 0
                      : session_.settings.kernels->take_sound_run(text, size, static_cast<std::size_t>(room),
                                                                  static_cast<std::uint32_t>(first),
                                                                  &held_.blocks[static_cast<std::size_t>(first) * block_bytes]);
        if (taken == 0) return false;
        file_.skip(taken * packed_line);
        lines_.run(static_cast<int>(taken), scan_.counted);
        return true;
    }

    // -1 unless `value` numbers one of the layout's parity lines.
    int parity_index(int value) const {
        if (scan_.layouts == 0 || value < 0 || value >= sequence_count) return -1;
        const int step = (value - scan_.layout.data_lines - 1 + 2 * sequence_count) & (sequence_count - 1);
        return step % 2 == 0 && step / 2 < scan_.layout.parity_lines ? step / 2 : -1;
    }

    // Of the readings of a line re-encoded as UTF-8, one that fits where the part stands: a line of
    // the part's end by its text tag, a data line or the trailer just past the last data line, a
    // parity line just past the last one once the layout is known. Readings are tried in turn and the
    // first that fits is taken, so a looser test would let a wrong reading win over the right one.
    bool fits_here(char* candidate) const {
        char copy[line_buffer_size];
        std::memcpy(copy, candidate, sizeof copy);
        const int text = decode_line(LINE_TEXT, copy);
        if (text == check_sequence || text == stripe_layout_sequence || text == header_sequence) return true;
        if (is_trailer_line(candidate)) {  // its tag value is the count of the part's data lines
            const int step = (text - lines_.previous() + sequence_count) & (sequence_count - 1);
            return at_ == At::data && text < sequence_count && step > 0 && step <= reading_window;
        }
        const int value = decode_line(LINE_DATA, candidate);
        if (at_ == At::data) return value > lines_.previous() && value <= lines_.previous() + reading_window;
        const int j = parity_index(value);
        return j > last_parity_ && j <= last_parity_ + reading_window;
    }

    // A line of the part's length before its trailer: the trailer, or the layout or check line when
    // the lines before them were lost, or a data line.
    void data_line(const char* line, int length) {
        if (is_trailer_line(line)) {
            scan_.trailer_value = decoded(LINE_TEXT, line);
            lines_.trailer(scan_.trailer_value, scan_.counted);
            at_ = At::after_trailer;
        } else if (StripeLayout layout; is_layout_line(line, length, layout)) {  // trailer and check line lost
            lines_.trailer(-1, scan_.counted);
            at_ = At::after_trailer;
            scan_.layouts = 1;
            scan_.layout = layout;
        } else if (decoded(LINE_TEXT, line) == check_sequence && is_check_line_text(line)) {  // the trailer was lost
            lines_.trailer(-1, scan_.counted);
            at_ = At::after_trailer;
            char copy[line_buffer_size];
            std::memcpy(copy, line, sizeof copy);
            scan_.check_sound = read_check_line(copy, length, scan_.check);
        } else {
            char copy[line_buffer_size];
            std::memcpy(copy, line, sizeof copy);
            // A value past 13 bits is no sequence number at all: a damaged line.
            const std::uint16_t sequence = decode_line(LINE_DATA, copy);
            lines_.line(sequence < sequence_count ? sequence : -2, copy + 4, scan_.counted);
        }
    }

    // A line of the part's length after its trailer: the check line, a layout line, a name line or a
    // parity line.
    void after_trailer_line(const char* line, int length) {
        const std::uint16_t text_value = decoded(LINE_TEXT, line);
        StripeLayout layout;
        // A parity line's tag may also read as a check line's: only the check line's text tells.
        // Name lines close the part and carry no block.
        if (text_value == name_sequence && is_name_line_text(line)) return;
        if (text_value == check_sequence && is_check_line_text(line)) {
            PartCheck check;
            char copy[line_buffer_size];
            std::memcpy(copy, line, sizeof copy);
            if (!scan_.check_sound && read_check_line(copy, length, check)) {
                scan_.check = check;
                scan_.check_sound = true;
            }
        } else if (is_layout_line(line, length, layout)) {
            if (scan_.layouts++ == 0) scan_.layout = layout;
            scan_.layouts_agree = scan_.layouts_agree && layout.data_lines == scan_.layout.data_lines &&
                                  layout.parity_lines == scan_.layout.parity_lines;
        } else {
            char copy[line_buffer_size];
            std::memcpy(copy, line, sizeof copy);
            const std::uint16_t sequence = decode_line(LINE_DATA, copy);
            if (sequence < sequence_count && !held_.have_after[sequence]) {
                last_parity_ = std::max(last_parity_, parity_index(sequence));
                held_.have_after[sequence] = 1;
                std::memcpy(&held_.after_trailer[static_cast<std::size_t>(sequence) * block_bytes], copy + 4, block_bytes);
            }
        }
    }

    DecodeSession& session_;
    const int k_;
    HeldPart& held_;
    Scan& scan_;
    Stream file_;
    PartReader pieces_;  // the stream's reader as it stood, read on apart from it
    At at_ = At::data;
    DataLines lines_;
    int last_parity_ = -1;
};

void show_counted(DecodeSession& session, const Counters& counted) {
    Counters& c = session.counters;
    const struct {
        std::uint32_t& counter;
        std::uint32_t add;
        Tally which;
    } shown[] = {{c.corruptions, counted.corruptions, Tally::corruptions},
                 {c.repetitions, counted.repetitions, Tally::repetitions},
                 {c.skipped, counted.skipped, Tally::skipped}};
    for (const auto& s : shown) {
        if (s.add == 0) continue;
        s.counter += s.add;
        session.progress.tally(s.which, s.counter);
    }
}

// The tables of stream k's held part, allocated at the first part with parity lines, and emptied for
// the part about to be scanned.
void clear_held_tables(HeldPart& held) {
    if (held.blocks.empty()) {
        held.blocks.resize(static_cast<std::size_t>(sequence_count) * block_bytes);
        held.after_trailer.resize(static_cast<std::size_t>(sequence_count) * block_bytes);
        held.parity.resize(static_cast<std::size_t>(parity_line_count(max_part_blocks, max_parity_percent)) * block_bytes);
    }
    held.have_block.assign(sequence_count, 0);
    held.have_after.assign(sequence_count, 0);
}

// Whether what the scan found is one part that parity may make whole: one run of blocks from its
// base block, within the file, with one layout, and a check line, if one came, its own.
bool scan_fits_part(const DecodeSession& session, int k, const Scan& scan) {
    const PartHeader& header = session.readers[k].header;
    const int n = scan.layout.data_lines;
    if (scan.layouts == 0 || !scan.layouts_agree) return false;
    if (scan.check_sound && (scan.check.encode_time != header.encode_time ||
                             scan.check.first_block != header.base_block || scan.check.block_count != n))
        return false;
    if ((std::uint64_t{header.base_block} + static_cast<std::uint64_t>(n) - 1) * line_payload >= session.file_size) return false;
    return k != 1 || scan.trailer_value == (n & (sequence_count - 1));  // a correction part of one range
}

// The parity lines found after the trailer, in the order of the layout; the primary's are also kept
// for a rebuild across parts, which may later bring this part's stripes within their reach.
void take_parity_lines(DecodeSession& session, int k, HeldPart& held, const StripeLayout& layout) {
    const int n = layout.data_lines;
    std::vector<char>& have_parity = held.have_parity;
    have_parity.assign(static_cast<std::size_t>(layout.parity_lines), 0);
    for (int j = 0; j < layout.parity_lines; ++j) {
        const int sequence = parity_sequence(n, j);
        if (!held.have_after[sequence]) continue;
        have_parity[j] = 1;
        std::memcpy(&held.parity[static_cast<std::size_t>(j) * block_bytes],
                    &held.after_trailer[static_cast<std::size_t>(sequence) * block_bytes], block_bytes);
    }
    if (k == 0)
        keep_part_parity_lines(session, session.readers[k].header.part_number, layout, held.parity.data(), have_parity.data());
}

// Whether all `n` blocks of the part are there, and then in `part_check` the check over them: they
// lie one after the other, the last cut where the file ends.
bool whole_part(const DecodeSession& session, int k, const HeldPart& held, int n, std::uint64_t& part_check) {
    static_assert(block_bytes == line_payload);
    const bool whole = std::all_of(held.have_block.begin(), held.have_block.begin() + n, [](char h) { return h != 0; });
    part_check = 0;
    if (whole) {
        const std::uint64_t offset = std::uint64_t{session.readers[k].header.base_block} * line_payload;
        const std::uint64_t length = std::min<std::uint64_t>(std::uint64_t{static_cast<std::uint32_t>(n)} * line_payload,
                                                             session.file_size - offset);
        part_check = crc64(held.blocks.data(), static_cast<std::size_t>(length));
    }
    return whole;
}

}  // namespace

void prepare_held_part(DecodeSession& session, int k) {
    HeldPart& held = session.held_parts[k];
    held.held = false;
    if (!tail_has_layout(session, k)) return;
    clear_held_tables(held);

    Scan scan;
    if (!PartScan(session, k, held, scan).run()) return;
    if (!scan_fits_part(session, k, scan)) return;
    const StripeLayout& layout = scan.layout;
    const int n = layout.data_lines;
    take_parity_lines(session, k, held, layout);
    int unconfirmed = 0;
    const int rebuilt = rebuild_blocks(layout, held.blocks.data(), reinterpret_cast<bool*>(held.have_block.data()),
                                       held.parity.data(), reinterpret_cast<const bool*>(held.have_parity.data()), &unconfirmed);
    // Without its check line a part is taken only when a spare parity line confirmed every rebuild.
    if (!scan.check_sound && unconfirmed > 0) return;
    std::uint64_t part_check = 0;
    const bool whole = whole_part(session, k, held, n, part_check);
    // A part that parity did not make whole is held only for what it rebuilt, its gaps asked for;
    // its check then holds or fails for the range once a correction has filled them.
    if (!whole && rebuilt == 0) return;
    // A part that came through whole with no line out of place reads as any other part, on the
    // stream's fast path: its parity has nothing to add.
    const Counters& c = scan.counted;
    if (whole && rebuilt == 0 && c.corruptions == 0 && c.repetitions == 0 && c.skipped == 0) return;
    if (whole && scan.check_sound && part_check != scan.check.part_check) return;

    if (scan.check_sound) record_part_check(session, k, scan.check);
    held.held = true;
    held.base_block = session.readers[k].header.base_block;
    held.block_count = n;
    session.blocks_rebuilt += static_cast<std::uint32_t>(rebuilt);
    show_counted(session, scan.counted);
}

std::int32_t serve_held_block(DecodeSession& session, int k, std::int32_t n) {
    HeldPart& held = session.held_parts[k];
    SequenceCursor& c = session.cursors[k];
    const std::int64_t base = held.base_block;
    std::int64_t wanted = std::max<std::int64_t>(n, base);
    while (wanted < base + held.block_count && !held.have_block[static_cast<std::size_t>(wanted - base)]) ++wanted;
    if (wanted >= base + held.block_count) {
        held.held = false;
        return -1;
    }
    std::memcpy(c.slot[c.current_slot] + 4, &held.blocks[static_cast<std::size_t>(wanted - base) * block_bytes],
                block_bytes);
    c.slot_block[c.current_slot] = static_cast<std::int32_t>(wanted);
    c.lookahead_pending = false;
    c.in_sequence = true;
    return static_cast<std::int32_t>(wanted);
}

}  // namespace vx
