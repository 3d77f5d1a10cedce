/*
 * Moves a generator function's frame between the machine and the generator. Yield copies the call
 * record and moves the frame's registers, variable arguments and exception traps off the machine,
 * storing trap positions relative to the frame base; Resume grows the machine's stacks first,
 * pushes the saved call record at the current top and moves everything back with positions
 * rebased. Mark and Finalize cover the saved registers, variable arguments and closures for the
 * collector.
 */
#include "script_engine/SqGenerator.h"

#include "script_engine/SqSharedState.h"

SQGenerator* SQGenerator::Create(SQSharedState* ss, SQClosure* closure)
{
    return sqmem::allocAndConstruct<SQGenerator>(ss->_alloc_ctx, sizeof(SQGenerator), ss, closure);
}

SQGenerator::SQGenerator(SQSharedState* ss, SQClosure* closure)
    : SQCollectable(ss), _closure(closure), _stack(ss->_alloc_ctx), _vargsstack(ss->_alloc_ctx), _etraps(ss->_alloc_ctx)
{
}

void SQGenerator::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

void SQGenerator::Mark(SQMarkChain& chain)
{
    for (SQUnsignedInteger i = 0; i < _stack.size(); ++i) SQSharedState::MarkObject(_stack[i], chain);
    for (SQUnsignedInteger i = 0; i < _vargsstack.size(); ++i) SQSharedState::MarkObject(_vargsstack[i], chain);
    SQSharedState::MarkObject(_closure, chain);
    SQSharedState::MarkObject(_ci._closure, chain);
}

void SQGenerator::Finalize()
{
    _stack.resize(0);
    _vargsstack.resize(0);
    _ci._closure.Null();
    _closure.Null();
}

// Reserving all three lists before touching the machine means an allocation failure leaves the
// machine's frame as it was.
bool SQGenerator::Yield(SQVM* v)
{
    if (_state == eSuspended) {
        v->Raise_Error("internal vm error, yielding dead generator");
        return false;
    }
    if (_state == eDead) {
        v->Raise_Error("internal vm error, yielding a dead generator");
        return false;
    }
    const SQInteger size = v->_top - v->_stackbase;
    // Everything that can fail to allocate happens before the machine is touched.
    _stack.resize(0);
    _stack.reserve(SQUnsignedInteger(size));
    _vargsstack.reserve(_vargsstack.size() + v->ci->_vargs.size);
    _etraps.reserve(_etraps.size() + SQUnsignedInteger(v->ci->_etraps));
    _ci = *v->ci;
    // Registers from the frame base up to the top are moved, not copied.
    for (SQInteger n = 0; n < size; ++n) {
        _stack.push_back(std::move(v->_stack[SQUnsignedInteger(v->_stackbase + n)]));
    }
    const SQInteger nvargs = v->ci->_vargs.size;
    const SQInteger vargsbase = v->ci->_vargs.base;
    // Variable arguments are pushed last first, leaving the first one on top; Resume's popping
    // restores their order.
    for (SQInteger j = nvargs - 1; j >= 0; --j) _vargsstack.push_back(v->_vargsstack[SQUnsignedInteger(vargsbase + j)]);
    _ci._generator = nullptr;
    // Takes the frame's traps off the machine's trap stack, rebased to the frame; e.g. a trap at
    // stack base 120 in a frame based at 100 is saved as 20. They are saved in reverse, and
    // Resume's popping restores the order.
    for (SQInteger i = 0; i < _ci._etraps; ++i) {
        SQExceptionTrap t = v->_etraps.top();
        t._stackbase -= v->_stackbase;
        t._stacksize -= v->_stackbase;
        _etraps.push_back(t);
        v->_etraps.pop_back();
    }
    _state = eSuspended;
    return true;
}

// All state checks and RoomForScriptCall come before any change to the machine.
bool SQGenerator::Resume(SQVM* v, SQInteger target)
{
    if (_state == eDead) {
        v->Raise_Error("resuming dead generator");
        return false;
    }
    if (_state == eRunning) {
        v->Raise_Error("resuming active generator");
        return false;
    }
    if (!v->RoomForScriptCall()) return false;
    const SQInteger size = SQInteger(_stack.size());
    const SQInteger prevtop = v->_top - v->_stackbase;
    const SQInteger oldstackbase = v->_stackbase;
    const SQInteger newbase = v->_top;
    // Room is the larger of the saved register count and the prototype's stack size, from the
    // current top, plus MIN_STACK_OVERHEAD; e.g. 5 saved registers, stack size 8 and top 40 ensure
    // 48 plus the overhead.
    const SQInteger need = _closure._type == OT_CLOSURE ? ::_closure(_closure)->Proto()->_stacksize : 0;
    v->EnsureStack(newbase + (size > need ? size : need) + MIN_STACK_OVERHEAD);
    v->_etraps.reserve(v->_etraps.size() + _etraps.size());
    v->_vargsstack.reserve(v->_vargsstack.size() + _vargsstack.size());
    v->PushCallInfo(_ci);
    v->_stackbase = newbase;
    CallInfo* ci = v->ci;
    ci->_target = target;
    ci->_generator = this;
    ci->_vargs.size = uint16_t(_vargsstack.size());
    for (SQInteger i = 0; i < _ci._etraps; ++i) {
        SQExceptionTrap t = _etraps.top();
        t._stackbase += newbase;
        t._stacksize += newbase;
        v->_etraps.push_back(t);
        _etraps.pop_back();
    }
    for (SQInteger n = 0; n < size; ++n) v->_stack[SQUnsignedInteger(newbase + n)] = std::move(_stack[SQUnsignedInteger(n)]);
    _stack.resize(0);
    while (!_vargsstack.empty()) {
        v->_vargsstack.push_back(_vargsstack.top());
        _vargsstack.pop_back();
    }
    // The base is derived after pushing, as the stack size minus the count; e.g. 10 entries after
    // pushing 3 gives base 7.
    ci->_vargs.base = uint16_t(v->_vargsstack.size() - ci->_vargs.size);
    v->_top = newbase + size;
    // The previous top and base are stored relative: the top to the old base, the base as its
    // distance below the new one.
    ci->_prevtop = prevtop;
    ci->_prevstkbase = newbase - oldstackbase;
    _state = eRunning;
    // The debug hook receives a 'c' event unless the resumed closure is the hook itself.
    if (v->_debughook._type != OT_NULL && v->_debughook.RawEquals(ci->_closure) == false) v->CallDebugHook('c');
    return true;
}
