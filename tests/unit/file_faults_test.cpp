// Files that fail while a run uses them, in memory: a source that shrinks while it is read, a disk
// that fills up while a part, a restored file, a request or a correction is written. Each run must
// end with its exit code and message, delete the file it could not complete, and leave every other
// file as it was.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_names.hpp"
#include "tests/support/faulty_file_system.hpp"
#include "tests/support/in_process_run.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

using Files = std::map<std::string, std::string>;

int run_on(Files& files, const std::vector<std::string>& args) {
    MemoryFileSystem fs;
    fs.files = files;
    RecordingConsole console;
    const int code = run_in_process(console, fs, args);
    files = fs.files;
    return code;
}

// 20,000 bytes: DATA.L01 of 200 blocks and DATA.L02 of 78.
const std::string& source() {
    static const std::string bytes = random_bytes(20000, 42);
    return bytes;
}

// The files a run starts from, each made by the program itself from source().
// large_source: 200,000 bytes, more than a stream's buffer holds: the writing reads it again after the
// checks, and one part at -s 2000 (154,000 bytes) takes several writes.
enum class Scene { source, large_source, parts, gap, request, correction };

Files scene(Scene which) {
    if (which == Scene::large_source) return {{"DATA.ZIP", random_bytes(200000, 43)}};
    Files files{{"DATA.ZIP", source()}};
    if (which == Scene::source) return files;
    EXPECT_EQ(run_on(files, {"DATA.ZIP"}), 0);
    files.erase("DATA.ZIP");
    if (which == Scene::parts) return files;
    // Blocks 20 to 119 lost: one gap, asked for in DATA.ERR and served from the source as DATA.C01.
    auto lines = lines_of(files["DATA.L01"]);
    lines.erase(lines.begin() + 1 + 20, lines.begin() + 1 + 120);
    files["DATA.L01"] = join_lines(lines);
    if (which == Scene::gap) return files;
    EXPECT_EQ(run_on(files, {"DATA"}), 1);
    files["DATA.ZIP"] = source();
    if (which == Scene::request) return files;
    EXPECT_EQ(run_on(files, {"DATA.ERR"}), 0);
    files.erase("DATA.ZIP");
    files.erase("DATA.ERR");
    return files;
}

