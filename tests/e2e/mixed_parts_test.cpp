// Parts that cannot be placed in the sequence being decoded: a part of another encoding of the same
// name, and a part whose header is buried too deep. Their lines must not be taken as this file's
// blocks; the blocks they would have given are requested instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

// 30 blocks in three parts of 10 lines.
class MixedParts : public ::testing::Test {
protected:
    TempDir sender, older, receiver;
    const std::string source = random_bytes(30 * 72, 5);

    void SetUp() override {
        encode(sender, source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        std::string changed = source;
        for (std::size_t i = 0; i < changed.size(); i += 50) changed[i] = static_cast<char>(changed[i] ^ 0x5A);
        encode(older, changed, std::filesystem::file_time_type::clock::now() - std::chrono::hours(240));
    }

    static void encode(TempDir& dir, const std::string& content, std::filesystem::file_time_type when) {
        dir.write("DATA.ZIP", content);
        std::filesystem::last_write_time(dir / "DATA.ZIP", when);
        RunResult encoded = run_vornix(dir.path(), {"DATA.ZIP", "-s", "10"});
        ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    }

    // The first range of the request file, from its first range line.
    std::pair<unsigned long, unsigned long> first_requested_range() const {
        const std::vector<std::string> lines = lines_of(receiver.read("DATA.ERR"));
        EXPECT_GE(lines.size(), 2U);
        if (lines.size() < 2) return {0, 0};
        return {std::stoul(lines[1].substr(4, 7), nullptr, 16), std::stoul(lines[1].substr(11, 7), nullptr, 16)};
    }
};

TEST_F(MixedParts, APartOfAnotherEncodingIsPassedOverAndRequested) {
    receiver.write("DATA.L01", sender.read("DATA.L01"));
    receiver.write("DATA.L02", older.read("DATA.L02"));
    receiver.write("DATA.L03", sender.read("DATA.L03"));
    RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1) << decoded.err;
    EXPECT_NE(decoded.err.find("File  'DATA.L02'  belongs to another encoding\n"), std::string::npos) << decoded.err;
    EXPECT_FALSE(receiver.exists("DATA.ZIP"));
    EXPECT_EQ(first_requested_range(), (std::pair<unsigned long, unsigned long>{10, 19}));
}

TEST_F(MixedParts, APartWhoseHeaderStandsLateIsFoundAndOnlyTheLostLinesAreRequested) {
    // Part 1 loses its last two data lines, its trailer and its check line; part 2 comes behind 20
    // lines of mail header. The index finds part 2's header wherever it stands, and part 1's lines
    // end with its file: read with part 1's base block, part 2's lines 8 and 9 would pass for blocks
    // 8 and 9.
    // Parts as written before the copies after the last line: the part ends as cut.
    std::vector<std::string> first = lines_of(as_written_before_copies(sender.read("DATA.L01")));
    first.resize(first.size() - 4);
    receiver.write("DATA.L01", join_lines(first));
    std::string mail;
    for (int i = 0; i < 20; ++i) mail += "Received: from relay" + std::to_string(i) + ".example\n";
    receiver.write("DATA.L02", mail + sender.read("DATA.L02"));
    receiver.write("DATA.L03", sender.read("DATA.L03"));
    RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1) << decoded.err;
    EXPECT_EQ(decoded.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
    EXPECT_FALSE(receiver.exists("DATA.ZIP"));
    EXPECT_EQ(first_requested_range(), (std::pair<unsigned long, unsigned long>{8, 9}));
}

// The last part passed over as another encoding's gives other lines per part in its header: the
// request still carries the primary's, which the sender splits its correction parts by.
TEST_F(MixedParts, ARequestCarriesThePrimarysLinesPerPartPastAForeignLastPart) {
    TempDir other;
    other.write("DATA.ZIP", source);
    std::filesystem::last_write_time(other / "DATA.ZIP", std::filesystem::last_write_time(sender / "DATA.ZIP"));
    RunResult encoded = run_vornix(other.path(), {"DATA.ZIP", "-s", "12"});
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    receiver.write("DATA.L01", sender.read("DATA.L01"));
    receiver.write("DATA.L02", sender.read("DATA.L02"));
    receiver.write("DATA.L03", other.read("DATA.L03"));
    RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1) << decoded.err;
    EXPECT_NE(decoded.err.find("File  'DATA.L03'  belongs to another encoding\n"), std::string::npos) << decoded.err;
    const DecodedPart request = decode_part(receiver.read("DATA.ERR"));
    ASSERT_TRUE(request.header_sound);
    EXPECT_EQ(request.header.lines_per_part, 10);
    EXPECT_EQ(first_requested_range(), (std::pair<unsigned long, unsigned long>{20, 29}));
}

}  // namespace
}  // namespace vx::test
