#include "encode/request_service.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encode/encoder.hpp"
#include "encode/sequence_writer.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

[[noreturn]] void refuse_request(const EncodeSession& session, const char* why) {
    session.console.errf("\aRequest  '%s'  refused: %s\n", session.request.file_name, why);
    throw Stop{EXIT_BAD_REQUEST};
}

[[noreturn]] void damaged_request(const EncodeSession& session) {
    session.console.errf("\aNo error tolerated while processing  '%s'\n", session.request.file_name);
    throw Stop{EXIT_BAD_REQUEST};
}

// A request is acted upon only when each of its lines arrived whole in one copy at least: its full
// length and the tag of its place. Where both copies arrived whole they must agree, or one of them
// is a damaged line that passed its tag by chance.
const char* sound_text(const EncodeSession& session, bool first, const char* first_text, bool second,
                       const char* second_text) {
    if (first && second && std::memcmp(first_text, second_text, line_payload) != 0) damaged_request(session);
    if (!first && !second) damaged_request(session);
    return first ? first_text : second_text;
}

// A file that may be the source of a request: named so that the encoder records the request's name.
struct Candidate {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
};

// Its size and date, when it can be read at all.
bool measure(FileSystem& fs, Candidate& c) {
    Stream file;
    return file.open_read(fs, c.path.c_str(), Stream::Mode::binary) && file.file_time(c.time) &&
           fs.file_size(c.path.c_str(), c.size);
}

// The regular files of `directory` that the encoder would record under `recorded`; false when the
// directory cannot be listed.
bool candidates_for(FileSystem& fs, const std::string& directory, const char* request_name,
                    std::vector<Candidate>& out) {
    char recorded[name_capacity];
    std::snprintf(recorded, sizeof recorded, "%s", request_name);
    upper_case(recorded);
    std::vector<std::string> names;
    if (!fs.list_directory(directory.empty() ? "." : directory.c_str(), names)) return false;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char as_recorded[name_capacity];
        recorded_name_of(name.c_str(), as_recorded);
        Candidate c{directory + name};
        if (std::strcmp(as_recorded, recorded) == 0 && measure(fs, c)) out.push_back(c);
    }
    return true;
}

std::string quoted_names(const std::vector<Candidate>& candidates) {
    std::string names;
    for (const Candidate& c : candidates) names += std::string("  '") + printable_name(c.path.c_str()).text + "'";
    return names;
}

[[noreturn]] void refuse_with_candidates(const EncodeSession& session, const char* why,
                                        const std::vector<Candidate>& candidates) {
    Console& console = session.console;
    console.errf("\aRequest  '%s'  refused: %s\n", session.request.file_name, why);
    if (!candidates.empty())
        console.errf("Files recorded as  '%s' :%s\n", session.recorded_name, quoted_names(candidates).c_str());
    console.errf("Name the file it was made from:  vornix %s FILE\n", printable_name(session.typed_argument).text);
    throw Stop{EXIT_BAD_REQUEST};
}

// Opens the source of the request as the session's source: the file named as the second argument, or else
// the one file beside the request's argument that the encoder records under the request's name and
// that has the request's date and size. Returns the name the correction parts carry in their name
// lines. Ends the run when there is none, or more than one.
std::string open_source(EncodeSession& session, const PartHeader& request, std::uint32_t recorded_size) {
    Console& console = session.console;
    FileSystem& fs = session.fs;
    const char* made_for = "the request was made for another file or another version of it";
    std::vector<Candidate> found;
    Candidate chosen;
    if (session.source_argument) {
        chosen.path = session.source_argument;
        char as_recorded[name_capacity], asked[name_capacity];
        recorded_name_of(chosen.path.c_str(), as_recorded);
        std::snprintf(asked, sizeof asked, "%s", request.name);
        upper_case(asked);
        if (std::strcmp(as_recorded, asked) != 0) {
            console.errf("\aRequest  '%s'  refused: it asks for  '%s' , and  '%s'  is recorded as  '%s'\n",
                         session.request.file_name, request.name, printable_name(chosen.path.c_str()).text,
                         as_recorded);
            throw Stop{EXIT_BAD_REQUEST};
        }
        open_existing(console, fs, session.source, chosen.path.c_str(), Stream::Mode::binary);
        if (!measure(fs, chosen) || chosen.size != recorded_size || chosen.time != request.file_time)
            refuse_with_candidates(session, made_for, {});
    } else {
        // The directory the source is looked for in: the request argument's, as typed; and when that
        // cannot be listed the same as split, upper case, where the recorded name is looked for.
        const std::string directory = session.typed_dir;
        if (!candidates_for(fs, directory, request.name, found)) {
            // A directory that cannot be listed: the recorded name is the one looked for.
            Candidate c{session.split_directory + request.name};
            if (fs.exists(c.path.c_str()) && measure(fs, c)) found.push_back(c);
        }
        std::vector<Candidate> matching;
        for (const Candidate& c : found)
            if (c.size == recorded_size && c.time == request.file_time) matching.push_back(c);
        if (found.empty()) {
            char path[PATH_MAX];
            std::snprintf(path, sizeof path, "%s%s", session.split_directory.c_str(), request.name);
            open_existing(console, fs, session.source, path, Stream::Mode::binary,
                          (std::string("No file here is recorded as  '") + request.name +
                           "' : name the file it was made from,  vornix " +
                           printable_name(session.typed_argument).text + " FILE\n").c_str());
        }
        if (matching.empty()) refuse_with_candidates(session, made_for, found);
        if (matching.size() > 1)
            refuse_with_candidates(session, "more than one file has its name, date and size", matching);
        chosen = matching.front();
        open_existing(console, fs, session.source, chosen.path.c_str(), Stream::Mode::binary);
    }
    int path_length = std::snprintf(session.input_path, sizeof session.input_path, "%s", chosen.path.c_str());
    if (path_length < 0 || static_cast<std::size_t>(path_length) >= sizeof session.input_path)
        refuse_request(session, "the source path is too long");
    return sent_name_for(chosen.path.c_str(), request.name);
}

}  // namespace

