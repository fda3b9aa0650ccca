// The line sequencer on part files built to order in memory: what each sequence of lines delivers,
// block by block and byte for byte, and what it counts on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/line_sequencer.hpp"
#include "app/status_panel.hpp"
#include "decode/stream_reader.hpp"
#include "decode/decode_session.hpp"
#include "run/run_context.hpp"
#include "tests/support/case_names.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/part_lines.hpp"

namespace vx::test {
namespace {

// One line of a part as the test describes it.
struct L {
    // `block` matters for data, impostor and cut lines, and `text` for raw ones; part_text ignores
    // them for the other kinds.
    enum Kind { data, impostor, cut, blank, raw, trailer, header, ctrl_z } kind;
    std::int32_t block = 0;
    std::string text = {};
};
L b(std::int32_t block) { return {L::data, block}; }
// A line damaged in its characters: right length, decoding to `block`, carrying other bytes.
L fake(std::int32_t block) { return {L::impostor, block}; }
L cut(std::int32_t block) { return {L::cut, block}; }  // the line of `block` damaged in length
L blank() { return {L::blank}; }
L raw(std::string text) { return {L::raw, 0, std::move(text)}; }  // any text, newline included
L tr() { return {L::trailer}; }
L second_header() { return {L::header}; }
L ctrl_z() { return {L::ctrl_z}; }

std::vector<L> run_of(std::int32_t first, std::int32_t last) {
    std::vector<L> lines;
    for (std::int32_t i = first; i <= last; ++i) lines.push_back(b(i));
    return lines;
}
// Lets the tables write a part as a sum of stretches. A single line joins in as std::vector{tr()},
// which makes a vector of one L.
std::vector<L> operator+(std::vector<L> a, const std::vector<L>& c) {
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

struct Part {
    // Gives the part its file name, except for the first part listed, and its header number unless
    // header_number is set.
    int number = 1;
    std::uint32_t base = 0;
    std::vector<L> lines;
    // When false no file is written, but the number still counts towards the part count in the
    // other headers.
    bool present = true;
    const char* kind = "ORG";
    int header_number = 0;  // the part number its header gives, when not its own (a misfiled copy)
};

// The text of one part file of a sequence of `count` parts.
std::string part_text(const Part& part, int count, bool crlf) {
    PartHeader h = sample_header(part.header_number ? part.header_number : part.number, count, part.base);
    h.file_size = 100000;
    h.lines_per_part = 10;  // as the tables' primary parts start: part n at block 10 (n - 1)
    std::string text = make_header_line(h, part.kind);
    std::uint16_t next_sequence = 0;
    for (const L& l : part.lines) {
        // A line's number within its part: block 12 in a part based at 10 gets 2. The arithmetic
        // is unsigned and cut to 16 bits, so a block below the base wraps round, as block 9 there
        // would to 65535.
        const auto sequence = static_cast<std::uint16_t>(static_cast<std::uint32_t>(l.block) - part.base);
        switch (l.kind) {
            case L::data:
                text += make_data_line(sample_block(l.block), sequence);
                // Only sound data lines move this on, so the trailer gets the number after the
                // last of them: 5 after blocks 0 to 4. Impostor and cut lines leave it alone.
                next_sequence = static_cast<std::uint16_t>(sequence + 1);
                break;
            // The line is properly made and has the sequence number of `block`; only the payload
            // is another variant, which is how a test sees whose bytes were delivered.
            case L::impostor: text += make_data_line(sample_block(l.block, 1), sequence); break;
            // Keeps the first 40 characters and puts back a newline, so the damage stays within
            // this one line.
            case L::cut: text += make_data_line(sample_block(l.block), sequence).substr(0, 40) + "\n"; break;
            case L::blank: text += "\n"; break;
            case L::raw: text += l.text; break;
            case L::trailer: text += make_trailer_line("DATA.L01", h.encode_time, next_sequence); break;
            case L::header: text += make_header_line(h); break;
            // No newline follows, so the next line's text comes directly after the control
            // character.
            case L::ctrl_z: text += '\x1a'; break;
        }
    }
    // Done last, on the finished text, so that raw and damaged lines get DOS line ends as well.
    if (crlf) {
        std::string dos;
        for (char c : text) {
            if (c == '\n') dos += '\r';
            dos += c;
        }
        text = dos;
    }
    return text;
}

struct Counts {
    // The tables give the three in this order: {1, 0, 1} is one corruption, no repetition and one
    // skip.
    long corruptions = 0, repetitions = 0, skipped = 0;
    bool operator==(const Counts&) const = default;
};
// With this a failed comparison of counts prints names and numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "{corruptions " << c.corruptions << ", repetitions " << c.repetitions << ", skipped " << c.skipped
              << "}";
}

// A run with up to two sequences in memory, set up as the decode driver sets them up.
class Sequences {
public:
    // The order of the members matters: the run, the panel and the session refer to the file
    // system and the console, so these are declared first and destroyed last.
    MemoryFileSystem fs;
    RecordingConsole console;
    std::unique_ptr<RunContext> run;
    StatusPanel panel{console};
    std::unique_ptr<DecodeSession> session;

