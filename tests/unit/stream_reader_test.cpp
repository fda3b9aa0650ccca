// The search for a part's header line and the move from part to part, on part files in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/status_panel.hpp"
#include "decode/line_sequencer.hpp"
#include "decode/stream_reader.hpp"
#include "run/run_context.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/part_lines.hpp"

namespace vx::test {
namespace {

// Builds the lines of blocks first to last, both included, each numbered from base rather than by
// its block: blocks 200 and 201 with base 200 get the numbers 0 and 1, with base 100 they get 100
// and 101. The header must therefore carry the same base for a reader to find the blocks again.
std::string data_lines(std::int32_t first, std::int32_t last, std::uint32_t base) {
    std::string text;
    for (std::int32_t b = first; b <= last; ++b)
        text += make_data_line(sample_block(b), static_cast<std::uint16_t>(static_cast<std::uint32_t>(b) - base));
    return text;
}

// A part of blocks first..last with header and trailer. Parts of a sequence start where their number
// puts them, 200 blocks apart.
std::string part(int number, int count, std::int32_t first, std::int32_t last, const char* kind = "ORG") {
    // The first block doubles as the header's base, so the line numbers in a part begin at 0. For
    // ORG and MER the caller has to pass (number - 1) * 200 as first, or read_header refuses the
    // header.
    const auto base = static_cast<std::uint32_t>(first);
    // The trailer names DATA.L01 whatever the part number is, and counts the lines: blocks 200 to
    // 201 give 2.
    return make_header_line(sample_header(number, count, base), kind) + data_lines(first, last, base) +
           make_trailer_line("DATA.L01", 0x5D965410, static_cast<std::uint16_t>(last - first + 1));
}

// Lines a mailbox puts in front of a part: a mail header, a blank line, and 77-character lines that
// are not header lines (a data line, a trailer line).
std::vector<std::string> noise(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
            // Quoted, so that the file does not begin with a mail header block and reads as it stands.
            case 0: lines.push_back("> Received: from relay" + std::to_string(i) + ".example\n"); break;
            case 1: lines.push_back("\n"); break;
            // This line carries the number 8190, far from the 0 to 3 of the part that follows, so
            // taking it for part of the stream would not go unnoticed.
            case 2: lines.push_back(make_data_line(sample_block(i), 8191 - 1)); break;
            default: lines.push_back(make_trailer_line("DATA.L01", 0, 7)); break;
        }
    }
    return lines;
}

// Holds one decoding session over files in memory. The order of the members matters: run is built
// from console and fs, and panel from console, so both must be declared after them. The session
// comes last, in the constructor body, once run has its progress panel. Each test puts its files
// into fs, calls open for a stream, then reads that stream's header before fetching blocks.
class Reader {
public:
    MemoryFileSystem fs;
    RecordingConsole console;
    std::unique_ptr<RunContext> run = std::make_unique<RunContext>(console, fs);
    StatusPanel panel{console};
    std::unique_ptr<DecodeSession> session;

    Reader() {
        console.terminal = true;
        run->progress = &panel;
        session = std::make_unique<DecodeSession>(*run);
    }
    // Opens NAME.L01 (or .C01) as the front end does.
    void open(int k, const char* name) {
        FileSlotEntry& slot = run->file_slots[k];
        std::snprintf(slot.file_name, sizeof slot.file_name, "%s", name);
        // A failed assertion here returns from this helper only; the calling test goes on, with
        // the stream not marked active.
        ASSERT_TRUE(slot.file.open_read(fs, name, Stream::Mode::text));
        (k == 0 ? session->primary_active : session->correction_active) = true;
        // The cursor has the same index as the file slot: 0 for the primary stream, 1 for the
        // correction stream.
        session->cursors[k].refill_slot = true;
    }
};

}  // namespace

