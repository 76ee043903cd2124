/*
 * Keeps two links in step: each owned component's owner_ and its place in the owner's components_.
 * The constructor joins the owner, and the destructor frees the children, then leaves the owner's
 * list.
 */
#include "platform/core/component.h"
#include "platform/core/exceptions.h"
#include <algorithm>

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    destroying_ = true;
    // Notifications from these deletes reach only TComponent's own version, since the derived part
    // is already gone; a class that must hear them calls DestroyComponents in its own destructor.
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError(u"Índice de lista fuera de límites (" + ustr::IntToStr(index) + u")");
    return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
    // Unnamed components have an empty name, so an empty search would otherwise match one.
    if (name.empty())
        return nullptr;
    for (TComponent* c : components_)
        if (ustr::SameTextAZ(c->name_, name))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
    if (!c || c->owner_ == this)
        return;
    if (c->owner_)
        c->owner_->RemoveComponent(c);
    // Added before owner_ is set: if push_back throws, c is left without an owner.
    components_.push_back(c);
    c->owner_ = this;
    Notification(c, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it == components_.end())
        return;
    components_.erase(it);
    c->owner_ = nullptr;
    Notification(c, TOperation::opRemove);
}

void TComponent::DestroyComponents() {
    // Each delete takes the component out of the list itself.
    while (!components_.empty())
        delete components_.back();
}
