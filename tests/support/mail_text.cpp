/*
 * Rewrites bytes as base64 or quoted-printable, and breaks long lines the way format=flowed or a
 * folding filter does. The two encoders walk the bytes themselves; the two line breakers take
 * their lines from each_line, which also tells whether a newline ended the line, so a last line
 * without one stays without. Each function builds its result in a local string, and they share no
 * state.
 */
#include "tests/support/mail_text.hpp"

#include <cstdio>
#include <cstring>

namespace vx::test {

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Without the cast a negative char would sign-extend past the 24 bits in use, and v >> 18
        // would index outside the table.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        // A short group still fills four places: "M" alone gives 0x4D0000 and so "TQ==".
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
        // The size counts the newlines already written, so lines fill up 77 apart: at 76, at 153
        // and so on.
        if (out.size() % 77 == 76) out += '\n';
    }
    return out + "\n";
}

std::string quoted_printable(const std::string& bytes) {
    std::string out, line;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            // A space that ends a line is written =20, or a transport's trimming would take it.
            if (!line.empty() && line.back() == ' ') line.replace(line.size() - 1, 1, "=20");
            out += line + "\n";
            line.clear();
            continue;
        }
        char piece[4];
        std::snprintf(piece, sizeof piece, c >= 0x80 || c == '=' ? "=%02X" : "%c", c);
        // 75 leaves room for the "=" of the soft break. A piece is added whole, so no =XX is split
        // across lines.
        if (line.size() + std::strlen(piece) > 75) {
            out += line + "=\n";
            line.clear();
        }
        line += piece;
    }
    return out + line;
}

namespace {

// A newline ends a line and opens no further one: "a\n" makes one call, empty text none.
template <class Each>
void each_line(const std::string& text, Each&& each) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        each(text.substr(at, end - at), ended);
        at = end + 1;
    }
}

}  // namespace

std::string flowed(const std::string& text, std::size_t width, bool delete_space) {
    std::string out;
    each_line(text, [&](std::string line, bool ended) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '>' || line.rfind("From ", 0) == 0)) line = " " + line;
        while (line.size() > width) {
            // With delete_space the cut stops one short of the width, for the space that marks the
            // break: width 10 puts nine characters and that space on a line.
            std::size_t cut = delete_space ? width - 1 : line.rfind(' ', width - 1);
            if (cut == std::string::npos || cut == 0) break;
            if (!delete_space) ++cut;  // the space ends the piece
            out += line.substr(0, cut) + (delete_space ? " \n" : "\n");
            line = line.substr(cut);
            // A piece that now opens with a space or ">" is stuffed like a line.
            if (!line.empty() && (line[0] == ' ' || line[0] == '>')) line = " " + line;
        }
        out += line + (ended ? "\n" : "");
    });
    return out;
}

std::string folded(const std::string& text, std::size_t width, Fold fold) {
    std::string out;
    each_line(text, [&](std::string line, bool ended) {
        const bool at_space = fold == Fold::before_space || fold == Fold::space_dropped || fold == Fold::space_doubled;
        while (line.size() > width) {
            std::size_t cut = width;
            if (fold == Fold::characters) {
                std::size_t characters = 0;
                for (cut = 0; cut < line.size(); ++cut) {
                    // Continuation bytes (10xxxxxx) are not counted, so the cut falls on the first
                    // byte of a character and never inside one.
                    if ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) continue;
                    if (characters++ == width) break;
                }
                if (cut >= line.size()) break;
            }
            if (at_space) {
                // Searching from width - 1 keeps the piece below the width, which leaves room for
                // the extra space of space_doubled. "alpha beta gamma" at width 12 is cut at 10,
                // before " gamma".
                cut = line.rfind(' ', width - 1);
                if (cut == std::string::npos || cut == 0) break;  // no space to fold at: the line stays long
            }
            std::string rest = line.substr(cut);
            out += line.substr(0, cut);
            if (fold == Fold::space_doubled) out += ' ';
            out += '\n';
            if (fold == Fold::space_dropped) rest = rest.substr(1);
            // The added space counts towards the next piece: "abcdefgh" at width 4 becomes "abcd",
            // " efg", " h".
            if (fold == Fold::indented) rest = " " + rest;
            if (rest.size() >= line.size()) break;  // no shorter for it: leave it
            line = rest;
        }
        out += line + (ended ? "\n" : "");
    });
    return out;
}

}  // namespace vx::test
