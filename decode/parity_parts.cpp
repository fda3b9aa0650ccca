/*
 * Brings back blocks that the primary and correction sequences left missing, using parity parts
 * and the parity lines within parts. find_parity_parts sizes session.part_store, one row of blocks
 * for each data part and then one for each parity part, and switches it on; the keep functions do
 * nothing before that. They copy in what decoding delivers, and rebuild_from_parity_parts then
 * reads the parity parts, rebuilds, and tests the result against the known checks. It either
 * finishes the output file or rewrites the gap list to what is still missing.
 */
#include "decode/parity_parts.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <string>

#include "decode/gap_list.hpp"
#include "decode/indexed_reading.hpp"
#include "decode/check_lines.hpp"
#include "decode/stream_reader.hpp"
#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

// Data and parity lines carry sequence numbers below this. A line that decodes to this or more is
// no data line, and the buffer for lines after the trailer is indexed by the number, so the bound
// must be tested first.
constexpr int sequence_count = 8192;

// decode_line changes its line in place, so the tag is read from a copy and the caller can still
// try other modes. The whole buffer is copied: `line` must point at line_buffer_size readable
// bytes, not just at a line's text.
std::uint16_t decoded(LineMode mode, const char* line) {
    char copy[line_buffer_size];
    std::memcpy(copy, line, sizeof copy);
    return decode_line(mode, copy);
}

// The rebuild functions take bool arrays, which std::vector<bool> cannot give. The vector must
// hold only 0 and 1, and must not be resized while the pointer is in use, since flags set through
// it land in the vector.
bool* as_bools(std::vector<char>& v) { return reinterpret_cast<bool*>(v.data()); }

// A parity part file read as a part is: lines that came re-encoded as UTF-8 read as sent, and a file
// that opens as a mail message read as its content.
class ParityPartFile {
public:
    bool open(DecodeSession& session, const char* name) {
        if (!file_.open_read(session.fs, name, Stream::Mode::text)) return false;
        state_ = std::make_unique<PartReader>();
        char first[line_buffer_size];
        const int length = file_.read_line(first, sizeof first);
        // The first line is only looked at here: the file goes back to its start afterwards, so
        // that reading meets that line again, with the mail state already begun if it opens a
        // message. An empty file gives no positive length and counts as no message.
        const bool message = length > 0 && mail_starts_message(first, static_cast<std::size_t>(length));
        if (!file_.seek(0)) return false;
        if (message) begin_mail(*state_, first, length);
        return true;
    }
    // The part where the index found it, in a mailbox or any file, read up to its end there.
    bool open_indexed(DecodeSession& session, std::uint32_t at) {
        state_ = std::make_unique<PartReader>();
        return place_at_indexed_part(session, at, file_, *state_);
    }
    // `holds` tells which decoded candidates the caller would accept at this point: header()
    // accepts only the parity header tag, read_parity_part accepts whatever line may follow it.
    template <class Holds>
    int line(char* out, Holds&& holds) {
        return read_part_line(*state_, file_, out, holds);
    }
    // Its header among its first lines: the parity parts' tag, and the fields a header has.
    bool header(PartHeader& h) {
        char line[line_buffer_size];
        auto header_tag = [](char* c) { return decode_line(LINE_TEXT, c) == parity_part_header_sequence; };
        for (int i = 0; i < header_search_lines; ++i) {
            // `this->` is needed because the local buffer hides the method of the same name. On
            // success the file stands just past the header, so the next call gives the first line
            // after it.
            const int length = this->line(line, header_tag);
            if (length < 0) return false;
            if (length == line_length && decoded(LINE_TEXT, line) == parity_part_header_sequence &&
                parse_header_text(line + 4, line_payload, h) == 8 &&
                std::memcmp(line + 4 + line_payload - 3, parity_part_kind, 3) == 0)
                return true;
        }
        return false;
    }

private:
    Stream file_;
    std::unique_ptr<PartReader> state_;
};

// Rounds up, so a short last block counts as one: with 72 bytes to a line, 145 bytes give (145 +
// 71) / 72 = 3 blocks. An empty file gives 0, which find_parity_parts takes as nothing to protect.
std::uint32_t block_total(const DecodeSession& session) {
    return (session.file_size + line_payload - 1) / line_payload;
}

