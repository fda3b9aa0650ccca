/*
 * Turns mail text, fed in pieces of a line or less, into the decoded text of its content parts.
 * MailState carries everything that must outlast a call, from the header field being gathered and
 * the stack of multipart boundaries to half-decoded base64, quoted-printable and format=flowed
 * text. The first piece of a line decides whether it is header, boundary, content or nothing, and
 * the later pieces of that line follow the decision. Content then goes through the decoder of its
 * transfer encoding into Output, which drops carriage returns and joins flowed lines. A caller
 * makes a state, feeds the text in order, and calls mail_finish last to get what is still held
 * back.
 */
#include "format/mail_message.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vx {
namespace {

// Outside the range 0 to 63 of real digits, so one table lookup gives both the value and the
// validity of a character.
constexpr unsigned char not_base64 = 0xFF;
constexpr std::array<unsigned char, 256> make_base64_value() {
    std::array<unsigned char, 256> value{};
    for (auto& v : value) v = not_base64;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    return value;
}
constexpr std::array<unsigned char, 256> base64_value = make_base64_value();
static_assert(base64_value['A'] == 0 && base64_value['/'] == 63 && base64_value['='] == not_base64);

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// Only `text` is folded, so `word` must be given in lower case or it can never match an upper-case
// letter.
bool equal_folded(const char* text, std::size_t length, const char* word) {
    const std::size_t n = std::strlen(word);
    if (length != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// The length of a header field's name when `text` opens one: printable characters but the colon,
// then a colon. 0 otherwise.
std::size_t field_name_length(const char* text, std::size_t length) {
    // "Subject: hi" gives 7. A space before the colon ends the search with 0, so the "From " line
    // of a mailbox is not taken for a field, nor is a line that opens with a colon.
    std::size_t i = 0;
    while (i < length && text[i] != ':') {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x21 || c > 0x7E) return 0;
        ++i;
    }
    return i > 0 && i < length ? i : 0;
}

bool is_from_line(const char* text, std::size_t length) { return length >= 5 && std::memcmp(text, "From ", 5) == 0; }

// The boundary's length when `text` (without its newline) is a line that a multipart body saved
// without its header block opens with: "--" and 1 to 70 characters MIME allows in a boundary, the
// last not a blank. 0 otherwise.
std::size_t opening_boundary_length(const char* text, std::size_t end) {
    // `end` counts the two dashes, so at least 3 characters are needed, and end - 2 is what has to
    // fit a boundary slot of the state.
    if (end < 3 || text[0] != '-' || text[1] != '-' || end - 2 > mail_boundary_capacity || text[end - 1] == ' ') return 0;
    static constexpr char others[] = "'()+_,-./:=? ";
    for (std::size_t i = 2; i < end; ++i) {
        const char c = text[i];
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // strchr also finds the terminating zero of its string, so a zero byte must be refused
        // before the search.
        if (!alphanumeric && (c == 0 || !std::strchr(others, c))) return 0;
    }
    return end - 2;
}

std::size_t line_end(const char* text, std::size_t length) {
    return length > 0 && text[length - 1] == '\n' ? length - 1 : length;
}

// Reads a token or a quoted string at text[i], into `out` when given; returns its length or -1.
long read_value(const char* text, std::size_t length, std::size_t& i, char* out, std::size_t capacity) {
    // Counts on past `capacity` while the writes stop there, so a caller can tell from the result
    // that a value was too long. The result is the length after unescaping; `i` moves over the
    // quotes and backslashes as well.
    std::size_t n = 0;
    auto put = [&](char c) {
        if (out && n < capacity) out[n] = c;
        ++n;
    };
    if (i < length && text[i] == '"') {
        for (++i; i < length && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < length) ++i;
            put(text[i]);
        }
        // The closing quote never came: the value is unusable, and `i` stands at the end of the
        // text.
        if (i >= length) return -1;
        ++i;
        return static_cast<long>(n);
    }
    static constexpr char specials[] = "()<>@,;:\\\"/[]?=";
    while (i < length && !blank(text[i]) && !std::strchr(specials, text[i])) put(text[i++]);
    return static_cast<long>(n);
}

void skip_blanks(const char* text, std::size_t length, std::size_t& i) {
    while (i < length && blank(text[i])) ++i;
}

// Works on the whole unfolded value of the field. The flags are stored as the parameters are met,
// so a malformed parameter ends the reading but keeps what came before it. For "multipart/mixed;
// boundary=ab" it sets multipart, then stores "ab" with length 2.
void read_content_type(MailState& s, const char* text, std::size_t length) {
    std::size_t i = 0;
    skip_blanks(text, length, i);
    const std::size_t type_start = i;
    read_value(text, length, i, nullptr, 0);
    // Measured by how far `i` moved, not by the result of read_value, so the name can be compared
    // in place without a copy.
    const std::size_t type_length = i - type_start;
    if (i >= length || text[i] != '/') return;  // no type that MIME knows: read as plain text
    const char* type = text + type_start;
    const std::size_t subtype_start = ++i;
    read_value(text, length, i, nullptr, 0);
    const char* subtype = text + subtype_start;
    const std::size_t subtype_length = i - subtype_start;
    s.multipart = equal_folded(type, type_length, "multipart");
    s.nested_message = equal_folded(type, type_length, "message") && equal_folded(subtype, subtype_length, "rfc822");
    while (true) {
        skip_blanks(text, length, i);
        if (i >= length || text[i] != ';') return;
        ++i;
        skip_blanks(text, length, i);
        const std::size_t name_start = i;
        read_value(text, length, i, nullptr, 0);
        const std::size_t name_length = i - name_start;
        skip_blanks(text, length, i);
        if (i >= length || text[i] != '=') return;
        ++i;
        skip_blanks(text, length, i);
        // One byte more than the longest boundary. A longer value is cut to this size in the
        // buffer, yet value_length still tells its full length, and the boundary test below relies
        // on that.
        char value[mail_boundary_capacity + 1];
        const long value_length = read_value(text, length, i, value, sizeof value);
        if (value_length < 0) return;
        const std::size_t kept = static_cast<std::size_t>(value_length) < sizeof value ? static_cast<std::size_t>(value_length) : sizeof value;
        if (equal_folded(text + name_start, name_length, "format")) s.flowed = equal_folded(value, kept, "flowed");
        if (equal_folded(text + name_start, name_length, "delsp")) s.delete_space = equal_folded(value, kept, "yes");
        if (equal_folded(text + name_start, name_length, "boundary")) {
            // A boundary MIME does not allow is no boundary: the multipart is then passed over.
            const bool fits = value_length >= 1 && static_cast<std::size_t>(value_length) <= mail_boundary_capacity;
            s.boundary_length = fits ? static_cast<std::size_t>(value_length) : 0;
            if (fits) std::memcpy(s.boundary, value, s.boundary_length);
        }
    }
}

void read_transfer_encoding(MailState& s, const char* text, std::size_t length) {
    std::size_t i = 0;
    skip_blanks(text, length, i);
    const std::size_t start = i;
    read_value(text, length, i, nullptr, 0);
    if (equal_folded(text + start, i - start, "quoted-printable")) s.encoding = MailEncoding::quoted_printable;
    else if (equal_folded(text + start, i - start, "base64")) s.encoding = MailEncoding::base64;
    else s.encoding = MailEncoding::identity;  // 7bit, 8bit, binary, and what no client writes
}

// Interprets the gathered field once it is known to be complete, which is only when the next field
// or the end of the block arrives, since a folded line may still extend it. An overflowed field is
// ignored whole rather than read from a truncated value.
void close_field(MailState& s) {
    if (s.field_length > 0 && !s.field_overflow) {
        // Not 0 here: gathering starts only with a line that passed this same test, and lines are
        // appended after it. The value therefore starts just behind the colon.
        const std::size_t name = field_name_length(s.field, s.field_length);
        const char* value = s.field + name + 1;
        const std::size_t value_length = s.field_length - name - 1;
        if (equal_folded(s.field, name, "content-type")) read_content_type(s, value, value_length);
        else if (equal_folded(s.field, name, "content-transfer-encoding")) read_transfer_encoding(s, value, value_length);
    }
    s.field_length = 0;
    s.field_overflow = false;
}

// Folded lines are appended without their newlines but with their leading blanks, so the parser
// sees a single line. Once a piece does not fit, the overflow mark stays until the field is
// closed, even if a shorter piece fits afterwards.
void add_to_field(MailState& s, const char* text, std::size_t length) {
    if (s.field_length + length > mail_field_capacity) {
        s.field_overflow = true;
        return;
    }
    std::memcpy(s.field + s.field_length, text, length);
    s.field_length += length;
}

// Puts back the defaults for a block without MIME fields: one plain part in identity encoding.
// Without this a part would inherit the type or encoding of the one before it. The boundary stack
// is left alone, because the caller decides how deep the new block lies.
void begin_header_block(MailState& s, MailPhase phase) {
    s.phase = phase;
    s.field_length = 0;
    s.field_overflow = false;
    s.multipart = s.nested_message = false;
    s.flowed = s.delete_space = false;
    s.encoding = MailEncoding::identity;
    s.boundary_length = 0;
}

// Writes for one call: `n` starts at 0 each time, while the flow flags live in the state so that a
// flowed line may be split between calls. Decoders use put; emit skips the flow rules and is for
// characters already settled.
struct Output {
    char* out;
    std::size_t n = 0;
    MailState& s;
    void put(char c) {
        // Applies after decoding, so a carriage return that was itself encoded, as in "=0D=0A",
        // disappears too and leaves just the newline.
        if (c == '\r') return;
        if (s.content_flowed) unflow(c);
        else emit(c);
    }
    void emit(char c) {
        out[n++] = c;
        s.output_at_line_start = c == '\n';
    }
    // The rules of format=flowed for one decoded character (quote marks stay, as part lines have none).
    void unflow(char c) {
        if (c == '\n') {
            // A line "-- " gets here with 2 dashes, 3 characters and its space held. It ends in a
            // space like a flowed line, but it is the signature separator and must keep its own
            // line break. Other held spaces mean the line continues: "a " then "b" comes out as "a
            // b", or as "ab" when the space is to be deleted.
            const bool signature = s.flow_line_dashes == 2 && s.flow_line_chars == 3;
            if (s.flow_space_held && !signature) {
                if (!s.content_delete_space) emit(' ');
            } else {
                if (s.flow_space_held) emit(' ');
                emit('\n');
            }
            s.flow_space_held = false;
            // Set after a joined line too, so the stuffing space of the following line is removed
            // before the text is joined.
            s.flow_line_start = true;
            s.flow_line_dashes = s.flow_line_chars = 0;
            return;
        }
        const bool opens = s.flow_line_start;
        s.flow_line_start = false;
        if (s.flow_line_chars < 3) {
            ++s.flow_line_chars;
            // A dash counts only if every character before it on the line was a dash: in "a-" the
            // character count is already 2 when the dash would be the first.
            if (c == '-' && s.flow_line_dashes + 1 == s.flow_line_chars) ++s.flow_line_dashes;
        }
        if (c == ' ' && opens) return;  // stuffing
        if (s.flow_space_held) emit(' ');
        // A space is held until the next character shows whether it ends the line. In a run of
        // spaces each one releases the one before it, so at most one is ever held.
        s.flow_space_held = c == ' ';
        if (!s.flow_space_held) emit(c);
    }
    // The content ends: what is held back ends its line as it stands.
    void end_flow() {
        if (s.flow_space_held) emit(' ');
        s.flow_space_held = false;
        s.flow_line_start = true;
        s.flow_line_dashes = s.flow_line_chars = 0;
    }
};

// Writes the whole bytes of an unfinished group. After "TQ" the bits are 19 * 64 + 16 = 1232, and
// shifting by 6 * 2 - 8 = 4 gives 77, "M". Three digits give two bytes, with shifts of 10 and 2; a
// single digit holds no whole byte and is dropped. With nothing gathered it does nothing, so a
// second "=" is harmless.
void flush_base64(MailState& s, Output& o) {
    if (s.base64_count >= 2) o.put(static_cast<char>(s.base64_bits >> (6 * s.base64_count - 8)));
    if (s.base64_count >= 3) o.put(static_cast<char>(s.base64_bits >> (6 * s.base64_count - 16)));
    s.base64_bits = 0;
    s.base64_count = 0;
}

// The end of a content part: its last line ends there, whatever its encoding left unfinished.
void end_content(MailState& s, Output& o) {
    // Does not change the phase itself: each caller sets a new one right after, which keeps a part
    // from being ended twice.
    if (s.phase != MailPhase::content) return;
    // Must come before end_flow, since the flushed bytes still pass through the flow rules and may
    // leave a space held.
    if (s.content_encoding == MailEncoding::base64) flush_base64(s, o);
    s.qp_pending_length = 0;
    if (s.content_flowed) o.end_flow();
    if (!s.output_at_line_start) o.emit('\n');
}

// Copies the settings out of the header block's fields and clears all decoder leftovers, so
// nothing from the previous part leaks in. Starting as if at a line start means an empty part
// produces no newline of its own.
void begin_content(MailState& s, MailEncoding encoding, bool flowed, bool delete_space) {
    s.phase = MailPhase::content;
    s.content_encoding = encoding;
    s.content_flowed = flowed;
    s.content_delete_space = flowed && delete_space;
    s.flow_line_start = true;
    s.flow_space_held = false;
    s.flow_line_dashes = s.flow_line_chars = 0;
    s.base64_bits = 0;
    s.base64_count = 0;
    s.qp_pending_length = 0;
    s.output_at_line_start = true;
    ++s.content_parts;
    if (flowed) ++s.flowed_parts;
}

void end_header_block(MailState& s) {
    // The last field of the block is still waiting, and it may be the one that makes this a
    // multipart, so it has to be read before the tests below.
    close_field(s);
    if (s.multipart) {
        // Without a usable boundary, or with the stack full, nothing is pushed and the body is
        // skipped until a boundary line of an enclosing multipart, or the next message of a
        // mailbox, is met.
        if (s.boundary_length == 0 || s.depth == mail_max_depth) {
            s.phase = MailPhase::passed_over;
            return;
        }
        std::memcpy(s.boundaries[s.depth], s.boundary, s.boundary_length);
        s.boundary_lengths[s.depth] = s.boundary_length;
        ++s.depth;
        s.phase = MailPhase::passed_over;  // the preamble
        return;
    }
    if (s.nested_message) {
        // The body starts with another header block at the same depth. It is entered as part
        // headers, so a line that is no field ends the block instead of marking the whole message
        // as not a message.
        begin_header_block(s, MailPhase::part_headers);
        return;
    }
    // Any other type is content, whatever it is: the type of a part is not used to choose between
    // parts here.
    begin_content(s, s.encoding, s.flowed, s.delete_space);
}

// Groups of four digits may straddle lines and pieces, as the gathered bits stay in the state.
// "TWFu" gives 19, 22, 5 and 46, together 0x4D616E, written as "Man". An "=" closes the group, and
// digits after it start a new one.
void decode_base64(MailState& s, const char* text, std::size_t length, Output& o) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            flush_base64(s, o);
            continue;
        }
        if (c == '\n' || c == '\r' || blank(static_cast<char>(c))) continue;
        // A character outside the alphabet stands for zero bits: the line it spoils fails its tag
        // and the lines after it keep their places.
        const unsigned v = base64_value[c] == not_base64 ? 0 : base64_value[c];
        s.base64_bits = (s.base64_bits << 6) | v;
        if (++s.base64_count == 4) {
            o.put(static_cast<char>(s.base64_bits >> 16));
            o.put(static_cast<char>(s.base64_bits >> 8));
            o.put(static_cast<char>(s.base64_bits));
            s.base64_bits = 0;
            s.base64_count = 0;
        }
    }
}

