// BDataIO helpers, BPositionIO's stream calls in terms of its positioned
// ones, and the two memory streams. Positions and sizes are checked against
// size_t and off_t limits so that no arithmetic here can wrap.
#include <DataIO.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds byte streams in layers. ReadExactly and WriteExactly loop over Read and Write, which
// BPositionIO in turn makes from Position, ReadAt or WriteAt, and Seek. The memory streams supply
// those positioned calls, so WriteExactly on a BMallocIO passes through Write and WriteAt and
// reaches SetSize when the data runs past the end. Both memory streams keep position and length
// apart: a seek may land past the end, and only a write or SetSize moves the end.
BDataIO::BDataIO() {}

BDataIO::~BDataIO() {}

// Repeats Read until size bytes have arrived, so a request for 10 may be met by reads of 4 and 6.
// A size of 0 succeeds without a call to Read.
status_t BDataIO::ReadExactly(void* buffer, size_t size, size_t* bytesRead)
{
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    status_t result = B_OK;
    while (done < size) {
        ssize_t got = Read(out + done, size - done);
        if (got < 0) {
            result = status_t(got);
            break;
        }
        // No progress would make the loop run forever, so an early end of the stream counts as an
        // error.
        if (got == 0) {
            result = B_IO_ERROR;
            break;
        }
        done += size_t(got);
    }
    // The count is reported on failure too, so the caller knows how much of the buffer is filled.
    if (bytesRead != nullptr)
        *bytesRead = done;
    return result;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size, size_t* bytesWritten)
{
    const char* in = static_cast<const char*>(buffer);
    size_t done = 0;
    status_t result = B_OK;
    while (done < size) {
        ssize_t put = Write(in + done, size - done);
        if (put < 0) {
            result = status_t(put);
            break;
        }
        // A stream that takes no more bytes, such as a full BMemoryIO, ends up here.
        if (put == 0) {
            result = B_IO_ERROR;
            break;
        }
        done += size_t(put);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = done;
    return result;
}

BPositionIO::BPositionIO() {}

BPositionIO::~BPositionIO() {}

// Reads at the current position and then moves it by the count actually read, not the count asked
// for. A negative Position is an error code and is passed on.
ssize_t BPositionIO::Read(void* buffer, size_t size)
{
    off_t position = Position();
    if (position < 0)
        return ssize_t(position);
    ssize_t result = ReadAt(position, buffer, size);
    if (result > 0)
        Seek(position + result, SEEK_SET);
    return result;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size)
{
    off_t position = Position();
    if (position < 0)
        return ssize_t(position);
    ssize_t result = WriteAt(position, buffer, size);
    if (result > 0)
        Seek(position + result, SEEK_SET);
    return result;
}

// The default for streams that cannot be resized; others override it.
status_t BPositionIO::SetSize(off_t)
{
    return B_ERROR;
}

// The size of a stream that does not know it: seek to the end and back.
status_t BPositionIO::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    // Seek is not const, but the position is put back, so the caller sees no change. It is
    // restored before end is checked, so this also happens when the seek to the end failed.
    BPositionIO* self = const_cast<BPositionIO*>(this);
    off_t position = Position();
    if (position < 0)
        return status_t(position);
    off_t end = self->Seek(0, SEEK_END);
    self->Seek(position, SEEK_SET);
    if (end < 0)
        return status_t(end);
    *size = end;
    return B_OK;
}

namespace {

// The position that a seek asks for, or -1 when it is negative or does not
// fit.
off_t seek_target(off_t position, uint32 seekMode, off_t current, off_t end)
{
    off_t base;
    switch (seekMode) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = current;
        break;
    case SEEK_END:
        base = end;
        break;
    default:
        return -1;
    }
    // With a base of zero or more, only a positive position can overflow, and it is tested by
    // subtraction before the sum is formed. For an end of 10 and SEEK_END, -4 gives 6, while -11
    // would give -1 and is refused.
    if ((position > 0 && base > INT64_MAX - position) || base + position < 0)
        return -1;
    return base + position;
}

} // namespace

// The caller keeps ownership of data, which must outlive this object. fLength is the readable part
// and fBufferSize the fixed upper limit; both start at length.
BMemoryIO::BMemoryIO(void* data, size_t length)
    : fReadOnly(false), fBuffer(static_cast<char*>(data)), fLength(length),
      fBufferSize(length), fPosition(0)
{
}

// The const is cast away only to share one field. fReadOnly makes WriteAt and SetSize refuse
// before they change anything.
BMemoryIO::BMemoryIO(const void* data, size_t length)
    : fReadOnly(true), fBuffer(static_cast<char*>(const_cast<void*>(data))), fLength(length),
      fBufferSize(length), fPosition(0)
{
}

BMemoryIO::~BMemoryIO() {}

ssize_t BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    // Must come before the subtraction below, which would wrap for a position past the end. With a
    // length of 10, a read of 5 at position 8 gets 2 bytes.
    if (uint64(position) >= fLength)
        return 0;
    size_t available = fLength - size_t(position);
    if (size > available)
        size = available;
    if (size > size_t(SSIZE_MAX))
        size = size_t(SSIZE_MAX);
    memcpy(buffer, fBuffer + position, size);
    return ssize_t(size);
}

