/*
 * Checks SQTable as a hash map: node counts at creation and as keys come and go, key identity by
 * tag and payload, walking with Next, cloning, clearing and delegate chains. Walk counts each slot
 * by its key's tag and raw payload, so a key returned twice shows a count of 2, and interned
 * strings count by pointer. A randomized test runs thousands of inserts and removals against
 * std::unordered_map. Another test removes slots during a walk, which works because removal never
 * moves slots. Shrinking shows up only at an insertion, never at a removal.
 */
#include "EngineFixture.h"

#include "script_engine/SqTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>

namespace {

using Tables = EngineTest;

// Collects every slot of a table by walking Next.
std::map<std::pair<SQObjectType, uint64_t>, SQInteger> Walk(const SQTable* t)
{
    // Maps each (tag, raw payload) to the number of times the walk returned that key.
    std::map<std::pair<SQObjectType, uint64_t>, SQInteger> seen;
    SQObjectPtr pos(SQInteger(0)), k, v;
    SQInteger it;
    // Next returns the position to resume from, or -1 at the end.
    while ((it = t->Next(false, pos, k, v)) != -1) {
        ++seen[{k._type, k._unVal.raw}];
        pos = it;
    }
    return seen;
}

TEST_F(Tables, NodeCountsAtCreationAndGrowth)
{
    struct Case {
        SQInteger requested, nodes;
    } cases[] = {{0, 4}, {3, 4}, {4, 4}, {5, 8}, {16, 16}, {17, 32}, {-5, 4}};
    // A request becomes the next power of two at least as large, never below four: 5 gives 8, 17
    // gives 32, and 0 or a negative request gives 4.
    for (const Case& c : cases) {
        SQObjectPtr t(SQTable::Create(ss_, c.requested));
        EXPECT_EQ(_table(t)->NodeCount(), c.nodes) << c.requested;
    }

    SQObjectPtr t(SQTable::Create(ss_, 0));
    for (SQInteger i = 0; i < 3; ++i) EXPECT_TRUE(_table(t)->NewSlot(SQObjectPtr(i), SQObjectPtr(i)));
    EXPECT_EQ(_table(t)->NodeCount(), 4) << "three keys fit into four nodes";
    EXPECT_TRUE(_table(t)->NewSlot(SQObjectPtr(SQInteger(3)), SQObjectPtr(SQInteger(3))));
    EXPECT_EQ(_table(t)->NodeCount(), 8) << "the fourth finds no free node and grows the table";
    EXPECT_EQ(_table(t)->CountUsed(), 4);
    for (SQInteger i = 0; i < 4; ++i) {
        SQObjectPtr v;
        ASSERT_TRUE(_table(t)->Get(SQObjectPtr(i), v));
        EXPECT_EQ(v._unVal.nInteger, i);
    }
}

TEST_F(Tables, ShrinksAtTheInsertionAfterRemovalsEmptiedThreeQuarters)
{
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQTable* table = _table(t);
    for (SQInteger i = 0; i < 32; ++i) table->NewSlot(SQObjectPtr(i * 7), SQObjectPtr(i));
    // The 32 keys grow the table past 32 nodes to 64.
    ASSERT_EQ(table->NodeCount(), 64);
    for (SQInteger i = 0; i < 15; ++i) table->Remove(SQObjectPtr(i * 7));
    // This insertion sees 17 of 64 slots in use, so the size stays.
    table->NewSlot(SQObjectPtr(SQInteger(1000)), SQObjectPtr(SQInteger(0)));
    EXPECT_EQ(table->NodeCount(), 64) << "17 of 64 used: more than a quarter";

    for (SQInteger i = 15; i < 32; ++i) table->Remove(SQObjectPtr(i * 7));
    EXPECT_EQ(table->NodeCount(), 64) << "removing never moves slots";
    table->NewSlot(SQObjectPtr(SQInteger(1001)), SQObjectPtr(SQInteger(0)));
    // Only 1000 is left when this insertion comes, 1 of 64 used, so the table halves to 32 and
    // ends with 1000 and 1001.
    EXPECT_EQ(table->NodeCount(), 32);
    EXPECT_EQ(table->CountUsed(), 2);

    table->Remove(SQObjectPtr(SQInteger(1000)));
    table->Remove(SQObjectPtr(SQInteger(1001)));
    // Repeated insert-and-remove rounds on an almost empty table bring it down to the floor of
    // four and keep it there.
    for (int round = 0; round < 8; ++round) {
        table->NewSlot(SQObjectPtr(SQInteger(5)), SQObjectPtr(SQInteger(0)));
        table->Remove(SQObjectPtr(SQInteger(5)));
    }
    table->NewSlot(SQObjectPtr(SQInteger(6)), SQObjectPtr(SQInteger(0)));
    EXPECT_EQ(table->NodeCount(), 4) << "never below four nodes";
}

TEST_F(Tables, KeysCompareByTagAndPayload)
{
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQTable* table = _table(t);
    // Integer 1, float 1.0 and true are three distinct keys because the tag is part of the
    // comparison.
    EXPECT_TRUE(table->NewSlot(SQObjectPtr(SQInteger(1)), Str("int")));
    EXPECT_TRUE(table->NewSlot(SQObjectPtr(1.0f), Str("float")));
    EXPECT_TRUE(table->NewSlot(SQObjectPtr(true), Str("bool")));
    std::string a1 = "a";
    EXPECT_TRUE(table->NewSlot(Str(a1.c_str()), SQObjectPtr(SQInteger(1))));
    std::string a2(1, 'a');
    // Both "a" strings intern to one object, so the second NewSlot overwrites and returns false;
    // the value read back below is 2.
    EXPECT_FALSE(table->NewSlot(Str(a2.c_str()), SQObjectPtr(SQInteger(2)))) << "\"a\" from another buffer is the same key";
    EXPECT_EQ(table->CountUsed(), 4);

    SQObjectPtr v;
    ASSERT_TRUE(table->Get(SQObjectPtr(1.0f), v));
    EXPECT_STREQ(_stringval(v), "float");
    ASSERT_TRUE(table->Get(SQObjectPtr(SQInteger(1)), v));
    EXPECT_STREQ(_stringval(v), "int");
    ASSERT_TRUE(table->Get(Str("a"), v));
    EXPECT_EQ(v._unVal.nInteger, 2);

    EXPECT_FALSE(table->NewSlot(SQObjectPtr(), SQObjectPtr(SQInteger(1)))) << "null is never a key";
    EXPECT_FALSE(table->Get(SQObjectPtr(), v));
    // Set only updates an existing slot, and Remove on an absent key also fails.
    EXPECT_FALSE(table->Set(Str("absent"), v));
    EXPECT_FALSE(table->Remove(Str("absent")));
    EXPECT_EQ(table->CountUsed(), 4);
}

// Random inserts, overwrites and removals over integer, float and string keys, checked against
// std::unordered_map after every step.
TEST_F(Tables, BehavesLikeAnUnorderedMap)
{
    using Key = std::variant<SQInteger, SQFloat, std::string>;
    // std::hash has a specialisation for std::variant; this wrapper just names it for the map.
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<Key>()(k); }
    };
    // Turns a model key into an engine value. Strings go through Str, so equal text interns to the
    // same key.
    auto toValue = [&](const Key& k) -> SQObjectPtr {
        if (auto* i = std::get_if<SQInteger>(&k)) return SQObjectPtr(*i);
        if (auto* f = std::get_if<SQFloat>(&k)) return SQObjectPtr(*f);
        return Str(std::get<std::string>(k).c_str());
    };

    std::mt19937 rng(1234);
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQTable* table = _table(t);
    std::unordered_map<Key, SQInteger, KeyHash> model;
    SQInteger maxNodes = 4;

    for (int step = 0; step < 6000; ++step) {
        // The pick minus 8 gives integers -8..39, floats equal to those values or their halves,
        // and strings k0..k47, so keys repeat and overwrites and removals hit existing slots. An
        // integer and an equal float stay different keys in both the model and the table.
        const int pick = int(rng() % 48);
        Key key;
        switch (rng() % 3) {
        case 0: key = SQInteger(pick - 8); break;
        case 1: key = SQFloat(pick - 8) * (rng() % 2 ? 1.0f : 0.5f); break;
        default: key = "k" + std::to_string(pick); break;
        }
        // Phases that favour growth, then removal, so that both resize directions are crossed.
        const bool removePhase = (step / 1500) % 2 == 1;
        const SQInteger value = SQInteger(rng());
        // The removal chance is 7 in 10 during steps 1500-2999 and 4500-5999, and 3 in 10
        // otherwise.
        if (rng() % 10 < (removePhase ? 7u : 3u)) {
            // Remove's result must match whether the model held the key.
            EXPECT_EQ(table->Remove(toValue(key)), model.erase(key) == 1);
        } else {
            const bool added = model.find(key) == model.end();
            model[key] = value;
            // NewSlot returns true only for a key not yet present.
            EXPECT_EQ(table->NewSlot(toValue(key), SQObjectPtr(value)), added);
        }
        ASSERT_EQ(table->CountUsed(), SQInteger(model.size())) << "step " << step;
        ASSERT_GE(table->NodeCount(), 4);
        // n & (n - 1) is zero only when n is a power of two.
        ASSERT_EQ(table->NodeCount() & (table->NodeCount() - 1), 0);
        maxNodes = std::max(maxNodes, table->NodeCount());
        // Every 97 steps, each model key is looked up and the walk must return each key exactly
        // once.
        if (step % 97 == 0) {
            for (const auto& [k, v] : model) {
                SQObjectPtr out;
                ASSERT_TRUE(table->Get(toValue(k), out));
                ASSERT_EQ(out._unVal.nInteger, v);
            }
            const auto seen = Walk(table);
            ASSERT_EQ(seen.size(), model.size());
            for (const auto& [k, n] : seen) ASSERT_EQ(n, 1);
        }
    }
    // The growth phases must have reached 64 nodes, and the last removal phase must have shrunk
    // the table below the largest size seen.
    EXPECT_GE(maxNodes, 64);
    EXPECT_LT(table->NodeCount(), maxNodes) << "the removal phases shrank the table";
}