// Whether parity part `number` with header `h` is one of the sequence's: the fields the parts give,
// and a code of as many parts as the sequence has.
bool belongs(const DecodeSession& session, const PartHeader& h, unsigned number, int parity_parts) {
    const PartHeader& primary = session.readers[0].header;
    // The layout is computed from the part count this header claims, then held against the
    // primary. A parity part's base_block field carries the number of data parts, so for a primary
    // of 10 parts it must be 10. With `parity_parts` 0 no count is fixed yet and the header's own
    // is taken; later parts must agree with it.
    const PartParityLayout code = make_part_parity_layout(block_total(session), primary.lines_per_part, h.part_count);
    return std::strcmp(h.name, primary.name) == 0 && h.file_time == primary.file_time &&
           h.file_size == session.file_size && h.lines_per_part == primary.lines_per_part &&
           h.encode_time == primary.encode_time && h.part_number == number &&
           (parity_parts == 0 || h.part_count == parity_parts) && is_part_parity_layout(code) &&
           h.base_block == static_cast<std::uint32_t>(code.data_parts) && primary.part_count == code.data_parts;
}

void parity_part_name(const DecodeSession& session, unsigned number, char* name) {
    format_part_name(name, session.names.base_name, 'P', number);
}

// Which of NAME.P01 to NAME.PFF exist, links and all, from one listing of the directory, or by
// asking for each name where it cannot be listed: most runs have none, and 255 failed lookups cost
// more than the listing.
std::bitset<max_parity_parts + 1> parity_names_present(FileSystem& fs, const char* base) {
    std::vector<std::string> names;
    const bool listed = fs.list_directory(".", names);
    // binary_search below needs the sorted order. Bit 0 of the result stays clear, since parts
    // count from 1 and the part number is the index.
    std::sort(names.begin(), names.end());
    std::bitset<max_parity_parts + 1> present;
    char name[name_capacity];
    for (unsigned number = 1; number <= static_cast<unsigned>(max_parity_parts); ++number) {
        format_part_name(name, base, 'P', number);
        present[number] = listed ? std::binary_search(names.begin(), names.end(), std::string(name)) : fs.exists(name);
    }
    return present;
}

// The check that a part's check line told for part `part` (from 0), from the primary or a
// correction part of exactly its blocks.
bool part_check_of(const DecodeSession& session, int part, std::uint32_t first, std::uint32_t last, std::uint64_t& check) {
    const RangeChecks& c = session.range_checks;
    for (int k = 0; k < 2; ++k)
        for (unsigned number = 1; number <= max_check_parts; ++number) {
            // In the primary the part number settles the blocks, so for part 2 (from 0) only
            // number 3 can match. A correction part's number says nothing about its blocks, so
            // each number is tried there and the range test below decides.
            if (k == 0 && number != static_cast<unsigned>(part + 1)) continue;
            if (!c.have[k][number]) continue;
            const PartCheck& pc = c.received[k][number];
            if (pc.first_block == first && pc.block_count == last - first + 1) {
                check = pc.part_check;
                return true;
            }
        }
    return false;
}

