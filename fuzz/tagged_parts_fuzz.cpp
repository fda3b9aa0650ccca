// The whole decoder on parts whose every header, trailer and data line carries a valid tag (records
// of tagged_lines.hpp), so that lies in the fields reach the header parser, the name checks, the
// sequencer and the writers. Beside the parts lie files the user kept. Whatever the lines say:
//   - the parts and the kept files stay as they were, unless a kept file is the restored file that
//     the user agreed to replace and the run restored it;
//   - no file appears but the restored file, the merge file or the request file, each under a name
//     the encoder writes;
//   - a restored file comes only from a header as our encoder writes it, has its recorded size and
//     holds nothing but blocks of the lines given (unless parity lines rebuilt some);
//   - a merge file and a request file read back as our writers write them;
//   - the same run going line by line with the scalar kernels ends and leaves exactly the same.
// Control byte: bit 0 decode with the correction sequence, bit 1 merge, bits 2-3 how many of the last
// files are correction parts, bit 4 answer "y" to the overwrite question, bit 5 a kept file under
// the recorded name of the seeds, bits 6-7 the files as they stand or each saved as a message (8bit
// body, quoted-printable or base64 attachment).
#include <algorithm>
#include <map>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/parity.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/mail_wrap.hpp"
#include "fuzz/tagged_lines.hpp"

