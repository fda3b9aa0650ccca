// Name lines: the name of the source as it was typed, its bytes as they are, in base64 over one or
// more text lines after the last line of every part. A reader of the header alone gets the recorded
// 8.3 name, and no reader takes a name line for a header, trailer, check or data line: its tag value
// is its own and its text starts with a mark that no other line has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

constexpr std::uint16_t name_sequence = 8187;
// The longest name a Linux directory holds.
constexpr std::size_t max_sent_name = 255;
// " VORNIX ## NAME i/n ", then 52 base64 characters: 39 bytes of the name per line.
constexpr std::size_t name_mark_length = 20;
constexpr std::size_t name_bytes_per_line = 39;
constexpr int max_name_lines = static_cast<int>((max_sent_name + name_bytes_per_line - 1) / name_bytes_per_line);
static_assert(max_name_lines == 7 && name_mark_length + name_bytes_per_line / 3 * 4 == 72);

// The lines a name of `length` bytes takes (1 to 255 bytes).
constexpr int name_line_count(std::size_t length) {
    return static_cast<int>((length + name_bytes_per_line - 1) / name_bytes_per_line);
}

// Line `index` (1 to name_line_count) of the name's lines: 72 characters, blanks after the base64.
void format_name_text(char* text, const unsigned char* name, std::size_t length, int index);

// Whether the characters right after a line's tag are a name line's mark.
bool is_name_line_text(const char* line);

// One name line as read.
struct NamePiece {
    int index = 0;  // 1 to count
    int count = 0;  // 1 to 7
    unsigned char bytes[name_bytes_per_line] = {};
    std::size_t length = 0;
};

// Reads the 72 characters strictly: the mark with an index of 1 to a count of at most 7, base64 in
// its canonical form (39 whole bytes on every line but the last, padding only at the end), then
// blanks to the end. False for anything else.
bool parse_name_text(const char* text, std::size_t length, NamePiece& piece);

// The pieces of one name, gathered in any order. A piece that disagrees with the count of those
// before it is not taken.
class NameAssembly {
public:
    void add(const NamePiece& piece);
    bool complete() const;
    // The name, once complete: its bytes and their number.
    std::size_t take(unsigned char* out) const;

private:
    NamePiece pieces_[max_name_lines];
    bool have_[max_name_lines] = {};
    int count_ = 0;
};

// Why a name sent is not taken for the restored file, or none.
enum class NameFault { none, empty, too_long, slash, dot_dot, control, leading_dash, leading_dot, not_utf8 };

// Whether the name may become a file in the current directory: 1 to 255 bytes, no '/', not "..", no
// control byte (C0, DEL or C1, escape included), not beginning with '-' or '.', valid UTF-8 (no
// overlong forms, no surrogates, nothing past U+10FFFF).
NameFault name_fault(const unsigned char* name, std::size_t length);

// What the fault is, in a few words for a message.
const char* name_fault_text(NameFault fault);

}  // namespace vx
