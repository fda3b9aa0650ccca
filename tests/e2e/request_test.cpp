// Serving a request file: the correction parts written for sound requests, and the requests that
// must be refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {


// Runs the real binary on request files in temporary directories and checks its exit code, its
// messages and the files it leaves. Most tests write a random DATA.ZIP, build a request from a
// RequestSpec, run the program and hand the source with the expected parts to expect_correction.
// Ranges count blocks of 72 bytes, both ends included. Refusal tests instead compare the whole
// error text and the directory listing, so a stray file fails them too. The source has to be on
// disk before the run, because a request carries only the name, the size and the ranges.
const std::string processed = "\n   File  'DATA.ERR'  processed:  'DATA.ZIP'  served.\n";

// One sound request and the split it must lead to. An ExpectedPart pairs the part's base, which is
// its first block, with the block ranges it carries; {250, {{250, 349}, {400, 499}}} is a part
// whose lines are counted from block 250.
struct ServeCase {
    const char* name;
    std::size_t source_size;
    std::uint16_t lines_per_part;
    std::vector<BlockRange> ranges;
    std::vector<ExpectedPart> parts;
    // Arguments placed after the request name, for showing that an option does not change the
    // result.
    std::vector<std::string> extra_args;
};

// Pairs of blocks with a gap between them, so that no two ranges touch: step 3 gives 0-1, 3-4, 6-7
// and so on, leaving out blocks 2, 5, 8. A step of 2 would make the ranges adjacent, and adjacent
// ranges come out as one run of blocks.
std::vector<BlockRange> spaced_pairs(int count, std::uint32_t step) {
    std::vector<BlockRange> ranges;
    for (int i = 0; i < count; ++i) ranges.push_back({step * i, step * i + 1});
    return ranges;
}

// A random source of `size` bytes as DATA.ZIP and a sound DATA.ERR asking for `ranges` of it.
std::string put_source_and_request(const TempDir& dir, std::size_t size, unsigned seed, std::uint16_t lines_per_part,
                                   const std::vector<BlockRange>& ranges) {
    // The source is returned because the caller needs the same bytes to compare the correction
    // with.
    const std::string source = random_bytes(size, seed);
    write_source(dir, "DATA.ZIP", source);
    RequestSpec spec;
    spec.file_size = static_cast<std::uint32_t>(size);
    // The part size comes from the request, so a test sets it here and not on the command line.
    spec.lines_per_part = lines_per_part;
    spec.ranges = ranges;
    dir.write("DATA.ERR", request_text(spec));
    return source;
}

