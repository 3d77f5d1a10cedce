#pragma once
// hqz::InplaceFunction: a copyable callable with no arguments and no result that keeps its target in a
// 32-byte buffer inside itself, so storing, copying, moving and calling it never touch the heap (as long as
// the target's own copy does not). Safe to move and call on the audio thread.
//
// A target that does not fit the buffer, needs stronger alignment than a pointer, or cannot be moved
// without throwing is rejected at compile time (see fits). Calling an empty function throws std::bad_function_call.
// Moving leaves the source empty. Not thread-safe by itself.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace hqz {

class InplaceFunction
{
public:
    static constexpr std::size_t capacity = 32;
    static constexpr std::size_t alignment = alignof(void*);

    InplaceFunction() noexcept = default;

    // True for the targets this function can hold in place: callable with no arguments, copyable, at most
    // 32 bytes, aligned no stronger than a pointer, movable without throwing.
    template <typename Target>
    static constexpr bool fits = std::is_invocable_v<Target&> && std::is_copy_constructible_v<Target> &&
                                 std::is_nothrow_move_constructible_v<Target> && sizeof(Target) <= capacity &&
                                 alignof(Target) <= alignment;

    template <typename F, typename Target = std::decay_t<F>>
        requires(!std::is_same_v<Target, InplaceFunction> && fits<Target>)
    InplaceFunction(F&& callable) // implicit by design, like std::function
    {
        ::new (static_cast<void*>(storage)) Target(std::forward<F>(callable));
        ops = &opsFor<Target>;
    }

    InplaceFunction(const InplaceFunction& other) : ops(other.ops) { ops->copy(storage, other.storage); }

    InplaceFunction(InplaceFunction&& other) noexcept { takeFrom(other); }

    InplaceFunction& operator=(const InplaceFunction& other)
    {
        if (this != &other) {
            InplaceFunction copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    InplaceFunction& operator=(InplaceFunction&& other) noexcept
    {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }

    ~InplaceFunction() { ops->destroy(storage); }

    void operator()() const { ops->invoke(const_cast<unsigned char*>(storage)); }

    explicit operator bool() const noexcept { return ops != &emptyOps; }

    // Destroys the target; the function is empty afterwards.
    void reset() noexcept
    {
        const Ops* old = ops;
        ops = &emptyOps;
        old->destroy(storage);
    }

private:
    struct Ops
    {
        void (*invoke)(void* storage);
        void (*copy)(void* destination, const void* source);
        void (*relocate)(void* destination, void* source) noexcept; // the source storage is dead afterwards
        void (*destroy)(void* storage) noexcept;
    };

    template <typename T>
    static constexpr Ops opsFor{
        [](void* s) { (*static_cast<T*>(s))(); },
        [](void* d, const void* s) { ::new (d) T(*static_cast<const T*>(s)); },
        [](void* d, void* s) noexcept {
            T* source = static_cast<T*>(s);
            ::new (d) T(std::move(*source));
            source->~T();
        },
        [](void* s) noexcept { static_cast<T*>(s)->~T(); },
    };

    static constexpr Ops emptyOps{
        [](void*) { throw std::bad_function_call(); },
        [](void*, const void*) {},
        [](void*, void*) noexcept {},
        [](void*) noexcept {},
    };

    void takeFrom(InplaceFunction& other) noexcept
    {
        ops = other.ops;
        other.ops = &emptyOps;
        ops->relocate(storage, other.storage);
    }

    const Ops* ops = &emptyOps;
    alignas(alignment) unsigned char storage[capacity];
};

} // namespace hqz