// Parity part t read whole into the store: a data line counts at its line offset when the line
// before or after it continues it (the header stands for -1, the trailer for its tag value); after
// the trailer its check line, and with -r its layout and parity lines. A parity part whose check
// line holds for every line but fails for what was read is passed over.
void read_parity_part(DecodeSession& session, int t) {
    PartParityStore& store = session.part_store;
    const int lines = store.layout.lines;
    char name[name_capacity];
    parity_part_name(session, static_cast<unsigned>(t + 1), name);
    ParityPartFile file;
    PartHeader h;
    // A place of 0 or more is where the index found the part; -1 means it is opened by its name.
    // The header is tested again after opening, and a part that fails leaves its row of the store
    // untouched, as missing lines.
    const std::int64_t at = store.parity_at[static_cast<std::size_t>(t)];
    const bool opened = at >= 0 ? file.open_indexed(session, static_cast<std::uint32_t>(at)) : file.open(session, name);
    if (!opened || !file.header(h) || !belongs(session, h, static_cast<unsigned>(t + 1), store.layout.parity_parts)) return;

    // A line as read, in file order. Sequence -1 stands for a line of the wrong length or with a
    // number out of range: it keeps its place in the list, so that the lines on its two sides do
    // not pass for neighbours.
    struct DataLine {
        int sequence;
        std::uint8_t payload[block_bytes];
    };
    std::vector<DataLine> data;
    std::vector<std::uint8_t> after(static_cast<std::size_t>(sequence_count) * block_bytes);
    std::vector<char> have_after(sequence_count, 0);
    bool after_trailer = false;
    // Until a trailer is read this stays -1, which no data line's number plus one can equal, so a
    // lost trailer confirms nothing.
    int trailer_value = -1;
    PartCheck check;
    bool check_sound = false;
    StripeLayout layout;
    bool layout_sound = false;
    auto fits = [&](char* candidate) {
        const int text = decoded(LINE_TEXT, candidate);
        if (text == check_sequence || text == stripe_layout_sequence || is_trailer_line(candidate)) return true;
        // The text tests come first, on copies, because this call decodes the candidate itself.
        return decode_line(LINE_DATA, candidate) < sequence_count;
    };
    char line[line_buffer_size];
    for (int length; (length = file.line(line, fits)) >= 0;) {
        // After the trailer a line is filed by its own number and not by its neighbours, so a
        // damaged one there needs no placeholder.
        if (length != line_length) {
            if (!after_trailer) data.push_back({-1, {}});
            continue;
        }
        if (decoded(LINE_TEXT, line) == parity_part_header_sequence) break;  // another part follows
        if (decoded(LINE_TEXT, line) == check_sequence && is_check_line_text(line)) {
            char copy[line_buffer_size];
            std::memcpy(copy, line, sizeof copy);
            PartCheck read;
            // The first sound check line is kept and its repeats are ignored. Even an unsound one
            // ends the data lines, so that a lost trailer does not let the lines after it be taken
            // for data; the layout line below does the same.
            if (!check_sound && read_check_line(copy, length, read)) check = read, check_sound = true;
            after_trailer = true;
            continue;
        }
        if (StripeLayout read; decoded(LINE_TEXT, line) == stripe_layout_sequence && parse_stripe_layout_text(line + 4, read)) {
            if (!layout_sound) layout = read, layout_sound = true;
            after_trailer = true;
            continue;
        }
        if (!after_trailer && is_trailer_line(line)) {
            trailer_value = decoded(LINE_TEXT, line);
            after_trailer = true;
            continue;
        }
        char copy[line_buffer_size];
        std::memcpy(copy, line, sizeof copy);
        const std::uint16_t sequence = decode_line(LINE_DATA, copy);
        if (!after_trailer) {
            DataLine d{sequence < sequence_count ? sequence : -1, {}};
            std::memcpy(d.payload, copy + 4, block_bytes);
            // Of repeated lines after the trailer the first is kept. They are only stored here,
            // because which parity line a number means depends on the layout, which may be read
            // later.
            data.push_back(d);
        } else if (sequence < sequence_count && !have_after[sequence]) {
            have_after[sequence] = 1;
            std::memcpy(&after[static_cast<std::size_t>(sequence) * block_bytes], copy + 4, block_bytes);
        }
    }
    // A check line that tells of another encoding, another place or another number of lines says
    // nothing about this part, and is treated as absent.
    if (check_sound && (check.encode_time != h.encode_time || check.first_block != h.base_block ||
                        check.block_count != lines))
        check_sound = false;

    // Parity rows follow the data rows: with 10 data parts of 100 lines, parity part t = 2 starts
    // at block (10 + 2) * 100 = 1200. The lines are gathered in local buffers first, so that a
    // part refused by its check leaves the store as it was.
    const std::size_t row = static_cast<std::size_t>(store.layout.data_parts + t) * lines;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(lines) * block_bytes);
    std::vector<char> have(static_cast<std::size_t>(lines), 0);
    // First the lines that a neighbour continues; then, between two of those, a line whose offset
    // lies between theirs, so that a part damaged every other line still gives its sound lines. A
    // damaged line that passes for one only makes a rebuild that the checks refuse.
    std::vector<char> confirmed(data.size(), 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int sequence = data[i].sequence;
        if (sequence < 0 || sequence >= lines) continue;
        const int before = i == 0 ? -1 : data[i - 1].sequence;
        const int next = i + 1 == data.size() ? trailer_value : data[i + 1].sequence;
        confirmed[i] = before == sequence - 1 || next == sequence + 1;
    }
    // `floor` is the highest offset accepted so far, and the ceiling is the next confirmed line's
    // offset, or `lines` when none follows. For offsets 4, 5, -1, 7, -1, 9, 10 the lone 7 lies
    // between 5 and 9 and is kept; had it read 90, it would be dropped.
    int floor = -1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int sequence = data[i].sequence;
        if (sequence < 0 || sequence >= lines) continue;
        if (!confirmed[i]) {
            int ceiling = lines;
            for (std::size_t n = i + 1; n < data.size(); ++n)
                if (confirmed[n]) {
                    ceiling = data[n].sequence;
                    break;
                }
            if (sequence <= floor || sequence >= ceiling) continue;
        }
        // A confirmed line with a lower offset must not lower the floor, or stray lines after it
        // would be let in. Of lines with the same offset the first taken wins.
        floor = std::max(floor, sequence);
        if (have[static_cast<std::size_t>(sequence)]) continue;
        have[static_cast<std::size_t>(sequence)] = 1;
        std::memcpy(&blocks[static_cast<std::size_t>(sequence) * block_bytes], data[i].payload, block_bytes);
    }
    // The check covers the whole part, so it can only be compared when no line is missing. A part
    // with missing lines goes into the store uncompared, and what is rebuilt from it rests on the
    // checks made after the rebuild.
    if (check_sound && std::all_of(have.begin(), have.end(), [](char c) { return c != 0; }) &&
        crc64(blocks.data(), blocks.size()) != check.part_check)
        return;
    // The first parity part that tells the file's check supplies it; it is used only if neither
    // sequence told one.
    if (check_sound && !store.file_check_known) {
        store.file_check_known = true;
        store.file_check = check.file_check;
    }
    std::memcpy(store.blocks.data() + (row * block_bytes), blocks.data(), blocks.size());
    std::copy(have.begin(), have.end(), store.have.begin() + static_cast<std::ptrdiff_t>(row));

    // A layout for another number of lines would place the parity wrongly, so it is ignored. The
    // row's layout then keeps data_lines at 0, which rebuild_all reads as no parity lines for this
    // row.
    if (layout_sound && layout.data_lines == lines) {
        PartParityStore::RowParity& r = store.rows[static_cast<std::size_t>(store.layout.data_parts + t)];
        r.layout = layout;
        r.parity.assign(static_cast<std::size_t>(layout.parity_lines) * block_bytes, 0);
        r.have.assign(static_cast<std::size_t>(layout.parity_lines), 0);
        for (int j = 0; j < layout.parity_lines; ++j) {
            const int sequence = parity_sequence(lines, j);
            if (!have_after[static_cast<std::size_t>(sequence)]) continue;
            r.have[static_cast<std::size_t>(j)] = 1;
            std::memcpy(&r.parity[static_cast<std::size_t>(j) * block_bytes],
                        &after[static_cast<std::size_t>(sequence) * block_bytes], block_bytes);
        }
    }
}