TEST(ServeRequest, WritesExactlyTheRequestedBlocks) {
    // A hundred pairs are 200 blocks, which is exactly one part at 200 lines; the last pair is
    // 297-298, inside the 300-block source.
    std::vector<ExpectedPart> hundred_parts;
    hundred_parts.push_back({0, spaced_pairs(100, 3)});
    std::vector<ExpectedPart> ten_line_parts;
    // Part p covers blocks 10p to 10p + 9, so the last one, p = 254, ends at block 2549 of the
    // 2550. This is the largest number of parts accepted; one part more is refused in a later
    // test.
    for (std::uint32_t p = 0; p < 255; ++p) ten_line_parts.push_back({p * 10, {{p * 10, p * 10 + 9}}});

    // Two limits end a part: its number of lines, and the distance of a block from the part's
    // base, at most 8191. In the case of 450 blocks the lines decide: 100 blocks from the first
    // range and 100 from the second fill part one, so part two starts inside the second range, at
    // 250. In the case cut by distance, blocks 0-1 and 100-8191 are 8094 lines, still below the
    // 8192 allowed, yet block 8192 needs a new base and so a new part.
    const ServeCase cases[] = {
        {"two ranges far apart in one part", 600 * 72, 200, {{10, 11}, {500, 501}},
         {{10, {{10, 11}, {500, 501}}}}, {}},
        {"450 blocks in parts of 200, 200 and 50, ranges split at part boundaries", 600 * 72, 200,
         {{0, 99}, {150, 349}, {400, 549}},
         {{0, {{0, 99}, {150, 249}}}, {250, {{250, 349}, {400, 499}}}, {500, {{500, 549}}}}, {}},
        {"a range ending at the short last block", 20000, 200, {{276, 277}}, {{276, {{276, 277}}}}, {}},
        {"five ranges on one range line", 30 * 72, 200, {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}},
         {{1, {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}}}}, {}},
        {"six ranges on two range lines", 30 * 72, 200, {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}},
         {{1, {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}}}}, {}},
        {"a hundred ranges on twenty lines fill one part", 300 * 72, 200, spaced_pairs(100, 3), hundred_parts, {}},
        {"adjacent ranges", 30 * 72, 200, {{10, 11}, {12, 13}}, {{10, {{10, 13}}}}, {}},
        {"-s 500 on the command line has no effect", 300 * 72, 200, {{0, 249}},
         {{0, {{0, 199}}}, {200, {{200, 249}}}}, {"-s", "500"}},
        {"ten lines per part, the fewest a writer records", 30 * 72, 10, {{5, 29}},
         {{5, {{5, 14}}}, {15, {{15, 24}}}, {25, {{25, 29}}}}, {}},
        {"255 parts", 2550 * 72, 10, {{0, 2549}}, ten_line_parts, {}},
        {"a block 8191 past the base stays, 8192 past opens a part", 8400 * 72, 200, {{0, 1}, {8191, 8192}},
         {{0, {{0, 1}, {8191, 8191}}}, {8192, {{8192, 8192}}}}, {}},
        {"gaps far apart at 200 lines per part", 9000 * 72, 200, {{10, 11}, {8500, 8501}},
         {{10, {{10, 11}}}, {8500, {{8500, 8501}}}}, {}},
        {"gaps far apart at 8192 lines per part", 9000 * 72, 8192, {{10, 11}, {8500, 8501}},
         {{10, {{10, 11}}}, {8500, {{8500, 8501}}}}, {}},
        {"a part cut inside a range by the distance to its base", 8400 * 72, 8192, {{0, 1}, {100, 8300}},
         {{0, {{0, 1}, {100, 8191}}}, {8192, {{8192, 8300}}}}, {}},
    };
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = put_source_and_request(dir, c.source_size, 7, c.lines_per_part, c.ranges);
        std::vector<std::string> args{"DATA.ERR"};
        // The case with -s 500 would give one part of 250 lines if the option counted; it must
        // give 200 and 50, as the request says.
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());

        RunResult run = run_vornix(dir.path(), args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Only the end of the output is compared, as progress lines for the parts come before it.
        EXPECT_TRUE(ends_with(run.out, processed)) << run.out;
        expect_correction(dir.path(), source, c.parts, c.lines_per_part);
    }
}

// The case worked through in the description of the format, pinned to the character.
TEST(ServeRequest, TwoFarRangesCarryTheirDistanceToTheBase) {
    TempDir dir;
    write_source(dir, "DATA.ZIP", random_bytes(600 * 72, 3));
    RequestSpec spec;
    spec.file_size = 600 * 72;
    spec.ranges = {{10, 11}, {500, 501}};
    dir.write("DATA.ERR", request_text(spec));
    RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\nwriting  'DATA.C01'  .\n   File  'DATA.ERR'  processed:  'DATA.ZIP'  served.\n"), std::string::npos)
        << run.out;
    DecodedPart part = decode_part(dir.read("DATA.C01"));
    // Part 1 of 1, 200 lines per part, and the base block 10 in hexadecimal.
    EXPECT_EQ(dir.read("DATA.C01").substr(45, 18), "01/01 0200 000000A");
    std::vector<std::uint16_t> sequences;
    for (const auto& line : part.data) sequences.push_back(line.sequence);
    // Sequences are distances to the base, not a running count: 500 - 10 = 490. A decoder can
    // therefore place a line from the header's base and the line's own number, whatever gap lies
    // before it.
    EXPECT_EQ(sequences, (std::vector<std::uint16_t>{0, 1, 490, 491}));
    // One past the last data line's sequence, 491 + 1, although the part holds only four data
    // lines.
    EXPECT_EQ(part.trailer_sequence, 492);
}

