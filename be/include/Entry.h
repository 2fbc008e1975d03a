// entry_ref: a reference to a file system entry. On the native platform it
// is (device, directory inode, leaf name). Linux offers no way back from an
// inode to a path, so this layer uses one form only: device and directory
// stay at their default of -1 and name holds a full path. BPath resolves
// exactly that form and refuses any other.
#ifndef _ENTRY_H
#define _ENTRY_H

#include <SupportDefs.h>

struct entry_ref {
    entry_ref();
    entry_ref(dev_t dev, ino_t dir, const char* name);
    entry_ref(const entry_ref& other);
    ~entry_ref();

    status_t set_name(const char* name);

    bool operator==(const entry_ref& other) const;
    bool operator!=(const entry_ref& other) const { return !(*this == other); }
    entry_ref& operator=(const entry_ref& other);

    dev_t device;
    ino_t directory;
    char* name;
};

// The full path that ref names when it has this layer's form (device and
// directory -1, an absolute name), or NULL for any other ref. BPath, BNode
// and BFile resolve refs through this one check.
inline const char* be_ref_path(const entry_ref* ref)
{
    if (ref == nullptr || ref->device != dev_t(-1) || ref->directory != ino_t(-1)
        || ref->name == nullptr || ref->name[0] != '/')
        return nullptr;
    return ref->name;
}

#endif // _ENTRY_H
