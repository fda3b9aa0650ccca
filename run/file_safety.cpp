#include "run/file_safety.hpp"

#include "format/reencoding.hpp"

namespace vx {

void clean_up_after_stop(RunContext& run) {
    run.console.flush();
    // An output still being written is incomplete (cut short by a gap, or by the end of the run
    // itself): it goes without ever having had its name.
    for (FileSlotEntry& slot : run.file_slots) slot.file.discard();
    run.console.restore();
}

void open_existing(Console& console, FileSystem& fs, Stream& file, const char* name, Stream::Mode mode,
                   const char* note) {
    if (file.open_read(fs, name, mode)) return;
    if (fs.last_error_is_absence())
        console.errf("\a\nFile  '%-s'  not found, Correction file could not be generated.\n", printable_name(name).text);
    else
        console.errf("\a\nFile  '%-s'  cannot be opened: %s\n", printable_name(name).text, fs.last_error());
    if (note) console.err(note);
    throw Stop{EXIT_NOT_FOUND};
}

void open_existing(RunContext& run, Stream& file, const char* name, Stream::Mode mode, const char* note) {
    open_existing(run.console, run.fs, file, name, mode, note);
}

void confirm_overwrite(Console& console, FileSystem& fs, const char* name) {
    if (!fs.exists(name)) return;
    console.errf("\a\n   File '%s' already exists, overwrite ? [y/n]", printable_name(name).text);
    console.discard_input();
    int key = console.read_answer();
    if (key == 'y' || key == 'Y') {
        console.err("  yes\n");
        return;
    }
    console.err("  no\n");
    console.err("\nRename file or move it to another directory, then restart VORNIX\n");
    throw Stop{EXIT_DECLINED};
}

void write_failed(Console& console, FileSlotEntry& output) {
    console.errf("Presumably, Disk full. File '%s' cannot be restored.\nIncomplete part deleted.\n",
                 printable_name(output.file_name).text);
    output.file.discard();
    throw Stop{EXIT_WRITE_FAILED};
}

void write_or_fail(Console& console, FileSlotEntry& output, const char* data, std::size_t size) {
    if (!output.file.write(data, size)) write_failed(console, output);
}

bool writes_utf8(const Settings& settings, const FileSlotEntry& output) {
    // A request answers the parts it was made from in their form, and correction parts the request
    // they serve; -u writes every line so.
    return settings.utf8_lines || output.utf8_lines;
}

void write_line_or_fail(Console& console, FileSlotEntry& output, const char* line, bool utf8) {
    if (!utf8) {
        write_or_fail(console, output, line, line_length);
        return;
    }
    char text[utf8_line_capacity];
    write_or_fail(console, output, text, utf8_line(line, text));
}

}  // namespace vx
