// The program's own texts that many tests expect, and the pieces of its output they look at.
#pragma once

#include <string>

namespace vx::test {

inline std::string disk_full(const std::string& name) {
    return "Presumably, Disk full. File '" + name + "' cannot be restored.\nIncomplete part deleted.\n";
}

inline std::string not_found(const std::string& name) {
    return "\a\nFile  '" + name + "'  not found, Correction file could not be generated.\n";
}

// More than 100 gaps: the message and what to do.
inline const std::string too_many_gaps =
    "\aMore than  100  gaps in input file(s)\nToo much is missing for a request: ask the sender for the file again, in "
    "parts of\nfewer lines (-s) or with parity lines (-r), or through another channel.\n";

// What follows not_found when no file records as a request's name: the way to name the source.
inline std::string no_source(const std::string& recorded, const std::string& request) {
    return "No file here is recorded as  '" + recorded + "' : name the file it was made from,  vornix " + request +
           " FILE\n";
}

// The overwrite question and the answer echoed after it.
inline std::string question(const std::string& name, const std::string& answer = "yes") {
    return "\a\n   File '" + name + "' already exists, overwrite ? [y/n]  " + answer + "\n";
}

// Standard output from the status panel on, as printed once at the end off a terminal.
inline std::string from_panel(const std::string& out) {
    std::size_t at = out.find("Decoding from:");
    return at == std::string::npos ? "(no panel in: " + out + ")" : out.substr(at);
}

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace vx::test
