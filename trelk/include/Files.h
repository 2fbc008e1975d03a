// Files the host reads whole and files it writes safely: an output goes to
// a temporary file beside its destination and replaces it only once it is
// complete, so a failed run leaves what the user had untouched.
#ifndef TRELK_FILES_H
#define TRELK_FILES_H

#include <SupportDefs.h>

#include <string>

// Reads the whole regular file at path (at most 256 MiB). Anything that is
// not a regular file (a pipe, a device) is refused before it is read, so a
// pipe nobody writes never blocks the caller. On failure *why says what
// went wrong ("cannot be read: No such file or directory").
bool read_file(const std::string& path, std::string* content, std::string* why);

// Reads what a descriptor gives until its end (at most 256 MiB), such as
// standard input from a pipe: for the reader that waits for its writer.
bool read_descriptor(int fd, std::string* content, std::string* why);

// Whether the two paths name one existing file (the same device and
// inode, whichever links or folders lead to it).
bool same_file(const std::string& first, const std::string& second);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // abandons an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks, without making anything, that path can be written: fails,
    // with *why, when path names a folder, something other than a regular
    // file (a device, a pipe), a file that may not be written, a name the
    // file system refuses, or a place in a folder that does not exist. A
    // symbolic link is followed to the file it names.
    static bool Check(const std::string& path, std::string* why);

    // Checks path and makes the temporary file for it, beside the file a
    // symbolic link leads to. A file that is replaced lends the temporary
    // file its permission bits (and its owner and group where the process
    // may give them); a new file gets what creating it directly would give
    // (0666 less the umask).
    bool Open(const std::string& path, std::string* why);

    // The temporary file's descriptor and name while open.
    int Descriptor() const { return fFd; }
    const std::string& TemporaryPath() const { return fTemporary; }
    const std::string& Path() const { return fPath; }

    // Writes all of data to the temporary file.
    bool Write(const void* data, size_t size, std::string* why);

    // Hands the descriptor over to someone who closes it (libsndfile).
    void ReleaseDescriptor() { fFd = -1; }

    // Closes the file (unless released) and renames it over the
    // destination (a symbolic link's target; the link stays).
    bool Commit(std::string* why);
    // Closes and removes the temporary file.
    void Abandon();

    // Removes the temporary file of every OutputFile still open. Only
    // async-signal-safe calls: for signal handlers and exit guards of a
    // process that ends before its outputs are committed.
    static void RemoveTemporaryFiles();

private:
    std::string fPath;      // the file that is replaced: links resolved
    std::string fTemporary;
    int fFd = -1;
    int fSlot = -1; // where RemoveTemporaryFiles finds the temporary name
};

#endif
