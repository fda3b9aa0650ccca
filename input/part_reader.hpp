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

// Where the text of the file now open comes from: the file's own lines, or the content of the mail
// messages it holds, and how far that content has got. Only the functions of line_source.hpp move
// it, along these arrows, and every move checks the reader in debug builds (check_reader_state):
//
//     begin_file                  fresh | as_it_stands --------------------------> fresh
//     end_mail                    any state ------------------------------------> as_it_stands
//     begin_mail, begin_bare_body,
//       resume_mail               fresh | as_it_stands --------------------------> message
//     start_message_here,
//       resume_mail (switched)    fresh | as_it_stands --------------------------> switched
//
//     message ---- its content part ends ---> message_content_ended --- read ---> message
//        `-------- the end of the file -----> message_at_end
//     switched --- its content part ends ---> switched_content_ended -- read ---> switched
//        |`------- the end of the file -----> switched_at_end
//        `-------- it opened no message ----> switched_reverting ------ read ---> as_it_stands
//
// ("read": once what mail_out holds is read.) A state from `message` on reads mail:
// mail_out[mail_out_begin, mail_out_end) holds what the line of the file fed last yielded. In the
// others that range is empty and the file's own lines are read; `fresh` is also the state of a
// reader that no header search looks at (the index's, a copy's), read as the file stands.
enum class MailSource : std::uint8_t {
    fresh,                   // the header search has not looked at the file now open: it may be a message
    as_it_stands,            // the file's own lines
    message,                 // a message read from the file's start, a body saved alone, or a place resumed
    message_content_ended,   // ... the content part read from ended with the line fed last
    message_at_end,          // ... the end of the file met: what mail_out holds is the last of it
    switched,                // a message begun at an mbox "From " line after a part's trailer
    switched_content_ended,  // ... as message_content_ended
    switched_at_end,         // ... as message_at_end
    switched_reverting,      // ... that opened no message: mail_out holds the file's own line, then as_it_stands
};
constexpr bool reads_mail(MailSource m) { return m >= MailSource::message; }
constexpr bool in_switched_message(MailSource m) { return m >= MailSource::switched; }
constexpr bool content_ended(MailSource m) {
    return m == MailSource::message_content_ended || m == MailSource::switched_content_ended;
}
constexpr bool at_end_of_mail(MailSource m) { return m == MailSource::message_at_end || m == MailSource::switched_at_end; }
static_assert(!reads_mail(MailSource::as_it_stands) && reads_mail(MailSource::message) &&
              !in_switched_message(MailSource::message_at_end) && in_switched_message(MailSource::switched_reverting));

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
    MailSource source = MailSource::fresh;
    // Past a header: the end of the message's content part ends the part. Not part of `source`: the
    // caller sets it (the header search, a place in the index), whatever the source, and it holds
    // across the source's moves (a header met in a message that opened none stays the part's).
    bool reading_part = false;
    // A file read as mail: the reading of its messages (`mail.mbox`: the file is a mailbox), and the
    // content they yield, mail_out[mail_out_begin, mail_out_end).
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