struct FaultCase {
    const char* name;
    Scene scene;
    std::vector<std::string> args;
    std::string fail_writes_to;            // the file whose writes fail
    int fail_write_number = 1;             // from this write on
    std::uint64_t readable = UINT64_MAX;   // bytes that reads give in all
    std::uint64_t reported_source_size = 0;  // what DATA.ZIP claims to hold; 0: its real size
    int exit_code;
    std::string err;
    std::vector<std::string> left;  // the names of the files left, sorted
    std::vector<std::string> kept;  // files of the scene that must be left as they were
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string not_read_to_its_end = "\a\nFile  'DATA.ZIP'  could not be read to its end.\n";
// What follows when the run ends after the first of two parts: no empty temporary stays, and the
// part written is said to be no set to send.
const std::string incomplete_l01 = "The part written,  'DATA.L01' , is 1 of 2: an incomplete set, not to be sent\n";

const FaultCase fault_cases[] = {
    {"source shorter than its size when read for the checks", Scene::source, {"DATA.ZIP"}, "", 1, UINT64_MAX,
     300 * 72, 3, not_read_to_its_end, {"DATA.ZIP"}, {"DATA.ZIP"}},
    // The first 8 KiB are read once more before the encoding, to see whether the file is parts already.
    {"source that shrinks while its second part is written", Scene::large_source, {"DATA.ZIP"}, "", 1,
     200000 + 8192 + 14400 + 5000, 0, 3,
     not_read_to_its_end + "The part written,  'DATA.L01' , is 1 of 14: an incomplete set, not to be sent\n",
     {"DATA.L01", "DATA.ZIP"}, {"DATA.ZIP"}},
    {"source read to its end as its size says", Scene::source, {"DATA.ZIP"}, "", 1, UINT64_MAX, 0, 0, "",
     {"DATA.L01", "DATA.L02", "DATA.ZIP"}, {"DATA.ZIP"}},
    {"disk full at the first write of the first part", Scene::source, {"DATA.ZIP"}, "DATA.L01", 1, UINT64_MAX, 0,
     14, disk_full("DATA.L01"), {"DATA.ZIP"}, {"DATA.ZIP"}},
    {"disk full half way through the first part", Scene::large_source, {"DATA.ZIP", "-s", "2000"}, "DATA.L01", 2, UINT64_MAX, 0, 14,
     disk_full("DATA.L01"), {"DATA.ZIP"}, {"DATA.ZIP"}},
    {"disk full in the second part", Scene::source, {"DATA.ZIP"}, "DATA.L02", 1, UINT64_MAX, 0, 14,
     disk_full("DATA.L02") + incomplete_l01, {"DATA.L01", "DATA.ZIP"}, {"DATA.ZIP"}},
    {"disk full while the file is restored", Scene::parts, {"DATA"}, "DATA.ZIP", 1, UINT64_MAX, 0, 14,
     disk_full("DATA.ZIP"), {"DATA.L01", "DATA.L02"}, {"DATA.L01", "DATA.L02"}},
    {"disk full while the request is written", Scene::gap, {"DATA"}, "DATA.ERR", 1, UINT64_MAX, 0, 14,
     "\nDecoding of  'DATA.ZIP'  failed.\n" + disk_full("DATA.ERR"), {"DATA.L01", "DATA.L02"},
     {"DATA.L01", "DATA.L02"}},
    {"disk full while the correction is written", Scene::request, {"DATA.ERR"}, "DATA.C01", 1, UINT64_MAX, 0, 14,
     disk_full("DATA.C01"), {"DATA.ERR", "DATA.L01", "DATA.L02", "DATA.ZIP"},
     {"DATA.ERR", "DATA.L01", "DATA.L02", "DATA.ZIP"}},
    {"disk full while the merge file is written", Scene::correction, {"DATA.C01", "-m"}, "DATA.L00", 1,
     UINT64_MAX, 0, 14, disk_full("DATA.L00"), {"DATA.C01", "DATA.L01", "DATA.L02"},
     {"DATA.C01", "DATA.L01", "DATA.L02"}},
};

class FileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFaults, EndWithTheirCodeAndLeaveOnlyWhatIsWhole) {
    const FaultCase& c = GetParam();
    const Files before = scene(c.scene);
    MemoryFileSystem memory;
    memory.files = before;
    FaultyFileSystem fs(memory);
    fs.fail_writes_to = c.fail_writes_to;
    fs.fail_write_number = c.fail_write_number;
    fs.readable = c.readable;
    if (c.reported_source_size) fs.reported_sizes["DATA.ZIP"] = c.reported_source_size;
    RecordingConsole console;

    EXPECT_EQ(run_in_process(console, fs, c.args), c.exit_code) << console.err_text;
    EXPECT_EQ(console.err_text, c.err);
    std::vector<std::string> left;
    for (const auto& [name, content] : memory.files) left.push_back(name);
    EXPECT_EQ(left, c.left);
    for (const std::string& name : c.kept) EXPECT_EQ(memory.files[name], before.at(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(InMemory, FileFaults, ::testing::ValuesIn(fault_cases),
CaseName());

// The parts left from an earlier run are found from one listing of the directory; where it cannot
// be listed, by asking for each name, with the same outcome.
TEST(DirectoryListing, FindsWhatAskingForEachNameFinds) {
    const struct {
        const char* name;
        Files extra;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    } cases[] = {
        {"parts left beyond the new ones", {{"DATA.L04", "x"}, {"DATA.L05", "x"}, {"DATA.LFF", "x"}}, {"DATA.ZIP"}, 0,
         "Parts  'DATA.L04' to 'DATA.L05', 'DATA.LFF'  are left from an earlier run: they do not belong to these "
         "parts\n"},
        {"a name of another case is no part", {{"data.l04", "x"}}, {"DATA.ZIP"}, 0, ""},
    };
    for (const auto& c : cases) {
        for (bool listing_fails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (listing_fails ? ", no listing" : ", listed"));
            MemoryFileSystem memory;
            memory.files = scene(Scene::source);
            for (const auto& [name, content] : c.extra) memory.files[name] = content;
            FaultyFileSystem fs(memory);
            fs.listing_fails = listing_fails;
            RecordingConsole console;
            EXPECT_EQ(run_in_process(console, fs, c.args), c.exit_code);
            EXPECT_EQ(console.err_text, c.err);
        }
    }
}

}  // namespace
}  // namespace vx::test
