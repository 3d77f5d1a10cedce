/*
 * Tests SharedPtr, which counts references inside objects derived from Toolkit::Shared, and
 * WeakPtr, which reaches its object through a holder cell that the object publishes in weakCell.
 * Picture marks its own destruction through an alive flag and an optional death counter. The tests
 * check reference counts, that one holder is shared by all weak references and freed with the last
 * one, that lock returns a strong reference only while the object lives, and a race in which
 * readers lock while the last strong reference is dropped.
 */
#include "toolkit_multiwindow/gui/SharedPtr.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Toolkit::SharedPtr;
using Toolkit::WeakPtr;

namespace {

struct Picture : Toolkit::Shared
{
    explicit Picture(std::atomic<int>* deaths = nullptr) : deaths(deaths) {}
    // The copy constructor passes the source to the Toolkit::Shared base; the test below checks
    // that the copy still starts with no references.
    Picture(const Picture& other) : Toolkit::Shared(other), deaths(other.deaths) {}
    ~Picture() override
    {
        alive = false;
        if (deaths)
            deaths->fetch_add(1);
    }
    std::atomic<int>* deaths;
    std::atomic<bool> alive{true};
};

} // namespace

TEST(SharedPtr, CountsReferencesAndDeletesOnTheLastDrop)
{
    std::atomic<int> deaths{0};
    auto picture = Toolkit::makeShared<Picture>(&deaths);
    EXPECT_EQ(picture->referenceCount(), 1);
    {
        SharedPtr<Picture> copy = picture;
        // A SharedPtr to the base type shares the same count, so three owners read 3.
        SharedPtr<Toolkit::SharedBase> base = picture;
        EXPECT_EQ(picture->referenceCount(), 3);
        Picture duplicate(*picture); // a copied object starts with no references
        EXPECT_EQ(duplicate.referenceCount(), 0);
    }
    EXPECT_EQ(deaths.load(), 1); // the stack duplicate
    EXPECT_EQ(picture->referenceCount(), 1);
    picture.reset();
    EXPECT_EQ(deaths.load(), 2);
}

TEST(WeakPtr, HolderIsSharedAndFreedWithTheLastWeakReference)
{
    auto picture = Toolkit::makeShared<Picture>();
    WeakPtr<Picture> first;
    first = picture.get();
    ASSERT_NE(picture->weakCell.load(), nullptr);
    EXPECT_EQ(first.cellCount(), 1);
    first = picture.get(); // the same object: no count changes
    EXPECT_EQ(first.cellCount(), 1);

    auto* holder = picture->weakCell.load();
    WeakPtr<Picture> second(picture);
    WeakPtr<Picture> third(second);
    EXPECT_EQ(picture->weakCell.load(), holder);
    // first, second and third all go through the one holder, so its count is 3.
    EXPECT_EQ(first.cellCount(), 3);
    second = nullptr;
    third = nullptr;
    EXPECT_EQ(first.cellCount(), 1);
    first = nullptr; // the last weak reference frees the holder and clears the object's slot
    EXPECT_EQ(picture->weakCell.load(), nullptr);
    WeakPtr<Picture> again(picture);
    EXPECT_NE(picture->weakCell.load(), nullptr);
    EXPECT_EQ(again.cellCount(), 1);
}

TEST(WeakPtr, LockGivesAStrongReferenceOnlyWhileTheObjectLives)
{
    std::atomic<int> deaths{0};
    auto picture = Toolkit::makeShared<Picture>(&deaths);
    WeakPtr<Picture> weak(picture);
    {
        // A successful lock adds a strong reference alongside picture, making 2.
        SharedPtr<Picture> strong = weak.lock();
        ASSERT_TRUE(strong);
        EXPECT_EQ(strong.get(), picture.get());
        EXPECT_EQ(picture->referenceCount(), 2);
    }
    picture.reset();
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(weak.expired());
    WeakPtr<Picture> copyOfDead(weak);
    EXPECT_FALSE(copyOfDead.lock());

    Picture unowned; // never held by a SharedPtr: a weak reference cannot make it shared
    WeakPtr<Picture> toUnowned(&unowned);
    EXPECT_FALSE(toUnowned.lock());
    EXPECT_EQ(unowned.referenceCount(), 0);
}

TEST(WeakPtr, ReadersRacingTheLastDropNeverReviveOrReadADeadObject)
{
    constexpr int rounds = 400, readers = 3;
    std::atomic<int> deaths{0};
    std::atomic<int> revived{0};
    for (int round = 0; round < rounds; ++round) {
        auto picture = Toolkit::makeShared<Picture>(&deaths);
        WeakPtr<Picture> weak(picture);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int r = 0; r < readers; ++r)
            threads.emplace_back([&, weak] {
                while (!go.load())
                    std::this_thread::yield();
                // A strong pointer whose object already reads alive as false would mean a dead
                // object was handed out.
                for (int i = 0; i < 4; ++i)
                    if (SharedPtr<Picture> strong = weak.lock(); strong && !strong->alive.load())
                        revived.fetch_add(1);
            });
        go = true;
        // The main thread drops the only strong reference while the readers are locking.
        picture.reset();
        for (auto& t : threads)
            t.join();
        EXPECT_FALSE(weak.lock());
    }
    EXPECT_EQ(revived.load(), 0);
    // Each round's picture must be destroyed exactly once, which gives one death per round.
    EXPECT_EQ(deaths.load(), rounds);
}