// The last block of a 20,000-byte file holds 56 bytes; the rest of its line is what the line before
// left in the buffer: that line's digit characters at the same places.
TEST(ServeRequest, ShortLastBlockCarriesThePreviousLineAsFiller) {
    TempDir dir;
    const std::string source = random_bytes(20000, 5);
    write_source(dir, "DATA.ZIP", source);
    RequestSpec spec;
    spec.file_size = 20000;
    // 20,000 bytes are 277 full blocks, 19,944 bytes, and 56 bytes more. Asking for block 276 as
    // well puts a full line before the short one, which makes the filler predictable.
    spec.ranges = {{276, 277}};
    dir.write("DATA.ERR", request_text(spec));
    RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    DecodedPart part = decode_part(dir.read("DATA.C01"));
    ASSERT_EQ(part.data.size(), 2U);
    EXPECT_EQ(part.data[1].bytes.substr(0, 56), source.substr(277 * 72));
    // The first four characters of a raw line come before its digits, so 4 + 56 is the digit at
    // place 56, and 16 characters complete the 72. The decoded filler is compared with the
    // previous line's written characters, not with its decoded bytes.
    EXPECT_EQ(part.data[1].bytes.substr(56), part.data[0].raw.substr(4 + 56, 16));
}

TEST(ServeRequest, NoRangesWritesNoPartButNeedsTheSource) {
    RequestSpec spec;
    spec.file_size = 720;
    {
        TempDir dir;
        write_source(dir, "DATA.ZIP", random_bytes(720, 1));
        dir.write("DATA.ERR", request_text(spec));
        RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(ends_with(run.out, processed)) << run.out;
        EXPECT_EQ(run.out.find("writing"), std::string::npos);
        // The listing must be unchanged, which also rules out a temporary part left behind.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.ERR", "DATA.ZIP"}));
    }
    {
        TempDir dir;
        dir.write("DATA.ERR", request_text(spec));
        RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(run.err, not_found("DATA.ZIP") + no_source("DATA.ZIP", "DATA.ERR"));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.ERR"}));
    }
}