namespace {

using vx::fuzz::TaggedFiles;

constexpr std::size_t max_files = 8;

bool is_given_block(const TaggedFiles& given, const std::string& bytes) {
    return std::any_of(given.blocks.begin(), given.blocks.end(),
                       [&](const std::string& b) { return b.compare(0, bytes.size(), bytes) == 0; });
}

void check_restored(const std::string& content, const TaggedFiles& given) {
    for (std::size_t at = 0; at < content.size(); at += vx::line_payload)
        FUZZ_CHECK(is_given_block(given, content.substr(at, vx::line_payload)));
}

// Data lines in rising block order, each carrying a given block (unless `given` is null), after the
// merge header when the primary's first header was there to become it, a trailer after them, and
// perhaps a check line for the lines merged, twice, and the header's copy.
void check_merge_file(const std::string& content, const TaggedFiles* given) {
    const auto lines = vx::fuzz::text_lines(content);
    FUZZ_CHECK(!lines.empty());
    for (const std::string& l : lines) FUZZ_CHECK(l.size() == vx::line_length && l.back() == '\n');
    std::size_t first = 0;
    if (vx::fuzz::text_tag(lines[0]) == vx::header_sequence && !vx::is_trailer_line(lines[0].c_str())) {
        vx::fuzz::WrittenHeader h;
        FUZZ_CHECK(vx::fuzz::read_written_header(lines[0].substr(4, vx::line_payload), h) && h.kind == "MER");
        first = 1;
    }
    std::size_t end = lines.size();
    // After a check line, its copy and (after a header) the header's copy close the file.
    const bool copied = first == 1 && end > 1 && vx::fuzz::text_tag(lines[end - 1]) == vx::header_copy_sequence;
    if (copied) {
        FUZZ_CHECK(lines[end - 1].compare(4, vx::line_payload, lines[0], 4, vx::line_payload) == 0);
        --end;
    }
    vx::PartCheck check;
    std::string last = lines[end - 1];
    const bool checked = vx::read_check_line(last.data(), vx::line_length, check);
    FUZZ_CHECK(checked == copied || first == 0);
    if (checked) {
        FUZZ_CHECK(end >= 2 && lines[end - 2] == lines[end - 1]);
        end -= 2;
    }
    FUZZ_CHECK(end > first && vx::is_trailer_line(lines[end - 1].c_str()));
    --end;
    if (checked) FUZZ_CHECK(check.first_block == 0 && check.block_count == end - first);
    std::int64_t previous = -1;
    for (std::size_t i = first; i < end; ++i) {
        char line[vx::line_buffer_size] = {};
        std::memcpy(line, lines[i].data(), vx::line_length);
        const std::uint16_t sequence = vx::decode_line(vx::LINE_DATA, line);
        FUZZ_CHECK(sequence > previous);  // a merge file holds at most 8192 blocks, so no number wraps
        previous = sequence;
        if (given) FUZZ_CHECK(is_given_block(*given, std::string(line + 4, vx::line_payload)));
    }
}

// A header of kind ERQ with the range count, the range lines tagged 0, 1, ... with pairs of seven hex
// digits that rise, never overlap and never end before they start, then the two closing lines, and
// the copy of the header and the range lines, the same texts under tags of their own.
void check_request(const std::string& content) {
    const auto lines = vx::fuzz::text_lines(content);
    FUZZ_CHECK(lines.size() >= 4);
    for (const std::string& l : lines) FUZZ_CHECK(l.size() == vx::line_length && l.back() == '\n');
    FUZZ_CHECK(vx::fuzz::text_tag(lines[0]) == vx::header_sequence);
    vx::fuzz::WrittenHeader h;
    FUZZ_CHECK(vx::fuzz::read_written_header(lines[0].substr(4, vx::line_payload), h) && h.kind == "ERQ");
    FUZZ_CHECK(h.base_block >= 1 && h.base_block <= vx::max_ranges);
    const int range_lines = vx::range_line_count(static_cast<int>(h.base_block));
    FUZZ_CHECK(lines.size() == 2 * static_cast<std::size_t>(range_lines) + 4);
    std::int64_t previous_last = -1;
    for (std::uint32_t i = 0; i < h.base_block; ++i) {
        const std::string& l = lines[1 + i / vx::ranges_per_line];
        FUZZ_CHECK(vx::fuzz::text_tag(l) == i / vx::ranges_per_line);
        const std::size_t at = 4 + 14 * (i % vx::ranges_per_line);
        std::uint32_t first = 0, last = 0;
        FUZZ_CHECK(vx::fuzz::read_field(l.substr(at, 7), 16, 7, first) && vx::fuzz::read_field(l.substr(at + 7, 7), 16, 7, last));
        FUZZ_CHECK(first <= last && std::int64_t{first} > previous_last);
        previous_last = last;
    }
    const std::uint16_t closing = static_cast<std::uint16_t>(vx::ranges_per_line * range_lines);
    FUZZ_CHECK(vx::fuzz::text_tag(lines[range_lines + 1]) == closing + 1);
    FUZZ_CHECK(vx::fuzz::text_tag(lines[range_lines + 2]) == closing + 2);
    FUZZ_CHECK(vx::fuzz::text_tag(lines[range_lines + 3]) == vx::header_copy_sequence);
    FUZZ_CHECK(lines[range_lines + 3].substr(4) == lines[0].substr(4));
    for (int r = 0; r < range_lines; ++r) {
        const std::string& copy = lines[static_cast<std::size_t>(range_lines + 4 + r)];
        FUZZ_CHECK(vx::fuzz::text_tag(copy) == vx::range_copy_sequence(range_lines, r));
        FUZZ_CHECK(copy.substr(4) == lines[static_cast<std::size_t>(1 + r)].substr(4));
    }
}

const std::map<std::string, std::string>& kept_files() {
    static const std::map<std::string, std::string> kept = {
        {"NOTES.TXT", "what the user keeps beside the parts\n"},
        {"DATA.ZIP", std::string(1000, 'k')},
    };
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    TaggedFiles given = vx::fuzz::build_tagged_files(data + 1, size - 1, max_files);
    // Each file as it stands or saved from a mail client, whose message the reader takes apart.
    if (control >> 6) {
        for (std::string& file : given.files)
            if (!file.empty()) file = vx::fuzz::as_sent(file, control >> 6);
        for (const std::string& file : given.files) vx::fuzz::note_blocks_read(given, file);
    }
    const std::size_t correction_count = std::min<std::size_t>(given.files.size() - 1, (control >> 2) & 3U);
    const std::size_t primary_count = given.files.size() - correction_count;
    vx::fuzz::FuzzRun f;
    for (std::size_t i = 0; i < given.files.size(); ++i) {
        if (given.files[i].empty()) continue;
        const bool primary = i < primary_count;
        char name[vx::name_capacity];
        vx::format_part_name(name, "DATA", primary ? 'L' : 'C',
                             static_cast<unsigned>(primary ? i + 1 : i - primary_count + 1));
        f.fs.files[name] = given.files[i];
    }
    const auto parts = f.fs.files;
    for (const auto& [name, content] : kept_files())
        if (name != "DATA.ZIP" || (control & 0x20U)) f.fs.files[name] = content;
    const auto before = f.fs.files;
    const bool agreed = (control & 0x10U) != 0;
    if (agreed) f.console.keys = "yyyy";
    const std::string keys = f.console.keys;
    const bool correction = (control & 1U) && parts.count("DATA.C01");
    const bool merge = correction && (control & 2U);
    std::vector<const char*> argv = {"vornix", correction ? "DATA.C01" : "DATA"};
    if (merge) argv.push_back("-m");
    const int code = f.main(argv);
    vx::fuzz::check_line_by_line_alike(f, code, before, keys, argv);

    const bool restored = !f.ended_early && code == 0 && !merge;
    // Blocks rebuilt from parity lines are no line's bytes: where a part announces parity lines, the
    // restored and merged files are judged without their blocks.
    const bool parity = std::any_of(parts.begin(), parts.end(), [](const auto& part) {
        for (const std::string& text : vx::fuzz::texts_as_read(part.second, true))
            for (const auto& readings : vx::fuzz::readings_per_line(text))
                for (const std::string& l : readings)
                    if (vx::fuzz::text_tag(l) == vx::stripe_layout_sequence) return true;
        return false;
    });
    // The restored file is the one file the run made or replaced beside the request and merge files.
    std::string restored_name;
    for (const auto& [name, content] : f.fs.files) {
        auto old = before.find(name);
        if (name == "DATA.ERR" || (merge && name == "DATA.L00") || (old != before.end() && old->second == content))
            continue;
        FUZZ_CHECK(restored && restored_name.empty());
        restored_name = name;
    }
    if (restored) {
        // Made from a header as our encoder writes it, with the name and size it records.
        FUZZ_CHECK(!restored_name.empty());
        const std::string& content = f.fs.files[restored_name];
        // The index takes a part where it finds it, so that header may stand in any of the files given.
        // A primary part came: NAME.L01, or a later one standing in for it when it was lost.
        FUZZ_CHECK(std::any_of(parts.begin(), parts.end(),
                               [](const auto& file) { return file.first.compare(0, 6, "DATA.L") == 0; }));
        FUZZ_CHECK(std::any_of(parts.begin(), parts.end(), [&](const auto& file) {
            const auto headers = vx::fuzz::written_headers(file.second);
            return std::any_of(headers.begin(), headers.end(), [&](const vx::fuzz::WrittenHeader& h) {
                return vx::fuzz::same_name(h.name, restored_name) && h.file_size == content.size();
            });
        }));
        if (!parity) check_restored(content, given);
    }
    for (const auto& [name, content] : before) {
        auto it = f.fs.files.find(name);
        const bool same = it != f.fs.files.end() && it->second == content;
        if (!same) FUZZ_CHECK(restored && agreed && !parts.count(name) && name == restored_name);
    }
    for (const auto& [name, content] : f.fs.files) {
        if (before.count(name) && name != restored_name) continue;
        FUZZ_CHECK(vx::fuzz::is_written_name(name));
        if (name == "DATA.ERR") {
            FUZZ_CHECK(!f.ended_early && code == 1);
            check_request(content);
        } else if (name == "DATA.L00" && name != restored_name) {
            FUZZ_CHECK(merge && (code == 0 || code == 1));
            check_merge_file(content, parity ? nullptr : &given);
        }
    }
    if (f.ended_early) FUZZ_CHECK(code != 0 && code != 1 && !f.console.err_text.empty());
    if (!f.ended_early && code == 1) FUZZ_CHECK(f.fs.files.count("DATA.ERR"));
    return 0;
}
