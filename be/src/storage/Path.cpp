// BPath over plain strings and realpath(3). Normalising resolves the parent
// folder with realpath, so the leaf itself need not exist; without
// normalisation nothing touches the file system.
#include <Path.h>

#include <Entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Drops repeated slashes and trailing ones ("/a//b/" becomes "/a/b"); "/"
// stays "/".
std::string tidy(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // A slash is dropped when the output already ends in one, so a run of any length leaves a
        // single slash.
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    // The size test keeps the one slash of the root.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Resolves ".", "..", links and the working folder. The last component
// need not exist, its parent must.
status_t normalize(const std::string& path, std::string* out)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            return be_error_from_errno(errno);
        // In the working folder "/home/u", "a/b" becomes "/home/u/a/b". A working folder of "/"
        // gives a double slash here, which tidy removes.
        absolute = std::string(cwd) + "/" + absolute;
    }
    absolute = tidy(absolute);
    char resolved[PATH_MAX];
    if (realpath(absolute.c_str(), resolved) != nullptr) {
        *out = resolved;
        return B_OK;
    }
    // Only ENOENT can mean that just the leaf is missing. Other errors, such as a denied folder,
    // are returned as they are.
    if (errno != ENOENT)
        return be_error_from_errno(errno);
    // "/tmp/new" splits at index 4 into "/tmp" and "new". For "/new" the slash is at 0 and the
    // substring would be empty, hence the explicit "/".
    size_t slash = absolute.rfind('/');
    std::string parent = slash == 0 ? "/" : absolute.substr(0, slash);
    std::string leaf = absolute.substr(slash + 1);
    // These name folders, not new entries, so they cannot be put back as a leaf behind the
    // resolved parent.
    if (leaf == "." || leaf == "..")
        return B_ENTRY_NOT_FOUND;
    if (realpath(parent.c_str(), resolved) == nullptr)
        return be_error_from_errno(errno);
    std::string result = resolved;
    // The root already ends in a slash, and adding another would give "//new".
    if (result != "/")
        result += "/";
    *out = result + leaf;
    return B_OK;
}

} // namespace

BPath::BPath() : fName(nullptr), fCStatus(B_NO_INIT) {}

BPath::BPath(const BPath& other) : fName(nullptr), fCStatus(B_NO_INIT)
{
    *this = other;
}

BPath::BPath(const entry_ref* ref) : fName(nullptr), fCStatus(B_NO_INIT)
{
    SetTo(ref);
}

BPath::BPath(const char* dir, const char* leaf, bool normalize)
    : fName(nullptr), fCStatus(B_NO_INIT)
{
    SetTo(dir, leaf, normalize);
}

// A dir without a valid path gives B_BAD_VALUE, whatever its own status was.
BPath::BPath(const BPath& dir, const char* leaf, bool normalize)
    : fName(nullptr), fCStatus(B_NO_INIT)
{
    if (dir.InitCheck() != B_OK)
        fCStatus = B_BAD_VALUE;
    else
        SetTo(dir.Path(), leaf, normalize);
}

BPath::~BPath()
{
    free(fName);
}

status_t BPath::InitCheck() const
{
    return fCStatus;
}

// Takes ownership of path, which must come from malloc because free releases it later. A null
// pointer is read as a failed strdup and becomes B_NO_MEMORY, so callers can pass strdup's result
// straight in.
status_t BPath::_Set(char* path)
{
    free(fName);
    fName = path;
    fCStatus = path != nullptr ? B_OK : B_NO_MEMORY;
    return fCStatus;
}

