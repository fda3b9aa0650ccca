// What one encoding, or the serving of one request, works with: made by its entry point from the
// run record and handed to every function below it, none of which takes the run record.
#pragma once

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/run_context.hpp"

namespace vx {

struct EncodeSession {
    explicit EncodeSession(RunContext& run)
        : settings(run.settings), console(run.console), fs(run.fs), typed_argument(run.typed_argument),
          typed_dir(run.typed_dir), source_argument(run.source_argument),
          split_directory(std::string(run.base_drive) + run.base_dir), source(run.file_slots[SLOT_SOURCE].file),
          request(run.file_slots[SLOT_REQUEST]) {
        std::snprintf(base_name, sizeof base_name, "%s", run.base_name);
        // The slot's name is one that fits a header: NAME.EXT or the name a request records.
        std::memcpy(recorded_name, run.file_slots[SLOT_SOURCE].file_name, sizeof recorded_name - 1);
        std::snprintf(input_path, sizeof input_path, "%s", run.input_path);
    }
    EncodeSession(const EncodeSession&) = delete;
    EncodeSession& operator=(const EncodeSession&) = delete;

    const Settings& settings;
    Console& console;
    FileSystem& fs;

    // The names, the session's own since it changes them: a source named with a leading dot or
    // minus gets a visible base, and a request sets the base and the recorded name it asks for and
    // the path its source is found at.
    char base_name[base_name_capacity + 1] = {};  // of the parts, NAME.L01 ... NAME.C01 ...
    char recorded_name[name_capacity] = {};       // NAME.EXT, as the headers record the source
    char input_path[PATH_MAX] = {};               // where the source is read from

    // From the command line, as typed: the file argument, its directory (where the source of a
    // request is looked for), the source named beside a request, and the argument's drive and
    // directory as split, upper case.
    const char* typed_argument;
    const char* typed_dir;
    const char* source_argument;
    const std::string split_directory;

    // The files read: the run's slots, which a stop closes.
    Stream& source;          // the file encoded, or served from
    FileSlotEntry& request;  // the request file, when one is served
    // The parts go out as UTF-8 lines besides -u: a request that came so is answered so.
    bool utf8_parts = false;
};

}  // namespace vx
