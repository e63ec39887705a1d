// Collections: ordered lists of items of one class, stored with their owner in form descriptions.
//
// A TCollection owns its items. An item is created inside its collection (`Add`, or the item class's
// constructor with the collection) and leaves it when it is destroyed or moved to another collection.
// The item class is given as a class description, so `Add` creates items of the right class and a form
// description can create them too.
//
// `Update` runs after a change to the list or to an item (between BeginUpdate and EndUpdate only once,
// at the end); collections that show their items override it.
#pragma once

#include <vector>

#include "platform/core/classinfo.h"
#include "platform/core/object.h"

namespace velmo {

class TCollection;

class TCollectionItem : public TPersistent {
    VELMO_CLASS(TCollectionItem, TPersistent)

public:
    // Appends the new item to `collection` (nullptr allowed: the item then belongs nowhere yet).
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return collection_; }
    // Moves the item to the end of `collection` (or out of any, for nullptr).
    void SetCollection(TCollection* collection);

    // Position in the collection (0-based), or -1 outside any.
    int Index() const;
    // Moves the item to `index` within its collection.
    void SetIndex(int index);
    // A number unique within the collection, kept for the item's life.
    int ID() const { return id_; }

    // The text that lists of items show. The default is the class name.
    virtual String GetDisplayName() const;
    virtual void SetDisplayName(const String& value);
    String DisplayName() const { return GetDisplayName(); }

    TPersistent* GetOwner() const override;

protected:
    // Tells the collection that this item changed (the whole collection when `allItems`).
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int id_ = 0;
};

class TCollection : public TPersistent {
    VELMO_CLASS(TCollection, TPersistent)

public:
    // `itemClass` must be able to create items (a non-abstract TCollectionItem class); it must outlive
    // the collection (class descriptions live for the whole program).
    explicit TCollection(const TClassInfo& itemClass);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    const TClassInfo& ItemClass() const { return itemClass_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // The item at `index`; EListError outside the range.
    TCollectionItem* Items(int index) const;

    // Appends a new item of the item class and answers it; the collection owns it.
    TCollectionItem* Add();
    // Inserts a new item at `index`.
    TCollectionItem* Insert(int index);
    // Frees the item at `index`.
    void Delete(int index);
    // Frees every item, last to first.
    void Clear();
    // The item with that ID, or nullptr.
    TCollectionItem* FindItemID(int id) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Replaces the items by copies of another collection's items (Add, then Assign of each item).
    void Assign(const TPersistent* source) override;

protected:
    // Runs after a change; `item` is the changed item, or nullptr when the whole list changed.
    virtual void Update(TCollectionItem* item);
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);
    void MoveItem(int from, int to);

    const TClassInfo& itemClass_;
    std::vector<TCollectionItem*> items_;
    int updateCount_ = 0;
    int nextId_ = 0;
};

// A collection that names its owner in form descriptions (a component, or another collection's item).
class TOwnedCollection : public TCollection {
    VELMO_CLASS(TOwnedCollection, TCollection)

public:
    // `owner` is not owned; it must outlive the collection (it is normally the object holding it).
    TOwnedCollection(TPersistent* owner, const TClassInfo& itemClass)
        : TCollection(itemClass), owner_(owner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;
};

} // namespace velmo
