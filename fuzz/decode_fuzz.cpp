// The whole decoder on any part files: a primary sequence and perhaps a correction sequence in
// memory, decoded as the program decodes them, with or without merging. Whatever the lines hold,
// the run ends in one of its outcomes, and what it leaves is sound: a restored file of the recorded
// size, a merge file of whole lines in rising block order, or a request file that serving accepts;
// and the same run going line by line with the scalar kernels ends and leaves exactly the same.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "decode/merge_file.hpp"
#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/part_header.hpp"
#include "input/part_index.hpp"

namespace {

constexpr std::size_t max_files = 8;

std::string decoded_text(const std::string& l) {
    char line[vx::line_buffer_size] = {};
    std::memcpy(line, l.data(), std::min<std::size_t>(l.size(), vx::line_length));
    return line;
}

std::uint16_t text_tag(const std::string& l) {
    char line[vx::line_buffer_size] = {};
    std::memcpy(line, l.data(), std::min<std::size_t>(l.size(), vx::line_length));
    return vx::decode_line(vx::LINE_TEXT, line);
}

// The request file as serving reads it: a header, its ranges five to a line in tagged lines right
// after it, in rising order, and the two closing lines.
void check_request_file(const std::string& text, std::int32_t last_block) {
    const auto lines = vx::fuzz::text_lines(text);
    for (const std::string& l : lines) FUZZ_CHECK(l.size() == vx::line_length);
    FUZZ_CHECK(!lines.empty() && text_tag(lines[0]) == vx::header_sequence);
    char header_line[vx::line_buffer_size] = {};
    std::memcpy(header_line, lines[0].data(), vx::line_length);
    vx::PartHeader h;
    FUZZ_CHECK(vx::parse_header_text(header_line + 4, vx::line_payload, h) >= 7);  // up to the range count
    // The size the request records, the decoder's, when the caller does not know it.
    if (last_block < 0) last_block = static_cast<std::int32_t>((std::uint64_t{h.file_size} + vx::line_payload - 1) / vx::line_payload) - 1;
    const std::uint32_t count = h.range_count();
    FUZZ_CHECK(count >= 1 && count <= vx::max_ranges);
    const int range_lines = vx::range_line_count(static_cast<int>(count));
    FUZZ_CHECK(lines.size() == 2 * static_cast<std::size_t>(range_lines) + 4);
    vx::BlockRange ranges[vx::max_ranges];
    for (int r = 0; r < range_lines; ++r) {
        const std::string& l = lines[1 + static_cast<std::size_t>(r)];
        FUZZ_CHECK(text_tag(l) == r);
        const int here = std::min(vx::ranges_per_line, static_cast<int>(count) - vx::ranges_per_line * r);
        FUZZ_CHECK(vx::parse_range_text(l.data() + 4, vx::line_payload, ranges + vx::ranges_per_line * r, here) == here);
    }
    std::int64_t previous_last = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t first = ranges[i].first, last = ranges[i].last;
        // Ranges rise and never overlap, however they were widened. Only a file of one block asks
        // for a single block.
        const bool final_range = i + 1 == count;
        FUZZ_CHECK(first < last || (first == last && final_range && last_block == 0));
        FUZZ_CHECK(std::int64_t{first} > previous_last);
        previous_last = last;
    }
    FUZZ_CHECK(text_tag(lines[range_lines + 1]) == vx::ranges_per_line * range_lines + 1);
    FUZZ_CHECK(text_tag(lines[range_lines + 2]) == vx::ranges_per_line * range_lines + 2);
    // The copy: the header and each range line again, the same text under tags of their own.
    FUZZ_CHECK(text_tag(lines[range_lines + 3]) == vx::header_copy_sequence);
    FUZZ_CHECK(lines[range_lines + 3].compare(4, vx::line_payload, lines[0], 4, vx::line_payload) == 0);
    for (int r = 0; r < range_lines; ++r) {
        const std::string& copy = lines[static_cast<std::size_t>(range_lines + 4 + r)];
        FUZZ_CHECK(text_tag(copy) == vx::range_copy_sequence(range_lines, r));
        FUZZ_CHECK(copy.compare(4, vx::line_payload, lines[static_cast<std::size_t>(1 + r)], 4, vx::line_payload) == 0);
    }
}

