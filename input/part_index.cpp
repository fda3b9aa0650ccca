#include "input/part_index.hpp"

#include <algorithm>
#include <cstring>

#include "format/line_codec.hpp"
#include "format/part_parity.hpp"
#include "input/line_source.hpp"
#include "platform/stream.hpp"

namespace vx {
namespace {

constexpr int max_kept_encodings = 64;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the recorded name `name` has the base `base`, ignoring the case of ASCII letters.
bool has_base(const char* name, const std::string& base) {
    std::size_t i = 0;
    for (; name[i] && name[i] != '.'; ++i)
        if (i >= base.size() || lower(name[i]) != lower(base[i])) return false;
    return i == base.size();
}

bool same_file(const PartHeader& a, const PartHeader& b) {
    return std::strcmp(a.name, b.name) == 0 && a.file_time == b.file_time && a.file_size == b.file_size;
}

// A text line's tag is below 8192, so its third and fourth characters are digit 0; every header
// says " VORNIX " first. Only a line that passes both is decoded.
bool may_be_header(const char* line) {
    return static_cast<unsigned char>(line[2]) == 0xF9 && static_cast<unsigned char>(line[3]) == 0xF9 &&
           std::memcmp(line + 4, " VORNIX ", 8) == 0;
}

// A part's header copy (tag 8188) at its tail, of a part or merge file, not a request's.
bool header_copy_line(const char* line, PartHeader& h) {
    if (!may_be_header(line)) return false;
    char copy[line_buffer_size];
    std::memcpy(copy, line, sizeof copy);
    const PartKind kind = kind_of_header_text(line + 4);
    return decode_line(LINE_TEXT, copy) == header_copy_sequence && kind != PartKind::request &&
           kind != PartKind::parity && parse_header_text(line + 4, line_payload, h) == 8;
}

bool same_part(const PartHeader& a, const PartHeader& b) {
    return same_file(a, b) && a.encode_time == b.encode_time && a.lines_per_part == b.lines_per_part &&
           a.part_number == b.part_number && std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

bool header_line(const char* line, PartHeader& h) {
    if (!may_be_header(line)) return false;
    char copy[line_buffer_size];
    std::memcpy(copy, line, sizeof copy);
    // A parity part's header has a tag of its own, which no part reader takes for a header.
    const std::uint16_t tag = decode_line(LINE_TEXT, copy);
    const bool parity = tag == parity_part_header_sequence && kind_of_header_text(line + 4) == PartKind::parity;
    return (tag == header_sequence || parity) && parse_header_text(line + 4, line_payload, h) == 8;
}

// Whether the file's first lines open a mail message: a header field or mbox "From " line first, or
// a multipart body saved without its header block (a first boundary, perhaps after a preamble,
// then a header field or an empty line). `first` and `length` get the line the message opens with.
bool opens_message(Stream& file, char (&first)[line_buffer_size], int& length, bool& first_line_opens) {
    char lines[2][line_buffer_size];
    int lengths[2] = {file.read_line(lines[0], line_buffer_size), 0};
    int opening = 0;
    bool message = lengths[0] > 0 && mail_starts_message(lines[0], static_cast<std::size_t>(lengths[0]));
    first_line_opens = message;
    for (int counted = 1; !message && lengths[(counted - 1) % 2] > 0 && counted < 20; ++counted) {
        const int before = (counted - 1) % 2, now = counted % 2;
        lengths[now] = file.read_line(lines[now], line_buffer_size);
        message = lengths[now] > 0 && mail_opens_multipart_body(lines[before], static_cast<std::size_t>(lengths[before])) &&
                  (lines[now][0] == '\n' || mail_starts_message(lines[now], static_cast<std::size_t>(lengths[now])));
        opening = before;
    }
    std::memcpy(first, lines[opening], sizeof first);
    length = lengths[opening];
    return message;
}

}  // namespace

PartKind kind_of_header_text(const char* text) {
    const char* kind = text + line_payload - 3;
    if (std::memcmp(kind, "COR", 3) == 0) return PartKind::correction;
    if (std::memcmp(kind, "PAR", 3) == 0) return PartKind::parity;
    if (std::memcmp(kind, "ERQ", 3) == 0) return PartKind::request;
    return PartKind::primary;
}

PartIndex::PartIndex(std::string wanted) : wanted_(std::move(wanted)) {}
PartIndex::~PartIndex() = default;

bool PartIndex::keeps(const PartHeader& h, std::uint32_t) {
    if (kept_files_ >= static_cast<std::uint32_t>(max_kept_files)) return false;
    bool keep = wanted_.empty() || has_base(h.name, wanted_);
    // The first file found stands in for the one wanted until that one turns up.
    if (!keep && !fallback_kept_ && kept_files_ == 0) keep = fallback_kept_ = true;
    if (keep) ++kept_files_;
    return keep;
}

int PartIndex::seen_file(const PartHeader& h, std::uint16_t input) {
    std::string key(h.name);
    key += '/';
    key += std::to_string(h.file_time);
    key += '/';
    key += std::to_string(h.file_size);
    auto [it, added] = seen_by_key_.try_emplace(key, static_cast<std::uint32_t>(seen_.size()));
    if (added) {
        SeenFile f;
        f.first = h;
        f.first_input = input;
        f.order = headers_;
        f.kept = keeps(h, f.order);
        seen_.push_back(f);
    }
    return static_cast<int>(it->second);
}

void PartIndex::note_boundary(std::int32_t last_kept, const ReadPoint& at) {
    if (last_kept >= 0 && parts_[static_cast<std::size_t>(last_kept)].end.offset == UINT64_MAX)
        parts_[static_cast<std::size_t>(last_kept)].end = at;
}

void PartIndex::note_header(const PartHeader& h, PartKind kind, std::uint16_t file, const ReadPoint& at, bool reencoded,
                            bool switched, const MailState* state, std::int32_t& last_kept) {
    last_kept = -1;
    const std::uint32_t order = headers_++;
    ++files_[file].headers;
    if (kind == PartKind::request) return;
    SeenFile& seen = seen_[static_cast<std::size_t>(seen_file(h, file))];
    ++seen.headers;
    if (!seen.kept) return;
    // A primary part starts where its number puts it: a header that says otherwise lies.
    if (kind == PartKind::primary &&
        std::uint64_t{h.base_block} != (std::uint64_t{h.part_number} - 1) * h.lines_per_part) {
        ++misplaced_;
        ++files_[file].misplaced;
        return;
    }
    IndexedEncoding* encoding = nullptr;
    for (IndexedEncoding& e : encodings_)
        if (e.kind == kind && same_file(e.first, h) && e.first.encode_time == h.encode_time &&
            e.first.lines_per_part == h.lines_per_part) {
            encoding = &e;
            break;
        }
    if (!encoding) {
        if (encodings_.size() >= static_cast<std::size_t>(max_kept_encodings)) return;
        encodings_.emplace_back();
        encoding = &encodings_.back();
        encoding->first = h;
        encoding->kind = kind;
        encoding->order = order;
    }
    ++encoding->headers;
    std::vector<std::uint32_t>& copies = encoding->copies[h.part_number];
    if (copies.size() >= static_cast<std::size_t>(max_kept_copies)) {
        ++encoding->copies_passed_over;
        return;
    }
    IndexedPart part;
    part.header = h;
    part.kind = kind;
    part.file = file;
    part.at = at;
    part.reencoded = reencoded;
    part.switched = switched;
    part.order = order;
    if (state) {
        part.at.mail = static_cast<std::int32_t>(states_.size());
        states_.push_back(std::make_unique<MailState>(*state));
    }
    copies.push_back(static_cast<std::uint32_t>(parts_.size()));
    last_kept = static_cast<std::int32_t>(parts_.size());
    parts_.push_back(part);
}

// One reading of a file from its start, as it stands or as mail.
struct PartIndex::Pass {
    PartIndex& index;
    Stream& file;
    std::uint16_t id;

