#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <termios.h>
#include <unistd.h>

namespace vx {

namespace {

// printf into a line-sized buffer; the texts of this program are far shorter.
template <typename Sink>
void print_formatted(Sink sink, const char* format, va_list args) {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n > 0) sink(text, static_cast<std::size_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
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

// An interrupt while a key is awaited must not leave the terminal without echo.
void on_signal(int signal_number) {
    leave_raw_mode();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool locale_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) {
            for (const char* p = value; *p; ++p) {
                if ((p[0] == 'U' || p[0] == 'u') && (p[1] == 'T' || p[1] == 't') && (p[2] == 'F' || p[2] == 'f')) {
                    const char* q = p + 3;
                    if (*q == '-' || *q == '_') ++q;
                    if (q[0] == '8') return true;
                }
            }
            return false;  // the first variable that is set decides
        }
    }
    return false;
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
        utf8_ = locale_is_utf8();
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
        std::signal(SIGQUIT, on_signal);
    }
    ~SystemConsole() override {
        flush();
        restore();
    }

    bool is_terminal() const override { return terminal_; }

    void clear_screen() override {
        if (terminal_) out("\x1b[H\x1b[2J");
    }

    void out(const char* text, std::size_t size) override {
        write_fields();
        append(text, size);
    }

    void out_cp437(const char* text, std::size_t size) override {
        write_fields();
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            const char* box = utf8_ ? box_character(c) : nullptr;
            if (box)
                append(box, std::strlen(box));
            else
                append(&text[i], 1);
        }
    }

    void err(const char* text, std::size_t size) override {
        flush();
        write_all(STDERR_FILENO, text, size);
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
            if (now - last_field_write_ >= field_interval_ms) {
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
        if (!input_terminal_) {
            ssize_t n;
            do n = ::read(STDIN_FILENO, &c, 1);
            while (n < 0 && errno == EINTR);
            return n == 1 ? c : -1;
        }
        termios raw;
        if (::tcgetattr(STDIN_FILENO, &saved_termios) != 0) return -1;
        raw = saved_termios;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_mode_on = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        ssize_t n;
        do n = ::read(STDIN_FILENO, &c, 1);
        while (n < 0 && errno == EINTR);
        leave_raw_mode();
        return n == 1 ? c : -1;
    }

    void discard_input() override {
        if (input_terminal_) ::tcflush(STDIN_FILENO, TCIFLUSH);
    }

    void flush() override {
        write_fields();
        flush_buffer();
    }

    void restore() override { leave_raw_mode(); }

private:
    static constexpr int max_fields = 16;
    static constexpr long long field_interval_ms = 40;
    struct Field {
        int column, row;
        char text[24];
    };

    static const char* box_character(unsigned char c) {
        switch (c) {
            case 0xC9: return "\u2554";
            case 0xCD: return "\u2550";
            case 0xBB: return "\u2557";
            case 0xBA: return "\u2551";
            case 0xC8: return "\u255A";
            case 0xBC: return "\u255D";
            default: return nullptr;
        }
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
        char text[64];
        for (int i = 0; i < field_count_; ++i) {
            int n = std::snprintf(text, sizeof text, "\x1b" "7\x1b[%d;%dH%s\x1b" "8", fields_[i].row,
                                  fields_[i].column, fields_[i].text);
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
    bool utf8_ = false;
    char buffer_[16384];
    std::size_t used_ = 0;
    Field fields_[max_fields];
    int field_count_ = 0;
    int updates_since_check_ = 0;
    long long last_field_write_ = 0;
};

}  // namespace

Console& system_console() {
    static SystemConsole console;
    return console;
}

}  // namespace vx