ssize_t BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (fReadOnly)
        return B_NOT_ALLOWED;
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    // The limit is the buffer's size, not the current length, so writing may go on past the end.
    // In a buffer of 16, a write of 10 at position 12 stores 4 bytes.
    if (uint64(position) >= fBufferSize)
        return 0;
    size_t available = fBufferSize - size_t(position);
    if (size > available)
        size = available;
    if (size > size_t(SSIZE_MAX))
        size = size_t(SSIZE_MAX);
    memcpy(fBuffer + position, buffer, size);
    // A write past the current end grows the stream up to the buffer's size.
    if (size_t(position) + size > fLength)
        fLength = size_t(position) + size;
    return ssize_t(size);
}

off_t BMemoryIO::Seek(off_t position, uint32 seekMode)
{
    off_t target = seek_target(position, seekMode, off_t(fPosition), off_t(fLength));
    if (target < 0)
        return B_BAD_VALUE;
    fPosition = size_t(target);
    return target;
}

off_t BMemoryIO::Position() const
{
    return off_t(fPosition);
}

// Moves only the end mark, within the buffer. No bytes are cleared, so growing again shows what
// the buffer already held.
status_t BMemoryIO::SetSize(off_t size)
{
    if (fReadOnly)
        return B_NOT_ALLOWED;
    if (size < 0 || uint64(size) > fBufferSize)
        return B_BAD_VALUE;
    fLength = size_t(size);
    return B_OK;
}

status_t BMemoryIO::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    *size = off_t(fLength);
    return B_OK;
}

// Nothing is allocated until data is written or a size is set.
BMallocIO::BMallocIO()
    : fBlockSize(256), fMallocSize(0), fLength(0), fData(nullptr), fPosition(0)
{
}

BMallocIO::~BMallocIO()
{
    free(fData);
}

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    if (uint64(position) >= fLength)
        return 0;
    size_t available = fLength - size_t(position);
    if (size > available)
        size = available;
    if (size > size_t(SSIZE_MAX))
        size = size_t(SSIZE_MAX);
    memcpy(buffer, fData + position, size);
    return ssize_t(size);
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    // Keeps the sum below from wrapping and the end within what off_t and ssize_t can express.
    if (size > size_t(SSIZE_MAX) || uint64(position) > uint64(SSIZE_MAX) - size)
        return B_BAD_VALUE;
    size_t end = size_t(position) + size;
    // Growing first also fills a gap. With a length of 100 and 256-byte blocks, 10 bytes at
    // position 300 need an end of 310: SetSize allocates 512, clears 100 to 309, and the copy then
    // fills 300 to 309.
    if (end > fLength) {
        status_t result = SetSize(off_t(end));
        if (result != B_OK)
            return result;
    }
    memcpy(fData + position, buffer, size);
    return ssize_t(size);
}

off_t BMallocIO::Seek(off_t position, uint32 seekMode)
{
    off_t target = seek_target(position, seekMode, fPosition, off_t(fLength));
    if (target < 0)
        return B_BAD_VALUE;
    fPosition = target;
    return target;
}

off_t BMallocIO::Position() const
{
    return fPosition;
}

status_t BMallocIO::SetSize(off_t size)
{
    if (size < 0 || uint64(size) > uint64(SSIZE_MAX))
        return B_BAD_VALUE;
    size_t newLength = size_t(size);
    // Leaves room for the rounding below, where almost a whole block is added to newLength.
    if (newLength > SIZE_MAX - fBlockSize)
        return B_NO_MEMORY;
    // Handled apart so that realloc is not asked for 0 bytes, whose result varies between systems.
    if (newLength == 0) {
        free(fData);
        fData = nullptr;
        fMallocSize = 0;
        fLength = 0;
        return B_OK;
    }
    // Rounds up to whole blocks: with 256-byte blocks, 256 stays 256 and 257 becomes 512. Resizing
    // within the same block count needs no realloc.
    size_t newMallocSize = (newLength + fBlockSize - 1) / fBlockSize * fBlockSize;
    if (newMallocSize != fMallocSize) {
        char* data = static_cast<char*>(realloc(fData, newMallocSize));
        // A failed realloc leaves the old block alive, and fData, fMallocSize and fLength still
        // describe it.
        if (data == nullptr)
            return B_NO_MEMORY;
        fData = data;
        fMallocSize = newMallocSize;
    }
    // The bytes between the old end and the new one read as zeros.
    if (newLength > fLength)
        memset(fData + fLength, 0, newLength - fLength);
    fLength = newLength;
    return B_OK;
}

status_t BMallocIO::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    *size = off_t(fLength);
    return B_OK;
}

void BMallocIO::SetBlockSize(size_t blockSize)
{
    // SetSize divides by the block size, so 0 becomes 1. The present allocation keeps its size
    // until the next SetSize.
    fBlockSize = blockSize > 0 ? blockSize : 1;
}
