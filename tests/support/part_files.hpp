// Test-side reading of part files and writing of request files, built on the format's own line
// texts and codec, so that a test can state what a correction part must hold and can hand the
// program a request with chosen ranges, counts and damage.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {

// One part file as a reader sees it: the first line as header, the last as trailer (or the one before
// it when the last is a sound check line), every line in between as a data line.
struct DecodedPart {
    bool header_sound = false;  // 77 characters and tag value 8191
    PartHeader header;
    std::string kind;           // the three characters at the end of the header text
    struct DataLine {
        std::uint16_t sequence;  // the value the tag carries (crc13 XOR tag)
        std::string bytes;       // the 72 bytes of the block, filler included
        std::string raw;         // the line as written
    };
    std::vector<DataLine> data;
    std::uint16_t trailer_sequence = 0;
    std::string trailer_text;    // its 72 characters of text
    bool check_sound = false;    // the part ends with a sound check line after its trailer
    PartCheck check;
    std::string sent_name;       // what the name lines at the part's end give, when it has any
    int name_lines = 0;
    std::string header_copy;     // the line before the name lines, when its tag is the header copy's
    bool check_copy_sound = false;  // a sound check line stands right before the header copy
    std::string error;           // empty when every line was 77 characters
};
DecodedPart decode_part(const std::string& text);

// The ranges of a request file as the reader takes them: as many as its header counts.
std::vector<BlockRange> requested_ranges(const std::string& request);

// A request file's contents. By default the header announces ranges.size() ranges.
struct RequestSpec {
    std::string name = "DATA.ZIP";
    std::uint32_t file_time = 0x2A432083;
    std::uint32_t file_size = 0;
    std::uint16_t lines_per_part = 200;
    std::vector<BlockRange> ranges;
    long announced = -1;  // the header's range count; -1: ranges.size()
    std::uint32_t request_time = 0x5D965400;
};

// The lines of the request, each with its newline: the header, the range lines, the two closing lines.
std::vector<std::string> request_lines(const RequestSpec& spec);
std::string request_text(const RequestSpec& spec);

// A part as a writer before the copies wrote it: the copy of its check line and of its header,
// after today's last line, dropped.
std::string as_written_before_copies(const std::string& part);

// A part as a writer without check lines wrote it: the part with its check lines and header copy
// dropped.
std::string without_check_line(const std::string& part);

// A finished text line of `text` (padded or cut to 72 characters) with tag value `sequence`.
std::string text_line(const std::string& text, std::uint16_t sequence);

// `line` with the character at `offset` changed to another character of the same line's kind, so
// that the length stays and the tag no longer fits.
std::string damage_line(std::string line, std::size_t offset = 20);

// The local time given, in seconds since the epoch.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);
// Sets the modification time of `path` to the local time given, to the second.
void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second);
// Sets the modification time of `path` to the local time that the DOS packed `dos_time` stands for.
void set_dos_mtime(const std::string& path, std::uint32_t dos_time);
// Writes a source file as the sender keeps it: of the date and time a request records by default, so
// that a request for it is a request for this very file.
void write_source(const TempDir& dir, const std::string& name, const std::string& bytes,
                  std::uint32_t dos_time = RequestSpec{}.file_time);
// The modification time of `path` in seconds since the epoch.
long long mtime_of(const std::string& path);
// Sets the modification time of `path` to `when`; false when that fails.
bool set_mtime(const std::string& path, std::time_t when);

// Block `block` of `source`: 72 bytes, fewer for the last, none past the end.
std::string block_of(const std::string& source, std::uint32_t block);

// NAME.Lhh / NAME.Chh.
std::string part_name(const std::string& base, char letter, unsigned number);

// The lines of `part` but those at the given indexes.
std::string without_lines(const std::string& part, const std::set<int>& dropped);

// One repair round: the receiver's DATA.ERR goes to the sender, which must serve it (a gtest failure
// otherwise), its correction parts come back, and the receiver decodes again with `argument`.
RunResult serve_and_decode(const TempDir& sender, const TempDir& receiver, const std::string& argument = "DATA.C01");

// A correction part as it must be: the block that opens it and the ranges of blocks it holds.
struct ExpectedPart {
    std::uint32_t base;
    std::vector<BlockRange> blocks;
};

// Checks the whole correction sequence DATA.C01... in directory `dir` against `expected` (gtest failures):
// every header, every data line's sequence number and bytes, every trailer, and that no further
// part and no temporary remain.
void expect_correction(const std::filesystem::path& dir, const std::string& source, const std::vector<ExpectedPart>& expected,
                       std::uint16_t lines_per_part);

}  // namespace vx::test