TEST(ServeRequest, MissingSourceIsNamedWithItsFullPath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "MAIL");
    write_source(dir, "DATA.ZIP", random_bytes(720, 1));  // beside the request, not where it is looked for
    RequestSpec spec;
    spec.file_size = 720;
    spec.ranges = {{1, 2}};
    // The request lies in the current directory although it is typed with MAIL/ in front; the
    // directory typed tells where to look for the source. The DATA.ZIP beside the request must not
    // be taken in its place, so the run fails and names MAIL/DATA.ZIP.
    dir.write("REPORT.ERR", request_text(spec));
    RunResult run = run_vornix(dir.path(), {"MAIL/REPORT.ERR"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, not_found("MAIL/DATA.ZIP") + no_source("DATA.ZIP", "MAIL/REPORT.ERR"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.ZIP", "MAIL", "REPORT.ERR"}));
}

// With a directory typed, the request comes from the current directory, the source from the typed
// directory, and the parts go to the current directory. Decoys stand where nothing may be taken:
// a request beside the source, a source beside the request.
TEST(ServeRequest, RequestNamedWithADirectory) {
    const std::string long_directory(70, 'm');  // beyond the 65 characters a split directory keeps
    struct Case {
        std::string typed;         // "@" stands for the absolute path of the test's root directory
        std::string cwd;           // where the program runs, under the root
        std::string source_dir;    // where the source is, under the root
        std::string request;       // the request's name on disk
    };
    // The rows vary how the directory is typed: plain, in lower case, nested behind a dot,
    // climbing up, absolute, and longer than a split directory keeps. For ../REPORT.ERR the source
    // directory is the root itself, hence the empty string.
    const Case cases[] = {
        {"MAIL/REPORT.ERR", "work", "work/MAIL", "REPORT.ERR"},
        {"mail/report.err", "work", "work/mail", "report.err"},
        {"./in/box/REPORT.ERR", "work", "work/in/box", "REPORT.ERR"},
        {"../REPORT.ERR", "work", "", "REPORT.ERR"},
        {"@/MAIL/REPORT.ERR", "work", "MAIL", "REPORT.ERR"},
        {long_directory + "/REPORT.ERR", "work", "work/" + long_directory, "REPORT.ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDir root;
        std::filesystem::create_directories(root / c.cwd);
        std::filesystem::create_directories(root / c.source_dir);
        const std::string source = random_bytes(100 * 72, 11);
        const std::string source_at = c.source_dir.empty() ? "" : c.source_dir + "/";
        write_source(root, source_at + "DATA.ZIP", source);
        // Same name and size as the real source but another seed, so serving from it would show up
        // as wrong bytes and not as an error.
        root.write(c.cwd + "/DATA.ZIP", random_bytes(100 * 72, 12));
        RequestSpec spec;
        spec.file_size = 100 * 72;
        spec.ranges = {{10, 11}};
        root.write(c.cwd + "/" + c.request, request_text(spec));
        RequestSpec decoy = spec;
        // If the request beside the source were read, the correction would hold blocks 50 to 60
        // instead of 10 and 11.
        decoy.ranges = {{50, 60}};
        root.write(source_at + c.request, request_text(decoy));
        std::string typed = c.typed;
        // The absolute path is known only once the temporary directory exists, so it cannot stand
        // in the table.
        if (typed[0] == '@') typed = root.path().string() + typed.substr(1);

        RunResult run = run_vornix(root / c.cwd, {typed});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The message gives the request's name without its directory and in capitals, also where
        // report.err was typed.
        EXPECT_TRUE(ends_with(run.out, "\n   File  'REPORT.ERR'  processed:  'DATA.ZIP'  served.\n")) << run.out;
        expect_correction(root / c.cwd, source, {{10, {{10, 11}}}}, 200);
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(root / c.source_dir))
            if (!entry.is_directory()) beside.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no fixed order, so they are sorted before the
        // comparison.
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"DATA.ZIP", c.request}));
    }
}

TEST(ServeRequest, ExistingCorrectionPartIsReplacedOnlyWhenTheUserAgrees) {
    const std::string question = "\a\n   File 'DATA.C01' already exists, overwrite ? [y/n]";
    const std::string source = random_bytes(100 * 72, 2);
    RequestSpec spec;
    spec.file_size = 100 * 72;
    spec.ranges = {{10, 11}};
    // The answer is passed to the program as its input, and each answer starts from a fresh
    // directory with the earlier correction in place.
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        write_source(dir, "DATA.ZIP", source);
        dir.write("DATA.ERR", request_text(spec));
        dir.write("DATA.C01", "earlier correction\n");
        RunResult run = run_vornix(dir.path(), {"DATA.ERR"}, answer);
        if (answer[0] == 'n') {
            EXPECT_EQ(run.exit_code, 4);
            EXPECT_EQ(run.err, question + "  no\n\nRename file or move it to another directory, then restart VORNIX\n");
            EXPECT_EQ(dir.read("DATA.C01"), "earlier correction\n");
            // After a refusal no DATA.C00 may remain, since a later run would ask about that file
            // as well.
            EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.C01", "DATA.ERR", "DATA.ZIP"}));
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err, question + "  yes\n");
            expect_correction(dir.path(), source, {{10, {{10, 11}}}}, 200);
        }
    }
    // The temporary of an earlier run that ended early asks too.
    TempDir dir;
    write_source(dir, "DATA.ZIP", source);
    dir.write("DATA.ERR", request_text(spec));
    // DATA.C01 does not exist here, so the question can only come from the temporary's own name.
    dir.write("DATA.C00", "kept\n");
    RunResult run = run_vornix(dir.path(), {"DATA.ERR"}, "n");
    EXPECT_EQ(run.exit_code, 4);
    // rfind with position 0 matches only at the start of the text; this checks the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(run.err.rfind("\a\n   File 'DATA.C00' already exists, overwrite ? [y/n]  no\n", 0), 0U) << run.err;
    EXPECT_EQ(dir.read("DATA.C00"), "kept\n");
    EXPECT_FALSE(dir.exists("DATA.C01"));
}

