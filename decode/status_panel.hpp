// The decoder's status panel at rows 6 to 10, below the banner: drawn once, then updated in place.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_context.hpp"

namespace vx {

// Field positions, (column, row) counted from 1.
constexpr int panel_stream_row = 6;  // + stream index
constexpr int panel_name_column = 18;
constexpr int panel_line_column = 43;
constexpr int panel_of_column = 53;
struct PanelPosition {
    int column, row;
};
constexpr PanelPosition pos_corruptions{16, 9};
constexpr PanelPosition pos_repetitions{16, 10};
constexpr PanelPosition pos_gaps{35, 9};
constexpr PanelPosition pos_errors_total{35, 10};
constexpr PanelPosition pos_skipped{53, 9};

// Prints the template on a terminal. When standard output is not a terminal nothing is printed now;
// print_final_panel prints the panel once, filled in, at the end of the run.
void draw_panel(RunContext& run, const char* primary_name, const char* correction_name);

// Shows `value` by "%4u" at (column, row) and puts the cursor back: at least four columns, and as
// many more as the value needs, which then cover the columns after the field as they do on the screen.
// A negative value (the last block of an empty file) shows with its sign.
void show_counter(RunContext& run, int column, int row, std::int64_t value);
// Shows the part file name of stream k in its row.
void show_part_name(RunContext& run, int k, const char* name);
// Shows the block just delivered by stream k, and the number of the last block.
void show_line(RunContext& run, int k, std::int32_t block);
void show_last_block(RunContext& run, std::int32_t block);

// Row 11: what the mail path rewrote and the reading undid, when it rewrote anything.
constexpr int panel_rewrites_row = 11;
// The one line that tells it, without a newline; empty when nothing was rewritten.
std::string rewrites_text(const RunContext& run);
void show_rewrites(RunContext& run);

// The panel as plain lines with its values where the screen shows them, when standard output is not
// a terminal; once per run, also when the run ends early.
void print_final_panel(RunContext& run);

}  // namespace vx
