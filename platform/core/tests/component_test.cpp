/*
 * Checks that a TComponent frees what it owns, that components can leave or change owners, and
 * that lookup by name covers direct children only. Logged writes its name to a log on destruction,
 * which makes the order of freeing visible.
 */
#include "platform/core/component.h"
#include "platform/core/exceptions.h"
#include <gtest/gtest.h>

namespace {

// Records its own destruction in a shared log.
class Logged : public TComponent {
public:
    Logged(TComponent* owner, const char16_t* name, std::vector<UnicodeString>& log)
        : TComponent(owner), log_(log) {
        SetName(name);
    }
    // Name() still works here because the TComponent base is destroyed after this body.
    ~Logged() override { log_.push_back(Name()); }

private:
    std::vector<UnicodeString>& log_;
};

TEST(ComponentOwnership, OwnerFreesItsComponentsLastCreatedFirst) {
    // Declared outside the block, since the components write to it while owner is being destroyed.
    std::vector<UnicodeString> log;
    {
        TComponent owner;
        new Logged(&owner, u"A", log);
        auto* b = new Logged(&owner, u"B", log);
        new Logged(b, u"B1", log);
        new Logged(&owner, u"C", log);
        EXPECT_EQ(owner.ComponentCount(), 3);
    }
    // each entry is logged as its destructor starts, before it frees its own components
    EXPECT_EQ(log, (std::vector<UnicodeString>{u"C", u"B", u"B1", u"A"}));
}

TEST(ComponentOwnership, ComponentFreedAloneLeavesItsOwner) {
    std::vector<UnicodeString> log;
    {
        TComponent owner;
        new Logged(&owner, u"A", log);
        auto* b = new Logged(&owner, u"B", log);
        // Deleting a child must also take it off the owner's list, or the owner would free it a
        // second time.
        delete b;
        EXPECT_EQ(owner.ComponentCount(), 1);
        EXPECT_EQ(owner.FindComponent(u"B"), nullptr);
    }
    EXPECT_EQ(log, (std::vector<UnicodeString>{u"B", u"A"})); // B freed once
}

TEST(ComponentOwnership, InsertComponentMovesBetweenOwners) {
    TComponent first, second;
    auto* c = new TComponent(&first);
    // No explicit removal from first is needed: inserting into a new owner takes the component
    // from the old one.
    second.InsertComponent(c);
    EXPECT_EQ(c->Owner(), &second);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(second.ComponentCount(), 1);
    second.RemoveComponent(c);
    EXPECT_EQ(c->Owner(), nullptr);
    // Without an owner nothing else frees c.
    delete c;
}

TEST(ComponentFind, FindsOwnedComponentsByNameWithoutCase) {
    TComponent owner;
    auto* a = new TComponent(&owner);
    a->SetName(u"DtsNmGotra");
    auto* inner = new TComponent(a);
    inner->SetName(u"Inner");
    EXPECT_EQ(owner.FindComponent(u"dtsnmgotra"), a);
    EXPECT_EQ(owner.FindComponent(u"Inner"), nullptr); // not a grandchild
    EXPECT_EQ(owner.FindComponent(u""), nullptr);
    EXPECT_EQ(owner.Components(0), a);
    EXPECT_THROW(owner.Components(1), EListError);
}

} // namespace