void decode_quoted_printable(MailState& s, const char* text, std::size_t length, Output& o) {
    const bool ends_line = length > 0 && text[length - 1] == '\n';
    std::size_t end = line_end(text, length);
    if (ends_line)
        while (end > 0 && blank(text[end - 1])) --end;  // blanks a transport added
    // The characters held back from the last piece: an "=" and up to one hex digit.
    char joined[2 + mail_piece_capacity];
    std::size_t n = 0;
    for (int i = 0; i < s.qp_pending_length; ++i) joined[n++] = s.qp_pending[i];
    // Fits, as mail_feed limits a piece to mail_piece_capacity and no more than two characters are
    // ever held back.
    std::memcpy(joined + n, text, end);
    n += end;
    s.qp_pending_length = 0;
    std::size_t i = 0;
    while (i < n) {
        if (joined[i] != '=') {
            o.put(joined[i++]);
            continue;
        }
        if (i + 1 == n && ends_line) return;  // a soft line break: the line goes on in the next one
        if (n - i < 3 && !ends_line) {
            // The escape may be completed by the next piece, so its start waits in the state. If
            // only a newline follows a held "=", the next call sees a soft line break.
            for (; i < n; ++i) s.qp_pending[s.qp_pending_length++] = joined[i];
            return;
        }
        // A missing digit counts as invalid, so "=4" at the end of a line comes out as it stands,
        // while "=3D" gives 3 * 16 + 13 = 61, an "=".
        const int high = i + 1 < n ? hex_value(joined[i + 1]) : -1;
        const int low = i + 2 < n ? hex_value(joined[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            o.put(static_cast<char>(high * 16 + low));
            i += 3;
        } else {
            o.put(joined[i++]);  // an "=" that encodes nothing stands for itself
        }
    }
    if (ends_line) o.put('\n');
}

void decode_content(MailState& s, const char* text, std::size_t length, Output& o) {
    switch (s.content_encoding) {
    case MailEncoding::base64: decode_base64(s, text, length, o); break;
    case MailEncoding::quoted_printable: decode_quoted_printable(s, text, length, o); break;
    case MailEncoding::identity:
        if (s.content_flowed) {
            for (std::size_t i = 0; i < length; ++i) o.put(text[i]);
            break;
        }
        // Not flowed, the bytes go as they are but carriage returns: copied a run at a time.
        for (std::size_t i = 0; i < length;) {
            const void* cr = std::memchr(text + i, '\r', length - i);
            const std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text) : length;
            if (end > i) {
                // Bypasses put, so the output count and the line-start flag are kept up by hand
                // here. As with any memcpy, the output must not overlap the input.
                std::memcpy(o.out + o.n, text + i, end - i);
                o.n += end - i;
                s.output_at_line_start = text[end - 1] == '\n';
            }
            i = end + 1;
        }
        break;
    }
}

