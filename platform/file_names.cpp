/*
 * Cuts a path into drive, directory, name and extension of fixed size, and derives from them the
 * short name to record. One flag gathers every cut and replacement across the pieces; while it
 * stays false, the four pieces joined in order give the path back. The remaining functions check
 * or rewrite a single name and keep no state.
 */
#include "platform/file_names.hpp"

#include <cstdio>
#include <cstring>

namespace vx {
namespace {

bool fits_dos_name(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// `out` needs capacity + 1 bytes for the terminator. `altered` is only ever set here, so one flag
// can serve several calls.
void copy_cut(char* out, std::size_t capacity, const char* from, std::size_t length, bool& altered) {
    if (length > capacity) {
        length = capacity;
        altered = true;
    }
    std::memcpy(out, from, length);
    out[length] = 0;
}

void make_dos_safe(char* piece, std::size_t from, bool& altered) {
    for (std::size_t i = from; piece[i]; ++i) {
        if (!fits_dos_name(static_cast<unsigned char>(piece[i]))) {
            piece[i] = '_';
            altered = true;
        }
    }
}

}  // namespace

SplitName split_path(const char* path) {
    SplitName s;
    std::size_t length = std::strlen(path);
    if (length > dos_path_capacity) s.altered = true;
    std::size_t pos = 0;
    if (length >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        copy_cut(s.drive, drive_capacity, path, 2, s.altered);
        pos = 2;
    }
    std::size_t name_start = pos;
    for (std::size_t i = pos; i < length; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') name_start = i + 1;
    copy_cut(s.dir, dir_capacity, path + pos, name_start - pos, s.altered);
    // With no dot the extension stays empty. "archive.tar.gz" splits at its last dot: the name
    // "archive.tar" is cut to "archive.", whose dot then becomes '_', giving "archive_" and ".gz".
    std::size_t ext_start = length;
    for (std::size_t i = name_start; i < length; ++i)
        if (path[i] == '.') ext_start = i;
    copy_cut(s.name, base_name_capacity, path + name_start, ext_start - name_start, s.altered);
    copy_cut(s.ext, ext_capacity, path + ext_start, length - ext_start, s.altered);
    make_dos_safe(s.name, 0, s.altered);
    // Starts at 1 to keep the extension's own dot, which fits_dos_name would refuse.
    make_dos_safe(s.ext, 1, s.altered);
    return s;
}

void recorded_name_of(const char* file_name, char* out) {
    const char* name = file_name;
    for (const char* p = file_name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    char visible[PATH_MAX];
    std::snprintf(visible, sizeof visible, "%s", name);
    // Must come before the split: ".profile" would otherwise be all extension with an empty name,
    // where now it gives "_PROFILE".
    if (visible[0] == '.' || visible[0] == '-') visible[0] = '_';
    upper_case(visible);
    const SplitName split = split_path(visible);
    std::snprintf(out, 14, "%s%s", split.name, split.ext);
}

void upper_case(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

bool is_plain_file_name(const char* name) {
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

PrintableName printable_name(const char* name) {
    PrintableName p;
    std::size_t n = 0;
    // Leaves room for a two-byte caret form and the terminator; a longer name is cut.
    for (; *name && n + 2 < sizeof p.text; ++name) {
        const unsigned char c = static_cast<unsigned char>(*name);
        if (c < 0x20 || c == 0x7F) {
            p.text[n++] = '^';
            // Flipping this bit serves both cases: 0x1B becomes 0x5B '[', and 0x7F becomes 0x3F
            // '?'.
            p.text[n++] = static_cast<char>(c ^ 0x40);
        } else {
            p.text[n++] = *name;
        }
    }
    p.text[n] = 0;
    return p;
}

}  // namespace vx