TEST_F(Tables, RemovingWhileWalkingVisitsEverySlotOnce)
{
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQTable* table = _table(t);
    for (SQInteger i = 0; i < 100; ++i) table->NewSlot(SQObjectPtr(i), SQObjectPtr(i));
    const SQInteger nodes = table->NodeCount();

    std::map<SQInteger, int> visits;
    SQObjectPtr pos(SQInteger(0)), k, v;
    SQInteger it;
    while ((it = table->Next(false, pos, k, v)) != -1) {
        ++visits[k._unVal.nInteger];
        // Remove the visited slot and one not yet visited.
        table->Remove(k);
        if (k._unVal.nInteger % 2 == 0) table->Remove(SQObjectPtr(k._unVal.nInteger + 1));
        // it was returned before the removals and stays valid because removal never moves other
        // slots.
        pos = it;
    }
    EXPECT_EQ(table->CountUsed(), 0);
    // No insertion happened during the walk, so the removals alone left the node count as it was.
    EXPECT_EQ(table->NodeCount(), nodes);
    for (const auto& [key, n] : visits) EXPECT_EQ(n, 1) << key;
    // Every even key is visited exactly once; odd keys removed before their turn are never seen.
    for (SQInteger i = 0; i < 100; i += 2) EXPECT_EQ(visits.count(i), 1u) << i;

    // Positions below zero or past the last node end the walk at once.
    EXPECT_EQ(table->Next(false, SQObjectPtr(SQInteger(-3)), k, v), -1);
    EXPECT_EQ(table->Next(false, SQObjectPtr(SQInteger(1 << 20)), k, v), -1);
}

