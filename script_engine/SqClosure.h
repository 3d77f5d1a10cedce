#pragma once
// Script closures (a prototype with captured outer values and default-parameter values) and native
// closures (a native function with parameter checks and outer values).
//
// Outer values are copies taken when the closure is created: later assignments to a captured local are
// not seen by the closure, and the closure's assignments to its copies are not seen by the creator.

#include "script_engine/SqFuncProto.h"
#include "script_engine/SqObject.h"
#include "script_engine/SqVector.h"

struct SQClosure final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_CLOSURE;

    SQObjectPtr _env;      // null, or a weak reference to a table, class or instance
    SQObjectPtr _function; // OT_FUNCPROTO
    sqvector<SQObjectPtr> _outervalues;
    sqvector<SQObjectPtr> _defaultparams;

    // No outer values or default parameters. Throws SQOutOfMemory.
    static SQClosure* Create(SQSharedState* ss, SQFunctionProto* func);

    enum class CaptureResult { Ok, MissingSymbol, BadIndex };
    // A new closure of func as created by a running frame: per outer-value description a copy of the
    // frame's register (local), of the creator's outer value (outer) or the value lookup(name, out)
    // finds (symbol); then a copy of the frame's register for each default parameter. Indices outside
    // the frame or the creator's outer values give BadIndex; a symbol that lookup cannot find gives
    // MissingSymbol with its name in missing. No closure is made on failure. Throws SQOutOfMemory.
    template <typename SymbolLookup>
    static CaptureResult Capture(SQSharedState* ss, SQFunctionProto* func, const SQObjectPtr* frame, SQInteger frameSize,
        const SQClosure* creator, SymbolLookup&& lookup, SQObjectPtr& out, SQObjectPtr& missing);

    SQFunctionProto* Proto() const { return _funcproto(_function); }

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQClosure(SQSharedState* ss, SQFunctionProto* func);
    ~SQClosure() override = default;
};

struct SQNativeClosure final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_NATIVECLOSURE;

    SQInteger _nparamscheck = 0; // 0 none, n > 0 exactly n arguments (this included), n < 0 at least -n
    sqvector<SQInteger> _typecheck; // one raw-type mask per argument, -1 any
    sqvector<SQObjectPtr> _outervalues; // pushed after the arguments on every call
    SQObjectPtr _env;
    SQFUNCTION _function;
    SQObjectPtr _name;

    // No checks, no outer values, environment and name null. Throws SQOutOfMemory.
    static SQNativeClosure* Create(SQSharedState* ss, SQFUNCTION func);
    SQNativeClosure* Clone() const;

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQNativeClosure(SQSharedState* ss, SQFUNCTION func);
    ~SQNativeClosure() override = default;
};

inline SQClosure* _closure(const SQObject& o) { return sq_objectof<SQClosure>(o); }
inline SQNativeClosure* _nativeclosure(const SQObject& o) { return sq_objectof<SQNativeClosure>(o); }

template <typename SymbolLookup>
SQClosure::CaptureResult SQClosure::Capture(SQSharedState* ss, SQFunctionProto* func, const SQObjectPtr* frame,
    SQInteger frameSize, const SQClosure* creator, SymbolLookup&& lookup, SQObjectPtr& out, SQObjectPtr& missing)
{
    auto inFrame = [&](SQInteger i) { return i >= 0 && i < frameSize; };
    SQObjectPtr holder(Create(ss, func)); // frees the closure when a capture fails or throws
    SQClosure* c = _closure(holder);
    c->_outervalues.reserve(SQUnsignedInteger(func->_noutervalues));
    for (SQInteger i = 0; i < func->_noutervalues; ++i) {
        const SQOuterVar& v = func->_outervalues[i];
        switch (v._type) {
        case otLOCAL:
            if (v._src._type != OT_INTEGER || !inFrame(v._src._unVal.nInteger)) return CaptureResult::BadIndex;
            c->_outervalues.push_back(frame[v._src._unVal.nInteger]);
            break;
        case otOUTER:
            if (v._src._type != OT_INTEGER || !creator || v._src._unVal.nInteger < 0 ||
                SQUnsignedInteger(v._src._unVal.nInteger) >= creator->_outervalues.size())
                return CaptureResult::BadIndex;
            c->_outervalues.push_back(creator->_outervalues[SQUnsignedInteger(v._src._unVal.nInteger)]);
            break;
        case otSYMBOL: {
            SQObjectPtr value;
            if (!lookup(static_cast<const SQObject&>(v._src), value)) {
                missing = v._src;
                return CaptureResult::MissingSymbol;
            }
            c->_outervalues.push_back(std::move(value));
            break;
        }
        default: return CaptureResult::BadIndex;
        }
    }
    c->_defaultparams.reserve(SQUnsignedInteger(func->_ndefaultparams));
    for (SQInteger i = 0; i < func->_ndefaultparams; ++i) {
        const SQInteger pos = func->_defaultparams[i];
        if (!inFrame(pos)) return CaptureResult::BadIndex;
        c->_defaultparams.push_back(frame[pos]);
    }
    out = holder;
    return CaptureResult::Ok;
}
