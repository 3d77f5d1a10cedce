/*
 * Checks the cycle collector behind CollectGarbage. Unreachable cycles through each kind of
 * container must be freed, and objects reachable from the registry or the native reference table
 * must keep their contents. Very deep chains must be marked and freed, and in random graphs
 * exactly the reachable part must survive. BlocksSinceOpen from the fixture counts live
 * allocations, so a count back at its earlier value shows every block made since was freed.
 */
#include "EngineFixture.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqUserData.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>
#include <string>

namespace {

using Collector = EngineTest;

TEST_F(Collector, TwoTablesReferringToEachOtherAreFreedInOneStep)
{
    const int64_t before = BlocksSinceOpen();
    SQObjectPtr weakA;
    {
        SQObjectPtr a(SQTable::Create(ss_, 0)), b(SQTable::Create(ss_, 0));
        _table(a)->NewSlot(Str("other"), b);
        _table(b)->NewSlot(Str("other"), a);
        // The weak reference shows what happens to a without keeping it alive.
        weakA = SQObjectPtr(a._unVal.pRefCounted->GetWeakRef(OT_TABLE));
    }
    // After the scope each table still holds the other, so their blocks remain.
    EXPECT_GT(BlocksSinceOpen(), before) << "reference counting alone cannot free a cycle";
    EXPECT_EQ(sq_objectof<SQWeakRef>(weakA)->_obj._type, OT_TABLE);

    // This cycle makes the collection report 1, and the weak reference's target becomes null.
    EXPECT_EQ(ss_->CollectGarbage(nullptr), 1);
    EXPECT_EQ(sq_objectof<SQWeakRef>(weakA)->_obj._type, OT_NULL);
    // The weak reference is a block of its own; dropping it brings the count back.
    weakA.Null();
    EXPECT_EQ(BlocksSinceOpen(), before);
    EXPECT_EQ(ss_->CollectGarbage(nullptr), 0) << "nothing left to sweep";
}

// Each builder makes one unreachable cycle through a different kind of object.
TEST_F(Collector, FreesCyclesThroughEveryContainerKind)
{
    // Captures nothing, so it converts to the native function type.
    auto nativeFn = [](HSQUIRRELVM) -> SQInteger { return 0; };
    struct Case {
        const char* name;
        std::function<void()> build;
    } cases[] = {
        {"array holding itself", [&] {
             SQObjectPtr a(SQArray::Create(ss_, 0));
             _array(a)->Append(a);
         }},
        {"closure outer value", [&] {
             SQObjectPtr proto(SQFunctionProto::Create(ctx_, 1, 0, 0, 0, 0, 0, 0, 0));
             SQObjectPtr c(SQClosure::Create(ss_, _funcproto(proto)));
             SQObjectPtr t(SQTable::Create(ss_, 0));
             _table(t)->NewSlot(Str("f"), c);
             _closure(c)->_outervalues.push_back(t);
         }},
        {"closure default parameter", [&] {
             SQObjectPtr proto(SQFunctionProto::Create(ctx_, 1, 0, 0, 0, 0, 0, 0, 0));
             SQObjectPtr c(SQClosure::Create(ss_, _funcproto(proto)));
             _closure(c)->_defaultparams.push_back(c);
         }},
        {"native closure outer value", [&] {
             SQObjectPtr n(SQNativeClosure::Create(ss_, nativeFn));
             _nativeclosure(n)->_outervalues.push_back(n);
         }},
        {"class static member", [&] {
             SQObjectPtr c(SQClass::Create(ss_, nullptr));
             SQObjectPtr t(SQTable::Create(ss_, 0));
             _table(t)->NewSlot(Str("cls"), c);
             // Stored as a static member, so the cycle runs through the class's method records.
             _class(c)->NewSlot(ss_, Str("registry"), t, true);
         }},
        {"class attributes and derived class", [&] {
             SQObjectPtr base(SQClass::Create(ss_, nullptr));
             SQObjectPtr derived(SQClass::Create(ss_, _class(base)));
             // The base's attributes hold the derived class, which holds the base as its _base.
             _class(base)->_attributes = derived;
         }},
        {"instance field holding itself", [&] {
             SQObjectPtr c(SQClass::Create(ss_, nullptr));
             // The field is declared first because an instance's Set fails for names the class
             // lacks.
             _class(c)->NewSlot(ss_, Str("self"), SQObjectPtr(), false);
             SQObjectPtr i(_class(c)->CreateInstance());
             _instance(i)->Set(Str("self"), i);
         }},
        {"instance through its class's method value", [&] {
             SQObjectPtr c(SQClass::Create(ss_, nullptr));
             SQObjectPtr t(SQTable::Create(ss_, 0));
             _class(c)->NewSlot(ss_, Str("shared"), t, true);
             SQObjectPtr i(_class(c)->CreateInstance());
             // The cycle is instance, its class, the static table, then back to the instance.
             _table(t)->NewSlot(Str("instance"), i);
         }},
        {"userdata delegate", [&] {
             SQObjectPtr u(SQUserData::Create(ss_, 8));
             SQObjectPtr t(SQTable::Create(ss_, 0));
             _userdata(u)->SetDelegate(_table(t));
             _table(t)->NewSlot(Str("u"), u);
         }},
        {"table delegate", [&] {
             SQObjectPtr a(SQTable::Create(ss_, 0)), d(SQTable::Create(ss_, 0));
             _table(a)->SetDelegate(_table(d));
             _table(d)->NewSlot(Str("a"), a);
         }},
    };
    for (const Case& c : cases) {
        const int64_t before = BlocksSinceOpen();
        // Each case must allocate blocks, and one collection must bring the count back.
        c.build();
        EXPECT_GT(BlocksSinceOpen(), before) << c.name;
        ss_->CollectGarbage(nullptr);
        EXPECT_EQ(BlocksSinceOpen(), before) << c.name;
    }
}

TEST_F(Collector, ReachableObjectsSurviveIntact)
{
    // A cycle hanging off the registry, one held by native code and one only by a local holder.
    SQObjectPtr kept(SQTable::Create(ss_, 0)), held(SQArray::Create(ss_, 0)), local(SQTable::Create(ss_, 0));
    _table(kept)->NewSlot(Str("self"), kept);
    _table(ss_->_registry)->NewSlot(Str("kept"), kept);
    kept.Null();
    _array(held)->Append(held);
    // Three kinds of holder: the registry, the native reference table, and only a C++ holder for
    // local.
    ss_->_refs_table.AddRef(held);
    SQArray* heldArray = _array(held);
    // The raw pointer keeps access to the array once the holder goes; the reference table keeps it
    // alive.
    held.Null();
    _table(local)->NewSlot(Str("x"), SQObjectPtr(SQInteger(5)));

    ss_->CollectGarbage(nullptr);
    // A second pass must keep the rooted objects too.
    ss_->CollectGarbage(nullptr);

    SQObjectPtr v;
    ASSERT_TRUE(_table(ss_->_registry)->Get(Str("kept"), v));
    SQObjectPtr self;
    ASSERT_TRUE(_table(v)->Get(Str("self"), self));
    EXPECT_TRUE(self.RawEquals(v));
    EXPECT_EQ(heldArray->Size(), 1);
    // An object held only outside the roots is finalized (emptied) but stays valid and collectable.
    EXPECT_EQ(_table(local)->CountUsed(), 0);
    // It still takes slots: a self cycle plus dropping the holder lets the next collection free
    // it.
    EXPECT_TRUE(_table(local)->NewSlot(Str("x"), local));
    local.Null();
    const int64_t before = BlocksSinceOpen();
    ss_->CollectGarbage(nullptr);
    EXPECT_LT(BlocksSinceOpen(), before) << "the later cycle through it is still found";

    // Balances the AddRef above.
    ss_->_refs_table.Release(SQObjectPtr(OT_ARRAY, heldArray));
}

TEST_F(Collector, DeepStructuresNeitherOverflowMarkingNorFreeing)
{
    // Deep enough that marking or freeing with one stack frame per level could exhaust the stack.
    constexpr int kDepth = 100000;
    const int64_t before = BlocksSinceOpen();
    {
        // A linked chain alternating tables and arrays.
        SQObjectPtr head(SQTable::Create(ss_, 0));
        SQObjectPtr next = Str("next");
        SQObjectPtr cur = head;
        for (int i = 0; i < kDepth; ++i) {
            // Odd levels are tables, even levels arrays; the head is a table.
            SQObjectPtr n = i % 2 ? SQObjectPtr(SQTable::Create(ss_, 0)) : SQObjectPtr(SQArray::Create(ss_, 0));
            // Tables link by the "next" key, arrays by appending.
            if (cur._type == OT_TABLE) _table(cur)->NewSlot(next, n);
            else _array(cur)->Append(n);
            cur = n;
        }
        cur.Null();
        _table(ss_->_registry)->NewSlot(Str("list"), head);
        // The collection runs while the chain is rooted, so marking must reach its far end.
        ss_->CollectGarbage(nullptr);
        // Without the root and with head leaving scope, the chain holds no cycle and is freed by
        // reference counting.
        _table(ss_->_registry)->Remove(Str("list"));
    }
    EXPECT_EQ(BlocksSinceOpen(), before) << "dropping the head freed the whole chain";
}

// A random graph of tables, arrays and instances, part of it rooted in the registry: a collection keeps
// exactly what is reachable intact and frees everything once the roots go.
TEST_F(Collector, RandomGraphsKeepReachableObjectsAndFreeTheRest)
{
    // A fixed seed makes the graphs the same on every run.
    std::mt19937 rng(77);
    SQObjectPtr cls(SQClass::Create(ss_, nullptr));
    SQObjectPtr link = Str("link");
    // Instances get the single field "link", so each holds exactly one edge.
    _class(cls)->NewSlot(ss_, link, SQObjectPtr(), false);
    ss_->_refs_table.AddRef(cls); // held by native code: a collection must not empty it
    const SQObjectPtr rootsKey = Str("roots");
    const int64_t before = BlocksSinceOpen();

    for (int round = 0; round < 5; ++round) {
        constexpr int kObjects = 150;
        std::vector<SQObjectPtr> objects;
        std::vector<std::vector<int>> edges(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            switch (rng() % 3) {
            case 0: objects.emplace_back(SQTable::Create(ss_, 0)); break;
            case 1: objects.emplace_back(SQArray::Create(ss_, 0)); break;
            default: objects.emplace_back(_class(cls)->CreateInstance()); break;
            }
        }
        for (int i = 0; i < kObjects; ++i) {
            const int degree = objects[size_t(i)]._type == OT_INSTANCE ? 1 : int(rng() % 4);
            for (int e = 0; e < degree; ++e) {
                const int j = int(rng() % kObjects);
                SQObjectPtr& o = objects[size_t(i)];
                // Table keys 0 to degree-1 are distinct, so CountUsed equals the degree even when
                // targets repeat; arrays grow by one per edge.
                if (o._type == OT_TABLE) _table(o)->NewSlot(SQObjectPtr(SQInteger(e)), objects[size_t(j)]);
                else if (o._type == OT_ARRAY) _array(o)->Append(objects[size_t(j)]);
                else _instance(o)->Set(link, objects[size_t(j)]);
                edges[size_t(i)].push_back(j);
            }
        }
        std::set<int> roots;
        SQObjectPtr rootArray(SQArray::Create(ss_, 0));
        for (int r = 0; r < 5; ++r) {
            const int i = int(rng() % kObjects);
            roots.insert(i);
            _array(rootArray)->Append(objects[size_t(i)]);
        }
        _table(ss_->_registry)->NewSlot(rootsKey, rootArray);
        std::set<int> reachable;
        // A walk over the recorded edges from the roots gives the set that must survive.
        std::vector<int> work(roots.begin(), roots.end());
        while (!work.empty()) {
            const int i = work.back();
            work.pop_back();
            if (!reachable.insert(i).second) continue;
            for (int j : edges[size_t(i)]) work.push_back(j);
        }
        std::vector<SQObjectPtr> kept;
        for (int i : reachable) kept.push_back(objects[size_t(i)]); // extra holders that are not roots
        std::vector<SQCollectable*> raw;
        // Raw pointers allow inspection after the holders go; only reachable ones are read
        // afterwards, as the others may have been freed.
        for (auto& o : objects) raw.push_back(sq_objectof<SQCollectable>(o));
        objects.clear();
        kept.clear();

        ss_->CollectGarbage(nullptr);
        // Every reachable object must keep all its links: a table's used slots and an array's size
        // equal its degree, and an instance's link is non-null.
        for (int i : reachable) {
            SQCollectable* c = raw[size_t(i)];
            const SQInteger links = SQInteger(edges[size_t(i)].size());
            if (auto* t = dynamic_cast<SQTable*>(c)) {
                EXPECT_EQ(t->CountUsed(), links) << "round " << round;
            }
            if (auto* a = dynamic_cast<SQArray*>(c)) {
                EXPECT_EQ(a->Size(), links) << "round " << round;
            }
            if (auto* in = dynamic_cast<SQInstance*>(c)) {
                SQObjectPtr v;
                ASSERT_TRUE(in->Get(link, v));
                EXPECT_EQ(v._type == OT_NULL, links == 0) << "round " << round;
            }
        }
        // Dropping the registry entry and the root array leaves the whole graph unreachable, so
        // the count must return to its value before the first round.
        _table(ss_->_registry)->Remove(rootsKey);
        rootArray.Null();
        ss_->CollectGarbage(nullptr);
        EXPECT_EQ(BlocksSinceOpen(), before) << "round " << round;
    }
    // Balances the AddRef on the class.
    ss_->_refs_table.Release(cls);
}

TEST_F(Collector, ShutdownFreesRemainingCycles)
{
    // This self-referencing table is never collected in the test, so only closing the machine can
    // free it.
    SQObjectPtr a(SQTable::Create(ss_, 0));
    _table(a)->NewSlot(Str("me"), a);
    // The fixture's destructor checks that every block went back to the hooks.
}

} // namespace
