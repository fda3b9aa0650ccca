// The run-wide record, made in main: the console and file system handles, the settings and names
// from the command line, and the file slots whose outputs are put in order when a run stops. The
// engines keep their own state (decode/decode_session.hpp, the writer in encode/).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_batch.hpp"
#include "format/line_codec.hpp"
#include "format/mail_message.hpp"
#include "format/name_line.hpp"
#include "platform/console.hpp"
#include "platform/file_names.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"
#include "run/decode_progress.hpp"
#include "run/settings.hpp"

namespace vx {

// The files of a run. SLOT_SOURCE is the file being encoded or served from, in the slot where a
// decode writes the restored file (SLOT_OUTPUT): each engine names it by what it holds there.
enum FileSlot : int {
    SLOT_PRIMARY = 0,
    SLOT_CORRECTION = 1,
    SLOT_REQUEST = 2,
    SLOT_OUTPUT = 3,
    SLOT_SOURCE = 3,
    SLOT_MERGE = 4
};
constexpr int slot_count = 5;

struct FileSlotEntry {
    // NAME.EXT as derived from the base name, or the path of an input given on the command line.
    char file_name[PATH_MAX] = {};
    Stream file;
    bool utf8_lines = false;  // the lines written here go out as UTF-8 text
};

struct RunContext {
    RunContext(Console& console_, FileSystem& fs_) : console(console_), fs(fs_) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    Console& console;
    FileSystem& fs;

    Settings settings;  // written by app/ only

    // The pieces of the file argument, upper case.
    char base_drive[drive_capacity + 1] = {};
    char base_dir[dir_capacity + 1] = {};
    char base_name[base_name_capacity + 1] = {};
    char base_ext[ext_capacity + 1] = {};
    // The path of the file to encode or to serve from. A name beyond the 8.3 limits is opened by the
    // path as typed, so this holds a whole Linux path rather than 79 characters.
    char input_path[PATH_MAX] = {};
    // The directory of the file argument as typed, uncut and in its own case: where the source of a
    // request is looked for.
    char typed_dir[PATH_MAX] = {};
    const char* typed_argument = "";  // the file argument as typed
    // --from FILE [NAME]: the parts are read from FILE, those of the file whose recorded name has
    // the base NAME (upper case), or of every file in it when none is given.
    const char* from_path = nullptr;
    const char* source_argument = nullptr;  // with a request: the file it is to be served from, as typed
    char from_name[PATH_MAX] = {};

    FileSlotEntry file_slots[slot_count];
    DecodeProgress* progress = &silent_progress();  // the panel, in a run of the program

    // One batch: the blocks and lines of one call of the kernels, 8 KiB of lines, small enough to
    // stay in the first-level cache.
    static constexpr std::size_t batch_capacity = 8192 / line_length;
};

}  // namespace vx
