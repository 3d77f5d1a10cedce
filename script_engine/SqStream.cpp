/*
 * Serializes a closure's function prototype tree to a byte stream through a write callback and
 * rebuilds it through a read callback. Writer walks a prototype depth-first. It emits the two
 * names, eight counts, the records those counts size, three packed blocks (line info, default
 * parameters, instructions), the nested prototypes, then stack size and flags. Reader consumes
 * exactly that order, so a change on one side must be mirrored on the other. Reader finishes each
 * nested prototype before its parent and runs ValidateFunctionProto on each, with Checker testing
 * every instruction's operands; sq_writeclosure and sq_readclosure add the two-byte head and move
 * the closure to and from the VM stack.
 */
#include "script_engine/SqStream.h"

#include "script_engine/SqClosure.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqUserData.h"
#include "script_engine/SqVM.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Reader::Fail raises this one message for short reads, counts over INT32_MAX, excess nesting and
// failed validation alike, so a caller cannot tell these cases apart from the message.
constexpr char kReadFailure[] = "io error, read function failure, the origin stream could be corrupted/trucated";
constexpr char kWriteFailure[] = "io error (write function failure)";
// Deeper nesting than any script writes; keeps a hostile stream from exhausting the native stack.
constexpr SQInteger kMaxNesting = 200;
// Blobs are read in pieces of this size, so memory follows the bytes that really arrive.
constexpr uint32_t kChunk = 1u << 16;
// Userdata up to this size (embedded pictures and fonts) is read straight into its payload: one pass over
// the bytes. Larger claims go through the piecewise buffer, so a damaged length cannot reserve much.
constexpr uint32_t kDirectUserData = 16u << 20;
// Strings up to this length are read straight into a local buffer.
constexpr uint32_t kShortString = 256;
// ValidateFunctionProto accepts stack sizes from 1 up to this value and refuses anything larger.
constexpr SQInteger kMaxStackSize = MAX_FUNC_STACKSIZE + 1;

