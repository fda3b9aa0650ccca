#include "app/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "app/screens.hpp"
#include "app/status_panel.hpp"
#include "decode/decode_driver.hpp"
#include "decode/parity_parts.hpp"
#include "encode/encoder.hpp"
#include "input/name_lines.hpp"
#include "format/parity.hpp"
#include "format/part_parity.hpp"
#include "input/part_index.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {


// The directory part of `path` as typed (drive included), for the files looked for beside it.
void typed_directory(const char* path, char* out, std::size_t capacity) {
    std::size_t end = 0;
    for (std::size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') end = i + 1;
    if (end >= capacity) end = capacity - 1;
    std::memcpy(out, path, end);
    out[end] = 0;
}

// Parts, correction parts and request files are read from the current directory only: when the
// argument names another directory, the message of a missing one says so.
const char* where_looked(const RunContext& run, char* note, std::size_t capacity) {
    const char* dir = run.typed_dir;
    if (!dir[0] || std::strcmp(dir, "./") == 0 || std::strcmp(dir, ".\\") == 0) return nullptr;
    std::snprintf(note, capacity, "Looked in the current directory only, not in  '%s'\n", dir);
    return note;
}

// Opens the part or request of `entry` by the spelling typed when the argument named it in this
// directory in another case, so that a twin that differs only in case does not hide it; otherwise
// by its derived name, or reports it missing.
void open_input(RunContext& run, FileSlotEntry& entry, const char* note) {
    const char* typed = run.typed_argument;
    if (!run.typed_dir[0] && std::strcmp(typed, entry.file_name) != 0 && equal_ignoring_case(typed, entry.file_name) &&
        entry.file.open_read(run.fs, typed, Stream::Mode::text))
        return;
    open_existing(run, entry.file, entry.file_name, Stream::Mode::text, note);
}

// How many names in the current directory are `name` in some case: one is the file opening it
// finds, more are case twins that make it ambiguous.
std::size_t spellings_of(RunContext& run, const std::vector<std::string>& listing, bool listed, const char* name) {
    if (!listed) return run.fs.exists(name) ? 1 : 0;
    return static_cast<std::size_t>(std::count_if(listing.begin(), listing.end(), [name](const std::string& entry) {
        return equal_ignoring_case(entry.c_str(), name);
    }));
}

// A lost first part is asked for like any other: the sequence is read from the first part that
// came, whose header names it as well (beside parity parts, which may rebuild the lost part, from
// those alone when no part came). False when NAME.L01 is there in any case (typed in another
// spelling, or beside a case twin that makes it ambiguous: the primary is opened as always and says
// so), or when neither a later part nor a parity part is.
bool primary_from_first_part_that_came(RunContext& run) {
    FileSlotEntry& primary = run.file_slots[SLOT_PRIMARY];
    std::vector<std::string> listing;
    const bool listed = run.fs.list_directory(".", listing);
    if (spellings_of(run, listing, listed, primary.file_name) > 0) return false;
    char first[name_capacity] = {};
    for (unsigned number = 2; number <= max_parts && !first[0]; ++number) {
        format_part_name(first, run.base_name, 'L', number);
        if (!run.fs.exists(first) && spellings_of(run, listing, listed, first) != 1) first[0] = 0;
    }
    if (!first[0] && !parity_parts_beside(run.fs, run.base_name)) return false;
    run.console.errf("File  '%s'  missing\n", primary.file_name);
    if (first[0]) {
        std::memcpy(primary.file_name, first, sizeof first);
        open_existing(run, primary.file, primary.file_name, Stream::Mode::text);
    }
    return true;
}

// How far into a file to encode a part header is looked for.
constexpr std::uint64_t parts_hint_bytes = 8192;

int dispatch(RunContext& run, bool no_extension) {
    FileSlotEntry* slots = run.file_slots;
    char note_text[PATH_MAX + 64];
    const char* note = where_looked(run, note_text, sizeof note_text);
    const Stream::Mode text = Stream::Mode::text;
    if (std::strcmp(run.base_ext, ".ERR") == 0) {
        std::snprintf(slots[SLOT_REQUEST].file_name, name_capacity, "%s.ERR", run.base_name);
        open_input(run, slots[SLOT_REQUEST], note);
        return run_encoder(run);
    }
    if (std::strcmp(run.base_ext, ".C01") == 0) {
        format_part_name(slots[SLOT_CORRECTION].file_name, run.base_name, 'C', 1);
        open_input(run, slots[SLOT_CORRECTION], note);
        format_part_name(slots[SLOT_PRIMARY].file_name, run.base_name, 'L', 1);
        if (!primary_from_first_part_that_came(run))
            open_existing(run, slots[SLOT_PRIMARY].file, slots[SLOT_PRIMARY].file_name, text, note);
        return decode_sequences(run);
    }
    if (std::strcmp(run.base_ext, ".L01") == 0) {
        format_part_name(slots[SLOT_PRIMARY].file_name, run.base_name, 'L', 1);
        // A file of the name typed without an extension was meant to be encoded, most likely.
        std::string hint = note ? note : "";
        if (no_extension && slots[SLOT_OUTPUT].file.open_read(run.fs, run.typed_argument, Stream::Mode::binary)) {
            slots[SLOT_OUTPUT].file.close();
            hint += std::string("Files without an extension cannot be encoded: rename it, for example to ") +
                    run.base_name + ".TXT\n";
        }
        if (!primary_from_first_part_that_came(run)) open_input(run, slots[SLOT_PRIMARY], hint.empty() ? nullptr : hint.c_str());
        format_part_name(slots[SLOT_CORRECTION].file_name, run.base_name, 'C', 1);
        slots[SLOT_CORRECTION].file.open_read(run.fs, slots[SLOT_CORRECTION].file_name, text);
        return decode_sequences(run);
    }
    std::snprintf(slots[SLOT_SOURCE].file_name, name_capacity, "%s%s", run.base_name, run.base_ext);
    // A name that exists exactly as typed is that file, even beside a twin that differs only in case.
    const char* typed = run.typed_argument;
    if (std::strcmp(typed, run.input_path) != 0 && slots[SLOT_SOURCE].file.open_read(run.fs, typed, Stream::Mode::binary))
        std::snprintf(run.input_path, sizeof run.input_path, "%s", typed);
    else
        open_existing(run, slots[SLOT_SOURCE].file, run.input_path, Stream::Mode::binary);
    // A file that is already parts (a saved message, parts saved one after another) is not encoded
    // again without a word: the way to decode it is shown instead.
    if (PartHeader first; holds_part_header(run.fs, run.input_path, parts_hint_bytes, first)) {
        run.console.errf("'%s'  holds parts of  '%s', so it is not encoded again.\nTo decode them:  vornix --from %s\n",
                         printable_name(run.typed_argument).text, first.name, printable_name(run.typed_argument).text);
        return EXIT_USAGE;
    }
    return run_encoder(run);
}

// A mistake on the command line: what was wrong and where to look, before anything is read or written.
int usage_error(RunContext& run, const std::string& wrong) {
    run.console.errf("%s\n%s", printable_name(wrong.c_str()).text, usage_error_hint);
    return EXIT_USAGE;
}

// Decodes the parts in `from` of the file whose recorded name has the base of `name`.
int decode_from(RunContext& run, const char* from, const char* name) {
    run.settings.io_buffer_size = static_cast<std::uint32_t>(max_io_buffer);
    run.typed_argument = from;
    std::string upper = name;
    upper_case(upper.data());
    const SplitName split = split_path(upper.c_str());
    std::memcpy(run.base_name, split.name, sizeof run.base_name);
    std::strcpy(run.base_ext, ".L01");
    std::snprintf(run.from_name, sizeof run.from_name, "%s", split.name);
    run.from_path = from;
    FileSlotEntry& primary = run.file_slots[SLOT_PRIMARY];
    std::snprintf(primary.file_name, sizeof primary.file_name, "%s", from);
    open_existing(run, primary.file, primary.file_name, Stream::Mode::text);
    return decode_sequences(run);
}

// --from FILE with no name: every file whose parts FILE holds, one decode each, each with a panel
// of its own. The exit code is the highest of theirs.
int decode_every_file(RunContext& run, const CommandLine& line) {
    const std::vector<std::string> names = recorded_names_in(run.fs, line.from);
    if (names.size() <= 1) return decode_from(run, line.from, names.empty() ? "" : names[0].c_str());
    int worst = EXIT_DONE;
    for (const std::string& name : names) {
        run.console.outf("\n   Decoding  '%s'  from  '%s'\n", name.c_str(), printable_name(line.from).text);
        auto one = std::make_unique<RunContext>(run.console, run.fs);
        one->settings.utf8_lines = run.settings.utf8_lines;
        StatusPanel panel(run.console);
        one->progress = &panel;
        int code;
        try {
            code = decode_from(*one, line.from, name.c_str());
        } catch (const Stop& stop) {
            clean_up_after_stop(*one);
            code = stop.exit_code;
        }
        worst = std::max(worst, code);
    }
    return worst;
}

}  // namespace

