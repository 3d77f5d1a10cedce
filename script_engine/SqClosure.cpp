/*
 * Creates, marks, finalizes and frees script and native closures, allocating each object through
 * the shared state's allocator context and freeing it through the same one. Mark reports to the
 * collector the values a closure holds: outer values for both kinds, plus default-parameter values
 * for script closures. Finalize drops those references so that cycles through them can be broken.
 * A native closure's Clone builds a fresh closure from the same function, then copies its checks,
 * outer values, environment and name, releasing the new closure if a vector copy throws.
 */
#include "script_engine/SqClosure.h"

#include "script_engine/SqSharedState.h"

SQClosure* SQClosure::Create(SQSharedState* ss, SQFunctionProto* func)
{
    return sqmem::allocAndConstruct<SQClosure>(ss->_alloc_ctx, sizeof(SQClosure), ss, func);
}

SQClosure::SQClosure(SQSharedState* ss, SQFunctionProto* func)
    : SQCollectable(ss), _function(func), _outervalues(ss->_alloc_ctx), _defaultparams(ss->_alloc_ctx)
{
}

void SQClosure::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

void SQClosure::Mark(SQMarkChain& chain)
{
    for (SQUnsignedInteger i = 0; i < _outervalues.size(); ++i) SQSharedState::MarkObject(_outervalues[i], chain);
    for (SQUnsignedInteger i = 0; i < _defaultparams.size(); ++i) SQSharedState::MarkObject(_defaultparams[i], chain);
}

void SQClosure::Finalize()
{
    // Outer values go entirely, since through them a closure can reach itself.
    _outervalues.resize(0);
    // Default values can close a cycle too (a default that holds the function); they become null but
    // keep their count, so a call that fills missing arguments still finds every entry.
    for (SQUnsignedInteger i = 0; i < _defaultparams.size(); ++i) {
        // The temporary takes the value and releases it as each iteration ends, leaving the entry
        // in place.
        SQObjectPtr old = std::move(_defaultparams[i]);
    }
}

SQNativeClosure* SQNativeClosure::Create(SQSharedState* ss, SQFUNCTION func)
{
    return sqmem::allocAndConstruct<SQNativeClosure>(ss->_alloc_ctx, sizeof(SQNativeClosure), ss, func);
}

SQNativeClosure::SQNativeClosure(SQSharedState* ss, SQFUNCTION func)
    : SQCollectable(ss), _typecheck(ss->_alloc_ctx), _outervalues(ss->_alloc_ctx), _function(func)
{
}

SQNativeClosure* SQNativeClosure::Clone() const
{
    SQNativeClosure* c = Create(_sharedstate, _function);
    c->_env = _env;
    c->_name = _name;
    c->_nparamscheck = _nparamscheck;
    // The copies can throw SQOutOfMemory after the closure exists, so the half-filled closure is
    // released before the exception continues and is not leaked.
    try {
        c->_typecheck.copy(_typecheck);
        c->_outervalues.copy(_outervalues);
    } catch (...) {
        c->Release();
        throw;
    }
    return c;
}

void SQNativeClosure::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

void SQNativeClosure::Mark(SQMarkChain& chain)
{
    for (SQUnsignedInteger i = 0; i < _outervalues.size(); ++i) SQSharedState::MarkObject(_outervalues[i], chain);
}

void SQNativeClosure::Finalize()
{
    // Type checks are plain integers and cannot hold objects, so only outer values are dropped.
    _outervalues.resize(0);
}
