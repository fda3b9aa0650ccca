/*
 * Turns argv into a CommandLine without opening a file or printing anything. read_command_line
 * passes over the arguments twice: first for the help and version requests, which end the reading
 * at once, then for options and file arguments, matched against option_rows. A row's `take` stores
 * the value, and what is wrong travels back as text, empty for success. Ranges are left to
 * run_main, and the stored names are pointers into argv, which must therefore outlive the
 * CommandLine.
 */
#include "app/options.hpp"

#include <cstring>

namespace vx {

// The loop ends at the shorter text, so the last comparison is true only when both end together:
// "-h" and "--help" differ at their second character, "-s" and "-" by length.
bool equal_ignoring_case(const char* a, const char* b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

namespace {

// A value of decimal digits and nothing else; a value too long for any range reads as its largest.
std::optional<unsigned long> digits_value(const char* text) {
    // Without this check an empty argument would pass the loop untouched and read as 0.
    if (!*text) return std::nullopt;
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        // Nine digits at most are computed exactly, since 99999999 * 10 + 9 is 999999999, which
        // fits a 32-bit unsigned long. A further significant digit pins the value there instead of
        // wrapping into a valid range, and the loop goes on so that a later non-digit is still
        // refused.
        value = value > 99999999UL ? 999999999UL : value * 10 + static_cast<unsigned long>(*p - '0');
    }
    return value;
}

std::string number_into(std::optional<unsigned long>& field, const char* value) {
    // A typed 0 is a present value, not an absent one, so the test below accepts it.
    field = digits_value(value);
    return field ? "" : std::string("takes a number, not  '") + value + "'";
}

std::string take_lines(CommandLine& line, const char* value) { return number_into(line.lines_per_part, value); }
std::string take_parity(CommandLine& line, const char* value) { return number_into(line.parity_percent, value); }
std::string take_parity_parts(CommandLine& line, const char* value) { return number_into(line.parity_parts, value); }
std::string take_merge(CommandLine& line, const char*) { return line.merge = true, ""; }
std::string take_utf8(CommandLine& line, const char*) { return line.utf8_lines = true, ""; }
std::string take_from(CommandLine& line, const char* value) { return line.from = value, ""; }

}  // namespace

const OptionRow option_rows[] = {
    {"-s", "nnn", "nnn data lines per part, 10..8192 (200 if not given)", take_lines},
    {"-r", "nn", "parity lines in each part: nn% of its data lines, 0..50", take_parity},
    {"-p", "nn", "nn parity parts NAME.P01...: nn lost parts rebuilt, 0..255", take_parity_parts},
    {"-m", nullptr, "merge what NAME or NAME.C01 decodes into NAME.L00", take_merge},
    {"-u", nullptr, "write every line as UTF-8 text, for mail that takes no other", take_utf8},
    {"--from", "FILE", "decode the parts in FILE, a mailbox: NAME's, or every file's", take_from},
    {"-h", nullptr, "the three help pages", nullptr},
    {"--help", nullptr, "the help pages, without pausing", nullptr},
    {"--version", nullptr, "the program's name and version", nullptr},
    {"--", nullptr, "ends the options: vornix -- -notes.txt encodes -notes.txt", nullptr},
};
const std::size_t option_row_count = sizeof option_rows / sizeof option_rows[0];

// Builds on on_help_pages, so a row left out there is missing here too: "--from" is on neither
// screen, "-p" on the help pages only.
bool on_usage_screen(const OptionRow& row) { return std::strcmp(row.name, "-p") != 0 && on_help_pages(row); }
bool on_help_pages(const OptionRow& row) { return std::strcmp(row.name, "--from") != 0; }

std::string read_command_line(int argc, char** argv, CommandLine& line) {
    // Help and version answer at once wherever they stand before "--", whatever else is typed.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        using Answer = CommandLine::Answer;
        // This pass does not know which arguments are values, so "-s -h" shows help rather than
        // complaining about the number.
        const Answer answer = equal_ignoring_case(argv[i], "-h")          ? Answer::help
                              : equal_ignoring_case(argv[i], "--help")    ? Answer::help_without_pauses
                              : equal_ignoring_case(argv[i], "--version") ? Answer::version
                                                                          : Answer::none;
        if (answer != Answer::none) {
            line.answer = answer;
            return "";
        }
    }
    bool given[sizeof option_rows / sizeof option_rows[0]] = {};
    int files = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        // After "--" even a second "--" is a file name. Before it, a lone "-" counts as an option
        // and is refused as unknown.
        if (options_ended || argument[0] != '-') {
            if (++files == 1) line.file = argument;
            else if (files == 2) line.source = argument;
            else return std::string("One file argument is taken, with a request two:  '") + argument + "'  is one too many";
            continue;
        }
        std::size_t row = 0;
        while (row < option_row_count && !equal_ignoring_case(argument, option_rows[row].name)) ++row;
        // The null test matters in "--from -- -h": the first pass stops at "--", this one takes
        // "--" as the value of --from, and "-h" then arrives here with no `take` to call.
        if (row == option_row_count || !option_rows[row].take)
            return std::string("Unknown option  '") + argument + "'";
        const OptionRow& option = option_rows[row];
        // Marked by row, not by spelling, so "-S 20 -s 30" is a repetition.
        if (given[row]) return std::string("Option  '") + option.name + "'  is given twice";
        given[row] = true;
        line.any_option = true;
        const char* value = nullptr;
        if (option.value_name) {
            if (i + 1 == argc)
                return std::string("Option  '") + option.name + "'  needs its value " + option.value_name + ": " +
                       option.meaning;
            // The next argument is the value whatever it looks like: "--from -m" names a file
            // "-m", while "-s -r" fails as a number.
            value = argv[++i];
        }
        const std::string wrong = option.take(line, value);
        if (!wrong.empty()) return std::string("Option  '") + option.name + "'  " + wrong;
    }
    return "";
}

}  // namespace vx
