#include "input/part_header.hpp"

#include <cstring>
#include <memory>

#include "format/parity.hpp"
#include "input/line_source.hpp"

namespace vx {
namespace {

bool is_header(char* candidate) { return decode_line(LINE_TEXT, candidate) == header_sequence; }
bool is_header_copy(char* candidate) { return decode_line(LINE_TEXT, candidate) == header_copy_sequence; }

// What a header search looks for besides a part's header: a request's lines, or (with `start`) a
// part's header copy anywhere in it, `start` then keeping the reader as it stood before the search
// that found it, so that the part is read again from there.
struct SearchFor {
    RequestCopies* request = nullptr;
    PartReader* start = nullptr;
};

// A line of a request: either header, a range line or its copy, a closing line.
bool is_request_line(char* candidate) {
    const int tag = decode_line(LINE_TEXT, candidate);
    return tag == header_sequence || tag == header_copy_sequence ||
           (tag >= 0 && tag <= range_copy_sequence(max_range_lines, max_range_lines - 1));
}

// Lines read past a request's first header for the rest of it and its copy: both copies and their
// closing lines, with room for as many lines again of anything else.
constexpr int request_tail_lines = 2 * (2 * max_range_lines + 3);

// Keeps `line` (77 characters, tag `tag`) as range line `index` of copy `copy` when it is the first.
void keep_range_line(RequestCopies& out, int copy, int index, const char* line) {
    if (index < 0 || index >= max_range_lines || out.have_range[copy][index]) return;
    out.have_range[copy][index] = true;
    std::memcpy(out.range_text[copy][index], line + 4, line_payload);
}

// Looks for a header line in the reader's file from where it stands, into the header search buffer,
// and returns its fields: among the next 20 lines, and in a mail message among the first 20 of each
// of its content parts. Behind a part's trailer (`after_trailer`) an mbox "From " line
// opens a message in a file read as it stands, and the parity lines that a layout line announces
// there, with the layout line after them, do not count among the 20. The rest of a part passed over
// (`passing_over`) is searched up to the next header, whatever its length, up to the end of its
// message's content.
std::optional<PartHeader> search_header_line(PartReader& s, Stream& file, LineLook& look, bool after_trailer = false,
                                             bool passing_over = false, SearchFor search = {}) {
    RequestCopies* const request = search.request;
    const bool copy = search.start != nullptr;
    if (copy) {
        *search.start = s;
        passing_over = true;  // the copy stands at the part's tail, whatever its length
    }
    char* line = s.header_buffer;
    std::uint32_t content_part = lines_pushed_back(s) ? s.line_content_part : s.mail.content_parts;
    s.reading_part = false;
    // A request's header copy stands after its range lines and closing lines.
    int allowed = request ? header_search_lines + request_tail_lines : header_search_lines;
    bool in_block = false;
    for (int counted = 0;; ++counted) {
        if (!reads_mail(s.source) && !passing_over && counted == allowed) return std::nullopt;
        const int length = request ? read_part_line(s, file, line, is_request_line)
                           : copy  ? read_part_line(s, file, line, is_header_copy)
                                   : read_part_line(s, file, line, is_header);
        if (length < 0) return std::nullopt;
        if (reads_mail(s.source) && s.line_content_part != content_part) {
            content_part = s.line_content_part;
            counted = 0;
            passing_over = copy;
            allowed = header_search_lines;
        }
        // A file that only began like a message is read as it stands.
        if (reads_mail(s.source) && s.mail.not_a_message && !s.mail.mbox) return std::nullopt;
        // Content that opens with a header block of its own (a message saved as it arrived, then sent
        // on as the body of another) is read past that block, as a file that opens with one is.
        if (reads_mail(s.source) && !passing_over) {
            if (counted == 0 && mail_is_header_field(line, static_cast<std::size_t>(length))) in_block = true;
            if (in_block) {
                const bool blank = line[0] == '\n' || (line[0] == '\r' && line[1] == '\n');
                const bool field = mail_is_header_field(line, static_cast<std::size_t>(length)) ||
                                   line[0] == ' ' || line[0] == '\t';
                if (blank || field) {
                    in_block = !blank;
                    counted = -1;
                    continue;
                }
                in_block = false;
            }
        }
        // A content part without a header in its first 20 lines is passed over, up to the next one.
        if (!passing_over && counted >= allowed) continue;
        if (look == LineLook::ordinary) look = line_look(line, static_cast<std::size_t>(length));
        if (after_trailer && length == line_length && allowed == header_search_lines) {
            char copy[line_buffer_size];  // decoded apart: the header test below decodes the line in place
            std::memcpy(copy, line, sizeof copy);
            StripeLayout layout;
            if (decode_line(LINE_TEXT, copy) == stripe_layout_sequence && parse_stripe_layout_text(line + 4, layout))
                allowed += layout.parity_lines + 1;
        }
        if (request && length == line_length) {
            char text[line_buffer_size];
            std::memcpy(text, line, sizeof text);
            const int tag = decode_line(LINE_TEXT, text);
            if ((tag == header_sequence && counted < header_search_lines) || tag == header_copy_sequence) {
                PartHeader found;
                if (parse_header_text(text + 4, line_payload, found) == 8) {
                    const int copy = tag == header_copy_sequence ? 1 : 0;
                    request->have_header[copy] = true;
                    request->header[copy] = found;
                    std::memcpy(request->header_text[copy], text + 4, line_payload);
                    s.reading_part = true;
                    return found;
                }
            }
            // The range lines of a request whose header was lost, met before the header's copy.
            keep_range_line(*request, 0, tag, text);
            continue;
        }
        if (copy) {
            PartHeader found;
            if (length == line_length && is_header_copy(line) && parse_header_text(line + 4, line_payload, found) == 8 &&
                std::memcmp(line + 73, "ERQ", 3) != 0)
                return found;
            continue;
        }
        if (PartHeader h; length == line_length && is_header(line) && parse_header_text(line + 4, line_payload, h) == 8) {
            s.reading_part = true;
            return h;
        }
        if (after_trailer && !reads_mail(s.source) && start_message_here(s, file, line, length)) {
            content_part = s.mail.content_parts;
            s.line_content_part = content_part;
            passing_over = false;
        }
    }
}

// A file with no header as it stands whose first lines are a base64 or quoted-printable body saved
// alone (a message's text fetched without its header block) is read again from its start as such.
std::optional<PartHeader> find_in_bare_body(PartReader& s, Stream& file, SearchFor search) {
    RequestCopies* const request = search.request;
    end_mail(s);
    forget_pieces(s);
    if (!file.seek(0)) return std::nullopt;
    char text[header_search_lines * line_buffer_size];
    std::size_t size = 0;
    for (int counted = 0; counted < header_search_lines; ++counted) {
        const int length = file.read_line(text + size, line_buffer_size);
        if (length <= 0) break;
        size += static_cast<std::size_t>(length);
    }
    const MailEncoding encoding = mail_bare_body_encoding(text, size);
    if (encoding == MailEncoding::identity || !file.seek(0)) return std::nullopt;
    s.bare_body = encoding;
    begin_bare_body(s, encoding);
    LineLook look = LineLook::ordinary;
    if (std::optional<PartHeader> h = search_header_line(s, file, look, false, false, search)) {
        ++s.rewrites.bare_bodies;
        return h;
    }
    if (request) *request = RequestCopies{};
    end_mail(s);
    forget_pieces(s);
    return std::nullopt;
}

// The header line of the reader's part now open. A file that begins with a mail header block, or with
// a multipart body saved without it, is read as a message first, its header blocks skipped whatever
// their length; when no part is found in it, or it is none, its first 20 lines are searched as they
// stand.
std::optional<PartHeader> find_header_line(PartReader& s, Stream& file, LineLook& look, SearchFor search = {}) {
    RequestCopies* const request = search.request;
    if (s.source == MailSource::fresh) {
        end_mail(s);  // looked at now: read as it stands unless it opens a message
        // A multipart body saved without its message's header block opens with its first boundary,
        // perhaps after a preamble (empty lines, a line for readers without MIME), then a header
        // field of its first part or an empty line.
        char lines[2][line_buffer_size];
        int lengths[2] = {file.read_line(lines[0], line_buffer_size), 0};
        int opening = 0;
        bool message = lengths[0] > 0 && mail_starts_message(lines[0], static_cast<std::size_t>(lengths[0]));
        for (int counted = 1; !message && lengths[(counted - 1) % 2] > 0 && counted < header_search_lines; ++counted) {
            const int before = (counted - 1) % 2, now = counted % 2;
            lengths[now] = file.read_line(lines[now], line_buffer_size);
            message = lengths[now] > 0 && mail_opens_multipart_body(lines[before], static_cast<std::size_t>(lengths[before])) &&
                      (lines[now][0] == '\n' || mail_starts_message(lines[now], static_cast<std::size_t>(lengths[now])));
            opening = before;
        }
        const char* first = lines[opening];
        const int length = lengths[opening];
        const bool rewound = file.seek(0);
        s.bare_body = MailEncoding::identity;
        if (message && rewound) {
            begin_mail(s, first, length);
            if (std::optional<PartHeader> h = search_header_line(s, file, look, false, false, search)) return h;
            if (request) *request = RequestCopies{};
            end_mail(s);
            forget_pieces(s);
            look = LineLook::ordinary;
            if (!file.seek(0)) return std::nullopt;
        }
        if (std::optional<PartHeader> h = search_header_line(s, file, look, false, false, search)) return h;
        if (request) *request = RequestCopies{};
        return find_in_bare_body(s, file, search);
    }
    return search_header_line(s, file, look, false, false, search);
}

}  // namespace

void keep_header(PartReader& s, const PartHeader& h) {
    const bool first_header = !s.header_seen;
    s.header_seen = true;
    if (first_header) s.utf8_form = s.line_mapped;
    s.header = h;
}

static void report_no_header(const PartReader& s, const char* name, Console& console, LineLook look) {
    console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", name);
    if (!s.header_seen && look == LineLook::lost_eighth_bit)
        console.errf("Its lines look as if they lost their eighth bit on the way: the parts need an 8-bit channel.\n"
                     "Ask the sender for parts written with -u, as UTF-8 text.\n");
    if (!s.header_seen && look == LineLook::reencoded_otherwise)
        console.errf("Its lines look re-encoded on the way in a form that cannot be read back.\n");
    if (s.bare_body != MailEncoding::identity)
        console.errf("It was also read as a %s body saved without its header block: no header in it either.\n",
                         s.bare_body == MailEncoding::base64 ? "base64" : "quoted-printable");
}

// The request's lines as read_request_copies gives them; false, and what the lines looked like in
// `look`, when neither header was found.
static bool request_copies(PartReader& s, Stream& file, RequestCopies& out, LineLook& look) {
    out = RequestCopies{};
    if (!find_header_line(s, file, look, SearchFor{&out, nullptr})) return false;
    out.utf8_form = s.line_mapped;
    const int found = out.have_header[0] ? 0 : 1;
    out.taken = found;
    // Lines before the first copy's header are no part of the request.
    if (found == 0) std::memset(out.have_range[0], 0, sizeof out.have_range[0]);
    const std::uint32_t count = out.header[found].range_count();
    out.range_lines = count > static_cast<std::uint32_t>(max_ranges) ? max_range_lines : range_line_count(static_cast<int>(count));
    // Each copy's range lines follow its header line after line, as the first copy's always did;
    // the copy's header is looked for among the lines after the first copy.
    char* line = s.header_buffer;
    int copy = found;
    int next = 0;  // the range line of `copy` that the next line must be
    for (int read = 0; read < request_tail_lines; ++read) {
        const int length = read_part_line(s, file, line, is_request_line);
        if (length < 0) break;
        const int tag = length == line_length ? decode_line(LINE_TEXT, line) : -1;
        if (copy == 0 && next < out.range_lines) {
            if (tag == next) keep_range_line(out, 0, next, line);
            ++next;
            continue;
        }
        if (copy == 0 && tag == header_copy_sequence && parse_header_text(line + 4, line_payload, out.header[1]) == 8) {
            out.have_header[1] = true;
            std::memcpy(out.header_text[1], line + 4, line_payload);
            copy = 1;
            next = 0;
            continue;
        }
        if (copy == 1) {
            if (next >= out.range_lines) break;
            if (tag == range_copy_sequence(out.range_lines, next)) keep_range_line(out, 1, next, line);
            ++next;
        }
    }
    return true;
}

std::optional<RequestCopies> read_request_copies(PartReader& s, Stream& file, const char* name, Console& console) {
    LineLook look = LineLook::ordinary;
    std::optional<RequestCopies> copies(std::in_place);
    if (request_copies(s, file, *copies, look)) return copies;
    report_no_header(s, name, console, look);
    return std::nullopt;
}

std::optional<RequestCopies> read_request_copies_quietly(PartReader& s, Stream& file) {
    LineLook look = LineLook::ordinary;
    std::optional<RequestCopies> copies(std::in_place);
    if (request_copies(s, file, *copies, look)) return copies;
    return std::nullopt;
}

// A part whose header line is lost carries a copy of it after its last line: the part is read
// through for it, as the header was looked for (as it stands, as mail, as a bare body), and read
// again from its start with the copy's fields.
static std::optional<PartHeader> find_header_copy(PartReader& s, Stream& file) {
    end_mail(s);
    forget_pieces(s);
    if (!file.seek(0)) return std::nullopt;
    begin_file(s);
    const auto start = std::make_unique<PartReader>();
    LineLook look = LineLook::ordinary;
    const std::optional<PartHeader> h = find_header_line(s, file, look, SearchFor{nullptr, start.get()});
    if (!h) return std::nullopt;
    const std::uint32_t bare_bodies = s.rewrites.bare_bodies;
    s = *start;
    s.rewrites.bare_bodies = bare_bodies;
    s.reading_part = true;
    if (!file.seek(0)) return std::nullopt;
    return h;
}

std::optional<PartHeader> find_header(PartReader& s, Stream& file, const char* name, Console& console,
                                      const std::function<bool(PartHeader&)>& otherwise) {
    LineLook look = LineLook::ordinary;
    std::optional<PartHeader> h = find_header_line(s, file, look);
    if (!h) h = find_header_copy(s, file);
    if (PartHeader given; !h && otherwise && otherwise(given)) h = given;
    if (!h) report_no_header(s, name, console, look);
    return h;
}

std::optional<PartHeader> find_header_after_trailer(PartReader& s, Stream& file, bool passing_over) {
    LineLook look = LineLook::ordinary;
    return search_header_line(s, file, look, true, passing_over);
}

}  // namespace vx
