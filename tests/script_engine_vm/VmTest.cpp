/*
 * Checks the virtual machine one instruction at a time by running hand-assembled functions on the
 * fixture's machine. It covers arithmetic, bitwise and comparison rules, which register each
 * operand comes from, captures, parameter counts, deep recursion and tail calls, error traps and
 * handlers, generators, suspension, constructors, the debug hook and allocation failure. Most
 * tests build a closure with Asm, run it through Call or Err, and compare the result by type and
 * raw value with Same. Native helpers are lambdas without captures, so they can convert to
 * SQFUNCTION; they report what they see through static variables.
 */
#include "tests/script_engine_vm/VmFixture.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqGenerator.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Passed as RETURN's first operand in functions whose result the tests ignore, and as CLASS's
// third operand.
constexpr int kNone = 0xFF;

// function(a, b) { return a <op> b } with the operator's instruction in its usual orientation:
// R3 = R(A2 = 1) op R(A1 = 2).
SQObjectPtr BinaryFn(SQSharedState* ss, uint8_t op, int a3)
{
    Asm a;
    a.nparams = 3;
    // With nparams 3, R0 is `this` and R1, R2 hold a and b. The operator writes R3, and RETURN 1,
    // 3 hands R3 back.
    a.I(op, 3, 2, 1, a3).I(_OP_RETURN, 1, 3);
    return a.Closure(ss);
}

// Compares raw union bits, so 1 and 1.0 differ by type, 0.0 and -0.0 differ by bits, and two
// strings match only when they are the same object. The string cases therefore rely on equal
// strings sharing one object.
bool Same(const SQObject& a, const SQObject& b)
{
    return a._type == b._type && a._unVal.raw == b._unVal.raw;
}

// Non-string values show as their type name in angle brackets, for trace output only.
std::string Text(const SQObject& o)
{
    return o._type == OT_STRING ? _stringval(o) : "<" + std::string(GetTypeName(o)) + ">";
}

} // namespace

TEST_F(VmTest, ArithmeticWrapsTruncatesAndConcatenates)
{
    struct Case {
        int op;
        SQObjectPtr a, b, expected;
    };
    // Integer division truncates toward zero: -7 / 2 = -3 and -7 % 2 = -1. A float operand makes
    // the result a float, as in 7 % 2.5 = 2.0. Integers wrap at 32 bits: 0x7FFFFFFF + 1 =
    // INT32_MIN, and 0x10000 * 0x10000 = 2^32 wraps to 0. INT32_MIN / -1 gives INT32_MIN and % -1
    // gives 0 rather than failing. '+' with a string on either side turns the other operand into
    // text; a null prints its zero pointer.
    const Case cases[] = {
        {'/', I(7), I(2), I(3)},
        {'/', I(-7), I(2), I(-3)},
        {'%', I(-7), I(2), I(-1)},
        {'/', I(7), F(2.0f), F(3.5f)},
        {'%', I(7), F(2.5f), F(2.0f)},
        {'+', I(0x7FFFFFFF), I(1), I(INT32_MIN)},
        {'*', I(0x10000), I(0x10000), I(0)},
        {'-', I(INT32_MIN), I(1), I(0x7FFFFFFF)},
        {'/', I(INT32_MIN), I(-1), I(INT32_MIN)},
        {'%', I(INT32_MIN), I(-1), I(0)},
        {'-', I(5), I(7), I(-2)},
        {'+', S("a"), I(1), S("a1")},
        {'+', I(1), S("a"), S("1a")},
        {'+', F(1.5f), S(""), S("1.5")},
        {'+', F(0.1f), S(""), S("0.1")},
        {'+', SQObjectPtr(), S("x"), S("(null : 0x0000000000000000)x")},
        {'+', S("k"), I(INT32_MIN), S("k-2147483648")},
        {'+', I(-40), S("_"), S("-40_")},
        {'+', S(""), I(0), S("0")},
        {'+', S("f"), F(-1e20f), S("f-1e+20")},
        {'+', S("a"), S("b"), S("ab")},
    };
    // Each case builds a new closure, so no state is carried from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.op)) + " " + Text(c.expected));
        SQObjectPtr r = Call(BinaryFn(ss, _OP_ARITH, c.op), {c.a, c.b});
        EXPECT_TRUE(Same(r, c.expected)) << Text(r);
    }
    // An integer zero divisor is a script error, and so is a string minus an integer. Float
    // division by zero is not an error; it yields infinity.
    EXPECT_EQ(Err(BinaryFn(ss, _OP_ARITH, '/'), {I(1), I(0)}), "division by zero");
    EXPECT_EQ(Err(BinaryFn(ss, _OP_ARITH, '%'), {I(1), I(0)}), "modulo by zero");
    EXPECT_EQ(Err(BinaryFn(ss, _OP_ARITH, '-'), {S("a"), I(1)}), "arith op - on between 'string' and 'integer'");
    SQObjectPtr inf = Call(BinaryFn(ss, _OP_ARITH, '/'), {F(1.0f), F(0.0f)});
    EXPECT_TRUE(std::isinf(inf._unVal.fFloat));
}