// Little-endian, low byte first: 0x11223344 becomes 44 33 22 11, and GetU32 reverses it, so the
// stream does not depend on the host's byte order.
void PutU32(uint8_t* p, uint32_t x)
{
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
    p[2] = uint8_t(x >> 16);
    p[3] = uint8_t(x >> 24);
}
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class Writer {
public:
    Writer(SQVM* v, SQUserPointer up, SQWRITEFUNC f) : _v(v), _up(up), _f(f) {}

    // The whole range goes to the callback in one call; any other return count raises the
    // write-failure error, and every caller stops on the false result.
    bool Bytes(const void* data, SQInteger size)
    {
        if (_f(_up, const_cast<void*>(data), size) != size) {
            _v->Raise_Error("%s", kWriteFailure);
            return false;
        }
        return true;
    }
    bool U32(uint32_t x)
    {
        uint8_t b[4];
        PutU32(b, x);
        return Bytes(b, 4);
    }
    // Writes the tag first, then the payload. Integers and floats keep the low 32 bits of the raw
    // value; strings and userdata write a 32-bit length followed by that many bytes. Any other
    // kind raises an error naming its type and stops the whole write.
    bool Object(const SQObject& o)
    {
        switch (o._type) {
        case OT_NULL: return U32(o._type);
        case OT_INTEGER:
        case OT_FLOAT: return U32(o._type) && U32(uint32_t(o._unVal.raw));
        case OT_STRING: {
            const SQString* s = _string(o);
            return U32(o._type) && U32(uint32_t(s->_len)) && Bytes(s->_val, s->_len);
        }
        case OT_USERDATA: {
            SQUserData* u = _userdata(o);
            return U32(o._type) && U32(uint32_t(u->_size)) && Bytes(u->Payload(), u->_size);
        }
        default: _v->Raise_Error("cannot serialize a %s", GetTypeName(o) ? GetTypeName(o) : ""); return false;
        }
    }
    // The field order here is the stream format. The eight counts precede all records so the
    // reader knows how many of each follow. Children recurse, so a child's bytes sit inside its
    // parent's, before the parent's stack size and flags. Flags hold the generator bit as 2 and
    // the variable-parameter bit as 1, so a generator with varparams writes 3.
    bool Proto(const SQFunctionProto* f)
    {
        if (!Object(f->_sourcename) || !Object(f->_name)) return false;
        for (SQInteger n : {f->_nliterals, f->_nparameters, f->_noutervalues, f->_nlocalvarinfos, f->_nlineinfos,
                 f->_ndefaultparams, f->_ninstructions, f->_nfunctions}) {
            if (!U32(uint32_t(n))) return false;
        }
        for (SQInteger i = 0; i < f->_nliterals; ++i)
            if (!Object(f->_literals[i])) return false;
        for (SQInteger i = 0; i < f->_nparameters; ++i)
            if (!Object(f->_parameters[i])) return false;
        for (SQInteger i = 0; i < f->_noutervalues; ++i) {
            const SQOuterVar& o = f->_outervalues[i];
            if (!U32(uint32_t(o._type)) || !Object(o._src) || !Object(o._name)) return false;
        }
        for (SQInteger i = 0; i < f->_nlocalvarinfos; ++i) {
            const SQLocalVarInfo& l = f->_localvarinfos[i];
            if (!Object(l._name) || !U32(l._pos) || !U32(l._start_op) || !U32(l._end_op)) return false;
        }
        if (!Block(f->_nlineinfos, 8, [&](SQInteger i, uint8_t* p) {
                PutU32(p, uint32_t(f->_lineinfos[i]._line));
                PutU32(p + 4, uint32_t(f->_lineinfos[i]._op));
            }))
            return false;
        if (!Block(f->_ndefaultparams, 4, [&](SQInteger i, uint8_t* p) { PutU32(p, uint32_t(f->_defaultparams[i])); }))
            return false;
        // Each instruction packs into 8 bytes: _arg1 as little-endian 32 bits, then op, _arg0,
        // _arg2 and _arg3 one byte each. Reader::Proto unpacks with the same offsets.
        if (!Block(f->_ninstructions, 8, [&](SQInteger i, uint8_t* p) {
                const SQInstruction& in = f->_instructions[i];
                PutU32(p, uint32_t(in._arg1));
                p[4] = in.op;
                p[5] = in._arg0;
                p[6] = in._arg2;
                p[7] = in._arg3;
            }))
            return false;
        for (SQInteger i = 0; i < f->_nfunctions; ++i)
            if (!Proto(_funcproto(f->_functions[i]))) return false;
        return U32(uint32_t(f->_stacksize)) && U32((f->_bgenerator ? 2u : 0u) | (f->_varparams ? 1u : 0u));
    }

private:
    // One block of count entries of size bytes, encoded by put, written in one call.
    template <typename Put>
    bool Block(SQInteger count, SQInteger size, Put&& put)
    {
        sqvector<uint8_t> buf(_v->_sharedstate->_alloc_ctx);
        // Example: 10 instructions of 8 bytes fill one 80-byte buffer and reach the callback as a
        // single call instead of ten.
        buf.resize(SQUnsignedInteger(count * size));
        for (SQInteger i = 0; i < count; ++i) put(i, buf.data() + i * size);
        return Bytes(buf.data(), count * size);
    }

    SQVM* _v;
    SQUserPointer _up;
    SQWRITEFUNC _f;
};

