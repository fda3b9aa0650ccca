// Files at the names a run reads and writes that are not what they seem: a FIFO, a link to a file
// outside the directory, a link to nothing, or a file of the user's own. An input is read only when
// it is a regular file, and nothing waits on one that is not; an output takes its name only when it
// is complete, replacing whatever was there without following it. Then runs ended from outside: a
// signal, a file size limit, a directory the run may not write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

std::string missing(const std::string& name) { return "File  '" + name + "'  missing\n"; }
const std::string decoding_failed = "\nDecoding of  'DATA.ZIP'  failed.\n";
const std::string request_generated = "Retransmission Request File 'DATA.ERR' generated.\n";

void set_source_time(const fs::path& path) { set_local_mtime(path.string(), 2021, 6, 15, 10, 20, 30); }

// One small sending and receiving, made once: a source of 21 blocks in three parts of 10 lines;
// the receiver gets DATA.L01 alone, asks for blocks 10 to 20, and the sender serves them as
// DATA.C01 (10 blocks) and DATA.C02 (1 block).
struct Mail {
    std::string source, l01, l02, l03, request, c01, c02;

    static const Mail& get() {
        static const Mail mail = make();
        return mail;
    }

    // The content of one file of the exchange by its name; DATA.ZIP is the source.
    const std::string& operator[](const std::string& name) const {
        if (name == "DATA.L01") return l01;
        if (name == "DATA.L02") return l02;
        if (name == "DATA.L03") return l03;
        if (name == "DATA.ERR") return request;
        if (name == "DATA.C01") return c01;
        if (name == "DATA.C02") return c02;
        return source;
    }

    // Puts the named files in `dir`; the source with its own time stamp.
    void put(const TempDir& dir, const Names& names) const {
        for (const std::string& name : names) {
            dir.write(name, (*this)[name]);
            if (name == "DATA.ZIP") set_source_time(dir / name);
        }
    }

private:
    static Mail make() {
        Mail m;
        m.source = random_bytes(21 * 72 - 30, 11);
        TempDir sender, receiver;
        sender.write("DATA.ZIP", m.source);
        set_source_time(sender / "DATA.ZIP");
        EXPECT_EQ(run_vornix(sender.path(), {"DATA.ZIP", "-s", "10"}).exit_code, 0);
        m.l01 = sender.read("DATA.L01");
        m.l02 = sender.read("DATA.L02");
        m.l03 = sender.read("DATA.L03");
        receiver.write("DATA.L01", m.l01);
        EXPECT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
        m.request = receiver.read("DATA.ERR");
        sender.write("DATA.ERR", m.request);
        EXPECT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        m.c01 = sender.read("DATA.C01");
        m.c02 = sender.read("DATA.C02");
        return m;
    }
};

// The receiver has DATA.L01 alone of the primary sequence.
const std::string primary_rest_missing = missing("DATA.L02") + missing("DATA.L03");

// A run as it goes when every file is what it seems.
struct Scene {
    Names files;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    Names after;
};