// The marks in rebuilt_how; 0 means not rebuilt. The counting functions at the end tally them.
constexpr char rebuilt_by_lines = 1, rebuilt_by_parts = 2;

// Records how the blocks just rebuilt came back: `count` data blocks `stride` apart from `first`.
void mark_rebuilt(PartParityStore& store, std::size_t first, std::size_t stride, int count, char how) {
    // Must run right after each rebuild step: a block that is held, was not received and has no
    // mark yet can then only have come from that step. The first mark stays. Across parts of 100
    // lines, offset 3 visits blocks 3, 103, 203 and so on.
    for (int j = 0; j < count; ++j) {
        const std::size_t b = first + static_cast<std::size_t>(j) * stride;
        if (store.have[b] && !store.received[b] && !store.rebuilt_how[b]) store.rebuilt_how[b] = how;
    }
}

// Within each part from its parity lines, then across the parts at every line offset, again until
// nothing more comes back.
void rebuild_all(DecodeSession& session) {
    PartParityStore& store = session.part_store;
    const PartParityLayout& code = store.layout;
    const int lines = code.lines;
    const std::size_t data_total = static_cast<std::size_t>(code.data_parts) * lines;
    std::uint8_t* blocks = store.blocks.data();
    bool* have = as_bools(store.have);
    // The two directions feed each other: a block brought back inside one part may leave few
    // enough gaps at its line offset for the parity parts to fill, and the reverse. Hence both are
    // repeated until a full pass gives nothing new.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t r = 0; r < store.rows.size(); ++r) {
            PartParityStore::RowParity& row = store.rows[r];
            if (row.layout.data_lines == 0) continue;
            const std::size_t base = r * static_cast<std::size_t>(lines);
            const int n = rebuild_blocks(row.layout, blocks + base * block_bytes, have + base, row.parity.data(),
                                         as_bools(row.have));
            if (n == 0) continue;
            progress = true;
            // rebuilt_how has entries for data blocks only; parity rows lie beyond its end and
            // must not be marked.
            if (r < static_cast<std::size_t>(code.data_parts)) mark_rebuilt(store, base, 1, lines, rebuilt_by_lines);
        }
        for (int i = 0; i < lines; ++i) {
            const int n = rebuild_line_offset(code, i, blocks, have, blocks + data_total * block_bytes, have + data_total);
            if (n > 0) {
                progress = true;
                mark_rebuilt(store, static_cast<std::size_t>(i), static_cast<std::size_t>(lines), code.data_parts,
                             rebuilt_by_parts);
            }
            // A line offset that is whole gives the parity parts' lost lines there, for their own
            // parity lines to work with.
            bool whole = true;
            for (int j = 0; j < code.data_parts && whole; ++j) whole = have[static_cast<std::size_t>(j) * lines + i];
            if (!whole) continue;
            for (int t = 0; t < code.parity_parts; ++t) {
                const std::size_t at = data_total + static_cast<std::size_t>(t) * lines + i;
                if (have[at]) continue;
                compute_part_parity_line(code, t, i, blocks, blocks + at * block_bytes);
                have[at] = true;
                // The new line can help only through the parity part's own parity lines. Without
                // them another pass would gain nothing from it, as this offset is already whole.
                if (store.rows[static_cast<std::size_t>(code.data_parts + t)].layout.data_lines != 0) progress = true;
            }
        }
    }
}

