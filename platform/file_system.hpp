// Files, streams and time stamps: the seam between the engines and the operating system. The engines
// see only this interface, so tests can put a file system in memory, or one that fails on purpose,
// in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens an existing regular file for reading; -1 when it cannot be opened or is anything else (a
    // directory, a FIFO, a device), which is never waited on. When the name as given does not exist,
    // a unique case-insensitive match in its directory is taken instead.
    virtual int open_read(const char* path) = 0;
    // Starts a new file that is to become `path`, readable and writable. Its bytes go to a fresh file
    // under a unique temporary name beside `path`, and `path` itself is left as it is until commit;
    // -1 on failure, also when `path` is a directory.
    virtual int create(const char* path) = 0;
    virtual long read(int handle, void* buffer, std::size_t size) = 0;
    // Writes all of `size` bytes or reports failure.
    virtual bool write(int handle, const void* buffer, std::size_t size) = 0;
    virtual bool seek(int handle, std::uint64_t offset) = 0;
    // Closes a file opened for reading.
    virtual bool close(int handle) = 0;
    // Closes a created file and renames it over its name, replacing whatever is there: a link there
    // is replaced, never followed. False when the close or the rename fails; nothing is left then.
    virtual bool commit(int handle) = 0;
    // Closes a created file and deletes it: its name stays as it was.
    virtual void abandon(int handle) = 0;
    // The file's modification time as a DOS packed local date and time (1980-01-01 at the earliest).
    virtual bool file_time(int handle, std::uint32_t& dos_time) = 0;
    virtual bool set_file_time(int handle, std::uint32_t dos_time) = 0;

    // A read-only view of the bytes of an open file from `offset`, at most `size` of them and none
    // past the file's end as it is now: their count goes into `length` (0 at the end). nullptr where
    // this file system does not map files, and the reader reads them instead. Should the file shrink
    // while it is mapped, the bytes it lost read as zeros and view_lost tells of it until the unmap.
    virtual const char* map(int handle, std::uint64_t offset, std::size_t size, std::size_t& length) {
        (void)handle, (void)offset, (void)size;
        length = 0;
        return nullptr;
    }
    // Ends a view that map gave, with the size asked for.
    virtual void unmap(const char* view, std::size_t size) { (void)view, (void)size; }
    virtual bool view_lost(const char* view) {
        (void)view;
        return false;
    }

    // Whether anything of that name exists, whether it can be read or not (no case folding, and a
    // link counts, wherever it points).
    virtual bool exists(const char* path) = 0;
    // Every name in `directory` ("." for the current one) exactly as it is, links and all, in one
    // listing: what exists tells of each. False when it cannot be listed; exists then answers.
    virtual bool list_directory(const char* directory, std::vector<std::string>& names) {
        (void)directory, (void)names;
        return false;
    }
    // The size of the file found by the rule of open_read.
    virtual bool file_size(const char* path, std::uint64_t& size) = 0;
    virtual bool remove(const char* path) = 0;
    // Marks `path`, a file of this run's own that it deletes itself before it ends, to be deleted
    // too should a signal end the run first; nullptr ends the marking.
    virtual void remove_if_interrupted(const char* path) = 0;
    // Whether `output`, exactly as named (the way create would name it), is the file that `input`
    // names by the rule of open_read.
    virtual bool same_file(const char* input, const char* output) = 0;
    // The system's description of the last failure.
    virtual const char* last_error() = 0;
    // Whether the last failure was that no regular file of that name exists (none at all, a
    // directory, a FIFO, a device): what a run reports as not found, rather than by its reason.
    virtual bool last_error_is_absence() { return true; }
};

// The real one, on POSIX calls. A signal that ends the run deletes every file it has created and
// not committed; a file grown past the size limit fails the write instead of ending the process.
FileSystem& posix_file_system();

}  // namespace vx