// Reads with the Writer's layout. Every read goes through Bytes, so a short read anywhere raises
// the read-failure error and unwinds as false. _blob and the per-depth Sections belong to the
// reader and are reused by every prototype of one stream.
class Reader {
public:
    Reader(SQVM* v, SQUserPointer up, SQREADFUNC f) : _v(v), _ss(v->_sharedstate), _up(up), _f(f) {}
    ~Reader()
    {
        for (Sections* s : _sections) delete s;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool Fail()
    {
        _v->Raise_Error("%s", kReadFailure);
        return false;
    }
    bool Bytes(void* dst, SQInteger size)
    {
        if (size == 0) return true;
        // A callback returning fewer bytes than asked is treated as truncation. A zero-length read
        // never calls the callback.
        return _f(_up, dst, size) == size || Fail();
    }
    bool U32(uint32_t& x)
    {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        x = GetU32(b);
        return true;
    }
    // size bytes into out, grown piece by piece as the bytes arrive.
    bool Blob(sqvector<uint8_t>& out, uint64_t size)
    {
        // Lengths above INT32_MAX fail at once. Otherwise each reservation is the larger of the
        // needed size and double the current capacity, capped at size. Example, size 200000:
        // reserve 65536 and read, then 131072, then min(200000, 262144) = 200000, so the last 3392
        // bytes need no further reservation.
        if (size > uint64_t(INT32_MAX)) return Fail();
        out.resize(0);
        uint32_t done = 0;
        while (done < size) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kChunk, size - done));
            if (out.capacity() < done + n) out.reserve(std::max<uint32_t>(done + n, std::min<uint64_t>(size, uint64_t(out.capacity()) * 2)));
            out.resize(done + n);
            if (!Bytes(out.data() + done, n)) return false;
            done += n;
        }
        return true;
    }
    // Inverse of Writer::Object. A float is rebuilt by reinterpreting the 32 bits, which bit_cast
    // only compiles for a 4-byte SQFloat. Strings and userdata take one of three paths, chosen by
    // tag and length.
    bool Object(SQObjectPtr& o)
    {
        uint32_t tag;
        if (!U32(tag)) return false;
        switch (tag) {
        case OT_NULL: o.Null(); return true;
        case OT_INTEGER:
        case OT_FLOAT: {
            uint32_t x;
            if (!U32(x)) return false;
            if (tag == OT_INTEGER) o = SQInteger(x);
            else o = std::bit_cast<SQFloat>(x);
            return true;
        }
        case OT_STRING:
        case OT_USERDATA: {
            uint32_t len;
            if (!U32(len)) return false;
            if (tag == OT_STRING && len <= kShortString) {
                // Names and short texts, most of a stream's strings: read in one piece, no buffer growth.
                SQChar text[kShortString];
                if (!Bytes(text, len)) return false;
                o = SQStr(_ss, text, SQInteger(len));
                return true;
            }
            // Up to 16 MiB, the userdata is allocated at its claimed size before any of its bytes
            // arrive. A short read then returns false with the partly filled userdata already held
            // by o.
            if (tag == OT_USERDATA && len <= kDirectUserData) {
                o = SQUserData::CreateUnfilled(_ss, SQInteger(len));
                return Bytes(_userdata(o)->Payload(), SQInteger(len));
            }
            // Long strings and large userdata come through _blob, which every Object call shares;
            // Object never recurses, so one buffer suffices, and its capacity is kept for the rest
            // of the stream.
            if (!Blob(_blob, len)) return false;
            if (tag == OT_STRING) {
                o = SQStr(_ss, reinterpret_cast<const SQChar*>(_blob.data()), SQInteger(len));
            } else {
                o = SQUserData::Create(_ss, SQInteger(len));
                if (len) std::memcpy(_userdata(o)->Payload(), _blob.data(), len);
            }
            return true;
        }
        // Any other tag is refused, including kinds that Writer::Object never emits.
        default: {
            const SQChar* name = IdType2Name(tag);
            _v->Raise_Error("cannot serialize a %s", name ? name : "");
            return false;
        }
        }
    }
    bool Proto(SQObjectPtr& out, SQInteger depth);

private:
    // The sections of one function as they are read, before its prototype is made from them. One set per
    // nesting depth, kept for the whole stream: a script's thousands of functions reuse their storage
    // instead of growing and freeing eight arrays each.
    struct Sections {
        explicit Sections(SQAllocatorContext* ctx)
            : literals(ctx), parameters(ctx), functions(ctx), outers(ctx), locals(ctx), lines(ctx), defaults(ctx), code(ctx)
        {
        }
        sqvector<SQObjectPtr> literals, parameters, functions;
        sqvector<SQOuterVar> outers;
        sqvector<SQLocalVarInfo> locals;
        sqvector<uint8_t> lines, defaults, code;
    };
    // Clears only the five object and record vectors; lines, defaults and code are emptied by Blob
    // on each use. A depth's set is allocated the first time that depth is reached.
    Sections& SectionsAt(SQInteger depth)
    {
        // The index stays in range because Proto refuses depth > kMaxNesting before calling this,
        // and the array holds kMaxNesting + 1 entries.
        Sections*& s = _sections[depth];
        if (!s) s = new Sections(_ss->_alloc_ctx); // std::bad_alloc is the reader's out-of-memory
        s->literals.resize(0);
        s->parameters.resize(0);
        s->functions.resize(0);
        s->outers.resize(0);
        s->locals.resize(0);
        return *s;
    }

    SQVM* _v;
    SQSharedState* _ss;
    SQUserPointer _up;
    SQREADFUNC _f;
    sqvector<uint8_t> _blob{_ss->_alloc_ctx};
    // Indexed by nesting depth 0..kMaxNesting, null until first used, and deleted by the
    // destructor.
    Sections* _sections[kMaxNesting + 1] = {};
};