std::size_t block_length(const DecodeSession& session, std::uint32_t block) {
    // The product is taken in 64 bits so that a large block number cannot wrap. For a file of 100
    // bytes, block 0 has 72 bytes, block 1 has 28, and block 2 starts at 144, past the end, so it
    // has 0.
    const std::uint64_t offset = std::uint64_t{block} * line_payload;
    return offset >= session.file_size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(line_payload, session.file_size - offset));
}

// Takes back the rebuilt blocks of part `part`: they are asked for.
void drop_rebuilt(PartParityStore& store, int part) {
    const std::size_t lines = static_cast<std::size_t>(store.layout.lines);
    // Received blocks stay. The dropped blocks' bytes stay in the store too, but with their flags
    // cleared they count as missing, and their marks go so that they are not reported as rebuilt.
    for (std::size_t b = static_cast<std::size_t>(part) * lines; b < (static_cast<std::size_t>(part) + 1) * lines; ++b)
        if (store.have[b] && !store.received[b]) store.have[b] = store.rebuilt_how[b] = 0;
}

bool part_has_rebuilt(const PartParityStore& store, int part) {
    const std::size_t lines = static_cast<std::size_t>(store.layout.lines);
    // The zero blocks that fill up a short last part are marked as received, so they do not count
    // as rebuilt here.
    for (std::size_t b = static_cast<std::size_t>(part) * lines; b < (static_cast<std::size_t>(part) + 1) * lines; ++b)
        if (store.have[b] && !store.received[b]) return true;
    return false;
}

}  // namespace

