// Decodes lines the way the decoder does, for the damage campaign: one query line in (the raw line
// without its newline), one answer line out, flushed at once so that a script can talk to it.
//
//   <length> <data value> <text value> <decoded block as 144 hex digits>
//
// `length` counts the newline, as the decoder's line reader does. The data value is what the line
// sequencer adds to a part's base block; the text value is what the header search compares with 8191.
// Both are given for every line, of any length; only 77 is a length the decoder decodes.
#include <cstdio>
#include <cstring>

#include "format/line_codec.hpp"

int main() {
    char raw[4096];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int length = 0;
    int c;
    while ((c = std::getchar()) != EOF) {
        if (c != '\n') {
            if (length < static_cast<int>(sizeof raw)) raw[length] = static_cast<char>(c);
            ++length;
            continue;
        }
        char data[vx::line_buffer_size] = {};
        char text[vx::line_buffer_size] = {};
        const int kept = length < vx::line_length - 1 ? length : vx::line_length - 1;
        std::memcpy(data, raw, static_cast<std::size_t>(kept));
        data[kept] = '\n';
        std::memcpy(text, data, sizeof text);
        const unsigned data_value = vx::decode_line(vx::LINE_DATA, data);
        const unsigned text_value = vx::decode_line(vx::LINE_TEXT, text);
        std::printf("%d %u %u ", length + 1, data_value, text_value);
        for (int i = 4; i < 4 + vx::line_payload; ++i)
            std::printf("%02x", static_cast<unsigned char>(data[i]));
        std::printf("\n");
        length = 0;
    }
    return 0;
}
