// The identity of a correction part whose header is lost, from any lines: the part file DATA.C01,
// the receiver's request DATA.ERR and perhaps another part's header. Whatever they hold, an
// identity given is one a header line could carry, of the part asked about, and it agrees with
// every source that gives a field: the sibling header, and the part's sound check lines and header
// copies.
#include <cstring>
#include <optional>
#include <string>

#include "decode/correction_identity.hpp"
#include "decode/decode_session.hpp"
#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const auto files = vx::fuzz::split_files(data + 1, size - 1, 3);
    vx::fuzz::FuzzRun f;
    if (!files.empty()) f.fs.files["DATA.C01"] = files[0];
    if (files.size() > 1 && (control & 1U)) f.fs.files["DATA.ERR"] = files[1];
    std::snprintf(f.run->base_name, sizeof f.run->base_name, "%s", "DATA");
    // The sibling: the header text of the third file's first line, when it parses.
    std::optional<vx::PartHeader> sibling;
    if (files.size() > 2 && files[2].size() >= 4 + vx::line_payload) {
        vx::PartHeader h;
        if (vx::parse_header_text(files[2].data() + 4, vx::line_payload, h) == 8) sibling = h;
    }
    const unsigned number = 1 + ((control >> 1) & 3U);
    vx::DecodeSession session(*f.run);
    const std::optional<vx::PartHeader> got =
        vx::correction_part_identity(session, number, "DATA.C01", sibling ? &*sibling : nullptr);
    if (!got) return 0;
    FUZZ_CHECK(got->part_number == number && number <= got->part_count);
    char text[vx::line_payload + 1];
    vx::format_header_text(text, *got, "COR");
    vx::PartHeader reread;
    FUZZ_CHECK(vx::parse_header_text(text, vx::line_payload, reread) == 8);
    if (sibling) {
        FUZZ_CHECK(std::strcmp(sibling->name, got->name) == 0 && sibling->file_time == got->file_time &&
                   sibling->file_size == got->file_size && sibling->lines_per_part == got->lines_per_part &&
                   sibling->part_count == got->part_count && sibling->encode_time == got->encode_time);
    }
    // Every sound check line of the part, up to its first header line, gives the identity's time
    // and base block: the part's text as the reader takes it, carriage returns dropped, up to a
    // Ctrl-Z.
    std::string text_of_part;
    for (char c : files[0]) {
        if (c == '\x1a') break;
        if (c != '\r') text_of_part += c;
    }
    int lines = 0;
    for (std::size_t at = 0; at < text_of_part.size() && lines < vx::max_check_blocks + 64; ++lines) {
        const std::size_t end = text_of_part.find('\n', at);
        if (end == std::string::npos) break;
        if (end - at + 1 == vx::line_length) {
            char line[vx::line_buffer_size] = {};
            std::memcpy(line, text_of_part.data() + at, vx::line_length);
            char tagged[vx::line_buffer_size];
            std::memcpy(tagged, line, sizeof tagged);
            vx::PartHeader h;
            if (vx::decode_line(vx::LINE_TEXT, tagged) == vx::header_sequence &&
                vx::parse_header_text(line + 4, vx::line_payload, h) == 8)
                break;
            vx::PartCheck check;
            if (vx::is_check_line_text(line) && vx::read_check_line(line, vx::line_length, check))
                FUZZ_CHECK(check.encode_time == got->encode_time && check.first_block == got->base_block);
        }
        at = end + 1;
    }
    return 0;
}
