#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos_time.hpp"
#include "platform/file_system.hpp"

namespace vx {
namespace {

// Finds `path` as given or, failing that, component by component through unique case-insensitive
// matches, the way a user who keeps lower-case names expects an upper-cased argument to be found.
bool resolve_case(const char* path, std::string& found) {
    struct stat st;
    if (::lstat(path, &st) == 0) {
        found = path;
        return true;
    }
    std::string rest = path;
    std::string prefix;
    std::size_t pos = 0;
    if (!rest.empty() && rest[0] == '/') {
        prefix = "/";
        pos = 1;
    }
    while (pos <= rest.size()) {
        std::size_t slash = rest.find('/', pos);
        std::string part = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? rest.size() + 1 : slash + 1;
        if (part.empty()) continue;
        std::string exact = prefix + part;
        if (::lstat(exact.c_str(), &st) != 0) {
            DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
            if (!dir) return false;
            std::string match;
            int matches = 0;
            while (dirent* entry = ::readdir(dir)) {
                if (::strcasecmp(entry->d_name, part.c_str()) == 0) {
                    match = entry->d_name;
                    ++matches;
                }
            }
            ::closedir(dir);
            if (matches != 1) {
                errno = ENOENT;
                return false;
            }
            exact = prefix + match;
        }
        prefix = exact;
        if (pos <= rest.size()) prefix += '/';
    }
    found = prefix;
    return true;
}

class PosixFileSystem final : public FileSystem {
public:
    int open_read(const char* path) override {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return remember(no_directory(fd));
        std::string found;
        if (!resolve_case(path, found)) return remember(-1);
        return remember(no_directory(::open(found.c_str(), O_RDONLY | O_CLOEXEC)));
    }

    // A directory opens for reading here but yields no bytes: it is no file to read.
    static int no_directory(int fd) {
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return fd;
        ::close(fd);
        errno = EISDIR;
        return -1;
    }

    int create(const char* path) override {
        return remember(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    }

    long read(int handle, void* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(handle, buffer, size);
            if (n >= 0 || errno != EINTR) return remember(static_cast<long>(n));
        }
    }

    bool write(int handle, const void* buffer, std::size_t size) override {
        const char* p = static_cast<const char*>(buffer);
        while (size > 0) {
            ssize_t n = ::write(handle, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return remember(-1) >= 0;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool seek(int handle, std::uint64_t offset) override {
        return remember(::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0) == 0;
    }

    bool close(int handle) override { return remember(::close(handle)) == 0; }

    bool file_time(int handle, std::uint32_t& dos_time) override {
        struct stat st;
        if (remember(::fstat(handle, &st)) != 0) return false;
        dos_time = dos_time_from_unix(st.st_mtim.tv_sec);
        return true;
    }

    bool exists(const char* path) override {
        struct stat st;
        return ::lstat(path, &st) == 0;
    }

    bool file_size(const char* path, std::uint64_t& size) override {
        std::string found;
        struct stat st;
        if (!resolve_case(path, found) || remember(::stat(found.c_str(), &st)) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

    bool remove(const char* path) override { return remember(::unlink(path)) == 0; }

    bool set_file_time(const char* path, std::uint32_t dos_time) override {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = unix_from_dos_time(dos_time);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        return remember(::utimensat(AT_FDCWD, path, times, 0)) == 0;
    }

    bool same_file(const char* input, const char* output) override {
        std::string found;
        struct stat si, so;
        if (::stat(output, &so) != 0 || !resolve_case(input, found) || ::stat(found.c_str(), &si) != 0) return false;
        return si.st_dev == so.st_dev && si.st_ino == so.st_ino;
    }

    const char* last_error() override { return std::strerror(error_); }

private:
    template <typename T>
    T remember(T result) {
        if (result < 0) error_ = errno;
        return result;
    }
    int error_ = 0;
};

}  // namespace

FileSystem& posix_file_system() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace vx
