#pragma once
// Toolkit::WeakPtr<T>: a weak reference to a Toolkit::Shared object through the object's weak cell.
//
// The cell holds the object pointer (null once the object has died) and the number of weak references to
// it. The first weak reference creates the cell and installs it in the object; the last one detaches it
// from the object (when the object still lives) and frees it, so a later weak reference makes a new cell.
//
// lock() turns a weak reference into a strong one only while the object's count is above 0: an object
// whose last strong reference is being dropped is never revived. Cell bookkeeping, lock() and the dying
// object's notice are serialised by one process-wide mutex, so no thread touches a freed object or cell.
// Never use from the audio thread.
//
// Assigning a raw pointer requires the object to be alive (the caller holds a strong reference or owns it).

#include "toolkit_multiwindow/gui/SharedBase.h"
#include "toolkit_multiwindow/gui/SharedPtr.h"

#include <mutex>
#include <type_traits>

namespace Toolkit {

namespace detail {

struct WeakCell
{
    Shared* object = nullptr; // null once the object has died
    int32_t count = 0;        // weak references to this cell
};

inline std::mutex& weakCellMutex()
{
    static std::mutex mutex;
    return mutex;
}

inline void objectDied(std::atomic<WeakCell*>& cellSlot) noexcept
{
    std::lock_guard guard(weakCellMutex());
    if (WeakCell* cell = cellSlot.exchange(nullptr))
        cell->object = nullptr;
}

} // namespace detail

template <typename T>
class WeakPtr
{
    static_assert(std::is_base_of_v<Shared, T>, "WeakPtr refers to Shared objects");

public:
    WeakPtr() noexcept = default;
    WeakPtr(T* object) { *this = object; }
    WeakPtr(const SharedPtr<T>& object) { *this = object.get(); }

    WeakPtr(const WeakPtr& other)
    {
        std::lock_guard guard(detail::weakCellMutex());
        holder = other.holder;
        if (holder)
            ++holder->count;
    }

    WeakPtr& operator=(const WeakPtr& other)
    {
        if (this != &other) {
            std::lock_guard guard(detail::weakCellMutex());
            detail::WeakCell* old = holder;
            holder = other.holder;
            if (holder)
                ++holder->count;
            release(old);
        }
        return *this;
    }

    WeakPtr& operator=(T* target)
    {
        std::lock_guard guard(detail::weakCellMutex());
        Shared* wanted = target;
        if (wanted == (holder ? holder->object : nullptr))
            return *this;
        detail::WeakCell* old = holder;
        holder = nullptr;
        if (wanted) {
            detail::WeakCell* cell = wanted->weakCell.load();
            if (!cell) {
                cell = new detail::WeakCell{wanted, 0};
                wanted->weakCell.store(cell);
            }
            ++cell->count;
            holder = cell;
        }
        release(old);
        return *this;
    }

    ~WeakPtr()
    {
        if (!holder)
            return;
        std::lock_guard guard(detail::weakCellMutex());
        release(holder);
    }

    // A strong reference to the object, or null when it has died (or is dying).
    SharedPtr<T> lock() const
    {
        std::lock_guard guard(detail::weakCellMutex());
        if (!holder || !holder->object || !holder->object->tryAddReference())
            return {};
        return SharedPtr<T>::adopt(static_cast<T*>(holder->object));
    }

    bool expired() const { return !lock(); }

    // Weak references held on this reference's cell (0 without a cell); for diagnostics and tests.
    int32_t cellCount() const
    {
        std::lock_guard guard(detail::weakCellMutex());
        return holder ? holder->count : 0;
    }

private:
    // Called with the mutex held.
    static void release(detail::WeakCell* cell) noexcept
    {
        if (!cell || --cell->count > 0)
            return;
        if (cell->object)
            cell->object->weakCell.store(nullptr);
        delete cell;
    }

    detail::WeakCell* holder = nullptr;
};

} // namespace Toolkit
