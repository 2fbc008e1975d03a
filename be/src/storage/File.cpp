// BFile over open(2), pread(2), pwrite(2) and lseek(2). Read and Write use
// the descriptor's own position, so B_OPEN_AT_END appends as POSIX does.
// Attribute calls of the BNode side go through the same descriptor.
#include <File.h>

#include <Entry.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open flags that a caller may pass; anything else is refused rather
// than handed to open(2) unchecked.
const uint32 kModeMask = O_ACCMODE | O_CREAT | O_TRUNC | O_EXCL | O_APPEND;

// read(2) and write(2) report their count as ssize_t, so a larger request is cut to what that type
// can hold. The caller then sees a short transfer, not an error.
size_t clamp_size(size_t size)
{
    return size > size_t(SSIZE_MAX) ? size_t(SSIZE_MAX) : size;
}

} // namespace

BFile::BFile() : fFd(-1), fMode(0), fCStatus(B_NO_INIT) {}

// The status from SetTo is dropped here, so a caller learns of a failed open through InitCheck.
BFile::BFile(const entry_ref* ref, uint32 openMode) : fFd(-1), fMode(0), fCStatus(B_NO_INIT)
{
    SetTo(ref, openMode);
}

BFile::BFile(const char* path, uint32 openMode) : fFd(-1), fMode(0), fCStatus(B_NO_INIT)
{
    SetTo(path, openMode);
}

BFile::~BFile()
{
    Unset();
}

status_t BFile::InitCheck() const
{
    return fCStatus;
}

// Turns the ref into a path and lets the path form do the opening. A ref without a path leaves the
// file closed with B_BAD_VALUE.
status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
    Unset();
    const char* path = be_ref_path(ref);
    if (path == nullptr) {
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    return SetTo(path, openMode);
}

// Opens the new file only after closing the old one, so a failure leaves the object closed, with
// the reason in fCStatus. fFd is set only on full success, and until then each error path has to
// close the local fd itself.
status_t BFile::SetTo(const char* givenPath, uint32 openMode)
{
    // O_RDONLY, O_WRONLY and O_RDWR are 0, 1 and 2 on Linux, so a mode with both access bits set,
    // 3, is none of them.
    if (givenPath == nullptr || givenPath[0] == '\0' || (openMode & ~kModeMask) != 0
        || (openMode & O_ACCMODE) == O_ACCMODE) {
        Unset();
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    // The path may be the one we hold, which Unset frees.
    std::string pathCopy;
    try {
        pathCopy = givenPath;
    } catch (const std::bad_alloc&) {
        Unset();
        fCStatus = B_NO_MEMORY;
        return fCStatus;
    }
    Unset();
    const char* path = pathCopy.c_str();
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec. The 0644
    // matters only when O_CREAT makes the file, and the umask still reduces it.
    int fd = open(path, int(openMode) | O_CLOEXEC, 0644);
    if (fd < 0) {
        fCStatus = be_error_from_errno(errno);
        return fCStatus;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        fCStatus = be_error_from_errno(error);
        return fCStatus;
    }
    // The node side needs the path too. Its SetTo starts with BNode::Unset, which resets the
    // node's descriptor to -1, so _SetFd has to come after it.
    status_t status = BNode::SetTo(path);
    if (status != B_OK) {
        close(fd);
        fCStatus = status;
        return status;
    }
    _SetFd(fd);
    fFd = fd;
    fMode = openMode;
    fCStatus = B_OK;
    return B_OK;
}

// Can be called repeatedly: fFd becomes -1 after the close, so a second call closes nothing.
// BNode::Unset also makes the node forget the descriptor, whose number the system may soon give to
// another file.
void BFile::Unset()
{
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fMode = 0;
    fCStatus = B_NO_INIT;
    BNode::Unset();
}

// O_RDONLY is 0 and cannot be tested as a bit, so this asks for any mode but write-only. O_RDWR
// passes both this test and the one in IsWritable.
bool BFile::IsReadable() const
{
    return fCStatus == B_OK && (fMode & O_ACCMODE) != O_WRONLY;
}

bool BFile::IsWritable() const
{
    return fCStatus == B_OK && (fMode & O_ACCMODE) != O_RDONLY;
}

// Makes one read(2) call and returns its count, which may be less than size, with 0 at the end of
// the file. A null buffer is accepted only with a size of 0.
ssize_t BFile::Read(void* buffer, size_t size)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    ssize_t result = read(fFd, buffer, clamp_size(size));
    return result >= 0 ? result : be_error_from_errno(errno);
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    ssize_t result = write(fFd, buffer, clamp_size(size));
    return result >= 0 ? result : be_error_from_errno(errno);
}

// pread takes the offset as an argument, so the position that Read, Write and Seek share stays
// where it was.
ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (position < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    ssize_t result = pread(fFd, buffer, clamp_size(size), position);
    return result >= 0 ? result : be_error_from_errno(errno);
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (position < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    ssize_t result = pwrite(fFd, buffer, clamp_size(size), position);
    return result >= 0 ? result : be_error_from_errno(errno);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    // Linux knows further modes, such as SEEK_DATA, and these are refused.
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    off_t result = lseek(fFd, position, int(seekMode));
    return result >= 0 ? result : off_t(be_error_from_errno(errno));
}

off_t BFile::Position() const
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    // Moving by 0 from the current place reports the position without changing it.
    off_t result = lseek(fFd, 0, SEEK_CUR);
    return result >= 0 ? result : off_t(be_error_from_errno(errno));
}

// ftruncate fills a grown file with zeros and leaves the position alone, so after a cut the
// position may lie past the end.
status_t BFile::SetSize(off_t size)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (size < 0)
        return B_BAD_VALUE;
    return ftruncate(fFd, size) == 0 ? B_OK : be_error_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (size == nullptr)
        return B_BAD_VALUE;
    // Asking fstat avoids seeking to the end and back, so the shared position is not disturbed.
    struct stat st;
    if (fstat(fFd, &st) != 0)
        return be_error_from_errno(errno);
    *size = st.st_size;
    return B_OK;
}
