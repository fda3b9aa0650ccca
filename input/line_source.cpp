#include "input/line_source.hpp"

#include <algorithm>
#include <cassert>

#include "format/layout.hpp"

namespace vx {

void check_reader_state([[maybe_unused]] const PartReader& s) {
#ifndef NDEBUG
    using M = MailSource;
    assert(s.mail_out_begin <= s.mail_out_end && s.mail_out_end <= mail_output_capacity);
    // Only mail yields content: read as it stands, the file's own bytes are next.
    assert(reads_mail(s.source) || (s.mail_out_begin == 0 && s.mail_out_end == 0));
    // Nothing is fed to a reading that met the end of its file, or whose content part ended and is
    // not read through yet.
    assert(!content_ended(s.source) || s.mail.phase != MailPhase::content);
    assert(!at_end_of_mail(s.source) || s.mail.phase == MailPhase::passed_over);
    assert(s.source != M::switched_reverting || s.mail.not_a_message);
#endif
}

namespace {

#ifndef NDEBUG
// The moves drawn at MailSource.
bool may_move(MailSource from, MailSource to) {
    using M = MailSource;
    const bool unread_or_plain = from == M::fresh || from == M::as_it_stands;
    switch (to) {
    case M::fresh: return unread_or_plain;
    case M::as_it_stands: return true;
    case M::message: return unread_or_plain || from == M::message_content_ended;
    case M::switched: return unread_or_plain || from == M::switched_content_ended;
    case M::message_content_ended:
    case M::message_at_end: return from == M::message;
    case M::switched_content_ended:
    case M::switched_at_end:
    case M::switched_reverting: return from == M::switched;
    }
    return false;
}
#endif

void move_to(PartReader& s, MailSource to) {
    assert(may_move(s.source, to));
    s.source = to;
    check_reader_state(s);
}

}  // namespace

void begin_file(PartReader& s) { move_to(s, MailSource::fresh); }

void begin_mail(PartReader& s, const char* first, int length, bool switched) {
    s.mail = mail_state_for(first, static_cast<std::size_t>(length));
    s.mail_out_begin = s.mail_out_end = 0;
    if (switched) mail_feed(s.mail, first, static_cast<std::size_t>(length), s.mail_out);
    move_to(s, switched ? MailSource::switched : MailSource::message);
}

void begin_bare_body(PartReader& s, MailEncoding encoding) {
    end_mail(s);
    s.mail = mail_state_for_bare_body(encoding);
    move_to(s, MailSource::message);
}

void end_mail(PartReader& s) {
    s.mail_out_begin = s.mail_out_end = 0;
    move_to(s, MailSource::as_it_stands);
}

bool start_message_here(PartReader& s, Stream& file, const char* line, int length) {
    if (length < 6 || line[length - 1] != '\n' || std::memcmp(line, "From ", 5) != 0) return false;
    // The lines read ahead after it as the file stands are the message's own: they are read again
    // from the first of them, through the message, or its header block would lack them.
    if (s.pushed_count > 0) {
        const PushedLine& next = s.pushed[s.pushed_first];
        if (next.offset != 0 || !next.started || next.in_mail || !file.seek(next.start_offset)) return false;
        s.pushed_first = s.pushed_count = 0;
        s.pushed_end_of_text = false;
    }
    begin_mail(s, line, length, true);
    return true;
}

namespace {

// Feeds the next line of the file to the mail reading. False at the end of the file.
bool feed_mail(PartReader& s, Stream& file) {
    char raw[mail_piece_capacity + 1];
    s.feed_offset = file.tell();
    if (MailTrack* t = s.track) {
        t->feed = t->pinned == 0 ? 1 : 0;
        copy_mail_state(t->before[t->feed], s.mail);
    }
    const int length = file.read_line(raw, sizeof raw);
    s.mail_out_begin = 0;
    s.mail_out_end = 0;
    if (length < 0) {
        if (at_end_of_mail(s.source)) return false;
        s.mail_out_end = mail_finish(s.mail, s.mail_out);
        move_to(s, in_switched_message(s.source) ? MailSource::switched_at_end : MailSource::message_at_end);
        return true;
    }
    const bool in_content = s.mail.phase == MailPhase::content;
    const std::uint32_t flowed_parts = s.mail.flowed_parts;
    s.mail_out_end = mail_feed(s.mail, raw, static_cast<std::size_t>(length), s.mail_out);
    s.rewrites.bodies_unflowed += s.mail.flowed_parts - flowed_parts;
    if (in_content && s.mail.phase != MailPhase::content) {
        move_to(s, in_switched_message(s.source) ? MailSource::switched_content_ended : MailSource::message_content_ended);
        if (s.track) {
            ++s.track->contents_ended;
            s.track->content_end = s.feed_offset;
        }
    }
    if (in_switched_message(s.source) && s.mail.not_a_message) {
        // The "From " line opened no message: the file goes on as it stands, from this line.
        std::memcpy(s.mail_out, raw, static_cast<std::size_t>(length));
        s.mail_out_end = static_cast<std::size_t>(length);
        move_to(s, MailSource::switched_reverting);
    }
    return true;
}

}  // namespace

bool resume_mail(PartReader& s, Stream& file, const MailState& state, bool switched, std::uint64_t offset,
                 std::uint32_t skip) {
    end_mail(s);
    s.mail = state;
    move_to(s, switched ? MailSource::switched : MailSource::message);
    if (!file.seek(offset)) return false;
    if (skip == 0) return true;
    if (!feed_mail(s, file) || s.mail_out_end < skip) return false;
    s.mail_out_begin = skip;
    return true;
}

namespace {

// The line about to be read begins where the file stands, read as it stands, in no message.
void note_as_it_stands(MailTrack& track, const Stream& file) {
    track.started = true;
    track.pinned = -1;
    track.start_offset = file.tell();
    track.start_skip = 0;
}

// Whether the next line read starts at or past the stop point.
bool at_stop(const PartReader& s, const Stream& file) {
    if (s.stop_offset == UINT64_MAX) return false;
    const bool mail = reads_mail(s.source);
    if (mail && s.mail_out_begin < s.mail_out_end)
        return s.feed_offset > s.stop_offset || (s.feed_offset == s.stop_offset && s.mail_out_begin >= s.stop_skip);
    const std::uint64_t here = file.tell();
    return here > s.stop_offset || (here == s.stop_offset && (s.stop_skip == 0 || !mail));
}

}  // namespace

namespace {

// The next line put back, or what is left of it after a shorter read.
int read_pushed_back(PartReader& s, char* line, int capacity) {
    PushedLine& pushed = s.pushed[s.pushed_first];
    std::size_t n = pushed.length - pushed.offset;
    if (n > static_cast<std::size_t>(capacity - 1)) n = static_cast<std::size_t>(capacity - 1);
    if (MailTrack* track = s.track; track && track->want_start) {
        // The place noted when the line was first read, as if it were read now.
        track->want_start = false;
        track->started = pushed.offset == 0 && pushed.started;
        track->pinned = -1;
        track->start_offset = pushed.start_offset;
        track->start_skip = pushed.start_skip;
        if (track->started && pushed.in_mail) {
            const int slot = track->feed == 0 ? 1 : 0;
            track->before[slot] = s.pushed_states[s.pushed_first];
            track->pinned = slot;
        }
    }
    std::memcpy(line, pushed.text + pushed.offset, n);
    line[n] = 0;
    pushed.offset += n;
    s.line_content_part = pushed.content_part;
    if (pushed.offset == pushed.length) {
        s.pushed_first = static_cast<std::uint8_t>((s.pushed_first + 1) % pushed_line_capacity);
        --s.pushed_count;
    }
    return static_cast<int>(n);
}

int read_text_line_fresh(PartReader& s, Stream& file, char* line, int capacity);

}  // namespace

int read_text_line(PartReader& s, Stream& file, char* line, int capacity) {
    if (s.pushed_count > 0) return read_pushed_back(s, line, capacity);
    if (s.pushed_end_of_text) {
        // The end the reading ahead met: a message's content ends a part being read, not a search.
        s.pushed_end_of_text = false;
        if (!reads_mail(s.source) || s.reading_part) return -1;
    }
    const int length = read_text_line_fresh(s, file, line, capacity);
    s.line_content_part = s.mail.content_parts;
    return length;
}

namespace {

int read_text_line_fresh(PartReader& s, Stream& file, char* line, int capacity) {
    MailTrack* track = s.track;
    const bool noting = track && track->want_start;
    if (noting) track->want_start = track->started = false;
    if (!reads_mail(s.source)) {
        if (at_stop(s, file)) return -1;
        if (noting) note_as_it_stands(*track, file);
        return file.read_line(line, capacity);
    }
    if (noting) track->pinned = -1;
    int n = 0;
    while (n < capacity - 1) {
        if (n == 0 && s.mail_out_begin < s.mail_out_end && at_stop(s, file)) break;
        if (n == 0 && s.mail_out_begin == s.mail_out_end && at_stop(s, file)) break;
        if (n == 0 && noting && s.mail_out_begin < s.mail_out_end && track->pinned < 0) {
            // A line a "From " line's message gave back is the file's own: read from there as it stands.
            track->pinned = s.source == MailSource::switched_reverting ? -1 : track->feed;
            track->started = true;
            track->start_offset = s.feed_offset;
            track->start_skip = static_cast<std::uint32_t>(s.mail_out_begin);
        }
        if (s.mail_out_begin == s.mail_out_end) {
            // A part read from a message ends with the message's content, like a file, trailer or not:
            // the next message is looked for as the next part.
            if (content_ended(s.source)) {
                move_to(s, in_switched_message(s.source) ? MailSource::switched : MailSource::message);
                if (s.reading_part) break;
            }
            if (s.source == MailSource::switched_reverting) {
                end_mail(s);
                if (n != 0) break;
                if (noting) note_as_it_stands(*track, file);
                return file.read_line(line, capacity);
            }
            if (!feed_mail(s, file)) break;
            continue;
        }
        // As much of the content as the line takes, up to its newline.
        const char* from = s.mail_out + s.mail_out_begin;
        std::size_t take = std::min(s.mail_out_end - s.mail_out_begin, static_cast<std::size_t>(capacity - 1 - n));
        const void* newline = std::memchr(from, '\n', take);
        if (newline) take = static_cast<std::size_t>(static_cast<const char*>(newline) - from) + 1;
        std::memcpy(line + n, from, take);
        n += static_cast<int>(take);
        s.mail_out_begin += take;
        if (newline) break;
    }
    line[n] = 0;
    return n == 0 ? -1 : n;
}

}  // namespace

}  // namespace vx

