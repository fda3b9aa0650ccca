// Name lines, on any text: parse_name_text on its own, with the oracle that a line it takes is the
// very line the writer makes of what it read; the pieces of every 72 characters gathered into a name;
// name_fault on any bytes; and the part file reader of name lines on the input as a part in memory,
// against what the index of part headers saw of name lines in it.
#include <cstring>

#include "format/name_line.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/name_lines.hpp"
#include "input/part_index.hpp"

namespace {

void check_line(const char* text, std::size_t length, vx::NameAssembly& pieces) {
    vx::NamePiece piece;
    if (!vx::parse_name_text(text, length, piece)) return;
    FUZZ_CHECK(piece.index >= 1 && piece.index <= piece.count && piece.count <= vx::max_name_lines);
    FUZZ_CHECK(piece.length >= 1 && piece.length <= vx::name_bytes_per_line);
    FUZZ_CHECK(piece.index == piece.count || piece.length == vx::name_bytes_per_line);
    // Canonical: the piece placed in a name of its count writes the same text again.
    unsigned char name[vx::max_name_lines * vx::name_bytes_per_line] = {};
    const std::size_t from = static_cast<std::size_t>(piece.index - 1) * vx::name_bytes_per_line;
    std::memcpy(name + from, piece.bytes, piece.length);
    const std::size_t length_of_name = piece.index == piece.count ? from + piece.length
                                                                  : static_cast<std::size_t>(piece.count) * vx::name_bytes_per_line;
    if (vx::name_line_count(length_of_name) == piece.count) {
        char again[vx::line_payload];
        vx::format_name_text(again, name, length_of_name, piece.index);
        FUZZ_CHECK(std::memcmp(again, text, vx::line_payload) == 0);
    }
    pieces.add(piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    vx::NameAssembly pieces;
    for (std::size_t at = 0; at + vx::line_payload <= content.size(); at += vx::line_payload)
        check_line(content.data() + at, vx::line_payload, pieces);
    if (pieces.complete()) {
        unsigned char name[vx::max_name_lines * vx::name_bytes_per_line];
        const std::size_t n = pieces.take(name);
        FUZZ_CHECK(n >= 1 && n <= sizeof name);
        vx::name_fault(name, n);
    }
    const vx::NameFault fault = vx::name_fault(data, size);
    if (fault == vx::NameFault::none) {
        FUZZ_CHECK(size >= 1 && size <= vx::max_sent_name && data[0] != '.' && data[0] != '-');
        FUZZ_CHECK(std::memchr(data, '/', size) == nullptr);
    }

    // The input as a part file: whatever its name lines say, a name comes back only whole.
    vx::fuzz::FuzzRun f;
    f.fs.files["DATA.L01"] = content;
    vx::PartHeader header;
    std::string sent;
    if (vx::first_header_and_name(f.run->fs, "DATA.L01", header, sent)) {
        FUZZ_CHECK(header.name[0] != 0);
        FUZZ_CHECK(sent.size() <= vx::max_name_lines * vx::name_bytes_per_line);
        FUZZ_CHECK(vx::sent_name_in(f.run->fs, "DATA.L01", header) == sent);
    } else {
        FUZZ_CHECK(sent.empty());
    }
    // Where the index read the file as the name search does and met no name line, the search finds
    // no name, which is what lets a decode leave it out.
    vx::PartIndex index;
    if (index.add_file(f.run->fs, "DATA.L01") && index.files()[0].read_as_names_are && index.files()[0].name_lines == 0)
        FUZZ_CHECK(sent.empty());
    return 0;
}
