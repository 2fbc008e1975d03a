// Whole-file reads and temporary-file writes over POSIX calls. A temporary
// file is a short hidden name in the destination's folder, so that it fits
// wherever the destination's name fits, and the rename that replaces the
// destination never crosses a file system.
#include <Files.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kMaxInput = 256 * 1024 * 1024;

// Symbolic links followed before the chain is taken for a loop, as the
// kernel's own limit.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string leaf_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string error_text(const char* what, int error)
{
    return std::string(what) + ": " + strerror(error);
}

// Follows path while it is a symbolic link, to the file it finally names
// (which need not exist yet: a dangling link makes its target).
bool resolve_links(const std::string& path, std::string* target, std::string* why)
{
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; hops++) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        char buffer[PATH_MAX];
        ssize_t length = readlink(current.c_str(), buffer, sizeof(buffer) - 1);
        if (length < 0) {
            *why = error_text("cannot be written", errno);
            return false;
        }
        std::string next(buffer, static_cast<size_t>(length));
        current = next[0] == '/' ? next : folder_of(current) + "/" + next;
    }
    *why = error_text("cannot be written", ELOOP);
    return false;
}

// The temporary names a signal handler may have to remove. Only the
// thread that owns an OutputFile changes its slot; a handler on any
// thread reads the flag, then the name it guards. A render with stems has
// one file a track, and twice that when it normalises.
constexpr int kSlots = 512;
struct TemporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
TemporarySlot sSlots[kSlots];

int claim_slot(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; i++) {
        if (!sSlots[i].used.load(std::memory_order_acquire)) {
            memcpy(sSlots[i].path, path.c_str(), path.size() + 1);
            sSlots[i].used.store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void release_slot(int slot)
{
    if (slot >= 0)
        sSlots[slot].used.store(false, std::memory_order_release);
}

// Six letters or digits, from the kernel's random source where it has
// bytes to give and else from the clock and the process id.
std::string random_letters()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u
            ^ static_cast<unsigned long>(getpid());
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            byte ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string text;
    for (unsigned char byte : bytes)
        text += kLetters[byte % (sizeof(kLetters) - 1)];
    return text;
}

// Gives the temporary file the replaced file's owner, group and permission
// bits. The owner and group stay only where the process may give them
// (root, or a group the user belongs to); a set-user or set-group bit is
// dropped with the id it would run as.
void keep_permissions(int fd, const struct stat& old)
{
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0
        && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
        mode &= ~S_ISGID;
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_uid != old.st_uid)
        mode &= ~S_ISUID;
    fchmod(fd, mode);
}

} // namespace

bool read_descriptor(int fd, std::string* content, std::string* why)
{
    content->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = error_text("cannot be read", errno);
            return false;
        }
        if (got == 0)
            return true;
        if (content->size() + static_cast<size_t>(got) > static_cast<size_t>(kMaxInput)) {
            *why = "is larger than 256 MiB";
            return false;
        }
        content->append(buffer, static_cast<size_t>(got));
    }
}

bool read_file(const std::string& path, std::string* content, std::string* why)
{
    // Opening a pipe for reading blocks until someone opens it for
    // writing; without blocking the open returns at once, and what is not
    // a regular file is refused before anything reads it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = error_text("cannot be read", errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *why = error_text("cannot be read", errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
        close(fd);
        return false;
    }
    if (st.st_size > kMaxInput) {
        *why = "is larger than 256 MiB";
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    content->clear();
    content->reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = error_text("cannot be read", errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        if (content->size() + static_cast<size_t>(got) > static_cast<size_t>(kMaxInput)) {
            *why = "is larger than 256 MiB";
            close(fd);
            return false;
        }
        content->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

bool same_file(const std::string& first, const std::string& second)
{
    struct stat a, b;
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OutputFile::~OutputFile()
{
    Abandon();
}

bool OutputFile::Check(const std::string& path, std::string* why)
{
    if (path.empty() || path.back() == '/') {
        *why = "is not a file name";
        return false;
    }
    std::string target;
    if (!resolve_links(path, &target, why))
        return false;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *why = "is a folder";
            return false;
        }
        // A device, a pipe or a socket would be replaced by the renamed
        // file, which destroys it (root may rename over /dev/null).
        if (!S_ISREG(st.st_mode)) {
            *why = "is not a regular file";
            return false;
        }
        if (access(target.c_str(), W_OK) != 0) {
            *why = error_text("cannot be written", errno);
            return false;
        }
    } else if (errno != ENOENT) {
        // A name too long, a file where a folder should be: the rename
        // at the end would fail the same way, after all the work.
        *why = error_text("cannot be written", errno);
        return false;
    }
    std::string folder = folder_of(target);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "cannot be written: its folder " + folder + " does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        *why = "cannot be written: its folder " + folder + ": " + strerror(errno);
        return false;
    }
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && leaf_of(target).size() > static_cast<size_t>(nameMax)) {
        *why = error_text("cannot be written", ENAMETOOLONG);
        return false;
    }
    return true;
}

bool OutputFile::Open(const std::string& path, std::string* why)
{
    Abandon();
    std::string target;
    if (!Check(path, why) || !resolve_links(path, &target, why))
        return false;
    struct stat old;
    const bool replacing = stat(target.c_str(), &old) == 0;
    const std::string stem = folder_of(target) + "/.trelk-";
    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        name = stem + random_letters();
        // A new file is made with the mode creating the destination would
        // give it: the kernel applies the umask (and a default ACL).
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *why = error_text("cannot be written", errno);
        return false;
    }
    fSlot = claim_slot(name);
    if (replacing)
        keep_permissions(fd, old);
    fPath = target;
    fTemporary = name;
    fFd = fd;
    return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* why)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fFd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            *why = error_text("cannot be written", errno);
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::Commit(std::string* why)
{
    if (fTemporary.empty()) {
        *why = "was not opened";
        return false;
    }
    if (fFd >= 0) {
        int status = fsync(fFd);
        int error = errno;
        if (close(fFd) != 0 && status == 0) {
            status = -1;
            error = errno;
        }
        fFd = -1;
        if (status != 0) {
            *why = error_text("cannot be written", error);
            Abandon();
            return false;
        }
    }
    if (rename(fTemporary.c_str(), fPath.c_str()) != 0) {
        *why = error_text("cannot be written", errno);
        Abandon();
        return false;
    }
    release_slot(fSlot);
    fSlot = -1;
    fTemporary.clear();
    return true;
}

void OutputFile::Abandon()
{
    if (fFd >= 0) {
        close(fFd);
        fFd = -1;
    }
    if (!fTemporary.empty()) {
        // Removed before the slot is given up, so that a signal in between
        // finds it either still named or already gone.
        unlink(fTemporary.c_str());
        release_slot(fSlot);
        fSlot = -1;
        fTemporary.clear();
    }
}

void OutputFile::RemoveTemporaryFiles()
{
    for (TemporarySlot& slot : sSlots) {
        if (slot.used.load(std::memory_order_acquire))
            unlink(slot.path);
    }
}
