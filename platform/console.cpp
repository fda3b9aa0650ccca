#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/ioctl.h>

#include <termios.h>
#include <unistd.h>

#include "platform/interrupt.hpp"

namespace vx {

namespace {

// printf into a line-sized buffer, or into one of the text's own size when it is longer (a message
// that quotes a long path keeps all of it).
template <typename Sink>
void print_formatted(Sink sink, const char* format, va_list args) {
    char text[1024];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= static_cast<int>(sizeof text)) {
        std::string long_text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        sink(long_text.data(), static_cast<std::size_t>(n));
    } else if (n > 0) {
        sink(text, static_cast<std::size_t>(n));
    }
    va_end(again);
}

}  // namespace

void Console::outf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_formatted([this](const char* t, std::size_t n) { out(t, n); }, format, args);
    va_end(args);
}

void Console::errf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_formatted([this](const char* t, std::size_t n) { err(t, n); }, format, args);
    va_end(args);
}

namespace {

termios saved_termios;
volatile std::sig_atomic_t raw_mode_on = 0;

void leave_raw_mode() {
    if (raw_mode_on) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        raw_mode_on = 0;
    }
}

enum class Charset { utf8, cp437, other };

// The character set of the locale, from the first of LC_ALL, LC_CTYPE and LANG that is set: what
// follows its dot names it ("de_DE.UTF-8", "en_US.utf8", "ru_RU.CP437"; "C" has none).
Charset locale_charset() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const char* dot = std::strchr(value, '.');
        std::string set;
        for (const char* p = dot ? dot + 1 : value; *p && *p != '@'; ++p)
            if (*p != '-' && *p != '_') set += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
        if (set == "UTF8") return Charset::utf8;
        if (set == "CP437" || set == "IBM437" || set == "437") return Charset::cp437;
        return Charset::other;
    }
    return Charset::other;
}

long long monotonic_ms() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

class SystemConsole final : public Console {
public:
    using Console::err;
    using Console::out;

    SystemConsole() {
        terminal_ = ::isatty(STDOUT_FILENO) == 1;
        input_terminal_ = ::isatty(STDIN_FILENO) == 1;
        error_terminal_ = ::isatty(STDERR_FILENO) == 1;
        charset_ = locale_charset();
        winsize size{};
        if (terminal_ && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width_ = size.ws_col;
        if (terminal_ && size.ws_row > 0) height_ = size.ws_row;
        // An interrupt while a key is awaited must not leave the terminal without echo.
        on_interrupt(leave_raw_mode);
    }
    ~SystemConsole() override {
        flush();
        restore();
    }

    bool is_terminal() const override { return terminal_; }

    void begin_screen() override {
        if (!terminal_) return;
        write_fields();
        row_ = 0;
        column_ = 0;
    }

    void out(const char* text, std::size_t size) override {
        write_fields();
        append(text, size);
        if (!terminal_) return;
        // Progress reaches the screen as it is made: each line as it starts, and the dots behind it
        // at a steady rate rather than one by one.
        const bool new_line = track_column(text, size);
        long long now = monotonic_ms();
        if (new_line || now - last_out_flush_ >= flush_interval_ms) {
            flush_buffer();
            last_out_flush_ = now;
        }
    }

    void out_cp437(const char* text, std::size_t size) override {
        write_fields();
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            const char* box = charset_ == Charset::cp437 ? nullptr : box_character(c, charset_ == Charset::utf8);
            if (box)
                append(box, std::strlen(box));
            else
                append(&text[i], 1);
        }
        if (terminal_) track_column(text, size);
    }

    void err(const char* text, std::size_t size) override {
        flush();
        write_all(STDERR_FILENO, text, size);
        // The error stream on the same terminal moves the cursor too.
        if (terminal_ && error_terminal_) track_column(text, size);
    }

    void field(int column, int row, const char* text) override {
        if (!terminal_) return;
        Field* slot = nullptr;
        for (int i = 0; i < field_count_; ++i)
            if (fields_[i].column == column && fields_[i].row == row) slot = &fields_[i];
        if (!slot) {
            if (field_count_ == max_fields) write_fields();
            slot = &fields_[field_count_++];
            slot->column = column;
            slot->row = row;
        }
        std::size_t n = std::strlen(text);
        if (n >= sizeof slot->text) n = sizeof slot->text - 1;
        std::memcpy(slot->text, text, n);
        slot->text[n] = 0;
        // The clock is looked at only now and then: a field update is on the decoder's hot path.
        if (++updates_since_check_ >= 64) {
            updates_since_check_ = 0;
            long long now = monotonic_ms();
            if (now - last_field_write_ >= flush_interval_ms) {
                write_fields();
                flush_buffer();
                last_field_write_ = now;
            }
        }
    }

    void to_line_start() override { out(terminal_ ? "\r" : "\n"); }

    int read_key() override {
        flush();
        unsigned char c = 0;
        if (!input_terminal_) return read_byte(c) ? c : -1;
        if (!enter_raw_mode()) return -1;
        bool got = read_byte(c);
        leave_raw_mode();
        return got ? c : -1;
    }

