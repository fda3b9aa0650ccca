#include "encode/request_service.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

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
    // The source is looked for beside the request's argument: under the directory as split, unless
    // that had to be cut, when only the directory as typed names it.
    char directory[PATH_MAX];
    std::snprintf(directory, sizeof directory, "%s%s", run.base_drive, run.base_dir);
    if (std::strlen(directory) != std::strlen(run.typed_dir)) std::snprintf(directory, sizeof directory, "%s", run.typed_dir);
    int path_length = std::snprintf(run.input_path, sizeof run.input_path, "%s%s", directory, request.header.name);
    if (path_length < 0 || static_cast<std::size_t>(path_length) >= sizeof run.input_path)
        refuse_request(run, "the source path is too long");
    open_existing(run, source.file, run.input_path, Stream::Mode::binary);

    // Found by the recorded name, the source is served only when it is the very file the request was
    // made for: of the date and size recorded. Blocks of any other file would go out under that name.
    std::uint64_t found_size = 0;
    std::uint32_t found_time = 0;
    if (!run.fs.file_size(run.input_path, found_size) || found_size != recorded_size ||
        !source.file.file_time(found_time) || found_time != request.header.file_time)
        refuse_request(run, "the request was made for another file or another version of it");
    const std::uint32_t blocks = layout.file_size / line_payload + (layout.file_size % line_payload ? 1 : 0);
    if (count > 0 && ranges[count - 1].last >= blocks) refuse_request(run, "ranges reach past the end of the file");

    const std::int32_t bound = count > 0 ? static_cast<std::int32_t>(ranges[count - 1].last) : 0;
    const std::uint32_t parts = count_parts(ranges, count, bound, layout.lines_per_part);
    if (parts > max_parts) refuse_request(run, "more than 255 correction parts needed");
    refuse_source_among_outputs(run, 'C', parts);
    // The parts take the recorded name's base, which need not be the request file's: their first
    // part is asked about under its own name before it replaces anything.
    char first_part[name_capacity];
    format_part_name(first_part, run.base_name, 'C', 1);
    if (parts > 0 && std::strcmp(first_part, correction.file_name) != 0) confirm_overwrite(run, first_part);

    format_part_name(correction.file_name, run.base_name, 'C', 0);
    write_part_sequence(run, 'C', "COR", ranges, count, bound, static_cast<std::uint16_t>(parts), layout);
    warn_stale_parts(run, 'C', parts);
    return EXIT_DONE;
}

}  // namespace vx
