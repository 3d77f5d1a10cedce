/*
 * Tests InplaceFunction, a type-erased callable stored inline, together with ScopeGuard. The
 * global operator new is replaced with one that counts allocations per thread, so a test can show
 * that storing, copying, moving and calling never reach the heap. Counted records every
 * construction, copy, move, destruction and call in an Accounting, which proves that each target
 * object is destroyed exactly once. The static_asserts fix the object size at 40 and reject
 * targets that are too large, over-aligned, have a throwing move or are not callable. FullSize, at
 * four pointers, must still be accepted.
 */
#include "common/utils/InplaceFunction.h"
#include "common/utils/ScopeGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Heap allocations made by this thread, for the no-allocation checks.
namespace {
thread_local long heapAllocations = 0;
}

// Each allocation on the calling thread is counted. A zero size is raised to 1 so that a distinct
// pointer comes back, and malloc failing throws bad_alloc as operator new must.
void* operator new(std::size_t size)
{
    ++heapAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete are replaced, so every block from the malloc above goes back
// through free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using hqz::InplaceFunction;

namespace {

struct Accounting
{
    int constructed = 0, copied = 0, moved = 0, destroyed = 0, calls = 0;
    // Objects created in any way, minus those destroyed; 0 means none leaked and none were
    // destroyed twice.
    int alive() const { return constructed + copied + moved - destroyed; }
};

struct Counted
{
    Accounting* account;
    explicit Counted(Accounting* a) : account(a) { ++account->constructed; }
    Counted(const Counted& o) : account(o.account) { ++account->copied; }
    Counted(Counted&& o) noexcept : account(o.account) { ++account->moved; }
    ~Counted() { ++account->destroyed; }
    void operator()() const { ++account->calls; }
};

struct Big
{
    std::array<char, 33> bytes;
    void operator()() const {}
};
struct OverAligned
{
    alignas(16) char c;
    void operator()() const {}
};
struct ThrowingMove
{
    ThrowingMove() = default;
    ThrowingMove(const ThrowingMove&) = default;
    ThrowingMove(ThrowingMove&&) noexcept(false) {}
    void operator()() const {}
};
struct FullSize
{
    std::array<void*, 4> pointers;
    void operator()() const {}
};

static_assert(sizeof(InplaceFunction) == 40);
static_assert(!std::is_constructible_v<InplaceFunction, Big>);
static_assert(!std::is_constructible_v<InplaceFunction, OverAligned>);
static_assert(!std::is_constructible_v<InplaceFunction, ThrowingMove>);
static_assert(!std::is_constructible_v<InplaceFunction, int>);
static_assert(std::is_constructible_v<InplaceFunction, FullSize>);

} // namespace

TEST(InplaceFunction, EmptyFunctionThrowsAndCopiesAsEmpty)
{
    InplaceFunction empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(), std::bad_function_call);
    // Copying and moving an empty function gives another empty function that throws when called.
    InplaceFunction copy(empty);
    InplaceFunction moved(std::move(copy));
    EXPECT_THROW(moved(), std::bad_function_call);
    moved = empty;
    EXPECT_FALSE(moved);
}

TEST(InplaceFunction, EveryTargetObjectIsDestroyedExactlyOnce)
{
    Accounting account;
    {
        InplaceFunction a{Counted(&account)};
        InplaceFunction b(a);
        b();
        InplaceFunction c(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_THROW(a(), std::bad_function_call);
        c();
        a = c;            // copy-assign into an empty function
        b = std::move(c); // move-assign destroys b's old target
        b();
        InplaceFunction self(b);
        // Self-assignment must keep the target alive and callable.
        self = self;
        self();
        EXPECT_EQ(account.alive(), 3); // a, b, self
    }
    EXPECT_EQ(account.alive(), 0);
    // b(), c(), b() and self() make four calls; the copies and moves make none.
    EXPECT_EQ(account.calls, 4);
}

TEST(InplaceFunction, StoringCopyingMovingAndCallingNeverAllocate)
{
    std::vector<int> log;
    // The reserve happens before the count is sampled, so the three push_backs inside fit and add
    // no allocation.
    log.reserve(8);
    int* sink = nullptr;
    const long before = heapAllocations;
    {
        InplaceFunction f([&log] { log.push_back(1); });
        InplaceFunction g(f);
        InplaceFunction h(std::move(f));
        g();
        h();
        f = g;
        f();
        InplaceFunction full{FullSize{}};
        full();
        sink = log.data();
    }
    EXPECT_EQ(heapAllocations, before);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_NE(sink, nullptr);
}

TEST(ScopeGuard, RunsItsActionOnceAtScopeExitInReverseOrder)
{
    std::string order;
    Accounting account;
    {
        hqz::ScopeGuard first([&order] { order += 'a'; });
        hqz::ScopeGuard second([&order] { order += 'b'; });
        // A ScopeGuard built from an InplaceFunction that holds a Counted must call it once and
        // destroy every copy it made.
        hqz::ScopeGuard counted{InplaceFunction(Counted(&account))};
        EXPECT_EQ(order, "");
    }
    // The guards run in reverse order of construction, so second appends 'b' before first appends
    // 'a'.
    EXPECT_EQ(order, "ba");
    EXPECT_EQ(account.calls, 1);
    EXPECT_EQ(account.alive(), 0);
}
