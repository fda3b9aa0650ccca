// The console: standard output, the error stream and the keyboard. On a terminal it updates fields
// in place with cursor moves, counted from the row where the program's screen began; when standard output is not a terminal it
// writes plain text only, so that a log holds no control sequence.
#pragma once

#include <cstddef>
#include <cstring>

namespace vx {

class Console {
public:
    virtual ~Console() = default;

    virtual bool is_terminal() const = 0;
    // Takes the cursor's row as row 1 of the program's screen, from which fields are addressed. The
    // screen is not cleared: what the terminal showed before stays in its scrollback. Nothing when
    // not a terminal.
    virtual void begin_screen() = 0;
    // Standard output, buffered.
    virtual void out(const char* text, std::size_t size) = 0;
    // Like out, for text with code page 437 frame characters: box drawing characters on a UTF-8
    // locale, the bytes themselves on a code page 437 one, and + = | on any other.
    virtual void out_cp437(const char* text, std::size_t size) = 0;
    // The error stream; what standard output holds is written out first, so the two keep their order.
    virtual void err(const char* text, std::size_t size) = 0;
    // Writes `text` at (column, row), counted from 1 from the row begin_screen took, and puts the
    // cursor back where it was; a row that has scrolled off the screen is left alone. Updates
    // are gathered and reach the screen at a steady rate, and always before any other output; when
    // not a terminal nothing is written.
    virtual void field(int column, int row, const char* text) = 0;
    // Back to column 1 of the cursor's row, on a terminal; a new line otherwise.
    virtual void to_line_start() = 0;
    // One key, without echo and without waiting for Enter; -1 when the input has ended.
    virtual int read_key() = 0;
    // The answer to a question: its first character, or -1 at the end of input. On a terminal that
    // is one key, and whatever was typed before it or with it up to Enter is dropped, so nothing is
    // left over for the shell; otherwise one line is read.
    virtual int read_answer() { return read_key(); }
    // A progress dot, which on a terminal stops at the end of the cursor's row rather than wrap.
    virtual void dot() { out(".", 1); }
    // Drops keys typed ahead, so that a question is answered by a key pressed after it was asked.
    virtual void discard_input() = 0;
    virtual void flush() = 0;
    // Puts the terminal back as it was found; safe to call more than once.
    virtual void restore() = 0;

    void out(const char* text) { out(text, std::strlen(text)); }
    void err(const char* text) { err(text, std::strlen(text)); }
    void outf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void errf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The process's own console, on standard input, output and error.
Console& system_console();

}  // namespace vx
