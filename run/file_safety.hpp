// The guards around every file a run opens or creates. A fatal condition among them throws Stop.
#pragma once

#include "run/exit_codes.hpp"
#include "run/run_context.hpp"
#include "run/stop.hpp"

namespace vx {

// After a Stop: output flushed, files closed as they are (an output not yet complete is deleted
// under its temporary name, and what bears its own name stays), the terminal restored.
void clean_up_after_stop(RunContext& run);

// Opens `name` for reading into `file`, or reports it missing, followed by the line `note` when
// there is one, and ends the run with exit code 3.
void open_existing(Console& console, FileSystem& fs, Stream& file, const char* name,
                   Stream::Mode mode = Stream::Mode::text, const char* note = nullptr);
void open_existing(RunContext& run, Stream& file, const char* name, Stream::Mode mode = Stream::Mode::text,
                   const char* note = nullptr);

// Returns when `name` does not exist or the user agrees to replace it; ends the run with exit code 4
// when the user declines. Existence is what counts: an unreadable file is asked about too.
void confirm_overwrite(Console& console, FileSystem& fs, const char* name);

// A write to `output` failed: reports it, deletes that incomplete file, exit code 14.
[[noreturn]] void write_failed(Console& console, FileSlotEntry& output);

// Writes `size` bytes to `output`, or ends the run through write_failed.
void write_or_fail(Console& console, FileSlotEntry& output, const char* data, std::size_t size);
// A finished 77-character line, as UTF-8 text when `utf8`.
void write_line_or_fail(Console& console, FileSlotEntry& output, const char* line, bool utf8);
// Whether the lines of `output` go out as UTF-8 text.
bool writes_utf8(const Settings& settings, const FileSlotEntry& output);

}  // namespace vx
