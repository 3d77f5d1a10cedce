// Nanoseconds per loop iteration and per instruction of hand-assembled loops: integer and float
// arithmetic, script-to-script calls, method calls, native calls and metamethod dispatch. Each loop is
// also run by the lua5.4 program as the same while loop; the counters show both and their ratio.

#include "script_engine/SqApi.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"
#include "tests/script_engine_vm/Assembler.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <ctime>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr SQInteger kLoops = 100000;

struct Program {
    const char* name;
    int instructionsPerLoop;
    const char* lua; // the loop body in Lua; s is the accumulator, i the counter, n the bound
    const char* luaSetup;
};

// The Lua figure for a loop, measured once per run.
double LuaNsPerLoop(const Program& p)
{
    static std::map<std::string, double> cache;
    auto it = cache.find(p.name);
    if (it != cache.end()) return it->second;
    const long n = 5000000;
    std::string script = std::string(p.luaSetup) + " local n=" + std::to_string(n) +
        " local s=0 local i=0 local t=os.clock() while i<n do " + p.lua +
        " i=i+1 end io.write(string.format('%.3f', (os.clock()-t)*1e9/n))";
    std::string cmd = "lua5.4 -e \"" + script + "\" 2>/dev/null";
    double ns = -1;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[64] = {};
        if (fgets(buf, sizeof(buf), f)) ns = std::strtod(buf, nullptr);
        pclose(f);
    }
    cache[p.name] = ns;
    return ns;
}

double ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

struct Machine {
    Machine() : v(sq_open(1024, 1 << 20, 1 << 20)), ss(v->_sharedstate) {}
    ~Machine() { sq_close(v); }
    SQObjectPtr S(const char* s) { return SQStr(ss, s); }
    void Root(const char* name, const SQObject& o) { _table(v->_roottable)->NewSlot(S(name), o); }
    HSQUIRRELVM v;
    SQSharedState* ss;
};

// function(n): s = 0; i = 0; while (i < n) { <body writing s>; i++ } return s
// Registers: R1 n, R2 i, R3 s, R4 condition, R5.. free for the body.
SQObjectPtr Loop(Machine& m, const std::vector<SQInstruction>& prologue, const std::vector<SQInstruction>& body,
    std::vector<SQObjectPtr> lits, bool floatAccumulator)
{
    Asm a;
    a.nparams = 2;
    a.stacksize = 12;
    a.lits = std::move(lits);
    a.I(_OP_LOADINT, 2, 0);
    if (floatAccumulator) a.I(_OP_LOADFLOAT, 3, std::bit_cast<int32_t>(0.0f));
    else a.I(_OP_LOADINT, 3, 0);
    for (const SQInstruction& i : prologue) a.code.push_back(i);
    const int32_t loopStart = int32_t(a.code.size());
    a.I(_OP_CMP, 4, 1, 2, CMP_L).I(_OP_JZ, 4, int32_t(body.size()) + 2);
    for (const SQInstruction& i : body) a.code.push_back(i);
    a.I(_OP_INCL, 2, 2, 0, 1);
    a.I(_OP_JMP, 0, loopStart - int32_t(a.code.size()) - 1);
    a.I(_OP_RETURN, 1, 3);
    return a.Closure(m.ss);
}

void Run(benchmark::State& state, Machine& m, const SQObjectPtr& fn, const Program& p)
{
    SQInteger iterations = 0;
    // CPU time of this thread, as the Lua side measures with os.clock: the machine is shared.
    const double start = ThreadCpuNs();
    for (auto _ : state) {
        m.v->Push(fn);
        sq_pushroottable(m.v);
        sq_pushinteger(m.v, kLoops);
        if (sq_call(m.v, 2, SQTrue, SQFalse) != SQ_OK) {
            state.SkipWithError(_stringval(m.v->_lasterror));
            break;
        }
        benchmark::DoNotOptimize(m.v->Top()._unVal.raw);
        sq_settop(m.v, 0);
        ++iterations;
    }
    const double ns = ThreadCpuNs() - start;
    const double perLoop = ns / double(iterations * kLoops);
    const double lua = LuaNsPerLoop(p);
    state.counters["ns_per_loop"] = perLoop;
    state.counters["ns_per_instr"] = perLoop / p.instructionsPerLoop;
    state.counters["lua_ns_per_loop"] = lua;
    state.counters["ratio_vs_lua"] = lua > 0 ? perLoop / lua : 0;
}