// A boundary line of the multipart at `level` or one around it: "--boundary", or "--boundary--" at
// its close, then only blanks. Returns the level, or -1.
int boundary_level(const MailState& s, const char* text, std::size_t length, bool& closing) {
    const std::size_t end = line_end(text, length);
    if (end < 3 || text[0] != '-' || text[1] != '-') return -1;
    // Innermost first. A boundary that is merely a prefix of the line's text does not match: with
    // "ab" open, "--abc" fails on the "c" and the search goes on outwards.
    for (int level = s.depth - 1; level >= 0; --level) {
        const std::size_t b = s.boundary_lengths[level];
        if (end < 2 + b || std::memcmp(text + 2, s.boundaries[level], b) != 0) continue;
        std::size_t i = 2 + b;
        closing = i + 1 < end && text[i] == '-' && text[i + 1] == '-';
        if (closing) i += 2;
        while (i < end && blank(text[i])) ++i;
        if (i == end) return level;
    }
    return -1;
}

void first_piece(MailState& s, const char* text, std::size_t length, Output& o) {
    const std::size_t end = line_end(text, length);
    s.line_is_content = s.line_is_field = false;
    // Tested before the phase and the boundaries, so a new message starts even if a multipart of
    // the last one was never closed. The empty line before it is required, so that a "From "
    // within a paragraph stays content.
    if (s.mbox && s.after_blank && is_from_line(text, end)) {
        end_content(s, o);
        s.depth = 0;
        s.not_a_message = false;
        begin_header_block(s, MailPhase::message_headers);
        return;
    }
    if (s.phase == MailPhase::message_headers || s.phase == MailPhase::part_headers) {
        if (end == 0) {
            end_header_block(s);
            return;
        }
        if (blank(text[0])) {
            // A folded line with no field to extend, at the start of the block or after a field
            // whose first piece already overflowed, is ignored along with its later pieces.
            s.line_is_field = s.field_length > 0;
            if (s.line_is_field) add_to_field(s, text, end);
            return;
        }
        if (field_name_length(text, end) > 0) {
            close_field(s);
            s.line_is_field = true;
            add_to_field(s, text, end);
            return;
        }
        if (s.phase == MailPhase::message_headers) {
            // Not a header block: nothing of it is content, up to the next message of a mailbox.
            s.not_a_message = true;
            s.phase = MailPhase::passed_over;
            return;
        }
        // Falls through on purpose, because this line may itself be a boundary, even one of the
        // multipart just opened, or the first line of the content.
        end_header_block(s);  // a part whose header block ends without its empty line
    }
    bool closing = false;
    const int level = s.depth > 0 ? boundary_level(s, text, length, closing) : -1;
    if (level >= 0) {
        end_content(s, o);
        if (closing) {
            // Drops the closed multipart and everything inside it, so its own boundary no longer
            // matches; the levels around it stay open.
            s.depth = level;
            s.phase = MailPhase::passed_over;  // the epilogue
        } else {
            // Keeps this multipart and drops those nested in it that were not closed: with "a" and
            // "b" open, a line "--a" brings the depth from 2 to 1.
            s.depth = level + 1;
            begin_header_block(s, MailPhase::part_headers);
        }
        return;
    }
    if (s.phase != MailPhase::content) return;
    s.line_is_content = true;
    decode_content(s, text, length, o);
}

}  // namespace