TEST_F(VmTest, BitwiseMasksShiftCounts)
{
    struct Case {
        int op;
        SQInteger a, b, expected;
    };
    // Shift counts are masked to five bits: 1 << 33 acts as 1 << 1 = 2, and -1 >> 63 acts as >> 31
    // and stays -1. BW_USHIFTR works on 32 bits: -8 is 0xFFFFFFF8, and >>> 28 gives 15.
    const Case cases[] = {
        {BW_AND, 12, 10, 8}, {BW_OR, 12, 10, 14}, {BW_XOR, 12, 10, 6}, {BW_SHIFTL, 1, 33, 2},
        {BW_SHIFTR, -8, 1, -4}, {BW_USHIFTR, -8, 28, 15}, {BW_SHIFTL, 1, 31, INT32_MIN}, {BW_SHIFTR, -1, 63, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        SQObjectPtr r = Call(BinaryFn(ss, _OP_BITW, c.op), {I(c.a), I(c.b)});
        EXPECT_TRUE(Same(r, I(c.expected))) << r._unVal.nInteger;
    }
    // A float operand is refused. An op value that matches no bitwise operation reaches the
    // machine's internal-error path.
    EXPECT_EQ(Err(BinaryFn(ss, _OP_BITW, BW_AND), {F(1), I(1)}), "bitwise op between 'float' and 'integer'");
    EXPECT_EQ(Err(BinaryFn(ss, _OP_BITW, 1), {I(1), I(1)}), "internal vm error bitwise op failed");
}

TEST_F(VmTest, ComparisonsAcrossTypes)
{
    struct Case {
        int op;
        SQObjectPtr a, b;
        bool expected;
    };
    SQObjectPtr t(SQTable::Create(ss, 0));
    // Operands run as a op b. Integers and floats compare by value, null sorts below 1, and
    // strings compare byte by byte as unsigned: a prefix sorts first and "\xff" sorts above "a".
    // The cases expect -0.0 to sort below 0.0. A table compared with itself is accepted.
    const Case cases[] = {
        {CMP_L, I(INT32_MIN), I(1), true},
        {CMP_G, I(2), I(1), true},
        {CMP_GE, I(1), F(1.0f), true},
        {CMP_L, F(0.0f), F(-0.0f), false},
        {CMP_G, F(0.0f), F(-0.0f), true},
        {CMP_L, SQObjectPtr(), I(1), true},
        {CMP_G, I(1), SQObjectPtr(), true},
        {CMP_L, S("abc"), S("abd"), true},
        {CMP_L, S("ab"), S("abc"), true},
        {CMP_G, S("\xff"), S("a"), true},
        {CMP_LE, t, t, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.a) + " " + std::to_string(c.op) + " " + Text(c.b));
        SQObjectPtr r = Call(BinaryFn(ss, _OP_CMP, c.op), {c.a, c.b});
        EXPECT_TRUE(Same(r, SQObjectPtr(c.expected)));
    }
    SQObjectPtr arr(SQArray::Create(ss, 0));
    // Ordering a table against an array is an error whose message names both types.
    EXPECT_EQ(Err(BinaryFn(ss, _OP_CMP, CMP_L), {t, arr}), "comparsion between 'table' and 'array'");

    // Equality: the register or the literal on the A1 side, R(A2) on the other.
    struct EqCase {
        SQObjectPtr a, b;
        bool equal;
    };
    // 1 equals 1.0 across the two numeric types, and the integer 1 does not equal the string "1".
    const EqCase eq[] = {{I(1), F(1.0f), true}, {F(0.0f), F(-0.0f), false}, {S("x"), S("x"), true}, {I(1), S("1"), false}};
    for (const EqCase& c : eq) {
        EXPECT_TRUE(Same(Call(BinaryFn(ss, _OP_EQ, 0), {c.a, c.b}), SQObjectPtr(c.equal)));
        EXPECT_TRUE(Same(Call(BinaryFn(ss, _OP_NE, 0), {c.a, c.b}), SQObjectPtr(!c.equal)));
        // With A3 = 1, the A1 operand of EQ is taken as a literal index, here c.b's, and compared
        // with the argument in R1. The calls above use A3 = 0, which compares two registers.
        Asm k;
        k.nparams = 2;
        k.I(_OP_EQ, 3, k.K(c.b), 1, 1).I(_OP_RETURN, 1, 3);
        EXPECT_TRUE(Same(Call(k.Closure(ss), {c.a}), SQObjectPtr(c.equal)));
    }
}