// Reads one prototype and, recursively, its children, then builds and validates it. A child works
// in the Sections of depth + 1, so reading it never resizes this level's functions vector while
// the reference returned by push_back is still being filled.
bool Reader::Proto(SQObjectPtr& out, SQInteger depth)
{
    if (depth > kMaxNesting) return Fail();
    SQAllocatorContext* ctx = _ss->_alloc_ctx;
    SQObjectPtr sourcename, name;
    if (!Object(sourcename) || !Object(name)) return false;
    // The eight counts arrive in Writer's order. Records are pushed one at a time and blocks grow
    // through Blob, so a huge count on a short stream fails at the truncation rather than at an
    // allocation.
    uint32_t n[8];
    for (uint32_t& c : n)
        if (!U32(c)) return false;
    const auto [nliterals, nparameters, nouters, nlocals, nlines, ndefaults, ninstructions, nfunctions] = n;
    for (uint32_t c : n)
        if (c > uint32_t(INT32_MAX)) return Fail();

    Sections& s = SectionsAt(depth);
    auto& [literals, parameters, functions, outers, locals, lines, defaults, code] = s;
    for (uint32_t i = 0; i < nliterals; ++i)
        if (!Object(literals.push_back())) return false;
    for (uint32_t i = 0; i < nparameters; ++i)
        if (!Object(parameters.push_back())) return false;
    for (uint32_t i = 0; i < nouters; ++i) {
        SQOuterVar& o = outers.push_back();
        uint32_t t;
        if (!U32(t) || !Object(o._src) || !Object(o._name)) return false;
        // Outer types above otOUTER are refused before the value is cast to SQOuterType.
        if (t > otOUTER) return Fail();
        o._type = SQOuterType(t);
    }
    for (uint32_t i = 0; i < nlocals; ++i) {
        SQLocalVarInfo& l = locals.push_back();
        if (!Object(l._name) || !U32(l._pos) || !U32(l._start_op) || !U32(l._end_op)) return false;
    }
    // The byte sizes are computed in 64 bits. Example: 0x20000000 instructions times 8 is 4 GiB
    // without wrapping, which Blob's cap then refuses.
    if (!Blob(lines, uint64_t(nlines) * 8) || !Blob(defaults, uint64_t(ndefaults) * 4) ||
        !Blob(code, uint64_t(ninstructions) * 8))
        return false;
    for (uint32_t i = 0; i < nfunctions; ++i)
        if (!Proto(functions.push_back(), depth + 1)) return false;
    uint32_t stacksize, flags;
    if (!U32(stacksize) || !U32(flags)) return false;

    // The prototype is created only after all its bytes have arrived, sized from the counts.
    // holder takes a reference, so an early return after failed validation releases it.
    SQFunctionProto* f = SQFunctionProto::Create(ctx, SQInteger(ninstructions), SQInteger(nliterals),
        SQInteger(nparameters), SQInteger(nfunctions), SQInteger(nouters), SQInteger(nlines), SQInteger(nlocals),
        SQInteger(ndefaults));
    SQObjectPtr holder(f);
    f->_sourcename = sourcename;
    f->_name = name;
    // Clamped so the conversion stays within signed 32 bits; validation then refuses anything
    // above kMaxStackSize.
    f->_stacksize = SQInteger(std::min<uint32_t>(stacksize, uint32_t(INT32_MAX)));
    f->_bgenerator = (flags & 2) != 0;
    f->_varparams = (flags & 1) != 0;
    for (uint32_t i = 0; i < nliterals; ++i) f->_literals[i] = literals[i];
    for (uint32_t i = 0; i < nparameters; ++i) f->_parameters[i] = parameters[i];
    for (uint32_t i = 0; i < nfunctions; ++i) f->_functions[i] = functions[i];
    for (uint32_t i = 0; i < nouters; ++i) f->_outervalues[i] = outers[i];
    for (uint32_t i = 0; i < nlocals; ++i) f->_localvarinfos[i] = locals[i];
    for (uint32_t i = 0; i < nlines; ++i) {
        f->_lineinfos[i]._line = SQInteger(GetU32(lines.data() + i * 8));
        f->_lineinfos[i]._op = SQInteger(GetU32(lines.data() + i * 8 + 4));
    }
    for (uint32_t i = 0; i < ndefaults; ++i) f->_defaultparams[i] = SQInteger(GetU32(defaults.data() + i * 4));
    for (uint32_t i = 0; i < ninstructions; ++i) {
        const uint8_t* p = code.data() + uint64_t(i) * 8;
        SQInstruction& in = f->_instructions[i];
        in._arg1 = SQInteger(GetU32(p));
        in.op = p[4];
        in._arg0 = p[5];
        in._arg2 = p[6];
        in._arg3 = p[7];
    }
    // The children already passed this check during their own reads, so here it covers this
    // level's records, its instructions, and the children's references into this function.
    if (!ValidateFunctionProto(f)) return Fail();
    out = holder;
    return true;
}

