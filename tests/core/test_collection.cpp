// Collections and their items.
#include <gtest/gtest.h>

#include "platform/core/collection.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"

namespace velmo {
namespace {

// Item with one field of its own. An empty caption shows as "NewItem" and any other in brackets,
// so the caption "Title" reads "[ Title ]".
class TProbeItem : public TCollectionItem {
    VELMO_CLASS(TProbeItem, TCollectionItem)

public:
    explicit TProbeItem(TCollection* collection) : TCollectionItem(collection) {}
    void Assign(const TPersistent* source) override {
        // The cast yields null for a null source as well as for another class, so both fall
        // through to the base class.
        if (const auto* other = dynamic_cast<const TProbeItem*>(source)) {
            caption = other->caption;
            return;
        }
        TCollectionItem::Assign(source);
    }
    String GetDisplayName() const override { return caption.empty() ? "NewItem" : "[ " + caption + " ]"; }
    void SetDisplayName(const String& value) override { caption = value; }

    String caption;
};

VELMO_DEFINE_CLASS(TProbeItem, TCollectionItem) {}

// Counts the updates a collection reports, as a grid repaints on them.
class TCountingCollection : public TOwnedCollection {
public:
    // The item class given here decides what Add and Insert create, which is what makes the
    // static_casts to TProbeItem in this file valid.
    TCountingCollection(TPersistent* owner) : TOwnedCollection(owner, TProbeItem::StaticClass()) {}
    int updates = 0;

protected:
    void Update(TCollectionItem*) override { ++updates; }
};

TProbeItem* ItemAt(const TCollection& c, int i) { return static_cast<TProbeItem*>(c.Items(i)); }

TEST(Collection, ItemsKeepOrderIndexAndOwnerAsTheyAreAddedMovedAndFreed) {
    TComponent owner(nullptr);
    TCountingCollection items(&owner);
    auto* a = static_cast<TProbeItem*>(items.Add());
    auto* b = static_cast<TProbeItem*>(items.Add());
    // Inserting at 0 pushes the earlier items back, so the order is now c, a, b.
    auto* c = static_cast<TProbeItem*>(items.Insert(0));
    a->caption = "a";
    b->caption = "b";
    c->caption = "c";

    EXPECT_EQ(items.Count(), 3);
    EXPECT_EQ(c->Index(), 0);
    EXPECT_EQ(a->Index(), 1);
    EXPECT_EQ(a->GetOwner(), &items);
    EXPECT_EQ(items.GetOwner(), &owner);
    EXPECT_EQ(items.FindItemID(b->ID()), b);

    // Moving b to the front turns c, a, b into b, c, a.
    b->SetIndex(0);
    EXPECT_EQ(ItemAt(items, 0)->caption, "b");
    EXPECT_EQ(ItemAt(items, 2)->caption, "a");

    delete c; // an item freed on its own leaves its collection
    EXPECT_EQ(items.Count(), 2);
    // With c gone the order is b, a; deleting index 0 frees b and leaves a alone, so index 1 is
    // already out of range.
    items.Delete(0);
    EXPECT_EQ(ItemAt(items, 0), a);
    EXPECT_THROW(items.Items(1), EListError);
    EXPECT_THROW(items.Delete(-1), EListError);
}

TEST(Collection, ChangesInsideAnUpdateAreReportedOnceAtTheEnd) {
    TCountingCollection items(nullptr);
    items.Add();
    EXPECT_EQ(items.updates, 1);

    items.updates = 0;
    // Three changes follow, and the count stays at 0 until EndUpdate reports them together as one.
    items.BeginUpdate();
    items.Add();
    items.Add();
    items.Delete(0);
    EXPECT_EQ(items.updates, 0);
    items.EndUpdate();
    EXPECT_EQ(items.updates, 1);
}

TEST(Collection, AssignReplacesTheItemsByCopiesAndRefusesOtherClasses) {
    TCountingCollection source(nullptr);
    static_cast<TProbeItem*>(source.Add())->caption = "first";
    static_cast<TProbeItem*>(source.Add())->caption = "second";
    TCountingCollection target(nullptr);
    // Starts with more items than the source, so a count of 2 afterwards proves that the old items
    // went and were not merely overwritten or added to.
    for (int i = 0; i < 3; ++i) target.Add();

    target.Assign(&source);

    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(ItemAt(target, 0)->caption, "first");
    EXPECT_EQ(ItemAt(target, 1)->caption, "second");
    // The captions match but the pointers differ: each collection holds items of its own.
    EXPECT_NE(target.Items(0), source.Items(0));

    TComponent other(nullptr);
    EXPECT_THROW(target.Assign(&other), EAssignError);
}

TEST(Collection, DisplayNamesComeFromTheItemClass) {
    TCountingCollection items(nullptr);
    TCollectionItem* item = items.Add();
    EXPECT_EQ(item->DisplayName(), "NewItem");
    item->SetDisplayName("Title");
    EXPECT_EQ(item->DisplayName(), "[ Title ]");

    // The plain item class has no caption to show, so its display name falls back to the class
    // name.
    TCollection plain(TCollectionItem::StaticClass());
    EXPECT_EQ(plain.Add()->DisplayName(), "TCollectionItem");
}

} // namespace
} // namespace velmo
