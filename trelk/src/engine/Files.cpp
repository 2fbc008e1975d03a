// Whole-file reads and temporary-file writes over POSIX calls.
#include <Files.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kMaxInput = 256 * 1024 * 1024;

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

} // namespace

bool read_file(const std::string& path, std::string* content, std::string* why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be read: ") + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *why = std::string("cannot be read: ") + strerror(errno);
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
    content->clear();
    content->reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = std::string("cannot be read: ") + strerror(errno);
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

OutputFile::~OutputFile()
{
    Abandon();
}

bool OutputFile::Open(const std::string& path, std::string* why)
{
    Abandon();
    if (path.empty() || path.back() == '/') {
        *why = "is not a file name";
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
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
        if (access(path.c_str(), W_OK) != 0) {
            *why = std::string("cannot be written: ") + strerror(errno);
            return false;
        }
    }
    std::string folder = folder_of(path);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "cannot be written: its folder " + folder + " does not exist";
        return false;
    }
    std::string name = folder + "/." + leaf_of(path) + ".trelk-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    fPath = path;
    fTemporary = buffer.data();
    fFd = fd;
    fOpen = true;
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
            *why = std::string("cannot be written: ") + strerror(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::Commit(std::string* why)
{
    if (!fOpen) {
        *why = "was not opened";
        return false;
    }
    // mkstemp makes files only the owner can read; give the file the mode
    // that creating it directly would have given.
    mode_t mask = umask(0);
    umask(mask);
    if (fFd >= 0) {
        fchmod(fFd, 0666 & ~mask);
        if (close(fFd) != 0) {
            fFd = -1;
            *why = std::string("cannot be written: ") + strerror(errno);
            Abandon();
            return false;
        }
        fFd = -1;
    } else {
        chmod(fTemporary.c_str(), 0666 & ~mask);
    }
    if (rename(fTemporary.c_str(), fPath.c_str()) != 0) {
        *why = std::string("cannot be written: ") + strerror(errno);
        Abandon();
        return false;
    }
    fOpen = false;
    fTemporary.clear();
    return true;
}

void OutputFile::Abandon()
{
    if (fFd >= 0) {
        close(fFd);
        fFd = -1;
    }
    if (fOpen) {
        unlink(fTemporary.c_str());
        fOpen = false;
        fTemporary.clear();
    }
}
