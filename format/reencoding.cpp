#include "format/reencoding.hpp"

#include <cstring>

namespace vx {
namespace {

// Decodes one character of strict UTF-8 at `text[i]`, advancing `i`; -1 for anything that is not the
// shortest form of a character of the Basic Multilingual Plane outside the surrogates (no reading
// has a byte for a character beyond it).
long next_character(const unsigned char* text, std::size_t length, std::size_t& i) {
    const unsigned lead = text[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    auto continuation = [&](std::size_t at) { return at < length && (text[at] & 0xC0U) == 0x80U; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(i + 1)) return -1;
        long c = ((lead & 0x1FL) << 6) | (text[i + 1] & 0x3FL);
        i += 2;
        return c;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2)) return -1;
        long c = ((lead & 0x0FL) << 12) | ((text[i + 1] & 0x3FL) << 6) | (text[i + 2] & 0x3FL);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return -1;
        i += 3;
        return c;
    }
    return -1;
}

}  // namespace

int map_back_line(Reading reading, const char* text, std::size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    if (length == 0 || in[length - 1] != '\n') return -1;
    const std::size_t end = length - 1;
    std::size_t i = 0;
    if (end >= 3 && std::memcmp(in, "\xEF\xBB\xBF", 3) == 0) i = 3;
    int count = 0;
    while (i < end) {
        const long c = next_character(in, end, i);
        if (c < 0 || count == 76) return -1;
        const int byte = byte_of(reading, static_cast<char32_t>(c));
        if (byte < 0) return -1;
        out[count++] = static_cast<char>(byte);
    }
    if (count != 76) return -1;
    out[76] = '\n';
    out[77] = 0;
    return 77;
}

int map_back_text(Reading reading, const char* text, std::size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    int count = 0;
    bool wide = false;
    while (i < length) {
        wide = wide || in[i] >= 0x80;
        const long c = next_character(in, length, i);
        if (c < 0) return -1;
        const int byte = byte_of(reading, static_cast<char32_t>(c));
        if (byte < 0) return -1;
        out[count++] = static_cast<char>(byte);
    }
    return wide ? count : -1;
}

LineLook line_look(const char* line, std::size_t length) {
    static constexpr char mark[] = " VORNIX ";
    constexpr std::size_t mark_length = sizeof mark - 1;
    // The program's word, two characters (the version, or the trailer's "--") and a blank, behind a
    // tag of four characters grown to at most four times its size, with no blank in it.
    for (std::size_t at = 4; at <= 16 && at + mark_length + 3 <= length; ++at) {
        // A blank ends a grown tag; the first tag character may itself have become one (0xA0 stripped).
        if (at > 4 && line[at - 1] == ' ') break;
        if (std::memcmp(line + at, mark, mark_length) != 0 || line[at + mark_length + 2] != ' ') continue;
        if (at >= 6) return LineLook::reencoded_otherwise;
        // Characters 2 and 3 of every text line are the digit 0, 0xF9: stripped, "y"; replaced, "?".
        if (at > 4 || length != 77) return LineLook::ordinary;
        const bool lost = static_cast<unsigned char>(line[2]) < 0x80 && static_cast<unsigned char>(line[3]) < 0x80;
        return lost ? LineLook::lost_eighth_bit : LineLook::ordinary;
    }
    return LineLook::ordinary;
}

}  // namespace vx
