// Parts and requests made by someone who wants harm: lies in the fields behind a valid line tag. Each
// case runs the real binary in a directory of its own and looks at the exit code, the error stream and
// every file left in that directory and beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

const std::string failed_data_zip =
    "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n";

std::string no_header(const std::string& part) {
    return "\aNo valid header found within first 20 lines of file  '    " + part + "'\n";
}

// Every path under `dir`, relative to it, sorted.
std::vector<std::string> tree(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// `part` with the text of its header line changed at payload offset `at` and tagged again, so that
// the lie passes the line check.
std::string with_header_text(const std::string& part, std::size_t at, const std::string& replacement) {
    std::vector<std::string> lines = lines_of(part);
    const int h = header_index(lines);
    if (h < 0) throw std::invalid_argument("no header line");
    std::string text = lines[h].substr(4, line_payload);
    text.replace(at, replacement.size(), replacement);
    lines[h] = make_text_line(text.substr(0, line_payload), header_sequence);
    return join_lines(lines);
}

// A name in the 12 columns of the name field, blank-filled; a longer one runs into the next column.
std::string name_field(const std::string& name) { return name.size() < 12 ? name + std::string(12 - name.size(), ' ') : name; }

constexpr std::size_t name_at = 11, size_at = 33, part_number_at = 41, part_count_at = 44, lines_at = 47, base_at = 52;

// The receiving end: root/work holds DATA.L01 (blocks 0 to 9) and DATA.L02 (blocks 10 to 13) of a
// 1000-byte DATA.ZIP, encoded by the program; root holds nothing else.
class Mailbox {
public:
    TempDir root;
    std::filesystem::path work = root / "work";
    std::string source = random_bytes(1000, 10);

    Mailbox() {
        std::filesystem::create_directories(work);
        write("DATA.ZIP", source);
        EXPECT_EQ(run_vornix(work, {"DATA.ZIP", "-s", "10"}).exit_code, 0);
        std::filesystem::remove(work / "DATA.ZIP");
        // Parts as written before the copies after their last line: a lying header has no copy to
        // give way to, and each lie is met as it was.
        for (const char* part : {"DATA.L01", "DATA.L02"}) write(part, as_written_before_copies(read(part)));
    }
    std::string read(const std::string& name) const { return root.read("work/" + name); }
    void write(const std::string& name, const std::string& text) const { root.write("work/" + name, text); }
    RunResult decode() const { return run_vornix(work, {"DATA"}); }
};

struct HeaderLie {
    const char* name;
    const char* part;  // the part whose header lies
    std::size_t at;
    std::string text;
    int exit_code;
    std::string err;
    std::vector<std::string> files;  // in work/ afterwards
};

TEST(HostileInput, HeaderLiesBehindAValidTag) {
    const std::vector<std::string> parts{"DATA.L01", "DATA.L02"};
    const std::vector<std::string> requested{"DATA.ERR", "DATA.L01", "DATA.L02"};
    const std::vector<std::string> restored{"DATA.L01", "DATA.L02", "DATA.ZIP"};
    auto first = [&](const char* name, std::size_t at, std::string text) {
        return HeaderLie{name, "DATA.L01", at, std::move(text), 6, no_header("DATA.L01"), parts};
    };
    // A later part whose header does not hold is passed over like a missing part.
    auto later = [&](const char* name, std::size_t at, std::string text) {
        return HeaderLie{name, "DATA.L02", at, std::move(text), 1, no_header("DATA.L02") + failed_data_zip, requested};
    };
    // A later part that gives another size or layout than the sequence's, or does not start where
    // its number puts it, is not one of its parts.
    auto other_encoding = [&](const char* name, std::size_t at, std::string text) {
        return HeaderLie{name, "DATA.L02", at, std::move(text), 1,
                         "File  'DATA.L02'  belongs to another encoding\n" + failed_data_zip, requested};
    };
    // A header whose size or part count the other headers and the check lines outvote is damage:
    // its part is read with their layout, and the file restored whole.
    auto outvoted = [&](const char* name, const char* part, std::size_t at, std::string text) {
        return HeaderLie{name, part, at, std::move(text), 0,
                         std::string("File  '") + part + "'  holds 1 part headers that the other lines of the sequence outvote: read with their layout\n",
                         restored};
    };
    const HeaderLie cases[] = {
        first("size -1", size_at, "-000001"),
        first("size -71", size_at, "-000071"),
        first("size with a letter O", size_at, "  2O000"),
        first("size of blanks", size_at, "       "),
        first("part count 0", part_count_at, "00"),
        first("part number 0", part_number_at, "00"),
        first("lines per part 0", lines_at, "0000"),
        first("name ..", name_at, name_field("..")),
        first("name /x", name_at, name_field("/x")),
        first("name a\\b", name_at, name_field("a\\b")),
        first("name C:x", name_at, name_field("C:x")),
        first("blank name", name_at, name_field("")),
        first("name of 13 characters", name_at, name_field("ABCDEFGH.TXTX")),
        first("name with a blank inside", name_at, name_field("DATA ZIP")),
        first("name with ESC [2J", name_at, name_field("\x1b[2J.TXT")),
        first("name *", name_at, name_field("*")),
        first("name -rf", name_at, name_field("-rf")),
        first("name .bash_login", name_at, name_field(".bash_login")),
        first("name with bytes above 0x7F", name_at, name_field("\xc3\xa9t\xc3\xa9.txt")),
        first("name with a NUL", name_at, name_field(std::string("DATA\0ZIP", 8))),
        later("later part: size -1", size_at, "-000001"),
        later("later part: part count 0", part_count_at, "00"),
        later("later part: name -rf", name_at, name_field("-rf")),
        outvoted("later part: size 0", "DATA.L02", size_at, "      0"),
        outvoted("later part: a larger size", "DATA.L02", size_at, "   2000"),
        other_encoding("later part: lines per part 20", lines_at, "0020"),
        other_encoding("later part: base block one on", base_at, "000000B"),
        other_encoding("later part: base block one back", base_at, "0000009"),
        other_encoding("later part: part number 1 at block 10", part_number_at, "01"),
        outvoted("size 0 with data lines", "DATA.L01", size_at, "      0"),
        outvoted("part count FF", "DATA.L01", part_count_at, "FF"),
    };
    for (const HeaderLie& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox m;
        m.write(c.part, with_header_text(m.read(c.part), c.at, c.text));
        const RunResult r = m.decode();
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(m.root.files(), std::vector<std::string>{"work"});
        EXPECT_EQ(tree(m.work), c.files);
        if (c.exit_code == 0) {
            EXPECT_EQ(m.read("DATA.ZIP"), m.source);
        }
        if (c.exit_code == 1 && r.exit_code == 1) {
            EXPECT_EQ(lines_of(m.read("DATA.ERR"))[1].substr(4, 14), "000000A000000D");  // blocks 10 to 13
        }
    }
}

// Stamps whose fields leave their ranges still set a date a DOS stamp can hold.
TEST(HostileInput, StampsStayWithinTheDosRange) {
    const struct {
        const char* stamp;
        std::time_t expected;
    } cases[] = {
        {"00000000", local_time(1980, 1, 1, 0, 0, 0)},  // month and day 0 would roll back into 1979
        {"FFFFFFFF", local_time(2107, 12, 31, 23, 59, 58)},  // hour 31 of day 31 of month 15 into 2108
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        Mailbox m;
        m.write("DATA.L01", with_header_text(m.read("DATA.L01"), 24, c.stamp));
        m.write("DATA.L02", with_header_text(m.read("DATA.L02"), 24, c.stamp));
        const RunResult r = m.decode();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(m.read("DATA.ZIP"), m.source);
        EXPECT_EQ(mtime_of((m.work / "DATA.ZIP").string()), c.expected);
    }
}

// The sender's side: root/work holds DATA.ZIP (100 blocks) of the date a request records by default,
// a file of the user's own, NOTES.TXT, and the request DATA.ERR under test.
struct RequestLie {
    const char* name;
    std::vector<std::string> lines;
    std::string err;
};

TEST(HostileInput, RequestLiesBehindAValidTag) {
    const std::size_t size = 100 * 72;
    RequestSpec sound;
    sound.file_size = size;
    sound.ranges = {{10, 11}};
    auto with = [&](auto edit) {
        RequestSpec spec = sound;
        edit(spec);
        return request_lines(spec);
    };
    auto named = [&](std::string name) { return with([&](RequestSpec& s) { s.name = name; }); };
    auto range_text = [&](const std::string& pairs) {
        std::vector<std::string> lines = request_lines(sound);
        lines[1] = text_line(pairs + std::string(70 - pairs.size(), '0') + "RQ", 0);
        return lines;
    };
    std::vector<BlockRange> hundred_and_one;
    for (std::uint32_t i = 0; i < 101; ++i) hundred_and_one.push_back({i * 3, i * 3 + 1});

    const std::string no_request_header = no_header("DATA.ERR");
    const std::string damaged = "\aNo error tolerated while processing  'DATA.ERR'\n";
    auto refused = [](const char* why) { return std::string("\aRequest  'DATA.ERR'  refused: ") + why + "\n"; };
    // Refused with the files that carry the request's name, and the way to name the right one.
    auto other_file_than = [&](const char* candidate) {
        return refused("the request was made for another file or another version of it") + "Files recorded as  '" +
               candidate + "' :  '" + candidate + "'\nName the file it was made from:  vornix DATA.ERR FILE\n";
    };
    const std::string other_file = other_file_than("DATA.ZIP");

    const RequestLie cases[] = {
        {"another file of the directory, with a made-up date and size",
         with([](RequestSpec& s) { s.name = "NOTES.TXT"; s.file_size = 14; }), other_file_than("NOTES.TXT")},
        {"another version: the date differs", with([](RequestSpec& s) { s.file_time += 1; }), other_file},
        {"another version: the size differs", with([&](RequestSpec& s) { s.file_size = size + 1; }), other_file},
        {"name ..", named(".."), no_request_header},
        {"name /x", named("/x"), no_request_header},
        {"name a\\b", named("a\\b"), no_request_header},
        {"name C:x", named("C:x"), no_request_header},
        {"blank name", named(""), no_request_header},
        {"name of 13 characters", named("ABCDEFGH.TXTX"), no_request_header},
        {"name with ESC [2J", named("\x1b[2J.TXT"), no_request_header},
        {"name *", named("*"), no_request_header},
        {"name -rf", named("-rf"), no_request_header},
        {"name .bash_login", named(".bash_login"), no_request_header},
        {"name with bytes above 0x7F", named("\xc3\xa9t\xc3\xa9.txt"), no_request_header},
        {"size -1", with([](RequestSpec& s) { s.file_size = 0xFFFFFFFF; }), no_request_header},
        {"ranges past the end", with([](RequestSpec& s) { s.ranges = {{99, 100}}; }),
         refused("ranges reach past the end of the file")},
        {"ranges overlapping", with([](RequestSpec& s) { s.ranges = {{10, 20}, {20, 30}}; }),
         refused("ranges out of order or overlapping")},
        {"101 ranges", with([&](RequestSpec& s) { s.ranges = hundred_and_one; }), refused("more than 100 ranges")},
        {"a range with a minus sign", range_text("-00000100000001"), damaged},
        {"a range in lower-case hex", range_text("000000a000000b"), damaged},
        {"a range with blanks for zeros", range_text("      A      B"), damaged},
    };
    for (const RequestLie& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        std::filesystem::create_directories(root / "work");
        write_source(root, "work/DATA.ZIP", random_bytes(size, 12));
        root.write("work/NOTES.TXT", "private notes\n");
        root.write("work/DATA.ERR", join_lines(c.lines));
        const RunResult r = run_vornix(root / "work", {"DATA.ERR"});
        EXPECT_EQ(r.exit_code, 10);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("writing"), std::string::npos);
        EXPECT_EQ(root.files(), std::vector<std::string>{"work"});
        EXPECT_EQ(tree(root / "work"), (std::vector<std::string>{"DATA.ERR", "DATA.ZIP", "NOTES.TXT"}));
    }
}

