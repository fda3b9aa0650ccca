// Serving a request file, on any request: the whole program run on NAME.ERR in memory, beside a
// source file. A refused request leaves no file behind; a served one yields correction parts whose
// every line is sound and carries the source's bytes of its block, in rising block order.
#include <cstring>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// A range pair is two fields of exactly seven upper-case hex digits, as the writer puts them; any
// other text is no pair. Where it holds, the C library reads the same values.
void check_range_pair(const std::uint8_t* data, std::size_t size) {
    char text[40] = {};
    std::size_t length = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, length);
    bool sound = length >= 14;
    for (std::size_t i = 0; i < 14 && sound; ++i) sound = text[i] != 0 && std::strchr("0123456789ABCDEF", text[i]);
    std::uint32_t first = 0, last = 0;
    const bool parsed = vx::parse_range_pair(text, length, first, last);
    FUZZ_CHECK(parsed == sound);
    unsigned c_first = 0, c_last = 0;
    if (parsed) FUZZ_CHECK(std::sscanf(text, "%7X%7X", &c_first, &c_last) == 2 && first == c_first && last == c_last);
}

void check_served_parts(const vx::fuzz::FuzzRun& f) {
    std::vector<std::string> parts;
    for (unsigned number = 1; number <= 0xFF; ++number) {
        char name[vx::name_capacity];
        vx::format_part_name(name, "DATA", 'C', number);
        auto it = f.fs.files.find(name);
        if (it == f.fs.files.end()) break;
        parts.push_back(it->second);
    }
    std::int64_t previous_block = -1;
    std::string source_name;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        auto lines = vx::fuzz::text_lines(parts[p]);
        // Header, at least one data line, trailer, check line, its copy and the header's copy.
        FUZZ_CHECK(lines.size() >= 6);
        for (const std::string& l : lines) FUZZ_CHECK(l.size() == vx::line_length && l.back() == '\n');
        FUZZ_CHECK(lines.back().substr(4) == lines.front().substr(4));
        lines.pop_back();
        const std::string check_copy = lines.back();
        lines.pop_back();
        FUZZ_CHECK(check_copy == lines.back());
        char line[vx::line_buffer_size] = {};
        std::memcpy(line, lines.front().data(), vx::line_length);
        FUZZ_CHECK(vx::decode_line(vx::LINE_TEXT, line) == vx::header_sequence);
        vx::PartHeader h;
        FUZZ_CHECK(vx::parse_header_text(line + 4, vx::line_payload, h) == 8);
        FUZZ_CHECK(h.part_number == p + 1 && h.part_count == parts.size());
        if (p == 0) source_name = h.name;
        FUZZ_CHECK(source_name == h.name);
        auto source = f.fs.files.find(source_name);
        FUZZ_CHECK(source != f.fs.files.end());
        FUZZ_CHECK(h.file_size == source->second.size());
        std::uint16_t sequence = 0;
        for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
            std::memcpy(line, lines[i].data(), vx::line_length);
            sequence = vx::decode_line(vx::LINE_DATA, line);
            const std::int64_t block = std::int64_t{h.base_block} + sequence;
            FUZZ_CHECK(block > previous_block);
            FUZZ_CHECK(block * vx::line_payload < static_cast<std::int64_t>(source->second.size()));
            std::size_t offset = static_cast<std::size_t>(block) * vx::line_payload;
            std::size_t bytes = std::min<std::size_t>(vx::line_payload, source->second.size() - offset);
            FUZZ_CHECK(std::memcmp(line + 4, source->second.data() + offset, bytes) == 0);
            previous_block = block;
        }
        std::memcpy(line, lines[lines.size() - 2].data(), vx::line_length);
        FUZZ_CHECK(vx::is_trailer_line(line));
        FUZZ_CHECK(vx::decode_line(vx::LINE_TEXT, line) == ((sequence + 1) & 0x1FFF));
        vx::PartCheck check;
        std::memcpy(line, lines.back().data(), vx::line_length);
        FUZZ_CHECK(vx::read_check_line(line, vx::line_length, check));
        FUZZ_CHECK(check.first_block == h.base_block && check.block_count == lines.size() - 3);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_range_pair(data, size);

    vx::fuzz::FuzzRun f;
    const std::string request(reinterpret_cast<const char*>(data), size);
    f.fs.files["DATA.ERR"] = request;
    f.fs.files["DATA.ZIP"] = vx::fuzz::served_source();
    f.fs.times["DATA.ZIP"] = 0x5D96548E;  // the date the seeds' requests record, so that they are served
    const int code = f.main({"vornix", "DATA.ERR"});
    // The inputs are only read.
    FUZZ_CHECK(f.fs.files["DATA.ERR"] == request && f.fs.files["DATA.ZIP"] == vx::fuzz::served_source());
    if (f.ended_early) {
        // Refused before any correction part was written, and nothing left behind.
        FUZZ_CHECK(code == 2 || code == 3 || code == 10);
        FUZZ_CHECK(f.fs.files.size() == 2);
        FUZZ_CHECK(!f.console.err_text.empty());
        return 0;
    }
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(f.fs.files.count("DATA.C00") == 0);
    check_served_parts(f);
    return 0;
}