// Operand checks of one function.
class Checker {
public:
    explicit Checker(const SQFunctionProto* f) : _f(f) {}

    // Reg accepts indices 0.._stacksize-1; RegOrNone also accepts the value MAX_FUNC_STACKSIZE.
    bool Reg(SQInteger r) const { return r >= 0 && r < _f->_stacksize; }
    bool RegOrNone(SQInteger r) const { return r == MAX_FUNC_STACKSIZE || Reg(r); }
    bool Lit(SQInteger i) const { return i >= 0 && i < _f->_nliterals; }
    // A jump of distance d from the instruction at pos lands inside the function.
    bool Jump(SQInteger pos, SQInteger d) const
    {
        // Targets count from the next instruction. From pos 5, d = -3 lands at 3; in a
        // 12-instruction function, d = 10 lands at 16 and fails. 64-bit arithmetic keeps an
        // extreme d from wrapping.
        const int64_t target = int64_t(pos) + 1 + d;
        return target >= 0 && target < _f->_ninstructions;
    }
    bool Instruction(SQInteger pos) const;

private:
    const SQFunctionProto* _f;
};

// For each opcode, states which operands are registers, literal indices, outer or function
// indices, counts or jump distances. An opcode not listed falls to default and is refused.
bool Checker::Instruction(SQInteger pos) const
{
    const SQInstruction& i = _f->_instructions[pos];
    const SQInteger a0 = i._arg0, a1 = i._arg1, a2 = i._arg2, a3 = i._arg3;
    switch (i.op) {
    case _OP_LINE: return true;
    case _OP_LOAD: return Reg(a0) && Lit(a1);
    case _OP_LOADINT:
    case _OP_LOADFLOAT:
    case _OP_LOADROOTTABLE:
    case _OP_LOADBOOL:
    case _OP_VARGC:
    case _OP_THROW: return Reg(a0);
    case _OP_DLOAD: return Reg(a0) && Lit(a1) && Reg(a2) && Lit(a3);
    case _OP_TAILCALL:
    // The a3 argument registers start at a2 and must end within the stack. With stack size 10, a2
    // = 7 and a3 = 3 pass (7 + 3 = 10), while a3 = 4 fails.
    case _OP_CALL: return Reg(a0) && Reg(a1) && Reg(a2) && a3 >= 1 && a2 + a3 <= _f->_stacksize;
    case _OP_PREPCALL: return Reg(a0) && Reg(a1) && Reg(a2) && Reg(a3);
    case _OP_PREPCALLK: return Reg(a0) && Lit(a1) && Reg(a2) && Reg(a3);
    case _OP_GETK: return Reg(a0) && Lit(a1) && Reg(a2);
    case _OP_MOVE:
    case _OP_GETVARGV:
    case _OP_GETPARENT:
    case _OP_NEG:
    case _OP_NOT:
    case _OP_BWNOT:
    case _OP_RESUME:
    case _OP_CLONE:
    case _OP_TYPEOF:
    case _OP_INCL:
    case _OP_PINCL: return Reg(a0) && Reg(a1);
    case _OP_NEWSLOT:
    case _OP_SET:
    case _OP_DMOVE: return Reg(a0) && Reg(a1) && Reg(a2) && Reg(a3);
    case _OP_DELETE:
    case _OP_GET:
    case _OP_ARITH:
    case _OP_BITW:
    case _OP_COMPARITHL:
    case _OP_INC:
    case _OP_PINC:
    case _OP_CMP:
    case _OP_EXISTS:
    case _OP_INSTANCEOF:
    case _OP_DELEGATE: return Reg(a0) && Reg(a1) && Reg(a2);
    case _OP_EQ:
    // A nonzero a3 makes a1 a literal index; otherwise a1 is a register.
    case _OP_NE: return Reg(a0) && Reg(a2) && (a3 ? Lit(a1) : Reg(a1));
    case _OP_APPENDARRAY: return Reg(a0) && (a3 ? Lit(a1) : Reg(a1));
    case _OP_RETURN: return a0 == MAX_FUNC_STACKSIZE || Reg(a1);
    case _OP_YIELD: return RegOrNone(a1) && (a0 == MAX_FUNC_STACKSIZE || Reg(a1));
    // Covers a1 registers starting at a0, and that range must end within the stack.
    case _OP_LOADNULLS: return Reg(a0) && a1 >= 0 && a0 + a1 <= _f->_stacksize;
    case _OP_JMP: return Jump(pos, a1);
    case _OP_JNZ:
    case _OP_JZ: return Reg(a0) && Jump(pos, a1);
    case _OP_AND:
    case _OP_OR: return Reg(a0) && Reg(a2) && Jump(pos, a1);
    case _OP_LOADFREEVAR: return Reg(a0) && a1 >= 0 && a1 < _f->_noutervalues;
    case _OP_NEWTABLE:
    case _OP_NEWARRAY: return Reg(a0) && a1 >= 0 && a1 <= _f->_ninstructions; // a slot needs an instruction
    case _OP_COMPARITH: {
        // a1 packs two register indices in its high and low 16 bits: 0x00030005 names registers 3
        // and 5.
        const uint32_t packed = uint32_t(a1);
        return Reg(a0) && Reg(SQInteger(packed >> 16)) && Reg(SQInteger(packed & 0xFFFF)) && Reg(a2);
    }
    case _OP_CLOSURE: return Reg(a0) && a1 >= 0 && a1 < _f->_nfunctions;
    // Registers a2 and a2 + 2 are both checked, so both must lie within the stack.
    case _OP_FOREACH: return Reg(a0) && Reg(a2) && Reg(a2 + 2) && Jump(pos, a1);
    // The jump is checked at distance a1 - 1 rather than a1.
    case _OP_POSTFOREACH: return Reg(a0) && Jump(pos, a1 - 1);
    case _OP_PUSHTRAP: return Reg(a0) && Jump(pos, a1);
    case _OP_POPTRAP: return true;
    case _OP_CLASS: return Reg(a0) && (a1 == -1 || Reg(a1)) && RegOrNone(a2);
    case _OP_NEWSLOTA:
        // When a0 has the attributes flag, register a2 - 1 is checked as well.
        return Reg(a1) && Reg(a2) && Reg(a3) && (!(a0 & NEW_SLOT_ATTRIBUTES_FLAG) || Reg(a2 - 1));
    default: return false;
    }
}

