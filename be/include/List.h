// BList: an ordered list of untyped pointers that grows in steps of a block
// size, as on the platform. It never owns or frees the items it holds. Only
// the operations our code uses are here (no sorting, no DoForEach).
#ifndef _BE_LIST_H
#define _BE_LIST_H

#include <SupportDefs.h>

class BList {
public:
    BList(int32 blockSize = 20);
    BList(const BList& other);
    virtual ~BList();

    BList& operator=(const BList& other);

    // Both return false when the index is out of range or memory runs out.
    bool AddItem(void* item);
    bool AddItem(void* item, int32 index);
    bool AddList(const BList* list);

    // Removes the first occurrence of item; false when it is not held.
    bool RemoveItem(void* item);
    // Returns the removed item, or NULL for an index out of range.
    void* RemoveItem(int32 index);
    bool RemoveItems(int32 index, int32 count);
    bool ReplaceItem(int32 index, void* item);
    void MakeEmpty();

    // NULL for an index out of range.
    void* ItemAt(int32 index) const;
    void* FirstItem() const;
    void* LastItem() const;
    void* Items() const;

    bool HasItem(void* item) const;
    int32 IndexOf(void* item) const;
    int32 CountItems() const;
    bool IsEmpty() const;

private:
    bool _Resize(int32 count);

    void** fObjectList;
    int32 fPhysicalSize;
    int32 fItemCount;
    int32 fBlockSize;
};

#endif // _BE_LIST_H