bool parity_parts_beside(FileSystem& fs, const char* base) { return parity_names_present(fs, base).any(); }

bool header_from_parity_parts(DecodeSession& session) {
    char name[name_capacity];
    const auto present = parity_names_present(session.fs, session.names.base_name);
    for (unsigned number = 1; number <= static_cast<unsigned>(max_parity_parts); ++number) {
        parity_part_name(session, number, name);
        ParityPartFile file;
        PartHeader h;
        // The number in the header must match the one in the file's name; a file that cannot be
        // used is passed over without a message, and the first that fits is taken.
        if (!present[number] || !file.open(session, name) || !file.header(h) || h.part_number != number) continue;
        PartHeader first = h;
        first.part_number = 1;
        // The parity header is turned into one for the primary's part 1: its base_block field
        // holds the number of data parts, which becomes the part count, capped to what the 16-bit
        // field can hold. The name, times, size and lines per part are carried over as they are.
        first.part_count = static_cast<std::uint16_t>(std::min<std::uint32_t>(h.base_block, 0xFFFF));
        first.base_block = 0;
        take_header(session, 0, first);
        return true;
    }
    session.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", session.slots[SLOT_PRIMARY].file_name);
    return false;
}

void find_parity_parts(DecodeSession& session) {
    PartParityStore& store = session.part_store;
    // Switched off first, so that each early return below leaves decoding to go on without parity
    // parts.
    store.active = false;
    const std::uint32_t blocks = block_total(session);
    if (session.settings.merge_mode || blocks == 0) return;
    int parity_parts = 0;
    std::vector<char> found;
    std::vector<std::int64_t> places(max_parity_parts, -1);
    char name[name_capacity];
    // Read by the index, the parity parts are those it found, in mailboxes too; the first copy of
    // each number is taken.
    const std::vector<std::uint32_t> indexed = indexed_parity_parts(session);
    for (const std::uint32_t at : indexed) {
        const PartHeader& h = indexed_part_header(session, at);
        // The header's own number is passed, since an indexed part has no file name of its own to
        // compare it with.
        if (!belongs(session, h, h.part_number, parity_parts)) {
            session.console.errf("File  '%s'  belongs to another encoding\n", indexed_part_path(session, at));
            continue;
        }
        // The first part that belongs fixes how many parity parts the code has; from then on
        // belongs() refuses parts that claim another count.
        if (parity_parts == 0) {
            parity_parts = h.part_count;
            found.assign(static_cast<std::size_t>(parity_parts), 0);
        }
        if (found[h.part_number - 1U]) continue;
        found[h.part_number - 1U] = 1;
        places[h.part_number - 1U] = at;
    }
    const auto present = indexed.empty() ? parity_names_present(session.fs, session.names.base_name)
                                         : std::bitset<max_parity_parts + 1>();
    // Names are looked up only when the index gave no parity part. Parts found this way keep -1 as
    // their place, which makes read_parity_part open them by name.
    for (unsigned number = 1; indexed.empty() && number <= static_cast<unsigned>(max_parity_parts); ++number) {
        parity_part_name(session, number, name);
        if (!present[number]) continue;
        ParityPartFile file;
        PartHeader h;
        if (!file.open(session, name)) continue;
        if (!file.header(h)) {
            session.console.errf("No valid header found within first 20 lines of file  '%12s'\n", name);
            continue;
        }
        if (!belongs(session, h, number, parity_parts)) {
            session.console.errf("File  '%s'  belongs to another encoding\n", name);
            continue;
        }
        if (parity_parts == 0) {
            parity_parts = h.part_count;
            found.assign(static_cast<std::size_t>(parity_parts), 0);
        }
        found[number - 1] = 1;
    }
    if (parity_parts == 0) return;
    const PartParityLayout code = make_part_parity_layout(blocks, session.readers[0].header.lines_per_part, parity_parts);
    store.layout = code;
    const std::size_t data_total = static_cast<std::size_t>(code.data_parts) * code.lines;
    const std::size_t total = static_cast<std::size_t>(code.data_parts + code.parity_parts) * code.lines;
    if (!store.blocks.assign_zero(total * block_bytes)) return;  // no memory for it: decoded as without
    store.have.assign(total, 0);
    // Lines past the end of the short last part are zero blocks, present.
    for (std::size_t b = blocks; b < data_total; ++b) store.have[b] = 1;
    // Copied after the padding blocks are set, so that these count as received and not as rebuilt.
    store.received = std::vector<char>(store.have.begin(), store.have.begin() + static_cast<std::ptrdiff_t>(data_total));
    store.vouched.assign(static_cast<std::size_t>(code.data_parts), 0);
    store.rebuilt_how.assign(data_total, 0);
    store.parity_found = found;
    store.parity_at = places;
    store.rows.assign(static_cast<std::size_t>(code.data_parts + code.parity_parts), {});
    // Set last, once the arrays that the other functions index are all sized for the layout.
    store.active = true;
}

