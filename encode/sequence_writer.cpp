#include "encode/sequence_writer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "encode/encoder.hpp"
#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "format/parity.hpp"
#include "format/part_parity.hpp"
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
[[maybe_unused]] bool take_source_checks(Stream& source, std::uint32_t file_size, const BlockRange* ranges, int range_count,
                        std::int32_t bound, std::uint32_t lines_per_part, SourceChecks& checks) {
    std::uint64_t position = 0;
    bool sound = source.seek(0);
    // Reads on to `end` from the stream's own buffer; the stretch's check goes into `part` when it
    // belongs to one.
    auto take = [&](std::uint64_t end, std::uint64_t* part) {
        const std::uint64_t length = end > position ? end - position : 0;
        std::uint64_t piece = 0;
        while (sound && position < end) {
            const char* data;
            std::size_t n = source.peek(data);
            if (n == 0) {
                sound = false;
                break;
            }
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - position));
            const auto* bytes = reinterpret_cast<const unsigned char*>(data);
            if (part) piece = crc64(bytes, n, piece);
            else checks.file_check = crc64(bytes, n, checks.file_check);
            source.skip(n);
            position += n;
            sound = !source.bytes_lost();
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
void write_parity_lines(Console& console, FileSlotEntry& part, bool utf8, const StripeLayout& layout,
                        const std::uint8_t* parity) {
    char line[line_buffer_size];
    format_stripe_layout_text(line + 4, layout);
    encode_line(LINE_TEXT, line, stripe_layout_sequence);
    write_line_or_fail(console, part, line, utf8);
    for (int j = 0; j < layout.parity_lines; ++j) {
        std::memcpy(line + 4, parity + j * block_bytes, block_bytes);
        encode_line(LINE_DATA, line, parity_sequence(layout.data_lines, j));
        write_line_or_fail(console, part, line, utf8);
    }
    format_stripe_layout_text(line + 4, layout);
    encode_line(LINE_TEXT, line, stripe_layout_sequence);
    write_line_or_fail(console, part, line, utf8);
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

namespace {

// The writing of one sequence, part by part: the temporary that stands for it until its first part is
// done, each part's header, data lines, trailer, check line and parity lines, and the blocks read in
// batches where they are whole.
class SequenceWriter {
public:
    SequenceWriter(const EncodeSession& session, char letter, const char* kind, const SequenceLayout& layout,
                   const std::string& sent_name)
        : session_(session), settings_(session.settings), layout_of_file_(layout), letter_(letter), kind_(kind),
          sent_name_(sent_name), source_(session.source), console_(session.console), fs_(session.fs),
          batch_blocks_(RunContext::batch_capacity * line_payload) {
        format_part_name(part_.file_name, session_.base_name, letter_, 0);
        part_.utf8_lines = session.utf8_parts;
    }

    // The checks of the source, read whole before any part is written.
    void take_checks(const BlockRange* ranges, int range_count, std::int32_t bound) {
        source_.file_time(file_time_);
        // The fast paths take the source's bytes in place from its mapping, for the checks and then
        // for the parts: it is read once.
        if (settings_.batch_paths) source_.map_windows();
#if !defined(VORNIX_CHECK_OFF)
        if (!take_source_checks(source_, layout_of_file_.file_size, ranges, range_count, bound, layout_of_file_.lines_per_part, checks_)) {
            console_.errf("\a\nFile  '%s'  could not be read to its end.\n", session_.input_path);
            throw Stop{EXIT_NOT_FOUND};
        }
#else
        (void)ranges, (void)range_count, (void)bound;
#endif
    }

    // The empty temporary, whose creation time is the encoding time of the whole sequence, and the
    // fields every header of the sequence shares.
    void open_temporary(std::uint16_t part_count) {
        std::memcpy(temporary_, part_.file_name, sizeof temporary_);
        confirm_overwrite(console_, fs_, temporary_);
        if (!part_.file.open_write(fs_, temporary_, Stream::Mode::text)) {
            // The file and the system's description of why.
            console_.errf("File  '%s'  cannot be created: %s\n", temporary_, fs_.last_error());
            throw Stop{EXIT_CANNOT_CREATE};
        }
        part_.file.file_time(encode_time_);
        part_.file.set_buffer_size(settings_.io_buffer_size);
        source_.set_buffer_size(settings_.io_buffer_size);

        std::memcpy(header_.name, session_.recorded_name, sizeof header_.name);
        header_.file_time = file_time_;
        header_.file_size = layout_of_file_.file_size;
        header_.part_count = part_count;
        header_.lines_per_part = layout_of_file_.lines_per_part;
        header_.encode_time = encode_time_;
        if (settings_.parity_percent != 0)
            parity_.resize(static_cast<std::size_t>(parity_line_count(max_part_blocks, settings_.parity_percent)) *
                           block_bytes);
        // The parity parts are added up line by line as the parts go out: nn x lines x 72 bytes.
        if (letter_ == 'L' && settings_.parity_parts != 0 && layout_of_file_.file_size != 0) {
            const std::uint32_t blocks = (layout_of_file_.file_size + line_payload - 1) / line_payload;
            part_layout_ = make_part_parity_layout(blocks, layout_of_file_.lines_per_part, settings_.parity_parts);
            if (is_part_parity_layout(part_layout_))
                part_parity_.assign(static_cast<std::size_t>(part_layout_.parity_parts) * part_layout_.lines * block_bytes,
                                    0);
        }
        // UTF-8 lines are longer than the packed ones the kernels write: they go line by line.
        utf8_ = writes_utf8(settings_, part_);
        batch_ok_ = settings_.batch_paths && !utf8_;
    }

    // Block n of the sequence, opening a new part when `new_part`. Whole blocks in a row within one
    // part wait for a batch; any other goes through the line buffer at once.
    void block(std::uint32_t n, bool new_part, std::uint32_t line_in_part) {
        const bool whole = batch_ok_ && expected_bytes(n) == line_payload;
        if (batch_.count != 0 && (!whole || new_part || n != batch_.first + batch_.count ||
                                  batch_.count == RunContext::batch_capacity))
            flush_batch();
        if (!whole) return one_block(n, new_part, line_in_part);
        if (batch_.count == 0) batch_ = {n, 0, new_part, line_in_part};
        ++batch_.count;
    }

    // The blocks still waiting, the end of the last part, and the temporary gone.
    void finish() {
        flush_batch();
        if (part_number_ != 0) end_part();
        if (!part_.file.close()) write_failed(console_, part_);
        completed_ = part_number_;
        if (!part_parity_.empty()) write_parity_parts();

        format_part_name(part_.file_name, session_.base_name, letter_, 0);
        fs_.remove(part_.file_name);
        fs_.remove_if_interrupted(nullptr);
    }

    // The run ends before the sequence does (a full disk, a source cut short): the empty temporary
    // goes, and the parts already written are said to be an incomplete set, not to be sent. A run
    // that ends at a parity part has written every part: those are a whole set.
    void abandon() {
        if (temporary_made_) fs_.remove(temporary_);
        if (completed_ == 0 || completed_ == header_.part_count) return;
        char first[name_capacity], last[name_capacity];
        format_part_name(first, session_.base_name, letter_, 1);
        format_part_name(last, session_.base_name, letter_, completed_);
        if (completed_ == 1)
            console_.errf("The part written,  '%s' , is 1 of %u: an incomplete set, not to be sent\n", first,
                          unsigned{header_.part_count});
        else
            console_.errf("The parts written,  '%s'  to  '%s' , are %u of %u: an incomplete set, not to be sent\n",
                          first, last, completed_, unsigned{header_.part_count});
    }

private:
    void write_line(const char* line) { write_line_or_fail(console_, part_, line, utf8_); }

    [[noreturn]] void source_failed() {
        console_.errf("\a\nFile  '%s'  could not be read to its end.\n", printable_name(session_.input_path).text);
        part_.file.discard();
        throw Stop{EXIT_NOT_FOUND};
    }

    // Every block is within the size taken at the start; fewer bytes mean the source failed or shrank
    // while it was read, and its filler would go out as data under a sound tag.
    std::size_t expected_bytes(std::uint32_t n) const {
        const std::uint64_t offset = std::uint64_t{n} * line_payload;
        return offset >= layout_of_file_.file_size
                   ? std::size_t{0}
                   : static_cast<std::size_t>(std::min<std::uint64_t>(line_payload, layout_of_file_.file_size - offset));
    }

    // The end of a part: its trailer, then its check line, which readers that stop at the trailer
    // never see, its parity lines, the copies of its check line and header, and last the name lines.
    void end_part() {
        format_trailer_text(text_line_ + 4, part_.file_name, encode_time_);
        encode_line(LINE_TEXT, text_line_, static_cast<std::uint16_t>(last_sequence_ + 1));
        write_line(text_line_);

#if !defined(VORNIX_CHECK_OFF)
        PartCheck check;
        check.encode_time = encode_time_;
        check.first_block = header_.base_block;
        check.block_count = checks_.block_count[part_number_];
        check.part_check = checks_.part_check[part_number_];
        check.file_check = checks_.file_check;
        format_check_text(text_line_ + 4, check);
        encode_line(LINE_TEXT, text_line_, check_sequence);
        write_line(text_line_);
#endif
        if (settings_.parity_percent != 0) write_parity_lines(console_, part_, utf8_, layout_, parity_.data());
        // After every line today's readers read: the check line again and a copy of the header, so
        // that neither is lost with one line. The parity reader has ended before them.
        // A reader takes the header's copy for a sign of check lines, so a build without them
        // writes neither.
#if !defined(VORNIX_CHECK_OFF)
        format_check_text(text_line_ + 4, check);
        encode_line(LINE_TEXT, text_line_, check_sequence);
        write_line(text_line_);
        format_header_text(text_line_ + 4, header_, kind_);
        encode_line(LINE_TEXT, text_line_, header_copy_sequence);
        write_line(text_line_);
#endif
        write_name_lines();
    }

    void write_name_lines() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(sent_name_.data());
        const int count = sent_name_.empty() ? 0 : name_line_count(sent_name_.size());
        for (int index = 1; index <= count; ++index) {
            format_name_text(text_line_ + 4, bytes, sent_name_.size(), index);
            encode_line(LINE_TEXT, text_line_, name_sequence);
            write_line(text_line_);
        }
    }

    void start_part(std::uint32_t n) {
        if (part_number_ != 0) end_part();
        ++part_number_;
        // The part just finished takes its name as it is closed, so a failure that only shows when
        // its last lines are flushed deletes that part. The empty temporary takes its name here too,
        // and an interrupted run removes it with the part being written.
        if (!part_.file.close()) write_failed(console_, part_);
        if (part_number_ == 1) fs_.remove_if_interrupted(temporary_);
        if (part_number_ == 1) temporary_made_ = true;
        else completed_ = part_number_ - 1;
        format_part_name(part_.file_name, session_.base_name, letter_, part_number_);
        if (!part_.file.open_write(fs_, part_.file_name, Stream::Mode::text)) write_failed(console_, part_);
        part_.file.set_buffer_size(settings_.io_buffer_size);
        console_.outf("\nwriting  '%s'  ", part_.file_name);
        header_.part_number = static_cast<std::uint16_t>(part_number_);
        header_.base_block = n;
        format_header_text(text_line_ + 4, header_, kind_);
        encode_line(LINE_TEXT, text_line_, header_sequence);
        write_line(text_line_);
        if (settings_.parity_percent != 0) {
            layout_ = make_stripe_layout(checks_.block_count[part_number_], settings_.parity_percent);
            line_parity_.start(layout_);
            std::fill(parity_.begin(), parity_.end(), std::uint8_t{0});
        }
    }

    // The parity of the part being written, and of the parity parts, added up block by block as its
    // data lines go out.
    void add_block_to_parity(std::uint32_t line_in_part, const char* block) {
        if (settings_.parity_percent != 0)
            line_parity_.add(parity_.data(), static_cast<int>(line_in_part), reinterpret_cast<const std::uint8_t*>(block));
        if (!part_parity_.empty())
            add_to_part_parity(part_parity_.data(), part_layout_, static_cast<int>(part_number_) - 1,
                               static_cast<int>(line_in_part), reinterpret_cast<const std::uint8_t*>(block));
    }

    // NAME.P01 ... after the last part: each a part of its own kind, with a header of its own tag, its
    // lines tagged by line offset, a trailer and a check line (its blocks, and the source's file
    // check), and with -r its parity lines. The header's base block holds the number of parts.
    void write_parity_parts() {
        const int lines = part_layout_.lines;
        for (int t = 0; t < part_layout_.parity_parts; ++t) {
            const std::uint8_t* blocks = &part_parity_[static_cast<std::size_t>(t) * lines * block_bytes];
            format_part_name(part_.file_name, session_.base_name, 'P', static_cast<unsigned>(t + 1));
            if (!part_.file.open_write(fs_, part_.file_name, Stream::Mode::text)) write_failed(console_, part_);
            part_.file.set_buffer_size(settings_.io_buffer_size);
            console_.outf("\nwriting  '%s'  ", part_.file_name);
            PartHeader h = header_;
            h.part_number = static_cast<std::uint16_t>(t + 1);
            h.part_count = static_cast<std::uint16_t>(part_layout_.parity_parts);
            h.base_block = static_cast<std::uint32_t>(part_layout_.data_parts);
            format_header_text(text_line_ + 4, h, parity_part_kind);
            encode_line(LINE_TEXT, text_line_, parity_part_header_sequence);
            write_line(text_line_);
            std::uint64_t check = 0;
            for (int i = 0; i < lines; ++i) {
                std::memcpy(line_ + 4, blocks + static_cast<std::size_t>(i) * block_bytes, block_bytes);
                check = crc64(blocks + static_cast<std::size_t>(i) * block_bytes, block_bytes, check);
                encode_line(LINE_DATA, line_, static_cast<std::uint16_t>(i));
                write_line(line_);
                if (i % 16 == 0) console_.dot();
            }
            format_trailer_text(text_line_ + 4, part_.file_name, encode_time_);
            encode_line(LINE_TEXT, text_line_, static_cast<std::uint16_t>(lines & 0x1FFF));
            write_line(text_line_);
#if !defined(VORNIX_CHECK_OFF)
            PartCheck part_check;
            part_check.encode_time = encode_time_;
            part_check.first_block = h.base_block;
            part_check.block_count = static_cast<std::uint16_t>(lines);
            part_check.part_check = check;
            part_check.file_check = checks_.file_check;
            format_check_text(text_line_ + 4, part_check);
            encode_line(LINE_TEXT, text_line_, check_sequence);
            write_line(text_line_);
#endif
            if (settings_.parity_percent != 0) {
                const StripeLayout layout = make_stripe_layout(lines, settings_.parity_percent);
                std::fill(parity_.begin(), parity_.end(), std::uint8_t{0});
                for (int i = 0; i < lines; ++i)
                    add_to_parity(parity_.data(), layout, i, blocks + static_cast<std::size_t>(i) * block_bytes);
                write_parity_lines(console_, part_, utf8_, layout, parity_.data());
            }
            if (!part_.file.close()) write_failed(console_, part_);
        }
    }

    // One block through the line buffer: a short block keeps the rest of the line before it as filler.
    void one_block(std::uint32_t n, bool new_part, std::uint32_t line_in_part) {
        if (n != block_position_) source_.seek(std::uint64_t{n} * line_payload);
        if (source_.read_block(line_ + 4, line_payload) < expected_bytes(n) || source_.bytes_lost()) source_failed();
        block_position_ = n + 1;
        if (new_part) start_part(n);
        add_block_to_parity(line_in_part, line_ + 4);
        last_sequence_ = static_cast<std::uint16_t>(n - header_.base_block);
        encode_line(LINE_DATA, line_, last_sequence_);
        write_line(line_);
        if (line_in_part % 16 == 0) console_.dot();
    }

    // Whole blocks in a row within one part go a buffer's worth at a time: one read, one call of the
    // kernels, and writes in stretches that end where a dot follows a line, so that reads, writes,
    // dots and any failure among them come in the order of the line by line writer.
    void flush_batch() {
        if (batch_.count == 0) return;
        const std::uint32_t n = batch_.first;
        if (n != block_position_) source_.seek(std::uint64_t{n} * line_payload);
        // The blocks in place where the stream holds them all (a mapped window), else copied.
        const std::size_t wanted = batch_.count * line_payload;
        const char* in_place = nullptr;
        std::size_t got;
        if (source_.peek(in_place) >= wanted) {
            source_.skip(wanted);
            got = batch_.count;
        } else {
            got = source_.read_block(batch_blocks_.data(), wanted) / line_payload;
            in_place = reinterpret_cast<const char*>(batch_blocks_.data());
        }
        if (got == 0) source_failed();
        const auto* blocks = reinterpret_cast<const unsigned char*>(in_place);
        block_position_ = n + static_cast<std::uint32_t>(got);
        if (batch_.new_part) start_part(n);
        for (std::size_t i = 0; i < got; ++i)
            add_block_to_parity(batch_.first_line + static_cast<std::uint32_t>(i),
                                reinterpret_cast<const char*>(blocks + i * line_payload));
        // Each stretch is encoded straight into the part's stream buffer, and taken only once no byte
        // it was made of was lost under the mapping: zeros never go out as data.
        std::size_t from = 0;
        const char* last_line = nullptr;
        for (std::size_t i = 0; i < got; ++i) {
            const bool dot = (batch_.first_line + i) % 16 == 0;
            if (!dot && i + 1 != got) continue;
            const std::size_t count = i + 1 - from;
            char* out = part_.file.reserve(count * packed_line);
            if (!out) write_failed(console_, part_);
            settings_.kernels->encode_blocks(blocks + from * line_payload, count,
                                        n + static_cast<std::uint32_t>(from) - header_.base_block, out);
            if (source_.bytes_lost()) source_failed();
            part_.file.commit(count * packed_line);
            last_line = out + (count - 1) * packed_line;
            from = i + 1;
            if (dot) console_.dot();
        }
        last_sequence_ = static_cast<std::uint16_t>(n + got - 1 - header_.base_block);
        std::memcpy(line_, last_line, packed_line);
        line_[packed_line] = 0;
        if (got < batch_.count) source_failed();
        batch_.count = 0;
    }

    const EncodeSession& session_;
    const Settings& settings_;
    const SequenceLayout layout_of_file_;
    const char letter_;
    const char* const kind_;
    const std::string& sent_name_;
    FileSlotEntry part_;  // the part being written, the writer's own: a stop discards it as it goes
    Stream& source_;
    Console& console_;
    FileSystem& fs_;
    bool utf8_ = false;  // the part's lines go out as UTF-8 text
    char line_[line_buffer_size] = {};       // the data line being built
    char text_line_[line_buffer_size] = {};  // the header, trailer or check line being built
    // One batch: the blocks of one call of the kernels, where the source's buffer does not hold them;
    // its lines go straight into the part's buffer.
    std::vector<unsigned char> batch_blocks_;
    std::uint32_t file_time_ = 0;
    std::uint32_t encode_time_ = 0;
    SourceChecks checks_;
    char temporary_[name_capacity] = {};
    PartHeader header_;
    StripeLayout layout_;
    PartParity line_parity_;  // the coefficients of the parity lines of the part being written
    std::vector<std::uint8_t> parity_;
    PartParityLayout part_layout_;
    std::vector<std::uint8_t> part_parity_;  // the parity parts, line by line
    unsigned part_number_ = 0;
    unsigned completed_ = 0;       // parts closed under their own names
    bool temporary_made_ = false;  // the empty temporary exists under its name
    std::uint16_t last_sequence_ = 0;
    std::uint32_t block_position_ = 0xFFFFFFFFU;  // where the source stands, in blocks
    bool batch_ok_ = false;
    struct Batch {
        std::uint32_t first = 0;
        std::size_t count = 0;
        bool new_part = false;
        std::uint32_t first_line = 0;
    } batch_;
};

}  // namespace

int write_part_sequence(EncodeSession& session, char letter, const char* kind, const BlockRange* ranges,
                        int range_count, std::int32_t bound, std::uint16_t part_count, const SequenceLayout& layout,
                        const std::string& sent_name) {
    SequenceWriter writer(session, letter, kind, layout, sent_name);
    writer.take_checks(ranges, range_count, bound);
    writer.open_temporary(part_count);
    try {
        walk_blocks(ranges, range_count, bound, layout.lines_per_part,
                    [&](std::uint32_t n, bool new_part, std::uint32_t line_in_part) {
                        writer.block(n, new_part, line_in_part);
                    });
        writer.finish();
    } catch (const Stop&) {
        writer.abandon();
        throw;
    }

    Console& console = session.console;
    if (letter == 'L')
        console.outf("\n   File  '%s'  encoded.\n", session.recorded_name);
    else
        console.outf("\n   File  '%s'  processed:  '%s'  served.\n", session.request.file_name,
                     session.recorded_name);
    console.flush();
    session.source.discard();
    session.request.file.discard();
    return EXIT_DONE;
}

}  // namespace vx
