// entry_ref: plain data with an owned, heap-held name.
#include <Entry.h>

#include <cstdlib>
#include <cstring>

// Holds a device, a directory and a leaf name, where nullptr means no name. Each name set here is
// a strdup copy made by set_name, so the destructor can pass it to free.
entry_ref::entry_ref() : device(-1), directory(-1), name(nullptr) {}

entry_ref::entry_ref(dev_t dev, ino_t dir, const char* leaf)
    : device(dev), directory(dir), name(nullptr)
{
    set_name(leaf);
}

// name starts as nullptr because set_name frees whatever it finds there before copying.
entry_ref::entry_ref(const entry_ref& other)
    : device(other.device), directory(other.directory), name(nullptr)
{
    set_name(other.name);
}

entry_ref::~entry_ref()
{
    free(name);
}

status_t entry_ref::set_name(const char* newName)
{
    free(name);
    name = nullptr;
    if (newName == nullptr)
        return B_OK;
    name = strdup(newName);
    return name != nullptr ? B_OK : B_NO_MEMORY;
}

bool entry_ref::operator==(const entry_ref& other) const
{
    if (device != other.device || directory != other.directory)
        return false;
    // strcmp needs two real strings, so a missing name equals only another missing name.
    if (name == nullptr || other.name == nullptr)
        return name == other.name;
    return strcmp(name, other.name) == 0;
}

entry_ref& entry_ref::operator=(const entry_ref& other)
{
    // Without this check, set_name would free the very string it is about to copy.
    if (this == &other)
        return *this;
    device = other.device;
    directory = other.directory;
    set_name(other.name);
    return *this;
}
