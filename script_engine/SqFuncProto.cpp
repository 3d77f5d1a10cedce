/*
 * Builds and tears down function prototypes that live in one allocation. Create measures every
 * array after the header with BlockLayout, allocates once from the context, placement-constructs
 * the header and then each array, and stores each pointer and count in the header. GetLine and
 * GetLocal read the debug tables that the compiler fills in afterwards. Release runs element
 * destructors on the arrays it lists, then the header's destructor, and frees the whole block
 * through the context saved in the header, so the arrays are never freed one by one.
 */
#include "script_engine/SqFuncProto.h"

#include <new>

namespace {

// Lays the arrays out after the header, each 8-byte aligned, and sums the block size in 64 bits.
struct BlockLayout {
    uint64_t size;
    // Rounds the running size up to a multiple of 8, reserves count elements there and returns
    // that offset; e.g. size 100 with 3 elements of 24 bytes gives offset 104 and a new size of
    // 176.
    uint64_t Take(uint64_t count, uint64_t elementSize)
    {
        const uint64_t offset = (size + 7) & ~uint64_t(7);
        size = offset + count * elementSize;
        return offset;
    }
};

// Default-constructs count elements in place at block+offset; with count 0 nothing is constructed
// but a pointer into the block is still returned.
template <typename T>
T* ConstructArray(char* block, uint64_t offset, SQInteger count)
{
    T* a = reinterpret_cast<T*>(block + offset);
    for (SQInteger i = 0; i < count; ++i) new (&a[i]) T;
    return a;
}

// Runs element destructors only; the storage belongs to the prototype's single block.
template <typename T>
void DestroyArray(T* a, SQInteger count)
{
    for (SQInteger i = 0; i < count; ++i) a[i].~T();
}

} // namespace

SQFunctionProto* SQFunctionProto::Create(SQAllocatorContext* ctx, SQInteger ninstructions, SQInteger nliterals,
    SQInteger nparameters, SQInteger nfunctions, SQInteger noutervalues, SQInteger nlineinfos, SQInteger nlocalvarinfos,
    SQInteger ndefaultparams)
{
    // A negative count would turn into a huge value in the uint64_t casts below, so it is reported
    // as an allocation failure before any layout is done.
    for (SQInteger n : {ninstructions, nliterals, nparameters, nfunctions, noutervalues, nlineinfos, nlocalvarinfos, ndefaultparams}) {
        if (n < 0) throw SQOutOfMemory();
    }
    // Arrays start right after the header; the member cache gets one entry per instruction and is
    // laid out last.
    BlockLayout layout{sizeof(SQFunctionProto)};
    const uint64_t oInstructions = layout.Take(uint64_t(ninstructions), sizeof(SQInstruction));
    const uint64_t oLiterals = layout.Take(uint64_t(nliterals), sizeof(SQObjectPtr));
    const uint64_t oParameters = layout.Take(uint64_t(nparameters), sizeof(SQObjectPtr));
    const uint64_t oFunctions = layout.Take(uint64_t(nfunctions), sizeof(SQObjectPtr));
    const uint64_t oOuters = layout.Take(uint64_t(noutervalues), sizeof(SQOuterVar));
    const uint64_t oLines = layout.Take(uint64_t(nlineinfos), sizeof(SQLineInfo));
    const uint64_t oLocals = layout.Take(uint64_t(nlocalvarinfos), sizeof(SQLocalVarInfo));
    const uint64_t oDefaults = layout.Take(uint64_t(ndefaultparams), sizeof(SQInteger));
    const uint64_t oCache = layout.Take(uint64_t(ninstructions), sizeof(SQMemberCache));

    char* block = static_cast<char*>(sqmem::alloc(ctx, layout.size));
    auto* f = new (block) SQFunctionProto(ctx);
    f->_ninstructions = ninstructions;
    f->_instructions = ConstructArray<SQInstruction>(block, oInstructions, ninstructions);
    f->_nliterals = nliterals;
    f->_literals = ConstructArray<SQObjectPtr>(block, oLiterals, nliterals);
    f->_nparameters = nparameters;
    f->_parameters = ConstructArray<SQObjectPtr>(block, oParameters, nparameters);
    f->_nfunctions = nfunctions;
    f->_functions = ConstructArray<SQObjectPtr>(block, oFunctions, nfunctions);
    f->_noutervalues = noutervalues;
    f->_outervalues = ConstructArray<SQOuterVar>(block, oOuters, noutervalues);
    f->_nlineinfos = nlineinfos;
    f->_lineinfos = ConstructArray<SQLineInfo>(block, oLines, nlineinfos);
    f->_nlocalvarinfos = nlocalvarinfos;
    f->_localvarinfos = ConstructArray<SQLocalVarInfo>(block, oLocals, nlocalvarinfos);
    f->_ndefaultparams = ndefaultparams;
    f->_defaultparams = ConstructArray<SQInteger>(block, oDefaults, ndefaultparams);
    f->_membercache = ConstructArray<SQMemberCache>(block, oCache, ninstructions);
    return f;
}

void SQFunctionProto::Release()
{
    DestroyArray(_literals, _nliterals);
    DestroyArray(_parameters, _nparameters);
    DestroyArray(_functions, _nfunctions);
    DestroyArray(_outervalues, _noutervalues);
    DestroyArray(_localvarinfos, _nlocalvarinfos);
    SQAllocatorContext* ctx = _ctx;
    this->~SQFunctionProto();
    sq_vm_free(ctx, this);
}

SQInteger SQFunctionProto::GetLine(const SQInstruction* curr) const
{
    // Index of the instruction within this prototype; curr must point into _instructions.
    const SQInteger op = SQInteger(curr - _instructions);
    SQInteger line = _lineinfos[0]._line;
    for (SQInteger i = 1; i < _nlineinfos; ++i) {
        if (_lineinfos[i]._op >= op) return line;
        line = _lineinfos[i]._line;
    }
    return line;
}

const SQLocalVarInfo* SQFunctionProto::GetLocal(SQUnsignedInteger n, SQUnsignedInteger nop) const
{
    // A rank at or past the info count can never match, so null is returned without scanning;
    // otherwise infos whose inclusive range [_start_op, _end_op] covers nop are counted in table
    // order and the n-th is returned.
    if (n >= SQUnsignedInteger(_nlocalvarinfos)) return nullptr;
    for (SQInteger i = 0; i < _nlocalvarinfos; ++i) {
        const SQLocalVarInfo& lvi = _localvarinfos[i];
        if (lvi._start_op <= nop && lvi._end_op >= nop) {
            if (n == 0) return &lvi;
            --n;
        }
    }
    return nullptr;
}