    explicit Sequences(const std::vector<Part>& primary, const std::vector<Part>& correction = {},
                       bool crlf = false) {
        console.terminal = true;
        run = std::make_unique<RunContext>(console, fs);
        // The panel is attached before the session is made, so that changes of the counters show
        // in the console's recorded fields.
        run->progress = &panel;
        std::strcpy(run->base_name, "DATA");
        session = std::make_unique<DecodeSession>(*run);
        // Slot 0 takes the primary sequence and slot 1 the correction. Both must have their files
        // written and opened before a stream starts.
        add(0, 'L', primary, crlf);
        add(1, 'C', correction, crlf);
        // The correction stream starts before the primary one. A sequence without parts left its
        // slot closed and is passed over.
        for (int k = 1; k >= 0; --k) {
            if (run->file_slots[k].file.is_open()) {
                EXPECT_EQ(start_stream(*session, k), 0);
            }
        }
    }

    Counts counts() const {
        return {session->counters.corruptions, session->counters.repetitions, session->counters.skipped};
    }
    // The payload of the stream's current block. The length is given because a payload may hold
    // zero bytes, which would otherwise end the string early.
    std::string block(int k) { return std::string(current_block(*session, k), line_payload); }

private:
    // Writes the part files of one sequence and opens its first. It returns void because the fatal
    // assertion at its end needs that, which rules out the constructor itself.
    void add(int k, char letter, const std::vector<Part>& parts, bool crlf) {
        if (parts.empty()) return;
        int count = 0;
        // The count is the highest part number, not the length of the list: a list of parts 1 and
        // 3 still makes a sequence of three, and so does one whose second part is absent.
        for (const Part& p : parts) count = std::max(count, p.number);
        for (const Part& p : parts) {
            if (!p.present) continue;
            // The first part listed is the one the front end opened, whatever number its header gives.
            char name[name_capacity];
            format_part_name(name, "DATA", letter, &p == &parts.front() ? 1U : static_cast<unsigned>(p.number));
            fs.files[name] = part_text(p, count, crlf);
        }
        FileSlotEntry& slot = run->file_slots[k];
        // Later parts are not opened here; the sequencer has to reach them from this name when a
        // part ends.
        format_part_name(slot.file_name, "DATA", letter, 1);
        ASSERT_TRUE(slot.file.open_read(fs, slot.file_name, Stream::Mode::text));
    }
};

// What a block delivered must hold: the bytes of its own line, or of an impostor line.
struct Delivery {
    // `variant` is the one given to sample_block: 0 for the block's own bytes, 1 for those of an
    // impostor line.
    std::int32_t block;
    int variant = 0;
    Delivery(std::int32_t b) : block(b) {}  // NOLINT: a plain number is a sound delivery
    Delivery(std::int32_t b, int v) : block(b), variant(v) {}
};
std::vector<Delivery> deliveries(std::int32_t first, std::int32_t last) {
    std::vector<Delivery> d;
    // The plain number turns into a Delivery of variant 0.
    for (std::int32_t i = first; i <= last; ++i) d.push_back(i);
    return d;
}
std::vector<Delivery> operator+(std::vector<Delivery> a, const std::vector<Delivery>& c) {
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// The driver's walk over one stream: ask for block 0, then always for the block after the one the
// stream answered, until it is exhausted.
struct WalkCase {
    const char* name;
    std::vector<Part> parts;
    // The blocks in the order the walk receives them; a gap in the numbers is a block that never
    // arrives.
    std::vector<Delivery> expect;
    Counts counts;
    bool crlf = false;
};
// The test library calls this to show a parameter, so a failure names its case instead of dumping
// the struct.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// Away from a fresh start or a plain continuation, a line counts only when the next one follows
// it. After blocks 0 to 10, a lone 20 waits for 21, meets 30 instead and is dropped as one skip;
// 30 is then confirmed by 31. Skips count stretches rather than lines: the line cut in three
// pieces gives three corruptions but one skip.
const WalkCase walk_cases[] = {
    {"a fresh part 01 starting at block 0 is taken at once", {{1, 0, run_of(0, 4) + std::vector{tr()}}},
     deliveries(0, 4), {}},
    {"a repeated stretch is dropped line by line",
     {{1, 0, run_of(0, 8) + run_of(5, 8) + run_of(9, 10) + std::vector{tr()}}}, deliveries(0, 10), {0, 4, 0}},
    {"an extra blank line costs nothing but counts", {{1, 0, run_of(0, 2) + std::vector{blank()} + run_of(3, 5)}},
     deliveries(0, 5), {1, 0, 1}},
    {"the line of A+1 damaged in length is lost; A+2 needs A+3",
     {{1, 0, run_of(0, 2) + std::vector{cut(3)} + run_of(4, 6) + std::vector{tr()}}},
     deliveries(0, 2) + deliveries(4, 6), {1, 0, 1}},
    {"an extra line decoding far ahead is given up for the run's next line",
     {{1, 0, run_of(0, 2) + std::vector{fake(900)} + run_of(3, 5) + std::vector{tr()}}}, deliveries(0, 5),
     {0, 0, 1}},
    {"a line in place of A+1 decoding far ahead: A+2 replaces it, A+3 confirms",
     {{1, 0, run_of(0, 2) + std::vector{fake(900)} + run_of(4, 6) + std::vector{tr()}}},
     deliveries(0, 2) + deliveries(4, 6), {0, 0, 1}},
    {"a damaged line decoding at or below A is a repetition in sequence",
     {{1, 0, run_of(0, 2) + std::vector{fake(1)} + run_of(3, 4) + std::vector{tr()}}}, deliveries(0, 4), {0, 1, 0}},
    {"a damaged line decoding at or below A is a repetition out of sequence too",
     {{1, 0, run_of(0, 2) + std::vector{blank(), fake(0)} + run_of(3, 4) + std::vector{tr()}}}, deliveries(0, 4),
     {1, 1, 1}},
    {"a damaged line that happens to decode to A+1 is accepted with its own bytes",
     {{1, 0, run_of(0, 1) + std::vector{fake(2)} + run_of(3, 4) + std::vector{tr()}}},
     deliveries(0, 1) + std::vector<Delivery>{{2, 1}} + deliveries(3, 4), {}},
    {"a repeated stretch broken by a bad line resumes from the line after it",
     {{1, 0, run_of(0, 10) + std::vector{b(5), b(6), blank(), b(7)} + run_of(11, 13) + std::vector{tr()}}},
     deliveries(0, 13), {1, 2, 0}},
    {"a jump forward is confirmed by the next line", {{1, 0, run_of(0, 11) + run_of(14, 16) + std::vector{tr()}}},
     deliveries(0, 11) + deliveries(14, 16), {}},
    {"a lone line between two jumps is never delivered",
     {{1, 0, run_of(0, 10) + std::vector{b(20)} + run_of(30, 32) + std::vector{tr()}}},
     deliveries(0, 10) + deliveries(30, 32), {0, 0, 1}},
    {"a trailer hands the run on to the next part",
     {{1, 0, run_of(0, 9) + std::vector{tr()}}, {2, 10, run_of(10, 14) + std::vector{tr()}}}, deliveries(0, 14), {}},
    {"an end of part without trailer: the next part's first line is taken alone",
     {{1, 0, run_of(0, 9)}, {2, 10, run_of(10, 14) + std::vector{tr()}}}, deliveries(0, 14), {0, 0, 1}},
    {"a candidate at the end of a part is confirmed by the next part's first line",
     {{1, 0, run_of(0, 7) + std::vector{b(9), tr()}}, {2, 10, run_of(10, 11) + std::vector{tr()}}},
     deliveries(0, 7) + deliveries(9, 11), {}},
    {"lines after the trailer in the same file are never read",
     {{1, 0, run_of(0, 4) + std::vector{tr(), raw("-- \n"), b(5), fake(6), blank()}}}, deliveries(0, 4), {}},
    {"a copy of part 01 saved as part 02 leaves the candidate before it unconfirmed",
     {{1, 0, run_of(0, 2) + std::vector{fake(268), tr()}}, {2, 0, run_of(0, 2) + std::vector{fake(268), tr()}, true, "ORG", 1}},
     deliveries(0, 2), {0, 3, 1}},
    {"a missing part is a jump like any other",
     {{1, 0, run_of(0, 9) + std::vector{tr()}}, {2, 10, run_of(10, 19) + std::vector{tr()}, false},
      {3, 20, run_of(20, 24) + std::vector{tr()}}},
     deliveries(0, 9) + deliveries(20, 24), {}},
    {"a sequence that ends without trailer ends there", {{1, 0, run_of(0, 4)}}, deliveries(0, 4), {}},
    {"a Ctrl-Z ends the part file", {{1, 0, run_of(0, 2) + std::vector{ctrl_z()} + run_of(3, 4)}},
     deliveries(0, 2), {}},
    {"carriage returns are dropped", {{1, 0, run_of(0, 9) + std::vector{tr()}}, {2, 10, run_of(10, 11)}},
     deliveries(0, 11), {}, true},
    {"a line of 200 characters comes in three pieces, each a corruption",
     {{1, 0, run_of(0, 1) + std::vector{raw(std::string(199, 'x') + "\n")} + run_of(2, 3) + std::vector{tr()}}},
     deliveries(0, 3), {3, 0, 1}},
    {"two lines run together lose both blocks",
     {{1, 0, run_of(0, 1) + std::vector{raw(make_data_line(sample_block(2), 2).substr(0, 76) +
                                              make_data_line(sample_block(3), 3))} +
                 run_of(4, 6) + std::vector{tr()}}},
     deliveries(0, 1) + deliveries(4, 6), {2, 0, 1}},
    {"a bad first line: block 0 then continues the start",
     {{1, 0, std::vector{blank()} + run_of(0, 2) + std::vector{tr()}}}, deliveries(0, 2), {1, 0, 1}},
    {"a correction part starting at block 50 needs its second line",
     {{1, 50, run_of(50, 53) + std::vector{tr()}, true, "COR"}}, deliveries(50, 53), {}},
    {"a first part that is not part 01 starts out of sequence",
     {{2, 10, run_of(10, 12) + std::vector{tr()}}}, deliveries(10, 12), {0, 0, 1}},
    {"lines of a correction part far apart in the same part",
     {{1, 100, std::vector{b(100), b(101), b(500), b(501), tr()}, true, "COR"}},
     std::vector<Delivery>{100, 101, 500, 501}, {}},
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, DeliversTheExpectedBlocksWithTheirOwnBytes) {
    const WalkCase& c = GetParam();
    // Every case runs as the primary sequence in stream 0, including those with a COR header,
    // which is marked by the header's kind and not by the stream.
    Sequences s(c.parts, {}, c.crlf);
    std::vector<std::int32_t> got;
    std::int32_t n = 0;
    // The bound makes a stream that never runs out fail in the comparison of blocks below instead
    // of hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        std::int32_t r = fetch_block(*s.session, 0, n);
        if (r < 0) break;
        // An answer below the block asked for could send the walk round in circles.
        ASSERT_GE(r, n) << "answered below the block asked for";
        got.push_back(r);
        std::size_t i = got.size() - 1;
        // Bytes are compared only while the delivered number matches the expected one; a list that
        // has gone astray is reported once, by the comparison after the loop.
        if (i < c.expect.size() && c.expect[i].block == r) {
            EXPECT_EQ(s.block(0), sample_block(r, c.expect[i].variant)) << "bytes of block " << r;
        }
        // Asks for what follows the answer, not the request: if 12 was asked and 14 came, the next
        // request is 15.
        n = r + 1;
    }
    std::vector<std::int32_t> want;
    for (const Delivery& d : c.expect) want.push_back(d.block);
    EXPECT_EQ(got, want);
    EXPECT_EQ(s.counts(), c.counts);
    // Asks once more for the block that has just been refused: the end of a stream must be a
    // lasting state.
    EXPECT_EQ(fetch_block(*s.session, 0, n), -1) << "an exhausted stream stays exhausted";
    EXPECT_FALSE(s.session->primary_active);
}

INSTANTIATE_TEST_SUITE_P(Sequencer, Walk, testing::ValuesIn(walk_cases), CaseName());

// Requests in an order of the test's choosing, to either stream.
struct Request {
    // 0 is the primary stream and 1 the correction.
    int stream;
    std::int32_t n;
    // The block answered, which may lie beyond `n` when `n` is missing, or -1 when the stream has
    // nothing more.
    std::int32_t expect;
};
struct RequestCase {
    const char* name;
    std::vector<Part> primary, correction;
    std::vector<Request> requests;
    Counts counts;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const RequestCase request_cases[] = {
    {"a held pair answers every request up to its first line without reading",
     {},
     {{1, 50, run_of(50, 53) + std::vector{tr()}, true, "COR"}},
     {{1, 0, 50}, {1, 10, 50}, {1, 49, 50}, {1, 50, 50}, {1, 51, 51}, {1, 52, 52}, {1, 53, 53}, {1, 54, -1}},
     {}},
    {"a request beyond the held successor continues the run through it",
     {},
     {{1, 50, run_of(50, 55) + std::vector{tr()}, true, "COR"}},
     {{1, 0, 50}, {1, 52, 52}, {1, 53, 53}, {1, 55, 55}},
     {}},
    {"a request beyond the held successor still needs a pair after a further jump",
     {},
     {{1, 50, std::vector{b(50), b(51), b(60), b(61), tr()}, true, "COR"}},
     {{1, 0, 50}, {1, 55, 60}, {1, 60, 60}, {1, 61, 61}, {1, 62, -1}},
     {}},
    {"a request below the current block answers the current block, and delivers it again",
     {{1, 0, run_of(0, 5) + std::vector{tr()}}},
     {},
     {{0, 3, 3}, {0, 1, 3}, {0, 3, 3}, {0, 4, 4}},
     {}},
    {"the current block asked again is answered without reading",
     {{1, 0, run_of(0, 5) + std::vector{tr()}}},
     {},
     {{0, 0, 0}, {0, 2, 2}, {0, 2, 2}, {0, 3, 3}},
     {}},
    {"a request far ahead reads forward to it",
     {{1, 0, run_of(0, 9) + std::vector{tr()}}},
     {},
     {{0, 0, 0}, {0, 7, 7}, {0, 8, 8}, {0, 10, -1}, {0, 0, -1}, {0, 11, -1}},
     {}},
    {"two streams keep their own state while the driver switches between them",
     {{1, 0, run_of(0, 4) + run_of(8, 12) + std::vector{tr()}}},
     {{1, 5, run_of(5, 7) + std::vector{tr()}, true, "COR"}},
     {{0, 0, 0},
      {0, 4, 4},
      {0, 5, 8},
      {1, 5, 5},
      {1, 6, 6},
      {1, 7, 7},
      {1, 8, -1},
      {0, 8, 8},
      {0, 9, 9},
      {0, 12, 12},
      {0, 13, -1}},
     {}},
    {"a pair held in one stream survives the other stream delivering past its first line",
     {{1, 0, run_of(0, 2) + run_of(6, 9) + std::vector{tr()}}},
     {{1, 3, run_of(3, 7) + std::vector{tr()}, true, "COR"}},
     {{0, 3, 6}, {1, 3, 3}, {1, 7, 7}, {0, 8, 8}, {0, 9, 9}},
     {}},
};

class Requests : public testing::TestWithParam<RequestCase> {};

TEST_P(Requests, AnswerEachRequestAsExpected) {
    const RequestCase& c = GetParam();
    Sequences s(c.primary, c.correction);
    for (const Request& q : c.requests) {
        std::int32_t r = fetch_block(*s.session, q.stream, q.n);
        // Fatal, because each request builds on the state the last one left; after a wrong answer
        // the later ones would mean nothing.
        ASSERT_EQ(r, q.expect) << "stream " << q.stream << ", request for " << q.n;
        // After -1 there is no delivered block whose bytes could be compared.
        if (r >= 0) {
            EXPECT_EQ(s.block(q.stream), sample_block(r)) << "bytes of block " << r;
        }
    }
    EXPECT_EQ(s.counts(), c.counts);
}

INSTANTIATE_TEST_SUITE_P(Sequencer, Requests, testing::ValuesIn(request_cases), CaseName());

TEST(Sequencer, ASecondHeaderInsideAPartIsTakenAsADataLine) {
    Sequences s({{1, 0, run_of(0, 2) + std::vector{second_header()} + run_of(3, 5) + std::vector{tr()}}});
    // All six blocks are asked for in turn, so the stray header must neither end the part nor cost
    // a block on either side of it.
    for (std::int32_t n = 0; n <= 5; ++n) EXPECT_EQ(fetch_block(*s.session, 0, n), n);
    // Whatever number its data-mode decoding gives, it is dropped and counted once.
    Counts c = s.counts();
    EXPECT_EQ(c.corruptions, 0);
    // The decoded number decides between the two: at or below the current block it is a
    // repetition, far ahead it is a skip. The sum holds either way.
    EXPECT_EQ(c.repetitions + c.skipped, 1);
}

TEST(Sequencer, CountersReachThePanelAtTheirPositions) {
    // Three disturbances between blocks 3 and 4: a block already delivered, a blank line and a
    // line decoding far ahead.
    Sequences s({{1, 0, run_of(0, 3) + std::vector{b(1), blank(), fake(900)} + run_of(4, 5) + std::vector{tr()}}});
    for (std::int32_t n = 0; n <= 5; ++n) EXPECT_EQ(fetch_block(*s.session, 0, n), n);
    // The fields are compared in the order they were written. The repeated block shows at 16,10
    // before the blank line shows at 16,9, and 53,9 goes through 1 to 2, so each increase is
    // written when it happens and not as a total at the end.
    EXPECT_EQ(s.console.fields, (std::vector<std::string>{"16,10:   1", "16,9:   1", "53,9:   1", "53,9:   2"}));
}

TEST(Sequencer, PanelFieldsAreNumbersInFourColumnsAtLeast) {
    Sequences s({{1, 0, run_of(0, 1)}});
    // Drops anything written while the streams were set up, so that only the values tallied below
    // remain.
    s.console.fields.clear();
    // The values go up to the top of 16 bits. 9999 just fills the four columns; 10000 and 65535
    // take a fifth and must not be cut.
    for (std::uint16_t v : {0, 7, 42, 999, 9999, 10000, 65535}) s.panel.tally(Tally::corruptions, v);
    EXPECT_EQ(s.console.fields, (std::vector<std::string>{"16,9:   0", "16,9:   7", "16,9:  42", "16,9: 999", "16,9:9999",
                                                          "16,9:10000", "16,9:65535"}));
}

}  // namespace
}  // namespace vx::test