TEST_F(Tables, CloneClearAndDelegates)
{
    SQObjectPtr a(SQTable::Create(ss_, 0)), b(SQTable::Create(ss_, 0)), c(SQTable::Create(ss_, 0));
    for (SQInteger i = 0; i < 10; ++i) _table(a)->NewSlot(SQObjectPtr(i), SQObjectPtr(i * i));
    // Removing key 4 leaves 9 slots, which the clone must reproduce.
    _table(a)->Remove(SQObjectPtr(SQInteger(4)));

    EXPECT_FALSE(_table(a)->SetDelegate(_table(a))) << "a table cannot delegate to itself";
    EXPECT_TRUE(_table(a)->SetDelegate(_table(b)));
    EXPECT_TRUE(_table(b)->SetDelegate(_table(c)));
    // c → a would close the loop a → b → c → a.
    EXPECT_FALSE(_table(c)->SetDelegate(_table(a))) << "a delegate cycle is refused";
    EXPECT_EQ(_table(c)->_delegate, nullptr);

    SQObjectPtr copy(_table(a)->Clone());
    EXPECT_EQ(Walk(_table(copy)), Walk(_table(a)));
    EXPECT_EQ(_table(copy)->NodeCount(), _table(a)->NodeCount());
    // The clone has the same delegate and node count but its own slots, as the next insertion
    // shows.
    EXPECT_EQ(_table(copy)->_delegate, _table(b));
    _table(copy)->NewSlot(SQObjectPtr(SQInteger(50)), SQObjectPtr(SQInteger(1)));
    EXPECT_EQ(_table(a)->CountUsed(), 9) << "the copy is independent";

    // The metamethod lookup reads the delegate's own slot.
    SQObjectPtr mm = (*ss_->_metamethods)[MT_TOSTRING];
    _table(b)->NewSlot(mm, SQObjectPtr(SQInteger(77)));
    SQObjectPtr found;
    // a has no such slot and b, its delegate, holds one; b's own lookup goes on to c, which holds
    // none.
    EXPECT_TRUE(_table(a)->GetMetaMethod(nullptr, MT_TOSTRING, found));
    EXPECT_EQ(found._unVal.nInteger, 77);
    EXPECT_FALSE(_table(b)->GetMetaMethod(nullptr, MT_TOSTRING, found)) << "c has no such slot";

    _table(a)->Clear();
    EXPECT_EQ(_table(a)->CountUsed(), 0);
    EXPECT_TRUE(Walk(_table(a)).empty());
    // After Clear, setting a null delegate is accepted.
    EXPECT_TRUE(_table(a)->SetDelegate(nullptr));
}

} // namespace
