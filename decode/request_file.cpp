#include "decode/request_file.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "input/name_lines.hpp"
#include "run/file_safety.hpp"

namespace vx {

BlockRange requested_range(const BlockRange& gap, bool is_last_range, std::int32_t last_block) {
    BlockRange r = gap;
    // Nothing follows the last block, so this gap grows backwards: with last_block 9, 9..9 becomes
    // 8..9.
    if (is_last_range && r.first == static_cast<std::uint32_t>(last_block)) {
        // For last_block 0 the subtraction would wrap to a huge unsigned number, so 0..0 stays.
        if (last_block > 0) r.first = static_cast<std::uint32_t>(last_block - 1);
    } else if (r.first == r.last) {
        // 7..7 becomes 7..8.
        r.last = r.first + 1;
    }
    return r;
}

int merged_requested_ranges(const BlockRange* gaps, int gap_count, std::int32_t last_block, BlockRange* out) {
    int count = 0;
    for (int i = 0; i < gap_count; ++i) {
        const BlockRange r = requested_range(gaps[i], gaps[i].last == static_cast<std::uint32_t>(last_block), last_block);
        int at = count;
        while (at > 0 && out[at - 1].first > r.first) --at;
        for (int k = count; k > at; --k) out[k] = out[k - 1];
        out[at] = r;
        ++count;
    }
    int merged = 0;
    for (int i = 0; i < count; ++i) {
        if (merged > 0 && out[i].first <= out[merged - 1].last) {
            if (out[i].last > out[merged - 1].last) out[merged - 1].last = out[i].last;
        } else {
            out[merged++] = out[i];
        }
    }
    return merged;
}

namespace {

// Whether `name` holds a request this program wrote in an earlier round for the same file (its
// recorded name, date and size): its own output for the same transfer, replaced without a question,
// so that a scripted repair does not stop at the second round.
bool is_earlier_request(FileSystem& fs, const char* name, const PartHeader& file) {
    PartHeader header;
    std::string sent;
    return fs.exists(name) && first_header_and_name(fs, name, header, sent) &&
           std::strcmp(header.name, file.name) == 0 && header.file_time == file.file_time &&
           header.file_size == file.file_size && header.part_number == 1 && header.part_count == 1;
}

}  // namespace

int write_request_file(DecodeSession& session) {
    Console& console = session.console;
    const char* restored = session.slots[SLOT_OUTPUT].file_name;
    const PartReader& primary = session.readers[0];
    const char* recorded = primary.header.name;
    const bool merge = session.settings.merge_mode;
    if (!merge) console.errf("\nDecoding of  '%s'  failed.\n", printable_name(restored).text);

    FileSlotEntry& request = session.slots[SLOT_REQUEST];
    // A request answers the parts it was made from in their form.
    request.utf8_lines = primary.utf8_form;
    std::snprintf(request.file_name, sizeof request.file_name, "%s.ERR", session.names.base_name);
    if (!is_earlier_request(session.fs, request.file_name, primary.header))
        confirm_overwrite(session.console, session.fs, request.file_name);
    if (!request.file.open_write(session.fs, request.file_name, Stream::Mode::text)) {
        console.errf("File  '%s'  cannot be opened: %s\n", request.file_name, session.fs.last_error());
        throw Stop{EXIT_CANNOT_CREATE};
    }
    std::uint32_t request_time = 0;
    request.file.file_time(request_time);

    // Widened to two blocks each, neighbouring gaps may meet or cross (a block rebuilt from parity
    // between two lost ones), and gaps found by parity and by the sequencer may come in any order:
    // the ranges go out sorted, overlapping ones merged, as the sender accepts them.
    BlockRange wanted[max_ranges];
    const int count = merged_requested_ranges(session.gaps.ranges, session.gaps.gap_count, session.last_block, wanted);
    char* line = session.header_line;
    PartHeader h;
    std::snprintf(h.name, sizeof h.name, "%s", recorded);
    h.file_time = primary.header.file_time;
    h.file_size = session.file_size;
    h.part_number = 1;
    h.part_count = 1;
    h.lines_per_part = session.lines_per_part;
    h.set_range_count(static_cast<std::uint32_t>(count));
    h.encode_time = request_time;
    format_header_text(line + 4, h, "ERQ");
    encode_line(LINE_TEXT, line, header_sequence);
    write_output_line(session, SLOT_REQUEST, line);

    const int range_lines = range_line_count(count);
    for (int i = 0; i < range_lines; ++i) {
        BlockRange five[ranges_per_line];
        int in_line = 0;
        for (int j = 0; j < ranges_per_line && i * ranges_per_line + j < count; ++j, ++in_line) {
            int index = i * ranges_per_line + j;
            five[j] = wanted[index];
        }
        format_range_text(line + 4, five, in_line);
        encode_line(LINE_TEXT, line, static_cast<std::uint16_t>(i));
        write_output_line(session, SLOT_REQUEST, line);
    }

    format_request_closing1(line + 4, recorded);
    encode_line(LINE_TEXT, line, static_cast<std::uint16_t>(request_closing_sequence(range_lines, 1)));
    write_output_line(session, SLOT_REQUEST, line);
    format_request_closing2(line + 4, recorded, primary.header.encode_time);
    encode_line(LINE_TEXT, line, static_cast<std::uint16_t>(request_closing_sequence(range_lines, 2)));
    write_output_line(session, SLOT_REQUEST, line);

    // The copy: the header and every range line again, with tags of their own, so that one lost
    // line does not lose the request. Readers of the request as it was end at the closing lines.
    format_header_text(line + 4, h, "ERQ");
    encode_line(LINE_TEXT, line, header_copy_sequence);
    write_output_line(session, SLOT_REQUEST, line);
    for (int i = 0; i < range_lines; ++i) {
        const int in_line = count - i * ranges_per_line < ranges_per_line ? count - i * ranges_per_line : ranges_per_line;
        format_range_text(line + 4, wanted + i * ranges_per_line, in_line);
        encode_line(LINE_TEXT, line, static_cast<std::uint16_t>(range_copy_sequence(range_lines, i)));
        write_output_line(session, SLOT_REQUEST, line);
    }
    if (!request.file.close()) write_failed(session.console, session.slots[SLOT_REQUEST]);

    if (merge)
        console.outf(count == 1 ? "%u  unrecoverable gap remains.\n\n" : "%u  unrecoverable gaps remain.\n\n",
                     static_cast<unsigned>(count));
    console.errf("Retransmission Request File '%s' generated.\n", request.file_name);

    // The restored file, cut short at the first gap, goes without ever having had its name.
    for (FileSlotEntry& entry : session.slots) entry.file.discard();
    return EXIT_GAPS_OR_BAD_SIZE;
}

}  // namespace vx
