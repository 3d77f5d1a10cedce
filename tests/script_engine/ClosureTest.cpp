/*
 * Checks how closures are made from function prototypes: SQClosure::Capture copies every captured
 * value and default parameter at creation, and on failure reports why and leaves no closure
 * behind. Each captured value is a frame register, an outer value of the creating closure, or a
 * global looked up by name. Also covers native closures' starting settings and Clone, and a
 * prototype's line and local-variable lookup by instruction. The fixture's prototype has three
 * outer values and one default parameter, and Capture looks symbols up in a globals table the
 * fixture owns.
 */
#include "EngineFixture.h"

#include "script_engine/SqClosure.h"
#include "script_engine/SqTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Closures : public EngineTest {
protected:
    // A prototype capturing local register 1, the creator's outer value 0 and the global "g", with one
    // default parameter taken from register 2.
    SQObjectPtr MakeProto(const char* symbol = "g")
    {
        SQFunctionProto* p = SQFunctionProto::Create(ctx_, 1, 0, 2, 0, 3, 0, 0, 1);
        SQObjectPtr holder(p);
        // For otLOCAL the source is a register index in the frame, for otOUTER an index into the
        // creator's outer values, for otSYMBOL the name to look up.
        p->_outervalues[0]._type = otLOCAL;
        p->_outervalues[0]._src = SQInteger(1);
        p->_outervalues[1]._type = otOUTER;
        p->_outervalues[1]._src = SQInteger(0);
        p->_outervalues[2]._type = otSYMBOL;
        p->_outervalues[2]._src = Str(symbol);
        // The default parameter is read from register 2, which the test fills with "default".
        p->_defaultparams[0] = 2;
        return holder;
    }

    SQClosure::CaptureResult Capture(const SQObjectPtr& proto, std::vector<SQObjectPtr>& frame, const SQClosure* creator,
        SQObjectPtr& out, SQObjectPtr& missing)
    {
        SQTable* globals = _table(globals_);
        // A false result from the globals table makes Capture report MissingSymbol.
        auto lookup = [globals](const SQObject& name, SQObjectPtr& value) { return globals->Get(name, value); };
        // The frame size is passed so a register beyond it can be rejected.
        return SQClosure::Capture(ss_, _funcproto(proto), frame.data(), SQInteger(frame.size()), creator, lookup, out, missing);
    }

    SQObjectPtr globals_{SQTable::Create(ss_, 0)};
};

TEST_F(Closures, CaptureCopiesValuesAtCreation)
{
    _table(globals_)->NewSlot(Str("g"), Str("global"));
    SQObjectPtr proto = MakeProto();
    SQObjectPtr creatorHolder(SQClosure::Create(ss_, _funcproto(proto)));
    SQClosure* creator = _closure(creatorHolder);
    // The creator's outer value 0 is 100, which the otOUTER entry copies.
    creator->_outervalues.push_back(SQObjectPtr(SQInteger(100)));

    std::vector<SQObjectPtr> frame(3);
    frame[2] = Str("default");
    std::vector<SQObjectPtr> made;
    for (SQInteger i = 0; i < 3; ++i) {
        frame[1] = i; // the loop variable
        SQObjectPtr c, missing;
        ASSERT_EQ(Capture(proto, frame, creator, c, missing), SQClosure::CaptureResult::Ok);
        made.push_back(c);
    }
    // Changing the register, the creator's outer value and the global afterwards must not reach
    // the closures: they keep 0, 1, 2, then 100 and "global".
    frame[1] = SQInteger(42);
    creator->_outervalues[0] = SQInteger(-1);
    _table(globals_)->Set(Str("g"), SQObjectPtr(SQInteger(0)));

    for (SQInteger i = 0; i < 3; ++i) {
        SQClosure* c = _closure(made[size_t(i)]);
        ASSERT_EQ(c->_outervalues.size(), 3u);
        EXPECT_EQ(c->_outervalues[0]._unVal.nInteger, i) << "each closure keeps its iteration's value";
        EXPECT_EQ(c->_outervalues[1]._unVal.nInteger, 100);
        EXPECT_STREQ(_stringval(c->_outervalues[2]), "global");
        ASSERT_EQ(c->_defaultparams.size(), 1u);
        EXPECT_STREQ(_stringval(c->_defaultparams[0]), "default");
    }
    // Writing the closure's copy leaves the frame register at 42.
    _closure(made[0])->_outervalues[0] = SQInteger(7);
    EXPECT_EQ(frame[1]._unVal.nInteger, 42) << "the closure's copy does not write back";
}

