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

[[noreturn]] void refuse_request(RunContext& run, const char* why) {
    run.console.errf("\aRequest  '%s'  refused: %s\n", run.file_slots[SLOT_REQUEST].file_name, why);
    throw Stop{EXIT_BAD_REQUEST};
}

[[noreturn]] void damaged_request(RunContext& run) {
    run.console.errf("\aNo error tolerated while processing  '%s'\n", run.file_slots[SLOT_REQUEST].file_name);
    throw Stop{EXIT_BAD_REQUEST};
}

// A request is acted upon only when each of its lines arrived whole in one copy at least: its full
// length and the tag of its place. Where both copies arrived whole they must agree, or one of them
// is a damaged line that passed its tag by chance.
const char* sound_text(RunContext& run, bool first, const char* first_text, bool second, const char* second_text) {
    if (first && second && std::memcmp(first_text, second_text, line_payload) != 0) damaged_request(run);
    if (!first && !second) damaged_request(run);
    return first ? first_text : second_text;
}

// A file that may be the source of a request: named so that the encoder records the request's name.
struct Candidate {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
};

// The directory the source is looked for in: the request argument's, as typed.
std::string source_directory(const RunContext& run) { return run.typed_dir; }

// The same as split, upper case: where the recorded name is looked for, found whatever its case,
// when the typed directory cannot be listed.
std::string split_directory(const RunContext& run) { return std::string(run.base_drive) + run.base_dir; }

// Its size and date, when it can be read at all.
bool measure(RunContext& run, Candidate& c) {
    Stream file;
    return file.open_read(run.fs, c.path.c_str(), Stream::Mode::binary) && file.file_time(c.time) &&
           run.fs.file_size(c.path.c_str(), c.size);
}

// The regular files of `directory` that the encoder would record under `recorded`; false when the
// directory cannot be listed.
bool candidates_for(RunContext& run, const std::string& directory, const char* request_name,
                    std::vector<Candidate>& out) {
    char recorded[name_capacity];
    std::snprintf(recorded, sizeof recorded, "%s", request_name);
    upper_case(recorded);
    std::vector<std::string> names;
    if (!run.fs.list_directory(directory.empty() ? "." : directory.c_str(), names)) return false;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char as_recorded[name_capacity];
        recorded_name_of(name.c_str(), as_recorded);
        Candidate c{directory + name};
        if (std::strcmp(as_recorded, recorded) == 0 && measure(run, c)) out.push_back(c);
    }
    return true;
}

std::string quoted_names(const std::vector<Candidate>& candidates) {
    std::string names;
    for (const Candidate& c : candidates) names += std::string("  '") + printable_name(c.path.c_str()).text + "'";
    return names;
}

[[noreturn]] void refuse_with_candidates(RunContext& run, const char* why, const std::vector<Candidate>& candidates) {
    const char* request = run.file_slots[SLOT_REQUEST].file_name;
    run.console.errf("\aRequest  '%s'  refused: %s\n", request, why);
    if (!candidates.empty()) run.console.errf("Files recorded as  '%s' :%s\n", run.file_slots[SLOT_SOURCE].file_name,
                                              quoted_names(candidates).c_str());
    run.console.errf("Name the file it was made from:  vornix %s FILE\n", printable_name(run.typed_argument).text);
    throw Stop{EXIT_BAD_REQUEST};
}

// Opens the source of the request into its slot: the file named as the second argument, or else
// the one file beside the request's argument that the encoder records under the request's name and
// that has the request's date and size. Returns the name the correction parts carry in their name
// lines. Ends the run when there is none, or more than one.
std::string open_source(RunContext& run, const PartHeader& request, std::uint32_t recorded_size) {
    FileSlotEntry& source = run.file_slots[SLOT_SOURCE];
    const char* made_for = "the request was made for another file or another version of it";
    std::vector<Candidate> found;
    Candidate chosen;
    if (run.source_argument) {
        chosen.path = run.source_argument;
        char as_recorded[name_capacity], asked[name_capacity];
        recorded_name_of(chosen.path.c_str(), as_recorded);
        std::snprintf(asked, sizeof asked, "%s", request.name);
        upper_case(asked);
        if (std::strcmp(as_recorded, asked) != 0) {
            run.console.errf("\aRequest  '%s'  refused: it asks for  '%s' , and  '%s'  is recorded as  '%s'\n",
                             run.file_slots[SLOT_REQUEST].file_name, request.name,
                             printable_name(chosen.path.c_str()).text, as_recorded);
            throw Stop{EXIT_BAD_REQUEST};
        }
        open_existing(run, source.file, chosen.path.c_str(), Stream::Mode::binary);
        if (!measure(run, chosen) || chosen.size != recorded_size || chosen.time != request.file_time)
            refuse_with_candidates(run, made_for, {});
    } else {
        const std::string directory = source_directory(run);
        if (!candidates_for(run, directory, request.name, found)) {
            // A directory that cannot be listed: the recorded name is the one looked for.
            Candidate c{split_directory(run) + request.name};
            if (run.fs.exists(c.path.c_str()) && measure(run, c)) found.push_back(c);
        }
        std::vector<Candidate> matching;
        for (const Candidate& c : found)
            if (c.size == recorded_size && c.time == request.file_time) matching.push_back(c);
        if (found.empty()) {
            char path[PATH_MAX];
            std::snprintf(path, sizeof path, "%s%s", split_directory(run).c_str(), request.name);
            open_existing(run, source.file, path, Stream::Mode::binary,
                          (std::string("No file here is recorded as  '") + request.name +
                           "' : name the file it was made from,  vornix " + printable_name(run.typed_argument).text +
                           " FILE\n").c_str());
        }
        if (matching.empty()) refuse_with_candidates(run, made_for, found);
        if (matching.size() > 1)
            refuse_with_candidates(run, "more than one file has its name, date and size", matching);
        chosen = matching.front();
        open_existing(run, source.file, chosen.path.c_str(), Stream::Mode::binary);
    }
    int path_length = std::snprintf(run.input_path, sizeof run.input_path, "%s", chosen.path.c_str());
    if (path_length < 0 || static_cast<std::size_t>(path_length) >= sizeof run.input_path)
        refuse_request(run, "the source path is too long");
    return sent_name_for(chosen.path.c_str(), request.name);
}

}  // namespace

