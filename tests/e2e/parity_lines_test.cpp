// Parity lines written with -r: after each part's check line, the stripe layout, the parity lines
// and the layout again; with -r 0 the parts are as they are without the option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/line_codec.hpp"
#include "format/parity.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;

struct ReadLine {
    std::uint16_t text_value, data_value;
    std::string payload;  // the 72 bytes a data line carries
    std::string raw;
};

std::vector<ReadLine> read_lines(const std::string& part) {
    std::vector<ReadLine> out;
    for (const std::string& l : test::lines_of(part)) {
        char line[line_buffer_size] = {};
        std::memcpy(line, l.data(), std::min<std::size_t>(l.size(), line_length));
        char data[line_buffer_size];
        std::memcpy(data, line, sizeof line);
        ReadLine r{decode_line(LINE_TEXT, line), decode_line(LINE_DATA, data), std::string(data + 4, line_payload), l};
        out.push_back(r);
    }
    return out;
}

TEST(ParityLines, FollowTheCheckLineOfEveryPart) {
    TempDir dir;
    const std::string source = test::random_bytes(20000, 15);  // 278 blocks: parts of 200 and 78
    dir.write("DATA.ZIP", source);
    RunResult run = test::run_vornix(dir.path(), {"DATA.ZIP", "-r", "5"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const struct {
        const char* name;
        int data_lines;
        const char* layout_text;
    } parts[] = {
        {"DATA.L01", 200, " VORNIX ++ PARITY 0010 OF 0200 LINES IN 001 STRIPES, CAUCHY RS GF(2^8) -"},
        {"DATA.L02", 78, " VORNIX ++ PARITY 0004 OF 0078 LINES IN 001 STRIPES, CAUCHY RS GF(2^8) -"},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        const std::vector<ReadLine> lines = read_lines(dir.read(p.name));
        const StripeLayout layout = make_stripe_layout(p.data_lines, 5);
        // Header, data lines, trailer, check line, the layouts around the parity lines, then the
        // check line's copy and the header's.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(1 + p.data_lines + 2 + 1 + layout.parity_lines + 1 + 2));
        EXPECT_EQ(lines[lines.size() - 2].raw, lines[1 + static_cast<std::size_t>(p.data_lines) + 1].raw);
        EXPECT_EQ(lines.back().text_value, header_copy_sequence);
        EXPECT_EQ(lines.back().raw.substr(4), lines.front().raw.substr(4));
        for (const ReadLine& l : lines) ASSERT_EQ(l.raw.size(), static_cast<std::size_t>(line_length));
        const std::size_t trailer = 1 + static_cast<std::size_t>(p.data_lines);
        EXPECT_TRUE(is_trailer_line(lines[trailer].raw.c_str()));
        EXPECT_EQ(lines[trailer + 1].text_value, check_sequence);

        // The parity of the data lines' bytes as sent, filler included.
        std::vector<std::uint8_t> parity(static_cast<std::size_t>(layout.parity_lines) * block_bytes);
        for (int i = 0; i < p.data_lines; ++i)
            add_to_parity(parity.data(), layout, i, reinterpret_cast<const std::uint8_t*>(lines[1 + i].payload.data()));
        const std::size_t first = trailer + 2;
        for (std::size_t at : {first, first + 1 + layout.parity_lines}) {
            EXPECT_EQ(lines[at].text_value, stripe_layout_sequence);
            EXPECT_EQ(lines[at].raw.substr(4, line_payload), p.layout_text);
        }
        for (int j = 0; j < layout.parity_lines; ++j) {
            const ReadLine& l = lines[first + 1 + static_cast<std::size_t>(j)];
            EXPECT_EQ(l.data_value, p.data_lines + 1 + 2 * j) << "parity line " << j;
            EXPECT_EQ(0, std::memcmp(l.payload.data(), &parity[j * block_bytes], block_bytes)) << "parity line " << j;
        }
    }

    // A reader that leaves each part at its trailer restores the file as before.
    std::filesystem::remove(dir / "DATA.ZIP");
    RunResult decoded = test::run_vornix(dir.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), source);
}

// The encoding time differs from run to run; every other byte of every line must not.
std::string without_encode_time(const ReadLine& l, bool header) {
    std::string text = l.raw.substr(4, line_payload);
    if (header) text.replace(60, 8, 8, '-');
    else if (is_trailer_line(l.raw.c_str())) text.replace(24, 8, 8, '-');
    else if (l.text_value == check_sequence) text.replace(17, 8, 8, '-');
    return text;
}

TEST(ParityLines, ZeroPercentWritesThePartsAsWithoutTheOption) {
    const std::string source = test::random_bytes(30000, 16);
    TempDir plain, zero;
    plain.write("DATA.ZIP", source);
    zero.write("DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(plain.path(), {"DATA.ZIP", "-s", "150"}).exit_code, 0);
    ASSERT_EQ(test::run_vornix(zero.path(), {"DATA.ZIP", "-r", "0", "-s", "150"}).exit_code, 0);
    ASSERT_EQ(plain.files(), zero.files());
    for (const std::string& name : plain.files()) {
        if (name == "DATA.ZIP") continue;
        SCOPED_TRACE(name);
        const std::vector<ReadLine> a = read_lines(plain.read(name)), b = read_lines(zero.read(name));
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(without_encode_time(a[i], i == 0), without_encode_time(b[i], i == 0)) << "line " << i;
    }
}

// Parts and a correction part as the program wrote them before it had parity lines (files under
// fixtures/plain_parts, written from DATA.ZIP = random_bytes(3000, 31) and NOTE.TXT, both of the
// request's default file time). Written now without -r or with -r 0 or -p 0, every byte of every
// line must be the same but for the times of the run.
TEST(ParityLines, WithoutParityThePartsAreTheBytesWrittenBeforeParityLines) {
    const std::filesystem::path fixtures = std::filesystem::path(VORNIX_FIXTURE_DIR) / "plain_parts";
    TempDir fixture_reader;
    auto fixture = [&](const std::string& name) {
        std::filesystem::copy_file(fixtures / name, fixture_reader / name,
                                   std::filesystem::copy_options::overwrite_existing);
        return fixture_reader.read(name);
    };
    // A data line stands as written, tag included; the header, trailer and check line without the
    // run's time, and so without the tag that covers it.
    auto as_written = [](const std::string& part) {
        std::vector<std::string> out;
        const std::vector<ReadLine> lines = read_lines(part);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const ReadLine& l = lines[i];
            const bool timed = i == 0 || is_trailer_line(l.raw.c_str()) || l.text_value == check_sequence;
            out.push_back(timed ? without_encode_time(l, i == 0) : l.raw);
        }
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> written;
    } cases[] = {
        {"parts of ten lines, the last one short", {"DATA.ZIP", "-s", "10"},
         {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.L04", "DATA.L05"}},
        {"one part of the default size", {"NOTE.TXT"}, {"NOTE.L01"}},
        {"a correction part for three ranges", {"DATA.ERR"}, {"DATA.C01"}},
    };
    for (const auto& c : cases) {
        for (const char* zero : {"", "-r", "-p"}) {
            SCOPED_TRACE(std::string(c.name) + (*zero ? std::string(", ") + zero + " 0" : ", no option"));
            TempDir dir;
            test::write_source(dir, "DATA.ZIP", test::random_bytes(3000, 31));
            test::write_source(dir, "NOTE.TXT", fixture("NOTE.TXT"));
            dir.write("DATA.ERR", fixture("DATA.ERR"));
            std::vector<std::string> args = c.args;
            if (*zero) args.insert(args.end(), {zero, "0"});
            RunResult run = test::run_vornix(dir.path(), args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            for (const std::string& name : c.written) {
                SCOPED_TRACE(name);
                // Today's parts are those bytes with the copies after their last line.
                const std::string now = test::as_written_before_copies(dir.read(name)), before = fixture(name);
                EXPECT_EQ(now.size(), before.size());
                const std::vector<std::string> a = as_written(now), b = as_written(before);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "line " << i;
            }
        }
    }
}

TEST(ParityLines, PercentOnTheCommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int parity_lines;  // in the one part of 14 data lines, or -1 when the value is refused
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"zero", {"-r", "0"}, 0},
        {"one percent still gives a line", {"-r", "1"}, 1},
        {"highest", {"-r", "50"}, 7},
        {"upper-case option, after -s", {"-s", "20", "-R", "25"}, 4},
        {"before -s", {"-r", "10", "-s", "20"}, 2},
        {"51", {"-r", "51"}, -1},
        {"leading zeros", {"-r", "005"}, 1},
        {"three digits", {"-r", "100"}, -1},
    };
    const std::string data = test::random_bytes(1000, 9);  // 14 blocks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("S.BIN", data);
        std::vector<std::string> args{"S.BIN"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = test::run_vornix(dir.path(), args);
        if (c.parity_lines < 0) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, "\aIllegal nn - choose value 0..50\n");
            EXPECT_EQ(dir.files(), std::vector<std::string>{"S.BIN"});
            continue;
        }
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::size_t lines = read_lines(dir.read("S.L01")).size();
        EXPECT_EQ(lines, 1 + 14 + 2 + (c.parity_lines ? static_cast<std::size_t>(c.parity_lines) + 2 : 0) + 2);
    }
}

}  // namespace
}  // namespace vx