    int read_answer() override {
        flush();
        unsigned char c = 0;
        // Without a screen to answer on, or from a pipe: a line, of which the first character counts.
        // The terminal's modes stay untouched, so that a pager reading the same terminal keeps its own.
        if (!input_terminal_ || !terminal_) {
            if (!read_byte(c)) return -1;
            const int answer = c;
            while (c != '\n' && read_byte(c)) {
            }
            return answer;
        }
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        if (!enter_raw_mode()) return -1;
        if (!read_byte(c)) {
            leave_raw_mode();
            return -1;
        }
        const int answer = c;
        // The rest of a word typed as the answer ("yes" and Enter) goes with it: keys that follow
        // within half a second of each other, up to Enter.
        termios drain = saved_termios;
        drain.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        drain.c_cc[VMIN] = 0;
        drain.c_cc[VTIME] = 5;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &drain);
        for (int taken = 0; c != '\n' && c != '\r' && taken < 64 && read_byte(c); ++taken) {
        }
        leave_raw_mode();
        return answer;
    }

    void discard_input() override {
        if (input_terminal_) ::tcflush(STDIN_FILENO, TCIFLUSH);
    }

    void dot() override {
        if (terminal_ && column_ >= width_) return;
        out(".", 1);
    }

    void flush() override {
        write_fields();
        flush_buffer();
    }

    void restore() override { leave_raw_mode(); }

private:
    static constexpr int max_fields = 16;
    static constexpr long long flush_interval_ms = 40;
    struct Field {
        int column, row;
        char text[24];
    };

    // The double-line frame of the banner, as box drawing characters or in plain ASCII.
    static const char* box_character(unsigned char c, bool utf8) {
        switch (c) {
            case 0xC9: return utf8 ? "\u2554" : "+";
            case 0xCD: return utf8 ? "\u2550" : "=";
            case 0xBB: return utf8 ? "\u2557" : "+";
            case 0xBA: return utf8 ? "\u2551" : "|";
            case 0xC8: return utf8 ? "\u255A" : "+";
            case 0xBC: return utf8 ? "\u255D" : "+";
            default: return nullptr;
        }
    }

    // Keys one at a time without echo; a read waits for one key, however long it takes.
    bool enter_raw_mode() {
        if (::tcgetattr(STDIN_FILENO, &saved_termios) != 0) return false;
        termios raw = saved_termios;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_mode_on = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        return true;
    }

    static bool read_byte(unsigned char& c) {
        ssize_t n;
        do n = ::read(STDIN_FILENO, &c, 1);
        while (n < 0 && errno == EINTR);
        return n == 1;
    }

    // Where the cursor stands after `text`, for the dots that must not wrap: a printed character
    // moves it one column (the first after a full row starts the next), a line end to column 0.
    // Returns whether `text` holds a newline.
    bool track_column(const char* text, std::size_t size) {
        bool new_line = false;
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n' || c == '\r') {
                new_line = new_line || c == '\n';
                if (c == '\n') ++row_;
                column_ = 0;
            } else if (c == '\t') {
                column_ = column_ >= width_ ? 8 : (column_ / 8 + 1) * 8;
                if (column_ > width_) column_ = width_;
            } else if (c == 0x1b || c == '\a' || (c & 0xC0) == 0x80) {
                // no column of its own
            } else {
                if (column_ >= width_) {
                    column_ = 0;
                    ++row_;
                }
                ++column_;
            }
        }
        return new_line;
    }

    void append(const char* text, std::size_t size) {
        while (size > 0) {
            if (used_ == sizeof buffer_) flush_buffer();
            std::size_t take = sizeof buffer_ - used_;
            if (take > size) take = size;
            std::memcpy(buffer_ + used_, text, take);
            used_ += take;
            text += take;
            size -= take;
        }
    }

    void write_fields() {
        if (field_count_ == 0) return;
        char text[80];
        for (int i = 0; i < field_count_; ++i) {
            // Rows counted up from the cursor's, which is row_ + 1 of the program's screen.
            const int up = row_ + 1 - fields_[i].row;
            if (up >= height_) continue;
            char move[16] = "";
            if (up > 0) std::snprintf(move, sizeof move, "\x1b[%dA", up);
            if (up < 0) std::snprintf(move, sizeof move, "\x1b[%dB", -up);
            int n = std::snprintf(text, sizeof text, "\x1b" "7%s\x1b[%dG%s\x1b" "8", move, fields_[i].column,
                                  fields_[i].text);
            if (n > 0) append(text, static_cast<std::size_t>(n));
        }
        field_count_ = 0;
    }

    void flush_buffer() {
        write_all(STDOUT_FILENO, buffer_, used_);
        used_ = 0;
    }

    bool terminal_ = false;
    bool input_terminal_ = false;
    Charset charset_ = Charset::other;
    bool error_terminal_ = false;
    int width_ = 80;
    int height_ = 25;
    int column_ = 0;
    int row_ = 0;  // the cursor's row, counted from 0 at the row begin_screen took
    char buffer_[16384];
    std::size_t used_ = 0;
    Field fields_[max_fields];
    int field_count_ = 0;
    int updates_since_check_ = 0;
    long long last_field_write_ = 0;
    long long last_out_flush_ = 0;
};

}  // namespace

Console& system_console() {
    static SystemConsole console;
    return console;
}

}  // namespace vx
