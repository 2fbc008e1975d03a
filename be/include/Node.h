// BNode: a file system node with typed attributes. Attributes map onto
// Linux extended attributes in the "user." namespace: the attribute "NAME"
// is "user.NAME", whose value is the 4-byte type code (most significant
// byte first, so 'MIMS' reads as the text "MIMS") followed by the data.
// A file system without user attributes gives B_UNSUPPORTED. There is no
// node monitoring, locking or attribute directory walking here.
#ifndef _NODE_H
#define _NODE_H

#include <StorageDefs.h>
#include <SupportDefs.h>

struct entry_ref;

struct attr_info {
    uint32 type;
    off_t size;
};

class BNode {
public:
    BNode();
    BNode(const entry_ref* ref);
    BNode(const char* path);
    BNode(const BNode& node);
    virtual ~BNode();

    status_t InitCheck() const;

    // The node must exist (symbolic links are followed).
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const char* path);
    void Unset();

    // Returns the bytes read from offset on (0 past the end), or an error:
    // B_ENTRY_NOT_FOUND for a missing attribute, B_BAD_TYPE when it is
    // stored with another type (B_ANY_TYPE accepts any).
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
        size_t length) const;
    // Writing at offset 0 replaces the attribute (its type included), as on
    // the platform; at a later offset the existing bytes are kept, a gap is
    // filled with zeros, and the type becomes the one given. Returns length.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
        size_t length);
    status_t RemoveAttr(const char* name);
    status_t GetAttrInfo(const char* name, attr_info* info) const;

    BNode& operator=(const BNode& node);

protected:
    // The path the node was set to, or NULL; BFile opens it.
    const char* _Path() const { return fPath; }
    // A descriptor that attribute calls prefer over the path (BFile's).
    void _SetFd(int fd) { fFd = fd; }

private:
    ssize_t _GetRaw(const char* name, char** value) const;

    char* fPath;
    int fFd;
    status_t fCStatus;
};

#endif // _NODE_H
