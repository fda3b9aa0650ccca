// The decoder's status panel at rows 6 to 10, below the banner: drawn once, then updated in place.
#pragma once

#include <cstdint>
#include <string>
#include <string>

#include "platform/console.hpp"
#include "format/layout.hpp"
#include "run/decode_progress.hpp"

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

// Row 11: what the mail path rewrote and the reading undid, when it rewrote anything.
constexpr int panel_rewrites_row = 11;

// The panel: on a terminal the template is printed at the start and its fields updated in place;
// when standard output is not a terminal nothing is printed until the end, when the panel goes out
// once, filled in, as plain lines (also when the run stops early once the last block is known).
class StatusPanel final : public DecodeProgress {
public:
    explicit StatusPanel(Console& console) : console_(console) {}

    void start(const char* primary_name, const char* correction_name) override;
    void part_name(int k, const char* name) override;
    void line(int k, std::int32_t block) override;
    bool shows_every_line() const override { return console_.is_terminal(); }
    void last_block(std::int32_t block) override;
    void tally(Tally which, std::int64_t value) override;
    void rewrites(const std::string& text) override;
    void finish() override;
    void stopped(const std::string& rewrites) override;

    // Shows `value` by "%4u" at (column, row) and puts the cursor back: at least four columns, and
    // as many more as the value needs, which then cover the columns after the field as they do on
    // the screen. A negative value (the last block of an empty file) shows with its sign.
    void show_counter(int column, int row, std::int64_t value);

private:
    Console& console_;
    char part_name_[2][name_capacity] = {};
    std::int32_t line_[2] = {0, 0};
    std::int32_t of_ = 0;
    std::int64_t tallies_[5] = {};
    std::string rewrites_;
    bool correction_row_ = false;
    bool last_block_shown_ = false;
    bool printed_ = false;  // the filled panel went out as plain lines
};

}  // namespace vx
