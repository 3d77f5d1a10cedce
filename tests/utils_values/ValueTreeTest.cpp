/*
 * Exercises ValueTree, whose handles share nodes that hold a type, named properties and ordered
 * children, with listeners attached to individual handles rather than to nodes. RecordingListener
 * writes each callback as a "name:text" line into a shared vector, so a test can compare the exact
 * order of notifications with one vector equality. Its onAny hook runs inside the callback, which
 * lets tests remove listeners or delete handles while a node is still notifying. The tests cover
 * property and child changes, moving and reparenting children, redirecting handles, copy and move
 * semantics, deep copies with shared array storage, live Value bindings, and notification that
 * keeps going while listeners change.
 */
#include "common/utils/ValueTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace hqz {
namespace {

// Records every notification as a line of text, in order, into a shared log.
struct RecordingListener : ValueTree::Listener {
    std::string name;
    // Held as a pointer so several listeners can append to one log in call order; the vector must
    // outlive every listener that writes to it.
    std::vector<std::string>* log;
    // Optional hook run after each recorded line; empty by default, in which case recording has no
    // side effects.
    std::function<void()> onAny;
    RecordingListener(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(&l) {}

    // The line is pushed before the hook runs, so a callback is logged even when its hook removes
    // this listener or destroys handles.
    void record(const std::string& text)
    {
        log->push_back(name + ":" + text);
        if (onAny)
            onAny();
    }
    void valueTreePropertyChanged(ValueTree& tree, const std::string& property) override
    {
        record("prop " + tree.getType() + "." + property);
    }
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override
    {
        record("added " + child.getType() + " to " + parent.getType());
    }
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, int index) override
    {
        record("removed " + child.getType() + " from " + parent.getType() + " at " + std::to_string(index));
    }
    void valueTreeRedirected(ValueTree& tree) override { record("redirected to " + tree.getType()); }
};

// Counts valueChanged calls only; the Value passed in is ignored.
struct CountingValueListener : Value::Listener {
    int calls = 0;
    void valueChanged(Value&) override { ++calls; }
};

// Snapshot of the child types in index order, used to compare a tree's layout with one vector.
std::vector<std::string> childTypes(const ValueTree& tree)
{
    std::vector<std::string> types;
    for (int i = 0; i < tree.getNumChildren(); ++i)
        types.push_back(tree.getChild(i).getType());
    return types;
}

TEST(ValueTree, ConstructionErrorsAndInvalidTree)
{
    EXPECT_THROW(ValueTree(""), std::invalid_argument);
    ValueTree root("root");
    EXPECT_THROW(root.setProperty("", 1), std::invalid_argument);
    EXPECT_EQ(root.getNumProperties(), 0);

    // A default-constructed handle has no node: the writes that follow are ignored without
    // throwing, and every read returns empty or invalid.
    ValueTree invalid;
    EXPECT_FALSE(invalid.isValid());
    invalid.setProperty("a", 1);
    invalid.addChild(root, -1);
    EXPECT_TRUE(invalid.getProperty("a").isEmpty());
    EXPECT_EQ(invalid.getNumChildren(), 0);
    EXPECT_EQ(invalid.getType(), "");
    EXPECT_FALSE(invalid.getChild(0).isValid());
    EXPECT_FALSE(invalid.createCopy().isValid());
    // Out-of-range indices, negative or past the end, give an invalid handle instead of throwing.
    EXPECT_FALSE(root.getChild(-1).isValid());
    EXPECT_FALSE(root.getChild(0).isValid());
}

TEST(ValueTree, SetPropertyNotifiesOnlyOnChange)
{
    std::vector<std::string> log;
    RecordingListener listener("L", log);
    ValueTree root("root");
    root.addListener(&listener);
    root.setProperty("n", ValueData());      // new and empty: created silently
    root.setProperty("d", 1.0);
    root.setProperty("d", 1.0);              // unchanged
    root.setProperty("d", 1);                // another kind
    // Two entries: creating "d" and switching it from double 1.0 to int 1, since a change of kind
    // counts as a change. Creating "n" with an empty value and repeating 1.0 are silent.
    EXPECT_EQ(log, (std::vector<std::string>{"L:prop root.d", "L:prop root.d"}));
    EXPECT_TRUE(root.hasProperty("n"));
    EXPECT_EQ(root.getProperty("d"), ValueData(1));
    root.removeListener(&listener);
}

// A property change is heard only by listeners on handles to the changed node; nothing bubbles up
// to the parent.
TEST(ValueTree, OnlyHandlesOnTheChangedNodeHear)
{
    std::vector<std::string> log;
    RecordingListener onRoot("root", log), onChild("child", log);
    ValueTree root("root");
    root.addChild(ValueTree("kid"), -1);
    ValueTree child = root.getChild(0);
    root.addListener(&onRoot);
    child.addListener(&onChild);
    child.setProperty("x", 2);
    EXPECT_EQ(log, (std::vector<std::string>{"child:prop kid.x"}));
    // Handle equality compares which node is referenced, so the parent handle equals root.
    EXPECT_EQ(child.getParent(), root);
    root.removeListener(&onRoot);
    child.removeListener(&onChild);
}

TEST(ValueTree, AddingAChildWithAParentMovesIt)
{
    std::vector<std::string> log;
    RecordingListener onA("A", log), onB("B", log);
    ValueTree a("a"), b("b"), kid("kid");
    a.addChild(ValueTree("first"), -1);
    a.addChild(kid, -1);
    a.addListener(&onA);
    b.addListener(&onB);
    b.addChild(kid, 0);
    // kid sat at index 1 of a, behind "first", so a reports the removal at 1 before b reports the
    // addition; each listener hears only its own node.
    EXPECT_EQ(log, (std::vector<std::string>{"A:removed kid from a at 1", "B:added kid to b"}));
    EXPECT_EQ(childTypes(a), (std::vector<std::string>{"first"}));
    EXPECT_EQ(kid.getParent(), b);
    a.removeListener(&onA);
    b.removeListener(&onB);
}

TEST(ValueTree, ChildIndexPlacement)
{
    struct Case {
        int index;
        std::vector<std::string> expected;
    };
    // Index 2 equals the child count and appends; a negative index or one past the end also
    // appends, and 0 and 1 insert before existing children.
    const Case cases[] = {
        {0, {"new", "x", "y"}},
        {1, {"x", "new", "y"}},
        {2, {"x", "y", "new"}},
        {-1, {"x", "y", "new"}},
        {99, {"x", "y", "new"}},
    };
    for (const auto& c : cases) {
        ValueTree root("root");
        root.addChild(ValueTree("x"), -1);
        root.addChild(ValueTree("y"), -1);
        root.addChild(ValueTree("new"), c.index);
        EXPECT_EQ(childTypes(root), c.expected) << c.index;
    }
}

TEST(ValueTree, ReaddingAChildToItsParentMovesItToTheEnd)
{
    std::vector<std::string> log;
    RecordingListener listener("L", log);
    ValueTree root("root");
    for (const char* t : {"x", "y", "z"})
        root.addChild(ValueTree(t), -1);
    root.addListener(&listener);
    // Adding an existing child again is a remove at its old index followed by an append, and is
    // logged as two notifications.
    root.addChild(root.getChild(0), -1);
    EXPECT_EQ(childTypes(root), (std::vector<std::string>{"y", "z", "x"}));
    EXPECT_EQ(log, (std::vector<std::string>{"L:removed x from root at 0", "L:added x to root"}));
    root.removeListener(&listener);
}

TEST(ValueTree, AncestorsCannotBecomeChildren)
{
    ValueTree root("root"), mid("mid"), leaf("leaf");
    root.addChild(mid, -1);
    mid.addChild(leaf, -1);
    EXPECT_THROW(leaf.addChild(root, -1), std::invalid_argument);
    EXPECT_THROW(leaf.addChild(mid, -1), std::invalid_argument);
    leaf.addChild(leaf, -1); // itself: ignored
    EXPECT_EQ(leaf.getNumChildren(), 0);
    // The rejected additions leave the structure exactly as it was before.
    EXPECT_EQ(mid.getParent(), root);
    EXPECT_EQ(childTypes(root), (std::vector<std::string>{"mid"}));
}

TEST(ValueTree, RemoveChildClearsParentAndNotifies)
{
    std::vector<std::string> log;
    RecordingListener listener("L", log);
    ValueTree root("root");
    root.addChild(ValueTree("x"), -1);
    root.addChild(ValueTree("y"), -1);
    ValueTree y = root.getChild(1);
    root.addListener(&listener);
    root.removeChild(5);
    root.removeChild(1);
    EXPECT_EQ(log, (std::vector<std::string>{"L:removed y from root at 1"}));
    EXPECT_FALSE(y.getParent().isValid());
    // Now free to join another tree, including the former parent's child.
    root.getChild(0).addChild(y, -1);
    EXPECT_EQ(y.getParent().getType(), "x");
    root.removeListener(&listener);
}

TEST(ValueTree, DestroyedParentClearsChildLink)
{
    ValueTree kid("kid");
    {
        // This is the only handle to parent, so the node is destroyed at the end of this scope.
        ValueTree parent("parent");
        parent.addChild(kid, -1);
    }
    EXPECT_FALSE(kid.getParent().isValid());
    // The stale link would make this walk into a freed node.
    ValueTree other("other");
    kid.addChild(other, -1);
    // other's ancestors now include kid, so adding a child to other walks the ancestor chain
    // through kid's cleared parent link.
    other.addChild(ValueTree("leaf"), -1);
    EXPECT_EQ(kid.getNumChildren(), 1);
}

TEST(ValueTree, RedirectNotifiesOnceAndKeepsListeners)
{
    std::vector<std::string> log;
    RecordingListener listener("L", log);
    ValueTree first("first"), second("second");
    // handle shares first's node; the listener is attached to this handle only, not to first.
    ValueTree handle = first;
    handle.addListener(&listener);
    handle = second;
    handle = second;
    EXPECT_EQ(log, (std::vector<std::string>{"L:redirected to second"}));
    // first's change is not logged because handle no longer refers to first's node.
    first.setProperty("p", 1);
    second.setProperty("p", 1);
    EXPECT_EQ(log.back(), "L:prop second.p");
    EXPECT_EQ(log.size(), 2u);
    // The redirect also dropped handle's registration from first's list of handles with listeners.
    EXPECT_EQ(first.getSharedObject()->valueTreesWithListeners.size(), 0u);
    handle.removeListener(&listener);
}

TEST(ValueTree, CopiesStartWithoutListenersAndMovesCarryThem)
{
    std::vector<std::string> log;
    RecordingListener listener("L", log);
    ValueTree root("root");
    ValueTree handle = root;
    handle.addListener(&listener);
    {
        // Copy construction shares the node but does not copy listeners.
        ValueTree copy(handle);
        EXPECT_EQ(copy.getNumListeners(), 0);
    }
    ValueTree moved(std::move(handle));
    // The moved-from handle ends up invalid and without listeners; the listener travels with the
    // move.
    EXPECT_FALSE(handle.isValid());
    EXPECT_EQ(handle.getNumListeners(), 0);
    EXPECT_EQ(moved.getNumListeners(), 1);
    root.setProperty("a", 1);
    EXPECT_EQ(log, (std::vector<std::string>{"L:prop root.a"}));

    ValueTree target("other");
    target = std::move(moved); // takes the listeners and the registration, no redirect message
    root.setProperty("a", 2);
    EXPECT_EQ(log, (std::vector<std::string>{"L:prop root.a", "L:prop root.a"}));
    // Exactly one registration remains, the target's, and it goes away once its last listener is
    // removed.
    EXPECT_EQ(root.getSharedObject()->valueTreesWithListeners.size(), 1u);
    target.removeListener(&listener);
    EXPECT_EQ(root.getSharedObject()->valueTreesWithListeners.size(), 0u);
}

TEST(ValueTree, CreateCopyIsIndependent)
{
    ValueTree root("root");
    root.setProperty("gain", 0.5);
    root.addChild(ValueTree("kid"), -1);
    root.getChild(0).setProperty("n", std::vector<ValueData>{1, 2});
    Value bound = root.getPropertyAsValue("gain");

    ValueTree copy = root.createCopy();
    EXPECT_FALSE(copy.getParent().isValid());
    EXPECT_EQ(copy.getProperty("gain"), ValueData(0.5));
    EXPECT_EQ(copy.getChild(0).getParent(), copy);
    EXPECT_EQ(copy.getChild(0).getProperty("n"), (ValueData(std::vector<ValueData>{1, 2})));
    copy.setProperty("gain", 0.25);
    copy.getChild(0).setProperty("n", 3);
    EXPECT_EQ(root.getProperty("gain"), ValueData(0.5));
    EXPECT_EQ(bound.getValue(), ValueData(0.5));
    EXPECT_EQ(root.getChild(0).getProperty("n"), (ValueData(std::vector<ValueData>{1, 2})));
    EXPECT_NE(copy.getChild(0), root.getChild(0));
}

TEST(ValueTree, CopiesShareArrayElementsUntilOneIsSetAnew)
{
    ValueTree root("root");
    const std::vector<ValueData> row{0.5, 1.5};
    root.setProperty("matrix", std::vector<ValueData>{row, row});
    ValueTree first = root.createCopy();
    ValueTree second = root.createCopy();
    // Copies and reads hand out the same elements: nothing is copied element by element.
    const ValueData held = root.getProperty("matrix");
    // Equal data pointers show that copies and reads reuse the same element storage instead of
    // duplicating it.
    EXPECT_EQ(first.getProperty("matrix").getArray().data(), held.getArray().data());
    EXPECT_EQ(second.getProperty("matrix").getArray()[1].getArray().data(), held.getArray()[1].getArray().data());

    // getArray gives a separate vector here, so editing it and setting it anew changes only first.
    std::vector<ValueData> edited = first.getProperty("matrix").getArray();
    edited[1] = std::vector<ValueData>{0.5, -1.0};
    first.setProperty("matrix", edited);
    EXPECT_EQ(first.getProperty("matrix"), ValueData(edited));
    EXPECT_EQ(root.getProperty("matrix"), (ValueData(std::vector<ValueData>{row, row})));
    EXPECT_EQ(second.getProperty("matrix"), root.getProperty("matrix"));
    // The snapshot taken before the edit still equals root, because setting an array anew never
    // alters storage that others hold.
    EXPECT_EQ(held, root.getProperty("matrix"));
    // Sharing never hides a NaN's inequality.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ValueData withNan(std::vector<ValueData>{nan});
    const ValueData sameElements = withNan;
    // Equality compares elements even when both sides share storage, so NaN against NaN stays
    // unequal; empty arrays compare equal.
    EXPECT_NE(withNan, sameElements);
    EXPECT_EQ(ValueData(std::vector<ValueData>{}), ValueData(std::vector<ValueData>{}));
    EXPECT_TRUE(ValueData(std::vector<ValueData>{}).getArray().empty());
}

TEST(ValueTree, PropertyAsValueIsLiveInBothDirections)
{
    std::vector<std::string> log;
    RecordingListener treeListener("T", log);
    ValueTree root("root");
    ValueTree listened = root;
    listened.addListener(&treeListener);

    // Taken from a handle that has listeners: the value's own handle still hears changes.
    Value gain = listened.getPropertyAsValue("gain");
    // Taken from a temporary handle that has no listeners; the Value keeps working after that
    // handle is gone.
    Value other = ValueTree(root).getPropertyAsValue("gain");
    CountingValueListener onGain, onOther;
    gain.addListener(&onGain);
    other.addListener(&onOther);

    // A change made through an unrelated temporary handle reaches both bound Values.
    ValueTree(root).setProperty("gain", 0.7);
    EXPECT_EQ(onGain.calls, 1);
    EXPECT_EQ(onOther.calls, 1);
    EXPECT_EQ(gain.getValue(), ValueData(0.7));

    // setValue writes through to the tree, which notifies the other Value and the tree listener,
    // giving the second log line.
    gain.setValue(0.9);
    EXPECT_EQ(root.getProperty("gain"), ValueData(0.9));
    EXPECT_EQ(onOther.calls, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"T:prop root.gain", "T:prop root.gain"}));

    root.setProperty("unrelated", 1);
    EXPECT_EQ(onGain.calls, 2);
    gain.removeListener(&onGain);
    other.removeListener(&onOther);
    listened.removeListener(&treeListener);
}

