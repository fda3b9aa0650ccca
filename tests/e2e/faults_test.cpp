// Writes that fail part way, for real: the binary runs under a file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so a write past it fails with EFBIG) or on a file system that is too small. Each
// run must end with exit code 14 and the disk-full message, delete the file it was writing, and
// leave every other file as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

RunOptions limited(long bytes) {
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
}

// 20,000 bytes: DATA.L01 of 202 lines (15,554 bytes) and DATA.L02 of 80 lines (6,160 bytes).
const std::string& source() {
    static const std::string bytes = random_bytes(20000, 42);
    return bytes;
}

// Encodes source() in `dir` and removes the source, as on the receiving side.
void encode_parts(const TempDir& dir) {
    write_source(dir, "DATA.ZIP", source());
    RunResult r = run_vornix(dir.path(), {"DATA.ZIP"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::filesystem::remove(dir / "DATA.ZIP");
}

// Drops the data lines of DATA.L01 for blocks first..last (line 0 is the header).
void drop_blocks(const TempDir& dir, int first, int last) {
    auto lines = lines_of(dir.read("DATA.L01"));
    lines.erase(lines.begin() + 1 + first, lines.begin() + 2 + last);
    dir.write("DATA.L01", join_lines(lines));
}

// A small tmpfs of `bytes` on a directory inside a TempDir, unmounted again at the end. Mounting
// needs root; without it the test that uses it is skipped.
class SmallFileSystem {
public:
    explicit SmallFileSystem(long bytes) : dir_(base_ / "disk") {
        std::filesystem::create_directory(dir_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_; }

private:
    TempDir base_;
    std::filesystem::path dir_;
    bool mounted_ = false;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DiskFull, EncodeKeepsTheFinishedFirstPartAndDeletesTheSecond) {
    // Every part but the last is full, so under a size limit per file no later part can fail where
    // the first one fitted: this case needs a disk that really fills up. 40 KiB hold the source
    // (five pages) and DATA.L01 (four), and leave one page for DATA.L02.
    SmallFileSystem disk(40 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::ofstream(disk.path() / "DATA.ZIP", std::ios::binary) << source();

    RunResult r = run_vornix(disk.path(), {"DATA.ZIP"});
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, disk_full("DATA.L02") + "The part written,  'DATA.L01' , is 1 of 2: an incomplete set, not to be sent\n");
    EXPECT_FALSE(std::filesystem::exists(disk.path() / "DATA.L02"));
    EXPECT_FALSE(std::filesystem::exists(disk.path() / "DATA.L00")) << "no empty temporary stays after a failed run";
    EXPECT_EQ(read_file(disk.path() / "DATA.ZIP"), source());

    // DATA.L01 is whole: decoded alone, it leaves exactly the blocks of DATA.L02 (200 to 277) to ask
    // for. (A DATA.L02 from a second encode would carry another encoding time whenever the clock
    // crossed a two-second step between the runs, and be passed over as another encoding.)
    TempDir check;
    check.write("DATA.L01", read_file(disk.path() / "DATA.L01"));
    RunResult decoded = run_vornix(check.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1) << decoded.err;
    const auto request = lines_of(check.read("DATA.ERR"));
    ASSERT_EQ(request.size(), 6U);
    EXPECT_EQ(request[1].substr(4, 72), "00000C80000115" + std::string(56, '0') + "RQ");
}

TEST(DiskFull, EncodeDeletesTheFirstPartWhenItCannotBeWritten) {
    TempDir dir;
    write_source(dir, "DATA.ZIP", source());
    RunResult r = run_vornix(dir.path(), {"DATA.ZIP"}, "", limited(10000));
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, disk_full("DATA.L01"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.ZIP"}));
    EXPECT_EQ(dir.read("DATA.ZIP"), source());
}

TEST(DiskFull, ServeDeletesTheCorrectionPartAndKeepsTheRequest) {
    TempDir dir;
    encode_parts(dir);
    drop_blocks(dir, 20, 119);  // one gap of 100 blocks: DATA.C01 of 102 lines, 7,854 bytes
    ASSERT_EQ(run_vornix(dir.path(), {"DATA"}).exit_code, 1);
    const std::string request = dir.read("DATA.ERR"), l01 = dir.read("DATA.L01"), l02 = dir.read("DATA.L02");
    write_source(dir, "DATA.ZIP", source());

    RunResult r = run_vornix(dir.path(), {"DATA.ERR"}, "", limited(4000));
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, disk_full("DATA.C01"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.ERR", "DATA.L01", "DATA.L02", "DATA.ZIP"}));
    EXPECT_EQ(dir.read("DATA.ERR"), request);
    EXPECT_EQ(dir.read("DATA.ZIP"), source());
    EXPECT_EQ(dir.read("DATA.L01"), l01);
    EXPECT_EQ(dir.read("DATA.L02"), l02);
}

TEST(DiskFull, DecodeDeletesTheRestoredFileAndKeepsTheParts) {
    TempDir dir;
    encode_parts(dir);
    const std::string l01 = dir.read("DATA.L01"), l02 = dir.read("DATA.L02");

    RunResult r = run_vornix(dir.path(), {"DATA"}, "", limited(10000));
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, disk_full("DATA.ZIP"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02"}));
    EXPECT_EQ(dir.read("DATA.L01"), l01);
    EXPECT_EQ(dir.read("DATA.L02"), l02);
}

TEST(DiskFull, MergeDeletesTheMergeFileAndKeepsBothSequences) {
    // The request is served from a copy written later: both copies carry one date and time, so
    // that the correction carries the one the parts carry.
    TempDir dir;
    dir.write("DATA.ZIP", source());
    set_local_mtime((dir / "DATA.ZIP").string(), 2024, 6, 11, 12, 0, 0);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP"}).exit_code, 0);
    std::filesystem::remove(dir / "DATA.ZIP");
    drop_blocks(dir, 50, 51);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA"}).exit_code, 1);
    dir.write("DATA.ZIP", source());
    set_local_mtime((dir / "DATA.ZIP").string(), 2024, 6, 11, 12, 0, 0);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ERR"}).exit_code, 0);
    std::filesystem::remove(dir / "DATA.ZIP");
    std::filesystem::remove(dir / "DATA.ERR");
    const std::string l01 = dir.read("DATA.L01"), l02 = dir.read("DATA.L02"), c01 = dir.read("DATA.C01");

    // The merge file of 278 blocks is 280 lines, 21,560 bytes: larger than any part read.
    RunResult r = run_vornix(dir.path(), {"DATA.C01", "-m"}, "", limited(16000));
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, disk_full("DATA.L00"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.C01", "DATA.L01", "DATA.L02"}));
    EXPECT_EQ(dir.read("DATA.L01"), l01);
    EXPECT_EQ(dir.read("DATA.L02"), l02);
    EXPECT_EQ(dir.read("DATA.C01"), c01);
}

TEST(DiskFull, RequestFileIsDeletedWhenItCannotBeWritten) {
    TempDir dir;
    encode_parts(dir);
    // Block 0 and every third block after it missing, to block 177: 60 gaps, a request of 12 range
    // lines and 15 lines in all (1,155 bytes). With block 0 missing nothing of the restored file
    // is written before the request.
    auto lines = lines_of(dir.read("DATA.L01"));
    for (int block = 177; block >= 0; block -= 3) lines.erase(lines.begin() + 1 + block);
    dir.write("DATA.L01", join_lines(lines));
    const std::string l01 = dir.read("DATA.L01"), l02 = dir.read("DATA.L02");

    RunResult r = run_vornix(dir.path(), {"DATA"}, "", limited(1000));
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.err, "\nDecoding of  'DATA.ZIP'  failed.\n" + disk_full("DATA.ERR"));
    EXPECT_FALSE(dir.exists("DATA.ERR"));
    EXPECT_EQ(dir.read("DATA.L01"), l01);
    EXPECT_EQ(dir.read("DATA.L02"), l02);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// Part 01 saved a second time under the name of part 02, while the last data line of part 01 waits
// as a candidate for the missing line before it: the copy's header (part number 01) must not put the
// stream back in sequence, so the candidate is never delivered unconfirmed and is asked for again.
TEST(MisfiledPart, CopyOfPartOneInPlaceOfPartTwoRequestsWhatIsMissing) {
    TempDir dir;
    dir.write("DATA.ZIP", random_bytes(30 * 72, 5));
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP", "-s", "10"}).exit_code, 0);
    std::filesystem::remove(dir / "DATA.ZIP");
    auto l01 = lines_of(dir.read("DATA.L01"));
    l01.erase(l01.begin() + 1 + 8);  // block 8 lost: block 9 ends the part as a candidate
    dir.write("DATA.L01", join_lines(l01));
    dir.write("DATA.L02", join_lines(l01));

    RunResult r = run_vornix(dir.path(), {"DATA"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto request = lines_of(dir.read("DATA.ERR"));
    ASSERT_EQ(request.size(), 6U);
    // Blocks 8 to 19 in one range: the unconfirmed block 9 and the blocks that no part holds.
    EXPECT_EQ(request[1].substr(4, 28), "0000008000001300000000000000") << request[1];
}

}  // namespace
}  // namespace vx::test
