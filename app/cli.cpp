#include "app/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/file_safety.hpp"
#include "app/screens.hpp"
#include "decode/decode_driver.hpp"
#include "encode/encoder.hpp"

namespace vx {
namespace {

// Options are compared ignoring the case of ASCII letters.
bool is_option(const char* argument, const char* option) {
    for (; *argument && *option; ++argument, ++option) {
        char a = *argument >= 'A' && *argument <= 'Z' ? static_cast<char>(*argument - 'A' + 'a') : *argument;
        if (a != *option) return false;
    }
    return *argument == *option;
}

// The directory part of `path` as typed (drive included), for the files looked for beside it.
void typed_directory(const char* path, char* out, std::size_t capacity) {
    std::size_t end = 0;
    for (std::size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') end = i + 1;
    if (end >= capacity) end = capacity - 1;
    std::memcpy(out, path, end);
    out[end] = 0;
}

int dispatch(RunContext& run) {
    FileSlotEntry* slots = run.file_slots;
    if (std::strcmp(run.base_ext, ".ERR") == 0) {
        std::snprintf(slots[SLOT_REQUEST].file_name, name_capacity, "%s.ERR", run.base_name);
        open_existing(run, slots[SLOT_REQUEST].file, slots[SLOT_REQUEST].file_name);
        return run_encoder(run);
    }
    if (std::strcmp(run.base_ext, ".C01") == 0) {
        std::snprintf(slots[SLOT_CORRECTION].file_name, name_capacity, "%s.C01", run.base_name);
        open_existing(run, slots[SLOT_CORRECTION].file, slots[SLOT_CORRECTION].file_name);
        std::snprintf(slots[SLOT_PRIMARY].file_name, name_capacity, "%s.L01", run.base_name);
        open_existing(run, slots[SLOT_PRIMARY].file, slots[SLOT_PRIMARY].file_name);
        return decode_sequences(run);
    }
    if (std::strcmp(run.base_ext, ".L01") == 0) {
        std::snprintf(slots[SLOT_PRIMARY].file_name, name_capacity, "%s.L01", run.base_name);
        open_existing(run, slots[SLOT_PRIMARY].file, slots[SLOT_PRIMARY].file_name);
        std::snprintf(slots[SLOT_CORRECTION].file_name, name_capacity, "%s.C01", run.base_name);
        slots[SLOT_CORRECTION].file.open_read(run.fs, slots[SLOT_CORRECTION].file_name, Stream::Mode::text);
        return decode_sequences(run);
    }
    std::snprintf(slots[SLOT_OUTPUT].file_name, name_capacity, "%s%s", run.base_name, run.base_ext);
    open_existing(run, slots[SLOT_OUTPUT].file, run.input_path, Stream::Mode::binary);
    return run_encoder(run);
}

}  // namespace

int run_main(RunContext& run, int argc, char** argv) {
    show_banner(run);
    const int arguments = argc - 1;
    if (arguments == 0) {
        show_usage(run);
        return EXIT_DONE;
    }
    if (arguments == 1 && is_option(argv[1], "-h")) {
        show_help(run);
        return EXIT_DONE;
    }
    if (arguments == 3 && is_option(argv[2], "-s")) {
        long value = std::atol(argv[3]);
        if (value < min_lines_per_part || value > max_lines_per_part) {
            run.console.err("\aIllegal nnn - choose value 10..8192\n");
            return EXIT_GAPS_OR_BAD_SIZE;
        }
        run.lines_per_part = static_cast<std::uint16_t>(value);
        run.bytes_per_part = static_cast<std::uint32_t>(value) * line_payload;
    }
    // Free memory has no meaningful measure here; the largest buffer is the one to take.
    run.io_buffer_size = static_cast<std::uint16_t>(max_io_buffer);

    const char* typed = argv[1];
    char upper[PATH_MAX];
    std::snprintf(upper, sizeof upper, "%s", typed);
    upper_case(upper);
    SplitName split = split_path(upper);
    std::memcpy(run.base_drive, split.drive, sizeof run.base_drive);
    std::memcpy(run.base_dir, split.dir, sizeof run.base_dir);
    std::memcpy(run.base_name, split.name, sizeof run.base_name);
    std::memcpy(run.base_ext, split.ext, sizeof run.base_ext);
    if (!run.base_ext[0]) std::strcpy(run.base_ext, ".L01");
    typed_directory(typed, run.typed_dir, sizeof run.typed_dir);
    if (arguments == 2 && std::strcmp(run.base_ext, ".C01") == 0 && is_option(argv[2], "-m"))
        run.flags.merge_mode = true;
    // A name beyond the 8.3 limits is opened as typed: its cut form would name another file, or none.
    std::snprintf(run.input_path, sizeof run.input_path, "%s", split.altered ? typed : upper);
    return dispatch(run);
}

}  // namespace vx
