// Serving a request whose header and range lines carry valid tags (records of tagged_lines.hpp), so
// that lies in the recorded name, date, size, counts and ranges reach the request service. The
// sender's directory holds the source the seeds ask for, a file the user keeps and perhaps an older
// correction part. Whatever the request says:
//   - the request, the source and the kept files stay as they were (an older correction part may be
//     replaced only when the user agreed and the request was served);
//   - a refused request leaves no file behind;
//   - a served request is one as our decoder writes it, made for the very file served: its name,
//     date and size; and the correction parts carry exactly the requested blocks of that file, in
//     order, under names and headers as our writer makes them.
// Control byte: bit 0 answer "y" to the overwrite question, bit 1 an older DATA.C01 lies there,
// bits 2-3 the request as it stands or saved as a message (8bit body, quoted-printable or base64
// attachment).
#include <algorithm>
#include <map>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/name_line.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/mail_wrap.hpp"
#include "fuzz/tagged_lines.hpp"

namespace {

using vx::fuzz::read_field;
using vx::fuzz::WrittenHeader;

constexpr std::uint32_t source_time = 0x5D964A2B;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct WrittenRequest {
    WrittenHeader header;
    std::vector<vx::BlockRange> ranges;
};

// Every request as our decoder writes it that the file may hold: a header line tagged and laid out
// as written, among the first 20 physical lines of the file as it stands or anywhere in the content
// of a message it may hold, then on the lines right after it its range lines in their order, with
// pairs of seven hex digits that rise and never end before they start; each line as it stands or as
// it was before mail re-encoded it. The service, which passes over header lines whose fields do not
// hold, serves one of them or none.
std::vector<WrittenRequest> written_requests(const std::string& content) {
    std::vector<WrittenRequest> found;
    const auto texts = vx::fuzz::texts_as_read(content, false);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto physical = vx::fuzz::readings_per_line(texts[t]);
        // Physical line `at` as range line `index` of `count` ranges, read with tag `tag`.
        auto range_line = [&](std::size_t at, std::uint32_t index, std::uint32_t tag, std::uint32_t count, WrittenRequest& r) {
            if (at >= physical.size()) return false;
            for (const std::string& l : physical[at]) {
                if (vx::fuzz::text_tag(l) != tag) continue;
                std::vector<vx::BlockRange> ranges = r.ranges;
                bool sound = true;
                for (std::uint32_t i = index * vx::ranges_per_line;
                     i < count && i < (index + 1) * vx::ranges_per_line && sound; ++i) {
                    const std::size_t column = 4 + 14 * (i % vx::ranges_per_line);
                    vx::BlockRange range;
                    sound = read_field(l.substr(column, 7), 16, 7, range.first) &&
                            read_field(l.substr(column + 7, 7), 16, 7, range.last) && range.first <= range.last &&
                            (ranges.empty() || range.first > ranges.back().last);
                    ranges.push_back(range);
                }
                if (sound) {
                    r.ranges = ranges;
                    return true;
                }
            }
            return false;
        };
        // The header lines: as first written among the first 20 lines (anywhere in a message's
        // content), and the copies after the closing lines anywhere.
        struct Found { std::size_t at; WrittenHeader header; bool copy; };
        std::vector<Found> headers;
        for (std::size_t at = 0; at < physical.size(); ++at)
            for (const std::string& line : physical[at]) {
                const int tag = vx::fuzz::text_tag(line);
                const bool copy = tag == vx::header_copy_sequence;
                if (!(copy || (tag == vx::header_sequence && (t > 0 || at < 20)))) continue;
                WrittenHeader h;
                if (!vx::fuzz::read_written_header(line.substr(4, vx::line_payload), h) || h.base_block > vx::max_ranges)
                    continue;
                headers.push_back({at, h, copy});
            }
        // Each range line from the copy of one header or of another of the same text after it, and
        // for a header copy also from a line before it with the range line's own tag (its first copy,
        // whose header was lost).
        auto candidate = [&](const Found* first, const Found* second) {
            const Found& h = first ? *first : *second;
            WrittenRequest r;
            r.header = h.header;
            const std::uint32_t count = h.header.base_block;
            const int lines = vx::range_line_count(static_cast<int>(count));
            for (int k = 0; k < lines; ++k) {
                const auto index = static_cast<std::uint32_t>(k);
                bool sound = first && range_line(first->at + 1 + index, index, index, count, r);
                if (!sound && second)
                    sound = range_line(second->at + 1 + index, index,
                                       static_cast<std::uint32_t>(vx::range_copy_sequence(lines, k)), count, r);
                for (std::size_t before = 0; !sound && !first && second && before < second->at; ++before)
                    sound = range_line(before, index, index, count, r);
                if (!sound) return;
            }
            found.push_back(r);
        };
        for (const Found& a : headers) {
            if (!a.copy) candidate(&a, nullptr);
            else candidate(nullptr, &a);
            for (const Found& b : headers)
                if (!a.copy && b.copy && b.at > a.at) candidate(&a, &b);
        }
    }
    return found;
}

