#include "platform/core/component.h"

#include <algorithm>

#include "platform/core/ansi.h"
#include "platform/core/exception.h"

namespace velmo {

// The name is not a published property: form descriptions store it beside the class name.
VELMO_DEFINE_CLASS(TComponent, TPersistent) {}

bool IsValidIdent(const String& name) {
    if (name.empty()) return true;
    auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    if (!letter(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char ch) { return letter(ch) || (ch >= '0' && ch <= '9'); });
}

TComponent::TComponent(TComponent* owner) : alive_(std::make_shared<const int>(0)) {
    if (!owner) return;
    try {
        owner->InsertComponent(this);
    } catch (...) {
        // A component that hears the insert notice may raise (a dataset whose deferred open fails). This
        // object then never finishes construction and no destructor will run for it: it must not stay in
        // its owner's list, and whoever heard of it must hear that it is gone.
        alive_.reset();
        if (owner_) {
            try {
                owner_->RemoveComponent(this);
            } catch (...) {
                owner_->components_.erase(std::remove(owner_->components_.begin(), owner_->components_.end(), this),
                                          owner_->components_.end());
                owner_ = nullptr;
            }
        }
        throw;
    }
}

TComponent::~TComponent() {
    BeginDestroy();
    DestroyComponents();
}

void TComponent::Destroying() {
    if (state_.Contains(csDestroying)) return;
    state_.Include(csDestroying);
    for (TComponent* c : components_) c->Destroying();
}

void TComponent::BeginDestroy() {
    if (destroyBegun_) return;
    destroyBegun_ = true;
    Destroying();
    alive_.reset();
    // Partners are told one at a time, each unlinked first, so a partner that reacts by changing its own
    // links never meets this component again.
    while (!freeNotifies_.empty()) {
        TComponent* partner = freeNotifies_.back();
        freeNotifies_.pop_back();
        auto& theirs = partner->freeNotifies_;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        partner->Notification(this, opRemove);
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* last = components_.back();
        RemoveComponent(last);
        delete last;
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("Component index out of bounds (" + std::to_string(index) + ")");
    return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
    if (!owner_) return -1;
    auto& list = owner_->components_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const String& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (AnsiSameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::ValidateName(const String& name, const TComponent* owner) const {
    if (!IsValidIdent(name)) throw EComponentError("'" + name + "' is not a valid component name");
    if (owner && !name.empty()) {
        const TComponent* existing = owner->FindComponent(name);
        if (existing && existing != this)
            throw EComponentError("A component named " + name + " already exists");
    }
}

void TComponent::SetName(const String& name) {
    if (name == name_) return;
    ValidateName(name, owner_);
    name_ = name;
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this) return;
    component->ValidateName(component->name_, this);
    if (component->owner_) component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
    if (IsDesigning()) component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->owner_ != this) return;
    Notification(component, opRemove);
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
    component->owner_ = nullptr;
}

void TComponent::SetDesigning(bool value, bool children) {
    if (value)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    if (children)
        for (TComponent* c : components_) c->SetDesigning(value, true);
}

void TComponent::BeginLoading() {
    state_.Include(csLoading);
    state_.Include(csReading);
}

void TComponent::EndReading() { state_.Exclude(csReading); }

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveFreeNotification(component);
    // A notified component may free or insert others; walk a watched copy of the list and skip the
    // ones that are gone or no longer ours.
    std::vector<TComponentPtr<TComponent>> snapshot(components_.begin(), components_.end());
    for (const auto& watched : snapshot) {
        TComponent* c = watched.get();
        if (c && c->owner_ == this) c->Notification(component, operation);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    auto& theirs = component->freeNotifies_;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
    auto& theirs = component->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

} // namespace velmo
