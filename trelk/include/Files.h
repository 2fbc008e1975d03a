// Files the host reads whole and files it writes safely: an output goes to
// a temporary file beside its destination and replaces it only once it is
// complete, so a failed run leaves what the user had untouched.
#ifndef TRELK_FILES_H
#define TRELK_FILES_H

#include <SupportDefs.h>

#include <string>

// Reads the whole regular file at path (at most 256 MiB). On failure *why
// says what went wrong ("cannot be read: No such file or directory").
bool read_file(const std::string& path, std::string* content, std::string* why);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // abandons an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file for path. Fails, with *why, when path names
    // a folder, something other than a regular file (a device, a pipe), a
    // file that may not be written, or a place in a folder that
    // does not exist or may not be written.
    bool Open(const std::string& path, std::string* why);

    // The temporary file's descriptor and name while open.
    int Descriptor() const { return fFd; }
    const std::string& TemporaryPath() const { return fTemporary; }
    const std::string& Path() const { return fPath; }

    // Writes all of data to the temporary file.
    bool Write(const void* data, size_t size, std::string* why);

    // Hands the descriptor over to someone who closes it (libsndfile).
    void ReleaseDescriptor() { fFd = -1; }

    // Closes the file (unless released), gives it the permissions a new
    // file would get, and renames it over path.
    bool Commit(std::string* why);
    // Closes and removes the temporary file.
    void Abandon();

private:
    std::string fPath;
    std::string fTemporary;
    int fFd = -1;
    bool fOpen = false;
};

#endif
