// BList over a malloc'd array of pointers that grows and shrinks in steps of
// the block size. Failure to grow leaves the list as it was and returns
// false; nothing throws.
#include <List.h>

#include <cstdlib>
#include <cstring>

// Keeps untyped pointers in one contiguous array, with fItemCount slots in use out of
// fPhysicalSize allocated. _Resize is the one place that allocates, both for growth and to give
// memory back after removals. The list owns the array but not what the pointers refer to, so
// removing items or destroying the list frees none of them. A block size below 1 becomes 1 because
// _Resize divides by it.
BList::BList(int32 blockSize)
    : fObjectList(nullptr), fPhysicalSize(0), fItemCount(0),
      fBlockSize(blockSize > 0 ? blockSize : 1)
{
}

BList::BList(const BList& other)
    : fObjectList(nullptr), fPhysicalSize(0), fItemCount(0), fBlockSize(other.fBlockSize)
{
    *this = other;
}

BList::~BList()
{
    free(fObjectList);
}

BList& BList::operator=(const BList& other)
{
    if (this == &other)
        return *this;
    fBlockSize = other.fBlockSize;
    if (_Resize(other.fItemCount)) {
        fItemCount = other.fItemCount;
        if (fItemCount > 0)
            memcpy(fObjectList, other.fObjectList, fItemCount * sizeof(void*));
    }
    return *this;
}

// Makes room for count items, rounding the allocation up to whole blocks.
bool BList::_Resize(int32 count)
{
    int32 blocks = (count + fBlockSize - 1) / fBlockSize;
    // An empty list keeps one block, so realloc is not called with a size of 0.
    if (blocks == 0)
        blocks = 1;
    // With a block size of 20, 21 items need 2 blocks, or 40 slots. The product is formed in 64
    // bits so that the limit can be tested before it is narrowed to int32.
    int64 wanted = int64(blocks) * fBlockSize;
    if (wanted > INT32_MAX / int64(sizeof(void*)))
        return false;
    if (wanted == fPhysicalSize)
        return true;
    // The result goes into a local first, because on failure the old array is still valid and
    // fObjectList must keep pointing to it.
    void** list = static_cast<void**>(realloc(fObjectList, wanted * sizeof(void*)));
    if (list == nullptr)
        return false;
    fObjectList = list;
    fPhysicalSize = int32(wanted);
    return true;
}

// An index equal to fItemCount appends; a larger one is refused, as it would leave a gap.
bool BList::AddItem(void* item, int32 index)
{
    if (index < 0 || index > fItemCount)
        return false;
    // The INT32_MAX test comes first so that fItemCount + 1 cannot overflow.
    if (fItemCount == INT32_MAX || (fItemCount + 1 > fPhysicalSize && !_Resize(fItemCount + 1)))
        return false;
    memmove(fObjectList + index + 1, fObjectList + index, (fItemCount - index) * sizeof(void*));
    fObjectList[index] = item;
    fItemCount++;
    return true;
}

bool BList::AddItem(void* item)
{
    return AddItem(item, fItemCount);
}

bool BList::AddList(const BList* list)
{
    if (list == nullptr)
        return false;
    int32 count = list->fItemCount;
    if (count == 0)
        return true;
    if (fItemCount > INT32_MAX - count || !_Resize(fItemCount + count))
        return false;
    // list may be this list. count was taken beforehand and list->fObjectList is read only after
    // _Resize, so the copy uses the array's new place.
    memcpy(fObjectList + fItemCount, list->fObjectList, count * sizeof(void*));
    fItemCount += count;
    return true;
}

// Removes only the first match; later duplicates stay.
bool BList::RemoveItem(void* item)
{
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    RemoveItem(index);
    return true;
}

void* BList::RemoveItem(int32 index)
{
    if (index < 0 || index >= fItemCount)
        return nullptr;
    void* item = fObjectList[index];
    RemoveItems(index, 1);
    return item;
}

bool BList::RemoveItems(int32 index, int32 count)
{
    // Comparing count with what is left after index avoids a sum that could overflow.
    if (index < 0 || count < 0 || index > fItemCount || count > fItemCount - index)
        return false;
    memmove(fObjectList + index, fObjectList + index + count,
        (fItemCount - index - count) * sizeof(void*));
    fItemCount -= count;
    // Shrinking cannot fail in a way that matters: the old block stays.
    _Resize(fItemCount);
    return true;
}

// The old pointer is overwritten without being returned, so a caller who still needs it must fetch
// it first.
bool BList::ReplaceItem(int32 index, void* item)
{
    if (index < 0 || index >= fItemCount)
        return false;
    fObjectList[index] = item;
    return true;
}

void BList::MakeEmpty()
{
    fItemCount = 0;
    _Resize(0);
}

void* BList::ItemAt(int32 index) const
{
    if (index < 0 || index >= fItemCount)
        return nullptr;
    return fObjectList[index];
}

void* BList::FirstItem() const
{
    return ItemAt(0);
}

void* BList::LastItem() const
{
    // On an empty list this asks for index -1, which ItemAt answers with nullptr.
    return ItemAt(fItemCount - 1);
}

// Hands out the array itself, not a copy, so the pointer may go stale once items are added or
// removed.
void* BList::Items() const
{
    return fObjectList;
}

bool BList::HasItem(void* item) const
{
    return IndexOf(item) >= 0;
}

// Compares the pointers, not what they point to, in a linear search from the front.
int32 BList::IndexOf(void* item) const
{
    for (int32 i = 0; i < fItemCount; i++) {
        if (fObjectList[i] == item)
            return i;
    }
    return -1;
}

int32 BList::CountItems() const
{
    return fItemCount;
}

bool BList::IsEmpty() const
{
    return fItemCount == 0;
}