// Listeners that remove themselves or each other while a node notifies.
TEST(ValueTree, NotificationSurvivesListenersRemovingListeners)
{
    std::vector<std::string> log;
    ValueTree root("root");
    ValueTree handle(root);
    RecordingListener self("self", log), a("a", log), b("b", log);
    // self removes itself during its first callback, so it is heard once and never again.
    self.onAny = [&] { handle.removeListener(&self); };
    // Whichever of a and b runs first removes the other.
    a.onAny = [&] { handle.removeListener(&b); };
    b.onAny = [&] { handle.removeListener(&a); };
    handle.addListener(&self);
    handle.addListener(&a);
    handle.addListener(&b);

    const auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const auto& line : log)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    root.setProperty("p", 1);
    EXPECT_EQ(count("self:"), 1);
    // Exactly one of a and b logs, because whichever runs first removes the other before it is
    // called.
    EXPECT_EQ(count("a:") + count("b:"), 1);

    log.clear();
    root.setProperty("p", 2);
    EXPECT_EQ(count("self:"), 0);
    EXPECT_EQ(count("a:") + count("b:"), 1);
    handle.removeListener(&a);
    handle.removeListener(&b);
    // Once every listener is removed, the node keeps no registered handles.
    EXPECT_TRUE(root.getSharedObject()->valueTreesWithListeners.empty());
}

