// Per-operation cost of tables and arrays, bytes per table and per instance, and collector time against
// the number of live objects; std::unordered_map and std::vector doing the same work give the scale.

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Owns one allocator context and one shared state made from it; the destructor destroys the shared
// state before the context, the reverse of creation.
struct Engine {
    Engine() : ctx(SQAllocatorContext::Create(1 << 20, 1 << 20)), ss(SQSharedState::Create(ctx)) {}
    ~Engine()
    {
        SQSharedState::Destroy(ss);
        SQAllocatorContext::Destroy(ctx);
    }
    SQAllocatorContext* ctx;
    SQSharedState* ss;
};

// Builds n distinct member names whose numbers step by 7919, e.g. i = 2 gives "member_15838"; the
// same list feeds the table and the std::unordered_map so both hash identical keys.
std::vector<std::string> Names(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("member_" + std::to_string(i * 7919));
    return names;
}

// ---- tables ----

void BM_TableInsertInt(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    for (auto _ : state) {
        // A fresh empty table each iteration, so the timing includes every growth from size 0 up
        // to n slots.
        SQObjectPtr t(SQTable::Create(e.ss, 0));
        for (SQInteger i = 0; i < n; ++i) _table(t)->NewSlot(SQObjectPtr(i), SQObjectPtr(i));
        // Reading the slot count keeps the inserts from being discarded; SetItemsProcessed below
        // turns the time into a cost per insert.
        benchmark::DoNotOptimize(_table(t)->CountUsed());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdMapInsertInt(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        // Built anew each iteration like the table above, so both pay for growth from empty.
        std::unordered_map<int32_t, int32_t> m;
        for (int32_t i = 0; i < n; ++i) m[i] = i;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TableLookupString(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    const auto names = Names(n);
    // Key strings are made once outside the timed loop and kept alive in this vector, so the loop
    // measures only the n Get calls per iteration.
    std::vector<SQObjectPtr> keys;
    SQObjectPtr t(SQTable::Create(e.ss, 0));
    for (int i = 0; i < n; ++i) {
        keys.push_back(SQStr(e.ss, names[size_t(i)].c_str()));
        _table(t)->NewSlot(keys.back(), SQObjectPtr(SQInteger(i)));
    }
    SQObjectPtr v;
    for (auto _ : state) {
        for (const SQObjectPtr& k : keys) {
            _table(t)->Get(k, v);
            benchmark::DoNotOptimize(v._unVal.raw);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdMapLookupString(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = Names(n);
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < n; ++i) m[names[size_t(i)]] = i;
    for (auto _ : state) {
        // find is dereferenced without a check; that holds only because every name in the list was
        // inserted just above.
        for (const std::string& k : names) benchmark::DoNotOptimize(m.find(k)->second);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_TableInsertRemoveString(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    const auto names = Names(n);
    std::vector<SQObjectPtr> keys;
    for (const auto& name : names) keys.push_back(SQStr(e.ss, name.c_str()));
    // One table reused across iterations: each round inserts all n keys and then removes them all,
    // so it starts every round empty but keeps whatever node storage it grew.
    SQObjectPtr t(SQTable::Create(e.ss, 0));
    for (auto _ : state) {
        for (const SQObjectPtr& k : keys) _table(t)->NewSlot(k, k);
        for (const SQObjectPtr& k : keys) _table(t)->Remove(k);
    }
    // Counted as 2n items because each round does n inserts and n removes.
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_StdMapInsertRemoveString(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = Names(n);
    std::unordered_map<std::string, std::string> m;
    for (auto _ : state) {
        for (const auto& k : names) m[k] = k;
        for (const auto& k : names) m.erase(k);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

// ---- arrays ----

// Appends copy values that already sit in memory, as the machine's registers do.
std::vector<SQObjectPtr> IntegerValues(int n)
{
    std::vector<SQObjectPtr> values;
    for (SQInteger i = 0; i < n; ++i) values.emplace_back(i);
    return values;
}

void BM_ArrayAppend(benchmark::State& state)
{
    Engine e;
    const auto values = IntegerValues(int(state.range(0)));
    for (auto _ : state) {
        // A new zero-sized array each iteration, so append cost includes the array's growth.
        SQObjectPtr a(SQArray::Create(e.ss, 0));
        for (const SQObjectPtr& v : values) _array(a)->Append(v);
        benchmark::DoNotOptimize(_array(a)->Size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdVectorAppend(benchmark::State& state)
{
    const auto values = IntegerValues(int(state.range(0)));
    for (auto _ : state) {
        // No reserve, to match the array that also starts at size 0.
        std::vector<SQObjectPtr> v;
        for (const SQObjectPtr& value : values) v.push_back(value);
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayIndex(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    SQObjectPtr a(SQArray::Create(e.ss, n));
    SQObjectPtr v;
    for (auto _ : state) {
        for (SQInteger i = 0; i < n; ++i) {
            _array(a)->Get(i, v);
            benchmark::DoNotOptimize(v._unVal.raw);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVectorIndex(benchmark::State& state)
{
    const int n = int(state.range(0));
    // n default-constructed values; the copy assignment in the loop stands in for the array's Get
    // writing into v.
    std::vector<SQObjectPtr> vec(static_cast<size_t>(n));
    SQObjectPtr v;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            v = vec[size_t(i)];
            benchmark::DoNotOptimize(v._unVal.raw);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- sizes ----

// Bytes handed out for one table of n string slots (header + node array) and one std::unordered_map
// of the same slots (counted through its allocator), reported as counters.
size_t gStdBytes = 0;
// Adds the bytes of every allocation to gStdBytes and never subtracts on deallocate, so the total
// is bytes handed out since the last reset, e.g. allocate(3) of a 16-byte T adds 48. Equality is
// always true and the converting constructor lets the map rebind it to its node and bucket types.
template <typename T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <typename U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n)
    {
        gStdBytes += n * sizeof(T);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    bool operator==(const CountingAllocator&) const { return true; }
};

void BM_BytesPerTable(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    const auto names = Names(n);
    std::vector<SQObjectPtr> keys;
    for (const auto& name : names) keys.push_back(SQStr(e.ss, name.c_str()));
    double tableBytes = 0, stdBytes = 0;
    for (auto _ : state) {
        SQObjectPtr t(SQTable::Create(e.ss, 0));
        for (const SQObjectPtr& k : keys) _table(t)->NewSlot(k, SQObjectPtr(SQInteger(1)));
        // Header plus node array only; the key strings are shared with the std map below and
        // counted by neither figure.
        tableBytes = double(sizeof(SQTable) + size_t(_table(t)->NodeCount()) * sizeof(SQTable::_HashNode));

        // Reset right before building the map so the count covers this map's allocations alone.
        gStdBytes = 0;
        using Map = std::unordered_map<const void*, SQObject, std::hash<const void*>, std::equal_to<const void*>,
            CountingAllocator<std::pair<const void* const, SQObject>>>;
        Map m;
        // Keyed by the string object's pointer with an integer 1 value, mirroring the table's
        // slots without copying string bytes.
        for (const SQObjectPtr& k : keys) m[k._unVal.pRefCounted] = SQObject{OT_INTEGER, {1}};
        stdBytes = double(sizeof(Map) + gStdBytes);
    }
    // Set once after the loop from the last iteration; every iteration builds the same contents.
    state.counters["table_bytes"] = tableBytes;
    state.counters["std_map_bytes"] = stdBytes;
}

void BM_BytesPerInstance(benchmark::State& state)
{
    Engine e;
    const int fields = int(state.range(0));
    SQObjectPtr c(SQClass::Create(e.ss, nullptr));
    const auto names = Names(fields);
    // Gives the class `fields` slots, each holding integer 0; Arg(0) measures an instance of a
    // class with no members.
    for (const auto& name : names) _class(c)->NewSlot(e.ss, SQStr(e.ss, name.c_str()), SQObjectPtr(SQInteger(0)), false);
    double bytes = 0;
    for (auto _ : state) {
        SQObjectPtr i(_class(c)->CreateInstance());
        // The instance's recorded _memsize is reported as its byte size.
        bytes = double(_instance(i)->_memsize);
    }
    state.counters["instance_bytes"] = bytes;
}

// ---- collector ----

// One collection with n live tables (each holding an array) reachable from the registry.
void BM_CollectLiveObjects(benchmark::State& state)
{
    Engine e;
    const int n = int(state.range(0));
    // Each table holds one array, so n = 1000 gives 500 tables plus 500 arrays, n live objects
    // besides the root array.
    SQObjectPtr root(SQArray::Create(e.ss, 0));
    for (int i = 0; i < n / 2; ++i) {
        SQObjectPtr t(SQTable::Create(e.ss, 0));
        _table(t)->NewSlot(SQObjectPtr(SQInteger(0)), SQObjectPtr(SQArray::Create(e.ss, 0)));
        _array(root)->Append(t);
    }
    // The registry slot makes the whole structure reachable, so every collection has to visit all
    // of it instead of freeing it.
    _table(e.ss->_registry)->NewSlot(SQStr(e.ss, "root"), root);
    // The set of live objects is the same on every call, so each timed collection does the same
    // work.
    for (auto _ : state) benchmark::DoNotOptimize(e.ss->CollectGarbage(nullptr));
    // Items are the n objects, giving collector time per live object.
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_TableInsertInt)->Arg(16)->Arg(1024);
BENCHMARK(BM_StdMapInsertInt)->Arg(16)->Arg(1024);
BENCHMARK(BM_TableLookupString)->Arg(16)->Arg(1024);
BENCHMARK(BM_StdMapLookupString)->Arg(16)->Arg(1024);
BENCHMARK(BM_TableInsertRemoveString)->Arg(16)->Arg(1024);
BENCHMARK(BM_StdMapInsertRemoveString)->Arg(16)->Arg(1024);
BENCHMARK(BM_ArrayAppend)->Arg(1024);
BENCHMARK(BM_StdVectorAppend)->Arg(1024);
BENCHMARK(BM_ArrayIndex)->Arg(1024);
BENCHMARK(BM_StdVectorIndex)->Arg(1024);
// Arg(0) reports an empty table's header and an empty map as the baseline for 8 and 100 slots.
BENCHMARK(BM_BytesPerTable)->Arg(0)->Arg(8)->Arg(100);
BENCHMARK(BM_BytesPerInstance)->Arg(0)->Arg(10);
BENCHMARK(BM_CollectLiveObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
