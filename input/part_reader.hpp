// The reading state of a part file or a request file, as the input side keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>

#include <vector>

#include "format/fold_join.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "format/mail_message.hpp"

namespace vx {

// A physical line longer than a line is read whole up to this size, so that a line re-encoded as UTF-8
// (76 characters of up to three bytes, a byte-order mark, the newline) can be mapped back.
constexpr int long_line_capacity = 3 * (line_buffer_size - 1) + 1;

// What a mail path rewrote and the reading undid, over the files of one sequence.
struct LineRewrites {
    std::uint32_t lines_joined = 0;     // lines folded on the way, joined again
    std::uint32_t bodies_unflowed = 0;  // format=flowed bodies
    std::uint32_t bare_bodies = 0;      // files that were a base64 or quoted-printable body alone
    std::uint32_t total() const { return lines_joined + bodies_unflowed + bare_bodies; }
};

struct MailTrack;

// A line read as the text layer gave it: what a try at joining folded pieces read ahead and did not
// use goes back, each line to be read again as it came, with the content part it came from.
struct PushedLine {
    char text[fold_max_line + 3];
    std::size_t length = 0;
    std::size_t offset = 0;      // what a shorter read already took of it
    std::uint32_t content_part = 0;
    // Where it began, as a file being indexed notes it; the mail state it began in is kept beside.
    bool started = false;
    bool in_mail = false;
    std::uint64_t start_offset = 0;
    std::uint32_t start_skip = 0;
};
constexpr std::size_t pushed_line_capacity = 2 * fold_max_pieces;
static_assert(pushed_line_capacity < 256);

// The reading of one sequence's part files, or of a request file: where the text of the file now
// open stands (the pieces of a long line, the mail it is read as), how its lines arrived, and the last
// header read. The file itself and its name are the caller's FileSlotEntry; which block a line is,
// and what the sequence makes of it, is the decoder's.
struct PartReader {
    char header_buffer[line_buffer_size] = {};
    // The pieces of a long physical line still to be read: long_line[long_offset, long_length).
    char long_line[long_line_capacity] = {};
    int long_length = 0;
    int long_offset = 0;
    bool header_seen = false;  // a header was found in this stream: the first part is past
    bool line_mapped = false;  // the last line read arrived re-encoded as UTF-8
    bool utf8_met = false;     // ... and so did one before it
    bool utf8_form = false;    // so did the stream's first header: what answers it is written so too
    bool fresh_file = true;    // the file now open has not been read: it may be a mail message
    bool parts_in_file = false;  // a part after the first was read from the file now open
    // A file read as mail: the content its messages yield, mail_out[mail_out_begin, mail_out_end).
    bool mail_mode = false;
    bool mailbox = false;        // it begins with an mbox "From " line
    bool mail_switched = false;  // a message began after a part's trailer in a file read as it stands
    bool mail_revert = false;    // ... and was none: what is queued is the file's own text
    bool mail_finished = false;
    bool reading_part = false;   // past a header: the end of the message's content part ends the part
    bool content_ended = false;  // ... and the content part read from has ended
    MailState mail;
    char mail_out[mail_output_capacity] = {};
    std::size_t mail_out_begin = 0;
    std::size_t mail_out_end = 0;
    // The file now open was read as a body alone in this encoding, when no header stood in it as it is.
    MailEncoding bare_body = MailEncoding::identity;
    // Lines read ahead and put back: a ring of pushed_count lines from pushed[pushed_first]; then,
    // when pushed_end_of_text, the end of the text that the reading ahead met.
    PushedLine pushed[pushed_line_capacity];
    std::vector<MailState> pushed_states;  // by slot of `pushed`, for lines that began in mail content
    std::uint8_t pushed_first = 0, pushed_count = 0;
    bool pushed_end_of_text = false;
    std::uint32_t line_content_part = 0;  // the mail content part the last line read came from
    // The width of the first piece of the join being judged, and of the last join taken: a path that
    // folds cuts every line at one width.
    std::uint16_t join_width = 0;
    std::uint16_t fold_width = 0;
    LineRewrites rewrites;
    std::uint64_t feed_offset = 0;  // the file offset of the line of the file that mail_out came from
    // Where reading the part now open stops: the next part's header or message in the same file, by
    // file offset and, inside mail content, the content bytes that line yields before it.
    std::uint64_t stop_offset = UINT64_MAX;
    std::uint32_t stop_skip = 0;
    MailTrack* track = nullptr;  // set while a file is indexed: where each line begins
    // The last header read.
    PartHeader header;
};

}  // namespace vx
