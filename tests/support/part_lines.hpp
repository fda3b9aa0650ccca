// Lines and part files built to order, and edits of part files written by the real binary, so that a
// test can give the decoder exactly the damage it wants to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/layout.hpp"
#include "format/line_codec.hpp"

namespace vx::test {

// The 72 bytes that block `block` carries in a built part: every byte depends on the block number,
// so a block delivered in the place of another is told apart. `variant` gives other bytes for the
// same number (an impostor line).
std::string sample_block(std::int32_t block, int variant = 0);

// The header that the built parts of DATA.ZIP carry: part `number` of `count`, from block `base`,
// 20,000 bytes, 200 lines per part, recorded stamp 0x2A432083, encoded at 0x5D965410.
PartHeader sample_header(int number, int count, std::uint32_t base);

// Finished 77-character lines (newline included).
std::string make_data_line(const std::string& bytes72, std::uint16_t sequence);
std::string make_text_line(const std::string& text72, std::uint16_t sequence);
std::string make_header_line(const PartHeader& header, const char* kind = "ORG");
std::string make_trailer_line(const char* name, std::uint32_t encode_time, std::uint16_t sequence);

// What decode_line gives for a copy of `line`, and the 72 payload bytes it decodes to.
std::uint16_t line_value(const std::string& line, LineMode mode);
std::string line_payload_bytes(const std::string& line, LineMode mode);

// The header fields of a header line (a line as written; its tag is not checked).
PartHeader parse_header(const std::string& line);

// The index of the header line among `lines`: 77 characters and text tag 8191. -1 when none.
int header_index(const std::vector<std::string>& lines);

// Rewrites the header line of a part file's text through `edit`, keeping its kind.
std::string edit_header(const std::string& part, const std::function<void(PartHeader&)>& edit);

// A copy of `line` with one character changed so that it still has 77 characters but its data-mode
// decoding satisfies `wanted`; the first such change found, scanning positions and digits in order.
std::string damage_line_to(const std::string& line, const std::function<bool(std::uint16_t)>& wanted);

}  // namespace vx::test