TEST(ReadHeader, FindsTheHeaderAsTheTwentiethLineButNotAsTheTwentyFirst) {
    for (int before : {0, 19, 20}) {
        SCOPED_TRACE(before);
        Reader r;
        std::string text;
        for (const std::string& l : noise(before)) text += l;
        r.fs.files["DATA.L01"] = text + part(1, 1, 0, 3);
        r.open(0, "DATA.L01");
        if (before < 20) {
            ASSERT_EQ(read_header(*r.session, 0), 0);
            EXPECT_EQ(r.console.err_text, "");
            const PartReader& s = r.session->readers[0];
            EXPECT_STREQ(s.header.name, "DATA.ZIP");
            EXPECT_EQ(s.header.file_time, 0x2A432083U);
            EXPECT_EQ(r.session->file_size, 20000U);
            EXPECT_EQ(s.header.part_number, 1);
            EXPECT_EQ(s.header.part_count, 1);
            EXPECT_EQ(r.session->lines_per_part, 200);
            EXPECT_EQ(s.header.base_block, 0U);
            EXPECT_EQ(s.header.encode_time, 0x5D965410U);
            // The lines read are consumed: the data lines follow at once.
            EXPECT_EQ(fetch_block(*r.session, 0, 0), 0);
            // Nothing counted means that the data lines and trailers in front of the header were
            // passed over as text, not taken for damaged, repeated or skipped blocks.
            EXPECT_EQ(r.session->counters.corruptions + r.session->counters.repetitions + r.session->counters.skipped, 0);
        } else {
            EXPECT_EQ(read_header(*r.session, 0), -1);
            // The name is padded on the left to twelve characters, hence the four spaces before
            // the eight of DATA.L01.
            EXPECT_EQ(r.console.err_text, "\aNo valid header found within first 20 lines of file  '    DATA.L01'\n");
        }
    }
}

TEST(ReadHeader, FailsAtTheEndOfAShortFileWithoutHeader) {
    // An empty file, two lines of mail and six data lines all end before twenty lines are read.
    // The end of the file gives the same result and the same message as a search that runs through
    // all twenty.
    for (const std::string& text : {std::string(), std::string("From: someone\n\n"), data_lines(0, 5, 0)}) {
        Reader r;
        r.fs.files["DATA.L01"] = text;
        r.open(0, "DATA.L01");
        EXPECT_EQ(read_header(*r.session, 0), -1);
        EXPECT_EQ(r.console.err_text, "\aNo valid header found within first 20 lines of file  '    DATA.L01'\n");
    }
}

TEST(ReadHeader, AcceptsEveryKind) {
    // All four kinds are read through the primary slot, COR included, so the kind of a header does
    // not have to match the stream it arrives on.
    for (const char* kind : {"ORG", "COR", "MER", "ERQ"}) {
        SCOPED_TRACE(kind);
        Reader r;
        r.fs.files["DATA.L01"] = part(1, 1, 0, 1, kind);
        r.open(0, "DATA.L01");
        EXPECT_EQ(read_header(*r.session, 0), 0);
        EXPECT_STREQ(r.session->readers[0].header.name, "DATA.ZIP");
    }
}

// A header that puts its part elsewhere than its number does would have its lines placed on other
// blocks than they carry; a correction part starts wherever its ranges do.
TEST(ReadHeader, APartPlacedOffItsNumberIsNoHeader) {
    for (const char* kind : {"ORG", "MER", "COR"}) {
        SCOPED_TRACE(kind);
        Reader r;
        // Part 1 belongs at block (1 - 1) * 200 = 0, but this one has base 1. ORG and MER are
        // refused as if no header were there; COR is accepted with the same numbers.
        r.fs.files["DATA.L01"] = part(1, 1, 1, 2, kind);
        r.open(0, "DATA.L01");
        const bool correction = std::string(kind) == "COR";
        EXPECT_EQ(read_header(*r.session, 0), correction ? 0 : -1);
        EXPECT_EQ(r.console.err_text, correction ? "" : "\aNo valid header found within first 20 lines of file  '    DATA.L01'\n");
    }
}

TEST(ReadHeader, PartOneSetsInSequenceAndNoOtherPartClearsIt) {
    struct Case {
        int part_number;
        bool before, after;
    };
    // Part 1 turns the flag on from false; part 2 is tried from both states, to show that it
    // neither sets nor clears it.
    for (Case c : {Case{1, false, true}, Case{2, false, false}, Case{2, true, true}}) {
        Reader r;
        // Part 2 has to start at block 200, or its header would be refused for its place and the
        // flag never put to the test.
        const int first = (c.part_number - 1) * 200;
        r.fs.files["DATA.L01"] = part(c.part_number, 2, first, first + 1);
        r.open(0, "DATA.L01");
        r.session->cursors[0].in_sequence = c.before;
        ASSERT_EQ(read_header(*r.session, 0), 0);
        EXPECT_EQ(r.session->cursors[0].in_sequence, c.after) << "part " << c.part_number;
    }
}