bool mail_starts_message(const char* text, std::size_t length) {
    const std::size_t end = line_end(text, length);
    return is_from_line(text, end) || field_name_length(text, end) > 0 || opening_boundary_length(text, end) > 0;
}

bool mail_opens_multipart_body(const char* text, std::size_t length) {
    return opening_boundary_length(text, line_end(text, length)) > 0;
}

bool mail_is_header_field(const char* text, std::size_t length) {
    return field_name_length(text, line_end(text, length)) > 0;
}

// Only looks at the first line and does not consume it. For a saved multipart body the state
// starts passed over, so that line must still be fed to open the first part.
MailState mail_state_for(const char* text, std::size_t length) {
    MailState s;
    const std::size_t end = line_end(text, length);
    s.mbox = is_from_line(text, end);
    // A boundary is no header field, though it may hold a colon: the body goes on from its first part.
    if (const std::size_t b = opening_boundary_length(text, end); b > 0) {
        std::memcpy(s.boundaries[0], text + 2, b);
        s.boundary_lengths[0] = b;
        s.depth = 1;
        s.phase = MailPhase::passed_over;
    }
    return s;
}

// For text with no headers at all: content starts with the first byte fed, and with no boundaries
// on the stack no line can end it early.
MailState mail_state_for_bare_body(MailEncoding encoding) {
    MailState s;
    begin_content(s, encoding, false, false);
    return s;
}

