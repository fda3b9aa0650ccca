#include <gtest/gtest.h>

#include "tests/support/run_binary.hpp"

namespace vx::test {

TEST(Smoke, EncodeThenDecodeGivesTheFileBack) {
    TempDir dir;
    const std::string data = random_bytes(20000, 1);
    dir.write("data.zip", data);
    RunResult enc = run_vornix(dir.path(), {"data.zip"});
    ASSERT_EQ(enc.exit_code, 0) << enc.err;
    dir.write("data.zip", "");
    std::filesystem::remove(dir / "data.zip");
    RunResult dec = run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    // Back under the name it was encoded as, which the parts carry beside the recorded DATA.ZIP.
    EXPECT_EQ(dir.read("data.zip"), data);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "data.zip"}));
}

}  // namespace vx::test