// Both streams write to the same file_size and lines_per_part of the session, so the order in
// which the headers are read decides the values: 777 and 50 after the correction part, then 20000
// and 200 after the primary.
TEST(ReadHeader, TheLastHeaderReadSetsFileSizeAndLinesPerPart) {
    Reader r;
    PartHeader other = sample_header(1, 1, 0);
    other.file_size = 777;
    other.lines_per_part = 50;
    r.fs.files["DATA.L01"] = part(1, 1, 0, 1);
    r.fs.files["DATA.C01"] = make_header_line(other, "COR") + data_lines(0, 1, 0);
    r.open(1, "DATA.C01");
    r.open(0, "DATA.L01");
    ASSERT_EQ(read_header(*r.session, 1), 0);
    EXPECT_EQ(r.session->file_size, 777U);
    EXPECT_EQ(r.session->lines_per_part, 50);
    ASSERT_EQ(read_header(*r.session, 0), 0);
    EXPECT_EQ(r.session->file_size, 20000U);
    EXPECT_EQ(r.session->lines_per_part, 200);
}

TEST(ReadFirstHeader, InMergeModePartOneOfThePrimaryLeavesTheMergeHeaderLine) {
    // Both parts come from a sequence of two. Only part 1 prepares the line; for part 2 the header
    // is read all the same, but merge_header_ready stays false and header_line is not looked at.
    for (int number : {1, 2}) {
        Reader r;
        r.run->settings.merge_mode = true;
        r.fs.files["DATA.L01"] = part(number, 2, (number - 1) * 200, (number - 1) * 200 + 1);
        r.open(0, "DATA.L01");
        ASSERT_EQ(read_first_header(*r.session, 0), 0);
        EXPECT_EQ(r.session->merge_header_ready, number == 1);
        if (number != 1) continue;
        // Taken by length, so the check does not rely on a terminating null in header_line.
        const std::string line(r.session->header_line, line_length);
        EXPECT_EQ(line_value(line, LINE_TEXT), header_sequence);
        // The line is not a copy of the header read: that one was part 1 of 2 and of kind ORG,
        // while this says 01/01 and MER. Name, times and file size are carried over.
        EXPECT_EQ(line.substr(4, 72), " VORNIX 09 DATA.ZIP     2A432083   20000 01/01 8160 0000000 5D965410 MER");
    }
}

