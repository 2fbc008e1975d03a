// BNode over stat(2) and the Linux extended attribute calls. The node keeps
// its path (and BFile's descriptor, which attribute calls then prefer); it
// holds no descriptor of its own. Attribute "NAME" is stored as
// "user.NAME" = the type code, most significant byte first, then the data.
#include <Node.h>

#include <Entry.h>
#include <TypeConstants.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace {

const char kAttrPrefix[] = "user.";
// Linux limits attribute names to 255 bytes, its "user." prefix included.
const size_t kMaxXattrName = 255;
const size_t kTypeSize = 4;
// The largest value of one extended attribute on Linux (XATTR_SIZE_MAX),
// less the type code in front: what an attribute's data can reach.
const size_t kMaxAttrValue = 65536 - kTypeSize;

status_t xattr_name(const char* name, std::string* out)
{
    if (name == nullptr || name[0] == '\0')
        return B_BAD_VALUE;
    size_t length = strlen(name);
    if (length + sizeof(kAttrPrefix) - 1 > kMaxXattrName)
        return B_NAME_TOO_LONG;
    *out = std::string(kAttrPrefix) + name;
    return B_OK;
}

void put_type(uint8* out, type_code type)
{
    out[0] = uint8(type >> 24);
    out[1] = uint8(type >> 16);
    out[2] = uint8(type >> 8);
    out[3] = uint8(type);
}

type_code get_type(const uint8* in)
{
    return (type_code(in[0]) << 24) | (type_code(in[1]) << 16) | (type_code(in[2]) << 8)
        | type_code(in[3]);
}

// ENODATA means no such attribute; ENOTSUP a file system without user
// attributes. Both go through the one errno table.
status_t attr_error(int error)
{
    return be_error_from_errno(error);
}

} // namespace

BNode::BNode() : fPath(nullptr), fFd(-1), fCStatus(B_NO_INIT) {}

BNode::BNode(const entry_ref* ref) : fPath(nullptr), fFd(-1), fCStatus(B_NO_INIT)
{
    SetTo(ref);
}

BNode::BNode(const char* path) : fPath(nullptr), fFd(-1), fCStatus(B_NO_INIT)
{
    SetTo(path);
}

BNode::BNode(const BNode& node) : fPath(nullptr), fFd(-1), fCStatus(B_NO_INIT)
{
    *this = node;
}

BNode::~BNode()
{
    free(fPath);
}

BNode& BNode::operator=(const BNode& node)
{
    if (this == &node)
        return *this;
    if (node.fCStatus == B_OK && node.fPath != nullptr)
        SetTo(node.fPath);
    else
        Unset();
    return *this;
}

status_t BNode::InitCheck() const
{
    return fCStatus;
}

status_t BNode::SetTo(const entry_ref* ref)
{
    Unset();
    const char* path = be_ref_path(ref);
    if (path == nullptr) {
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    return SetTo(path);
}

status_t BNode::SetTo(const char* path)
{
    // path may be our own fPath, which Unset frees: copy it first.
    char* copy = path != nullptr && path[0] != '\0' ? strdup(path) : nullptr;
    Unset();
    if (path == nullptr || path[0] == '\0') {
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    if (copy == nullptr) {
        fCStatus = B_NO_MEMORY;
        return fCStatus;
    }
    struct stat st;
    if (stat(copy, &st) != 0) {
        fCStatus = be_error_from_errno(errno);
        free(copy);
        return fCStatus;
    }
    fPath = copy;
    fCStatus = B_OK;
    return fCStatus;
}

void BNode::Unset()
{
    free(fPath);
    fPath = nullptr;
    fFd = -1;
    fCStatus = B_NO_INIT;
}

// Reads the whole stored value (type code and data) into a malloc'd buffer.
ssize_t BNode::_GetRaw(const char* name, char** value) const
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    std::string xname;
    status_t status = xattr_name(name, &xname);
    if (status != B_OK)
        return status;
    // The value may change between asking its size and reading it; try a
    // few times before giving up.
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = fFd >= 0 ? fgetxattr(fFd, xname.c_str(), nullptr, 0)
                                : getxattr(fPath, xname.c_str(), nullptr, 0);
        if (size < 0)
            return attr_error(errno);
        char* buffer = static_cast<char*>(malloc(size_t(size) + 1));
        if (buffer == nullptr)
            return B_NO_MEMORY;
        ssize_t got = fFd >= 0 ? fgetxattr(fFd, xname.c_str(), buffer, size_t(size))
                               : getxattr(fPath, xname.c_str(), buffer, size_t(size));
        if (got >= 0) {
            *value = buffer;
            return got;
        }
        int error = errno;
        free(buffer);
        if (error != ERANGE)
            return attr_error(error);
    }
    return B_IO_ERROR;
}