TEST_F(VmTest, OperandOrientationOfRegisterOpcodes)
{
    // Each row: one instruction over registers R1 = 10 (or the value given), R2 = 3, result read from
    // R(A0) = R4; the expected value shows which operand went where.
    SQObjectPtr tbl(SQTable::Create(ss, 0));
    _table(tbl)->NewSlot(S("k"), I(77));
    SetRoot("tbl", tbl);
    struct Case {
        const char* name;
        std::vector<SQInstruction> code;
        SQObjectPtr expected;
    };
    auto ins = [](uint8_t op, int a0, int32_t a1, int a2 = 0, int a3 = 0) { return Asm::Make(op, a0, a1, a2, a3); };
    // Literal 0 is "tbl" and literal 1 is "k", so LOAD and GETK with A1 = 0 name "tbl", and GETK
    // with A1 = 1 names "k"; root.tbl.k gives 77. INCL adds A3 read as a signed byte: 10 + (-2) =
    // 8. PINCL returns the old value, 10. COMPARITHL gives R1 - R2 = 7. COMPARITH packs the table
    // register in A1's high 16 bits and the value register in its low bits: slot R2 = 3 of table
    // R5 holds 10, and 10 - R7 (4) = 6.
    const Case cases[] = {
        {"LOADINT", {ins(_OP_LOADINT, 4, -5)}, I(-5)},
        {"LOADFLOAT", {ins(_OP_LOADFLOAT, 4, std::bit_cast<int32_t>(2.5f))}, F(2.5f)},
        {"MOVE", {ins(_OP_MOVE, 4, 2)}, I(3)},
        {"DMOVE", {ins(_OP_DMOVE, 5, 1, 4, 2)}, I(3)},
        {"LOADBOOL", {ins(_OP_LOADBOOL, 4, 1)}, SQObjectPtr(true)},
        {"NOT", {ins(_OP_NOT, 4, 1)}, SQObjectPtr(false)},
        {"NEG", {ins(_OP_NEG, 4, 1)}, I(-10)},
        {"BWNOT", {ins(_OP_BWNOT, 4, 2)}, I(~3)},
        {"INCL", {ins(_OP_INCL, 4, 1, 0, uint8_t(-2))}, I(8)},
        {"PINCL", {ins(_OP_PINCL, 4, 1, 0, 1)}, I(10)},
        {"COMPARITHL", {ins(_OP_COMPARITHL, 4, 1, 2, '-')}, I(7)},
        {"VARGC", {ins(_OP_VARGC, 4, 0)}, I(0)},
        {"JMP", {ins(_OP_LOADINT, 4, 1), ins(_OP_JMP, 0, 1), ins(_OP_LOADINT, 4, 2)}, I(1)},
        {"JZ", {ins(_OP_LOADINT, 4, 1), ins(_OP_JZ, 1, 1), ins(_OP_LOADINT, 4, 2)}, I(2)},
        {"JNZ", {ins(_OP_LOADINT, 4, 1), ins(_OP_JNZ, 1, 1), ins(_OP_LOADINT, 4, 2)}, I(1)},
        {"AND", {ins(_OP_LOADNULLS, 5, 1), ins(_OP_LOADINT, 4, 9), ins(_OP_AND, 4, 1, 5), ins(_OP_LOADINT, 4, 2)}, SQObjectPtr()},
        {"OR", {ins(_OP_OR, 4, 1, 2), ins(_OP_LOADINT, 4, 2)}, I(3)},
        {"LOADNULLS", {ins(_OP_LOADINT, 4, 1), ins(_OP_LOADNULLS, 3, 2)}, SQObjectPtr()},
        {"GETK", {ins(_OP_LOADROOTTABLE, 5, 0), ins(_OP_GETK, 6, 0, 5), ins(_OP_GETK, 4, 1, 6)}, I(77)},
        {"EXISTS", {ins(_OP_LOADROOTTABLE, 5, 0), ins(_OP_LOAD, 6, 0), ins(_OP_EXISTS, 4, 5, 6)}, SQObjectPtr(true)},
        {"TYPEOF", {ins(_OP_TYPEOF, 4, 2)}, S("integer")},
        {"NEWTABLE+NEWSLOT+GET",
            {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 1, 2), ins(_OP_GET, 4, 5, 1)}, I(3)},
        {"NEWARRAY+APPEND", {ins(_OP_NEWARRAY, 5, 2), ins(_OP_APPENDARRAY, 5, 2), ins(_OP_APPENDARRAY, 5, 0, 0, 1),
                                ins(_OP_LOADINT, 6, 1), ins(_OP_GET, 4, 5, 6)}, S("tbl")},
        {"SET", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 1, 2), ins(_OP_SET, 4, 5, 1, 1), ins(_OP_GET, 4, 5, 1)}, I(10)},
        {"DELETE", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 1, 2), ins(_OP_DELETE, 4, 5, 1)}, I(3)},
        {"COMPARITH", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 2, 1), ins(_OP_LOADINT, 7, 4),
                          ins(_OP_COMPARITH, 4, (5 << 16) | 7, 2, '-')}, I(6)},
        {"INC", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 2, 1), ins(_OP_INC, 4, 5, 2, uint8_t(-1))}, I(9)},
        {"PINC", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 2, 1), ins(_OP_PINC, 4, 5, 2, 1)}, I(10)},
        {"PINC stores", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 2, 1), ins(_OP_PINC, 4, 5, 2, 1),
                            ins(_OP_GET, 4, 5, 2)}, I(11)},
        {"DELEGATE+GETPARENT", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWTABLE, 6, 0), ins(_OP_DELEGATE, 7, 5, 6),
                                   ins(_OP_NEWSLOT, 8, 6, 2, 1), ins(_OP_GETPARENT, 7, 5), ins(_OP_GET, 4, 7, 2)}, I(10)},
        {"CLONE", {ins(_OP_NEWTABLE, 5, 0), ins(_OP_NEWSLOT, 6, 5, 2, 1), ins(_OP_CLONE, 7, 5), ins(_OP_NEWSLOT, 6, 5, 2, 2),
                      ins(_OP_GET, 4, 7, 2)}, I(10)},
        {"CLASS+NEWSLOTA+CALL", {ins(_OP_CLASS, 5, -1, kNone), ins(_OP_NEWSLOTA, 0, 5, 2, 1), ins(_OP_MOVE, 7, 0),
                                    ins(_OP_CALL, 6, 5, 7, 1), ins(_OP_GET, 4, 6, 2)}, I(10)},
        {"INSTANCEOF", {ins(_OP_CLASS, 5, -1, kNone), ins(_OP_MOVE, 7, 0), ins(_OP_CALL, 6, 5, 7, 1),
                           ins(_OP_INSTANCEOF, 4, 5, 6)}, SQObjectPtr(true)},
        {"PREPCALL", {ins(_OP_NEWTABLE, 7, 0), ins(_OP_NEWSLOT, 9, 7, 2, 1), ins(_OP_PREPCALL, 4, 2, 7, 6)}, I(10)},
        {"PREPCALL this", {ins(_OP_NEWTABLE, 7, 0), ins(_OP_NEWSLOT, 9, 7, 2, 1), ins(_OP_PREPCALL, 5, 2, 7, 4),
                              ins(_OP_TYPEOF, 4, 4)}, S("table")},
        // The machine runs some pairs as one step: a test with its jump, a constant with its arithmetic, a loop
        // step with its jump back and test; the pair must act as its two instructions, and only then.
        {"CMP then JZ on it", {ins(_OP_LOADINT, 4, 1), ins(_OP_CMP, 5, 2, 1, CMP_L), ins(_OP_JZ, 5, 1), ins(_OP_LOADINT, 4, 2)},
            I(1)},
        {"CMP then JZ elsewhere", {ins(_OP_LOADINT, 6, 1), ins(_OP_CMP, 5, 2, 1, CMP_L), ins(_OP_JZ, 6, 1),
                                      ins(_OP_LOADINT, 4, 2)}, I(2)},
        {"CMP result kept", {ins(_OP_CMP, 4, 2, 1, CMP_G), ins(_OP_JZ, 4, 0)}, SQObjectPtr(true)},
        {"NE then JZ on it", {ins(_OP_LOADINT, 4, 1), ins(_OP_NE, 5, 2, 1, 0), ins(_OP_JZ, 5, 1), ins(_OP_LOADINT, 4, 2)},
            I(2)},
        {"constant into ARITH", {ins(_OP_LOADINT, 5, 7), ins(_OP_ARITH, 4, 5, 1, '-')}, I(3)},
        {"constant as both operands", {ins(_OP_LOADFLOAT, 5, std::bit_cast<int32_t>(1.5f)), ins(_OP_ARITH, 4, 5, 5, '*')},
            F(2.25f)},
        {"constant kept", {ins(_OP_LOADINT, 4, 7), ins(_OP_ARITH, 5, 2, 1, '+')}, I(7)},
        {"loop step, jump back, test", {ins(_OP_LOADINT, 5, 0), ins(_OP_CMP, 6, 2, 5, CMP_L), ins(_OP_JZ, 6, 2),
                                           ins(_OP_PINCL, 7, 5, 0, 1), ins(_OP_JMP, 0, -4), ins(_OP_MOVE, 4, 5)}, I(3)},
        {"integer division by -1 and float division by zero",
            {ins(_OP_LOADINT, 5, -1), ins(_OP_ARITH, 6, 5, 1, '/'), ins(_OP_LOADFLOAT, 7, 0), ins(_OP_ARITH, 8, 7, 1, '/'),
                ins(_OP_CMP, 9, 6, 8, CMP_G), ins(_OP_ARITH, 4, 6, 2, '*')}, I(-30)},
    };
    // Every case is followed by RETURN 1, 4, so R4 is the answer. In the loop case, CMP tests R5 <
    // R2 and JZ 6, 2 leaves the loop. JMP -4 lands back on CMP, so R5 counts up to 3. In the last
    // case R6 = 10 / -1 and R4 = 3 * R6 = -30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asm a;
        a.nparams = 3;
        a.K(S("tbl"));
        a.K(S("k"));
        for (const SQInstruction& i : c.code) a.code.push_back(i);
        a.I(_OP_RETURN, 1, 4);
        SQObjectPtr r = Call(a.Closure(ss), {I(10), I(3)});
        EXPECT_TRUE(Same(r, c.expected)) << Text(r) << " " << r._unVal.nInteger;
    }
}

