#include "encode/sequence_writer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "encode/encoder.hpp"
#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "format/parity.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

// The block loop of the writer, shared by the part count and the writing itself, so that the count
// in every header is the number of parts the sequence really has. `on_block` receives each block
// number and whether it opens a new part.
template <typename OnBlock>
void walk_blocks(const BlockRange* ranges, int range_count, std::int32_t bound, std::uint32_t lines_per_part,
                 OnBlock on_block) {
    std::int64_t current = 0;  // the block after the last one written; 0 before the first range
    std::uint32_t line_in_part = lines_per_part;
    std::uint32_t base_block = 0;
    for (int r = 0; r < range_count; ++r) {
        if (current > bound) break;
        for (std::uint32_t n = ranges[r].first;; ++n) {
            bool new_part = line_in_part == lines_per_part || n - base_block >= max_part_span;
            if (new_part) {
                base_block = n;
                line_in_part = 0;
            }
            on_block(n, new_part, line_in_part);
            ++line_in_part;
            if (n == ranges[r].last) break;
        }
        current = std::int64_t{ranges[r].last} + 1;
    }
}

// What the check lines carry, taken from the source before any part is written, since the first part
// already carries the check of the whole file: that check, and each part's over its blocks' bytes.
struct SourceChecks {
    std::uint64_t file_check = 0;
    std::uint64_t part_check[max_parts + 1] = {};
    std::uint16_t block_count[max_parts + 1] = {};
};

// One read of the source from its start to file_size, every byte through the check once: a stretch
// that a part holds is checked alone and folded into both its part's check and the file's. False
// when the source ends early.
bool take_source_checks(Stream& source, std::uint32_t file_size, const BlockRange* ranges, int range_count,
                        std::int32_t bound, std::uint32_t lines_per_part, SourceChecks& checks) {
    static constexpr std::size_t chunk_size = 65536;
    unsigned char chunk[chunk_size];
    std::uint64_t position = 0;
    bool sound = source.seek(0);
    // Reads on to `end`; the stretch's check goes into `part` when it belongs to one.
    auto take = [&](std::uint64_t end, std::uint64_t* part) {
        const std::uint64_t length = end > position ? end - position : 0;
        std::uint64_t piece = 0;
        while (sound && position < end) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, end - position));
            sound = source.read_block(chunk, n) == n;
            if (part) piece = crc64(chunk, n, piece);
            else checks.file_check = crc64(chunk, n, checks.file_check);
            position += n;
        }
        if (part && sound) {
            *part = crc64_combine(*part, piece, length);
            checks.file_check = crc64_combine(checks.file_check, piece, length);
        }
    };
    unsigned part = 0;
    std::uint32_t first = 0, last = 0;  // the stretch of consecutive blocks now open in `part`
    auto close_stretch = [&] {
        if (part == 0 || part > max_parts) return;  // callers refuse more than 255 parts
        const std::uint64_t end = std::min<std::uint64_t>((std::uint64_t{last} + 1) * line_payload, file_size);
        take(std::min<std::uint64_t>(std::uint64_t{first} * line_payload, end), nullptr);
        take(end, &checks.part_check[part]);
    };
    walk_blocks(ranges, range_count, bound, lines_per_part, [&](std::uint32_t n, bool new_part, std::uint32_t) {
        if (new_part || n != last + 1) {
            close_stretch();
            first = n;
            if (new_part) ++part;
        }
        last = n;
        if (part <= max_parts) ++checks.block_count[part];
    });
    close_stretch();
    take(file_size, nullptr);
    return sound;
}

// After the check line: the stripe layout, the parity lines, each a data line, and the layout once
// more, so that one lost layout line does not take the parity with it.
void write_parity_lines(RunContext& run, int slot, const StripeLayout& layout, const std::uint8_t* parity) {
    char line[line_buffer_size];
    format_stripe_layout_text(line + 4, layout);
    encode_line(LINE_TEXT, line, stripe_layout_sequence);
    write_line_or_fail(run, slot, line);
    for (int j = 0; j < layout.parity_lines; ++j) {
        std::memcpy(line + 4, parity + j * block_bytes, block_bytes);
        encode_line(LINE_DATA, line, parity_sequence(layout.data_lines, j));
        write_line_or_fail(run, slot, line);
    }
    format_stripe_layout_text(line + 4, layout);
    encode_line(LINE_TEXT, line, stripe_layout_sequence);
    write_line_or_fail(run, slot, line);
}

}  // namespace

std::uint32_t count_parts(const BlockRange* ranges, int range_count, std::int32_t bound,
                          std::uint32_t lines_per_part) {
    std::uint32_t parts = 0;
    walk_blocks(ranges, range_count, bound, lines_per_part, [&](std::uint32_t, bool new_part, std::uint32_t) {
        if (new_part) ++parts;
    });
    return parts;
}

