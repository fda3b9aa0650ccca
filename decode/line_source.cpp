#include "decode/line_source.hpp"

namespace vx::detail {
namespace {
constexpr int piece_length = line_buffer_size - 1;

bool has_high_byte(const char* text, int length) {
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}
}  // namespace

int read_piece(InputStream& s, Stream& file, char* line, const char*& whole, std::size_t& whole_length) {
    whole = nullptr;
    if (s.long_offset < s.long_length) {
        int n = s.long_length - s.long_offset;
        if (n > piece_length) n = piece_length;
        std::memcpy(line, s.long_line + s.long_offset, static_cast<std::size_t>(n));
        line[n] = 0;
        s.long_offset += n;
        return n;
    }
    const int length = file.read_line(line, line_buffer_size);
    if (length < 0 || length == line_length || !has_high_byte(line, length)) return length;
    if (line[length - 1] == '\n') {
        // 76 characters in UTF-8 with at least one outside ASCII take 78 bytes or more.
        if (length > line_length) {
            whole = line;
            whole_length = static_cast<std::size_t>(length);
        }
        return length;
    }
    if (length < piece_length) return length;  // the file ends without a newline
    // The rest of the line, up to the longest that 76 re-encoded characters can take. The buffer is
    // a whole number of pieces, so that a still longer line goes on in the same pieces as before.
    static_assert((long_line_capacity - 1) % piece_length == 0 && long_line_capacity - 1 >= 3 * 76 + 3 + 1);
    std::memcpy(s.long_line, line, piece_length);
    const int rest = file.read_line(s.long_line + piece_length, long_line_capacity - piece_length);
    s.long_length = piece_length + (rest > 0 ? rest : 0);
    s.long_offset = piece_length;
    if (s.long_line[s.long_length - 1] == '\n') {
        whole = s.long_line;
        whole_length = static_cast<std::size_t>(s.long_length);
    }
    return length;
}

}  // namespace vx::detail
