// The line codec: one 72-byte block or 72 characters of text into a 77-character line, and back.
#pragma once

#include <cstdint>

#include "format/check_code.hpp"

namespace vx {

enum LineMode : int { LINE_TEXT = 0, LINE_DATA = 1 };

constexpr int line_payload = 72;       // bytes of a block, characters of a text line
constexpr int line_length = 77;        // 76 characters and the newline, as read
constexpr int line_buffer_size = 80;   // a whole line with its terminator, and the read limit + 1
constexpr std::uint16_t header_sequence = 8191;
// A copy of a header line (of a part or a request), written after every line that today's readers
// read, so that a reader who lost the header has it again; no header search takes it for one.
constexpr std::uint16_t header_copy_sequence = 8188;

// Turns bytes 4..75 of `line` (a block in data mode, text in text mode) into a finished line in place:
// the tag digits at 0..3, the payload digits (data mode), the newline at 76 and a terminator at 77.
// Only the low 13 bits of `sequence` count.
void encode_line(LineMode mode, char* line, std::uint16_t sequence);

// Decodes a line as read (at least its first 76 characters) in place and returns crc13 of the payload
// XOR the tag: the sequence number for a sound line, anything else for a damaged or misplaced one.
// Bytes from 76 on are not looked at.
std::uint16_t decode_line(LineMode mode, char* line);

// The reference form of both, one step of the written rule at a time; the routines above are
// checked against it over random inputs.
void encode_line_reference(LineMode mode, char* line, std::uint16_t sequence);
std::uint16_t decode_line_reference(LineMode mode, char* line);

}  // namespace vx
