// The index of part headers on any file: as it stands, or saved as a mail message. Every header it
// keeps must read back from its place as the very header line it noted, the copies kept and the
// parts chosen stay within their bounds, and a part's end never lies before its start.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/mail_wrap.hpp"
#include "input/line_source.hpp"
#include "input/part_index.hpp"
#include "tests/support/memory_file_system.hpp"

namespace {

void check_index(const std::string& content) {
    vx::test::MemoryFileSystem fs;
    fs.files["DATA.L01"] = content;
    vx::PartIndex index("DATA");
    FUZZ_CHECK(index.add_file(fs, "DATA.L01"));
    FUZZ_CHECK(index.parts().size() <= index.headers());
    for (const vx::IndexedEncoding& e : index.encodings())
        for (const auto& copies : e.copies) FUZZ_CHECK(copies.size() <= static_cast<std::size_t>(vx::max_kept_copies));
    for (const vx::IndexedPart& p : index.parts()) {
        FUZZ_CHECK(p.file == 0);
        FUZZ_CHECK(p.end.offset == UINT64_MAX || p.at < p.end);
        // Reading restarts at the header line itself.
        vx::Stream file;
        FUZZ_CHECK(file.open_read(fs, "DATA.L01", vx::Stream::Mode::text));
        auto s = std::make_unique<vx::PartReader>();
        const bool placed = p.at.mail >= 0 ? vx::resume_mail(*s, file, index.mail_state(p.at.mail), p.switched,
                                                             p.at.offset, p.at.skip)
                                           : file.seek(p.at.offset);
        FUZZ_CHECK(placed);
        char line[vx::line_buffer_size];
        auto is_header = [](char* c) { return vx::decode_line(vx::LINE_TEXT, c) == vx::header_sequence; };
        FUZZ_CHECK(vx::read_part_line(*s, file, line, is_header) == vx::line_length);
        vx::PartHeader h;
        FUZZ_CHECK(vx::parse_header_text(line + 4, vx::line_payload, h) == 8);
        FUZZ_CHECK(std::memcmp(&h.name, &p.header.name, sizeof h.name) == 0 && h.part_number == p.header.part_number &&
                   h.base_block == p.header.base_block && h.encode_time == p.header.encode_time);
        // A check line is kept only for the part it belongs to.
        FUZZ_CHECK(!p.check_seen || (p.check.encode_time == p.header.encode_time && p.check.first_block == p.header.base_block));
    }
    const vx::IndexedChoice choice = vx::choose_sequence(index, "DATA", 0);
    for (const vx::IndexedSequence* seq : {&choice.primary, &choice.correction})
        for (int n = 1; n <= vx::max_part_number; ++n)
            if (seq->parts[n]) FUZZ_CHECK(seq->parts[n]->header.part_number == n && n <= seq->highest);
    // A part read with the layout voted starts where that layout puts it.
    for (int n = 1; choice.layout.voted && n <= vx::max_part_number; ++n)
        if (const vx::IndexedPart* p = choice.primary.parts[n]; p && p->header.lines_per_part != choice.layout.lines_per_part)
            FUZZ_CHECK(p->header.base_block == static_cast<std::uint32_t>(n - 1) * choice.layout.lines_per_part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    check_index(vx::fuzz::as_sent(content, control));
    return 0;
}
