#pragma once
// Toolkit::SharedPtr<T>: an intrusive strong reference to a Toolkit::SharedBase object (see SharedBase.h).
// Taking or copying one adds 1 to the object's count; dropping one subtracts 1, and the reference that
// takes it to 0 deletes the object.

#include "toolkit_multiwindow/gui/SharedBase.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Toolkit {

template <typename T>
class SharedPtr
{
    static_assert(std::is_base_of_v<SharedBase, T>, "SharedPtr holds SharedBase objects");

public:
    SharedPtr() noexcept = default;
    SharedPtr(std::nullptr_t) noexcept {}

    // Takes a new strong reference to a live object (or holds nothing for null).
    explicit SharedPtr(T* object) noexcept : target(object)
    {
        if (target)
            target->addReference();
    }

    SharedPtr(const SharedPtr& other) noexcept : SharedPtr(other.target) {}
    SharedPtr(SharedPtr&& other) noexcept : target(std::exchange(other.target, nullptr)) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(const SharedPtr<U>& other) noexcept : SharedPtr(other.get())
    {
    }

    SharedPtr& operator=(SharedPtr other) noexcept
    {
        std::swap(target, other.target);
        return *this;
    }

    ~SharedPtr() { reset(); }

    void reset() noexcept
    {
        if (T* old = std::exchange(target, nullptr))
            release(old);
    }

    T* get() const noexcept { return target; }
    T* operator->() const noexcept { return target; }
    T& operator*() const noexcept { return *target; }
    explicit operator bool() const noexcept { return target != nullptr; }

    friend bool operator==(const SharedPtr& a, const SharedPtr& b) noexcept { return a.target == b.target; }

    // Adopts a reference that the caller has already added (used by WeakPtr::lock).
    static SharedPtr adopt(T* referenced) noexcept
    {
        SharedPtr result;
        result.target = referenced;
        return result;
    }

private:
    static void release(T* object) noexcept
    {
        if (object->dropReference())
            delete object;
    }

    T* target = nullptr;
};

template <typename T, typename... Args>
SharedPtr<T> makeShared(Args&&... args)
{
    return SharedPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Toolkit
