#pragma once
// TObject and TComponent. Ownership follows the platform: a component created with an owner is
// freed by that owner (owned components go last-created first), and a component freed by anyone
// else leaves its owner's list first, so nothing is freed twice. Owners hear of both through
// Notification. Components are neither copied nor moved.
#include "platform/core/ustring.h"
#include <cstdint>
#include <string_view>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    // owner may be null; otherwise the new component joins the owner's list.
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const UnicodeString& Name() const { return name_; }
    virtual void SetName(const UnicodeString& name) { name_ = name; }
    std::intptr_t Tag() const { return tag_; }
    void SetTag(std::intptr_t tag) { tag_ = tag; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // Raises EListError when index is out of range.
    TComponent* Components(int index) const;
    // The owned component of that name (letters a to z without case), or null. Owned components
    // only, not their own children.
    TComponent* FindComponent(std::u16string_view name) const;

    // Moves c into this component's list (out of its previous owner's, if any).
    void InsertComponent(TComponent* c);
    // Takes c out of the list without freeing it; c then has no owner.
    void RemoveComponent(TComponent* c);
    // Frees every owned component, last-created first.
    void DestroyComponents();
    // True from the moment this component's own destruction has reached TComponent.
    bool Destroying() const { return destroying_; }

    // Start-up that runs once the object is fully built (the create event of forms and data
    // modules). TApplication::CreateForm calls it after setting the caller's variable.
    virtual void AfterConstruction() {}

protected:
    // Called on the owner when c joins (opInsert) or leaves (opRemove) its list. When c is being
    // freed only its TComponent part is still alive: use Name() and nothing else.
    virtual void Notification(TComponent* c, TOperation op) {}

private:
    TComponent* owner_ = nullptr;
    UnicodeString name_;
    std::intptr_t tag_ = 0;
    bool destroying_ = false;
    std::vector<TComponent*> components_;
};