status_t BPath::SetTo(const entry_ref* ref)
{
    Unset();
    // Only the form this layer makes: no device or folder, a full path.
    const char* path = be_ref_path(ref);
    if (path == nullptr) {
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    return SetTo(path);
}

// Joins path and leaf, cleans up the result and stores a copy. The old path is gone by the time
// anything can fail, so after an error Path returns nullptr and InitCheck gives the reason.
status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
    // A leaf must be relative, while a null or empty leaf just leaves path as it is.
    if (path == nullptr || path[0] == '\0' || (leaf != nullptr && leaf[0] == '/')) {
        Unset();
        fCStatus = B_BAD_VALUE;
        return fCStatus;
    }
    // The arguments may point into our own text, which Unset frees: take
    // the copy first.
    std::string full;
    try {
        full = path;
        if (leaf != nullptr && leaf[0] != '\0')
            full += std::string("/") + leaf;
        Unset();
        // A relative path is normalised even when the caller did not ask for it, so a stored path
        // is absolute.
        if (normalize || full[0] != '/') {
            std::string resolved;
            // The parameter normalize hides the function of the same name, so the call needs the
            // leading "::".
            status_t status = ::normalize(full, &resolved);
            if (status != B_OK) {
                fCStatus = status;
                return status;
            }
            full = resolved;
        } else {
            full = tidy(full);
        }
    } catch (const std::bad_alloc&) {
        Unset();
        fCStatus = B_NO_MEMORY;
        return fCStatus;
    }
    // The limit counts the terminating zero, so a text of exactly that length is already too long.
    if (full.size() >= B_PATH_NAME_LENGTH) {
        fCStatus = B_NAME_TOO_LONG;
        return fCStatus;
    }
    return _Set(strdup(full.c_str()));
}

void BPath::Unset()
{
    free(fName);
    fName = nullptr;
    fCStatus = B_NO_INIT;
}

// Arguments refused here leave the path unchanged, but a failure inside SetTo clears it.
status_t BPath::Append(const char* path, bool normalize)
{
    if (fCStatus != B_OK)
        return B_BAD_VALUE;
    if (path == nullptr || path[0] == '/')
        return B_BAD_VALUE;
    std::string base(fName);
    return SetTo(base.c_str(), path, normalize);
}

const char* BPath::Path() const
{
    return fCStatus == B_OK ? fName : nullptr;
}

// Points into fName, so the result is valid only until the path changes. For "/" it is the empty
// text after the slash.
const char* BPath::Leaf() const
{
    if (fCStatus != B_OK)
        return nullptr;
    const char* slash = strrchr(fName, '/');
    return slash != nullptr ? slash + 1 : fName;
}

status_t BPath::GetParent(BPath* path) const
{
    if (path == nullptr)
        return B_BAD_VALUE;
    if (fCStatus != B_OK)
        return B_NO_INIT;
    if (strcmp(fName, "/") == 0)
        return B_ENTRY_NOT_FOUND;
    // Working on a copy lets path be this same object. "/a/b" gives "/a", and "/a", whose slash is
    // at 0, gives "/".
    std::string parent(fName);
    size_t slash = parent.rfind('/');
    parent = slash == 0 ? "/" : parent.substr(0, slash);
    return path->SetTo(parent.c_str());
}

bool BPath::operator==(const BPath& item) const
{
    return *this == item.Path();
}

bool BPath::operator==(const char* path) const
{
    const char* mine = Path();
    // Path returns nullptr for an object without a valid path, so two such objects compare equal
    // even if their error codes differ.
    if (mine == nullptr || path == nullptr)
        return mine == path;
    return strcmp(mine, path) == 0;
}

bool BPath::operator!=(const BPath& item) const
{
    return !(*this == item);
}

bool BPath::operator!=(const char* path) const
{
    return !(*this == path);
}

// Copies the error state as well: assigning from a failed path clears this one and takes over its
// status.
BPath& BPath::operator=(const BPath& item)
{
    if (this == &item)
        return *this;
    if (item.fCStatus != B_OK) {
        Unset();
        fCStatus = item.fCStatus;
    } else {
        _Set(strdup(item.fName));
    }
    return *this;
}

BPath& BPath::operator=(const char* path)
{
    if (path == nullptr)
        Unset();
    else
        SetTo(path);
    return *this;
}