bool IsString(const SQObject& o) { return o._type == OT_STRING; }

} // namespace

// Checks a single prototype: names are strings, sizes fit, each record indexes inside this
// function, and each instruction passes Checker. The entries of _functions are inspected only for
// what the children take from this function.
bool ValidateFunctionProto(const SQFunctionProto* f)
{
    if (!IsString(f->_sourcename) || !(IsString(f->_name) || f->_name._type == OT_NULL)) return false;
    // The stack size must be 1..kMaxStackSize. There must be at least one parameter, the parameter
    // count must fit within the stack, and defaults may cover at most all parameters.
    if (f->_stacksize < 1 || f->_stacksize > kMaxStackSize) return false;
    if (f->_nparameters < 1 || f->_nparameters > f->_stacksize || f->_ndefaultparams > f->_nparameters) return false;
    for (SQInteger i = 0; i < f->_nparameters; ++i)
        if (!IsString(f->_parameters[i])) return false;
    for (SQInteger i = 0; i < f->_noutervalues; ++i) {
        const SQOuterVar& o = f->_outervalues[i];
        // Local and outer captures index by a non-negative integer; every other kind names its
        // source with a string.
        const bool indexed = o._type == otLOCAL || o._type == otOUTER;
        if (!IsString(o._name)) return false;
        if (indexed ? (o._src._type != OT_INTEGER || o._src._unVal.nInteger < 0) : !IsString(o._src)) return false;
    }
    for (SQInteger i = 0; i < f->_nlocalvarinfos; ++i) {
        const SQLocalVarInfo& l = f->_localvarinfos[i];
        // The comparison is unsigned, so a value that would be negative as a signed number fails
        // too.
        if (!IsString(l._name) || l._pos >= SQUnsignedInteger(f->_stacksize)) return false;
    }
    for (SQInteger i = 0; i < f->_nlineinfos; ++i)
        if (f->_lineinfos[i]._op < 0 || f->_lineinfos[i]._op > f->_ninstructions) return false;
    // A function needs at least one instruction.
    if (f->_ninstructions < 1) return false;
    const Checker check(f);
    for (SQInteger i = 0; i < f->_ninstructions; ++i)
        if (!check.Instruction(i)) return false;
    // The nested functions capture from this function's registers and outer values, and take their default
    // parameter values from its registers.
    for (SQInteger i = 0; i < f->_nfunctions; ++i) {
        if (f->_functions[i]._type != OT_FUNCPROTO) return false;
        const SQFunctionProto* c = _funcproto(f->_functions[i]);
        for (SQInteger k = 0; k < c->_noutervalues; ++k) {
            const SQOuterVar& o = c->_outervalues[k];
            // Example: a child capturing local 12 from a parent whose stack size is 10 is refused.
            if (o._type == otLOCAL && o._src._unVal.nInteger >= f->_stacksize) return false;
            if (o._type == otOUTER && o._src._unVal.nInteger >= f->_noutervalues) return false;
        }
        for (SQInteger k = 0; k < c->_ndefaultparams; ++k)
            if (c->_defaultparams[k] < 0 || c->_defaultparams[k] >= f->_stacksize) return false;
    }
    return true;
}

