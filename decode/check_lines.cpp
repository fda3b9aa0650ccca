#include "decode/check_lines.hpp"

#include <cstring>

#include "input/line_source.hpp"
#include "input/part_header.hpp"
#include "run/exit_codes.hpp"
#include "run/stop.hpp"

namespace vx {
namespace {

// Lines read after a trailer in search of its check line: a mail may repeat the trailer, add blank
// lines or junk of the line's length, or damage the check line, whose copy then follows.
constexpr int check_search_lines = 6;

bool is_blank(const char* line, int length) {
    return length <= 2 && (length == 0 || line[0] == '\n' || (line[0] == '\r' && length == 2 && line[1] == '\n'));
}

// Gives back the line just read by read_part_line, so that the next read returns it again.
void unread_line(PartReader& s, const char* line, int length) {
    if (s.long_offset < s.long_length) {  // a piece of a long line, still in the stream's buffer
        s.long_offset -= length;
        return;
    }
    std::memcpy(s.long_line, line, static_cast<std::size_t>(length));
    s.long_length = length;
    s.long_offset = 0;
}

void note_lost_check(DecodeSession& session, int k) {
    const unsigned part = session.readers[k].header.part_number;
    if (part > 0 && part <= max_check_parts) session.range_checks.lost[k][part] = true;
}

}  // namespace

void take_check_line(DecodeSession& session, int k, char* line) {
    PartReader& s = session.readers[k];
    char read[line_buffer_size] = {};
    PartCheck check;
    if (is_check_line_text(line)) {  // the trailer was lost
        std::memcpy(read, line, sizeof read);
        if (read_check_line(read, line_length, check)) record_part_check(session, k, check);
        else note_lost_check(session, k);
        return;
    }
    // Among the few lines after the trailer, up to anything that may open the next part, which is
    // given back to be read again.
    // A re-encoded line is read in the reading that fits what it may be, so that a header given
    // back to the stream reads as the header search would read it.
    auto fits = [](char* candidate) {
        const int tag = decode_line(LINE_TEXT, candidate);
        return tag == check_sequence || tag == header_sequence || tag == header_copy_sequence;
    };
    for (int i = 0; i < check_search_lines; ++i) {
        const int length = read_part_line(s, session.slots[k].file, read, fits);
        if (length < 0) return;
        if (is_blank(read, length)) continue;
        if (length != line_length) {
            unread_line(s, read, length);
            return;
        }
        char copy[line_buffer_size];
        std::memcpy(copy, read, sizeof copy);
        if (read_check_line(copy, length, check)) {
            record_part_check(session, k, check);
            return;
        }
        std::memcpy(copy, read, sizeof copy);
        const int tag = decode_line(LINE_TEXT, copy);
        if (tag == header_sequence) {
            unread_line(s, read, length);
            return;
        }
        // The header's copy stands after both check lines: reached, it tells they were written.
        if (tag == header_copy_sequence || is_check_line_text(read)) note_lost_check(session, k);
        if (tag == header_copy_sequence) return;
    }
}

void record_part_check(DecodeSession& session, int k, const PartCheck& check) {
    const PartHeader& header = session.readers[k].header;
    if (check.encode_time != header.encode_time || check.first_block != header.base_block) return;  // another part's
    if (header.part_number == 0 || header.part_number > max_check_parts) return;
    RangeChecks& c = session.range_checks;
    c.received[k][header.part_number] = check;
    c.have[k][header.part_number] = true;
    // The sequence's file check is the one most of its parts carry, the first one met on a tie: one
    // part's damaged file check behind a tag that holds does not outvote the others.
    unsigned most = 0;
    for (unsigned part = 1; part <= max_check_parts; ++part) {
        if (!c.have[k][part]) continue;
        const std::uint64_t value = c.received[k][part].file_check;
        unsigned votes = 0;
        for (unsigned other = 1; other <= max_check_parts; ++other)
            votes += c.have[k][other] && c.received[k][other].file_check == value ? 1 : 0;
        const bool first_met = c.file_check_known[k] && value == c.file_check[k];
        if (votes > most || (votes == most && first_met)) {
            most = votes;
            c.file_check[k] = value;
        }
    }
    if (!c.file_check_known[k]) c.first_check_file[k] = session.slots[k].file_name;
    c.file_check_known[k] = true;
}

bool sequence_file_check(const DecodeSession& session, int k, std::uint64_t& check) {
    if (!session.range_checks.file_check_known[k]) return false;
    check = session.range_checks.file_check[k];
    return true;
}

bool file_check_carried(const DecodeSession& session, int k, std::uint64_t file_check) {
    const RangeChecks& c = session.range_checks;
    for (unsigned part = 1; part <= max_check_parts; ++part)
        if (c.have[k][part] && c.received[k][part].file_check == file_check) return true;
    return false;
}

void check_one_version(DecodeSession& session) {
    const RangeChecks& c = session.range_checks;
    if (!c.file_check_known[0] || !c.file_check_known[1]) return;
    for (unsigned part = 1; part <= max_check_parts; ++part)
        if (c.have[0][part] && file_check_carried(session, 1, c.received[0][part].file_check)) return;
    session.console.errf("File version conflict between files  '%12s'  and  '%12s'  (%s)\n",
                         c.first_check_file[0].c_str(), c.first_check_file[1].c_str(), session.readers[0].header.name);
    session.gap_seen = true;  // what is restored so far is not kept
    throw Stop{EXIT_DATES_DIFFER};
}

bool part_carries_file_check(FileSystem& fs, const char* name, std::uint32_t encode_time, std::uint32_t base_block,
                             std::uint64_t file_check) {
    Stream part;
    if (!part.open_read(fs, name, Stream::Mode::text)) return false;
    char line[line_buffer_size];
    // A part holds at most 8192 data lines behind at most 20 lines before its header.
    for (int i = 0; i < header_search_lines + max_check_blocks + 2; ++i) {
        const int length = part.read_line(line, line_buffer_size);
        if (length < 0) return false;
        if (length != line_length || !is_trailer_line(line)) continue;
        PartCheck check;
        const int next = part.read_line(line, line_buffer_size);
        return next > 0 && read_check_line(line, next, check) && check.encode_time == encode_time &&
               check.first_block == base_block && check.file_check == file_check;
    }
    return false;
}

}  // namespace vx
