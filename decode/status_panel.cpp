#include "decode/status_panel.hpp"

#include <cstdio>
#include <cstring>

namespace vx {

void draw_panel(RunContext& run, const char* primary_name, const char* correction_name) {
    PanelState& panel = run.panel;
    std::snprintf(panel.part_name[0], sizeof panel.part_name[0], "%s", primary_name);
    panel.correction_row = correction_name != nullptr;
    if (correction_name) std::snprintf(panel.part_name[1], sizeof panel.part_name[1], "%s", correction_name);
    if (!run.console.is_terminal()) return;
    panel.drawn = true;
    Console& c = run.console;
    c.outf("Decoding from:   %-12s      Line:  %4u  of\n", primary_name, 0U);
    if (correction_name)
        c.outf("          and:   %-12s      Line:  %4u\n", correction_name, 0U);
    else
        c.out("\n");
    c.outf("\n   Corruptions:%4u  Gaps        :%4u  Skipped    :%4u\n", 0U, 0U, 0U);
    c.outf("   Repetitions:%4u  Errors Total:%4u\n\n", 0U, 0U);
}

void show_counter(RunContext& run, int column, int row, std::uint16_t value) {
    if (!run.console.is_terminal()) return;
    // "%4u" by hand: this runs for every block delivered, and on a terminal snprintf alone took about
    // a third of a decode's time.
    char digits[8], text[8];
    int n = 0, at = 0;
    unsigned v = value;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (at + n < 4) text[at++] = ' ';
    while (n > 0) text[at++] = digits[--n];
    text[at] = 0;
    run.console.field(column, row, text);
}

void show_part_name(RunContext& run, int k, const char* name) {
    std::snprintf(run.panel.part_name[k], sizeof run.panel.part_name[k], "%s", name);
    run.console.field(panel_name_column, panel_stream_row + k, name);
}

void show_line(RunContext& run, int k, std::uint16_t block) {
    run.panel.line[k] = block;
    show_counter(run, panel_line_column, panel_stream_row + k, block);
}

void show_last_block(RunContext& run, std::uint16_t block) {
    run.panel.of = block;
    show_counter(run, panel_of_column, panel_stream_row, block);
}

void print_final_panel(RunContext& run) {
    if (run.console.is_terminal()) return;
    const PanelState& p = run.panel;
    const Counters& n = run.counters;
    Console& c = run.console;
    c.outf("Decoding from:   %-12s      Line:  %4u  of  %4u\n", p.part_name[0], unsigned{p.line[0]},
           unsigned{p.of});
    if (p.correction_row)
        c.outf("          and:   %-12s      Line:  %4u\n", p.part_name[1], unsigned{p.line[1]});
    else
        c.out("\n");
    c.outf("\n   Corruptions:%4u  Gaps        :%4u  Skipped    :%4u\n", unsigned{n.corruptions},
           unsigned{run.gaps.gap_count}, unsigned{n.skipped});
    c.outf("   Repetitions:%4u  Errors Total:%4u\n\n", unsigned{n.repetitions}, unsigned{n.errors_total});
}

}  // namespace vx
