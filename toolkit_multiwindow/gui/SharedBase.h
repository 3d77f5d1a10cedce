#pragma once
// Reference-counted GUI objects.
//
// Toolkit::SharedBase: a polymorphic base with an atomic reference count that starts at 0 in every new
// object, copies included. Toolkit::SharedPtr holds the strong references; the reference that takes the
// count from 1 to 0 deletes the object, on whichever thread drops it.
//
// Toolkit::Shared adds the object's weak cell (see WeakPtr.h), created on the first weak reference. A dying
// Shared tells its cell that the object is gone before its base (and its count) is destroyed, and weak
// references only take a strong one while the count is above 0, so they can never revive or read a dead
// object. This holds however the object is deleted (last SharedPtr, or its owner deleting it directly).
//
// Strong references may travel between threads; a single SharedPtr object is not itself thread-safe.

#include <atomic>
#include <cstdint>

namespace Toolkit {

class SharedBase
{
public:
    SharedBase() = default;
    SharedBase(const SharedBase&) noexcept {}
    SharedBase& operator=(const SharedBase&) noexcept { return *this; }
    virtual ~SharedBase() = default;

    // The number of strong references; for diagnostics and tests.
    int32_t referenceCount() const { return references.load(); }

    void addReference() noexcept { references.fetch_add(1, std::memory_order_relaxed); }

    // Adds a reference only while the count is above 0; false once the object is dying.
    bool tryAddReference() noexcept
    {
        int32_t count = references.load(std::memory_order_relaxed);
        while (count > 0) {
            if (references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }

    // True when this call dropped the last reference; the caller then deletes the object.
    bool dropReference() noexcept { return references.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    std::atomic<int32_t> references{0};
};

namespace detail {
struct WeakCell;
void objectDied(std::atomic<WeakCell*>& cellSlot) noexcept;
} // namespace detail

class Shared : public SharedBase
{
public:
    Shared() = default;
    Shared(const Shared& other) noexcept : SharedBase(other) {}
    Shared& operator=(const Shared&) noexcept { return *this; }
    ~Shared() override { detail::objectDied(weakCell); }

    // The object's weak cell, null until the first weak reference; managed by WeakPtr.
    std::atomic<detail::WeakCell*> weakCell{nullptr};
};

} // namespace Toolkit