int run_main(RunContext& run, int argc, char** argv) {
    CommandLine line;
    const std::string wrong = read_command_line(argc, argv, line);
    if (!wrong.empty()) return usage_error(run, wrong);
    switch (line.answer) {
        case CommandLine::Answer::version:
            show_version(run);
            return EXIT_DONE;
        case CommandLine::Answer::help_without_pauses:
        case CommandLine::Answer::help:
            show_banner(run);
            show_help(run, line.answer == CommandLine::Answer::help && run.console.is_terminal());
            return EXIT_DONE;
        case CommandLine::Answer::none:
            break;
    }
    if (line.from) {
        if (line.source) return usage_error(run, std::string("Option  '--from'  takes one name:  '") + line.source + "'  is a second one");
        if (line.lines_per_part || line.parity_percent || line.merge)
            return usage_error(run, "Option  '--from'  decodes: it takes no -s, -r or -m");
        run.settings.utf8_lines = line.utf8_lines;
        show_banner(run);
        return line.file ? decode_from(run, line.from, line.file) : decode_every_file(run, line);
    }
    if (!line.file) {
        if (line.any_option) return usage_error(run, "No file argument given");
        show_banner(run);
        show_usage(run);
        return EXIT_DONE;
    }
    const char* typed = line.file;
    std::string upper = typed;
    upper_case(upper.data());
    SplitName split = split_path(upper.c_str());
    if (line.source && std::strcmp(split.ext, ".ERR") != 0)
        return usage_error(run, std::string("One file argument is taken:  '") + line.source + "'  is a second one");
    // A merge writes what a decode reads: NAME (or NAME.L01) with its NAME.C01 ... when present, or
    // NAME.C01 with NAME.L01 ...
    const bool decodes = !split.ext[0] || std::strcmp(split.ext, ".L01") == 0 || std::strcmp(split.ext, ".C01") == 0;
    if (line.merge && !decodes)
        return usage_error(run, std::string("Option  '-m'  merges what a decode reads: give it NAME or NAME.C01, not  '") +
                                    typed + "'");
    run.settings.utf8_lines = line.utf8_lines;
    run.settings.merge_mode = line.merge;
    show_banner(run);
    if (line.lines_per_part) {
        const unsigned long value = *line.lines_per_part;
        if (value < static_cast<unsigned long>(min_lines_per_part) || value > static_cast<unsigned long>(max_lines_per_part)) {
            run.console.err("\aIllegal nnn - choose value 10..8192\n");
            return EXIT_GAPS_OR_BAD_SIZE;
        }
        run.settings.lines_per_part = static_cast<std::uint16_t>(value);
        run.settings.bytes_per_part = static_cast<std::uint32_t>(value) * line_payload;
    }
    if (line.parity_percent) {
        if (*line.parity_percent > static_cast<unsigned long>(max_parity_percent)) {
            run.console.err("\aIllegal nn - choose value 0..50\n");
            return EXIT_GAPS_OR_BAD_SIZE;
        }
        run.settings.parity_percent = static_cast<std::uint8_t>(*line.parity_percent);
    }
    if (line.parity_parts) {
        if (*line.parity_parts > static_cast<unsigned long>(max_parity_parts)) {
            run.console.err("\aIllegal nn - choose value 0..255 parity parts\n");
            return EXIT_GAPS_OR_BAD_SIZE;
        }
        run.settings.parity_parts = static_cast<std::uint8_t>(*line.parity_parts);
    }
    // Free memory has no meaningful measure here; the largest buffer is the one to take.
    run.settings.io_buffer_size = static_cast<std::uint32_t>(max_io_buffer);

    run.typed_argument = typed;
    run.source_argument = line.source;
    std::memcpy(run.base_drive, split.drive, sizeof run.base_drive);
    std::memcpy(run.base_dir, split.dir, sizeof run.base_dir);
    std::memcpy(run.base_name, split.name, sizeof run.base_name);
    std::memcpy(run.base_ext, split.ext, sizeof run.base_ext);
    if (!run.base_ext[0]) std::strcpy(run.base_ext, ".L01");
    typed_directory(typed, run.typed_dir, sizeof run.typed_dir);
    // A name beyond the 8.3 limits is opened as typed: its cut form would name another file, or none.
    std::snprintf(run.input_path, sizeof run.input_path, "%s", split.altered ? typed : upper.c_str());
    return dispatch(run, !split.ext[0]);
}

int run_program(RunContext& run, int argc, char** argv, bool* stopped) {
    if (stopped) *stopped = false;
    StatusPanel panel(run.console);
    DecodeProgress* const before = run.progress;
    run.progress = &panel;
    try {
        const int code = run_main(run, argc, argv);
        run.progress = before;
        return code;
    } catch (const Stop& stop) {
        run.progress = before;
        clean_up_after_stop(run);
        if (stopped) *stopped = true;
        return stop.exit_code;
    }
}

}  // namespace vx
