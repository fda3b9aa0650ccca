// What a run prints when the locale is not UTF-8, and a fixture that makes it so.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vx::test {

// The exact stdout of a run depends on the locale (the banner's frame characters), so tests of it
// run the binary under LC_ALL=C and put the caller's locale back afterwards.
class PlainLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("LC_ALL")) saved_ = v, had_ = true;
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        if (had_)
            ::setenv("LC_ALL", saved_.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    std::string saved_;
    bool had_ = false;
};

// The five banner rows as written when the locale's character set is neither UTF-8 nor code page
// 437: the frame in plain ASCII.
inline std::string plain_banner() {
    const std::string rule(56, '=');
    return "\n+" + rule + "+\n|  Quill Block Transfer Encoding/Decoding 0.9 by TOLAM   |\n+" + rule + "+\n\n";
}

}  // namespace vx::test