TEST(ValueTree, DestroyingHandlesDuringNotificationSkipsThem)
{
    std::vector<std::string> log;
    ValueTree root("root");
    RecordingListener victim("victim", log), killer("killer", log);
    // Six heap handles to root, each carrying victim; the killer deletes all of them from inside
    // its callback.
    std::vector<ValueTree*> doomed;
    for (int i = 0; i < 6; ++i) {
        doomed.push_back(new ValueTree(root));
        doomed.back()->addListener(&victim);
    }
    ValueTree killerHandle(root);
    int calledBefore = 0;
    // Counts the doomed handles whose addresses sort below killerHandle; the test expects exactly
    // these to be notified before the killer runs, and the rest to be skipped once deleted.
    for (ValueTree* t : doomed)
        calledBefore += std::less<const ValueTree*>()(t, &killerHandle) ? 1 : 0;
    killer.onAny = [&] {
        for (ValueTree* t : doomed)
            delete t;
        doomed.clear();
    };
    killerHandle.addListener(&killer);
    root.setProperty("p", 1);
    // One extra line for the killer itself; victims on deleted handles never log.
    EXPECT_EQ(static_cast<int>(log.size()), calledBefore + 1);
    killerHandle.removeListener(&killer);
}

} // namespace
} // namespace hqz
