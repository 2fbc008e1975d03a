// BPath: an absolute path held as text. SetTo joins a folder and a leaf and
// only resolves ".", "..", symbolic links and relative paths when asked to
// normalise (a relative path is always normalised against the working
// folder, as on the platform, and must then exist up to its parent).
// Without normalisation the text is kept as given, except that repeated
// and trailing slashes are dropped. An entry_ref is resolved only in the
// form this layer makes (device and directory -1, name a full path); any
// other gives B_BAD_VALUE. Path() and Leaf() are NULL while InitCheck() is
// not B_OK.
#ifndef _PATH_H
#define _PATH_H

#include <StorageDefs.h>
#include <SupportDefs.h>

struct entry_ref;

class BPath {
public:
    BPath();
    BPath(const BPath& other);
    BPath(const entry_ref* ref);
    BPath(const char* dir, const char* leaf = NULL, bool normalize = false);
    BPath(const BPath& dir, const char* leaf, bool normalize = false);
    virtual ~BPath();

    status_t InitCheck() const;

    status_t SetTo(const entry_ref* ref);
    // leaf must be a relative path; it is appended to path.
    status_t SetTo(const char* path, const char* leaf = NULL, bool normalize = false);
    void Unset();

    status_t Append(const char* path, bool normalize = false);

    const char* Path() const;
    // The last component: "" for "/".
    const char* Leaf() const;
    // B_ENTRY_NOT_FOUND for "/".
    status_t GetParent(BPath* path) const;

    bool operator==(const BPath& item) const;
    bool operator==(const char* path) const;
    bool operator!=(const BPath& item) const;
    bool operator!=(const char* path) const;
    BPath& operator=(const BPath& item);
    BPath& operator=(const char* path);

private:
    status_t _Set(char* path);

    char* fName;
    status_t fCStatus;
};

#endif // _PATH_H