namespace vx::detail {
namespace {
constexpr int piece_length = line_buffer_size - 1;

bool has_high_byte(const char* text, int length) {
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}
}  // namespace

int read_piece(PartReader& s, Stream& file, char* line, const char*& whole, std::size_t& whole_length) {
    whole = nullptr;
    if (s.long_offset < s.long_length) {
        int n = s.long_length - s.long_offset;
        if (n > piece_length) n = piece_length;
        std::memcpy(line, s.long_line + s.long_offset, static_cast<std::size_t>(n));
        line[n] = 0;
        s.long_offset += n;
        return n;
    }
    const int length = read_text_line(s, file, line, line_buffer_size);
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
    const int rest = read_text_line(s, file, s.long_line + piece_length, long_line_capacity - piece_length);
    s.long_length = piece_length + (rest > 0 ? rest : 0);
    s.long_offset = piece_length;
    if (s.long_line[s.long_length - 1] == '\n') {
        whole = s.long_line;
        whole_length = static_cast<std::size_t>(s.long_length);
    }
    return length;
}

namespace {

// Reads ahead's lines, each noted where it begins while a file is indexed.
void read_ahead_lines(PartReader& s, Stream& file, AheadLines& ahead, std::size_t most, std::size_t first, bool high) {
    constexpr int capacity = static_cast<int>(sizeof ahead.lines[0].text);
    MailTrack* track = s.track;
    std::size_t bytes = first;
    while (ahead.count < most && bytes <= (high ? fold_max_line : line_length - 1) + ahead.count + 1) {
        PushedLine& next = ahead.lines[ahead.count];
        if (track) track->want_start = true;
        // Where a line of the file as it stands begins is noted also while no file is indexed: a
        // message opened at a "From " line before it reads it again from there.
        bool own_line = false;
        std::uint64_t own_offset = 0;
        if (!track && s.pushed_count > 0) {
            const PushedLine& again = s.pushed[s.pushed_first];
            own_line = again.offset == 0 && again.started && !again.in_mail;
            own_offset = again.start_offset;
        } else if (!track && !reads_mail(s.source)) {
            own_line = true;
            own_offset = file.tell();
        }
        const int length = read_text_line(s, file, next.text, capacity);
        if (length < 0) {
            ahead.end_of_text = true;
            return;
        }
        next.length = static_cast<std::size_t>(length);
        next.offset = 0;
        next.content_part = s.line_content_part;
        next.started = track ? track->started : own_line;
        next.in_mail = track && next.started && track->pinned >= 0;
        next.start_offset = track ? track->start_offset : own_offset;
        next.start_skip = track ? track->start_skip : 0;
        if (next.in_mail) {
            ahead.states.resize(fold_max_pieces);
            ahead.states[ahead.count] = track->before[track->pinned];
        }
        ++ahead.count;
        bytes += next.length - 1;
        for (int i = 0; i < length && !high; ++i) high = static_cast<unsigned char>(next.text[i]) >= 0x80;
        // A line longer than any piece, or cut by the end of its text, ends the pieces.
        if (next.text[length - 1] != '\n') return;
    }
}

}  // namespace

void read_ahead(PartReader& s, Stream& file, AheadLines& ahead, std::size_t most, std::size_t first, bool high) {
    MailTrack* track = s.track;
    if (!track) {
        read_ahead_lines(s, file, ahead, most, first, high);
        return;
    }
    // Where the line before them began, which the index takes once that line is read: kept as it was.
    const int pinned = track->pinned;
    const bool want_start = track->want_start, started = track->started;
    const std::uint64_t start_offset = track->start_offset;
    const std::uint32_t start_skip = track->start_skip;
    std::vector<MailState> pinned_state;
    if (pinned >= 0) pinned_state.push_back(track->before[pinned]);
    read_ahead_lines(s, file, ahead, most, first, high);
    if (pinned >= 0) {
        // The line of the file now fed keeps its state, in the other slot.
        if (track->feed == pinned) {
            track->before[1 - pinned] = track->before[pinned];
            track->feed = 1 - pinned;
        }
        track->before[pinned] = pinned_state.front();
    }
    track->pinned = pinned;
    track->want_start = want_start;
    track->started = started;
    track->start_offset = start_offset;
    track->start_skip = start_skip;
}

void put_back(PartReader& s, const AheadLines& ahead, std::size_t from) {
    // Before what was put back earlier and not read again yet: the reading ahead took those first,
    // so there are never more than two reads ahead's worth.
    for (std::size_t i = ahead.count; i-- > from;) {
        if (s.pushed_count == pushed_line_capacity) break;
        s.pushed_first = static_cast<std::uint8_t>((s.pushed_first + pushed_line_capacity - 1) % pushed_line_capacity);
        ++s.pushed_count;
        PushedLine& to = s.pushed[s.pushed_first];
        const PushedLine& line = ahead.lines[i];
        to.started = line.started;
        to.in_mail = line.in_mail;
        to.start_offset = line.start_offset;
        to.start_skip = line.start_skip;
        if (line.in_mail) {
            s.pushed_states.resize(pushed_line_capacity);
            s.pushed_states[s.pushed_first] = ahead.states[i];
        }
        std::memcpy(to.text, line.text, line.length);
        to.length = line.length;
        to.offset = line.offset;
        to.content_part = line.content_part;
    }
    s.pushed_end_of_text = s.pushed_end_of_text || ahead.end_of_text;
}

bool line_may_stand(const PartReader& s, const char* line) {
    char copy[line_buffer_size];
    std::memcpy(copy, line, sizeof copy);
    const std::uint16_t sequence = decode_line(LINE_TEXT, copy);
    if (sequence >= part_text_sequence_floor && sequence <= header_sequence) return true;
    (void)s;
    return is_trailer_line(line);
}

bool opens_text_line(const char* line) {
    if (!may_open_text_line(line)) return false;
    for (std::size_t at = 5; at <= 13; ++at)
        if (line[at] == 'V' && std::memcmp(line + at, "VORNIX", 6) == 0) return true;
    return false;
}

bool may_be_utf8_piece(const char* text, std::size_t length) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    bool wide = false;
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = in[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t size = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : 0;
        if (size == 0) return false;
        for (std::size_t j = 1; j < size; ++j)
            if (i + j < length && (in[i + j] & 0xC0) != 0x80) return false;
        wide = true;
        i += size;
    }
    return wide;
}

}  // namespace vx::detail
