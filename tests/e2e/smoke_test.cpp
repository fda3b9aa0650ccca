#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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

// The tests that run the program as another user run a copy that user can reach, wherever the
// program was built (a checkout under a home directory only its owner may enter).
TEST(Smoke, AnotherUserRunsTheProgramWhereverItWasBuilt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    RunOptions options;
    options.run_as_uid = 65534;
    RunResult run = run_vornix(dir.path(), {"--version"}, "", options);
    EXPECT_EQ(run.exit_code, 0) << "the program could not be run as uid 65534";
    EXPECT_EQ(run.out.rfind("vornix ", 0), 0u) << run.out;
}

}  // namespace vx::test
