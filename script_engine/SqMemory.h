#pragma once
// The engine's memory layer: the three memory hooks, the allocator context that an engine instance
// carries, its TLSF control block, and the checked allocation helpers that every engine object uses.
//
// Threading: a context belongs to one shared state and is used by the thread that runs it.
// Failure: the hooks report a failed request as null; the checked helpers turn a null result, or a
// size that does not fit the hooks' 32-bit size, into SQOutOfMemory. The machine and the native API
// catch SQOutOfMemory (it is a std::bad_alloc) at their entry points and raise it as a script error;
// every engine operation that can allocate leaves its object unchanged when it throws.

#include "script_engine/SqTypes.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <new>

struct SQOutOfMemory : std::bad_alloc {
    const char* what() const noexcept override { return "out of memory"; }
};

// TLSF control block placed at the start of the context's pool. It is initialised and kept, but no
// region is ever added to it: the hooks allocate from the process heap.
struct TlsfBlockHeader {
    TlsfBlockHeader* prevPhysical;
    size_t size;
    TlsfBlockHeader* nextFree;
    TlsfBlockHeader* prevFree;
};

struct TlsfControl {
    static constexpr int kFirstLevels = 25;
    static constexpr int kSecondLevels = 32;
    TlsfBlockHeader nullBlock;
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmaps[kFirstLevels];
    TlsfBlockHeader* freeLists[kFirstLevels][kSecondLevels];
};

using tlsf_t = void*;
size_t tlsf_size();
// Initialises a control block at mem (8-byte aligned, at least tlsf_size() bytes); null when misaligned.
tlsf_t tlsf_create(void* mem);
void tlsf_destroy(tlsf_t tlsf);

struct SQAllocatorContext {
    tlsf_t tlsf = nullptr;
    std::list<void*> poolBlocks;  // process-heap blocks, freed in list order with the context
    int32_t reserved = 0;         // the third integer of sq_open; stored, read by nothing

    // Blocks obtained through the hooks with this context and not yet freed (a leak check for tests).
    int64_t liveBlocks = 0;
    // Test seam: when >= 0, counts down once per hook allocation; the request that finds it at 0 fails.
    int32_t failAfterAllocations = -1;

    // Creates a context with one pool block of tlsf_size() + poolSize bytes, or returns null for a pool
    // size of 0 (the engine then runs without a context). Throws SQOutOfMemory when the block cannot be had.
    static SQAllocatorContext* Create(uint32_t poolSize, int32_t reserved);
    // Destroys the TLSF block, frees the pool blocks and the context; null does nothing.
    static void Destroy(SQAllocatorContext* ctx);
};

// The memory hooks. The context may be null; a null result means the request failed.
void* sq_vm_malloc(SQAllocatorContext* ctx, SQUnsignedInteger size);
void* sq_vm_realloc(SQAllocatorContext* ctx, void* p, SQUnsignedInteger newSize);
void sq_vm_free(SQAllocatorContext* ctx, void* p);

namespace sqmem {

// A byte count for the hooks, computed in 64 bits: a product or sum that does not fit 32 bits throws.
inline SQUnsignedInteger checkedSize(uint64_t bytes)
{
    if (bytes > UINT32_MAX) throw SQOutOfMemory();
    return static_cast<SQUnsignedInteger>(bytes);
}
inline SQUnsignedInteger arrayBytes(uint64_t count, uint64_t elementSize, uint64_t header = 0)
{
    if (elementSize != 0 && count > (UINT64_MAX - header) / elementSize) throw SQOutOfMemory();
    return checkedSize(header + count * elementSize);
}

// Hook calls that throw SQOutOfMemory instead of returning null.
void* alloc(SQAllocatorContext* ctx, uint64_t size);
void* realloc(SQAllocatorContext* ctx, void* p, uint64_t newSize);

// Lets the allocation helpers reach the private constructors and destructors of engine objects, which
// are made only through their Create functions and freed only by their Release.
struct ObjectAccess {
    template <typename T, typename... Args>
    static T* Construct(void* block, Args&&... args) { return new (block) T(static_cast<Args&&>(args)...); }
    template <typename T>
    static void Destroy(T* object) { object->~T(); }
};

// Allocates a block of `size` bytes and constructs T at its start; the block is freed again when the
// constructor throws. Pair with destroyAndFree.
template <typename T, typename... Args>
T* allocAndConstruct(SQAllocatorContext* ctx, uint64_t size, Args&&... args)
{
    void* block = alloc(ctx, size);
    try {
        return ObjectAccess::Construct<T>(block, static_cast<Args&&>(args)...);
    } catch (...) {
        sq_vm_free(ctx, block);
        throw;
    }
}

template <typename T>
void destroyAndFree(SQAllocatorContext* ctx, T* object)
{
    ObjectAccess::Destroy(object);
    sq_vm_free(ctx, object);
}

} // namespace sqmem