ssize_t BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
    size_t length) const
{
    if (offset < 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    char* raw = nullptr;
    ssize_t size = _GetRaw(name, &raw);
    if (size < 0)
        return size;
    ssize_t result;
    // A value shorter than its type code was not written by us.
    if (size_t(size) < kTypeSize) {
        result = B_BAD_DATA;
    } else if (type != B_ANY_TYPE && get_type(reinterpret_cast<uint8*>(raw)) != type) {
        result = B_BAD_TYPE;
    } else {
        size_t dataSize = size_t(size) - kTypeSize;
        if (uint64(offset) >= dataSize) {
            result = 0;
        } else {
            size_t available = dataSize - size_t(offset);
            size_t count = length < available ? length : available;
            memcpy(buffer, raw + kTypeSize + offset, count);
            result = ssize_t(count);
        }
    }
    free(raw);
    return result;
}

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
    size_t length)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (offset < 0 || (buffer == nullptr && length > 0) || length > size_t(SSIZE_MAX))
        return B_BAD_VALUE;
    // Linux keeps at most XATTR_SIZE_MAX bytes in one attribute, type code
    // included: refuse a write that would end beyond that before allocating
    // anything for the gap up to its offset.
    if (length > kMaxAttrValue || uint64(offset) > kMaxAttrValue - length)
        return B_BAD_VALUE;
    std::string xname;
    status_t status = xattr_name(name, &xname);
    if (status != B_OK)
        return status;
    std::vector<uint8> value;
    try {
        if (offset > 0) {
            // Keep what is there; a missing attribute starts empty.
            char* raw = nullptr;
            ssize_t size = _GetRaw(name, &raw);
            if (size >= ssize_t(kTypeSize))
                value.assign(raw, raw + size);
            free(raw);
            if (size < 0 && size != B_ENTRY_NOT_FOUND)
                return size;
        }
        size_t end = kTypeSize + size_t(offset) + length;
        if (value.size() < end)
            value.resize(end, 0);
        if (offset == 0)
            value.resize(kTypeSize + length);
        put_type(value.data(), type);
        if (length > 0)
            memcpy(value.data() + kTypeSize + offset, buffer, length);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    int result = fFd >= 0 ? fsetxattr(fFd, xname.c_str(), value.data(), value.size(), 0)
                          : setxattr(fPath, xname.c_str(), value.data(), value.size(), 0);
    if (result != 0)
        return attr_error(errno);
    return ssize_t(length);
}

status_t BNode::RemoveAttr(const char* name)
{
    if (fCStatus != B_OK)
        return B_NO_INIT;
    std::string xname;
    status_t status = xattr_name(name, &xname);
    if (status != B_OK)
        return status;
    int result = fFd >= 0 ? fremovexattr(fFd, xname.c_str()) : removexattr(fPath, xname.c_str());
    return result == 0 ? B_OK : attr_error(errno);
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
    if (info == nullptr)
        return B_BAD_VALUE;
    char* raw = nullptr;
    ssize_t size = _GetRaw(name, &raw);
    if (size < 0)
        return status_t(size);
    status_t result = B_BAD_DATA;
    if (size_t(size) >= kTypeSize) {
        info->type = get_type(reinterpret_cast<uint8*>(raw));
        info->size = off_t(size_t(size) - kTypeSize);
        result = B_OK;
    }
    free(raw);
    return result;
}
