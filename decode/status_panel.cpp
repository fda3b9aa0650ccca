#include "decode/status_panel.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace vx {
namespace {

// The panel's rows 6, 7, 9 and 10 as drawn at the start, each a run of labels with the field that
// follows each; rows 8 and 11 stay empty. A field is a name left-aligned or a counter right-aligned
// in at least `width` columns; a label with no field after it ends its row.
struct PanelCell {
    const char* label;
    int column;  // of the field after the label, counted from 1; 0 when there is none
    int width;
    bool is_name;
};
constexpr PanelCell row6_cells[] = {{"Decoding from:   ", panel_name_column, 12, true},
                                    {"      Line:  ", panel_line_column, 4, false},
                                    {"  of", 0, 0, false}};
constexpr PanelCell row7_cells[] = {{"          and:   ", panel_name_column, 12, true},
                                    {"      Line:  ", panel_line_column, 4, false}};
constexpr PanelCell row9_cells[] = {{"   Corruptions:", pos_corruptions.column, 4, false},
                                    {"  Gaps        :", pos_gaps.column, 4, false},
                                    {"  Skipped    :", pos_skipped.column, 4, false}};
constexpr PanelCell row10_cells[] = {{"   Repetitions:", pos_repetitions.column, 4, false},
                                     {"  Errors Total:", pos_errors_total.column, 4, false}};

// The column just past the row as drawn, or 0 when a field does not start where its label ends.
template <std::size_t N>
constexpr int row_end(const PanelCell (&cells)[N]) {
    int column = 1;
    for (const PanelCell& cell : cells) {
        for (const char* c = cell.label; *c; ++c) ++column;
        if (cell.column == 0) continue;
        if (cell.column != column) return 0;
        column += cell.width;
    }
    return column;
}
static_assert(row_end(row6_cells) != 0 && row_end(row7_cells) != 0);
static_assert(row_end(row9_cells) != 0 && row_end(row10_cells) != 0);
// The last block goes after "of", in a field the first drawing leaves empty.
static_assert(panel_of_column > row_end(row6_cells));
static_assert(pos_corruptions.row == 9 && pos_gaps.row == 9 && pos_skipped.row == 9);
static_assert(pos_repetitions.row == 10 && pos_errors_total.row == 10);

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

// A row as drawn at the start: `name` in its name field, 0 in every counter.
template <std::size_t N>
std::string drawn_row(const PanelCell (&cells)[N], const char* name = "") {
    std::string row;
    for (const PanelCell& cell : cells) {
        row += cell.label;
        if (cell.column == 0) continue;
        const std::string value = cell.is_name ? name : "0";
        const std::size_t width = static_cast<std::size_t>(cell.width);
        const std::string padding(value.size() < width ? width - value.size() : 0, ' ');
        row += cell.is_name ? value + padding : padding + value;
    }
    return row;
}

std::string panel_text(const std::string& row6, const std::string& row7, const std::string& row9,
                       const std::string& row10) {
    return row6 + "\n" + row7 + "\n\n" + row9 + "\n" + row10 + "\n\n";
}

}  // namespace

void draw_panel(RunContext& run, const char* primary_name, const char* correction_name) {
    PanelState& panel = run.panel;
    std::snprintf(panel.part_name[0], sizeof panel.part_name[0], "%s", primary_name);
    panel.correction_row = correction_name != nullptr;
    if (correction_name) std::snprintf(panel.part_name[1], sizeof panel.part_name[1], "%s", correction_name);
    if (!run.console.is_terminal()) return;
    run.console.out(panel_text(drawn_row(row6_cells, primary_name),
                               correction_name ? drawn_row(row7_cells, correction_name) : "", drawn_row(row9_cells),
                               drawn_row(row10_cells))
                        .c_str());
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

std::string rewrites_text(const RunContext& run) {
    LineRewrites all;
    for (int k = 0; k < 2; ++k) {
        all.lines_joined += run.streams[k].rewrites.lines_joined;
        all.bodies_unflowed += run.streams[k].rewrites.bodies_unflowed;
        all.bare_bodies += run.streams[k].rewrites.bare_bodies;
    }
    if (all.total() == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "   Rewritten on the way: %u lines joined, %u bodies unflowed, %u bare bodies",
                  all.lines_joined, all.bodies_unflowed, all.bare_bodies);
    return text;
}

void show_rewrites(RunContext& run) {
    if (!run.console.is_terminal()) return;
    const std::string text = rewrites_text(run);
    if (!text.empty()) run.console.field(1, panel_rewrites_row, text.c_str());
}

void print_final_panel(RunContext& run) {
    PanelState& p = run.panel;
    if (run.console.is_terminal() || p.printed) return;
    p.printed = true;
    const Counters& counters = run.counters;
    // The template as drawn at the start, then every field written over it where the screen has it,
    // so that a value wider than its field covers what follows it instead of pushing it along.
    std::string row6 = drawn_row(row6_cells, p.part_name[0]);
    std::string row7 = p.correction_row ? drawn_row(row7_cells, p.part_name[1]) : "";
    std::string row9 = drawn_row(row9_cells);
    std::string row10 = drawn_row(row10_cells);
    put(row6, panel_name_column, p.part_name[0]);
    put_counter(row6, panel_line_column, p.line[0]);
    put_counter(row6, panel_of_column, p.of);
    if (p.correction_row) {
        put(row7, panel_name_column, p.part_name[1]);
        put_counter(row7, panel_line_column, p.line[1]);
    }
    put_counter(row9, pos_corruptions.column, counters.corruptions);
    put_counter(row9, pos_gaps.column, run.gaps.gap_count);
    put_counter(row9, pos_skipped.column, counters.skipped);
    put_counter(row10, pos_repetitions.column, counters.repetitions);
    put_counter(row10, pos_errors_total.column, counters.errors_total);
    std::string text = panel_text(row6, row7, row9, row10);
    // Row 11 stays empty unless the mail path rewrote lines.
    if (const std::string rewrites = rewrites_text(run); !rewrites.empty()) text.insert(text.size() - 1, rewrites + "\n");
    run.console.out(text.c_str());
}

}  // namespace vx