// The merge file: whole lines in parts, each a header (the first of one part only when the primary
// had a part 01), data lines, a trailer, and perhaps a check line for the part's data lines, with its
// copy and the header's. A merge
// of many parts numbers them in rising order, each from its place in the file.
void check_merge_file(const std::string& text, bool with_header, std::uint32_t part_count) {
    const auto lines = vx::fuzz::text_lines(text);
    for (const std::string& l : lines) FUZZ_CHECK(l.size() == vx::line_length && l.back() == '\n');
    const bool single = part_count == 1;
    FUZZ_CHECK(!lines.empty());
    std::size_t at = 0;
    unsigned previous_part = 0;
    while (at < lines.size()) {
        std::uint32_t base = 0;
        const std::size_t header_at = at;
        // Read by the index, the first part that came gives the merge header whatever its number.
        const bool has_header = !single || with_header || (at == 0 && text_tag(lines[at]) == vx::header_sequence);
        if (has_header) {
            FUZZ_CHECK(text_tag(lines[at]) == vx::header_sequence);
            std::string header = decoded_text(lines[at]);
            vx::PartHeader h;
            FUZZ_CHECK(vx::parse_header_text(header.data() + 4, vx::line_payload, h) >= 8);
            if (!single) {
                FUZZ_CHECK(h.part_number > previous_part && h.part_count == part_count && h.lines_per_part == 8160);
                FUZZ_CHECK(h.base_block == (h.part_number - 1U) * 8160U);
                previous_part = h.part_number;
                base = h.base_block;
            }
            ++at;
        }
        std::size_t data = 0;
        for (; at < lines.size() && !vx::is_trailer_line(decoded_text(lines[at]).c_str()); ++at) ++data;
        FUZZ_CHECK(at < lines.size());
        ++at;  // the trailer
        vx::PartCheck check;
        if (at < lines.size()) {
            std::string l = lines[at];
            if (vx::read_check_line(l.data(), vx::line_length, check)) {
                FUZZ_CHECK(check.first_block == base && check.block_count == data);
                ++at;
                // Then the check line again and, after a header, the header's copy.
                FUZZ_CHECK(at < lines.size() && lines[at] == lines[at - 1]);
                ++at;
                if (has_header) {
                    FUZZ_CHECK(at < lines.size() && text_tag(lines[at]) == vx::header_copy_sequence);
                    FUZZ_CHECK(lines[at].compare(4, vx::line_payload, lines[header_at], 4, vx::line_payload) == 0);
                    ++at;
                }
            }
        }
        FUZZ_CHECK(!single || at == lines.size());
    }
}