TEST_F(VmTest, ClosuresCaptureCopiesAndSymbols)
{
    // inner: return outer0 + outer1 (a copy of the creator's R1 and the root's "sym").
    Asm inner;
    // Each LOADFREEVAR copies outer value A1 into register A0, and the sum goes back to R1.
    inner.I(_OP_LOADFREEVAR, 1, 0).I(_OP_LOADFREEVAR, 2, 1).I(_OP_ARITH, 1, 2, 1, '+').I(_OP_RETURN, 1, 1);
    inner.outers.resize(2);
    inner.outers[0]._type = otLOCAL;
    inner.outers[0]._src = I(1);
    inner.outers[1]._type = otSYMBOL;
    inner.outers[1]._src = S("sym");
    // outer(a): f = closure; a = 0; return f()
    Asm outer;
    outer.nparams = 2;
    outer.funcs.push_back(inner.Proto(ss));
    // The closure is created in R2 before R1 is set to 0. The result 105 = 5 + 100 shows that the
    // local capture kept the value R1 held at creation.
    outer.I(_OP_CLOSURE, 2, 0).I(_OP_LOADINT, 1, 0).I(_OP_MOVE, 4, 0).I(_OP_CALL, 3, 2, 4, 1).I(_OP_RETURN, 1, 3);
    SQObjectPtr f = outer.Closure(ss);
    // While the root has no "sym", running outer fails with an error that names the missing
    // symbol.
    EXPECT_EQ(Err(f, {I(5)}), "the index 'sym' does not exist");
    SetRoot("sym", I(100));
    EXPECT_TRUE(Same(Call(f, {I(5)}), I(105)));
}

TEST_F(VmTest, ThisFallsBackToTheRootTable)
{
    SetRoot("g", I(7));
    SQObjectPtr obj(SQTable::Create(ss, 0));
    // Read: this.g finds the root's g; write: this.g = 1 overwrites the root's slot; this.h = 1 fails.
    Asm rd;
    // GETK with A2 = 0 reads from R0, the empty table passed as `this`. The lookup falls through
    // to the root's g, which is 7.
    rd.I(_OP_GETK, 1, rd.K(S("g")), 0).I(_OP_RETURN, 1, 1);
    v->Push(rd.Closure(ss));
    v->Push(obj);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQFalse), SQ_OK);
    EXPECT_TRUE(Same(v->Top(), I(7)));
    sq_settop(v, 0);
    Asm wr;
    // SET takes the table from R0, the key from R2 and the value from R3. The write to g lands on
    // the root's existing slot. "h" exists nowhere, so its write fails, and neither table gains a
    // slot.
    wr.I(_OP_LOAD, 2, wr.K(S("g"))).I(_OP_LOADINT, 3, 1).I(_OP_SET, 4, 0, 2, 3).I(_OP_LOAD, 2, wr.K(S("h")));
    wr.I(_OP_SET, 4, 0, 2, 3).I(_OP_RETURN, kNone, 0);
    v->Push(wr.Closure(ss));
    v->Push(obj);
    EXPECT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "the index 'h' does not exist");
    sq_settop(v, 0);
    SQObjectPtr g;
    _table(v->_roottable)->Get(S("g"), g);
    EXPECT_TRUE(Same(g, I(1)));
    EXPECT_EQ(_table(obj)->CountUsed(), 0);
    EXPECT_FALSE(_table(v->_roottable)->Get(S("h"), g));
}

TEST_F(VmTest, UnknownOpcodeIsAnError)
{
    Asm a;
    // This opcode value has no handler; the error message gives it in hex.
    a.I(0x3D).I(_OP_RETURN, kNone, 0);
    EXPECT_EQ(Err(a.Closure(ss), {}), "internal vm error, unknown opcode 0x3D");
}