    // Whether the last run read the file line for line as a plain reading would (see
    // InputFileEntry::read_as_names_are), and the name lines it met.
    bool plain_lines = false;
    std::uint32_t name_lines = 0;

    // Returns the number of headers found.
    std::uint32_t run(bool as_mail, const char* first, int first_length, MailEncoding bare = MailEncoding::identity) {
        const std::uint32_t before = index.headers_;
        bool switched = false;
        name_lines = 0;
        auto s = std::make_unique<PartReader>();
        MailTrack track;
        s->track = &track;
        if (as_mail) begin_mail(*s, first, first_length);
        if (bare != MailEncoding::identity) begin_bare_body(*s, bare);
        std::int32_t last_kept = -1;
        std::uint32_t content_part = s->mail.content_parts;
        std::uint32_t contents_ended = 0;
        char line[line_buffer_size];
        auto header_tag = [](char* candidate) {
            const std::uint16_t tag = decode_line(LINE_TEXT, candidate);
            return tag == header_sequence || tag == parity_part_header_sequence || tag == header_copy_sequence;
        };
        // Where the lines after the last part's tail begin: a part whose header was lost starts there,
        // and is found by the header's copy at its own tail.
        bool want_tail = true, have_tail = false;
        ReadPoint tail;
        bool tail_mapped = false, tail_switched = false;
        std::unique_ptr<MailState> tail_state;
        bool have_last = false;
        PartHeader last;  // the last header found, of the part now read
        for (;;) {
            const bool pieces = s->long_offset < s->long_length;
            track.want_start = true;
            const int length = read_part_line(*s, file, line, header_tag);
            if (length < 0) break;
            ReadPoint at;
            const bool placed = !pieces && track.started;
            if (placed) {
                at.offset = track.start_offset;
                at.skip = track.start_skip;
            }
            const bool from_mail = placed && track.pinned >= 0;
            // A part read from mail content ends with it: where it stands as the file's own lines,
            // it ends at the line of the file that ended the content.
            if (track.contents_ended != contents_ended) {
                contents_ended = track.contents_ended;
                want_tail = true;
                have_tail = have_last = false;
                // Read through the mail reader, the part ends with its content as the reader gives it
                // (a base64 body's last bytes come with the line that ends it).
                if (last_kept >= 0 && index.parts_[static_cast<std::size_t>(last_kept)].at.mail < 0) {
                    ReadPoint end;
                    end.offset = track.content_end;
                    index.note_boundary(last_kept, end);
                }
                last_kept = -1;
            }
            if (reads_mail(s->source) && s->mail.content_parts != content_part) {
                content_part = s->mail.content_parts;
                last_kept = -1;
                want_tail = true;
                have_tail = have_last = false;
            }
            // Content in no transfer encoding and not flowed is the file's own lines: a part is read
            // from there as the file stands, ending with its content.
            const MailState* state = from_mail ? &track.before[track.pinned] : nullptr;
            const bool as_it_stands = state && at.skip == 0 && state->phase == MailPhase::content &&
                                      state->content_encoding == MailEncoding::identity &&
                                      !state->content_flowed && !s->line_mapped;
            if (want_tail && placed) {
                want_tail = false;
                have_tail = true;
                tail = at;
                tail_mapped = s->line_mapped;
                tail_switched = from_mail && in_switched_message(s->source);
                tail_state = state && !as_it_stands ? std::make_unique<MailState>(*state) : nullptr;
            }
            PartHeader h;
            if (length == line_length && std::memcmp(line + 4, " VORNIX ## NAME ", 16) == 0) ++name_lines;
            if (length == line_length && header_copy_line(line, h)) {
                // The copy of the part read, with another size, part count or lines per part: one of
                // the two is damaged behind a tag that holds, and the copy votes against the header.
                if (have_last && last_kept >= 0 && !same_part(last, h) && std::strcmp(last.name, h.name) == 0 &&
                    last.file_time == h.file_time && last.encode_time == h.encode_time && last.part_number == h.part_number &&
                    same_part(index.parts_[static_cast<std::size_t>(last_kept)].header, last)) {
                    IndexedPart& part = index.parts_[static_cast<std::size_t>(last_kept)];
                    part.copy_differs = true;
                    part.copy = h;
                    want_tail = true;
                    continue;
                }
                if (have_last && same_part(last, h)) {
                    want_tail = true;  // the copy of the part read: the next part begins after it
                    continue;
                }
                if (placed && have_tail) {
                    index.note_boundary(last_kept, tail);
                    index.note_header(h, kind_of_header_text(line + 4), id, tail, tail_mapped, tail_switched,
                                      tail_state.get(), last_kept);
                    if (last_kept >= 0) {
                        IndexedPart& part = index.parts_[static_cast<std::size_t>(last_kept)];
                        part.by_copy = true;
                        part.end = at;
                        part.merge = std::memcmp(line + 4 + line_payload - 3, "MER", 3) == 0;
                    }
                    last_kept = -1;
                    have_last = true;
                    last = h;
                }
                want_tail = true;
                continue;
            }
            if (length == line_length) {
                if (header_line(line, h)) {
                    // Until this part's copy closes it, no part found by its copy can begin.
                    have_last = true;
                    have_tail = false;
                    last = h;
                    if (placed) {
                        index.note_boundary(last_kept, at);
                        index.note_header(h, kind_of_header_text(line + 4), id, at, s->line_mapped,
                                          from_mail && in_switched_message(s->source), as_it_stands ? nullptr : state, last_kept);
                        if (last_kept >= 0)
                            index.parts_[static_cast<std::size_t>(last_kept)].merge =
                                std::memcmp(line + 4 + line_payload - 3, "MER", 3) == 0;
                    } else {
                        ++index.headers_;  // a piece of a longer line: no place to read it from
                    }
                    continue;
                }
                if (last_kept >= 0) {
                    IndexedPart& part = index.parts_[static_cast<std::size_t>(last_kept)];
                    ++part.sound_lines;
                    if (is_trailer_line(line)) part.trailer_seen = true;
                    if (std::memcmp(line + 4, " VORNIX ++", 10) == 0) part.layout_seen = true;
                    if (!part.check_seen && is_check_line_text(line)) {
                        char copy[line_buffer_size];  // decoded apart: the line is read on as it stands
                        std::memcpy(copy, line, sizeof copy);
                        PartCheck check;
                        if (read_check_line(copy, length, check) && check.encode_time == part.header.encode_time &&
                            check.first_block == part.header.base_block) {
                            part.check_seen = true;
                            part.check = check;
                        }
                    }
                }
            }
            if (!reads_mail(s->source) && placed && start_message_here(*s, file, line, length)) {
                switched = true;
                index.note_boundary(last_kept, at);
                last_kept = -1;
                want_tail = true;
                have_tail = have_last = false;
                content_part = s->mail.content_parts;
            }
        }
        // The lines read do not hang on the test given for headers but where a line re-encoded as
        // UTF-8 is read back (which leaves utf8_met set): elsewhere a line or a join is taken when it
        // may stand as a part's text line, and the tags of headers and name lines are all such.
        plain_lines = !switched && !s->utf8_met && bare == MailEncoding::identity;
        return index.headers_ - before;
    }
};

bool PartIndex::add_file(FileSystem& fs, const char* path) {
    Stream file;
    if (!file.open_read(fs, path, Stream::Mode::text)) return false;
    file.set_buffer_size(max_io_buffer);
    files_.push_back({path, 0});
    const auto id = static_cast<std::uint16_t>(files_.size() - 1);
    char first[line_buffer_size];
    int length = 0;
    bool first_line_opens = false;
    const bool message = opens_message(file, first, length, first_line_opens);
    if (!file.seek(0)) return false;
    Pass pass{*this, file, id};
    // The search for name lines reads a file as mail when its first line opens a message, else as it
    // stands: a run that read it the same way tells what that search would find.
    auto note_name_lines = [&](bool as_mail) {
        files_[id].read_as_names_are = pass.plain_lines && as_mail == first_line_opens;
        files_[id].name_lines = pass.name_lines;
        return true;
    };
    // A file that only began like a message, or whose messages hold no part, is read as it stands.
    if (message && pass.run(true, first, length) > 0) return note_name_lines(true);
    if (message && !file.seek(0)) return false;
    if (pass.run(false, nullptr, 0) > 0) return note_name_lines(false);
    note_name_lines(false);
    // A base64 or quoted-printable body saved alone, its first lines telling which.
    if (!file.seek(0)) return false;
    char text[20 * line_buffer_size];
    std::size_t size = 0;
    for (int counted = 0; counted < 20; ++counted) {
        const int got = file.read_line(text + size, line_buffer_size);
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    const MailEncoding encoding = mail_bare_body_encoding(text, size);
    if (encoding == MailEncoding::identity || !file.seek(0)) return true;
    files_[id].bare_body = pass.run(false, nullptr, 0, encoding) > 0;
    return true;
}

const IndexedPart* best_copy(const PartIndex& index, const std::vector<std::uint32_t>& copies) {
    const IndexedPart* best = nullptr;
    for (std::uint32_t at : copies) {
        const IndexedPart& p = index.parts()[at];
        if (!best || (p.trailer_seen && !best->trailer_seen) ||
            (p.trailer_seen == best->trailer_seen && p.sound_lines > best->sound_lines))
            best = &p;
    }
    return best;
}

namespace {

int part_numbers(const IndexedEncoding& e) {
    int n = 0;
    for (const auto& c : e.copies) n += c.empty() ? 0 : 1;
    return n;
}

void fill_sequence(const PartIndex& index, const IndexedEncoding& chosen, IndexedSequence& seq) {
    seq.encoding = &chosen;
    for (int p = 1; p <= max_part_number; ++p) {
        seq.parts[p] = best_copy(index, chosen.copies[p]);
        if (seq.parts[p]) seq.highest = p;
    }
    // The same file in the same layout under another encoding time.
    for (const IndexedEncoding& e : index.encodings()) {
        if (&e == &chosen || e.kind != chosen.kind || !same_file(e.first, chosen.first) ||
            e.first.lines_per_part != chosen.first.lines_per_part || e.first.part_count != chosen.first.part_count)
            continue;
        for (int p = 1; p <= max_part_number; ++p)
            if (!seq.parts[p] && !seq.others[p]) seq.others[p] = best_copy(index, e.copies[p]);
    }
}

}  // namespace

IndexedSequence second_copies(const PartIndex& index, const IndexedSequence& chosen) {
    IndexedSequence second;
    if (!chosen.encoding) return second;
    second.encoding = chosen.encoding;
    for (int p = 1; p <= max_part_number; ++p) {
        std::vector<std::uint32_t> others;
        for (std::uint32_t at : chosen.encoding->copies[p])
            if (&index.parts()[at] != chosen.parts[p]) others.push_back(at);
        second.parts[p] = best_copy(index, others);
        if (second.parts[p]) second.highest = p;
    }
    return second;
}

bool primary_layout_holds(const PartHeader& h) {
    const std::uint64_t blocks = (std::uint64_t{h.file_size} + line_payload - 1) / line_payload;
    if (h.lines_per_part == 0) return false;
    const std::uint64_t parts = std::max<std::uint64_t>(1, (blocks + h.lines_per_part - 1) / h.lines_per_part);
    return parts == h.part_count || (h.part_count == 1 && h.lines_per_part == 8160 && blocks <= max_check_blocks);
}

namespace {

struct Layout {
    std::uint32_t file_size;
    std::uint16_t lines_per_part, part_count;
    bool operator==(const Layout& o) const {
        return file_size == o.file_size && lines_per_part == o.lines_per_part && part_count == o.part_count;
    }
};

Layout layout_of(const PartHeader& h) { return {h.file_size, h.lines_per_part, h.part_count}; }

// The primary encodings of the file and encoding run of `h`, whatever size and lines per part their
// headers give. A merge file, whose parts are of 8160 lines whatever the run's were, is a run of its
// own: its headers follow their own rules.
bool same_run(const IndexedEncoding& e, const PartHeader& h) {
    return e.kind == PartKind::primary && std::strcmp(e.first.name, h.name) == 0 && e.first.file_time == h.file_time &&
           e.first.encode_time == h.encode_time && (e.first.lines_per_part == 8160) == (h.lines_per_part == 8160);
}

// Whether check line `check` of part `number` is one that layout `l` gives.
bool check_fits(const PartCheck& check, unsigned number, const Layout& l) {
    const std::uint64_t blocks = (std::uint64_t{l.file_size} + line_payload - 1) / line_payload;
    const std::uint64_t first = std::uint64_t{number - 1} * l.lines_per_part;
    if (number > l.part_count || check.first_block != first || first >= blocks) return false;
    const std::uint64_t count = number < l.part_count ? l.lines_per_part : blocks - first;
    return check.block_count == count;
}

// Of the layouts that the headers of the run of `chosen` give, the one most of its headers and check
// lines give; `chosen`'s own on a tie. `rival_blocks`: the block count that check lines of the last
// part give against it, when they are as many as its votes.
Layout vote_layout(const PartIndex& index, const PartHeader& chosen, std::uint32_t& rival_blocks, std::uint32_t& rival_size) {
    // The chosen layout first; hostile input may bring many more, of which a bounded number is weighed.
    constexpr std::size_t max_layouts = 64;
    std::vector<std::pair<Layout, unsigned>> votes{{layout_of(chosen), 0}};
    unsigned not_weighed = 0;
    // Damage behind a tag that holds changes one field; a layout that differs from the chosen one in
    // more is another encoding of the file in the same second, not a lie about this one.
    const Layout own = layout_of(chosen);
    auto vote = [&](const Layout& l, bool add) -> unsigned& {
        for (auto& v : votes)
            if (v.first == l) return v.second;
        const int differ = (l.file_size != own.file_size) + (l.lines_per_part != own.lines_per_part) +
                           (l.part_count != own.part_count);
        if (!add || differ > 1 || votes.size() >= max_layouts) return not_weighed;
        votes.push_back({l, 0});
        return votes.back().second;
    };
    for (const IndexedEncoding& e : index.encodings()) {
        if (!same_run(e, chosen)) continue;
        for (const auto& copies : e.copies)
            for (std::uint32_t at : copies) {
                const IndexedPart& p = index.parts()[at];
                if (primary_layout_holds(p.header)) ++vote(layout_of(p.header), true);
                if (p.copy_differs && primary_layout_holds(p.copy)) ++vote(layout_of(p.copy), true);
            }
    }
    for (const IndexedEncoding& e : index.encodings()) {
        if (!same_run(e, chosen)) continue;
        for (int n = 1; n <= max_part_number; ++n)
            for (std::uint32_t at : e.copies[n])
                if (index.parts()[at].check_seen && !index.parts()[at].merge)
                    for (auto& v : votes) v.second += check_fits(index.parts()[at].check, static_cast<unsigned>(n), v.first);
    }
    Layout best = layout_of(chosen);
    unsigned most = vote(best, false);
    for (const auto& v : votes)
        if (v.second > most) {
            best = v.first;
            most = v.second;
        }
    // A header alone against its part's check line: its size digits may be the damaged ones.
    const unsigned last = best.part_count;
    const std::uint64_t first = std::uint64_t{last - 1} * best.lines_per_part;
    unsigned against = 0;
    rival_blocks = rival_size = 0;
    for (const IndexedEncoding& e : index.encodings()) {
        if (!same_run(e, chosen) || last > max_part_number) continue;
        for (std::uint32_t at : e.copies[last]) {
            const IndexedPart& p = index.parts()[at];
            if (!p.check_seen || p.merge || p.check.first_block != first || p.check.block_count > best.lines_per_part ||
                check_fits(p.check, last, best))
                continue;
            const auto blocks = static_cast<std::uint32_t>(first + p.check.block_count);
            if (rival_blocks != 0 && rival_blocks != blocks) continue;
            rival_blocks = blocks;
            ++against;
        }
    }
    if (against < most) rival_blocks = 0;
    // A header alone against its copy, in the size only, of another block count: the part's lines
    // decide, as they do against a check line.
    if (rival_blocks == 0 && last <= max_part_number)
        for (const IndexedEncoding& e : index.encodings()) {
            if (!same_run(e, chosen)) continue;
            for (std::uint32_t at : e.copies[last]) {
                const IndexedPart& p = index.parts()[at];
                if (!p.copy_differs || !primary_layout_holds(p.copy)) continue;
                const Layout l = layout_of(p.copy);
                const std::uint64_t blocks = (std::uint64_t{l.file_size} + line_payload - 1) / line_payload;
                const std::uint64_t best_blocks = (std::uint64_t{best.file_size} + line_payload - 1) / line_payload;
                if (l.lines_per_part != best.lines_per_part || l.part_count != best.part_count || blocks == best_blocks ||
                    vote(l, false) < most)
                    continue;
                rival_blocks = static_cast<std::uint32_t>(blocks);
                rival_size = l.file_size;
            }
        }
    return best;
}

}  // namespace

IndexedChoice choose_sequence(const PartIndex& index, const std::string& wanted, int first_file) {
    IndexedChoice choice;
    // The first primary header found in the first file, of a kept file.
    const IndexedPart* first_in_file = nullptr;
    for (const IndexedPart& p : index.parts())
        if (p.kind == PartKind::primary && p.file == first_file && (!first_in_file || p.order < first_in_file->order))
            first_in_file = &p;
    auto has_primary = [&](const SeenFile& f) {
        for (const IndexedEncoding& e : index.encodings())
            if (e.kind == PartKind::primary && same_file(e.first, f.first)) return true;
        return false;
    };
    // Of the files wanted, the one with the most primary parts; on a tie, the one whose header came
    // first in the first file.
    auto primary_parts = [&](const SeenFile& f) {
        int most = 0;
        for (const IndexedEncoding& e : index.encodings())
            if (e.kind == PartKind::primary && same_file(e.first, f.first)) most = std::max(most, part_numbers(e));
        return most;
    };
    const SeenFile* chosen = nullptr;
    for (const SeenFile& f : index.seen_files()) {
        if (!f.kept || !has_primary(f) || (!wanted.empty() && !has_base(f.first.name, wanted))) continue;
        const bool holds_first = first_in_file && same_file(first_in_file->header, f.first);
        const bool chosen_holds_first = chosen && first_in_file && same_file(first_in_file->header, chosen->first);
        const int parts = primary_parts(f), chosen_parts = chosen ? primary_parts(*chosen) : 0;
        if (!chosen || parts > chosen_parts || (parts == chosen_parts && holds_first && !chosen_holds_first))
            chosen = &f;
    }
    if (!chosen && first_in_file)
        for (const SeenFile& f : index.seen_files())
            if (same_file(f.first, first_in_file->header)) chosen = &f;
    if (!chosen)
        for (const SeenFile& f : index.seen_files())
            if (f.kept && has_primary(f) && (!chosen || f.order < chosen->order)) chosen = &f;
    if (!chosen) return choice;
    choice.file = chosen;

    const IndexedEncoding* primary = nullptr;
    for (const IndexedEncoding& e : index.encodings()) {
        if (e.kind != PartKind::primary || !same_file(e.first, chosen->first)) continue;
        // The encoding of the first header found in the first file, as a reading from it would take.
        const bool first = first_in_file && e.first.encode_time == first_in_file->header.encode_time &&
                           e.first.lines_per_part == first_in_file->header.lines_per_part &&
                           same_file(e.first, first_in_file->header);
        if (first) {
            primary = &e;
            break;
        }
        if (!primary || part_numbers(e) > part_numbers(*primary) ||
            (part_numbers(e) == part_numbers(*primary) && e.order < primary->order))
            primary = &e;
    }
    if (primary) {
        // The layout most headers and check lines of the run give: an encoding that carries it in
        // another size is the file's, and the parts of headers that disagree are read with it.
        std::uint32_t rival_blocks = 0, rival_size = 0;
        const Layout voted = vote_layout(index, primary->first, rival_blocks, rival_size);
        choice.layout = {true, voted.file_size, voted.lines_per_part, voted.part_count, rival_blocks, rival_size};
        if (!(layout_of(primary->first) == voted)) {
            const IndexedEncoding* carrier = nullptr;
            for (const IndexedEncoding& e : index.encodings())
                if (same_run(e, primary->first) && e.first.file_size == voted.file_size &&
                    e.first.lines_per_part == voted.lines_per_part && (!carrier || part_numbers(e) > part_numbers(*carrier)))
                    carrier = &e;
            if (carrier) primary = carrier;
            for (const SeenFile& f : index.seen_files())
                if (same_file(f.first, primary->first)) choice.file = &f;
        }
        fill_sequence(index, *primary, choice.primary);
        for (int n = 1; n <= voted.part_count && n <= max_part_number; ++n) {
            if (choice.primary.parts[n]) continue;
            // A part whose header the vote outvoted in one field, placed where the layout puts it.
            for (const IndexedEncoding& e : index.encodings()) {
                if (!same_run(e, primary->first) || e.copies[n].empty()) continue;
                const PartHeader& h = e.first;
                const int differ = (h.file_size != voted.file_size) + (h.lines_per_part != voted.lines_per_part) +
                                   (h.part_count != voted.part_count);
                const IndexedPart* p = best_copy(index, e.copies[n]);
                if (differ <= 1 && p->header.base_block == std::uint64_t{static_cast<unsigned>(n) - 1} * voted.lines_per_part) {
                    choice.primary.parts[n] = p;
                    choice.primary.highest = std::max(choice.primary.highest, n);
                    break;
                }
            }
        }
    }

    const IndexedEncoding* correction = nullptr;
    for (const IndexedEncoding& e : index.encodings()) {
        if (e.kind != PartKind::correction || std::strcmp(e.first.name, chosen->first.name) != 0 ||
            e.first.file_time != chosen->first.file_time)
            continue;
        if (!correction || e.first.encode_time > correction->first.encode_time ||
            (e.first.encode_time == correction->first.encode_time && part_numbers(e) > part_numbers(*correction)))
            correction = &e;
    }
    if (correction) fill_sequence(index, *correction, choice.correction);

    return choice;
}

bool has_recorded_base(const char* name, const std::string& base) { return has_base(name, base); }

bool holds_part_header(FileSystem& fs, const char* path, std::uint64_t limit, PartHeader& first) {
    Stream file;
    if (!file.open_read(fs, path, Stream::Mode::text)) return false;
    file.set_buffer_size(static_cast<std::size_t>(std::min<std::uint64_t>(limit, max_io_buffer)));
    char line[line_buffer_size];
    for (int length; file.tell() < limit && (length = file.read_line(line, sizeof line)) >= 0;)
        if (length == line_length && header_line(line, first) && kind_of_header_text(line + 4) != PartKind::request)
            return true;
    return false;
}

std::vector<std::string> recorded_names_in(FileSystem& fs, const char* path) {
    PartIndex index;
    std::vector<std::string> names;
    if (!index.add_file(fs, path)) return names;
    for (const SeenFile& f : index.seen_files()) {
        bool has_part = false;
        for (const IndexedEncoding& e : index.encodings())
            if (e.kind != PartKind::parity && same_file(e.first, f.first)) has_part = true;
        if (has_part) names.emplace_back(f.first.name);
    }
    return names;
}

}  // namespace vx
