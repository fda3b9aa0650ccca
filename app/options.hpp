// The command line as read, before any file is looked at: the options table, where every option the
// program takes has its one row, and the arguments that are not options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// What the command line asks for. Values are as typed; their ranges are the run's to check.
struct CommandLine {
    enum class Answer { none, help, help_without_pauses, version };
    Answer answer = Answer::none;        // -h, --help or --version: answered before anything else
    const char* file = nullptr;          // the file argument as typed
    const char* source = nullptr;        // a second one, only with a request: the file it is served from
    std::optional<unsigned long> lines_per_part;  // -s nnn, digits only
    std::optional<unsigned long> parity_percent;  // -r nn, digits only
    std::optional<unsigned long> parity_parts;    // -p nn, digits only
    bool merge = false;                  // -m
    bool utf8_lines = false;             // -u
    const char* from = nullptr;          // --from FILE: the parts are decoded from FILE
    bool any_option = false;             // some option was given
};

// One option: how it is typed (compared ignoring the case of ASCII letters), the name of its value
// in the usage text (null for an option without one), what it does, and what taking it sets.
// `take` gets the value as typed (null for an option without one) and returns an empty text, or
// what is wrong with the value.
struct OptionRow {
    const char* name;
    const char* value_name;
    const char* meaning;
    std::string (*take)(CommandLine& line, const char* value);
};

// Every option the program takes, in the order the usage screen lists them. To add an option, add
// its row here: the parser, the usage screen and the help pages take it from this table.
extern const OptionRow option_rows[];
extern const std::size_t option_row_count;

// Whether the usage screen lists the row: it fits 25 rows, and the rows it leaves out stand on the
// help pages.
bool on_usage_screen(const OptionRow& row);
// Whether the help pages list the row: the third page fills its screen too, and a row it leaves out
// is described in the manual page.
bool on_help_pages(const OptionRow& row);

// Reads the arguments (argv[1] to argv[argc - 1]) into `line`. "--" ends the options: every argument
// after it is a file argument. Returns an empty text, or the one line that says what is wrong (an
// unknown option, an option's missing or malformed value, an option given twice, a file argument
// too many or none).
std::string read_command_line(int argc, char** argv, CommandLine& line);

// What a usage error ends with, after the line that says what was wrong.
inline constexpr char usage_error_hint[] = "Try 'vornix --help'.\n";

// Whether `a` and `b` are the same text but for the case of ASCII letters.
bool equal_ignoring_case(const char* a, const char* b);

}  // namespace vx