#define OR_FALSE(condition) \
    do {                        \
        if (!(condition)) return false; \
    } while (0)

// Whether the correction parts NAME.C01 ... that the run wrote are those of `request` for `source`:
// every block asked for, once, in order, with the source's bytes, the sequence numbers of its part,
// and headers, trailers and check lines as written.
bool served_as_asked(const vx::fuzz::FuzzRun& f, const std::map<std::string, std::string>& before,
                     const WrittenHeader& request, const std::vector<vx::BlockRange>& ranges, const std::string& source,
                     std::uint32_t file_time) {
    const std::string name = upper(request.name);
    const std::string base = name.substr(0, name.find('.'));
    std::vector<std::uint32_t> wanted;
    for (const vx::BlockRange& r : ranges)
        for (std::uint64_t b = r.first; b <= r.last; ++b) wanted.push_back(static_cast<std::uint32_t>(b));
    std::size_t next = 0;
    std::vector<std::string> parts;
    for (unsigned number = 1; number <= 0xFF; ++number) {
        char part_name[vx::name_capacity];
        vx::format_part_name(part_name, base.c_str(), 'C', number);
        auto it = f.fs.files.find(part_name);
        auto old = before.find(part_name);
        if (it == f.fs.files.end() || (old != before.end() && old->second == it->second)) break;
        parts.push_back(it->second);
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        auto lines = vx::fuzz::text_lines(parts[p]);
        // A source whose name differs from the recorded one in its bytes names itself in name lines,
        // the part's last lines.
        while (!lines.empty() && lines.back().size() == vx::line_length &&
               vx::fuzz::text_tag(lines.back()) == vx::name_sequence)
            lines.pop_back();
        OR_FALSE(lines.size() >= 6);  // header, data, trailer, check line, its copy, the header's copy
        for (const std::string& l : lines) OR_FALSE(l.size() == vx::line_length && l.back() == '\n');
        OR_FALSE(vx::fuzz::text_tag(lines.back()) == vx::header_copy_sequence && lines.back().substr(4) == lines[0].substr(4));
        lines.pop_back();
        const std::string check_copy = lines.back();
        lines.pop_back();
        OR_FALSE(check_copy == lines.back());
        OR_FALSE(vx::fuzz::text_tag(lines[0]) == vx::header_sequence);
        WrittenHeader h;
        OR_FALSE(vx::fuzz::read_written_header(lines[0].substr(4, vx::line_payload), h) && h.kind == "COR");
        OR_FALSE(vx::fuzz::same_name(h.name, request.name) && h.file_time == file_time &&
                   h.file_size == source.size());
        OR_FALSE(h.part_number == p + 1 && h.part_count == parts.size() && h.lines_per_part == request.lines_per_part);
        OR_FALSE(lines.size() - 3 <= request.lines_per_part);
        OR_FALSE(next < wanted.size() && h.base_block == wanted[next]);
        std::uint16_t sequence = 0;
        for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
            char line[vx::line_buffer_size] = {};
            std::memcpy(line, lines[i].data(), vx::line_length);
            sequence = vx::decode_line(vx::LINE_DATA, line);
            OR_FALSE(next < wanted.size());
            const std::uint32_t block = wanted[next++];
            OR_FALSE(sequence == ((block - h.base_block) & 0x1FFF));
            const std::size_t offset = std::size_t{block} * vx::line_payload;
            OR_FALSE(offset < source.size());
            const std::size_t bytes = std::min<std::size_t>(vx::line_payload, source.size() - offset);
            OR_FALSE(std::memcmp(line + 4, source.data() + offset, bytes) == 0);
        }
        const std::string& trailer = lines[lines.size() - 2];
        OR_FALSE(vx::is_trailer_line(trailer.c_str()));
        OR_FALSE(vx::fuzz::text_tag(trailer) == ((sequence + 1) & 0x1FFF));
        vx::PartCheck check;
        std::string last = lines.back();
        OR_FALSE(vx::read_check_line(last.data(), vx::line_length, check));
        OR_FALSE(check.first_block == h.base_block && check.block_count == lines.size() - 3);
    }
    return next == wanted.size();
}