TEST_F(VmTest, DefaultParametersVariableArgumentsAndWrongCounts)
{
    // function(a, b = 5, c = 6) { return a * 100 + b * 10 + c }
    Asm d;
    d.nparams = 4;
    d.stacksize = 8;
    // R5 = a * 100, R6 = b * 10, then R5 = R5 + R6 + R3. With only a = 1, the defaults fill b = 5
    // and c = 6: 100 + 50 + 6 = 156.
    d.I(_OP_LOADINT, 5, 100).I(_OP_ARITH, 5, 5, 1, '*').I(_OP_LOADINT, 6, 10).I(_OP_ARITH, 6, 6, 2, '*');
    d.I(_OP_ARITH, 5, 6, 5, '+').I(_OP_ARITH, 5, 3, 5, '+').I(_OP_RETURN, 1, 5);
    SQObjectPtr fd = d.Closure(ss, {I(5), I(6)});
    EXPECT_TRUE(Same(Call(fd, {I(1), I(2), I(3)}), I(123)));
    EXPECT_TRUE(Same(Call(fd, {I(1), I(2)}), I(126)));
    EXPECT_TRUE(Same(Call(fd, {I(1)}), I(156)));
    // Four parameters including `this`, with two defaults, accept one to three arguments; zero or
    // four are refused.
    EXPECT_EQ(Err(fd, {}), "wrong number of parameters");
    EXPECT_EQ(Err(fd, {I(1), I(2), I(3), I(4)}), "wrong number of parameters");

    // function(a, ...) { return [vargc, vargv(0), vargv(2)] } called with 5 arguments (this included).
    Asm va;
    va.nparams = 2;
    va.varparams = true;
    // Only `this` and a are fixed, so "x", "y" and "z" become the varargs: vargc is 3, vargv(0) is
    // "x" and vargv(2) is "z".
    va.I(_OP_NEWARRAY, 2, 3).I(_OP_VARGC, 3).I(_OP_APPENDARRAY, 2, 3);
    va.I(_OP_LOADINT, 4, 0).I(_OP_GETVARGV, 3, 4).I(_OP_APPENDARRAY, 2, 3);
    va.I(_OP_LOADINT, 4, 2).I(_OP_GETVARGV, 3, 4).I(_OP_APPENDARRAY, 2, 3).I(_OP_RETURN, 1, 2);
    SQObjectPtr r = Call(va.Closure(ss), {I(1), S("x"), S("y"), S("z")});
    ASSERT_EQ(r._type, OT_ARRAY);
    EXPECT_TRUE(Same(_array(r)->_values[0], I(3)));
    EXPECT_TRUE(Same(_array(r)->_values[1], S("x")));
    EXPECT_TRUE(Same(_array(r)->_values[2], S("z")));
    EXPECT_EQ(Err(va.Closure(ss), {}), "wrong number of parameters");
    // After the refused call the vararg stack is empty again.
    EXPECT_EQ(v->_vargsstack.size(), 0u);

    Asm bad;
    bad.nparams = 2;
    bad.varparams = true;
    // Called with a = 1 and a single extra argument, vargv(3) is past the one vararg present.
    bad.I(_OP_LOADINT, 4, 3).I(_OP_GETVARGV, 3, 4).I(_OP_RETURN, 1, 3);
    EXPECT_EQ(Err(bad.Closure(ss), {I(1), I(2)}), "vargv index out of range");
}


TEST_F(VmTest, MillionTailCallsKeepTheStack)
{
    SQObjectPtr f = Countdown(ss, true);
    SetRoot("f", f);
    // Neither the value stack nor the call-record capacity grows over a million tail calls, so
    // each tail call reuses its frame.
    const SQUnsignedInteger stack = v->_stack.size();
    const SQInteger records = v->_alloccallsstacksize;
    EXPECT_TRUE(Same(Call(f, {I(1000000)}), I(0)));
    EXPECT_EQ(v->_stack.size(), stack);
    EXPECT_EQ(v->_alloccallsstacksize, records);
}

TEST_F(VmTest, ScriptRecursionIsDeepButLimited)
{
    SQObjectPtr f = Countdown(ss, false);
    SetRoot("f", f);
    // Ten levels below the limit still completes.
    EXPECT_TRUE(Same(Call(f, {I(MAX_CALL_DEPTH - 10)}), I(0)));
    // Deeper, and endless (f(-1) never reaches 0): a script error, the machine unwound and usable.
    for (SQInteger n : {MAX_CALL_DEPTH + 10, SQInteger(-1)}) {
        EXPECT_EQ(Err(f, {I(n)}), "stack overflow") << n;
        EXPECT_EQ(v->_callsstacksize, 0);
        EXPECT_EQ(v->_nnativecalls, 0);
        EXPECT_EQ(sq_gettop(v), 0);
    }
    EXPECT_LT(v->_stack.size(), SQUnsignedInteger(MAX_CALL_DEPTH) * 16); // six registers a frame
    EXPECT_TRUE(Same(Call(f, {I(100)}), I(0)));

    // The error handler still runs at the limit.
    static std::string handled;
    handled.clear();
    v->Push(Native([](HSQUIRRELVM vm) -> SQInteger {
        // The handler's first argument after `this` is the error value.
        handled = vm->GetAt(vm->_stackbase + 1)._type == OT_STRING ? _stringval(vm->GetAt(vm->_stackbase + 1)) : "?";
        return 0;
    }));
    sq_seterrorhandler(v);
    v->Push(f);
    v->Push(v->_roottable);
    v->Push(I(-1));
    // Raising errors on this call makes the machine run the installed handler even though the
    // overflow is raised at the depth limit.
    EXPECT_EQ(sq_call(v, 2, SQFalse, SQTrue), SQ_ERROR);
    EXPECT_EQ(handled, "stack overflow");
    sq_settop(v, 0);
}