// A request recording its name in lower case is served under upper-case part names, its headers
// carrying the name as recorded, and the closing message names the file served.
TEST(HostileInput, ALowerCaseRecordedNameGivesUpperCasePartNames) {
    TempDir dir;
    const std::string source = random_bytes(100 * 72, 13);
    write_source(dir, "data.zip", source);
    RequestSpec spec;
    spec.name = "data.zip";
    spec.file_size = 100 * 72;
    spec.ranges = {{10, 11}};
    dir.write("DATA.ERR", request_text(spec));
    const RunResult r = run_vornix(dir.path(), {"DATA.ERR"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nwriting  'DATA.C01'  .\n   File  'DATA.ERR'  processed:  'data.zip'  served.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.C01", "DATA.ERR", "data.zip"}));
    EXPECT_EQ(decode_part(dir.read("DATA.C01")).header.name, std::string("data.zip"));
}

// A source whose name starts with a dot or a minus gets '_' in its place: no hidden part, no name
// that reads as an option, and the file comes back under that visible name.
TEST(HostileInput, TheEncoderGivesHiddenAndOptionLikeNamesAVisibleBase) {
    const struct {
        const char* source;
        const char* recorded;
        const char* part;
    } cases[] = {
        {".bashrc", "_BASHRC", "_BASHRC.L01"},
        {".bash_login", "_BASH_LO", "_BASH_LO.L01"},
        {"-rf.txt", "_RF.TXT", "_RF.L01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir sender, receiver;
        const std::string data = random_bytes(500, 14);
        sender.write(c.source, data);
        const RunResult encoded = run_vornix(sender.path(), {"--", c.source});
        ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
        EXPECT_NE(encoded.out.find(std::string("\n   File  '") + c.recorded + "'  encoded.\n"), std::string::npos)
            << encoded.out;
        EXPECT_EQ(sender.files(), (std::vector<std::string>{c.source, c.part}));
        EXPECT_EQ(decode_part(sender.read(c.part)).header.name, std::string(c.recorded));

        receiver.write(c.part, sender.read(c.part));
        const RunResult decoded = run_vornix(receiver.path(), {std::string(c.part).substr(0, std::strlen(c.part) - 4)});
        ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_EQ(receiver.read(c.recorded), data);
    }
}

// A name typed with control bytes is printed with them made visible.
TEST(HostileInput, NamesArePrintedWithControlBytesVisible) {
    TempDir dir;
    const RunResult r = run_vornix(dir.path(), {"\x1b[2J\a.TXT"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "\a\nFile  '^[[2J^G.TXT'  not found, Correction file could not be generated.\n");
    EXPECT_TRUE(dir.files().empty());
}

// The last data line of part 01 damaged so that it decodes to a block far ahead, part 02 lost and a
// copy of part 01 saved in its place: the copy's header must not confirm that line. The request asks
// for everything from the damaged block on, and the file comes back exact after the correction.
TEST(HostileInput, ACopyOfPartOneNeverConfirmsAPendingLine) {
    TempDir dir;
    const std::string source = random_bytes(20000, 11);
    dir.write("DATA.ZIP", source);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP"}).exit_code, 0);
    std::vector<std::string> l01 = lines_of(dir.read("DATA.L01"));
    ASSERT_EQ(l01.size(), 205U);  // header, 200 data lines, trailer, check line, its copy, the header's
    l01[200] = damage_line_to(l01[200], [](std::uint16_t sequence) { return sequence == 268; });
    dir.write("DATA.L01", join_lines(l01));
    dir.write("DATA.L02", join_lines(l01));
    std::filesystem::create_directory(dir / "sender");
    std::filesystem::rename(dir / "DATA.ZIP", dir / "sender/DATA.ZIP");

    RunResult r = run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, failed_data_zip);
    EXPECT_EQ(lines_of(dir.read("DATA.ERR"))[1].substr(4, 28), "00000C7000011500000000000000");  // 199 to 277

    ASSERT_EQ(run_vornix(dir.path(), {"sender/DATA.ERR"}).exit_code, 0);  // the source beside the request
    r = run_vornix(dir.path(), {"DATA.C01"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), source);
}

}  // namespace
}  // namespace vx::test
