#include "decode/status_panel.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace vx {
namespace {

// The panel's rows 6, 7, 9 and 10 as drawn at the start; rows 8 and 11 stay empty.
constexpr char row6_template[] = "Decoding from:   %-12s      Line:  %4u  of";
constexpr char row7_template[] = "          and:   %-12s      Line:  %4u";
constexpr char row9_template[] = "   Corruptions:%4u  Gaps        :%4u  Skipped    :%4u";
constexpr char row10_template[] = "   Repetitions:%4u  Errors Total:%4u";

// "%4u" by hand, with a sign for a negative value: this runs for every block delivered, and on a
// terminal snprintf alone took about a third of a decode's time.
void format_counter(std::int64_t value, char* text) {
    char digits[24];
    int n = 0, at = 0;
    const bool negative = value < 0;
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) digits[n++] = '-';
    while (at + n < 4) text[at++] = ' ';
    while (n > 0) text[at++] = digits[--n];
    text[at] = 0;
}

// Writes `text` over `row` from `column` on, as the screen would: the row grows where it must.
void put(std::string& row, int column, const char* text) {
    const std::size_t at = static_cast<std::size_t>(column - 1), length = std::strlen(text);
    if (row.size() < at + length) row.resize(at + length, ' ');
    row.replace(at, length, text);
}

void put_counter(std::string& row, int column, std::int64_t value) {
    char text[24];
    format_counter(value, text);
    put(row, column, text);
}

template <typename... Values>
std::string row_of(const char* format, Values... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

void draw_panel(RunContext& run, const char* primary_name, const char* correction_name) {
    PanelState& panel = run.panel;
    std::snprintf(panel.part_name[0], sizeof panel.part_name[0], "%s", primary_name);
    panel.correction_row = correction_name != nullptr;
    if (correction_name) std::snprintf(panel.part_name[1], sizeof panel.part_name[1], "%s", correction_name);
    if (!run.console.is_terminal()) return;
    panel.drawn = true;
    Console& c = run.console;
    c.outf(row6_template, primary_name, 0U);
    c.out("\n");
    if (correction_name) c.outf(row7_template, correction_name, 0U);
    c.out("\n\n");
    c.outf(row9_template, 0U, 0U, 0U);
    c.out("\n");
    c.outf(row10_template, 0U, 0U);
    c.out("\n\n");
}

void show_counter(RunContext& run, int column, int row, std::int64_t value) {
    if (!run.console.is_terminal()) return;
    char text[24];
    format_counter(value, text);
    run.console.field(column, row, text);
}

void show_part_name(RunContext& run, int k, const char* name) {
    std::snprintf(run.panel.part_name[k], sizeof run.panel.part_name[k], "%s", name);
    run.console.field(panel_name_column, panel_stream_row + k, name);
}

void show_line(RunContext& run, int k, std::int32_t block) {
    run.panel.line[k] = block;
    show_counter(run, panel_line_column, panel_stream_row + k, block);
}

void show_last_block(RunContext& run, std::int32_t block) {
    run.panel.of = block;
    show_counter(run, panel_of_column, panel_stream_row, block);
}

void print_final_panel(RunContext& run) {
    PanelState& p = run.panel;
    if (run.console.is_terminal() || p.printed) return;
    p.printed = true;
    const Counters& n = run.counters;
    // The template as drawn at the start, then every field written over it where the screen has it,
    // so that a value wider than its field covers what follows it instead of pushing it along.
    std::string row6 = row_of(row6_template, p.part_name[0], 0U);
    std::string row7 = p.correction_row ? row_of(row7_template, p.part_name[1], 0U) : "";
    std::string row9 = row_of(row9_template, 0U, 0U, 0U);
    std::string row10 = row_of(row10_template, 0U, 0U);
    put(row6, panel_name_column, p.part_name[0]);
    put_counter(row6, panel_line_column, p.line[0]);
    put_counter(row6, panel_of_column, p.of);
    if (p.correction_row) {
        put(row7, panel_name_column, p.part_name[1]);
        put_counter(row7, panel_line_column, p.line[1]);
    }
    put_counter(row9, pos_corruptions.column, n.corruptions);
    put_counter(row9, pos_gaps.column, run.gaps.gap_count);
    put_counter(row9, pos_skipped.column, n.skipped);
    put_counter(row10, pos_repetitions.column, n.repetitions);
    put_counter(row10, pos_errors_total.column, n.errors_total);
    run.console.out((row6 + "\n" + row7 + "\n\n" + row9 + "\n" + row10 + "\n\n").c_str());
}

}  // namespace vx
