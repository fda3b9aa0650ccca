// The lines of a part file as they were sent: a line that arrived re-encoded as UTF-8 reads as the
// 77 characters it was written as. A plain line reads exactly as it stands.
#pragma once

#include <cstring>

#include "format/reencoding.hpp"
#include "input/part_reader.hpp"
#include "platform/stream.hpp"

namespace vx {

// Where a line of mail content begins, kept while a file is indexed: the reader's state before the
// line of the file whose content holds the line's first byte, that line's offset, and the content
// bytes it yields before it. Two states are kept so that the one a line began in survives the lines
// of the file that the rest of it needs.
struct MailTrack {
    MailState before[2];
    int feed = 0;     // which of them the line of the file now in mail_out was fed from
    int pinned = -1;  // which of them the line being read began in; -1 before its first byte
    bool want_start = false;  // the next read begins a line: note where
    bool started = false;     // ... and it was noted here:
    std::uint64_t start_offset = 0;
    std::uint32_t start_skip = 0;
};

// Reads the file from its start as a mail message, whose first line `first` (`length` bytes) opens
// it, or from `first` on as a message in a file read as it stands so far (`switched`).
void begin_mail(PartReader& s, const char* first, int length, bool switched = false);
// Reads the file from where it stands as a body alone, in `encoding`, with no header block.
void begin_bare_body(PartReader& s, MailEncoding encoding);
// Reads the file as it stands again, from where it is.
void end_mail(PartReader& s);
// After a part's trailer in a file read as it stands: an mbox "From " line there opens a message,
// read from the line after it on. True when it did.
bool start_message_here(PartReader& s, const char* line, int length);

// Reads a part from inside mail content: the reader's state `state` as it was before the line of
// the file at `offset`, whose content's first `skip` bytes are not the part's. False when the file
// cannot be read there.
bool resume_mail(PartReader& s, Stream& file, const MailState& state, bool switched, std::uint64_t offset,
                 std::uint32_t skip);

// One line of the file as read at the level of its text: a line of the file itself, or of the
// content of the mail messages it holds. As Stream::read_line.
int read_text_line(PartReader& s, Stream& file, char* line, int capacity);

namespace detail {
// Reads the next piece of stream `s` into `line`, as a plain reading of at most 79 characters
// would. When the whole physical line may be a re-encoded one, points `whole` at it (newline
// included); the pieces after the first then wait in the stream for the next reads.
int read_piece(PartReader& s, Stream& file, char* line, const char*& whole, std::size_t& whole_length);
}  // namespace detail

// Reads stream `s`'s next line from `file` into `line` (line_buffer_size bytes). A line of 77
// characters, and any other that is not UTF-8 of code page 437, Latin-1 or Windows-1252 characters,
// reads as it stands, a longer one in pieces of 79 characters. A re-encoded line reads as its 77
// characters under the first reading for which `holds` accepts them (it gets a copy that it may
// decode in place), failing that under the first that gives 77 characters. Returns the length, or
// -1 at the end of the file.
template <class Holds>
int read_part_line(PartReader& s, Stream& file, char* line, Holds&& holds) {
    const char* whole = nullptr;
    std::size_t whole_length = 0;
    const int length = detail::read_piece(s, file, line, whole, whole_length);
    s.line_mapped = false;
    if (!whole) return length;
    char first[line_buffer_size];
    bool mapped_once = false;
    for (int r = 0; r < reading_count; ++r) {
        char mapped[line_buffer_size] = {};
        if (map_back_line(static_cast<Reading>(r), whole, whole_length, mapped) != line_length) continue;
        char probe[line_buffer_size];
        std::memcpy(probe, mapped, sizeof probe);
        if (holds(probe)) {
            std::memcpy(line, mapped, sizeof mapped);
            s.long_length = s.long_offset = 0;
            s.line_mapped = true;
            return line_length;
        }
        if (!mapped_once) std::memcpy(first, mapped, sizeof first);
        mapped_once = true;
    }
    if (!mapped_once) return length;
    std::memcpy(line, first, sizeof first);
    s.long_length = s.long_offset = 0;
    s.line_mapped = true;
    return line_length;
}

// A new file for the stream: pieces of the last one's long line are not read on.
inline void forget_pieces(PartReader& s) { s.long_length = s.long_offset = 0; }

}  // namespace vx
