#pragma once
// Growable vector of the engine: values, integers, class members, call records, traps. Storage comes
// from the memory hooks with the context given at construction. Appends double the storage (4 at the
// first), so they are amortised constant time. Elements must be relocatable by a byte copy (the engine's
// values are: a tag and a payload, no pointers into themselves).
//
// Every growing operation throws SQOutOfMemory and leaves the vector unchanged when storage cannot be had.

#include "script_engine/SqMemory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class sqvector {
public:
    explicit sqvector(SQAllocatorContext* ctx = nullptr) : _ctx(ctx) {}
    sqvector(const sqvector&) = delete;
    sqvector& operator=(const sqvector&) = delete;
    ~sqvector() { _release(); }

    SQAllocatorContext* context() const { return _ctx; }
    void setContext(SQAllocatorContext* ctx) { _ctx = ctx; } // only while nothing is allocated

    void copy(const sqvector<T>& v)
    {
        if (this == &v) return;
        resize(v._size);
        for (SQUnsignedInteger i = 0; i < v._size; ++i) _vals[i] = v._vals[i];
    }
    void reserve(SQUnsignedInteger newsize) { _realloc(newsize); }
    void resize(SQUnsignedInteger newsize, const T& fill = T())
    {
        if (newsize > _allocated) _realloc(newsize);
        if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
            // Bytes, instructions and the like: one fill, no element loop (a compiled script's blobs are
            // megabytes).
            if (newsize > _size) std::fill(_vals + _size, _vals + newsize, fill);
            _size = newsize;
            return;
        }
        if (newsize > _size) {
            while (_size < newsize) {
                new (&_vals[_size]) T(fill);
                ++_size;
            }
        } else {
            while (_size > newsize) pop_back();
        }
    }
    void shrinktofit()
    {
        if (_size > 4) _realloc(_size);
    }
    T& top() const { return _vals[_size - 1]; }
    SQUnsignedInteger size() const { return _size; }
    SQUnsignedInteger capacity() const { return _allocated; }
    bool empty() const { return _size == 0; }
    T& push_back(const T& val = T())
    {
        if (_allocated <= _size) _grow();
        return *(new (&_vals[_size++]) T(val));
    }
    T& push_back(T&& val)
    {
        if (_allocated <= _size) _grow();
        return *(new (&_vals[_size++]) T(std::move(val)));
    }
    // The element leaves the vector before it is destroyed, so whatever its destruction releases may
    // use this vector again.
    void pop_back()
    {
        --_size;
        [[maybe_unused]] T last = std::move(_vals[_size]);
        _vals[_size].~T();
    }
    void insert(SQUnsignedInteger idx, const T& val)
    {
        resize(_size + 1);
        for (SQUnsignedInteger i = _size - 1; i > idx; --i) _vals[i] = std::move(_vals[i - 1]);
        _vals[idx] = val;
    }
    void remove(SQUnsignedInteger idx)
    {
        for (SQUnsignedInteger i = idx; i + 1 < _size; ++i) _vals[i] = std::move(_vals[i + 1]);
        pop_back();
    }
    // Destroys every element and frees the storage.
    void clear()
    {
        _release();
        _vals = nullptr;
        _size = _allocated = 0;
    }
    T& operator[](SQUnsignedInteger pos) const { return _vals[pos]; }
    T* data() const { return _vals; }

private:
    void _grow()
    {
        const uint64_t want = _size == 0 ? 4 : uint64_t(_size) * 2;
        _realloc(want > UINT32_MAX ? throw SQOutOfMemory() : SQUnsignedInteger(want));
    }
    void _realloc(SQUnsignedInteger newsize)
    {
        if (newsize == 0) newsize = 4;
        if (newsize <= _allocated) return;
        const SQUnsignedInteger bytes = sqmem::arrayBytes(newsize, sizeof(T));
        _vals = static_cast<T*>(_vals ? sqmem::realloc(_ctx, _vals, bytes) : sqmem::alloc(_ctx, bytes));
        _allocated = newsize;
    }
    void _release()
    {
        if (_allocated) {
            for (SQUnsignedInteger i = 0; i < _size; ++i) _vals[i].~T();
            sq_vm_free(_ctx, _vals);
        }
    }

    SQAllocatorContext* _ctx;
    T* _vals = nullptr;
    SQUnsignedInteger _size = 0;
    SQUnsignedInteger _allocated = 0;
};