TEST_F(VmTest, TailCallCountStopsAtItsLargest)
{
    // s(n) { poke(); return f(n) }, f(n) { if (n == 0) return peek(); return f(n - 1) }: poke puts the
    // frame's tail-call count just below the largest, peek reads it after n + 1 more tail calls.
    static SQInteger seen;
    seen = 0;
    SetRoot("poke", Native([](HSQUIRRELVM vm) -> SQInteger {
        // The top record belongs to this native, so the one below it is the script frame s. Its
        // count then carries through the tail calls that reuse that record.
        vm->_callsstack[vm->_callsstacksize - 2]._ncalls = INT32_MAX - 2;
        return 0;
    }));
    SetRoot("peek", Native([](HSQUIRRELVM vm) -> SQInteger {
        seen = vm->_callsstack[vm->_callsstacksize - 2]._ncalls;
        return 0;
    }));
    Asm f;
    f.nparams = 2;
    f.stacksize = 6;
    const int32_t fk = f.K(S("f")), peek = f.K(S("peek"));
    // JZ 3, 3 skips the three instructions of the peek branch whenever n != 0.
    f.I(_OP_LOADINT, 2, 0).I(_OP_EQ, 3, 2, 1, 0).I(_OP_JZ, 3, 3);
    f.I(_OP_PREPCALLK, 2, peek, 0, 3).I(_OP_CALL, 2, 2, 3, 1).I(_OP_RETURN, 1, 2);
    f.I(_OP_PREPCALLK, 2, fk, 0, 3).I(_OP_LOADINT, 5, 1).I(_OP_ARITH, 4, 5, 1, '-');
    f.I(_OP_TAILCALL, 2, 2, 3, 2).I(_OP_RETURN, 1, 2);
    SetRoot("f", f.Closure(ss));
    Asm s;
    s.nparams = 2;
    s.stacksize = 6;
    const int32_t poke = s.K(S("poke")), sf = s.K(S("f"));
    s.I(_OP_PREPCALLK, 2, poke, 0, 3).I(_OP_CALL, 2, 2, 3, 1);
    s.I(_OP_PREPCALLK, 2, sf, 0, 3).I(_OP_MOVE, 4, 1).I(_OP_TAILCALL, 2, 2, 3, 2).I(_OP_RETURN, 1, 2);
    Call(s.Closure(ss), {I(5)});
    // One tail call from s to f plus five more from f(5) down to f(0) would take INT32_MAX - 2
    // past INT32_MAX. The count stays at INT32_MAX.
    EXPECT_EQ(seen, INT32_MAX);
}

