// The whole cycle between a sender and a receiver, each in a directory of its own: encode, damage
// on the way, decode with a request, serve the request, decode the correction with the primary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

void carry(const TempDir& from, const TempDir& to, const std::string& name) { to.write(name, from.read(name)); }

// Damages the data line at `index` (0 = first data line) of a part in the receiver's copy, and
// makes sure the damage shows in the line's tag.
void damage_data_line(const TempDir& dir, const std::string& name, std::size_t index) {
    std::vector<std::string> lines = lines_of(dir.read(name));
    std::string& line = lines.at(index + 1);
    const std::uint16_t sound = line_value(line, LINE_DATA);
    line = damage_line(line, 30);
    ASSERT_NE(line_value(line, LINE_DATA), sound) << name << " line " << index;
    dir.write(name, join_lines(lines));
}

// The data line of `block` in a primary sequence of `lines_per_part` lines per part.
void damage_primary_block(const TempDir& dir, std::uint32_t block, std::uint32_t lines_per_part) {
    damage_data_line(dir, part_name("DATA", 'L', block / lines_per_part + 1), block % lines_per_part);
}

bool same_ranges(const std::vector<BlockRange>& a, const std::vector<BlockRange>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
    return true;
}

std::string describe(const std::vector<BlockRange>& ranges) {
    std::string text;
    for (const BlockRange& r : ranges) text += std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
    return text;
}

