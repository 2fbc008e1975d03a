// BDataIO, BPositionIO, BMallocIO and BMemoryIO as on the platform: byte
// streams whose results are a byte count or a negative error code.
// BMallocIO is a growable heap buffer, BMemoryIO a fixed buffer that it does
// not own. Nothing here is locked; one thread at a time per object.
#ifndef _DATA_IO_H
#define _DATA_IO_H

#include <SupportDefs.h>

class BDataIO {
public:
    BDataIO();
    virtual ~BDataIO();

    // A stream returns the number of bytes moved (0 at the end of a
    // readable stream) or a negative error code.
    virtual ssize_t Read(void* buffer, size_t size) = 0;
    virtual ssize_t Write(const void* buffer, size_t size) = 0;

    // Loop over Read/Write until size bytes are moved. A stream that ends
    // early gives B_IO_ERROR, a failing one its own error; the count (if
    // asked for) receives what was moved either way.
    status_t ReadExactly(void* buffer, size_t size, size_t* bytesRead = NULL);
    status_t WriteExactly(const void* buffer, size_t size, size_t* bytesWritten = NULL);

private:
    BDataIO(const BDataIO&) = delete;
    BDataIO& operator=(const BDataIO&) = delete;
};

class BPositionIO : public BDataIO {
public:
    BPositionIO();
    virtual ~BPositionIO();

    // Read and Write act at Position() and advance it.
    virtual ssize_t Read(void* buffer, size_t size) override;
    virtual ssize_t Write(const void* buffer, size_t size) override;

    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

    // seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position
    // or a negative error code.
    virtual off_t Seek(off_t position, uint32 seekMode) = 0;
    virtual off_t Position() const = 0;

    virtual status_t SetSize(off_t size);
    virtual status_t GetSize(off_t* size) const;
};

class BMemoryIO : public BPositionIO {
public:
    // Writable view of length bytes; never grows past length.
    BMemoryIO(void* data, size_t length);
    // Read-only view: writes fail with B_NOT_ALLOWED.
    BMemoryIO(const void* data, size_t length);
    virtual ~BMemoryIO();

    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    virtual off_t Seek(off_t position, uint32 seekMode) override;
    virtual off_t Position() const override;
    // The size may shrink, or grow back up to the length given at
    // construction.
    virtual status_t SetSize(off_t size) override;
    virtual status_t GetSize(off_t* size) const override;

private:
    bool fReadOnly;
    char* fBuffer;
    size_t fLength;
    size_t fBufferSize;
    size_t fPosition;
};

class BMallocIO : public BPositionIO {
public:
    BMallocIO();
    virtual ~BMallocIO();

    virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    // Writing past the end grows the buffer, filling any gap with zeros.
    virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    virtual off_t Seek(off_t position, uint32 seekMode) override;
    virtual off_t Position() const override;
    virtual status_t SetSize(off_t size) override;
    virtual status_t GetSize(off_t* size) const override;

    // Growth step of the allocation, in bytes (default 256).
    void SetBlockSize(size_t blockSize);
    const void* Buffer() const { return fData; }
    size_t BufferLength() const { return fLength; }

private:
    BMallocIO(const BMallocIO&) = delete;
    BMallocIO& operator=(const BMallocIO&) = delete;

    size_t fBlockSize;
    size_t fMallocSize;
    size_t fLength;
    char* fData;
    off_t fPosition;
};

#endif // _DATA_IO_H
