#include "input/name_lines.hpp"

#include <cstring>
#include <memory>

#include "format/name_line.hpp"
#include "input/line_source.hpp"

namespace vx {
namespace {

bool same_encoding(const PartHeader& a, const PartHeader& b) {
    return std::strcmp(a.name, b.name) == 0 && a.file_time == b.file_time && a.encode_time == b.encode_time;
}

// Reads the file through for the name lines of one encoding: `of`, or when it is null the first
// header's, which goes into `first`.
std::string scan_names(FileSystem& fs, const char* part_name, const PartHeader* of, PartHeader* first) {
    Stream file;
    if (!file.open_read(fs, part_name, Stream::Mode::text)) return "";
    auto stream = std::make_unique<PartReader>();
    PartReader& s = *stream;
    char line[line_buffer_size];
    int length = file.read_line(line, line_buffer_size);
    if (!file.seek(0)) return "";
    if (length > 0 && mail_starts_message(line, static_cast<std::size_t>(length))) begin_mail(s, line, length);
    auto fits = [](char* candidate) {
        const int tag = decode_line(LINE_TEXT, candidate);
        return tag == name_sequence || tag == header_sequence || tag == header_copy_sequence;
    };
    bool have_header = false, in_encoding = false;
    NameAssembly pieces;
    while ((length = read_part_line(s, file, line, fits)) >= 0) {
        // Headers and name lines both open with this mark: no other line's tag is worth decoding.
        if (length != line_length || std::memcmp(line + 4, " VORNIX ", 8) != 0) continue;
        const int tag = decode_line(LINE_TEXT, line);
        // A header's copy, which closes its part (or request) before the name lines, stands in for a
        // header lost.
        if (tag == header_sequence || tag == header_copy_sequence) {
            PartHeader h;
            if (parse_header_text(line + 4, line_payload, h) != 8) continue;
            if (!of && !have_header) *first = h;
            have_header = true;
            in_encoding = same_encoding(h, of ? *of : *first);
        } else if (tag == name_sequence && in_encoding) {
            NamePiece piece;
            if (!parse_name_text(line + 4, line_payload, piece)) continue;
            pieces.add(piece);
            if (pieces.complete()) {
                unsigned char bytes[max_sent_name + name_bytes_per_line];
                const std::size_t n = pieces.take(bytes);
                return std::string(reinterpret_cast<const char*>(bytes), n);
            }
        }
    }
    if (first && !have_header) first->name[0] = 0;
    return "";
}

}  // namespace

std::string sent_name_in(FileSystem& fs, const char* part_name, const PartHeader& of) {
    return scan_names(fs, part_name, &of, nullptr);
}

bool first_header_and_name(FileSystem& fs, const char* part_name, PartHeader& header, std::string& name) {
    header = PartHeader{};
    name = scan_names(fs, part_name, nullptr, &header);
    return header.name[0] != 0;
}

}  // namespace vx
