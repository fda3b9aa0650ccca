// A part file saved as a mail message, or a mailbox of them: the header blocks skipped, MIME
// multiparts followed, and the content of every leaf given back with its transfer encoding
// (quoted-printable, base64, 7bit, 8bit) undone and, labelled format=flowed, unflowed. The type label
// says nothing of what a leaf holds: a client labels an attachment by its file name's extension. Fed the file a line at a time, it never
// reads anything itself; whatever it is fed, malformed or not, it yields bytes and moves on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// A line is fed in pieces of at most this many bytes; a boundary line always fits in its first one.
constexpr std::size_t mail_piece_capacity = 1024;
// Room for what one piece yields: never more than the piece itself and the end of a content line.
constexpr std::size_t mail_output_capacity = mail_piece_capacity + 8;
constexpr int mail_max_depth = 8;                 // multiparts nested deeper are passed over
constexpr std::size_t mail_boundary_capacity = 70;  // the longest boundary that MIME allows
constexpr std::size_t mail_field_capacity = 1000;   // a header field kept for reading; a longer one is ignored

enum class MailEncoding : std::uint8_t { identity, quoted_printable, base64 };
enum class MailPhase : std::uint8_t { message_headers, part_headers, content, passed_over };

struct MailState {
    MailPhase phase = MailPhase::message_headers;
    bool in_line = false;           // the last piece did not end its line
    bool line_is_content = false;   // what the line now fed in pieces is
    bool line_is_field = false;
    bool after_blank = true;        // an mbox "From " line may start a message here
    bool not_a_message = false;     // the first header block was not one
    bool mbox = false;              // the file is a mailbox: an "From " line after an empty one opens a message

    // The header block being read: the field now open, unfolded (its bytes in `field`, below), and
    // what the block said so far.
    std::size_t field_length = 0;
    bool field_overflow = false;
    bool multipart = false;
    bool nested_message = false;
    bool flowed = false;  // format=flowed
    bool delete_space = false;  // DelSp=yes: the space before a soft break is the sender's own
    MailEncoding encoding = MailEncoding::identity;
    char boundary[mail_boundary_capacity] = {};
    std::size_t boundary_length = 0;

    // The multiparts the reading is in, outermost first (their boundaries in `boundaries`, below).
    std::size_t boundary_lengths[mail_max_depth] = {};
    int depth = 0;

    // Content decoding carried from piece to piece.
    MailEncoding content_encoding = MailEncoding::identity;
    std::uint32_t base64_bits = 0;
    int base64_count = 0;
    char qp_pending[2] = {};
    int qp_pending_length = 0;
    bool output_at_line_start = true;
    std::uint32_t content_parts = 0;  // content parts begun so far
    std::uint32_t flowed_parts = 0;   // of them, those unflowed

    // Unflowing, after the transfer encoding is undone: a line that ends in a space is soft-broken
    // and goes on in the next, and one space that opens a line is stuffing. One space at most is held
    // back, so that what a piece yields never outgrows it.
    bool content_flowed = false;
    bool content_delete_space = false;
    bool flow_line_start = true;
    bool flow_space_held = false;
    std::uint8_t flow_line_dashes = 0;  // "--" opened the line: "-- " is a signature's hard break
    std::uint8_t flow_line_chars = 0;   // of the physical line so far, counted up to 3

    // The room for the field and the boundaries, last, so that a copy can leave out what is unused.
    char field[mail_field_capacity] = {};
    char boundaries[mail_max_depth][mail_boundary_capacity] = {};
};

// Copies `from` into `to` as an assignment does, but of the field and the boundaries only the bytes
// in use, which is all that is ever read of them: the state is copied for every line of a file that
// is indexed, and their room, most of the state, is then mostly empty.
void copy_mail_state(MailState& to, const MailState& from);

// Whether a file's line can open a message: an mbox "From " line, a header field ("Name: ..."), or
// the first boundary of a multipart body saved without its header block ("--boundary").
bool mail_starts_message(const char* text, std::size_t length);
// Whether the line is such a first boundary, which may follow empty lines.
bool mail_opens_multipart_body(const char* text, std::size_t length);
bool mail_is_header_field(const char* text, std::size_t length);  // "Name: value", no mbox or boundary line
// The state for reading a file whose first line is `text`: a mailbox when it is an mbox "From " line,
// a multipart body when it is a first boundary (the empty lines before it are its preamble).
MailState mail_state_for(const char* text, std::size_t length);
// The state for reading a file that is a body alone, with no header block: its lines are content in
// `encoding` from the first on.
MailState mail_state_for_bare_body(MailEncoding encoding);
// What a file's first lines (`text`, `length` bytes, the rest unread) look like when no header was
// found in them as they stand: a base64 body (every line of the base64 alphabet, a whole number of
// groups of four but the last), a quoted-printable one (only printable ASCII, and "=XX" escapes or
// soft breaks), or neither (identity).
MailEncoding mail_bare_body_encoding(const char* text, std::size_t length);

// Feeds the next piece of the file, `length` bytes (at most mail_piece_capacity) that end with a
// newline when they end a line. Writes the content bytes it yields to `out` (mail_output_capacity
// bytes) and returns their number. Carriage returns are dropped from the content.
std::size_t mail_feed(MailState& state, const char* text, std::size_t length, char* out);

// At the end of the file: ends an unfinished content line. Returns the bytes written to `out`.
std::size_t mail_finish(MailState& state, char* out);

}  // namespace vx