int write_part_sequence(RunContext& run, char letter, const char* kind, const BlockRange* ranges,
                        int range_count, std::int32_t bound, std::uint16_t part_count) {
    const int slot = letter == 'L' ? SLOT_PRIMARY : SLOT_CORRECTION;
    FileSlotEntry& part = run.file_slots[slot];
    Stream& source = run.file_slots[SLOT_OUTPUT].file;
    Console& console = run.console;

    std::uint32_t file_time = 0;
    source.file_time(file_time);
    SourceChecks checks;
    if (!take_source_checks(source, run.file_size, ranges, range_count, bound, run.lines_per_part, checks)) {
        console.errf("\a\nFile  '%s'  could not be read to its end.\n", run.input_path);
        end_run(run, EXIT_NOT_FOUND);
    }

    // The encoding time is the creation time of the empty temporary, taken once for the sequence.
    char temporary[name_capacity];
    std::memcpy(temporary, part.file_name, sizeof temporary);
    confirm_overwrite(run, temporary);
    if (!part.file.open_write(run.fs, temporary, Stream::Mode::text)) {
        // In the manner of perror: the text, a colon and the system's description.
        console.errf("open failed : %s\n", run.fs.last_error());
        end_run(run, EXIT_CANNOT_CREATE);
    }
    std::uint32_t encode_time = 0;
    part.file.file_time(encode_time);
    part.file.set_buffer_size(run.io_buffer_size);
    source.set_buffer_size(run.io_buffer_size);

    PartHeader header;
    std::memcpy(header.name, run.file_slots[SLOT_OUTPUT].file_name, sizeof header.name);
    header.file_time = file_time;
    header.file_size = run.file_size;
    header.part_count = part_count;
    header.lines_per_part = run.lines_per_part;
    header.encode_time = encode_time;

    char* line = run.data_line_buffer;
    char* text_line = run.header_line;
    // The parity of the part being written, added up block by block as its data lines go out.
    StripeLayout layout;
    std::vector<std::uint8_t> parity;
    if (run.parity_percent != 0)
        parity.resize(static_cast<std::size_t>(parity_line_count(max_part_blocks, run.parity_percent)) * block_bytes);
    unsigned part_number = 0;
    std::uint16_t last_sequence = 0;
    std::uint32_t block_position = 0xFFFFFFFFU;  // where the source stands, in blocks

    // The end of a part: its trailer, then its check line, which readers that stop at the trailer
    // never see.
    auto end_part = [&] {
        format_trailer_text(text_line + 4, part.file_name, encode_time);
        encode_line(LINE_TEXT, text_line, static_cast<std::uint16_t>(last_sequence + 1));
        write_line_or_fail(run, slot, text_line);

        PartCheck check;
        check.encode_time = encode_time;
        check.first_block = header.base_block;
        check.block_count = checks.block_count[part_number];
        check.part_check = checks.part_check[part_number];
        check.file_check = checks.file_check;
        format_check_text(text_line + 4, check);
        encode_line(LINE_TEXT, text_line, check_sequence);
        write_line_or_fail(run, slot, text_line);
        if (run.parity_percent != 0) write_parity_lines(run, slot, layout, parity.data());
    };

    auto source_failed = [&] {
        console.errf("\a\nFile  '%s'  could not be read to its end.\n", printable_name(run.input_path).text);
        part.file.discard();
        end_run(run, EXIT_NOT_FOUND);
    };
    // Every block is within the size taken at the start; fewer bytes mean the source failed or shrank
    // while it was read, and its filler would go out as data under a sound tag.
    auto expected_bytes = [&](std::uint32_t n) {
        const std::uint64_t offset = std::uint64_t{n} * line_payload;
        return offset >= run.file_size
                   ? std::size_t{0}
                   : static_cast<std::size_t>(std::min<std::uint64_t>(line_payload, run.file_size - offset));
    };
    auto start_part = [&](std::uint32_t n) {
        if (part_number != 0) end_part();
        ++part_number;
        // The part just finished takes its name as it is closed, so a failure that only shows when
        // its last lines are flushed deletes that part. The empty temporary takes its name here too,
        // and an interrupted run removes it with the part being written.
        if (!part.file.close()) write_failed(run, slot);
        if (part_number == 1) run.fs.remove_if_interrupted(temporary);
        format_part_name(part.file_name, run.base_name, letter, part_number);
        if (!part.file.open_write(run.fs, part.file_name, Stream::Mode::text)) write_failed(run, slot);
        part.file.set_buffer_size(run.io_buffer_size);
        console.outf("\nwriting  '%s'  ", part.file_name);
        header.part_number = static_cast<std::uint16_t>(part_number);
        header.base_block = n;
        format_header_text(text_line + 4, header, kind);
        encode_line(LINE_TEXT, text_line, header_sequence);
        write_line_or_fail(run, slot, text_line);
        if (run.parity_percent != 0) {
            layout = make_stripe_layout(checks.block_count[part_number], run.parity_percent);
            std::fill(parity.begin(), parity.end(), std::uint8_t{0});
        }
    };
    auto add_block_to_parity = [&](std::uint32_t line_in_part, const char* block) {
        if (run.parity_percent != 0)
            add_to_parity(parity.data(), layout, static_cast<int>(line_in_part), reinterpret_cast<const std::uint8_t*>(block));
    };

    // One block through the line buffer: a short block keeps the rest of the line before it as filler.
    auto one_block = [&](std::uint32_t n, bool new_part, std::uint32_t line_in_part) {
        if (n != block_position) source.seek(std::uint64_t{n} * line_payload);
        if (source.read_block(line + 4, line_payload) < expected_bytes(n)) source_failed();
        block_position = n + 1;
        if (new_part) start_part(n);
        add_block_to_parity(line_in_part, line + 4);
        last_sequence = static_cast<std::uint16_t>(n - header.base_block);
        encode_line(LINE_DATA, line, last_sequence);
        write_line_or_fail(run, slot, line);
        if (line_in_part % 16 == 0) console.dot();
    };

    // Whole blocks in a row within one part go a buffer's worth at a time: one read, one call of the
    // kernels, and writes in stretches that end where a dot follows a line, so that reads, writes,
    // dots and any failure among them come in the order of the line by line writer.
    struct Batch {
        std::uint32_t first = 0;
        std::size_t count = 0;
        bool new_part = false;
        std::uint32_t first_line = 0;
    } batch;
    auto flush_batch = [&] {
        if (batch.count == 0) return;
        const std::uint32_t n = batch.first;
        if (n != block_position) source.seek(std::uint64_t{n} * line_payload);
        const std::size_t got = source.read_block(run.batch_blocks, batch.count * line_payload) / line_payload;
        if (got == 0) source_failed();
        block_position = n + static_cast<std::uint32_t>(got);
        if (batch.new_part) start_part(n);
        for (std::size_t i = 0; i < got; ++i)
            add_block_to_parity(batch.first_line + static_cast<std::uint32_t>(i),
                                reinterpret_cast<const char*>(run.batch_blocks + i * line_payload));
        run.kernels->encode_blocks(run.batch_blocks, got, n - header.base_block, run.batch_lines);
        std::size_t from = 0;
        for (std::size_t i = 0; i < got; ++i) {
            const bool dot = (batch.first_line + i) % 16 == 0;
            if (!dot && i + 1 != got) continue;
            write_or_fail(run, slot, run.batch_lines + from * packed_line, (i + 1 - from) * packed_line);
            from = i + 1;
            if (dot) console.dot();
        }
        last_sequence = static_cast<std::uint16_t>(n + got - 1 - header.base_block);
        std::memcpy(line, run.batch_lines + (got - 1) * packed_line, packed_line);
        line[packed_line] = 0;
        if (got < batch.count) source_failed();
        batch.count = 0;
    };

    // UTF-8 lines are longer than the packed ones the kernels write: they go line by line.
    const bool batch_ok = run.batch_paths && !writes_utf8(run, slot);
    walk_blocks(ranges, range_count, bound, run.lines_per_part,
                [&](std::uint32_t n, bool new_part, std::uint32_t line_in_part) {
        const bool whole = batch_ok && expected_bytes(n) == line_payload;
        if (batch.count != 0 && (!whole || new_part || n != batch.first + batch.count ||
                                 batch.count == RunContext::batch_capacity))
            flush_batch();
        if (!whole) return one_block(n, new_part, line_in_part);
        if (batch.count == 0) batch = {n, 0, new_part, line_in_part};
        ++batch.count;
    });
    flush_batch();

    if (part_number != 0) end_part();
    if (!part.file.close()) write_failed(run, slot);

    format_part_name(part.file_name, run.base_name, letter, 0);
    run.fs.remove(part.file_name);
    run.fs.remove_if_interrupted(nullptr);

    if (letter == 'L')
        console.outf("\n   File  '%s'  encoded.\n", run.file_slots[SLOT_OUTPUT].file_name);
    else
        console.outf("\n   File  '%s'  processed:  '%s'  served.\n", run.file_slots[SLOT_REQUEST].file_name,
                     run.file_slots[SLOT_OUTPUT].file_name);
    console.flush();
    for (FileSlotEntry& entry : run.file_slots) entry.file.discard();
    return EXIT_DONE;
}

}  // namespace vx