const std::string restored =
    "   File 'DATA.ZIP' restored. No unrecoverable errors found.\n\n   Whole file verified by its 64-bit check.\n\n";

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// DATA.ZIP of 20,000 bytes, the data line of block 50 damaged on the way, and back.
TEST(Cycle, OneFilesRoad) {
    TempDir sender, receiver;
    const std::string source = random_bytes(20000, 50);
    sender.write("DATA.ZIP", source);
    set_local_mtime((sender / "DATA.ZIP").string(), 2001, 2, 3, 4, 5, 6);
    const long long stamp = mtime_of((sender / "DATA.ZIP").string());

    // 1-3: two parts, 200 and 78 data lines.
    RunResult encoded = run_vornix(sender.path(), {"DATA.ZIP"});
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    EXPECT_EQ(sender.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.ZIP"}));
    DecodedPart l01 = decode_part(sender.read("DATA.L01"));
    DecodedPart l02 = decode_part(sender.read("DATA.L02"));
    EXPECT_EQ(l01.kind, "ORG");
    EXPECT_EQ(l01.header.part_count, 2);
    EXPECT_EQ(l01.data.size(), 200U);
    EXPECT_EQ(l01.trailer_sequence, 200);
    EXPECT_EQ(l02.header.base_block, 200U);
    EXPECT_EQ(l02.data.size(), 78U);
    EXPECT_EQ(l02.trailer_sequence, 78);

    // 4-6: the receiver's decode ends in a request for blocks 50 and 51.
    carry(sender, receiver, "DATA.L01");
    carry(sender, receiver, "DATA.L02");
    damage_primary_block(receiver, 50, 200);
    RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1);
    EXPECT_EQ(decoded.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
    EXPECT_EQ(receiver.files(), (std::vector<std::string>{"DATA.ERR", "DATA.L01", "DATA.L02"}));
    std::vector<std::string> request = lines_of(receiver.read("DATA.ERR"));
    ASSERT_EQ(request.size(), 6U);
    DecodedPart request_header = decode_part(request[0] + request[0]);
    EXPECT_TRUE(request_header.header_sound);
    EXPECT_EQ(request_header.kind, "ERQ");
    EXPECT_EQ(request_header.header.base_block, 1U);
    EXPECT_EQ(request_header.header.file_time, l01.header.file_time);
    EXPECT_EQ(request[1].substr(4), "0000032000003300000000000000000000000000000000000000000000000000000000RQ\n");

    // 7: served with DATA.C01, blocks 50 and 51.
    carry(receiver, sender, "DATA.ERR");
    RunResult served = run_vornix(sender.path(), {"DATA.ERR"});
    ASSERT_EQ(served.exit_code, 0) << served.err;
    EXPECT_TRUE(ends_with(served.out, "\n   File  'DATA.ERR'  processed:  'DATA.ZIP'  served.\n")) << served.out;
    expect_correction(sender.path(), source, {{50, {{50, 51}}}}, 200);
    DecodedPart c01 = decode_part(sender.read("DATA.C01"));
    EXPECT_EQ(sender.read("DATA.C01").substr(45, 18), "01/01 0200 0000032");
    EXPECT_EQ(c01.data.at(0).sequence, 0);
    EXPECT_EQ(c01.data.at(1).sequence, 1);
    EXPECT_EQ(c01.trailer_sequence, 2);
    EXPECT_EQ(c01.header.file_time, l01.header.file_time);

    // 8-9: the correction with the damaged primary restores the file, stamped as the original.
    carry(sender, receiver, "DATA.C01");
    RunResult restoring = run_vornix(receiver.path(), {"DATA.C01"});
    ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
    EXPECT_EQ(restoring.err, "");
    EXPECT_TRUE(ends_with(restoring.out, restored)) << restoring.out;
    EXPECT_EQ(receiver.read("DATA.ZIP"), source);
    EXPECT_EQ(mtime_of((receiver / "DATA.ZIP").string()), stamp);
}

// Files of more than 8192 blocks with lines damaged far apart: the correction parts must place
// every block right although a data line carries only 13 bits of its distance to the part's base.
TEST(Cycle, FarGapsInLargeFiles) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint32_t lines_per_part;
        std::vector<std::uint32_t> damaged;
        std::vector<BlockRange> request;
        std::vector<ExpectedPart> correction;
    };
    const Case cases[] = {
        {"9,000 blocks at 8192 lines per part", 9000 * 72, 8192, {10, 8500}, {{10, 11}, {8500, 8501}},
         {{10, {{10, 11}}}, {8500, {{8500, 8501}}}}},
        {"600,000 bytes at 200 lines per part, the short last block too", 600000, 200, {10, 8300, 8333},
         {{10, 11}, {8300, 8301}, {8332, 8333}}, {{10, {{10, 11}}}, {8300, {{8300, 8301}, {8332, 8333}}}}},
        {"block 8191 stays in the part of block 0, block 8192 alone opens the next", 8400 * 72, 200, {0, 8191},
         {{0, 1}, {8191, 8192}}, {{0, {{0, 1}, {8191, 8191}}}, {8192, {{8192, 8192}}}}},
        {"blocks 0 and 8192 at 8192 lines per part", 9000 * 72, 8192, {0, 8192}, {{0, 1}, {8192, 8193}},
         {{0, {{0, 1}}}, {8192, {{8192, 8193}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = random_bytes(c.size, 8192);
        sender.write("DATA.ZIP", source);
        std::vector<std::string> args{"DATA.ZIP"};
        if (c.lines_per_part != 200) args.insert(args.end(), {"-s", std::to_string(c.lines_per_part)});
        RunResult encoded = run_vornix(sender.path(), args);
        ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
        for (const std::string& name : sender.files())
            if (name != "DATA.ZIP") carry(sender, receiver, name);
        for (std::uint32_t block : c.damaged) damage_primary_block(receiver, block, c.lines_per_part);

        RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        ASSERT_EQ(decoded.exit_code, 1) << decoded.err;
        const std::vector<BlockRange> asked = requested_ranges(receiver.read("DATA.ERR"));
        EXPECT_TRUE(same_ranges(asked, c.request)) << describe(asked);

        carry(receiver, sender, "DATA.ERR");
        RunResult served = run_vornix(sender.path(), {"DATA.ERR"});
        ASSERT_EQ(served.exit_code, 0) << served.err;
        expect_correction(sender.path(), source, c.correction, static_cast<std::uint16_t>(c.lines_per_part));
        for (std::size_t p = 1; p <= c.correction.size(); ++p) carry(sender, receiver, part_name("DATA", 'C', p));

        RunResult restoring = run_vornix(receiver.path(), {"DATA.C01"});
        ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
        EXPECT_TRUE(ends_with(restoring.out, restored)) << restoring.out;
        EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
    }
}

// 100 blocks at 10 lines per part, seven lines damaged over five parts: the request has five
// ranges, served in two correction parts, and a line of the correction is damaged in turn.
class SeveralGaps : public ::testing::Test {
protected:
    TempDir sender, receiver;
    const std::string source = random_bytes(100 * 72, 77);

    void SetUp() override {
        sender.write("DATA.ZIP", source);
        RunResult encoded = run_vornix(sender.path(), {"DATA.ZIP", "-s", "10"});
        ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
        for (unsigned p = 1; p <= 10; ++p) carry(sender, receiver, part_name("DATA", 'L', p));
        for (std::uint32_t block : {5, 23, 24, 25, 47, 71, 88}) damage_primary_block(receiver, block, 10);

        RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        ASSERT_EQ(decoded.exit_code, 1) << decoded.err;
        const std::vector<BlockRange> asked = requested_ranges(receiver.read("DATA.ERR"));
        ASSERT_TRUE(same_ranges(asked, {{5, 6}, {23, 25}, {47, 48}, {71, 72}, {88, 89}})) << describe(asked);
        serve();
        expect_correction(sender.path(), source, {{5, {{5, 6}, {23, 25}, {47, 48}, {71, 72}, {88, 88}}}, {89, {{89, 89}}}},
                          10);
        carry(sender, receiver, "DATA.C01");
        carry(sender, receiver, "DATA.C02");
    }

    void serve(const std::string& answer = "") {
        carry(receiver, sender, "DATA.ERR");
        RunResult served = run_vornix(sender.path(), {"DATA.ERR"}, answer);
        ASSERT_EQ(served.exit_code, 0) << served.err;
    }
};

// Noise that costs no block: a blank line and a repeated line inside a run, mail lines around the
// parts, and line ends of carriage return and line feed.
TEST_F(SeveralGaps, CorrectionWithNoiseStillRestores) {
    std::vector<std::string> c01 = lines_of(receiver.read("DATA.C01"));
    c01.insert(c01.begin() + 7, c01[6]);  // block 47 twice
    c01.insert(c01.begin() + 4, "\n");   // a blank line between 24 and 25
    c01.insert(c01.begin(), "Subject: DATA.C01\n");
    c01.push_back("-- \nsent from a mailbox\n");
    receiver.write("DATA.C01", join_lines(c01));
    std::string c02;
    for (const std::string& line : lines_of("From: sender\n\n" + receiver.read("DATA.C02")))
        c02 += line.substr(0, line.size() - 1) + "\r\n";
    receiver.write("DATA.C02", c02);

    RunResult restoring = run_vornix(receiver.path(), {"DATA.C01"});
    ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
    EXPECT_TRUE(ends_with(restoring.out, restored)) << restoring.out;
    EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
}

// After a jump a line is trusted only when the next one continues it, so a damaged correction line
// also costs the line before it when that line opened a range: 24 takes 23 with it, and 89, the
// first line of DATA.C02, takes 88. The request asks again for what both sequences lack.
TEST_F(SeveralGaps, CorrectionDamagedWhereThePrimaryIsTooAsksAgainAndTheMergeCompletes) {
    damage_data_line(receiver, "DATA.C01", 3);
    damage_data_line(receiver, "DATA.C02", 0);

    RunResult without_merge = run_vornix(receiver.path(), {"DATA.C01"}, "y");
    EXPECT_EQ(without_merge.exit_code, 1) << without_merge.err;
    EXPECT_FALSE(receiver.exists("DATA.ZIP"));
    std::vector<BlockRange> asked = requested_ranges(receiver.read("DATA.ERR"));
    EXPECT_TRUE(same_ranges(asked, {{23, 25}, {88, 89}})) << describe(asked);

    // The merge keeps every block either sequence delivered and asks for the same two ranges.
    RunResult merged = run_vornix(receiver.path(), {"DATA.C01", "-m"}, "y");
    ASSERT_EQ(merged.exit_code, 1) << merged.err;
    asked = requested_ranges(receiver.read("DATA.ERR"));
    ASSERT_TRUE(same_ranges(asked, {{23, 25}, {88, 89}})) << describe(asked);
    DecodedPart merge = decode_part(receiver.read("DATA.L00"));
    EXPECT_EQ(merge.kind, "MER");
    ASSERT_EQ(merge.data.size(), 96U);  // all but 23, 24, 25 and 88
    for (std::size_t i = 0; i < merge.data.size(); ++i) {
        const std::uint32_t block = static_cast<std::uint32_t>(i < 23 ? i : i < 85 ? i + 3 : i + 4);
        EXPECT_EQ(merge.data[i].sequence, block);
        EXPECT_EQ(merge.data[i].bytes.substr(0, 72), block_of(source, block)) << "block " << block;
    }

    std::filesystem::remove(sender / "DATA.C02");  // the new correction has one part; C01 is asked about
    ASSERT_NO_FATAL_FAILURE(serve("y"));
    expect_correction(sender.path(), source, {{23, {{23, 25}, {88, 89}}}}, 10);

    // The merge file becomes the primary; the new correction fills what it lacks.
    for (unsigned p = 1; p <= 10; ++p) std::filesystem::remove(receiver / part_name("DATA", 'L', p));
    std::filesystem::remove(receiver / "DATA.C02");
    std::filesystem::rename(receiver / "DATA.L00", receiver / "DATA.L01");
    carry(sender, receiver, "DATA.C01");
    RunResult restoring = run_vornix(receiver.path(), {"DATA.C01"});
    ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
    EXPECT_TRUE(ends_with(restoring.out, restored)) << restoring.out;
    EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
}

// A merge file read as the primary gives 8160 lines per part; a correction of two parts keeps its own,
// and its second part is still one of its sequence.
TEST_F(SeveralGaps, AMergeFileTakesACorrectionOfTwoParts) {
    const std::string c01 = receiver.read("DATA.C01"), c02 = receiver.read("DATA.C02");
    damage_data_line(receiver, "DATA.C01", 3);
    damage_data_line(receiver, "DATA.C02", 0);
    RunResult merged = run_vornix(receiver.path(), {"DATA.C01", "-m"}, "y");
    ASSERT_EQ(merged.exit_code, 1) << merged.err;

    for (unsigned p = 1; p <= 10; ++p) std::filesystem::remove(receiver / part_name("DATA", 'L', p));
    std::filesystem::rename(receiver / "DATA.L00", receiver / "DATA.L01");
    receiver.write("DATA.C01", c01);
    receiver.write("DATA.C02", c02);
    std::filesystem::remove(receiver / "DATA.ERR");
    RunResult restoring = run_vornix(receiver.path(), {"DATA.C01"});
    ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
    EXPECT_EQ(restoring.err, "");
    EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// Two copies of a file of 2,000,000 bytes (27,778 blocks, 139 parts) as they came, each with other
// parts and lines lost and some blocks lost from both.
class TwoDamagedCopies : public ::testing::Test {
protected:
    void SetUp() override {
        sender.write("DATA.ZIP", source);
        set_local_mtime((sender / "DATA.ZIP").string(), 2001, 2, 3, 4, 5, 6);
        ASSERT_EQ(run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
        ASSERT_TRUE(sender.exists("DATA.L8B"));
        struct Loss {
            unsigned part;
            std::size_t from, to;  // data lines lost; 0, 0 for the whole part
        };
        const std::vector<Loss> losses[2] = {
            {{0x05, 0, 0}, {0x50, 0, 0}, {0x40, 100, 121}, {0x10, 5, 7}, {0x8B, 30, 40}},
            {{0x20, 0, 0}, {0x30, 0, 0}, {0x40, 110, 131}, {0x50, 10, 21}, {0x05, 199, 200}, {0x8B, 35, 38}}};
        for (int copy = 0; copy < 2; ++copy)
            for (unsigned part = 1; part <= 0x8B; ++part) {
                std::vector<std::string> lines = lines_of(sender.read(part_name("DATA", 'L', part)));
                const auto& lost = losses[copy];
                auto loss = std::find_if(lost.begin(), lost.end(), [&](const Loss& l) { return l.part == part; });
                if (loss != lost.end() && loss->to == 0) continue;
                if (loss != lost.end())
                    lines.erase(lines.begin() + 1 + static_cast<std::ptrdiff_t>(loss->from),
                                lines.begin() + 1 + static_cast<std::ptrdiff_t>(loss->to));
                copies[copy][part] = join_lines(lines);
            }
    }

    // Neither has block 999, 12710-12720, 15810-15820 or 27635-27637.
    const std::vector<BlockRange> neither = {{999, 1000}, {12710, 12720}, {15810, 15820}, {27635, 27637}};
    const std::string source = random_bytes(2000000, 26);
    TempDir sender;
    std::map<unsigned, std::string> copies[2];  // by part number, the parts that came
};

// A plain decode of the copies, the second renamed to DATA.C01 ..., and their merge ask for exactly
// what neither holds; the merge file, four MER parts, takes the primary's place beside the first
// copy's other parts, and the correction that answers its request completes it.
TEST_F(TwoDamagedCopies, RenamedTheyMergeAndAreRestored) {
    TempDir receiver;
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& [part, text] : copies[copy]) receiver.write(part_name("DATA", copy == 0 ? 'L' : 'C', part), text);


    RunResult plain = run_vornix(receiver.path(), {"DATA.C01"});
    EXPECT_EQ(plain.exit_code, 1) << plain.err;
    std::vector<BlockRange> asked = requested_ranges(receiver.read("DATA.ERR"));
    EXPECT_TRUE(same_ranges(asked, neither)) << describe(asked);

    RunResult merged = run_vornix(receiver.path(), {"DATA.C01", "-m"}, "y\n");
    ASSERT_EQ(merged.exit_code, 1) << merged.err;
    asked = requested_ranges(receiver.read("DATA.ERR"));
    EXPECT_TRUE(same_ranges(asked, neither)) << describe(asked);
    // Four parts of 8160 lines per part, each holding every block of its stretch but those asked for.
    const std::vector<std::string> lines = lines_of(receiver.read("DATA.L00"));
    std::vector<std::uint32_t> held;
    unsigned parts = 0;
    std::uint32_t base = 0;
    for (const std::string& line : lines) {
        const std::string text = line.substr(4, 10);
        if (line_value(line, LINE_TEXT) == header_copy_sequence) continue;  // the header's copy closing a part
        if (text == " VORNIX 09") {
            PartHeader header;
            ASSERT_EQ(parse_header_text(line.data() + 4, 72, header), 8);
            EXPECT_EQ(line.substr(73, 3), "MER");
            EXPECT_EQ(header.part_number, ++parts);
            EXPECT_EQ(header.part_count, 4);
            EXPECT_EQ(header.lines_per_part, 8160);
            base = header.base_block;
            EXPECT_EQ(base, (parts - 1) * 8160U);
        } else if (text != " VORNIX --" && text != " VORNIX ==") {
            held.push_back(base + line_value(line, LINE_DATA));
            ASSERT_EQ(line_payload_bytes(line, LINE_DATA).substr(0, block_of(source, held.back()).size()),
                      block_of(source, held.back()));
        }
    }
    EXPECT_EQ(parts, 4U);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t b = 0; b < 27778; ++b)
        if (std::none_of(neither.begin(), neither.end(), [&](const BlockRange& r) {
                return b >= r.first && b <= r.last && !(r.first == 999 && b == 1000);
            }))
            expected.push_back(b);
    EXPECT_TRUE(held == expected) << held.size() << " blocks held";

    // The recipe: the second copy goes, the merge file becomes the primary, the request is served.
    for (const std::string& name : receiver.files())
        if (name.rfind("DATA.C", 0) == 0) std::filesystem::remove(receiver / name);
    std::filesystem::rename(receiver / "DATA.L00", receiver / "DATA.L01");
    carry(receiver, sender, "DATA.ERR");
    std::filesystem::remove(receiver / "DATA.ERR");
    // Decoded alone in the primary's place, the merge file lacks what its request asks for.
    RunResult alone = run_vornix(receiver.path(), {"DATA"}, "y\n");
    EXPECT_EQ(alone.exit_code, 1) << alone.err;
    EXPECT_EQ(alone.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
    asked = requested_ranges(receiver.read("DATA.ERR"));
    EXPECT_TRUE(same_ranges(asked, neither)) << describe(asked);
    ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}, "y\n").exit_code, 0);
    for (const std::string& name : sender.files())
        if (name.rfind("DATA.C", 0) == 0) carry(sender, receiver, name);
    RunResult restoring = run_vornix(receiver.path(), {"DATA"}, "y\n");
    ASSERT_EQ(restoring.exit_code, 0) << restoring.err;
    EXPECT_EQ(restoring.err, "");
    EXPECT_TRUE(ends_with(restoring.out, restored)) << restoring.out;
    EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// The same copies with no renaming, both in one mailbox or each part's file holding both copies of
// it: a plain decode asks for what neither holds, as for the renamed copy, and -m writes the same
// merge file.
TEST_F(TwoDamagedCopies, InOneMailboxOrTheSameFilesTheyCombineUnrenamed) {
    TempDir renamed;
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& [part, text] : copies[copy]) renamed.write(part_name("DATA", copy == 0 ? 'L' : 'C', part), text);
    ASSERT_EQ(run_vornix(renamed.path(), {"DATA.C01", "-m"}).exit_code, 1);
    const std::string merge_file = renamed.read("DATA.L00");

    TempDir mailbox, same_files;
    std::string messages;
    for (const auto& copy : copies)
        for (const auto& [part, text] : copy)
            messages += "From sender@example.org Sat Jan  2 00:00:00 2027\nFrom: sender@example.org\nSubject: " +
                        part_name("DATA", 'L', part) + "\n\n" + text + "\n";
    mailbox.write("DATA.L01", messages);
    for (unsigned part = 1; part <= 0x8B; ++part) {
        std::string both;
        for (const auto& copy : copies)
            if (auto it = copy.find(part); it != copy.end()) both += it->second;
        same_files.write(part_name("DATA", 'L', part), both);
    }
    for (const TempDir* receiver : {&mailbox, &same_files}) {
        SCOPED_TRACE(receiver == &mailbox ? "one mailbox" : "the same files");
        RunResult plain = run_vornix(receiver->path(), {"DATA"});
        EXPECT_EQ(plain.exit_code, 1);
        EXPECT_EQ(plain.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
        std::vector<BlockRange> asked = requested_ranges(receiver->read("DATA.ERR"));
        EXPECT_TRUE(same_ranges(asked, neither)) << describe(asked);

        RunResult merged = run_vornix(receiver->path(), {"DATA", "-m"}, "y\n");
        EXPECT_EQ(merged.exit_code, 1) << merged.err;
        asked = requested_ranges(receiver->read("DATA.ERR"));
        EXPECT_TRUE(same_ranges(asked, neither)) << describe(asked);
        EXPECT_TRUE(receiver->read("DATA.L00") == merge_file);
    }
}

}  // namespace
}  // namespace vx::test
