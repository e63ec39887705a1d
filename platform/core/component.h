// TComponent: ownership, names, component state and notifications.
//
// Ownership. A component created with an owner is inserted into the owner's list of components (in
// insertion order) and freed by the owner's destructor. Deleting a component removes it from its owner.
// When the insert notice raises, the constructor takes the component out of its owner again (with a
// removal notice) before the exception goes on.
//
// Names. `Name` is empty or an identifier (a letter or "_", then letters, digits or "_"), unique among
// the owner's components without regard to letter case. Anything else raises EComponentError.
//
// Notices. When a component is inserted into or removed from an owner, the owner's `Notification` runs
// with opInsert or opRemove, and the default `Notification` passes the notice on to every owned
// component (so every sibling hears it, the inserted one included). Overrides must call the inherited
// `Notification`. A component that references another one outside its owner calls `FreeNotification`
// on it: each of the two then hears opRemove when the other is destroyed.
//
// Destruction. The destructor marks the component and its owned components as destroying, sends opRemove
// to its free-notification partners, removes itself from its owner (whose components hear opRemove while
// it is still a complete object), then frees its owned components last to first, each with its own
// removal notice to the remaining ones. A derived class whose death must be known before its own members
// go calls `BeginDestroy()` first in its destructor; a class whose owned components call back into it
// calls `DestroyComponents()` in its own destructor body.
//
// Watching. TComponentPtr<T> is a pointer that reads as nullptr once its component has begun to be
// destroyed, for places that only watch a component they do not own.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/classinfo.h"
#include "platform/core/object.h"

namespace velmo {

VELMO_ENUM(TComponentStateFlag, csLoading, csReading, csWriting, csDestroying, csDesigning);
using TComponentState = TSet<TComponentStateFlag>;

VELMO_ENUM(TOperation, opInsert, opRemove);

class TComponent : public TPersistent {
    VELMO_CLASS(TComponent, TPersistent)

public:
    // `owner` (nullptr allowed) takes ownership: it frees this component in its destructor.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }

    const String& Name() const { return name_; }
    virtual void SetName(const String& name);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // The owned component at `index` (0-based, insertion order); EListError outside the range.
    TComponent* Components(int index) const;
    // This component's position in its owner's list, or -1 without owner.
    int ComponentIndex() const;
    // The owned component of that name (any letter case), or nullptr.
    TComponent* FindComponent(const String& name) const;

    // Moves `component` into this component's ownership (from its previous owner, if any) and sends the
    // insert notice. Raises EComponentError when its name is taken here.
    void InsertComponent(TComponent* component);
    // Takes `component` out of this component's ownership, after sending the removal notice; the caller
    // then owns it.
    void RemoveComponent(TComponent* component);
    // Frees every owned component, last to first.
    void DestroyComponents();

    TComponentState ComponentState() const { return state_; }
    bool IsLoading() const { return state_.Contains(csLoading); }
    bool IsDesigning() const { return state_.Contains(csDesigning); }
    bool IsDestroying() const { return state_.Contains(csDestroying); }
    // Sets or clears design mode here and, when `children`, on every owned component.
    void SetDesigning(bool value, bool children = true);

    // Marks the component as being loaded from a form description (csLoading and csReading).
    void BeginLoading();
    // Ends the reading phase of loading (csReading); `Loaded` ends the loading mark.
    void EndReading();
    // Runs once after a form description has been read and every reference set; clears csLoading.
    // Overrides call the inherited `Loaded`.
    virtual void Loaded();

    virtual void Notification(TComponent* component, TOperation operation);
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // The component a form description nests this one under (a control's parent), if any.
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual bool HasParent() const { return false; }
    virtual void SetParentComponent(TComponent*) {}

    // A token that expires when the component begins to be destroyed; see TComponentPtr.
    std::weak_ptr<const void> AliveToken() const { return alive_; }

protected:
    // Marks the component as destroying, tells its free-notification partners and leaves its owner.
    // Runs once; the destructor calls it when a derived destructor has not.
    void BeginDestroy();

private:
    void Destroying();
    void ValidateName(const String& name, const TComponent* owner) const;

    TComponent* owner_ = nullptr;
    String name_;
    TComponentState state_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    std::shared_ptr<const int> alive_;
    bool destroyBegun_ = false;
};

// True when `name` is empty or a valid component name.
bool IsValidIdent(const String& name);

// A pointer to a component that this holder does not own. It reads as nullptr once the component has
// begun to be destroyed, so it never dangles.
template <class T>
class TComponentPtr {
public:
    TComponentPtr() = default;
    TComponentPtr(std::nullptr_t) {}
    TComponentPtr(T* component) { reset(component); }

    TComponentPtr& operator=(T* component) {
        reset(component);
        return *this;
    }
    void reset(T* component = nullptr) {
        ptr_ = component;
        token_ = component ? component->AliveToken() : std::weak_ptr<const void>();
    }

    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const TComponentPtr& a, const T* b) { return a.get() == b; }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<const void> token_;
};

} // namespace velmo