void keep_range(DecodeSession& session, std::uint32_t first, std::uint32_t last, const char* blocks,
                const unsigned char* delivered, bool vouched, bool failed) {
    PartParityStore& store = session.part_store;
    // A range whose check failed is not kept: its blocks stay missing in the store, so the parity
    // can replace them instead of being worked out from bad data.
    if (!store.active || failed) return;
    const std::uint32_t data_total = static_cast<std::uint32_t>(store.layout.data_parts * store.layout.lines);
    for (std::uint32_t b = first; b <= last && b < data_total; ++b) {
        // `delivered` and `blocks` are indexed from `first`, the store from the start of the file.
        if (!delivered[b - first]) continue;
        std::memcpy(store.blocks.data() + (std::size_t{b} * block_bytes), blocks + std::size_t{b - first} * line_payload, block_bytes);
        store.have[b] = store.received[b] = 1;
    }
    // A vouched range marks only the part that holds `first`: with 100 lines to a part, a range
    // from block 300 marks index 3.
    const std::uint32_t part = first / static_cast<std::uint32_t>(store.layout.lines);
    if (vouched && part < store.vouched.size()) store.vouched[part] = 1;
}

void keep_part_parity_lines(DecodeSession& session, unsigned part_number, const StripeLayout& layout,
                            const std::uint8_t* parity, const char* have_parity) {
    PartParityStore& store = session.part_store;
    if (!store.active || part_number == 0 || part_number > static_cast<unsigned>(store.layout.data_parts)) return;
    const std::uint32_t blocks = block_total(session);
    const std::uint32_t first = (part_number - 1) * static_cast<std::uint32_t>(store.layout.lines);
    // The layout must cover just the blocks the part really has. With 250 blocks and 100 lines to
    // a part, part 3 starts at 200 and must have min(50, 100) = 50 data lines; any other layout is
    // left out.
    if (static_cast<std::uint32_t>(layout.data_lines) != std::min<std::uint32_t>(blocks - first, store.layout.lines))
        return;
    PartParityStore::RowParity& row = store.rows[part_number - 1];
    row.layout = layout;
    // Both arrays are copied, so the caller's buffers may be reused after the call.
    row.parity.assign(parity, parity + static_cast<std::size_t>(layout.parity_lines) * block_bytes);
    row.have.assign(have_parity, have_parity + layout.parity_lines);
}

