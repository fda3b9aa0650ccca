// File names by DOS 8.3 rules: a drive of 2 characters, a directory of up to 65, a name of up to 8,
// an extension with its dot of up to 4, a whole path of up to 79.
#pragma once

#include <climits>
#include <cstddef>

namespace vx {

constexpr std::size_t drive_capacity = 2;
constexpr std::size_t dir_capacity = 65;
constexpr std::size_t base_name_capacity = 8;
constexpr std::size_t ext_capacity = 4;
constexpr std::size_t dos_path_capacity = 79;

struct SplitName {
    char drive[drive_capacity + 1] = {};
    char dir[dir_capacity + 1] = {};
    char name[base_name_capacity + 1] = {};
    char ext[ext_capacity + 1] = {};
    // True when a piece had to be cut or a character replaced: the pieces then name another file
    // than the path, and the path must be opened as it was typed.
    bool altered = false;
};

// Splits `path`: the drive is a letter and a colon at the start; the directory runs to the last
// backslash, slash or colon; the extension starts at the last dot after it. Each piece is cut to its
// capacity, and in the name and extension a character that an 8.3 name cannot hold becomes '_'.
SplitName split_path(const char* path);

// The 8.3 name the encoder records for a file named `file_name` (the last piece of a path): upper
// case, cut and made DOS-safe by split_path, a leading dot or minus taken as '_'. `out` holds 14
// bytes.
void recorded_name_of(const char* file_name, char* out);

// ASCII letters a to z upper-cased, in place.
void upper_case(char* text);

// Whether `name` is a plain file name that stays in the current directory: not empty, not "." or
// "..", and without slash, backslash or colon.
bool is_plain_file_name(const char* name);

// A name as it may be printed: every control byte shown as a caret and a letter (ESC as ^[, DEL as
// ^?), so that no name can move the cursor, clear the screen or start a line of its own.
struct PrintableName {
    char text[2 * PATH_MAX + 1];
};
PrintableName printable_name(const char* name);

}  // namespace vx