// Turns std::bad_alloc during the write into the VM's out-of-memory error, so the caller sees
// false either way.
bool SaveFunctionProto(SQVM* v, SQFunctionProto* f, SQUserPointer up, SQWRITEFUNC write)
{
    try {
        return Writer(v, up, write).Proto(f);
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return false;
    }
}

bool LoadFunctionProto(SQVM* v, SQUserPointer up, SQREADFUNC read, SQObjectPtr& out)
{
    try {
        return Reader(v, up, read).Proto(out, 0);
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return false;
    }
}

// Requires at least one value above the stack base, and leaves the closure on the stack. The local
// reference keeps it alive while the callbacks run.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    if (v->_top <= v->_stackbase) {
        v->Raise_Error("invalid stack index");
        return SQ_ERROR;
    }
    const SQObject& top = v->Top();
    if (top._type != OT_CLOSURE) {
        v->Raise_Error("wrong argument type, expected 'closure' got '%s'", GetTypeName(top) ? GetTypeName(top) : "");
        return SQ_ERROR;
    }
    SQObjectPtr closure(top);
    // The head goes out before the tree. A failed head write raises a plain io error rather than
    // the write-failure message.
    uint8_t head[2] = {uint8_t(SQ_BYTECODE_STREAM_TAG), uint8_t(SQ_BYTECODE_STREAM_TAG >> 8)};
    if (writef(up, head, 2) != 2) {
        v->Raise_Error("io error");
        return SQ_ERROR;
    }
    return SaveFunctionProto(v, _closure(closure)->Proto(), up, writef) ? SQ_OK : SQ_ERROR;
}

// Nothing is pushed unless the head matches and the whole tree reads and validates; only then is a
// closure made around the main prototype.
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    uint8_t head[2];
    if (readf(up, head, 2) != 2) {
        v->Raise_Error("io error");
        return SQ_ERROR;
    }
    if ((head[0] | head[1] << 8) != SQ_BYTECODE_STREAM_TAG) {
        v->Raise_Error("invalid stream");
        return SQ_ERROR;
    }
    SQObjectPtr proto;
    if (!LoadFunctionProto(v, up, readf, proto)) return SQ_ERROR;
    // Creating the closure can still run out of memory after a successful load; on that path proto
    // releases the tree.
    try {
        SQObjectPtr closure(SQClosure::Create(v->_sharedstate, _funcproto(proto)));
        v->Push(closure);
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
    return SQ_OK;
}