// The primary's first header, found as the decoder finds it: the file's layout for the whole run
// (a later part that gives another size or lines per part is passed over), and whether the merge
// file gets a header of its own (a part 01 first).
std::optional<vx::PartHeader> primary_header(const std::map<std::string, std::string>& files) {
    vx::test::MemoryFileSystem fs;
    fs.files = files;
    vx::fuzz::FuzzConsole console;
    vx::FileSlotEntry part;
    // NAME.L01, or when it is lost the first later part that came, stands first.
    std::string first;
    for (unsigned n = 1; n <= 255 && first.empty(); ++n) {
        char name[vx::name_capacity];
        vx::format_part_name(name, "DATA", 'L', n);
        if (files.count(name)) first = name;
    }
    if (first.empty()) return std::nullopt;
    std::strcpy(part.file_name, first.c_str());
    if (!part.file.open_read(fs, part.file_name, vx::Stream::Mode::text)) return std::nullopt;
    const auto reader = std::make_unique<vx::PartReader>();
    std::optional<vx::PartHeader> found = vx::find_header(*reader, part.file, part.file_name, console);
    // Without a header where the first 20 lines are searched, the decoder's index may still find one
    // further on, or in the other files, and read the sequence it names; with one, the index votes
    // its layout.
    vx::PartIndex index("DATA");
    for (const auto& [name, content] : files)
        if (name == first) index.add_file(fs, name.c_str());
    for (const auto& [name, content] : files)
        if (name != first) index.add_file(fs, name.c_str());
    const vx::IndexedChoice chosen = vx::choose_sequence(index, "DATA", 0);
    if (!found && chosen.primary.encoding == nullptr) return std::nullopt;
    if (!found) found = chosen.primary.encoding->first;
    const bool indexed = index.files().front().headers > 0 && chosen.primary.encoding;
    if (indexed && chosen.layout.voted) {
        found->file_size = chosen.layout.file_size;
        found->lines_per_part = chosen.layout.lines_per_part;
        found->part_count = chosen.layout.part_count;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const auto files = vx::fuzz::split_files(data + 1, size - 1, max_files);
    // The first 1 to 4 files are primary parts, the rest correction parts; with bit 4 the last one
    // or (bit 5 too) two are parity parts instead.
    const std::size_t primary_count = std::min<std::size_t>(files.size(), 1 + ((control >> 2) & 3U));
    const std::size_t parity_count =
        std::min<std::size_t>(files.size() - primary_count, (control & 0x10U) ? ((control & 0x20U) ? 2 : 1) : 0);
    vx::fuzz::FuzzRun f;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].empty()) continue;
        const bool primary = i < primary_count;
        const bool parity = i >= files.size() - parity_count;
        char name[vx::name_capacity];
        vx::format_part_name(name, "DATA", primary ? 'L' : parity ? 'P' : 'C',
                             static_cast<unsigned>(primary  ? i + 1
                                                   : parity ? i - (files.size() - parity_count) + 1
                                                            : i - primary_count + 1));
        f.fs.files[name] = files[i];
    }
    const auto inputs = f.fs.files;
    const bool correction = (control & 1U) && f.fs.files.count("DATA.C01");
    const bool merge = correction && (control & 2U);
    std::vector<const char*> argv = {"vornix", correction ? "DATA.C01" : "DATA"};
    if (merge) argv.push_back("-m");
    const int code = f.main(argv);
    vx::fuzz::check_line_by_line_alike(f, code, inputs, "", argv);
    const vx::RunContext& run = *f.run;
    const std::optional<vx::PartHeader> first = primary_header(inputs);

    // The parts are only read.
    for (const auto& [name, content] : inputs) {
        auto it = f.fs.files.find(name);
        FUZZ_CHECK(it != f.fs.files.end() && it->second == content);
    }
    if (f.ended_early) {  // a fatal condition, reported; which files stay is the other tests' business
        FUZZ_CHECK(code != 0 && code != 1 && !f.console.err_text.empty());
        return 0;
    }
    FUZZ_CHECK(code == 0 || code == 1);
    FUZZ_CHECK(first.has_value());
    const std::uint32_t file_size = first->file_size;
    const std::int32_t last_block =
        static_cast<std::int32_t>(file_size / vx::line_payload) - (file_size % vx::line_payload == 0 ? 1 : 0);
    const std::string restored = run.file_slots[vx::SLOT_OUTPUT].file_name;
    // The size voted, or one that the lines and the part check gave the decoder against it.
    const bool verified = f.console.out_text.find("Whole file verified") != std::string::npos;
    if (merge) {
        auto it = f.fs.files.find("DATA.L00");
        FUZZ_CHECK(it != f.fs.files.end());
        vx::PartHeader merged;
        const auto lines = vx::fuzz::text_lines(it->second);
        const bool headed = !lines.empty() && text_tag(lines[0]) == vx::header_sequence &&
                            vx::parse_header_text(decoded_text(lines[0]).data() + 4, vx::line_payload, merged) >= 8;
        // A part 01 gives the merge file its header; read by the index, so does the first part found.
        FUZZ_CHECK(headed || first->part_number != 1);
        check_merge_file(it->second, headed, headed ? merged.part_count : vx::merge_part_count(last_block));
    } else if (code == 0) {
        auto it = f.fs.files.find(restored);
        FUZZ_CHECK(it != f.fs.files.end());
        FUZZ_CHECK(it->second.size() == file_size || verified);
    } else if (!inputs.count(restored) && restored != "DATA.ERR") {
        FUZZ_CHECK(f.fs.files.count(restored) == 0);  // the incomplete restored file is gone
    }
    if (code == 1) {
        auto it = f.fs.files.find("DATA.ERR");
        FUZZ_CHECK(it != f.fs.files.end());
        check_request_file(it->second, -1);
    } else if (restored != "DATA.ERR") {
        FUZZ_CHECK(f.fs.files.count("DATA.ERR") == 0);
    }
    return 0;
}
