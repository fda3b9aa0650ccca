#include "app/status_panel.hpp"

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

constexpr PanelPosition tally_position(Tally which) {
    switch (which) {
        case Tally::corruptions: return pos_corruptions;
        case Tally::repetitions: return pos_repetitions;
        case Tally::skipped: return pos_skipped;
        case Tally::gaps: return pos_gaps;
        case Tally::errors_total: return pos_errors_total;
    }
    return pos_corruptions;
}

}  // namespace

void StatusPanel::start(const char* primary_name, const char* correction_name) {
    std::snprintf(part_name_[0], sizeof part_name_[0], "%s", primary_name);
    correction_row_ = correction_name != nullptr;
    if (correction_name) std::snprintf(part_name_[1], sizeof part_name_[1], "%s", correction_name);
    if (!console_.is_terminal()) return;
    console_.out(panel_text(drawn_row(row6_cells, primary_name),
                            correction_name ? drawn_row(row7_cells, correction_name) : "", drawn_row(row9_cells),
                            drawn_row(row10_cells))
                     .c_str());
}

void StatusPanel::show_counter(int column, int row, std::int64_t value) {
    if (!console_.is_terminal()) return;
    char text[24];
    format_counter(value, text);
    console_.field(column, row, text);
}

void StatusPanel::tally(Tally which, std::int64_t value) {
    tallies_[static_cast<int>(which)] = value;
    const PanelPosition at = tally_position(which);
    show_counter(at.column, at.row, value);
}

void StatusPanel::part_name(int k, const char* name) {
    std::snprintf(part_name_[k], sizeof part_name_[k], "%s", name);
    console_.field(panel_name_column, panel_stream_row + k, name);
}

void StatusPanel::line(int k, std::int32_t block) {
    line_[k] = block;
    show_counter(panel_line_column, panel_stream_row + k, block);
}

void StatusPanel::last_block(std::int32_t block) {
    last_block_shown_ = true;
    of_ = block;
    show_counter(panel_of_column, panel_stream_row, block);
}

void StatusPanel::rewrites(const std::string& text) {
    rewrites_ = text;
    if (console_.is_terminal() && !text.empty()) console_.field(1, panel_rewrites_row, text.c_str());
}

void StatusPanel::stopped(const std::string& rewrites) {
    rewrites_ = rewrites;
    if (last_block_shown_) finish();
}

void StatusPanel::finish() {
    if (console_.is_terminal() || printed_) return;
    printed_ = true;
    auto tally_of = [&](Tally which) { return tallies_[static_cast<int>(which)]; };
    // The template as drawn at the start, then every field written over it where the screen has it,
    // so that a value wider than its field covers what follows it instead of pushing it along.
    std::string row6 = drawn_row(row6_cells, part_name_[0]);
    std::string row7 = correction_row_ ? drawn_row(row7_cells, part_name_[1]) : "";
    std::string row9 = drawn_row(row9_cells);
    std::string row10 = drawn_row(row10_cells);
    put(row6, panel_name_column, part_name_[0]);
    put_counter(row6, panel_line_column, line_[0]);
    put_counter(row6, panel_of_column, of_);
    if (correction_row_) {
        put(row7, panel_name_column, part_name_[1]);
        put_counter(row7, panel_line_column, line_[1]);
    }
    put_counter(row9, pos_corruptions.column, tally_of(Tally::corruptions));
    put_counter(row9, pos_gaps.column, tally_of(Tally::gaps));
    put_counter(row9, pos_skipped.column, tally_of(Tally::skipped));
    put_counter(row10, pos_repetitions.column, tally_of(Tally::repetitions));
    put_counter(row10, pos_errors_total.column, tally_of(Tally::errors_total));
    std::string text = panel_text(row6, row7, row9, row10);
    // Row 11 stays empty unless the mail path rewrote lines.
    if (!rewrites_.empty()) text.insert(text.size() - 1, rewrites_ + "\n");
    console_.out(text.c_str());
}

}  // namespace vx
