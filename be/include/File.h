// BFile: a BPositionIO over a POSIX file descriptor, and a BNode for its
// attributes. Open modes are the B_READ_ONLY ... B_OPEN_AT_END flags of
// StorageDefs.h. Errors come from errno through be_error_from_errno. No
// locking, no memory mapping.
#ifndef _FILE_H
#define _FILE_H

#include <DataIO.h>
#include <Node.h>
#include <StorageDefs.h>

class BFile : public BNode, public BPositionIO {
public:
    BFile();
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const char* path, uint32 openMode);
    virtual ~BFile();

    status_t InitCheck() const;
    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const char* path, uint32 openMode);
    void Unset();

    bool IsReadable() const;
    bool IsWritable() const;

    virtual ssize_t Read(void* buffer, size_t size) override;
    virtual ssize_t Write(const void* buffer, size_t size) override;
    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    virtual off_t Seek(off_t position, uint32 seekMode) override;
    virtual off_t Position() const override;
    virtual status_t SetSize(off_t size) override;
    virtual status_t GetSize(off_t* size) const override;

private:
    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    int fFd;
    uint32 fMode;
    status_t fCStatus;
};

#endif // _FILE_H
