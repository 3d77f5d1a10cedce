/*
 * Tests ValueData, a payload that is empty or holds a bool, int, double, string or array, and
 * Value, a handle onto a shared source that notifies listeners. Handles made from one another
 * share a source, and a handle is registered with its source only while it has listeners. setValue
 * notifies every registered handle's listeners when the new payload differs in kind or content,
 * and referTo notifies whenever the source changes. The later tests add or remove listeners and
 * destroy handles from inside a notification, and check that removed or destroyed parties are not
 * called.
 */
#include "common/utils/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace hqz {
namespace {

// Counts calls, keeps the payload it saw last and runs an optional hook, so a test can act from
// inside a notification.
struct CountingListener : Value::Listener {
    int calls = 0;
    ValueData lastSeen;
    std::function<void(Value&)> onChange;
    void valueChanged(Value& value) override
    {
        ++calls;
        lastSeen = value.getValue();
        if (onChange)
            onChange(value);
    }
};

TEST(ValueData, EqualityFollowsKindAndContent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ValueData a, b;
        bool equal;
    };
    // Equality needs the same kind and equal content: 1 and 1.0 differ, 0.0 and -0.0 are equal
    // doubles, NaN equals nothing even inside an array, and an empty array is not the empty value.
    const Case cases[] = {
        {ValueData(), ValueData(), true},
        {ValueData(true), ValueData(true), true},
        {ValueData(true), ValueData(false), false},
        {ValueData(1), ValueData(1.0), false},
        {ValueData(1), ValueData(true), false},
        {ValueData(0.5), ValueData(0.5), true},
        {ValueData(0.0), ValueData(-0.0), true},
        {ValueData(nan), ValueData(nan), false},
        {ValueData("ab"), ValueData(std::string("ab")), true},
        {ValueData("ab"), ValueData("abc"), false},
        {ValueData(std::string("a\0b", 3)), ValueData(std::string("a\0c", 3)), false},
        {ValueData(std::vector<ValueData>{1, 2.0}), ValueData(std::vector<ValueData>{1, 2.0}), true},
        {ValueData(std::vector<ValueData>{1, 2.0}), ValueData(std::vector<ValueData>{1, 2}), false},
        {ValueData(std::vector<ValueData>{nan}), ValueData(std::vector<ValueData>{nan}), false},
        {ValueData(std::vector<ValueData>{}), ValueData(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << "kinds " << c.a.kind() << "/" << c.b.kind();
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(ValueData, KindsAndWrongKindAccess)
{
    EXPECT_EQ(ValueData().kind(), ValueData::Empty);
    EXPECT_EQ(ValueData(false).kind(), ValueData::Bool);
    EXPECT_EQ(ValueData(7).kind(), ValueData::Int);
    EXPECT_EQ(ValueData(7.0).kind(), ValueData::Double);
    EXPECT_EQ(ValueData("x").kind(), ValueData::String);
    EXPECT_EQ(ValueData(std::vector<ValueData>{}).kind(), ValueData::Array);
    // Reading with the wrong getter throws std::bad_variant_access, and std::get applies to
    // ValueData directly.
    EXPECT_THROW(ValueData(1).getDouble(), std::bad_variant_access);
    EXPECT_THROW(ValueData().getBool(), std::bad_variant_access);
    EXPECT_EQ(std::get<std::int32_t>(ValueData(7)), 7);
}

// Which changes notify a listener: the compare-before-assign rule of the plain source.
TEST(Value, SetValueNotifiesOnlyOnChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ValueData initial, next;
        int expectedCalls;
    };
    // A change of kind notifies even when the number is the same, and NaN notifies because it
    // never equals the old NaN.
    const Case cases[] = {
        {"empty again", ValueData(), ValueData(), 0},
        {"same double", 0.25, 0.25, 0},
        {"int after double", 1.0, 1, 1},
        {"double after int", 1, 1.0, 1},
        {"nan after nan", nan, nan, 1},
        {"other string", "a", "b", 1},
        {"same array", std::vector<ValueData>{1, "x"}, std::vector<ValueData>{1, "x"}, 0},
    };
    for (const auto& c : cases) {
        Value value;
        value.setValue(c.initial);
        CountingListener listener;
        // The listener is added after the first setValue, so only the second one can be counted.
        value.addListener(&listener);
        value.setValue(c.next);
        EXPECT_EQ(listener.calls, c.expectedCalls) << c.name;
        value.removeListener(&listener);
    }
}

TEST(Value, NewValueIsEmpty)
{
    Value value;
    EXPECT_EQ(value.getValue().kind(), ValueData::Empty);
}

TEST(Value, NanNotifiesEveryTime)
{
    Value value;
    CountingListener listener;
    value.addListener(&listener);
    for (int i = 0; i < 3; ++i)
        value.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(listener.calls, 3);
    value.removeListener(&listener);
}

TEST(Value, HandlesSharingOneSourceAreAllNotifiedOnce)
{
    Value a;
    // b is copied from a and shares its source, so a set through b reaches both handles'
    // listeners, and a then reads 5.
    Value b(a);
    CountingListener la, lb;
    a.addListener(&la);
    b.addListener(&lb);
    b.setValue(5);
    EXPECT_EQ(la.calls, 1);
    EXPECT_EQ(lb.calls, 1);
    EXPECT_EQ(la.lastSeen, ValueData(5));
    EXPECT_EQ(a.getValue(), ValueData(5));
    a.removeListener(&la);
    b.removeListener(&lb);
}

TEST(Value, RegistrationFollowsListeners)
{
    Value a;
    auto source = a.getValueSource();
    CountingListener listener;
    EXPECT_FALSE(source->hasRegisteredHandle(a));
    a.addListener(&listener);
    a.addListener(&listener);
    a.addListener(nullptr);
    EXPECT_TRUE(source->hasRegisteredHandle(a));
    // The repeated add and the null listener were ignored, leaving one listener and one
    // registration.
    EXPECT_EQ(a.getNumListeners(), 1u);
    {
        Value b(a);
        b.addListener(&listener);
        // b is registered while it has a listener, and its destructor unregisters it, bringing the
        // count back to 1.
        EXPECT_EQ(source->numRegisteredHandles(), 2u);
    }
    EXPECT_EQ(source->numRegisteredHandles(), 1u);
    a.removeListener(&listener);
    // Removing the last listener unregisters the handle, so the following setValue calls nobody.
    EXPECT_FALSE(source->hasRegisteredHandle(a));
    a.setValue(1);
    EXPECT_EQ(listener.calls, 0);
}

TEST(Value, ListenerReceivesTemporaryHandleOnSameSource)
{
    Value a;
    Value* received = nullptr;
    bool sameSource = false;
    CountingListener listener;
    listener.onChange = [&](Value& v) {
        received = &v;
        sameSource = v.refersToSameSourceAs(a);
    };
    a.addListener(&listener);
    a.setValue(2);
    // The listener is handed a different Value object than a, though it refers to the same source.
    EXPECT_NE(received, &a);
    EXPECT_TRUE(sameSource);
    a.removeListener(&listener);
}

TEST(Value, ReferToMovesRegistrationAndAlwaysNotifies)
{
    Value a, b, c;
    a.setValue(3);
    b.setValue(3);
    CountingListener listener;
    a.addListener(&listener);

    // Referring to its own source changes nothing and sends no notification.
    a.referTo(a);
    EXPECT_EQ(listener.calls, 0);

    auto oldSource = a.getValueSource();
    a.referTo(b); // equal payloads still notify
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(a.refersToSameSourceAs(b));
    // The registration moves with the listeners: it is gone from the old source and present on
    // b's.
    EXPECT_FALSE(oldSource->hasRegisteredHandle(a));
    EXPECT_TRUE(b.getValueSource()->hasRegisteredHandle(a));

    a.referTo(b); // same source: nothing
    EXPECT_EQ(listener.calls, 1);

    // c has a source of its own, so its change is not heard; only b's set adds the second call.
    c.setValue(9);
    b.setValue(4); // a now hears b's source
    EXPECT_EQ(listener.calls, 2);
    a.removeListener(&listener);
}

TEST(Value, MoveLeavesListenersWithMovedFromHandle)
{
    Value a;
    auto source = a.getValueSource();
    CountingListener listener;
    a.addListener(&listener);
    Value moved(std::move(a));
    // The moved-from handle keeps its listeners but loses its source, while moved takes the source
    // without listeners. No one is registered, so setValue on moved calls nobody.
    EXPECT_EQ(a.getValueSource(), nullptr);
    EXPECT_EQ(a.getNumListeners(), 1u);
    EXPECT_EQ(moved.getNumListeners(), 0u);
    EXPECT_EQ(moved.getValueSource(), source);
    EXPECT_EQ(source->numRegisteredHandles(), 0u);
    moved.setValue(1);
    EXPECT_EQ(listener.calls, 0);
    a.removeListener(&listener);
}

// A listener that removes another listener, or destroys other handles, during a notification: the
// removed listener and the destroyed handles are not called afterwards (ASan catches a stale call).
TEST(Value, ListenerRemovedDuringNotificationIsNotCalled)
{
    Value a;
    CountingListener first, second;
    // Whichever runs first removes the other.
    first.onChange = [&](Value&) { a.removeListener(&second); };
    second.onChange = [&](Value&) { a.removeListener(&first); };
    a.addListener(&first);
    a.addListener(&second);
    a.setValue(1);
    // Exactly one of them runs: whichever is called first removes the other before its turn comes.
    EXPECT_EQ(first.calls + second.calls, 1);
    a.removeListener(&first);
    a.removeListener(&second);
}

TEST(Value, HandlesDestroyedDuringNotificationAreNotCalled)
{
    Value a;
    Value killerHandle(a);
    CountingListener onDoomed;
    std::vector<Value*> doomed;
    for (int i = 0; i < 8; ++i) {
        doomed.push_back(new Value(a));
        doomed.back()->addListener(&onDoomed);
    }
    // Handles are called in address order: those below the killer run before it destroys them all.
    int calledBeforeKiller = 0;
    for (Value* v : doomed)
        calledBeforeKiller += std::less<const Value*>()(v, &killerHandle) ? 1 : 0;

    CountingListener killer;
    killer.onChange = [&](Value&) {
        for (Value* v : doomed)
            delete v;
        doomed.clear();
    };
    killerHandle.addListener(&killer);
    a.setValue(1);
    EXPECT_EQ(killer.calls, 1);
    // Only the doomed handles with addresses below the killer were called; those deleted before
    // their turn were skipped.
    EXPECT_EQ(onDoomed.calls, calledBeforeKiller);
    // After the eight handles are deleted, only the killer's handle is still registered.
    EXPECT_EQ(a.getValueSource()->numRegisteredHandles(), 1u);
    killerHandle.removeListener(&killer);
}

TEST(Value, ListenerDestroyingItsOwnHandleStopsTheRest)
{
    auto* handle = new Value();
    Value other(*handle);
    CountingListener a, b;
    a.onChange = [&](Value&) {
        // Deleting the handle from inside its first listener ends that handle's notification, so
        // its other listener is never called and a plus b is 1.
        delete handle;
        handle = nullptr;
    };
    b.onChange = a.onChange;
    handle->addListener(&a);
    handle->addListener(&b);
    other.setValue(1);
    EXPECT_EQ(a.calls + b.calls, 1);

    // The same through the handle's own call, and through referTo.
    for (int viaReferTo = 0; viaReferTo < 2; ++viaReferTo) {
        handle = new Value();
        handle->addListener(&a);
        handle->addListener(&b);
        a.calls = b.calls = 0;
        if (viaReferTo)
            handle->referTo(other);
        else
            handle->callListeners();
        EXPECT_EQ(a.calls + b.calls, 1);
        // Whichever listener ran deleted the handle and set it to null.
        EXPECT_EQ(handle, nullptr);
    }
}

TEST(Value, ListenerMaySetTheValueAgain)
{
    Value a;
    CountingListener clamp;
    clamp.onChange = [](Value& v) {
        // The inner set to 10 triggers a second notification; 10 is not above 10, so that one
        // stops and the count is 2.
        if (v.getValue().getInt() > 10)
            v.setValue(10);
    };
    a.addListener(&clamp);
    a.setValue(50);
    EXPECT_EQ(a.getValue(), ValueData(10));
    EXPECT_EQ(clamp.calls, 2);
    a.removeListener(&clamp);
}

} // namespace
} // namespace hqz