// Guesses from a sample. Each encoding stays possible until a line rules it out, and empty lines
// are not counted.
MailEncoding mail_bare_body_encoding(const char* text, std::size_t length) {
    bool base64 = true, quoted_printable = true, escapes = false, short_line = false;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < length;) {
        const char* line = text + at;
        const char* newline = static_cast<const char*>(std::memchr(line, '\n', length - at));
        std::size_t end = newline ? static_cast<std::size_t>(newline - line) : length - at;
        at += newline ? end + 1 : end;
        // Its length and last escape would mislead the tests. A sample that is one unfinished line
        // is judged all the same, having nothing else to go by.
        if (!newline && lines > 0) break;  // a line cut by the end of what was read
        if (end > 0 && line[end - 1] == '\r') --end;
        if (end == 0) continue;
        ++lines;
        // Once a line shorter than the others (the last, or one with padding) was met, base64 ends.
        std::size_t padding = 0;
        for (std::size_t i = 0; i < end; ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c == '=') ++padding;
            else if (base64_value[c] == not_base64 || padding > 0) base64 = false;
            if (c >= 0x80 || (c < 0x20 && c != '\t')) quoted_printable = false;
            if (c == '=') {
                const bool hex = i + 2 < end && hex_value(line[i + 1]) >= 0 && hex_value(line[i + 2]) >= 0;
                if (hex || i + 1 == end) escapes = true;
                else quoted_printable = false;
            }
        }
        // Tests the mark left by earlier lines before the next statement sets it for this one, so
        // a short or padded line is accepted as the last but not in the middle.
        if (short_line || end % 4 != 0 || padding > 2) base64 = false;
        if (padding > 0 || end < 16) short_line = true;
    }
    if (lines == 0) return MailEncoding::identity;
    // Has to be asked first: "SGVsbG8=" passes as base64, and its final "=" also looks like a soft
    // line break.
    if (base64) return MailEncoding::base64;
    // Plain ASCII without a single escape would pass as quoted-printable, so at least one "=" of
    // the right form is required.
    if (quoted_printable && escapes) return MailEncoding::quoted_printable;
    return MailEncoding::identity;
}