// The parts are named after the recorded source, not after the request file: a request saved as
// REPORT.ERR still writes DATA.C01, and an existing DATA.C01 is asked about all the same.
TEST(ServeRequest, RequestOfAnotherNameAsksBeforeReplacingTheSourcesCorrection) {
    TempDir dir;
    const std::string source = random_bytes(100 * 72, 2);
    write_source(dir, "DATA.ZIP", source);
    RequestSpec spec;
    spec.file_size = 100 * 72;
    spec.ranges = {{10, 11}};
    dir.write("REPORT.ERR", request_text(spec));
    dir.write("DATA.C01", "earlier correction\n");
    RunResult declined = run_vornix(dir.path(), {"REPORT.ERR"}, "n");
    EXPECT_EQ(declined.exit_code, 4);
    EXPECT_EQ(declined.err, "\a\n   File 'DATA.C01' already exists, overwrite ? [y/n]  no\n\n"
                            "Rename file or move it to another directory, then restart VORNIX\n");
    EXPECT_EQ(dir.read("DATA.C01"), "earlier correction\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.C01", "DATA.ZIP", "REPORT.ERR"}));

    // The second run uses the same directory, which works because the declined run left the
    // source, the request and the old part as they were.
    RunResult agreed = run_vornix(dir.path(), {"REPORT.ERR"}, "y");
    EXPECT_EQ(agreed.exit_code, 0) << agreed.err;
    expect_correction(dir.path(), source, {{10, {{10, 11}}}}, 200);
}

// Every request that must not be acted upon: the exit code, the exact message, and nothing written,
// in the current directory or anywhere a recorded name could point.
struct RefusedCase {
    const char* name;
    std::vector<std::string> lines;
    std::string message;
    // Large enough for most cases; the case of too many parts sets its own size, so that the
    // number of parts and not the end of the file is what refuses it.
    std::size_t source_size = 100 * 72;
};

