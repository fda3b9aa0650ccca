// Gives lines a valid tag with the real line codec, for the campaign's hostile round: one query line
// in, the finished line out (76 characters and the newline), flushed at once.
//
//   T <sequence> <text in hex digits>    a text line, its text blank-filled or cut to 72 characters
//   D <sequence> <block in hex digits>   a data line, its block zero-filled or cut to 72 bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/line_codec.hpp"

int main() {
    char query[4096];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    while (std::fgets(query, sizeof query, stdin)) {
        std::size_t length = std::strlen(query);
        if (length > 0 && query[length - 1] == '\n') query[--length] = 0;
        char* rest = nullptr;
        const unsigned long sequence = std::strtoul(query + (length > 1 ? 2 : length), &rest, 10);
        if (length < 3 || (query[0] != 'T' && query[0] != 'D') || !rest || (*rest != ' ' && *rest != 0)) {
            std::fprintf(stderr, "line_tag: bad query: %s\n", query);
            return 2;
        }
        const char* payload = *rest ? rest + 1 : rest;
        char line[vx::line_buffer_size] = {};
        std::memset(line + 4, query[0] == 'T' ? ' ' : 0, vx::line_payload);
        for (int i = 0; i < vx::line_payload && payload[2 * i] && payload[2 * i + 1]; ++i) {
            const char pair[3] = {payload[2 * i], payload[2 * i + 1], 0};
            line[4 + i] = static_cast<char>(std::strtoul(pair, nullptr, 16));
        }
        vx::encode_line(query[0] == 'T' ? vx::LINE_TEXT : vx::LINE_DATA, line, static_cast<std::uint16_t>(sequence));
        std::fwrite(line, 1, vx::line_length, stdout);
    }
    return 0;
}