#undef OR_FALSE

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    vx::fuzz::TaggedFiles given = vx::fuzz::build_tagged_files(data + 1, size - 1, 1);
    // The request as it stands or saved from a mail client, whose message the service takes apart.
    given.files[0] = vx::fuzz::as_sent(given.files[0], control >> 2);
    vx::fuzz::FuzzRun f;
    f.fs.files["DATA.ERR"] = given.files[0];
    f.fs.files["DATA.ZIP"] = vx::fuzz::served_source();
    f.fs.times["DATA.ZIP"] = source_time;
    f.fs.files["NOTES.TXT"] = "what the user keeps beside the source\n";
    f.fs.times["NOTES.TXT"] = 0x5D950000;
    if (control & 2U) f.fs.files["DATA.C01"] = "an older correction part\n";
    const bool agreed = (control & 1U) != 0;
    if (agreed) f.console.keys = "yyyy";
    const auto before = f.fs.files;
    const int code = f.main({"vornix", "DATA.ERR"});

    if (f.ended_early) {
        FUZZ_CHECK(code == 2 || code == 3 || code == 4 || code == 10);
        FUZZ_CHECK(!f.console.err_text.empty());
        FUZZ_CHECK(f.fs.files == before);
        return 0;
    }
    FUZZ_CHECK(code == 0);
    // Served only as a request made for the very file served asks, as that file was then.
    const std::vector<WrittenRequest> requests = written_requests(given.files[0]);
    const WrittenRequest* served = nullptr;
    for (const WrittenRequest& r : requests) {
        // Recorded names are 8.3 names, which the service matches whatever their case.
        auto source = std::find_if(before.begin(), before.end(),
                                   [&](const auto& file) { return vx::fuzz::same_name(file.first, r.header.name); });
        if (source == before.end()) continue;
        const std::uint32_t file_time = f.fs.times.count(source->first) ? f.fs.times[source->first] : f.fs.now;
        if (r.header.file_time == file_time && r.header.file_size == source->second.size() &&
            served_as_asked(f, before, r.header, r.ranges, source->second, file_time)) {
            served = &r;
            break;
        }
    }
    FUZZ_CHECK(served);
    const WrittenHeader& request = served->header;
    for (const auto& [name, content] : before) {
        auto it = f.fs.files.find(name);
        FUZZ_CHECK(it != f.fs.files.end());
        if (it->second != content) FUZZ_CHECK(agreed && name == "DATA.C01");
    }
    const std::string base = upper(request.name.substr(0, request.name.find('.')));
    for (const auto& [name, content] : f.fs.files) {
        if (before.count(name)) continue;
        FUZZ_CHECK(name.size() == base.size() + 4 && name.compare(0, base.size() + 2, base + ".C") == 0 &&
                   name.compare(base.size() + 2, 2, "00") != 0);
    }
    return 0;
}
