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

void open_existing(RunContext& run, Stream& file, const char* name, Stream::Mode mode, const char* note) {
    if (file.open_read(run.fs, name, mode)) return;
    if (run.fs.last_error_is_absence())
        run.console.errf("\a\nFile  '%-s'  not found, Correction file could not be generated.\n", printable_name(name).text);
    else
        run.console.errf("\a\nFile  '%-s'  cannot be opened: %s\n", printable_name(name).text, run.fs.last_error());
    if (note) run.console.err(note);
    throw Stop{EXIT_NOT_FOUND};
}

void confirm_overwrite(RunContext& run, const char* name) {
    if (!run.fs.exists(name)) return;
    run.console.errf("\a\n   File '%s' already exists, overwrite ? [y/n]", printable_name(name).text);
    run.console.discard_input();
    int key = run.console.read_answer();
    if (key == 'y' || key == 'Y') {
        run.console.err("  yes\n");
        return;
    }
    run.console.err("  no\n");
    run.console.err("\nRename file or move it to another directory, then restart VORNIX\n");
    throw Stop{EXIT_DECLINED};
}

void write_failed(RunContext& run, int slot) {
    FileSlotEntry& entry = run.file_slots[slot];
    run.console.errf("Presumably, Disk full. File '%s' cannot be restored.\nIncomplete part deleted.\n",
                     printable_name(entry.file_name).text);
    entry.file.discard();
    throw Stop{EXIT_WRITE_FAILED};
}

void write_or_fail(RunContext& run, int slot, const char* data, std::size_t size) {
    if (!run.file_slots[slot].file.write(data, size)) write_failed(run, slot);
}

bool writes_utf8(const RunContext& run, int slot) {
    // A request answers the parts it was made from in their form, and correction parts the request
    // they serve; -u writes every line so.
    return run.settings.utf8_lines || run.file_slots[slot].utf8_lines;
}

void write_line_or_fail(RunContext& run, int slot, const char* line) {
    if (!writes_utf8(run, slot)) {
        write_or_fail(run, slot, line, line_length);
        return;
    }
    char text[utf8_line_capacity];
    write_or_fail(run, slot, text, utf8_line(line, text));
}

}  // namespace vx
