// Parts and requests made by someone who wants harm: lies in the fields behind a valid line tag. Each
// case runs the real binary in a directory of its own and looks at the exit code, the error stream and
// every file left in that directory and beside it.
#include <gtest/gtest.h>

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

constexpr std::size_t name_at = 11, size_at = 33, part_number_at = 41, part_count_at = 44, lines_at = 47;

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
        // The size the header gives is the size restored, and a wider part count only widens the
        // search for further parts.
        {"size 0 with data lines", "DATA.L01", size_at, "      0", 0, "", restored},
        {"part count FF", "DATA.L01", part_count_at, "FF", 0, "", restored},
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
            EXPECT_EQ(m.read("DATA.ZIP"), std::string(c.text == "      0" ? "" : m.source));
        }
        if (c.exit_code == 1) {
            EXPECT_EQ(lines_of(m.read("DATA.ERR"))[1].substr(4, 14), "000000A000000D");  // blocks 10 to 13
        }
    }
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
    ASSERT_EQ(l01.size(), 203U);  // header, 200 data lines, trailer, check line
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