// `text` is at most one line, with a newline only as its last character. Bytes past
// mail_piece_capacity are not read, and the result counts output alone, so the caller has to cut
// long lines itself. The output can exceed the input, by at most 3 bytes, when characters held
// from earlier pieces are released.
std::size_t mail_feed(MailState& s, const char* text, std::size_t length, char* out) {
    Output o{out, 0, s};
    if (length > mail_piece_capacity) length = mail_piece_capacity;
    const bool ends_line = length > 0 && text[length - 1] == '\n';
    // Lines are classified only at their start, so a boundary or "From " that happens to open a
    // later piece of a long line is not mistaken for one.
    if (!s.in_line) {
        first_piece(s, text, length, o);
        s.after_blank = ends_line && length == 1;
    } else if (s.line_is_content) {
        decode_content(s, text, length, o);
        s.after_blank = false;
    } else if (s.line_is_field) {
        add_to_field(s, text, line_end(text, length));
    }
    s.in_line = !ends_line;
    return o.n;
}

// Copies only the parts in use of the two large arrays, so the rest of `to` keeps its old bytes
// and the two states must not be compared as raw memory.
void copy_mail_state(MailState& to, const MailState& from) {
    static_assert(std::is_trivially_copyable_v<MailState> && std::is_standard_layout_v<MailState>);
    // Everything before the field is copied whole; the field and the boundaries come last.
    static_assert(offsetof(MailState, field) + sizeof from.field == offsetof(MailState, boundaries) &&
                  offsetof(MailState, boundaries) + sizeof from.boundaries + alignof(MailState) > sizeof(MailState));
    if (&to == &from) return;
    // The assertions above pin the layout this relies on: a member added behind the field or the
    // boundaries would not be copied.
    std::memcpy(static_cast<void*>(&to), &from, offsetof(MailState, field));
    std::memcpy(to.field, from.field, std::min(from.field_length, mail_field_capacity));
    // The levels the reading is in; one past them is written before it is read.
    for (int level = 0; level < from.depth && level < mail_max_depth; ++level)
        std::memcpy(to.boundaries[level], from.boundaries[level],
                    std::min(from.boundary_lengths[level], mail_boundary_capacity));
}

// Writes at most 4 bytes: a held space, two bytes of an unfinished base64 group and a closing
// newline. Outside content it writes nothing, and a second call returns 0.
std::size_t mail_finish(MailState& s, char* out) {
    Output o{out, 0, s};
    end_content(s, o);
    s.phase = MailPhase::passed_over;
    return o.n;
}

}  // namespace vx
