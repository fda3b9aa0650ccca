/*
 * Encodes bytes as text fit for a mail body, in base64 or quoted-printable, each function building
 * its result in one pass over the input.
 */
#include "tests/support/mail_text.hpp"

#include <cstdio>
#include <cstring>

namespace vx::test {

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number, cut into four 6-bit digits; "M" alone gives
        // 0x4D0000, hence "TQ==".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
        if (out.size() % 77 == 76) out += '\n';
    }
    return out + "\n";
}

std::string quoted_printable(const std::string& bytes) {
    std::string out, line;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += line + "\n";
            line.clear();
            continue;
        }
        char piece[4];
        std::snprintf(piece, sizeof piece, c >= 0x80 || c == '=' ? "=%02X" : "%c", c);
        // Stopping at 75 characters leaves room for the "=" of a soft break, and an =XX piece
        // moves to the next line whole.
        if (line.size() + std::strlen(piece) > 75) {
            out += line + "=\n";
            line.clear();
        }
        line += piece;
    }
    return out + line;
}

}  // namespace vx::test
