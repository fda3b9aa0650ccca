// A file system in memory and a console that records, so that the stream reader, the sequencer and
// the writers can be tested without files on disk (FaultyFileSystem over it makes failures happen
// on purpose).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/file_system.hpp"

namespace vx::test {

class MemoryFileSystem final : public FileSystem {
public:
    // name -> content. A created file is here under a temporary name, "NAME.tmp-<handle>", until
    // it is committed under its own.
    std::map<std::string, std::string> files;
    std::map<std::string, std::uint32_t> times;      // name -> DOS packed stamp
    std::uint32_t now = 0x5D960000;                  // the stamp of a file created now
    std::vector<std::string> opened;                 // names opened for reading, in order
    std::vector<std::size_t> write_sizes;            // the size of every write, in order
    int read_calls = 0;

    int open_read(const char* path) override;
    int create(const char* path) override;
    long read(int handle, void* buffer, std::size_t size) override;
    bool write(int handle, const void* buffer, std::size_t size) override;
    bool seek(int handle, std::uint64_t offset) override;
    bool close(int handle) override;
    bool commit(int handle) override;
    void abandon(int handle) override;
    bool file_time(int handle, std::uint32_t& dos_time) override;
    bool set_file_time(int handle, std::uint32_t dos_time) override;
    bool exists(const char* path) override;
    bool list_directory(const char* directory, std::vector<std::string>& names) override;
    bool file_size(const char* path, std::uint64_t& size) override;
    bool remove(const char* path) override;
    void remove_if_interrupted(const char*) override {}  // nothing interrupts a run in memory
    bool same_file(const char* a, const char* b) override;
    const char* last_error() override { return "No such file or directory"; }

private:
    struct Open {
        std::string name;
        std::size_t position = 0;
        bool writing = false;
        bool in_use = false;
        std::string final_name;  // of a created file
    };
    Open& handle(int h) { return handles_.at(static_cast<std::size_t>(h)); }
    std::vector<Open> handles_;
};

// Keeps what a run writes, and answers key reads from `keys` (end of input when they run out).
class RecordingConsole final : public Console {
public:
    std::string out_text, err_text;
    std::string keys;
    bool terminal = false;
    // Every in-place field update, as "column,row:text".
    std::vector<std::string> fields;

    bool is_terminal() const override { return terminal; }
    void begin_screen() override {}
    void out(const char* text, std::size_t size) override { out_text.append(text, size); }
    void out_cp437(const char* text, std::size_t size) override { out_text.append(text, size); }
    void err(const char* text, std::size_t size) override { err_text.append(text, size); }
    void field(int column, int row, const char* text) override {
        if (terminal) fields.push_back(std::to_string(column) + "," + std::to_string(row) + ":" + text);
    }
    void to_line_start() override { out_text += terminal ? "\r" : "\n"; }
    int read_key() override {
        if (keys.empty()) return -1;
        int key = static_cast<unsigned char>(keys[0]);
        keys.erase(0, 1);
        return key;
    }
    void discard_input() override {}
    void flush() override {}
    void restore() override {}
    using Console::err;
    using Console::out;
};

}  // namespace vx::test