int serve_request(RunContext& run) {
    FileSlotEntry& correction = run.file_slots[SLOT_CORRECTION];
    FileSlotEntry& source = run.file_slots[SLOT_SOURCE];
    format_part_name(correction.file_name, run.base_name, 'C', 1);
    confirm_overwrite(run, correction.file_name);

    RequestCopies copies;
    const auto reader = std::make_unique<PartReader>();  // large (mail buffers): on the heap
    if (read_request_copies(*reader, run.file_slots[SLOT_REQUEST], run.console, copies) != 0)
        throw Stop{EXIT_BAD_REQUEST};
    const PartReader& request = *reader;
    // Correction parts answer the request in its form.
    correction.utf8_lines = request.utf8_form;
    // The layout the request records: the source's size, and the lines per part of the parts it
    // was made from, which the correction parts keep.
    const SequenceLayout layout{request.header.file_size, request.header.lines_per_part};
    sound_text(run, copies.have_header[0], copies.header_text[0], copies.have_header[1], copies.header_text[1]);

    // The header parse let through only a name the encoder records: a plain 8.3 name, read here.
    // The names derived from it are upper case, as every name this program derives.
    SplitName recorded = split_path(request.header.name);
    upper_case(recorded.name);
    upper_case(recorded.ext);
    const std::uint32_t recorded_size = layout.file_size;
    if (request.header.range_count() > max_ranges) refuse_request(run, "more than 100 ranges");
    std::snprintf(source.file_name, sizeof source.file_name, "%s", request.header.name);

    BlockRange ranges[max_ranges];
    const int count = static_cast<int>(request.header.range_count());
    int parsed = 0;  // of the ranges up to the end of the current range line
    for (int i = 0; i < count; ++i) {
        if (i % ranges_per_line == 0) {
            const int at = i / ranges_per_line;
            const char* text = sound_text(run, copies.have_range[0][at], copies.range_text[0][at],
                                          copies.have_range[1][at], copies.range_text[1][at]);
            parsed = i + parse_range_text(text, line_payload, ranges + i, count - i);
        }
        if (i >= parsed) damaged_request(run);
        if (ranges[i].first > ranges[i].last) refuse_request(run, "a range ends before it starts");
        if (i > 0 && ranges[i].first <= ranges[i - 1].last) refuse_request(run, "ranges out of order or overlapping");
    }

    std::snprintf(run.base_name, sizeof run.base_name, "%s", recorded.name);
    const std::string sent = open_source(run, request.header, recorded_size);
    const std::uint32_t blocks = layout.file_size / line_payload + (layout.file_size % line_payload ? 1 : 0);
    if (count > 0 && ranges[count - 1].last >= blocks) refuse_request(run, "ranges reach past the end of the file");

    const std::int32_t bound = count > 0 ? static_cast<std::int32_t>(ranges[count - 1].last) : 0;
    const std::uint32_t parts = count_parts(ranges, count, bound, layout.lines_per_part);
    if (parts > max_parts) refuse_request(run, "more than 255 correction parts needed");
    EncodeSession session(run);
    refuse_source_among_outputs(session, 'C', parts);
    // The parts take the recorded name's base, which need not be the request file's: their first
    // part is asked about under its own name before it replaces anything.
    char first_part[name_capacity];
    format_part_name(first_part, run.base_name, 'C', 1);
    if (parts > 0 && std::strcmp(first_part, correction.file_name) != 0) confirm_overwrite(run, first_part);

    format_part_name(correction.file_name, run.base_name, 'C', 0);
    session.utf8_parts = correction.utf8_lines;
    write_part_sequence(session, 'C', "COR", ranges, count, bound, static_cast<std::uint16_t>(parts), layout, sent);
    warn_stale_parts(session, 'C', parts);
    return EXIT_DONE;
}

}  // namespace vx