TEST(ServeRequest, RefusesBadRequestsBeforeWritingAnything) {
    const std::size_t source_size = 100 * 72;
    auto spec_with = [&](std::vector<BlockRange> ranges) {
        RequestSpec spec;
        spec.file_size = source_size;
        spec.ranges = std::move(ranges);
        return spec;
    };
    const RequestSpec one = spec_with({{10, 11}});
    // A range line holds five ranges, so six need two lines: index 0 is the header, 1 and 2 are
    // the range lines. The cases that swap, lose or damage a second range line depend on this.
    const RequestSpec six = spec_with({{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}});
    auto lines = [](const RequestSpec& spec) { return request_lines(spec); };
    // The lines are taken by value, so each case edits its own copy and the shared specs stay
    // sound.
    auto edited = [](std::vector<std::string> l, auto edit) {
        edit(l);
        return l;
    };
    auto named = [&](const char* name) {
        RequestSpec spec = one;
        spec.name = name;
        return lines(spec);
    };
    auto with_lines_per_part = [&](std::uint16_t value) {
        RequestSpec spec = one;
        spec.lines_per_part = value;
        return lines(spec);
    };
    // Makes the header's count differ from the ranges actually sent. Five ranges announced as six
    // make the program look for a second range line where none was written; 101 announced with one
    // sent must be refused for the count itself, not reported as damage.
    auto announcing = [&](RequestSpec spec, long count) {
        spec.announced = count;
        return lines(spec);
    };
    std::vector<std::string> twenty_blank(20, "\n");
    std::vector<std::string> nineteen_blank(19, "\n");
    // 2560 blocks at 10 lines each need 256 parts, one above the limit of 255.
    RequestSpec too_many_parts = spec_with({{0, 2559}});
    too_many_parts.lines_per_part = 10;
    too_many_parts.file_size = 2560 * 72;

    const std::string no_header = "\aNo valid header found within first 20 lines of file  '    DATA.ERR'\n";
    // This message is for lines that cannot be read as the request's next line: damaged, missing,
    // foreign or out of sequence. The refusals built below are for requests that read well but ask
    // for something not allowed.
    const std::string damaged = "\aNo error tolerated while processing  'DATA.ERR'\n";
    auto refused = [](const char* why) { return std::string("\aRequest  'DATA.ERR'  refused: ") + why + "\n"; };
    // A recorded name that no encoder writes, or a lines per part that no writer records, leaves the
    // line no header.
    const std::string bad_name = no_header;

    // Changing a check or the order of checks can move a case from one message to another, and the
    // exact comparison will show it. Blank lines before the header are skipped up to the twentieth
    // line, but between header and ranges a single one is damage. The damaged zero pair shows that
    // unused places on a range line are checked too. Ranges that share one block, 10-20 and 20-30,
    // count as overlapping, and with 100 blocks the last valid number is 99, so 98-100 is refused.
    const RefusedCase cases[] = {
        {"no header", edited(lines(one), [](auto& l) { l.erase(l.begin()); }), no_header},
        {"damaged header", edited(lines(one), [](auto& l) { l[0] = damage_line(l[0], 30); }), no_header},
        {"header behind twenty foreign lines",
         edited(lines(one), [&](auto& l) { l.insert(l.begin(), twenty_blank.begin(), twenty_blank.end()); }),
         no_header},
        {"empty request file", {}, no_header},
        {"blank line before the first range line",
         edited(lines(one), [](auto& l) { l.insert(l.begin() + 1, "\n"); }), damaged},
        {"foreign line before the first range line",
         edited(lines(one), [](auto& l) { l.insert(l.begin() + 1, text_line(" a mail signature", 1)); }), damaged},
        {"header repeated before the first range line",
         edited(lines(one), [](auto& l) { l.insert(l.begin() + 1, l[0]); }), damaged},
        {"damaged range line", edited(lines(one), [](auto& l) { l[1] = damage_line(l[1], 10); }), damaged},
        {"damaged zero pair of a range line", edited(lines(one), [](auto& l) { l[1] = damage_line(l[1], 40); }),
         damaged},
        {"damaged second range line", edited(lines(six), [](auto& l) { l[2] = damage_line(l[2], 10); }), damaged},
        {"range lines swapped", edited(lines(six), [](auto& l) { std::swap(l[1], l[2]); }), damaged},
        {"second range line lost", edited(lines(six), [](auto& l) { l.erase(l.begin() + 2); }), damaged},
        {"range line cut short", edited(lines(one), [](auto& l) { l[1].erase(70, 1); }), damaged},
        {"range line with a character added",
         edited(lines(one), [](auto& l) { l[1].insert(70, "0"); }), damaged},
        {"file ends after the header", edited(lines(one), [](auto& l) { l.resize(1); }), damaged},
        {"more ranges announced than sent", announcing(spec_with({{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}}), 6),
         damaged},
        {"name with a directory", named("SUB/DATA.ZIP"), bad_name},
        {"name climbing up", named("../DATA.ZIP"), bad_name},
        {"name climbing up with backslash", named("..\\DATA.ZIP"), bad_name},
        {"absolute name", named("/etc/passwd"), bad_name},
        {"name with a drive", named("C:DATA.ZIP"), bad_name},
        {"name of two dots", named(".."), bad_name},
        {"name of one dot", named("."), bad_name},
        {"name with two dots inside", named("DA..TA.ZIP"), bad_name},
        {"base name of nine characters", named("ABCDEFGHI.ZI"), bad_name},
        {"extension of four characters", named("DATA.ZIPP"), bad_name},
        {"more than 100 ranges announced", announcing(spec_with({{1, 2}}), 101), refused("more than 100 ranges")},
        {"lines per part 0", with_lines_per_part(0), no_header},
        {"lines per part 8193", with_lines_per_part(8193), no_header},
        {"lines per part 9999", with_lines_per_part(9999), no_header},
        {"more than 255 correction parts", lines(too_many_parts), refused("more than 255 correction parts needed"),
         2560 * 72},
        {"a range ending before it starts", lines(spec_with({{20, 10}})), refused("a range ends before it starts")},
        {"ranges out of order", lines(spec_with({{50, 51}, {10, 11}})), refused("ranges out of order or overlapping")},
        {"ranges overlapping in one block", lines(spec_with({{10, 20}, {20, 30}})),
         refused("ranges out of order or overlapping")},
        {"the same range twice", lines(spec_with({{10, 11}, {10, 11}})), refused("ranges out of order or overlapping")},
        {"out of order on the second range line",
         lines(spec_with({{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {12, 12}})),
         refused("ranges out of order or overlapping")},
        {"a range reaching one block past the end", lines(spec_with({{98, 100}})),
         refused("ranges reach past the end of the file")},
        {"a range wholly past the end", lines(spec_with({{10, 11}, {500, 501}})),
         refused("ranges reach past the end of the file")},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        std::filesystem::create_directories(root / "work/SUB");
        // Sources also stand above the working directory and in SUB, where ../DATA.ZIP and
        // SUB/DATA.ZIP would lead. If such a name were followed, the run would find a file to
        // serve instead of failing for lack of one.
        write_source(root, "DATA.ZIP", random_bytes(source_size, 4));
        write_source(root, "work/DATA.ZIP", random_bytes(c.source_size, 4));
        write_source(root, "work/SUB/DATA.ZIP", random_bytes(source_size, 4));
        root.write("work/DATA.ERR", join_lines(c.lines));

        RunResult run = run_vornix(root / "work", {"DATA.ERR"});
        EXPECT_EQ(run.exit_code, 10);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out.find("writing"), std::string::npos);
        EXPECT_EQ(root.files(), (std::vector<std::string>{"DATA.ZIP", "work"}));
        std::vector<std::string> work;
        // Listed with subdirectories, so that a part written into SUB would be noticed as well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "work"))
            work.push_back(std::filesystem::relative(entry.path(), root / "work").string());
        std::sort(work.begin(), work.end());
        EXPECT_EQ(work, (std::vector<std::string>{"DATA.ERR", "DATA.ZIP", "SUB", "SUB/DATA.ZIP"}));
    }
}

