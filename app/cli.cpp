#include "app/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/screens.hpp"
#include "decode/decode_driver.hpp"
#include "encode/encoder.hpp"
#include "format/parity.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

// Whether `a` and `b` are the same text but for the case of ASCII letters.
bool equal_ignoring_case(const char* a, const char* b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Options are compared ignoring the case of ASCII letters.
bool is_option(const char* argument, const char* option) { return equal_ignoring_case(argument, option); }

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

// The options that take a value: lines per part and parity lines per part.
bool is_size_option(const char* argument) { return is_option(argument, "-s") || is_option(argument, "-r"); }

// One or two decimal digits, 0 to 50, nothing else.
bool parity_percent_value(const char* text, std::uint8_t& percent) {
    int value = 0, digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9' && digits < 3; ++digits) value = value * 10 + (text[digits] - '0');
    if (digits == 0 || digits > 2 || text[digits] != 0 || value > max_parity_percent) return false;
    percent = static_cast<std::uint8_t>(value);
    return true;
}

int dispatch(RunContext& run) {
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
        open_existing(run, slots[SLOT_PRIMARY].file, slots[SLOT_PRIMARY].file_name, text, note);
        return decode_sequences(run);
    }
    if (std::strcmp(run.base_ext, ".L01") == 0) {
        format_part_name(slots[SLOT_PRIMARY].file_name, run.base_name, 'L', 1);
        open_input(run, slots[SLOT_PRIMARY], note);
        format_part_name(slots[SLOT_CORRECTION].file_name, run.base_name, 'C', 1);
        slots[SLOT_CORRECTION].file.open_read(run.fs, slots[SLOT_CORRECTION].file_name, text);
        return decode_sequences(run);
    }
    std::snprintf(slots[SLOT_OUTPUT].file_name, name_capacity, "%s%s", run.base_name, run.base_ext);
    // A name that exists exactly as typed is that file, even beside a twin that differs only in case.
    const char* typed = run.typed_argument;
    if (std::strcmp(typed, run.input_path) != 0 && slots[SLOT_OUTPUT].file.open_read(run.fs, typed, Stream::Mode::binary))
        std::snprintf(run.input_path, sizeof run.input_path, "%s", typed);
    else
        open_existing(run, slots[SLOT_OUTPUT].file, run.input_path, Stream::Mode::binary);
    return run_encoder(run);
}

// The arguments that the command line leaves without effect, named in one line on the error stream.
void report_ignored(RunContext& run, char** arguments, int count) {
    if (count == 0) return;
    std::string line = count == 1 ? "Argument " : "Arguments ";
    for (int i = 0; i < count; ++i) line += std::string(" '") + arguments[i] + "' ";
    line += " ignored\n";
    run.console.err(line.c_str());
}

}  // namespace

int run_main(RunContext& run, int argc, char** argv) {
    // Wherever they stand, these two answer at once.
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i], "--version")) {
            show_version(run);
            return EXIT_DONE;
        }
        if (is_option(argv[i], "--help")) {
            show_banner(run);
            show_help(run, false);
            return EXIT_DONE;
        }
    }
    // -u may stand anywhere: taken out, the arguments read as they would without it.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i], "-u")) run.flags.utf8_lines = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    show_banner(run);
    const int arguments = argc - 1;
    if (arguments == 0) {
        show_usage(run);
        return EXIT_DONE;
    }
    if (arguments == 1 && is_option(argv[1], "-h")) {
        show_help(run, run.console.is_terminal());
        return EXIT_DONE;
    }
    // "-s nnn FILE", "-r nn FILE" and "-m FILE" mean what "FILE -s nnn", "FILE -r nn" and "FILE -m"
    // mean: the arguments are put in that order, and from there on the rules are the same.
    std::vector<char*> args(argv + 1, argv + argc);
    std::size_t leading = 0;
    while (leading + 2 < args.size() && is_size_option(args[leading])) leading += 2;
    if (leading > 0) std::rotate(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(leading),
                                 args.begin() + static_cast<std::ptrdiff_t>(leading) + 1);
    if (arguments >= 2 && is_option(args[0], "-m")) std::swap(args[0], args[1]);

    // After the file only pairs of -s nnn and -r nn, in either order, count.
    bool lines_option = arguments >= 3 && arguments % 2 == 1;
    for (int at = 1; lines_option && at < arguments; at += 2) lines_option = is_size_option(args[at]);
    for (int at = 1; lines_option && at < arguments; at += 2) {
        if (is_option(args[at], "-s")) {
            long value = std::atol(args[at + 1]);
            if (value < min_lines_per_part || value > max_lines_per_part) {
                run.console.err("\aIllegal nnn - choose value 10..8192\n");
                return EXIT_GAPS_OR_BAD_SIZE;
            }
            run.lines_per_part = static_cast<std::uint16_t>(value);
            run.bytes_per_part = static_cast<std::uint32_t>(value) * line_payload;
        } else if (!parity_percent_value(args[at + 1], run.parity_percent)) {
            run.console.err("\aIllegal nn - choose value 0..50\n");
            return EXIT_GAPS_OR_BAD_SIZE;
        }
    }
    // Free memory has no meaningful measure here; the largest buffer is the one to take.
    run.io_buffer_size = static_cast<std::uint32_t>(max_io_buffer);

    const char* typed = args[0];
    run.typed_argument = typed;
    std::string upper = typed;
    upper_case(upper.data());
    SplitName split = split_path(upper.c_str());
    std::memcpy(run.base_drive, split.drive, sizeof run.base_drive);
    std::memcpy(run.base_dir, split.dir, sizeof run.base_dir);
    std::memcpy(run.base_name, split.name, sizeof run.base_name);
    std::memcpy(run.base_ext, split.ext, sizeof run.base_ext);
    if (!run.base_ext[0]) std::strcpy(run.base_ext, ".L01");
    typed_directory(typed, run.typed_dir, sizeof run.typed_dir);
    const bool merge_option = arguments == 2 && std::strcmp(run.base_ext, ".C01") == 0 && is_option(args[1], "-m");
    if (merge_option) run.flags.merge_mode = true;
    if (!lines_option && !merge_option) report_ignored(run, args.data() + 1, arguments - 1);
    // A name beyond the 8.3 limits is opened as typed: its cut form would name another file, or none.
    std::snprintf(run.input_path, sizeof run.input_path, "%s", split.altered ? typed : upper.c_str());
    return dispatch(run);
}

}  // namespace vx
