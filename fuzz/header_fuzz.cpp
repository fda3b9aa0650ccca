// The search for and the parsing of a part header, on any text: parse_header_text on its own, and
// read_first_header on the input as the first part of a sequence (or as a request file) in memory.
#include <cstring>
#include <memory>
#include <optional>

#include "decode/stream_reader.hpp"
#include "input/part_header.hpp"
#include "format/layout.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

constexpr std::uint32_t sentinel = 0xA5A5A5A5U;

vx::PartHeader sentinel_header() {
    vx::PartHeader h;
    std::memcpy(h.name, "untouched", 10);
    h.file_time = h.file_size = h.base_block = h.encode_time = sentinel;
    h.part_number = h.part_count = h.lines_per_part = 0xA5A5;
    return h;
}

bool same_fields(const vx::PartHeader& a, const vx::PartHeader& b) {
    return std::strcmp(a.name, b.name) == 0 && a.file_time == b.file_time && a.file_size == b.file_size &&
           a.part_number == b.part_number && a.part_count == b.part_count && a.lines_per_part == b.lines_per_part &&
           a.base_block == b.base_block && a.encode_time == b.encode_time;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void check_parse(const char* text, std::size_t length) {
    vx::PartHeader h = sentinel_header();
    const vx::PartHeader before = h;
    const int fields = vx::parse_header_text(text, length, h);
    FUZZ_CHECK(fields >= 0 && fields <= 8);
    FUZZ_CHECK(strnlen(h.name, sizeof h.name) <= 12);
    if (fields >= 1) {
        FUZZ_CHECK(h.name[0] != 0);
        for (const char* p = h.name; *p; ++p) FUZZ_CHECK(!is_blank(*p));
    } else {
        FUZZ_CHECK(std::strcmp(h.name, before.name) == 0);
    }
    // A field that does not parse keeps its value, and so does every field after it.
    if (fields < 2) FUZZ_CHECK(h.file_time == sentinel);
    if (fields < 3) FUZZ_CHECK(h.file_size == sentinel);
    if (fields < 4) FUZZ_CHECK(h.part_number == before.part_number);
    if (fields < 5) FUZZ_CHECK(h.part_count == before.part_count);
    if (fields < 6) FUZZ_CHECK(h.lines_per_part == before.lines_per_part);
    if (fields < 7) FUZZ_CHECK(h.base_block == sentinel);
    if (fields < 8) FUZZ_CHECK(h.encode_time == sentinel);

    // A header whose fields fit their columns is written and read back as the same fields.
    if (fields == 8 && h.file_size <= 9999999 && h.part_number <= 0xFF && h.part_count <= 0xFF &&
        h.lines_per_part <= 9999 && h.base_block <= 0xFFFFFFF) {
        char line[vx::line_buffer_size] = {};
        vx::format_header_text(line + 4, h, "ORG");
        vx::PartHeader back = sentinel_header();
        FUZZ_CHECK(vx::parse_header_text(line + 4, vx::line_payload, back) == 8);
        FUZZ_CHECK(same_fields(h, back));
    }
}

void check_read_header(const std::string& content, int k, bool merge) {
    vx::fuzz::FuzzRun f;
    vx::RunContext& run = *f.run;
    const char* name = k == 2 ? "DATA.ERR" : "DATA.L01";
    f.fs.files[name] = content;
    std::snprintf(run.file_slots[k].file_name, vx::name_capacity, "%s", name);
    FUZZ_CHECK(run.file_slots[k].file.open_read(f.fs, name, vx::Stream::Mode::text));
    run.settings.merge_mode = merge;

    // A part file starts its stream as the decoder starts it; a request file is read by a reader
    // of its own, as the request service reads it.
    const auto owned = std::make_unique<vx::DecodeSession>(run);
    vx::DecodeSession& session = *owned;
    const auto request_reader = std::make_unique<vx::PartReader>();
    int result = 0;
    if (k == 2) {
        const std::optional<vx::PartHeader> h = vx::find_header(*request_reader, run.file_slots[k].file, run.file_slots[k].file_name, run.console);
        if (h) vx::keep_header(*request_reader, *h);
        result = h ? 0 : -1;
    } else {
        result = vx::start_stream(session, k);
    }
    const vx::PartReader& s = k == 2 ? *request_reader : session.readers[k];
    if (result != 0) {
        FUZZ_CHECK(result == -1);
        char message[128];
        std::snprintf(message, sizeof message, "\aNo valid header found within first 20 lines of file  '%12s'\n", name);
        // A first part may have one line more, saying what its lines look like.
        const std::string& err = f.console.err_text;
        FUZZ_CHECK(err.compare(0, std::strlen(message), message) == 0);
        std::string hint = err.substr(std::strlen(message));
        // ... and one more when the file was also read as a bare base64 or quoted-printable body.
        for (const char* bare : {"It was also read as a base64 body saved without its header block: no header in it either.\n",
                                 "It was also read as a quoted-printable body saved without its header block: no header in it either.\n"}) {
            const std::size_t n = std::strlen(bare);
            if (hint.size() >= n && hint.compare(hint.size() - n, n, bare) == 0) {
                hint.resize(hint.size() - n);
                break;
            }
        }
        FUZZ_CHECK(hint.empty() ||
                   hint == "Its lines look as if they lost their eighth bit on the way: the parts need an 8-bit channel.\n"
                           "Ask the sender for parts written with -u, as UTF-8 text.\n" ||
                   hint == "Its lines look re-encoded on the way in a form that cannot be read back.\n");
        FUZZ_CHECK(!session.merge_header_ready);
        return;
    }
    FUZZ_CHECK(f.console.err_text.empty());
    FUZZ_CHECK(strnlen(s.header.name, sizeof s.header.name) <= 12);
    if (k != 2) FUZZ_CHECK(session.cursors[k].in_sequence == (s.header.part_number == 1));
    FUZZ_CHECK(session.merge_header_ready == (merge && k == 0 && s.header.part_number == 1));
    if (session.merge_header_ready) {
        // The merge header is a sound header line of its own, carrying the primary's fields.
        char line[vx::line_buffer_size];
        std::memcpy(line, session.header_line, sizeof line);
        FUZZ_CHECK(std::strlen(line) == vx::line_length);
        FUZZ_CHECK(vx::decode_line(vx::LINE_TEXT, line) == vx::header_sequence);
        vx::PartHeader merged = sentinel_header();
        const int fields = vx::parse_header_text(line + 4, vx::line_payload, merged);
        if (s.header.name[0]) {
            FUZZ_CHECK(fields >= 2);
            FUZZ_CHECK(std::strcmp(merged.name, s.header.name) == 0 && merged.file_time == s.header.file_time);
            // A size or base block wider than its column pushes the fields after it along.
            if (session.file_size <= 9999999 && s.header.base_block <= 0xFFFFFFF) {
                FUZZ_CHECK(fields == 8);
                FUZZ_CHECK(merged.file_size == session.file_size && merged.part_number == 1 && merged.part_count == 1);
                FUZZ_CHECK(merged.lines_per_part == 8160 && merged.base_block == s.header.base_block);
                FUZZ_CHECK(merged.encode_time == s.header.encode_time);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    check_parse(content.data(), content.size());
    // The payload of the first line as the reader hands it over: from the fifth character, 72 of them.
    if (content.size() >= 4) check_parse(content.data() + 4, std::min<std::size_t>(content.size() - 4, vx::line_payload));
    check_read_header(content, (control & 2U) ? 2 : 0, (control & 1U) != 0);
    return 0;
}