TEST_F(VmTest, ConstantKeyReadsFollowTheTableAsItChanges)
{
    // function() { return this.k } and function() { return this.k() }, run with tables as `this` while the
    // slot is rewritten, moved by a rehash, deleted, and read from another table.
    Asm get;
    get.I(_OP_GETK, 1, get.K(S("k")), 0).I(_OP_RETURN, 1, 1);
    Asm call;
    call.I(_OP_PREPCALLK, 1, call.K(S("k")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_RETURN, 1, 1);
    SQObjectPtr getFn = get.Closure(ss), callFn = call.Closure(ss);
    // Calls fn with one parameter, `self` as `this`, and returns the result or the error text. It
    // empties the stack each time so the calls stay independent.
    auto run = [&](const SQObjectPtr& fn, const SQObjectPtr& self, bool* ok) {
        v->Push(fn);
        v->Push(self);
        *ok = sq_call(v, 1, SQTrue, SQFalse) == SQ_OK;
        SQObjectPtr r = *ok ? v->Top() : v->_lasterror;
        sq_settop(v, 0);
        return r;
    };
    auto constant = [&](SQInteger i) { // function() { return i }
        Asm a;
        a.I(_OP_LOADINT, 1, i).I(_OP_RETURN, 1, 1);
        return a.Closure(ss);
    };
    SQObjectPtr t(SQTable::Create(ss, 0)), u(SQTable::Create(ss, 0));
    _table(u)->NewSlot(S("k"), I(50));
    bool ok = false;
    for (int round = 0; round < 2; ++round) { // the second round starts with the caches filled
        _table(t)->NewSlot(S("k"), I(1));
        EXPECT_TRUE(Same(run(getFn, t, &ok), I(1)));
        _table(t)->NewSlot(S("k"), I(2));
        EXPECT_TRUE(Same(run(getFn, t, &ok), I(2)));
        for (int i = 0; i < 100; ++i) _table(t)->NewSlot(I(i), I(i)); // rehashes
        EXPECT_TRUE(Same(run(getFn, t, &ok), I(2)));
        _table(t)->NewSlot(S("k"), constant(3));
        EXPECT_TRUE(Same(run(callFn, t, &ok), I(3)));
        // The same function with a different table must find u's own k, not a position remembered
        // from t.
        EXPECT_TRUE(Same(run(getFn, u, &ok), I(50)));
        _table(t)->Remove(S("k"));
        // Once k is removed, the read fails instead of returning the old value.
        EXPECT_EQ(Text(run(getFn, t, &ok)), "the index 'k' does not exist");
        EXPECT_FALSE(ok);
        for (int i = 0; i < 100; ++i) _table(t)->Remove(I(i)); // shrinks
        _table(t)->NewSlot(S("k"), constant(4));
        EXPECT_TRUE(Same(run(callFn, t, &ok), I(4)));
        // Removing k leaves t without it, so the next round's first NewSlot creates the slot
        // again.
        _table(t)->Remove(S("k"));
    }
}

TEST_F(VmTest, NativeNestingIsLimited)
{
    static int depth;
    static std::string lasterr;
    depth = 0;
    lasterr.clear();
    // Each level looks up "nat" in the root and calls it again with the root as `this`. A failed
    // call returns -1, so the failure climbs every level; lasterr keeps only the first message,
    // which comes from the deepest level.
    SQObjectPtr nat = Native([](HSQUIRRELVM vm) -> SQInteger {
        ++depth;
        sq_pushroottable(vm);
        sq_pushstring(vm, "nat", -1);
        sq_get(vm, -2);
        sq_pushroottable(vm);
        if (sq_call(vm, 1, SQFalse, SQFalse) < 0) {
            if (lasterr.empty()) lasterr = _stringval(vm->_lasterror);
            return -1;
        }
        return 0;
    });
    SetRoot("nat", nat);
    Call(nat, {});
    EXPECT_EQ(lasterr, "Native stack overflow");
    // Exactly 100 natives ran, which shows the hundredth one's nested call was refused.
    EXPECT_EQ(depth, 100);
    EXPECT_EQ(v->_nnativecalls, 0);
}

TEST_F(VmTest, TrapCatchesErrorTwoCallsDeeper)
{
    Asm g; // throw "boom"
    g.I(_OP_LOAD, 1, g.K(S("boom"))).I(_OP_THROW, 1);
    Asm h; // g()
    h.I(_OP_PREPCALLK, 1, h.K(S("g")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_RETURN, kNone, 0);
    Asm f; // try { h() } catch (e) { return e }
    const int32_t hk = f.K(S("h"));
    // PUSHTRAP's handler starts four instructions past the next one, at RETURN 1, 1, which returns
    // the caught error from R1. POPTRAP runs only when h returns normally.
    f.I(_OP_PUSHTRAP, 1, 4).I(_OP_PREPCALLK, 2, hk, 0, 3).I(_OP_CALL, 2, 2, 3, 1).I(_OP_POPTRAP, 1);
    f.I(_OP_RETURN, 1, 2).I(_OP_RETURN, 1, 1);
    SetRoot("g", g.Closure(ss));
    SetRoot("h", h.Closure(ss));
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(Same(Call(f.Closure(ss), {}), S("boom")));
    // Catching the error restores the stack top and leaves no traps or call records behind.
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(v->_etraps.size(), 0u);
    EXPECT_EQ(v->_callsstacksize, 0);

    // Uncaught: the error handler sees it once, the caller gets the error.
    static int handled;
    handled = 0;
    v->Push(Native([](HSQUIRRELVM) -> SQInteger { ++handled; return 0; }));
    sq_seterrorhandler(v);
    v->Push(h.Closure(ss));
    sq_pushroottable(v);
    // With raising enabled, the handler sees the uncaught error once, although it crosses two
    // script frames.
    EXPECT_EQ(sq_call(v, 1, SQFalse, SQTrue), SQ_ERROR);
    EXPECT_EQ(handled, 1);
    EXPECT_STREQ(_stringval(v->_lasterror), "boom");
    sq_pop(v, 1);
}

TEST_F(VmTest, ErrorStopsAtNativeFrame)
{
    Asm g;
    g.I(_OP_LOAD, 1, g.K(S("inner"))).I(_OP_THROW, 1);
    SetRoot("g", g.Closure(ss));
    static std::string seen;
    seen.clear();
    SetRoot("n", Native([](HSQUIRRELVM vm) -> SQInteger {
        sq_pushroottable(vm);
        sq_pushstring(vm, "g", -1);
        sq_get(vm, -2);
        sq_pushroottable(vm);
        const SQInteger top = sq_gettop(vm);
        if (sq_call(vm, 1, SQFalse, SQFalse) < 0) {
            // "balanced" means the failed call removed its `this` argument and left only the
            // function above the earlier top.
            seen = _stringval(vm->_lasterror) + std::string(sq_gettop(vm) == top - 1 ? " balanced" : " unbalanced");
            return sq_throwerror(vm, "outer");
        }
        return 0;
    }));
    Asm f; // try { n() } catch (e) { return e }
    // PUSHTRAP 1, 3 sends a caught error to RETURN 1, 1. The error that reaches the trap is the
    // native's "outer"; "inner" ended at the native frame.
    f.I(_OP_PUSHTRAP, 1, 3).I(_OP_PREPCALLK, 2, f.K(S("n")), 0, 3).I(_OP_CALL, 2, 2, 3, 1).I(_OP_RETURN, 1, 2);
    f.I(_OP_RETURN, 1, 1);
    EXPECT_TRUE(Same(Call(f.Closure(ss), {}), S("outer")));
    EXPECT_EQ(seen, "inner balanced");
}

TEST_F(VmTest, NativeExceptionStaysInsideTheNativeFrame)
{
    SQObjectPtr n = Native([](HSQUIRRELVM) -> SQInteger { throw std::runtime_error("bad"); });
    // A C++ exception thrown from a native becomes a script error carrying its message with a
    // prefix, and no call record is left behind.
    EXPECT_EQ(Err(n, {}), "native exception: bad");
    EXPECT_EQ(v->_callsstacksize, 0);
}

namespace {
// Generator yielding 10 then 20; driver sums them with foreach and then resumes the dead generator.
struct GenPrograms {
    SQObjectPtr gen, sum;
};
// The driver puts the generator in R1 and the running sum in R5. FOREACH places each yielded value
// in R3, ARITH adds it to R5, and JMP -4 goes back to FOREACH. With resumeAfter, a RESUME of the
// finished generator follows the loop.
GenPrograms MakeGen(VmTest*, SQSharedState* ss, bool resumeAfter)
{
    Asm g;
    g.generator = true;
    // Yields 10 and then 20 before returning, so the sum is 30.
    g.I(_OP_LOADINT, 1, 10).I(_OP_YIELD, 1, 1).I(_OP_LOADINT, 1, 20).I(_OP_YIELD, 1, 1).I(_OP_RETURN, kNone, 0);
    Asm s;
    s.stacksize = 8;
    s.I(_OP_PREPCALLK, 1, s.K(SQStr(ss, "gen")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_LOADINT, 5, 0).I(_OP_LOADNULLS, 2, 3);
    s.I(_OP_FOREACH, 1, 3, 2).I(_OP_POSTFOREACH, 1, 3).I(_OP_ARITH, 5, 3, 5, '+').I(_OP_JMP, 0, -4);
    if (resumeAfter) s.I(_OP_RESUME, 6, 1);
    s.I(_OP_RETURN, 1, 5);
    return {g.Closure(ss), s.Closure(ss)};
}
} // namespace

TEST_F(VmTest, GeneratorsIterateAndDie)
{
    GenPrograms p = MakeGen(this, ss, false);
    SetRoot("gen", p.gen);
    EXPECT_TRUE(Same(Call(p.sum, {}), I(30)));
    GenPrograms q = MakeGen(this, ss, true);
    EXPECT_EQ(Err(q.sum, {}), "resuming dead generator");

    // From native code a generator function gives the generator without running its body.
    SQObjectPtr g = Call(p.gen, {});
    ASSERT_EQ(g._type, OT_GENERATOR);
    EXPECT_EQ(_generator(g)->_state, SQGenerator::eSuspended);

    Asm y;
    y.I(_OP_LOADINT, 1, 1).I(_OP_YIELD, 1, 1);
    // A function not marked as a generator is refused when it yields.
    EXPECT_EQ(Err(y.Closure(ss), {}), "trying to yield a 'generator',only genenerator can be yielded");
    Asm r;
    r.I(_OP_LOADINT, 1, 1).I(_OP_RESUME, 2, 1);
    // RESUME on a value that is not a generator is refused, and the message names the type.
    EXPECT_EQ(Err(r.Closure(ss), {}), "trying to resume a 'integer',only genenerator can be resumed");
}

TEST_F(VmTest, GeneratorKeepsItsTrapAcrossYield)
{
    // gen: try { yield 1; throw "x" } catch (e) { yield e }
    Asm g;
    g.generator = true;
    g.stacksize = 4;
    // The handler starts at YIELD 1, 2, which yields the caught error from R2. The trap is set
    // before the first yield and must still apply when "x" is thrown after the generator is
    // resumed.
    g.I(_OP_PUSHTRAP, 2, 4).I(_OP_LOADINT, 1, 1).I(_OP_YIELD, 1, 1).I(_OP_LOAD, 1, g.K(S("x"))).I(_OP_THROW, 1);
    g.I(_OP_YIELD, 1, 2).I(_OP_RETURN, kNone, 0);
    SetRoot("gen", g.Closure(ss));
    // The driver resumes with two values on its stack, so the generator runs at another depth than
    // where it was created.
    Asm s;
    s.stacksize = 10;
    // The first RESUME receives 1. The second runs the throw, and its R4 receives "x" from the
    // trap's yield.
    s.I(_OP_PREPCALLK, 1, s.K(S("gen")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_RESUME, 3, 1);
    s.I(_OP_RESUME, 4, 1).I(_OP_RETURN, 1, 4);
    EXPECT_TRUE(Same(Call(s.Closure(ss), {}), S("x")));
}

TEST_F(VmTest, SuspendAndWakeUp)
{
    SetRoot("susp", Native([](HSQUIRRELVM vm) -> SQInteger { return sq_suspendvm(vm); }));
    Asm f; // return susp() + 1
    f.I(_OP_PREPCALLK, 1, f.K(S("susp")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_LOADINT, 2, 1);
    f.I(_OP_ARITH, 1, 2, 1, '+').I(_OP_RETURN, 1, 1);
    bool ok = false;
    // The call succeeds with the machine suspended. Call skips resetting the stack top in that
    // state so the frame survives.
    Call(f.Closure(ss), {}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    // The pushed 41 becomes susp()'s result, and the function returns 41 + 1 = 42.
    sq_pushinteger(v, 41);
    ASSERT_EQ(sq_wakeupvm(v, SQTrue, SQTrue, SQFalse, SQFalse), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    EXPECT_TRUE(Same(v->Top(), I(42)));
    sq_settop(v, 0);
    // Waking an idle machine is an error.
    EXPECT_EQ(sq_wakeupvm(v, SQFalse, SQFalse, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "cannot resume a vm that is not running any code");

    // Not straight from script code: refused.
    v->Push(Native([](HSQUIRRELVM vm) -> SQInteger { return sq_suspendvm(vm); }));
    sq_pushroottable(v);
    EXPECT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_STREQ(_stringval(v->_lasterror), "cannot suspend through native calls/metamethods");
}

TEST_F(VmTest, ClassCallsConstructor)
{
    SQObjectPtr cls(SQClass::Create(ss, nullptr));
    static int ctorCalls;
    ctorCalls = 0;
    SQObjectPtr plain(SQClass::Create(ss, nullptr));
    // A class without a constructor still yields an instance when called.
    SQObjectPtr inst = Call(plain, {});
    EXPECT_EQ(inst._type, OT_INSTANCE);
    // The native constructor fails unless stack slot 1, `this`, holds the new instance. It is run
    // once by the script CALL and once by Call.
    _class(cls)->NewSlot(ss, S("constructor"), Native([](HSQUIRRELVM vm) -> SQInteger {
        ++ctorCalls;
        return sq_gettype(vm, 1) == OT_INSTANCE ? 0 : -1;
    }), false);
    SetRoot("C", cls);
    Asm f; // return C()
    f.I(_OP_PREPCALLK, 1, f.K(S("C")), 0, 2).I(_OP_CALL, 1, 1, 2, 1).I(_OP_RETURN, 1, 1);
    EXPECT_EQ(Call(f.Closure(ss), {})._type, OT_INSTANCE);
    EXPECT_EQ(Call(cls, {})._type, OT_INSTANCE);
    EXPECT_EQ(ctorCalls, 2);
}

TEST_F(VmTest, DebugHookSeesCallsLinesAndReturns)
{
    static std::string events;
    events.clear();
    v->Push(Native([](HSQUIRRELVM vm) -> SQInteger {
        SQInteger type = 0, line = 0;
        sq_getinteger(vm, 2, &type);
        sq_getinteger(vm, 4, &line);
        events += char(type);
        events += std::to_string(line);
        return 0;
    }));
    sq_setdebughook(v);
    Asm f;
    f.I(_OP_LINE, 0, 12).I(_OP_LINE, 0, 13).I(_OP_RETURN, kNone, 0);
    Call(f.Closure(ss), {});
    EXPECT_EQ(events, "c0l12l13r0");
}

TEST_F(VmTest, OutOfMemoryBecomesAScriptError)
{
    // Allocate tables until the hooks refuse: the error reaches the caller, the machine stays usable.
    Asm f;
    // The loop never ends on its own. Each new table is appended to the array, so every allocation
    // stays reachable until one fails.
    f.I(_OP_NEWARRAY, 1, 0).I(_OP_NEWTABLE, 2, 0).I(_OP_APPENDARRAY, 1, 2).I(_OP_JMP, 0, -3);
    ss->_alloc_ctx->failAfterAllocations = 200;
    EXPECT_EQ(Err(f.Closure(ss), {}), "out of memory");
    // Set back to -1 so the later checks can allocate.
    ss->_alloc_ctx->failAfterAllocations = -1;
    EXPECT_EQ(v->_callsstacksize, 0);
    EXPECT_EQ(v->_nnativecalls, 0);
    // A fresh function still runs, so the failed allocation left the machine usable.
    EXPECT_TRUE(Same(Call(BinaryFn(ss, _OP_ARITH, '+'), {I(1), I(2)}), I(3)));
}
