// The program with its fast paths against the same program with them forced off: the scalar kernels
// (as a CPU without AVX2 runs them) and, further, the writer and the decoder going line by line. Over
// a table of sizes, lines per part and damaged parts, every run must leave the same exit code, the
// same standard output and error stream, and the same files, byte for byte but for the times they
// were made, through the encode, the decode, the serving of its request and the decode with the
// correction parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx::test {
namespace {

using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

struct Outcome {
    RunResult result;
    Files files;
};

const std::vector<std::string>& programs() {
    static const std::vector<std::string> all{vornix_binary(), VORNIX_SCALAR_BINARY_PATH, VORNIX_LINE_BY_LINE_BINARY_PATH};
    return all;
}

Outcome run_in_fresh_dir(const std::string& program, const Files& given, const std::vector<std::string>& args) {
    TempDir dir;
    // Each file of one date, the same in every run: a source written anew for each run is still the
    // version its parts and requests record, however much later the run comes.
    for (const auto& [name, content] : given) {
        dir.write(name, content);
        set_local_mtime((dir / name).string(), 2024, 6, 11, 12, 0, 0);
    }
    RunOptions options;
    options.binary = program;
    Outcome o;
    o.result = run_vornix(dir.path(), args, "", options);
    for (const std::string& name : dir.files()) o.files[name] = dir.read(name);
    return o;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether two files are one but for the times they were made, which parts, requests and correction
// parts carry to two seconds: line for line equal, or text lines of one tag value whose texts differ
// only within runs of eight hex digits, each run of the first standing for the same run of the second
// throughout. Two runs of the programs that straddle such a tick then still agree.
bool equal_but_times(const std::string& a, const std::string& b) {
    const Lines la = lines_of(a), lb = lines_of(b);
    if (la.size() != lb.size()) return false;
    std::map<std::string, std::string> time_of;
    for (std::size_t i = 0; i < la.size(); ++i) {
        if (la[i] == lb[i]) continue;
        if (la[i].size() != static_cast<std::size_t>(line_length) || lb[i].size() != la[i].size() ||
            la[i].compare(4, 8, " VORNIX ") != 0)
            return false;
        std::string ca = la[i], cb = lb[i];
        if (decode_line(LINE_TEXT, ca.data()) != decode_line(LINE_TEXT, cb.data())) return false;
        const std::size_t text_end = static_cast<std::size_t>(line_length) - 1;
        for (std::size_t at = 4; at < text_end;) {
            if (!is_hex_digit(la[i][at]) || !is_hex_digit(lb[i][at])) {
                if (la[i][at] != lb[i][at]) return false;
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < text_end && is_hex_digit(la[i][end]) && is_hex_digit(lb[i][end])) ++end;
            const std::string ra = la[i].substr(at, end - at), rb = lb[i].substr(at, end - at);
            if (ra != rb) {
                if (ra.size() != 8) return false;
                auto [known, fresh] = time_of.emplace(ra, rb);
                if (!fresh && known->second != rb) return false;
            }
            at = end;
        }
    }
    return true;
}

std::string differences(const Outcome& a, const Outcome& b) {
    std::string d;
    if (a.result.exit_code != b.result.exit_code)
        d += "exit " + std::to_string(a.result.exit_code) + " vs " + std::to_string(b.result.exit_code) + "; ";
    if (a.result.out != b.result.out) d += "stdout differs; ";
    if (a.result.err != b.result.err) d += "stderr differs: [" + a.result.err + "] vs [" + b.result.err + "]; ";
    for (const auto& [name, content] : a.files) {
        auto other = b.files.find(name);
        if (other == b.files.end()) d += name + " only in the first; ";
        else if (other->second != content && !equal_but_times(content, other->second)) d += name + " differs; ";
    }
    for (const auto& [name, content] : b.files)
        if (!a.files.count(name)) d += name + " only in the second; ";
    return d;
}

// Runs every program on the same files and expects them to agree; returns the fast program's outcome.
Outcome run_all_alike(const Files& given, const std::vector<std::string>& args, const std::string& what) {
    std::vector<Outcome> outcomes;
    for (const std::string& program : programs()) outcomes.push_back(run_in_fresh_dir(program, given, args));
    std::string found;
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        const std::string d = differences(outcomes[0], outcomes[i]);
        if (!d.empty()) found += programs()[i] + ": " + d;
    }
    if (found.empty()) return outcomes[0];
    ADD_FAILURE() << what << ": " << found;
    return {};
}

Files parts_of(const Files& files, char letter) {
    Files parts;
    for (const auto& [name, content] : files)
        if (name.size() == 8 && name.compare(0, 6, std::string("DATA.") + letter) == 0 && name.substr(6) != "00")
            parts[name] = content;
    return parts;
}

// Damage done to the lines of one part (header first, trailer last), as mailboxes do it.
using Damage = std::function<void(Lines&)>;

void corrupt(Lines& l, std::size_t i, std::size_t at, char c) {
    if (i < l.size() && at < l[i].size()) l[i][at] = c;
}

void crlf(Lines& l) {
    for (std::string& line : l)
        if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
}

// The part as the base64 attachment of a message, one of whose lines of base64 is also, by its
// characters, the data line of the block that the decoder waits for when the file stands at it.
// Only the text that the mail reader yields is the part: that line must not be taken as a block.
void attached_with_base64_impostor(Lines& l) {
    const std::size_t block = 20;  // after its data line the impostor stands next in the file
    if (l.size() < block + 4) return;
    Lines body = lines_of(base64(join_lines(l)));
    // The header line and blocks 0 to `block` fill the part's first 77 (block + 2) bytes; the
    // base64 line that holds the last of them has been read when that block is taken.
    const std::size_t next = (static_cast<std::size_t>(line_length) * (block + 2) - 1) / 57 + 1;
    std::string impostor(76, 'A');
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bool found = false;
    for (std::size_t t = 0; t < std::size_t{1} << 24 && !found; ++t) {
        for (std::size_t i = 0, v = t; i < 4; ++i, v /= 64) impostor[i] = digits[v % 64];
        found = line_value(impostor + "\n", LINE_DATA) == block + 1;
    }
    ASSERT_TRUE(found) << "no tag of base64 characters reads as block " << block + 1;
    body[next] = impostor + "\n";
    l = {"From: sender@example.org\n", "MIME-Version: 1.0\n", "Content-Type: multipart/mixed; boundary=\"b2\"\n",
         "\n", "--b2\n", "Content-Type: application/octet-stream\n", "Content-Transfer-Encoding: base64\n",
         "Content-Disposition: attachment; filename=\"DATA.L01\"\n", "\n"};
    l.insert(l.end(), body.begin(), body.end());
    l.push_back("--b2--\n");
}

struct DamageCase {
    const char* name;
    Damage damage;  // done to every part when `every_part`, else to the first
    bool every_part = false;
};

const DamageCase damages[] = {
    {"none", [](Lines&) {}},
    {"a line deleted", [](Lines& l) { if (l.size() > 6) l.erase(l.begin() + 5); }},
    {"a stretch repeated", [](Lines& l) { if (l.size() > 8) l.insert(l.begin() + 7, l.begin() + 2, l.begin() + 6); }},
    {"two lines swapped", [](Lines& l) { if (l.size() > 5) std::swap(l[3], l[4]); }},
    {"a character corrupted", [](Lines& l) { corrupt(l, 4, 30, '*'); corrupt(l, l.size() - 3, 50, 'Q'); }},
    {"a line truncated", [](Lines& l) { if (l.size() > 4) l[3] = l[3].substr(0, 40) + "\n"; }},
    {"a line one character too long", [](Lines& l) { if (l.size() > 5 && l[5].size() == 77) l[5].insert(76, 1, l[5][0]); }},
    {"a blank line inserted", [](Lines& l) { if (l.size() > 3) l.insert(l.begin() + 2, "\n"); }},
    {"CR LF line ends", crlf, true},
    {"mail headers and a footer",
     [](Lines& l) {
         l.insert(l.begin(), {"From: sender@example.org\n", "Subject: part\n", "\n"});
         l.push_back("-- \n");
         l.push_back("sent through a mailbox\n");
     },
     true},
    {"every kind at once",
     [](Lines& l) {
         if (l.size() < 12) return;
         std::swap(l[8], l[9]);
         l.insert(l.begin() + 6, l.begin() + 1, l.begin() + 3);
         l.erase(l.begin() + 4);
         corrupt(l, 2, 10, ' ');
         crlf(l);
     },
     true},
    {"some lines re-encoded as UTF-8",
     [](Lines& l) {
         for (std::size_t i = 2; i + 1 < l.size(); i += 7) l[i] = reencoded(l[i], i % 2 ? READING_CP437 : READING_LATIN1);
     },
     true},
    {"the trailer lost", [](Lines& l) { if (l.size() > 2) l.pop_back(); }},
    // Read through the mail reader, which reads the file ahead of the lines it yields.
    {"the 8-bit attachment of a multipart message",
     [](Lines& l) {
         corrupt(l, 3, 20, '#');
         l.insert(l.begin(), {"From: sender@example.org\n", "MIME-Version: 1.0\n",
                              "Content-Type: multipart/mixed; boundary=\"b1\"\n", "\n", "--b1\n",
                              "Content-Type: text/plain\n", "\n", "the part is attached\n", "--b1\n",
                              "Content-Type: text/plain; charset=cp437\n", "Content-Transfer-Encoding: 8bit\n",
                              "Content-Disposition: attachment; filename=\"DATA.L01\"\n", "\n"});
         l.push_back("--b1--\n");
     },
     true},
    {"a base64 attachment with a line of base64 that reads as a data line", attached_with_base64_impostor},
    // Every request then spans the end of one part and the start of the next, and so does a part of
    // the correction that serves it.
    {"the first and the last four data lines of every part lost",
     [](Lines& l) {
         auto trailer = std::find_if(l.begin(), l.end(), [](const std::string& t) { return t.compare(4, 11, " VORNIX -- ") == 0; });
         if (trailer - l.begin() < 10) return;
         l.erase(trailer - 4, trailer);
         l.erase(l.begin() + 1, l.begin() + 5);
     },
     true},
};

struct SizeCase {
    std::size_t size;
    std::vector<std::string> options;  // after the file name
};

const SizeCase sizes[] = {{1, {}},
                          {72, {}},
                          {73, {"-s", "10"}},
                          {14400, {}},
                          {14401, {}},
                          {30000, {"-s", "37"}},
                          {100001, {}},
                          {250000, {"-s", "8192"}},
                          {40000, {"-s", "105"}},
                          {40000, {"-s", "107", "-r", "10"}},
                          {20000, {"-r", "25"}}};

std::vector<std::string> encode_args(const SizeCase& s) {
    std::vector<std::string> args{"DATA.BIN"};
    args.insert(args.end(), s.options.begin(), s.options.end());
    return args;
}

Files damaged(const Files& parts, const DamageCase& d) {
    Files out = parts;
    bool first = true;
    for (auto& [name, content] : out) {
        if (first || d.every_part) {
            Lines lines = lines_of(content);
            d.damage(lines);
            content = join_lines(lines);
        }
        first = false;
    }
    return out;
}

TEST(FastPaths, EveryRunLeavesWhatTheLineByLinePathsLeave) {
    unsigned seed = 1;
    for (const SizeCase& s : sizes) {
        const std::string source = random_bytes(s.size, seed++);
        std::string label = std::to_string(s.size) + " bytes";
        for (const std::string& option : s.options) label += " " + option;
        const Outcome encoded = run_all_alike({{"DATA.BIN", source}}, encode_args(s), label + ": encode");
        const Files parts = parts_of(encoded.files, 'L');
        ASSERT_FALSE(parts.empty()) << label;

        for (const DamageCase& d : damages) {
            const std::string what = label + ", " + d.name;
            const Files sent = damaged(parts, d);
            const Outcome decoded = run_all_alike(sent, {"DATA"}, what + ": decode");
            auto request = decoded.files.find("DATA.ERR");
            if (request == decoded.files.end()) continue;

            const Outcome served = run_all_alike({{"DATA.BIN", source}, {"DATA.ERR", request->second}}, {"DATA.ERR"},
                                                 what + ": serve");
            Files both = sent;
            for (const auto& [name, content] : parts_of(served.files, 'C')) both[name] = content;
            run_all_alike(both, {"DATA"}, what + ": decode with the correction");
        }
    }
}

// Blocks beyond one buffer's run, in a sequence read as the correction of another, and a merge.
TEST(FastPaths, TwoSequencesAndAMergeLeaveWhatTheLineByLinePathsLeave) {
    const std::string source = random_bytes(60000, 99);
    const Outcome encoded = run_all_alike({{"DATA.BIN", source}}, {"DATA.BIN", "-s", "300"}, "encode");
    const Files parts = parts_of(encoded.files, 'L');
    // Two damaged copies: the primary loses a stretch, the correction its first lines, so blocks come
    // from both.
    Files primary = parts, both;
    Lines first = lines_of(primary.begin()->second);
    first.erase(first.begin() + 100, first.begin() + 160);
    primary.begin()->second = join_lines(first);
    both = primary;
    for (const auto& [name, content] : parts) {
        Lines lines = lines_of(content);
        lines.erase(lines.begin() + 1, lines.begin() + 40);
        std::string c = name;
        c[5] = 'C';
        both[c] = join_lines(lines);
    }
    run_all_alike(both, {"DATA.C01"}, "decode of two sequences");
    run_all_alike(both, {"DATA", "-m"}, "merge of two sequences");
}

}  // namespace
}  // namespace vx::test