int serve_request(RunContext& run) {
    EncodeSession session(run);
    Console& console = session.console;
    FileSystem& fs = session.fs;
    char first_part[name_capacity];  // of the correction, NAME.C01
    format_part_name(first_part, session.base_name, 'C', 1);
    confirm_overwrite(console, fs, first_part);

    const auto reader = std::make_unique<PartReader>();  // large (mail buffers): on the heap
    const std::optional<RequestCopies> read =
        read_request_copies(*reader, session.request.file, session.request.file_name, console);
    if (!read) throw Stop{EXIT_BAD_REQUEST};
    const RequestCopies& copies = *read;
    const PartHeader& request_header = copies.header[copies.taken];
    // Correction parts answer the request in its form.
    session.utf8_parts = copies.utf8_form;
    // The layout the request records: the source's size, and the lines per part of the parts it
    // was made from, which the correction parts keep.
    const SequenceLayout layout{request_header.file_size, request_header.lines_per_part};
    sound_text(session, copies.have_header[0], copies.header_text[0], copies.have_header[1], copies.header_text[1]);

    // The header parse let through only a name the encoder records: a plain 8.3 name, read here.
    // The names derived from it are upper case, as every name this program derives.
    SplitName recorded = split_path(request_header.name);
    upper_case(recorded.name);
    upper_case(recorded.ext);
    const std::uint32_t recorded_size = layout.file_size;
    if (request_header.range_count() > max_ranges) refuse_request(session, "more than 100 ranges");
    std::snprintf(session.recorded_name, sizeof session.recorded_name, "%s", request_header.name);

    BlockRange ranges[max_ranges];
    const int count = static_cast<int>(request_header.range_count());
    int parsed = 0;  // of the ranges up to the end of the current range line
    for (int i = 0; i < count; ++i) {
        if (i % ranges_per_line == 0) {
            const int at = i / ranges_per_line;
            const char* text = sound_text(session, copies.have_range[0][at], copies.range_text[0][at],
                                          copies.have_range[1][at], copies.range_text[1][at]);
            parsed = i + parse_range_text(text, line_payload, ranges + i, count - i);
        }
        if (i >= parsed) damaged_request(session);
        if (ranges[i].first > ranges[i].last) refuse_request(session, "a range ends before it starts");
        if (i > 0 && ranges[i].first <= ranges[i - 1].last)
            refuse_request(session, "ranges out of order or overlapping");
    }

    std::snprintf(session.base_name, sizeof session.base_name, "%s", recorded.name);
    const std::string sent = open_source(session, request_header, recorded_size);
    const std::uint32_t blocks = layout.file_size / line_payload + (layout.file_size % line_payload ? 1 : 0);
    if (count > 0 && ranges[count - 1].last >= blocks)
        refuse_request(session, "ranges reach past the end of the file");

    const std::int32_t bound = count > 0 ? static_cast<std::int32_t>(ranges[count - 1].last) : 0;
    const std::uint32_t parts = count_parts(ranges, count, bound, layout.lines_per_part);
    if (parts > max_parts) refuse_request(session, "more than 255 correction parts needed");
    refuse_source_among_outputs(session, 'C', parts);
    // The parts take the recorded name's base, which need not be the request file's: their first
    // part is asked about under its own name before it replaces anything.
    char recorded_first[name_capacity];
    format_part_name(recorded_first, session.base_name, 'C', 1);
    if (parts > 0 && std::strcmp(recorded_first, first_part) != 0) confirm_overwrite(console, fs, recorded_first);

    write_part_sequence(session, 'C', "COR", ranges, count, bound, static_cast<std::uint16_t>(parts), layout, sent);
    warn_stale_parts(session, 'C', parts);
    return EXIT_DONE;
}

}  // namespace vx