// The limits just inside the refusals above are served.
TEST(ServeRequest, AcceptsTheEdgesOfWhatIsRefused) {
    struct Case {
        const char* name;
        std::size_t source_size;
        std::uint16_t lines_per_part;
        std::vector<BlockRange> ranges;
        std::vector<ExpectedPart> parts;
    };
    // Each row sits one step from a refusal: block 99 is the last of 100, a single extra byte
    // makes block 100 valid, a range may start and end on the same block, and 8192 lines per part
    // pass where 8193 do not.
    const Case cases[] = {
        {"a range ending at the last block", 100 * 72, 200, {{98, 99}}, {{98, {{98, 99}}}}},
        {"one byte more makes one block more", 100 * 72 + 1, 200, {{99, 100}}, {{99, {{99, 100}}}}},
        {"a range of one block", 100 * 72, 200, {{40, 40}}, {{40, {{40, 40}}}}},
        {"8192 lines per part", 100 * 72, 8192, {{0, 99}}, {{0, {{0, 99}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = put_source_and_request(dir, c.source_size, 9, c.lines_per_part, c.ranges);
        RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        expect_correction(dir.path(), source, c.parts, c.lines_per_part);
    }
}

// A request as a mailbox may hand it on: carriage returns before the line ends, its closing lines
// (which are for the person reading it) damaged, and a mail footer after them.
TEST(ServeRequest, RequestAsMailedIsServed) {
    TempDir dir;
    const std::string source = random_bytes(100 * 72, 6);
    write_source(dir, "DATA.ZIP", source);
    RequestSpec spec;
    spec.file_size = 100 * 72;
    spec.ranges = {{10, 11}, {40, 42}};
    std::vector<std::string> lines = request_lines(spec);
    // Two ranges fit on one range line, so index 2 is already the first closing line. The same
    // damage at index 1 would make the request unusable.
    lines[2] = damage_line(lines[2], 30);
    lines[3] = "\n";
    lines.push_back("-- \nsent from a mailbox\n");
    std::string text;
    // The last character of each entry, its newline, is replaced by a carriage return and newline.
    // The footer is one entry holding two lines, so its inner newline stays bare and the file
    // mixes both line ends.
    for (const std::string& line : lines) text += line.substr(0, line.size() - 1) + "\r\n";
    dir.write("DATA.ERR", text);
    RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_correction(dir.path(), source, {{10, {{10, 11}, {40, 42}}}}, 200);
}

// A recorded name that the run's own outputs would replace is not read as the source.
TEST(ServeRequest, RefusesASourceAmongItsOwnParts) {
    // Parts take their base name from the recorded source, so DATA.C00 and DATA.C01 are the names
    // of the temporary and the first part. The request is well formed, which is why this ends with
    // exit code 2 and not with the 10 of a refused request.
    for (const char* recorded : {"DATA.C00", "DATA.C01"}) {
        SCOPED_TRACE(recorded);
        TempDir dir;
        const std::string source = random_bytes(100 * 72, 6);
        write_source(dir, recorded, source);
        RequestSpec spec;
        spec.name = recorded;
        spec.file_size = 100 * 72;
        spec.ranges = {{10, 11}};
        dir.write("MAIL.ERR", request_text(spec));
        RunResult run = run_vornix(dir.path(), {"MAIL.ERR"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, std::string("\aFile  '") + recorded + "'  would be overwritten by the parts it is encoded into\n");
        // The source must survive byte for byte, so the check has to come before an output file is
        // opened.
        EXPECT_EQ(dir.read(recorded), source);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{recorded, "MAIL.ERR"}));
    }
}

// A header 20th among the lines is still found; the source named in the request, not the request's
// own name, names the correction parts.
TEST(ServeRequest, HeaderAsTwentiethLineIsFound) {
    TempDir dir;
    const std::string source = random_bytes(100 * 72, 6);
    write_source(dir, "DATA.ZIP", source);
    RequestSpec spec;
    spec.file_size = 100 * 72;
    spec.ranges = {{10, 11}};
    std::vector<std::string> lines(19, "Received: from somewhere\n");
    for (const std::string& line : request_lines(spec)) lines.push_back(line);
    dir.write("DATA.ERR", join_lines(lines));
    RunResult run = run_vornix(dir.path(), {"DATA.ERR"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_correction(dir.path(), source, {{10, {{10, 11}}}}, 200);
}

}  // namespace
}  // namespace vx::test
