// A fully buffered stream over one file of a FileSystem, for reading or for writing, in text or in
// binary mode. Text mode reads drop every carriage return and end the file at a Ctrl-Z, so parts
// written with DOS line ends read back the same; text mode writes keep the line feed alone. A file
// written takes its name only when it is closed complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <memory>

#include "platform/file_system.hpp"

namespace vx {

// The largest buffer a stream takes, and the one a run gives every stream: at this size a read or a
// write moves enough that the system calls no longer dominate.
constexpr std::size_t max_io_buffer = 65536;

class Stream {
public:
    enum class Mode { text, binary };

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { discard(); }

    bool open_read(FileSystem& fs, const char* path, Mode mode);
    // Opens `path`, the file that `from` is reading, to read on from where `from` stands: the bytes
    // it would read next, in its mode, without moving it.
    bool open_read_at(FileSystem& fs, const char* path, const Stream& from);
    bool open_write(FileSystem& fs, const char* path, Mode mode);
    bool is_open() const { return handle_ >= 0; }
    // A binary reading from here on maps the file in windows of map_window bytes, where the file
    // system maps files, rather than reading it into the buffer: peek then gives the bytes in place.
    // Only after the open and before the first read.
    void map_windows() { mapped_ = !writing_ && !text_; }
    // Whether bytes given in place were lost: the file shrank under its mapping, and what it lost
    // read as zeros. It stays so for the reading; a caller that took bytes from peek asks once it has
    // used them.
    bool bytes_lost() const { return lost_ || (view_ && fs_->view_lost(view_)); }
    // Full buffering with `size` bytes, at most max_io_buffer. Only before the first read or write.
    // The buffer is taken from the heap at the first read or write and kept for later files.
    void set_buffer_size(std::size_t size);

    // Reads one line of at most `capacity` - 1 characters, newline included when it fits, and
    // terminates it. Returns its length, or -1 at the end of the file.
    int read_line(char* line, int capacity);
    // Reads up to `size` bytes; fewer at the end of the file.
    std::size_t read_block(void* buffer, std::size_t size);
    // The unread bytes of the buffer in place, after a fill when none is left (none at the end of the
    // file), for a reader that takes whole lines from them and then skips what it took.
    std::size_t peek(const char*& data);
    void skip(std::size_t size);
    bool seek(std::uint64_t offset);
    // The file offset of the next byte a read returns, carriage returns dropped before it counted:
    // seek(tell()) reads on from the same byte.
    std::uint64_t tell() const;

    bool write(const char* data, std::size_t size);
    // Room for `size` bytes (at most the buffer's size) after what is buffered, what is buffered
    // going out first when they do not fit, for a writer that makes them in place; commit(size) then
    // takes them. nullptr when that write failed.
    char* reserve(std::size_t size);
    void commit(std::size_t size) { end_ += size; }
    bool flush();
    // Closes; a file being written is flushed and only then takes its name (FileSystem::commit).
    // False when the flush, the close or the rename failed, and a file being written is gone then.
    bool close();
    // Closes, ignoring failures: the end of a run that stops early. A file being written is deleted
    // unnamed, so whatever had its name stays.
    void discard();

    bool file_time(std::uint32_t& dos_time);
    // Stamps a file being written, after what is buffered has gone out, so no later write moves it.
    bool set_file_time(std::uint32_t dos_time);

    static constexpr std::size_t map_window = std::size_t{1} << 20;

private:
    bool fill();
    bool map_next();
    void release_view();
    char* buffer();

    FileSystem* fs_ = nullptr;
    int handle_ = -1;
    bool writing_ = false;
    bool text_ = false;
    bool at_end_ = false;
    bool failed_ = false;
    std::size_t capacity_ = max_io_buffer;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes when reading, buffered bytes [0, end_) when writing
    std::uint64_t file_offset_ = 0;    // where the next read from the file starts, when reading
    std::unique_ptr<char[]> buffer_;
    std::size_t allocated_ = 0;
    std::uint64_t buffer_start_ = 0;   // the file offset of the buffer's first byte, when reading
    // In text mode, where carriage returns were dropped from the buffer: each entry is the index of
    // the byte that followed one, in rising order.
    std::vector<std::uint32_t> dropped_;
    const char* bytes_ = nullptr;  // where the unread bytes [begin_, end_) are: the buffer or the view
    bool mapped_ = false;
    const char* view_ = nullptr;   // the window now mapped, of map_window bytes
    std::uint64_t view_offset_ = 0;  // where in the file it starts
    std::size_t view_length_ = 0;    // and how many of its bytes are the file's
    bool reposition_ = false;      // the handle's own position is behind file_offset_: seek first
    bool lost_ = false;            // a window released had lost bytes
    bool verbatim_ = false;        // the buffer holds the file's bytes [file_offset_ - end_, file_offset_) as they are
    bool read_to_end_ = false;     // and the read that filled it met the file's end
};

}  // namespace vx
