/*
 * Hands out one do-nothing listener, so that RunContext::progress points at a live object before a
 * panel takes its place.
 */
#include "run/decode_progress.hpp"

namespace vx {

DecodeProgress& silent_progress() {
    struct Silent final : DecodeProgress {
        void start(const char*, const char*) override {}
        void part_name(int, const char*) override {}
        void line(int, std::int32_t) override {}
        bool shows_every_line() const override { return false; }
        void last_block(std::int32_t) override {}
        void tally(Tally, std::int64_t) override {}
        void rewrites(const std::string&) override {}
        void finish() override {}
        void stopped(const std::string&) override {}
    };
    // Built on the first call and kept until the program ends; it has no fields, so runs can share
    // it.
    static Silent silent;
    return silent;
}

}  // namespace vx