using In = SQInstruction;
In Op(uint8_t op, int a0 = 0, int32_t a1 = 0, int a2 = 0, int a3 = 0)
{
    return Asm::Make(op, a0, a1, a2, a3);
}

// function(x) { return x + 1 }: the callee of the call loops and the "_add" metamethod.
SQObjectPtr AddOne(Machine& m)
{
    Asm f;
    f.nparams = 2;
    f.I(_OP_LOADINT, 2, 1).I(_OP_ARITH, 2, 2, 1, '+').I(_OP_RETURN, 1, 2);
    return f.Closure(m.ss);
}

void BM_IntegerLoop(benchmark::State& state)
{
    Machine m;
    static const Program p{"int", 5, "s=s+i", ""};
    Run(state, m, Loop(m, {}, {Op(_OP_ARITH, 3, 2, 3, '+')}, {}, false), p);
}
BENCHMARK(BM_IntegerLoop);

void BM_FloatLoop(benchmark::State& state)
{
    Machine m;
    static const Program p{"float", 6, "s=s*0.5+1.5", "s=0.0"};
    Run(state, m,
        Loop(m, {Op(_OP_LOADFLOAT, 5, std::bit_cast<int32_t>(0.5f)), Op(_OP_LOADFLOAT, 6, std::bit_cast<int32_t>(1.5f))},
            {Op(_OP_ARITH, 7, 5, 3, '*'), Op(_OP_ARITH, 3, 6, 7, '+')}, {}, true),
        p);
}
BENCHMARK(BM_FloatLoop);

void BM_ScriptCall(benchmark::State& state)
{
    Machine m;
    m.Root("f", AddOne(m));
    static const Program p{"call", 10, "s=f(s)", "function f(x) return x+1 end"};
    Run(state, m, Loop(m, {}, {Op(_OP_PREPCALLK, 5, 0, 0, 6), Op(_OP_MOVE, 7, 3), Op(_OP_CALL, 3, 5, 6, 2)}, {m.S("f")}, false), p);
}
BENCHMARK(BM_ScriptCall);

void BM_MethodCall(benchmark::State& state)
{
    Machine m;
    SQObjectPtr cls(SQClass::Create(m.ss, nullptr));
    _class(cls)->NewSlot(m.ss, m.S("m"), AddOne(m), false);
    m.Root("obj", SQObjectPtr(_class(cls)->CreateInstance()));
    static const Program p{"method", 10, "s=o:m(s)", "local o=setmetatable({},{__index={m=function(self,x) return x+1 end}})"};
    Run(state, m,
        Loop(m, {Op(_OP_LOADROOTTABLE, 8), Op(_OP_GETK, 9, 1, 8)},
            {Op(_OP_PREPCALLK, 5, 0, 9, 6), Op(_OP_MOVE, 7, 3), Op(_OP_CALL, 3, 5, 6, 2)}, {m.S("m"), m.S("obj")}, false),
        p);
}
BENCHMARK(BM_MethodCall);

void BM_NativeCall(benchmark::State& state)
{
    Machine m;
    SQObjectPtr nat(SQNativeClosure::Create(m.ss, [](HSQUIRRELVM v) -> SQInteger {
        sq_push(v, 2);
        return 1;
    }));
    m.Root("nat", nat);
    static const Program p{"native", 7, "s=nat(s)", "nat=math.abs"};
    Run(state, m, Loop(m, {}, {Op(_OP_PREPCALLK, 5, 0, 0, 6), Op(_OP_MOVE, 7, 3), Op(_OP_CALL, 3, 5, 6, 2)}, {m.S("nat")}, false), p);
}
BENCHMARK(BM_NativeCall);

void BM_MetamethodAdd(benchmark::State& state)
{
    Machine m;
    SQObjectPtr del(SQTable::Create(m.ss, 0)), mo(SQTable::Create(m.ss, 0));
    _table(del)->NewSlot(m.S("_add"), AddOne(m));
    _table(mo)->SetDelegate(_table(del));
    m.Root("mo", mo);
    static const Program p{"metamethod", 8, "s=mo+s", "local mo=setmetatable({},{__add=function(a,b) return b+1 end})"};
    Run(state, m, Loop(m, {Op(_OP_LOADROOTTABLE, 8), Op(_OP_GETK, 9, 0, 8)}, {Op(_OP_ARITH, 3, 3, 9, '+')}, {m.S("mo")}, false), p);
}
BENCHMARK(BM_MetamethodAdd);

} // namespace

BENCHMARK_MAIN();
