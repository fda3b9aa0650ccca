#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_time.hpp"
#include "platform/file_system.hpp"
#include "platform/interrupt.hpp"

namespace vx {
namespace {

// The names a signal that ends the run deletes: the temporaries of created files not yet
// committed, and the one file marked by remove_if_interrupted (the last entry). An entry's name is
// written while it is not in use, and interrupts are held back while an entry changes.
struct DeleteOnSignal {
    char name[PATH_MAX];
    volatile std::sig_atomic_t in_use;
};
constexpr int max_created = 8;
DeleteOnSignal delete_on_signal[max_created + 1];
constexpr int marked_entry = max_created;

void delete_on_signal_now() {
    for (DeleteOnSignal& d : delete_on_signal)
        if (d.in_use) ::unlink(d.name);
}

// The views of files that map gave and unmap has not ended, for the handler of SIGBUS: a file that
// shrinks under its mapping faults at the first touch of a page it lost. There the handler puts a
// page of zeros in place of that page and notes the loss in the view, so the reader sees zeros and
// then view_lost, never a process ended by the signal. A fault anywhere else takes its default course.
struct LiveView {
    volatile std::uintptr_t begin, end;
    volatile std::sig_atomic_t lost;
};
constexpr int max_views = 4;
LiveView live_views[max_views];
std::uintptr_t page_size = 4096;

void on_bus_error(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (LiveView& v : live_views) {
        if (at < v.begin || at >= v.end) continue;
        void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        v.lost = 1;
        return;
    }
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(SIGBUS, &plain, nullptr);
}

// Opens `path` only when it is a regular file. Anything else is refused before it is opened, and
// the open does not wait (a FIFO swapped in meanwhile), so a run never hangs on an input.
int open_regular(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK stays: it changes nothing in the reading of a regular file.
    return fd;
}

// Six hex digits that differ from run to run and from call to call.
unsigned temporary_suffix() {
    static unsigned counter = 0;
    static const unsigned pid = static_cast<unsigned>(::getpid());
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned x = pid * 2654435761U ^ static_cast<unsigned>(now.tv_nsec) ^
                 (++counter * 0x9E3779B9U);
    return (x ^ (x >> 16)) & 0xFFFFFFU;
}

// The names of the directory listed last, kept while it stays as it was then (the same directory,
// size and times, and no file made, renamed or deleted by this run since), so that a search for many
// names that are not there in any case lists the directory once rather than once for each name.
struct ListedDirectory {
    bool valid = false;
    std::string path;
    struct stat st {};
    std::vector<std::string> names;
};
ListedDirectory listed;

void forget_listing() { listed.valid = false; }

bool directory_names(const std::string& path, const std::vector<std::string>*& names) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    const auto same_time = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    if (!(listed.valid && listed.path == path && listed.st.st_dev == st.st_dev && listed.st.st_ino == st.st_ino &&
          listed.st.st_size == st.st_size && same_time(listed.st.st_mtim, st.st_mtim) &&
          same_time(listed.st.st_ctim, st.st_ctim))) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return false;
        listed.names.clear();
        while (dirent* entry = ::readdir(dir)) listed.names.emplace_back(entry->d_name);
        ::closedir(dir);
        listed.valid = true;
        listed.path = path;
        listed.st = st;
    }
    names = &listed.names;
    return true;
}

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
            const std::vector<std::string>* names = nullptr;
            if (!directory_names(prefix.empty() ? "." : prefix, names)) return false;
            std::string match;
            int matches = 0;
            for (const std::string& name : *names) {
                if (::strcasecmp(name.c_str(), part.c_str()) == 0) {
                    match = name;
                    ++matches;
                }
            }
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
    PosixFileSystem() {
        // Past the size limit a write then fails with EFBIG and the run reports it, where the
        // signal would end the process with a part of the file written.
        std::signal(SIGXFSZ, SIG_IGN);
        on_interrupt(delete_on_signal_now);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) page_size = static_cast<std::uintptr_t>(page);
        struct sigaction bus = {};
        bus.sa_sigaction = on_bus_error;
        bus.sa_flags = SA_SIGINFO;
        sigemptyset(&bus.sa_mask);
        ::sigaction(SIGBUS, &bus, nullptr);
    }

    // The view starts at the page that holds `offset` and ends with the file as it is now. Its pages
    // come in as they are first touched, several at a fault: measured, that beats reading them all
    // in at once (MAP_POPULATE) on a page cache of small pages.
    const char* map(int handle, std::uint64_t offset, std::size_t size, std::size_t& length) override {
        length = 0;
        int slot = 0;
        while (slot < max_views && live_views[slot].begin != 0) ++slot;
        struct stat st;
        if (slot == max_views || ::fstat(handle, &st) != 0) return nullptr;
        const auto file_size = static_cast<std::uint64_t>(st.st_size);
        static const char empty = 0;
        if (offset >= file_size || size == 0) return &empty;
        const std::uint64_t start = offset & ~std::uint64_t{page_size - 1};
        const std::size_t lead = static_cast<std::size_t>(offset - start);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, file_size - offset));
        void* view = ::mmap(nullptr, wanted + lead, PROT_READ, MAP_PRIVATE, handle, static_cast<off_t>(start));
        if (view == MAP_FAILED) return nullptr;
        live_views[slot].lost = 0;
        live_views[slot].end = reinterpret_cast<std::uintptr_t>(view) + wanted + lead;
        live_views[slot].begin = reinterpret_cast<std::uintptr_t>(view);
        length = wanted;
        return static_cast<const char*>(view) + lead;
    }

    // The whole of what map mapped goes, whatever `size`: map may have mapped less than asked.
    void unmap(const char* view, std::size_t) override {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(view) & ~(page_size - 1);
        for (LiveView& v : live_views) {
            if (v.begin != begin) continue;
            ::munmap(reinterpret_cast<void*>(begin), v.end - begin);
            v.begin = 0;
            v.end = 0;
            return;
        }
    }

    bool view_lost(const char* view) override {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(view) & ~(page_size - 1);
        for (const LiveView& v : live_views)
            if (v.begin == begin) return v.lost != 0;
        return false;
    }

    int open_read(const char* path) override {
        int fd = open_regular(path);
        if (fd >= 0 || errno != ENOENT) return remember(fd);
        std::string found;
        if (!resolve_case(path, found)) return remember(-1);
        return remember(open_regular(found.c_str()));
    }

    // The temporary is created anew (O_EXCL, so never through a link) beside `path`, and takes
    // its name only in commit, so that a run that ends early leaves `path` as it was.
    int create(const char* path) override {
        forget_listing();
        struct stat st;
        const bool replaces_file = ::lstat(path, &st) == 0;
        if (replaces_file && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return remember(-1);
        }
        int entry = 0;
        while (entry < max_created && created_[entry].fd >= 0) ++entry;
        if (entry == max_created) {
            errno = EMFILE;
            return remember(-1);
        }
        DeleteOnSignal& temporary = delete_on_signal[entry];
        for (int attempt = 0; attempt < 100; ++attempt) {
            int n = std::snprintf(temporary.name, sizeof temporary.name, "%s.tmp-%06X", path, temporary_suffix());
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof temporary.name) {
                errno = ENAMETOOLONG;
                return remember(-1);
            }
            InterruptsHeld held;
            int fd = ::open(temporary.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // A file replaced keeps its permissions, as it did when it was rewritten in place:
                // one the user kept private does not come back readable by all.
                if (replaces_file && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 0777);
                temporary.in_use = 1;
                created_[entry].fd = fd;
                created_[entry].path = path;
                return fd;
            }
            if (errno != EEXIST) return remember(-1);
        }
        return remember(-1);
    }

    bool commit(int handle) override {
        forget_listing();
        const int entry = created_entry(handle);
        if (entry < 0) {
            ::close(handle);
            error_ = EBADF;
            return false;
        }
        bool ok = ::close(handle) == 0;
        int error = errno;
        {
            InterruptsHeld held;
            if (ok && ::rename(delete_on_signal[entry].name, created_[entry].path.c_str()) != 0) {
                ok = false;
                error = errno;
            }
            if (!ok) ::unlink(delete_on_signal[entry].name);
            delete_on_signal[entry].in_use = 0;
        }
        created_[entry].fd = -1;
        if (!ok) error_ = error;
        return ok;
    }

    void abandon(int handle) override {
        forget_listing();
        const int entry = created_entry(handle);
        ::close(handle);
        if (entry < 0) return;
        InterruptsHeld held;
        ::unlink(delete_on_signal[entry].name);
        delete_on_signal[entry].in_use = 0;
        created_[entry].fd = -1;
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

    // A created file closed without a commit is no file: it goes as abandoned.
    bool close(int handle) override {
        if (created_entry(handle) >= 0) {
            abandon(handle);
            return false;
        }
        return remember(::close(handle)) == 0;
    }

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

    bool list_directory(const char* directory, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(directory);
        if (!dir) return remember(-1) >= 0;
        names.clear();
        errno = 0;
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        const bool complete = errno == 0;
        ::closedir(dir);
        return complete;
    }

    bool file_size(const char* path, std::uint64_t& size) override {
        std::string found;
        struct stat st;
        // The name as given, in one call, before any search for it in another case.
        if (::stat(path, &st) == 0) {
            size = static_cast<std::uint64_t>(st.st_size);
            return true;
        }
        if (!resolve_case(path, found) || remember(::stat(found.c_str(), &st)) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

    bool remove(const char* path) override {
        forget_listing();
        return remember(::unlink(path)) == 0;
    }

    bool set_file_time(int handle, std::uint32_t dos_time) override {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = unix_from_dos_time(dos_time);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        return remember(::futimens(handle, times)) == 0;
    }

    void remove_if_interrupted(const char* path) override {
        InterruptsHeld held;
        DeleteOnSignal& marked = delete_on_signal[marked_entry];
        marked.in_use = 0;
        if (!path || std::strlen(path) >= sizeof marked.name) return;
        std::strcpy(marked.name, path);
        marked.in_use = 1;
    }

    bool same_file(const char* input, const char* output) override {
        std::string found;
        struct stat si, so;
        if (::stat(output, &so) != 0 || !resolve_case(input, found) || ::stat(found.c_str(), &si) != 0) return false;
        return si.st_dev == so.st_dev && si.st_ino == so.st_ino;
    }

    const char* last_error() override { return std::strerror(error_); }
    bool last_error_is_absence() override {
        return error_ == ENOENT || error_ == ENOTDIR || error_ == EISDIR || error_ == EINVAL;
    }

private:
    template <typename T>
    T remember(T result) {
        if (result < 0) error_ = errno;
        return result;
    }

    int created_entry(int handle) const {
        for (int i = 0; i < max_created; ++i)
            if (handle >= 0 && created_[i].fd == handle) return i;
        return -1;
    }

    // Each created file's descriptor and final name; its temporary's name is delete_on_signal[] of the same index.
    struct Created {
        int fd = -1;
        std::string path;
    };
    Created created_[max_created];
    int error_ = 0;
};

}  // namespace

FileSystem& posix_file_system() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace vx
