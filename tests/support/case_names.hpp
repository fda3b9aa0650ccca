// Tables of cases for parameterised tests: each case has a `name` as a user would say it. It names
// the case's test (letters and digits kept, '_' for the rest) and, through a PrintTo beside the case
// type (`*os << c.name`), stands for the case in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vx::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

}  // namespace vx::test
