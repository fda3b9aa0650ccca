// What the decoder tells about its progress, and nothing more: the status panel in app/ shows it,
// a run without a panel (a test of one engine, a fuzz target) takes the silent one. The decoder
// calls it the way it calls the file system, through an interface that knows no screen.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// The counts the decoder keeps for the panel.
enum class Tally { corruptions, repetitions, skipped, gaps, errors_total };

class DecodeProgress {
public:
    virtual ~DecodeProgress() = default;
    // The decode starts on these part files (no correction sequence: nullptr).
    virtual void start(const char* primary_name, const char* correction_name) = 0;
    // The part file stream k now reads.
    virtual void part_name(int k, const char* name) = 0;
    // The block just delivered by stream k.
    virtual void line(int k, std::int32_t block) = 0;
    // Whether line() is shown for every block; otherwise only the last one delivered counts.
    virtual bool shows_every_line() const = 0;
    // The number of the file's last block; from here on a run that stops early still shows what it
    // has shown so far.
    virtual void last_block(std::int32_t block) = 0;
    // The count `which` is now `value`.
    virtual void tally(Tally which, std::int64_t value) = 0;
    // What the mail path rewrote and the reading undid, as one line; empty when nothing was.
    virtual void rewrites(const std::string& text) = 0;
    // The decode is over: what has to be shown at the end is shown (once).
    virtual void finish() = 0;
    // The decode was stopped by a fatal condition, with the rewrites as they stood: once the last
    // block was shown, what the run has shown so far is not lost.
    virtual void stopped(const std::string& rewrites) = 0;
};

// Shows nothing.
DecodeProgress& silent_progress();

}  // namespace vx