TEST_F(Closures, FailedCaptureMakesNoClosure)
{
    // No global is named "nowhere", so the symbol lookup fails.
    SQObjectPtr proto = MakeProto("nowhere");
    SQObjectPtr creatorHolder(SQClosure::Create(ss_, _funcproto(proto)));
    _closure(creatorHolder)->_outervalues.push_back(SQObjectPtr(SQInteger(1)));
    std::vector<SQObjectPtr> frame(3);
    // Taken before the failures, so the count afterwards shows the partly built closures were
    // freed.
    const int64_t before = BlocksSinceOpen();

    SQObjectPtr c, missing;
    // missing receives the name that could not be found.
    EXPECT_EQ(Capture(proto, frame, _closure(creatorHolder), c, missing), SQClosure::CaptureResult::MissingSymbol);
    EXPECT_TRUE(c.IsNull());
    EXPECT_STREQ(_stringval(missing), "nowhere");

    std::vector<SQObjectPtr> shortFrame(1);
    // The one-register frame fails on the local in register 1, which comes first, before the
    // missing symbol is reached.
    EXPECT_EQ(Capture(proto, shortFrame, _closure(creatorHolder), c, missing), SQClosure::CaptureResult::BadIndex)
        << "a local outside the frame";
    // With a full frame the local succeeds, but the otOUTER entry has no creator to read from.
    EXPECT_EQ(Capture(proto, frame, nullptr, c, missing), SQClosure::CaptureResult::BadIndex) << "an outer value without creator";
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(BlocksSinceOpen(), before) << "the half-built closures were freed";
}

TEST_F(Closures, NativeClosureStartsUncheckedAndClonesItsSettings)
{
    SQFUNCTION fn = [](HSQUIRRELVM) -> SQInteger { return 0; };
    SQObjectPtr n(SQNativeClosure::Create(ss_, fn));
    SQNativeClosure* nc = _nativeclosure(n);
    // A new native closure has no parameter-count check, no type masks, no environment and no
    // name.
    EXPECT_EQ(nc->_nparamscheck, 0);
    EXPECT_TRUE(nc->_typecheck.empty());
    EXPECT_TRUE(nc->_env.IsNull());
    EXPECT_TRUE(nc->_name.IsNull());

    nc->_nparamscheck = -2;
    nc->_typecheck.push_back(-1);
    nc->_outervalues.push_back(Str("up"));
    nc->_name = Str("fn");
    // Clone copies the function, the check count, the type masks, the outer values and the name;
    // the string objects themselves are shared.
    SQObjectPtr copy(nc->Clone());
    SQNativeClosure* cc = _nativeclosure(copy);
    EXPECT_EQ(cc->_function, fn);
    EXPECT_EQ(cc->_nparamscheck, -2);
    EXPECT_EQ(cc->_typecheck.size(), 1u);
    EXPECT_EQ(_string(cc->_outervalues[0]), _string(nc->_outervalues[0]));
    EXPECT_EQ(_string(cc->_name), _string(nc->_name));
}

TEST_F(Closures, PrototypeLinesAndLocals)
{
    // Sized for the ten instructions, three line entries and two locals used below.
    SQObjectPtr holder(SQFunctionProto::Create(ctx_, 10, 0, 0, 0, 0, 3, 2, 0));
    SQFunctionProto* p = _funcproto(holder);
    // Each entry is {line, first instruction}; GetLine gives the line of the last entry starting
    // at or before the instruction, so 3 gives 1, 4 gives 5 and 9 gives 9.
    p->_lineinfos[0] = {1, 0};
    p->_lineinfos[1] = {5, 3};
    p->_lineinfos[2] = {9, 7};
    struct Case {
        int op, line;
    } lines[] = {{0, 1}, {3, 1}, {4, 5}, {7, 5}, {8, 9}, {9, 9}};
    for (const Case& c : lines) EXPECT_EQ(p->GetLine(&p->_instructions[c.op]), c.line) << c.op;

    p->_localvarinfos[0]._name = Str("a");
    p->_localvarinfos[0]._start_op = 0;
    p->_localvarinfos[0]._end_op = 9;
    p->_localvarinfos[1]._name = Str("b");
    p->_localvarinfos[1]._start_op = 4;
    p->_localvarinfos[1]._end_op = 6;
    p->_localvarinfos[1]._pos = 1;
    // GetLocal(register, instruction) finds the variable in that register alive at that
    // instruction: b holds register 1 from 4 to 6.
    EXPECT_STREQ(_stringval(p->GetLocal(1, 5)->_name), "b");
    EXPECT_EQ(p->GetLocal(1, 2), nullptr) << "b is not alive at instruction 2";
    // No variable uses register 5.
    EXPECT_EQ(p->GetLocal(5, 5), nullptr);
}

} // namespace
