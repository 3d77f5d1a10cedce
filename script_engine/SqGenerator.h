#pragma once
// A generator: the suspended frame of a generator function (its registers, variable arguments, call
// record and exception traps), moved out of the machine at each yield and back in at each resume.
//
// States: running (created, or resumed), suspended (after a yield), dead (its frame returned or was
// unwound). Saved traps hold their stack positions relative to the frame, so a generator may resume at
// another stack depth than where it yielded.

#include "script_engine/SqVM.h"

struct SQGenerator final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_GENERATOR;
    enum SQGeneratorState : SQInteger { eRunning = 0, eSuspended = 1, eDead = 2 };

    // Running, nothing saved. Throws SQOutOfMemory.
    static SQGenerator* Create(SQSharedState* ss, SQClosure* closure);

    // Moves the machine's current frame into the generator (the caller then returns from the frame).
    bool Yield(SQVM* v);
    // Pushes the saved frame onto the machine above its top; the result of the next yield or return
    // goes to the caller's register target.
    bool Resume(SQVM* v, SQInteger target);
    void Kill()
    {
        _state = eDead;
        _stack.resize(0);
        _closure.Null();
    }

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

    SQObjectPtr _closure;
    sqvector<SQObjectPtr> _stack;
    sqvector<SQObjectPtr> _vargsstack;
    CallInfo _ci;
    sqvector<SQExceptionTrap> _etraps;
    SQGeneratorState _state = eRunning;

private:
    friend struct sqmem::ObjectAccess;
    SQGenerator(SQSharedState* ss, SQClosure* closure);
    ~SQGenerator() override = default;
};

inline SQGenerator* _generator(const SQObject& o) { return sq_objectof<SQGenerator>(o); }