TEST(OpenNextPart, ReportsAMissingPartOnceAndOpensTheNextOne) {
    Reader r;
    r.fs.files["DATA.L01"] = part(1, 5, 0, 1);
    r.fs.files["DATA.L02"] = part(2, 5, 200, 201);
    r.fs.files["DATA.L04"] = part(4, 5, 600, 601);
    r.fs.files["DATA.L05"] = part(5, 5, 800, 801);
    r.open(0, "DATA.L01");
    ASSERT_EQ(read_header(*r.session, 0), 0);
    std::vector<std::int32_t> got;
    // fetch_block returns the first block it finds at or after the one asked for, and a negative
    // value when the stream is over. Asking for 2 gives 200 from the next part, and asking for 202
    // gives 600, since part 3 is absent.
    for (std::int32_t n = 0, b; (b = fetch_block(*r.session, 0, n)) >= 0; n = b + 1) got.push_back(b);
    EXPECT_EQ(got, (std::vector<std::int32_t>{0, 1, 200, 201, 600, 601, 800, 801}));
    EXPECT_EQ(r.console.err_text, "File  'DATA.L03'  missing\n");
    // DATA.L03 is not in the list, so the missing part was reported without being opened.
    EXPECT_EQ(r.fs.opened, (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.L04", "DATA.L05"}));
    // The first name shown is that of part 2, because part 1 was opened by the helper and not by
    // open_next_part.
    EXPECT_EQ(r.console.fields.front(), "18,6:DATA.L02");
    EXPECT_NE(std::find(r.console.fields.begin(), r.console.fields.end(), "18,6:DATA.L04"), r.console.fields.end());
    EXPECT_FALSE(r.session->primary_active);
}

TEST(OpenNextPart, APartNumberEqualToThePartCountEndsTheSequenceSilently) {
    Reader r;
    r.fs.files["DATA.C01"] = part(1, 1, 0, 1, "COR");
    r.fs.files["DATA.C02"] = part(2, 2, 2, 3, "COR");  // beyond the count: never looked at
    r.open(1, "DATA.C01");
    ASSERT_EQ(read_header(*r.session, 1), 0);
    // Part 1 of 1 is already the last, so the call returns false, closes the file and marks the
    // stream inactive without trying DATA.C02.
    EXPECT_FALSE(open_next_part(*r.session, 1));
    EXPECT_FALSE(r.run->file_slots[1].file.is_open());
    EXPECT_FALSE(r.session->correction_active);
    EXPECT_EQ(r.console.err_text, "");
    EXPECT_EQ(r.fs.opened, (std::vector<std::string>{"DATA.C01"}));
}

// The end is judged by the header read last: part 1 says two parts, but part 2 says three, so part
// 3 is still opened. A differing part count alone does not make a part belong to another encoding.
TEST(OpenNextPart, ALaterHeaderWithAnotherPartCountMovesTheEnd) {
    Reader r;
    r.fs.files["DATA.L01"] = part(1, 2, 0, 1);
    r.fs.files["DATA.L02"] = part(2, 3, 200, 201);
    r.fs.files["DATA.L03"] = part(3, 3, 400, 401);
    r.open(0, "DATA.L01");
    ASSERT_EQ(read_header(*r.session, 0), 0);
    std::vector<std::int32_t> got;
    for (std::int32_t n = 0, b; (b = fetch_block(*r.session, 0, n)) >= 0; n = b + 1) got.push_back(b);
    EXPECT_EQ(got, (std::vector<std::int32_t>{0, 1, 200, 201, 400, 401}));
    EXPECT_EQ(r.console.err_text, "");
}

// A part of another encoding, or with no header, is passed over: the sequence goes on with the part
// after it, and neither the stream's header nor the file's size and lines per part move.
TEST(OpenNextPart, APartPassedOverLeavesTheSequenceAsItWas) {
    const std::string another = "File  'DATA.L02'  belongs to another encoding\n";
    struct Case {
        const char* what;
        void (*change)(PartHeader&);
        bool header;
        std::string err;
    };
    // Each change touches one property by which a part is matched to its sequence. The case with
    // 100 lines per part also moves the base to (2 - 1) * 100 = 100; left at 200, the header would
    // be refused for its place and give the message for a missing header instead.
    const Case cases[] = {
        {"another size", [](PartHeader& h) { h.file_size = 777; }, true, another},
        {"other lines per part", [](PartHeader& h) { h.lines_per_part = 100; h.base_block = 100; }, true, another},
        {"another encoding time", [](PartHeader& h) { h.encode_time += 2; }, true, another},
        {"another file time", [](PartHeader& h) { h.file_time += 2; }, true, another},
        {"no header", [](PartHeader&) {}, false,
         "\aNo valid header found within first 20 lines of file  '    DATA.L02'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        PartHeader h = sample_header(2, 3, 200);
        c.change(h);
        r.fs.files["DATA.L01"] = part(1, 3, 0, 1);
        // The lines and the trailer follow the changed header, so the part is consistent in itself
        // and only its disagreement with part 1 can cause it to be passed over.
        r.fs.files["DATA.L02"] = (c.header ? make_header_line(h) : std::string()) + data_lines(200, 201, h.base_block) +
                                 make_trailer_line("DATA.L01", h.encode_time, 2);
        r.fs.files["DATA.L03"] = part(3, 3, 400, 401);
        r.open(0, "DATA.L01");
        ASSERT_EQ(read_header(*r.session, 0), 0);
        // Takes the last block of part 1, so that the next request has to move on to another part.
        ASSERT_EQ(fetch_block(*r.session, 0, 1), 1);
        // Past part 01: part 02 is passed over, part 03 taken.
        EXPECT_EQ(fetch_block(*r.session, 0, 2), 400);
        EXPECT_EQ(r.console.err_text, c.err);
        // The header now held is that of part 3. Had the one of part 2 been kept, part 3 would
        // have been compared with the wrong values and passed over in its turn.
        EXPECT_EQ(r.session->readers[0].header.part_number, 3);
        EXPECT_EQ(r.session->readers[0].header.encode_time, sample_header(3, 3, 400).encode_time);
        EXPECT_EQ(r.session->file_size, 20000U);
        EXPECT_EQ(r.session->lines_per_part, 200);
        EXPECT_EQ(fetch_block(*r.session, 0, 401), 401);
    }
}

}  // namespace vx::test