bool rebuild_from_parity_parts(DecodeSession& session) {
    PartParityStore& store = session.part_store;
    if (!store.active || !session.gap_seen) return false;
    const PartParityLayout& code = store.layout;
    // The parity parts are read in full only here, when a gap makes them needed; find_parity_parts
    // read no further than their headers.
    for (int t = 0; t < code.parity_parts; ++t)
        if (store.parity_found[static_cast<std::size_t>(t)]) read_parity_part(session, t);
    rebuild_all(session);

    // Every part made whole by a rebuild stands on its own check where a check line told it.
    const std::uint32_t blocks = block_total(session);
    const std::uint32_t lines = static_cast<std::uint32_t>(code.lines);
    bool complete = true;
    for (int part = 0; part < code.data_parts; ++part) {
        const std::uint32_t first = static_cast<std::uint32_t>(part) * lines;
        const std::uint32_t last = std::min(first + lines, blocks) - 1;
        bool whole = true;
        for (std::uint32_t b = first; b <= last && whole; ++b) whole = store.have[b] != 0;
        complete = complete && whole;
        // Only a whole part that gained rebuilt blocks and is not yet vouched for needs its check.
        // If no check line told one, the part stays unvouched and the file's check has to decide.
        if (!whole || store.vouched[static_cast<std::size_t>(part)] || !part_has_rebuilt(store, part)) continue;
        std::uint64_t expected = 0;
        if (!part_check_of(session, part, first, last, expected)) continue;
        std::uint64_t check = 0;
        // The check runs on from block to block and covers only the file's own bytes, so
        // block_length leaves out the padding of the last block.
        for (std::uint32_t b = first; b <= last; ++b) check = crc64(store.blocks.data() + (std::size_t{b} * block_bytes), block_length(session, b), check);
        if (check == expected) {
            store.vouched[static_cast<std::size_t>(part)] = 1;
        } else {
            // One of the blocks used in the rebuild was wrong, and which one is unknown, so all of
            // the part's rebuilt blocks go back to being missing.
            drop_rebuilt(store, part);
            complete = false;
        }
    }

    if (complete) {
        std::uint64_t file_check = 0;
        // The sequences' own check comes before the one from a parity part. The comma expression
        // stores the latter and yields true.
        const bool known = sequence_file_check(session, 0, file_check) || sequence_file_check(session, 1, file_check) ||
                           (store.file_check_known && (file_check = store.file_check, true));
        const std::size_t size = session.file_size;
        bool unvouched = false;
        for (int part = 0; part < code.data_parts; ++part)
            unvouched = unvouched || (!store.vouched[static_cast<std::size_t>(part)] && part_has_rebuilt(store, part));
        // With a file check, the whole file must match it. Without one, each part that holds
        // rebuilt blocks must have been vouched for by its own check.
        if (known ? crc64(store.blocks.data(), size) == file_check : !unvouched) {
            // The output already holds the blocks before the first one not written, so only the
            // rest is added: after 10 blocks, writing goes on from byte 720. Clearing gap_seen and
            // returning true tell that the file is complete.
            const std::size_t written = std::size_t{store.written_blocks} * line_payload;
            if (written < size)
                write_or_fail(session.console, session.slots[SLOT_OUTPUT], reinterpret_cast<const char*>(store.blocks.data()) + written, size - written);
            session.gap_seen = false;
            return true;
        }
        // The file is not what was sent: rebuilt blocks that no part check vouched for are asked
        // for; when there are none, the gaps stand as the sequences left them.
        bool any = false;
        for (int part = 0; part < code.data_parts; ++part)
            if (!store.vouched[static_cast<std::size_t>(part)] && part_has_rebuilt(store, part)) {
                drop_rebuilt(store, part);
                any = true;
            }
        if (!any) return false;
    }
    // What is still missing is asked for, and only that.
    GapList& gaps = session.gaps;
    // The list is built anew from the store, one entry for each run of missing blocks: with 3, 4,
    // 5 and 9 missing it gets 3 to 5 and 9 to 9. gap_seen stays set.
    gaps.gap_count = 0;
    for (std::uint32_t b = 0; b < blocks;) {
        if (store.have[b]) {
            ++b;
            continue;
        }
        std::uint32_t end = b;
        while (end + 1 < blocks && !store.have[end + 1]) ++end;
        record_gap(session, b, end);
        b = end + 1;
    }
    return false;
}

std::uint32_t blocks_rebuilt_from_parity_lines(const DecodeSession& session) {
    const PartParityStore& store = session.part_store;
    // Counts the marks still standing, so blocks taken back by drop_rebuilt are not included.
    return static_cast<std::uint32_t>(std::count(store.rebuilt_how.begin(), store.rebuilt_how.end(), rebuilt_by_lines));
}

void report_parity_parts(DecodeSession& session) {
    const PartParityStore& store = session.part_store;
    const auto n = static_cast<std::uint32_t>(std::count(store.rebuilt_how.begin(), store.rebuilt_how.end(), rebuilt_by_parts));
    if (n == 1) session.console.out("1 block rebuilt from parity parts.\n");
    if (n > 1) session.console.outf("%u blocks rebuilt from parity parts.\n", n);
}

}  // namespace vx
