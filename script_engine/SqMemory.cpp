/*
 * Backs the engine's memory hooks with the process heap. Through its context, each hook can count
 * live blocks and simulate failure. The context only owns pool blocks whose start is set up as an
 * empty TLSF control block. The sqmem helpers sit on top of the hooks: they round a zero size up
 * to one byte and throw SQOutOfMemory where the hooks would return null.
 */
#include "script_engine/SqMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A 32-byte header, 4 + 100 bitmap bytes and 25*32 eight-byte list heads give 32 + 104 + 6400 =
// 6536, which holds for 8-byte pointers.
static_assert(sizeof(TlsfControl) == 6536, "TLSF control block layout");

size_t tlsf_size()
{
    return sizeof(TlsfControl);
}

tlsf_t tlsf_create(void* mem)
{
    constexpr unsigned kAlign = 8;
    if (reinterpret_cast<uintptr_t>(mem) % kAlign != 0) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", kAlign);
        return nullptr;
    }
    auto* control = static_cast<TlsfControl*>(mem);
    control->nullBlock.prevPhysical = nullptr;
    control->nullBlock.size = 0;
    // Every free list starts out pointing at the null block, a self-linked sentinel, so an empty
    // list is never a null pointer.
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->firstLevelBitmap = 0;
    for (int i = 0; i < TlsfControl::kFirstLevels; ++i) {
        control->secondLevelBitmaps[i] = 0;
        for (int j = 0; j < TlsfControl::kSecondLevels; ++j) control->freeLists[i][j] = &control->nullBlock;
    }
    return mem;
}

void tlsf_destroy(tlsf_t)
{
}

SQAllocatorContext* SQAllocatorContext::Create(uint32_t poolSize, int32_t reserved)
{
    if (poolSize == 0) return nullptr;
    // The control block takes the first tlsf_size() bytes of this block, and poolSize bytes follow
    // it.
    void* block = std::malloc(tlsf_size() + poolSize);
    if (!block) throw SQOutOfMemory();
    auto* ctx = new (std::nothrow) SQAllocatorContext;
    if (!ctx) {
        std::free(block);
        throw SQOutOfMemory();
    }
    ctx->reserved = reserved;
    try {
        ctx->poolBlocks.push_back(block);
    } catch (...) {
        std::free(block);
        delete ctx;
        throw SQOutOfMemory();
    }
    ctx->tlsf = tlsf_create(block);
    return ctx;
}

void SQAllocatorContext::Destroy(SQAllocatorContext* ctx)
{
    if (!ctx) return;
    tlsf_destroy(ctx->tlsf);
    for (void* block : ctx->poolBlocks) std::free(block);
    delete ctx;
}

static bool injectedFailure(SQAllocatorContext* ctx)
{
    // A value of 2 lets two requests through and fails the third; because the count stays at 0,
    // every later request fails too. -1 disables the check.
    if (!ctx || ctx->failAfterAllocations < 0) return false;
    if (ctx->failAfterAllocations == 0) return true;
    --ctx->failAfterAllocations;
    return false;
}

void* sq_vm_malloc(SQAllocatorContext* ctx, SQUnsignedInteger size)
{
    if (injectedFailure(ctx)) return nullptr;
    void* p = std::malloc(size);
    if (p && ctx) ++ctx->liveBlocks;
    return p;
}

void* sq_vm_realloc(SQAllocatorContext* ctx, void* p, SQUnsignedInteger newSize)
{
    if (injectedFailure(ctx)) return nullptr;
    void* q = std::realloc(p, newSize);
    // Only a realloc from null creates a new block; resizing an existing block leaves the count
    // unchanged.
    if (!p && q && ctx) ++ctx->liveBlocks;
    return q;
}

void sq_vm_free(SQAllocatorContext* ctx, void* p)
{
    if (p && ctx) --ctx->liveBlocks;
    std::free(p);
}

namespace sqmem {

void* alloc(SQAllocatorContext* ctx, uint64_t size)
{
    // Asking for at least one byte means a null from the hook can only mean failure.
    void* p = sq_vm_malloc(ctx, checkedSize(size == 0 ? 1 : size));
    if (!p) throw SQOutOfMemory();
    return p;
}

void* realloc(SQAllocatorContext* ctx, void* p, uint64_t newSize)
{
    void* q = sq_vm_realloc(ctx, p, checkedSize(newSize == 0 ? 1 : newSize));
    if (!q) throw SQOutOfMemory();
    return q;
}

} // namespace sqmem
