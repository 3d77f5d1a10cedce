#pragma once
// The compiled form of one function: instructions, literals, parameters, nested prototypes, outer-value
// descriptions, debug information and default parameters, all in one block from the hooks. A prototype
// is reference counted but not collectable (it cannot take part in a cycle; its literals are not marked).

#include "script_engine/SqObject.h"
#include "script_engine/SqMemory.h"

// One machine instruction (8 bytes; also the stream format).
struct SQInstruction {
    int32_t _arg1 = 0;   // A1: integer, float bits or jump distance
    uint8_t op = 0;
    uint8_t _arg0 = 0;   // A0
    uint8_t _arg2 = 0;   // A2
    uint8_t _arg3 = 0;   // A3
};
static_assert(sizeof(SQInstruction) == 8);

// What one member-reading instruction last found in an instance's class: the class's serial number (0: none
// yet) and the member's descriptor in the class's members table. Machine state only; never in a stream.
struct SQMemberCache {
    uint64_t classSerial = 0;
    SQInteger member = 0;
};

enum SQOuterType : int32_t { otLOCAL = 0, otSYMBOL = 1, otOUTER = 2 };

struct SQOuterVar {
    SQOuterType _type = otLOCAL;
    SQObjectPtr _name;
    SQObjectPtr _src; // register index (local), outer index (outer) or the symbol's name (symbol)
};

struct SQLocalVarInfo {
    SQObjectPtr _name;
    SQUnsignedInteger _start_op = 0;
    SQUnsignedInteger _end_op = 0;
    SQUnsignedInteger _pos = 0;
};

struct SQLineInfo {
    SQInteger _line = 0;
    SQInteger _op = 0;
};

struct SQFunctionProto final : SQRefCounted {
    static constexpr SQObjectType kObjectType = OT_FUNCPROTO;

    SQAllocatorContext* _ctx;
    SQObjectPtr _sourcename;
    SQObjectPtr _name;
    SQInteger _stacksize = 0;
    bool _bgenerator = false;
    bool _varparams = false;

    SQInteger _nlocalvarinfos;
    SQLocalVarInfo* _localvarinfos;
    SQInteger _nlineinfos;
    SQLineInfo* _lineinfos;
    SQInteger _nliterals;
    SQObjectPtr* _literals;
    SQInteger _nparameters;
    SQObjectPtr* _parameters;
    SQInteger _nfunctions;
    SQObjectPtr* _functions; // values of tag OT_FUNCPROTO
    SQInteger _noutervalues;
    SQOuterVar* _outervalues;
    SQInteger _ndefaultparams;
    SQInteger* _defaultparams; // stack positions
    SQInteger _ninstructions;
    SQInstruction* _instructions;
    SQMemberCache* _membercache; // one entry per instruction, in the same block

    // One block holding the header and every array (in the order instructions, literals, parameters,
    // functions, outer values, line infos, local infos, default parameters); values start null, numbers 0.
    // Counts must not be negative. Throws SQOutOfMemory.
    static SQFunctionProto* Create(SQAllocatorContext* ctx, SQInteger ninstructions, SQInteger nliterals,
        SQInteger nparameters, SQInteger nfunctions, SQInteger noutervalues, SQInteger nlineinfos,
        SQInteger nlocalvarinfos, SQInteger ndefaultparams);

    // Source line of the instruction (the prototype must have line infos).
    SQInteger GetLine(const SQInstruction* curr) const;
    // The n-th local variable (from 0) alive at instruction index nop, or null.
    const SQLocalVarInfo* GetLocal(SQUnsignedInteger n, SQUnsignedInteger nop) const;

    void Release() override;

private:
    friend struct sqmem::ObjectAccess;
    explicit SQFunctionProto(SQAllocatorContext* ctx) : _ctx(ctx) {}
    ~SQFunctionProto() override = default;
};

inline SQFunctionProto* _funcproto(const SQObject& o) { return sq_objectof<SQFunctionProto>(o); }