const Scene& scene(const std::string& name) {
    static const std::map<std::string, Scene> scenes = {
        {"encode", {{"DATA.ZIP"}, {"DATA.ZIP", "-s", "10"}, 0, "", {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}}},
        {"encode -p", {{"DATA.ZIP"}, {"DATA.ZIP", "-s", "10", "-p", "2"}, 0, "",
                       {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.P01", "DATA.P02", "DATA.ZIP"}}},
        {"serve", {{"DATA.ERR", "DATA.ZIP"}, {"DATA.ERR"}, 0, "", {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.ZIP"}}},
        {"decode", {{"DATA.L01", "DATA.L02", "DATA.L03"}, {"DATA"}, 0, "", {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}}},
        {"decode C01", {{"DATA.C01", "DATA.C02", "DATA.L01"}, {"DATA.C01"}, 0, primary_rest_missing, {"DATA.C01", "DATA.C02", "DATA.L01", "DATA.ZIP"}}},
        {"decode beside C01", {{"DATA.C01", "DATA.C02", "DATA.L01"}, {"DATA"}, 0, primary_rest_missing, {"DATA.C01", "DATA.C02", "DATA.L01", "DATA.ZIP"}}},
        {"merge", {{"DATA.C01", "DATA.C02", "DATA.L01"}, {"DATA.C01", "-m"}, 0, primary_rest_missing, {"DATA.C01", "DATA.C02", "DATA.L00", "DATA.L01"}}},
        {"decode with gap", {{"DATA.L01"}, {"DATA"}, 1, primary_rest_missing + decoding_failed + request_generated,
                             {"DATA.ERR", "DATA.L01"}}},
    };
    return scenes.at(name);
}

enum class Trap { own_file, fifo, link_outside, dangling_link };
const Trap all_traps[] = {Trap::own_file, Trap::fifo, Trap::link_outside, Trap::dangling_link};
const char* trap_name(Trap t) {
    switch (t) {
        case Trap::own_file: return "a file of the user's";
        case Trap::fifo: return "a FIFO";
        case Trap::link_outside: return "a link outside";
        default: return "a dangling link";
    }
}

const std::string kept_outside = "a file outside the directory\n";

// Lays the trap at `name` in `dir`. An input's own content goes outside for a link to reach it.
void lay_trap(const TempDir& dir, const TempDir& outside, const std::string& name, Trap trap, bool input) {
    const fs::path at = dir / name;
    if (trap == Trap::own_file) {
        if (!input) {
            dir.write(name, "the user's own file\n");
            fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
        }
        return;
    }
    const std::string content = input ? dir.read(name) : kept_outside;
    fs::remove(at);
    if (trap == Trap::fifo) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    } else if (trap == Trap::link_outside) {
        outside.write("target", content);
        if (input && name == "DATA.ZIP") set_source_time(outside / "target");
        fs::create_symlink(outside / "target", at);
    } else {
        fs::create_symlink(outside / "absent", at);
    }
}

void expect_outside_intact(const TempDir& outside, Trap trap, const std::string& target_content) {
    EXPECT_EQ(outside.files(), trap == Trap::link_outside ? Names{"target"} : Names{});
    if (trap == Trap::link_outside) {
        EXPECT_EQ(outside.read("target"), target_content);
    }
}

// What the trap must have left: outside, the target as it was and nothing else (a dangling link's
// target never created); inside, the trap itself untouched unless the run replaced it.
void expect_trap_intact(const TempDir& dir, const TempDir& outside, const std::string& name, Trap trap,
                        const std::string& target_content) {
    const fs::file_status st = fs::symlink_status(dir / name);
    switch (trap) {
        case Trap::own_file:
            EXPECT_EQ(dir.read(name), target_content);
            break;
        case Trap::fifo:
            EXPECT_EQ(st.type(), fs::file_type::fifo);
            break;
        default:
            EXPECT_EQ(st.type(), fs::file_type::symlink);
    }
    expect_outside_intact(outside, trap, target_content);
}

struct TrapCase {
    const char* scene;
    const char* name;
    bool input;
    // For an output, the outcome with any trap laid (a question answered "y"). For an input, the
    // outcome when it is a FIFO or a dangling link: taken for missing. A file of the user's own or a
    // link to one is read like any file, and the run goes as in its scene.
    int exit_code;
    std::string err;
    Names after;
    bool replaced;  // an output that ends as the run's own regular file (else it ends gone, or as it was)
};

const std::string l01_missing_rest = primary_rest_missing + decoding_failed + request_generated;

const TrapCase trap_cases[] = {
    // Inputs.
    {"encode", "DATA.ZIP", true, 3, not_found("DATA.ZIP"), {"DATA.ZIP"}, false},
    {"serve", "DATA.ERR", true, 3, not_found("DATA.ERR"), {"DATA.ERR", "DATA.ZIP"}, false},
    {"serve", "DATA.ZIP", true, 3, not_found("DATA.ZIP") + no_source("DATA.ZIP", "DATA.ERR"), {"DATA.ERR", "DATA.ZIP"}, false},
    {"decode", "DATA.L01", true, 3, not_found("DATA.L01"), {"DATA.L01", "DATA.L02", "DATA.L03"}, false},
    {"decode", "DATA.L02", true, 1, missing("DATA.L02") + decoding_failed + request_generated,
     {"DATA.ERR", "DATA.L01", "DATA.L02", "DATA.L03"}, false},
    {"decode C01", "DATA.C01", true, 3, not_found("DATA.C01"), {"DATA.C01", "DATA.C02", "DATA.L01"}, false},
    {"decode C01", "DATA.C02", true, 1, primary_rest_missing + missing("DATA.C02") + decoding_failed + request_generated,
     {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.L01"}, false},
    {"decode beside C01", "DATA.C01", true, 1, l01_missing_rest, {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.L01"}, false},
    // Outputs.
    {"encode", "DATA.L01", false, 0, question("DATA.L01"), {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}, true},
    {"encode", "DATA.L02", false, 0, "", {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}, true},
    {"encode", "DATA.L00", false, 0, question("DATA.L00"), {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}, false},
    {"encode -p", "DATA.P01", false, 0, "", {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.P01", "DATA.P02", "DATA.ZIP"}, true},
    {"serve", "DATA.C01", false, 0, question("DATA.C01"), {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.ZIP"}, true},
    {"serve", "DATA.C02", false, 0, "", {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.ZIP"}, true},
    {"serve", "DATA.C00", false, 0, question("DATA.C00"), {"DATA.C01", "DATA.C02", "DATA.ERR", "DATA.ZIP"}, false},
    {"decode C01", "DATA.ZIP", false, 0, question("DATA.ZIP") + primary_rest_missing, {"DATA.C01", "DATA.C02", "DATA.L01", "DATA.ZIP"}, true},
    {"merge", "DATA.L00", false, 0, question("DATA.L00") + primary_rest_missing, {"DATA.C01", "DATA.C02", "DATA.L00", "DATA.L01"}, true},
    {"decode with gap", "DATA.ERR", false, 1, missing("DATA.L02") + missing("DATA.L03") + decoding_failed +
                                                 question("DATA.ERR") + request_generated,
     {"DATA.ERR", "DATA.L01"}, true},
    // A restored file cut short by a gap never takes its name: what had it stays as it was.
    {"decode with gap", "DATA.ZIP", false, 1, question("DATA.ZIP") + l01_missing_rest, {"DATA.ERR", "DATA.L01", "DATA.ZIP"},
     false},
};

TEST(FileSafety, EveryInputAndOutputNameMeetsAFifoALinkAndAFileOfTheUsers) {
    for (const TrapCase& c : trap_cases) {
        const Scene& s = scene(c.scene);
        TempDir plain;
        Mail::get().put(plain, s.files);
        ASSERT_EQ(run_vornix(plain.path(), s.args).exit_code, s.exit_code) << c.scene;
        for (Trap trap : all_traps) {
            SCOPED_TRACE(std::string(c.scene) + ", " + c.name + " is " + trap_name(trap));
            TempDir dir, outside;
            Mail::get().put(dir, s.files);
            const std::string target_content = c.input ? dir.read(c.name) : trap == Trap::own_file ? "the user's own file\n" : kept_outside;
            lay_trap(dir, outside, c.name, trap, c.input);
            RunOptions options;
            options.timeout_seconds = 5;
            RunResult r = run_vornix(dir.path(), s.args, "y", options);
            EXPECT_FALSE(r.timed_out) << "the run waited on " << c.name;
            if (r.timed_out) continue;

            const bool as_scene = c.input && (trap == Trap::own_file || trap == Trap::link_outside);
            EXPECT_EQ(r.exit_code, as_scene ? s.exit_code : c.exit_code);
            EXPECT_EQ(r.err, as_scene ? s.err : c.err);
            EXPECT_EQ(dir.files(), as_scene ? s.after : c.after);
            if (c.replaced) {
                EXPECT_EQ(fs::symlink_status(dir / c.name).type(), fs::file_type::regular);
                EXPECT_EQ(fs::file_size(dir / c.name), fs::file_size(plain / c.name));
                if (std::string(c.name) == "DATA.ZIP") {
                    EXPECT_EQ(dir.read(c.name), Mail::get().source);
                }
                if (trap == Trap::own_file) {
                    EXPECT_EQ(fs::status(dir / c.name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
                        << "a private file replaced is private still";
                }
                expect_outside_intact(outside, trap, target_content);
            } else if (fs::exists(fs::symlink_status(dir / c.name))) {
                expect_trap_intact(dir, outside, c.name, trap, target_content);
            } else {
                expect_outside_intact(outside, trap, target_content);
            }
        }
    }
}

// An output name held by a directory: a part cannot be written there (as when its disk is full), a
// restored, merge or request file cannot be made; the directory stays, and so do the parts finished
// before, said to be an incomplete set only when the set is.
TEST(FileSafety, AnOutputNameHeldByADirectoryEndsTheRunAndStays) {
    struct Case {
        const char* scene;
        const char* name;
        int exit_code;
        std::string err;
        Names after;
    };
    const std::string is_a_directory = std::strerror(EISDIR);
    auto cannot_open = [&](const std::string& name) { return "File  '" + name + "'  cannot be opened: " + is_a_directory + "\n"; };
    const Case cases[] = {
        {"encode", "DATA.L02", 14,
         disk_full("DATA.L02") + "The part written,  'DATA.L01' , is 1 of 3: an incomplete set, not to be sent\n",
         {"DATA.L01", "DATA.L02", "DATA.ZIP"}},
        {"encode -p", "DATA.P02", 14, disk_full("DATA.P02"),
         {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.P01", "DATA.P02", "DATA.ZIP"}},
        {"serve", "DATA.C01", 14, question("DATA.C01") + disk_full("DATA.C01"), {"DATA.C01", "DATA.ERR", "DATA.ZIP"}},
        {"decode", "DATA.ZIP", 12, question("DATA.ZIP") + cannot_open("DATA.ZIP"), {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}},
        {"merge", "DATA.L00", 12, question("DATA.L00") + cannot_open("DATA.L00"),
         {"DATA.C01", "DATA.C02", "DATA.L00", "DATA.L01"}},
        {"decode with gap", "DATA.ERR", 12, primary_rest_missing + decoding_failed + question("DATA.ERR") + cannot_open("DATA.ERR"),
         {"DATA.ERR", "DATA.L01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + ", " + c.name);
        const Scene& s = scene(c.scene);
        TempDir dir;
        Mail::get().put(dir, s.files);
        fs::create_directory(dir / c.name);
        RunResult r = run_vornix(dir.path(), s.args, "y");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.files(), c.after);
        EXPECT_TRUE(fs::is_directory(dir / c.name));
        EXPECT_TRUE(fs::is_empty(dir / c.name));
    }
}

const std::string own_zip = "the user's own file\n";
const std::string own_request = "an earlier request\n";

// A decode that meets its gap with DATA.ZIP and DATA.ERR of the user's there: "y" lets DATA.ZIP be
// replaced, and the signal comes at the question about DATA.ERR, while the blocks before the gap wait
// in the restored file's temporary.
TEST(Interrupted, ASignalAtTheSecondQuestionLeavesTheUsersFilesAndNoTemporary) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir dir;
        Mail::get().put(dir, {"DATA.L01"});
        dir.write("DATA.ZIP", own_zip);
        dir.write("DATA.ERR", own_request);
        Names at_signal;
        RunOptions options;
        options.hold_input = true;
        options.send_signal = signal_number;
        options.send_when = [&](const RunResult& so_far) {
            if (so_far.err.find("'DATA.ERR' already exists") == std::string::npos) return false;
            at_signal = dir.files();
            return true;
        };
        RunResult r = run_vornix(dir.path(), {"DATA"}, "y\n", options);
        EXPECT_EQ(r.signal, signal_number);
        // Said in one line, though no terminal shows the run.
        if (signal_number != SIGPIPE) {
            EXPECT_TRUE(ends_with(r.err, "[y/n]\nInterrupted: files not yet complete were deleted.\n")) << r.err;
        }
        EXPECT_EQ(at_signal.size(), 4U) << "no temporary beside the three files while the question waits";
        EXPECT_EQ(dir.files(), (Names{"DATA.ERR", "DATA.L01", "DATA.ZIP"}));
        EXPECT_EQ(dir.read("DATA.ZIP"), own_zip);
        EXPECT_EQ(dir.read("DATA.ERR"), own_request);
    }
}

// The largest file there is, 9,999,999 bytes in 17 parts of 8192 lines, so that a run is slow enough
// to be caught in the middle. Made once.
struct LargeMail {
    std::string source;
    Names parts;
    std::map<std::string, std::string> part_text;

    static const LargeMail& get() {
        static const LargeMail mail = [] {
            LargeMail m;
            m.source = random_bytes(9999999, 23);
            TempDir dir;
            dir.write("DATA.ZIP", m.source);
            EXPECT_EQ(run_vornix(dir.path(), {"DATA.ZIP", "-s", "8192"}).exit_code, 0);
            for (const std::string& name : dir.files())
                if (name != "DATA.ZIP") {
                    m.parts.push_back(name);
                    m.part_text[name] = dir.read(name);
                }
            return m;
        }();
        return mail;
    }
};

// A signal while blocks are being written, caught once `caught` holds of the directory. The run may
// still outpace the signal and end first; then it is tried again.
RunResult interrupt_midway(const TempDir& dir, const std::vector<std::string>& args, int signal_number,
                           const std::function<bool(const Names&)>& caught, const std::function<void()>& prepare) {
    RunResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const std::string& name : dir.files()) fs::remove(dir / name);
        prepare();
        RunOptions options;
        options.send_signal = signal_number;
        options.send_when = [&](const RunResult&) { return caught(dir.files()); };
        r = run_vornix(dir.path(), args, "", options);
        if (r.signal != 0) break;
    }
    return r;
}

TEST(Interrupted, ASignalWhileADecodeWritesLeavesNoTemporaryAndNoPartialFile) {
    const LargeMail& mail = LargeMail::get();
    TempDir dir;
    RunResult r = interrupt_midway(
        dir, {"DATA"}, SIGINT, [&](const Names& now) { return now.size() > mail.parts.size(); },
        [&] {
            for (const std::string& name : mail.parts) dir.write(name, mail.part_text.at(name));
        });
    ASSERT_EQ(r.signal, SIGINT) << "the decode always ended before the signal";
    EXPECT_EQ(dir.files(), mail.parts);
}

TEST(Interrupted, ASignalWhileAnEncodeWritesLeavesItsFinishedPartsOnly) {
    const LargeMail& mail = LargeMail::get();
    TempDir dir;
    RunResult r = interrupt_midway(
        dir, {"DATA.ZIP", "-s", "8192"}, SIGTERM, [&](const Names& now) { return now.size() > 3; },
        [&] { dir.write("DATA.ZIP", mail.source); });
    ASSERT_EQ(r.signal, SIGTERM) << "the encode always ended before the signal";
    // DATA.ZIP and the parts finished before the signal, each whole; no DATA.L00, no temporary.
    const Names left = dir.files();
    ASSERT_GE(left.size(), 2U);
    EXPECT_EQ(left.back(), "DATA.ZIP");
    for (std::size_t i = 0; i + 1 < left.size(); ++i) {
        EXPECT_EQ(left[i], mail.parts[i]);
        EXPECT_EQ(fs::file_size(dir / left[i]), mail.part_text.at(mail.parts[i]).size()) << left[i];
    }
}

// The file size limit with SIGXFSZ as the system leaves it: the run ignores the signal itself, so
// the write fails and is reported, and the file the user agreed to replace stays.
TEST(Interrupted, AFileSizeLimitEndsTheRunWithItsMessage) {
    struct Case {
        const char* scene;
        const char* kept;  // the user's file at the output name, answered "y"
        std::string err;
        Names after;
    };
    const Case cases[] = {
        {"decode", "DATA.ZIP", question("DATA.ZIP") + disk_full("DATA.ZIP"), {"DATA.L01", "DATA.L02", "DATA.L03", "DATA.ZIP"}},
        {"encode", "DATA.L01", question("DATA.L01") + disk_full("DATA.L01"), {"DATA.L01", "DATA.ZIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const Scene& s = scene(c.scene);
        TempDir dir;
        Mail::get().put(dir, s.files);
        const std::string before = "the user's own " + std::string(c.kept) + "\n";
        dir.write(c.kept, before);
        RunOptions options;
        options.file_size_limit = 600;  // below the source and each part
        options.sigxfsz_ignored = false;
        RunResult r = run_vornix(dir.path(), s.args, "y\n", options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 14);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.files(), c.after);
        EXPECT_EQ(dir.read(c.kept), before);
    }
}

// A directory the run may read but not write to, holding a restored file of the user's that the
// run may write: the new file cannot be made beside it, and the old one stays whole.
TEST(Interrupted, AReadOnlyDirectoryKeepsTheUsersFile) {
    TempDir dir;
    Mail::get().put(dir, {"DATA.L01"});
    dir.write("DATA.ZIP", own_zip);
    fs::permissions(dir / "DATA.ZIP", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    RunOptions options;
    if (::geteuid() == 0) options.run_as_uid = 65534;  // root writes to any directory
    RunResult r = run_vornix(dir.path(), {"DATA"}, "y\n", options);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.exit_code, 12);
    EXPECT_EQ(r.err, question("DATA.ZIP") + "File  'DATA.ZIP'  cannot be opened: " + std::strerror(EACCES) + "\n");
    EXPECT_EQ(dir.files(), (Names{"DATA.L01", "DATA.ZIP"}));
    EXPECT_EQ(dir.read("DATA.ZIP"), own_zip);
}

}  // namespace
}  // namespace vx::test
