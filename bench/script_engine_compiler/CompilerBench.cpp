// Compile speed in lines per second on a synthetic script of typical GUI code, and load speed of a
// compiled stream of several megabytes made from the same kind of code.

#include "script_engine/SqApi.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One block of 12 lines: a class with methods, a table, loops, calls and string literals.
std::string SyntheticScript(int blocks, int* lines)
{
    std::string s;
    for (int i = 0; i < blocks; ++i) {
        const std::string n = std::to_string(i);
        // Appending the block number to the class and global names keeps every block's names
        // distinct, and i % 10 varies the last digit of the colour literal.
        s += "class Widget" + n + " extends Base {\n"
             "    width = 10; height = 20; name = \"widget" + n + "\"\n"
             "    constructor(owner, options = null) { this.owner = owner; if (options) apply(options) }\n"
             "    function paint(painter) {\n"
             "        var r = { x = 0, y = 0, w = width, h = height, colour = 0xFF2040" + std::to_string(i % 10) + " }\n"
             "        for (var k = 0; k < 4; k++) painter.line(r.x + k, r.y, r.w - k * 2.5, r.h)\n"
             "        foreach (i, child in children) { if (child.visible && !child.hidden) child.paint(painter) }\n"
             "        return r.w * r.h\n"
             "    }\n"
             "    function onClick(x, y) { switch (mode) { case 1: toggle(); break; default: emit(\"clicked\", x, y) } }\n"
             "}\n"
             "::widgets" + n + " := [Widget" + n + ", \"label " + n + "\", 1.5, -3];\n";
    }
    *lines = blocks * 12;
    return s;
}

// Write callback for sq_writeclosure: each chunk it is handed is appended to the vector behind the
// user pointer, and returning the full size reports every byte as taken.
SQInteger WriteToVector(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* out = static_cast<std::vector<char>*>(up);
    out->insert(out->end(), static_cast<char*>(data), static_cast<char*>(data) + size);
    return size;
}

// Read cursor over a serialized stream; pos counts the bytes already handed out and stays at or
// below the vector's size.
struct Feed {
    const std::vector<char>* bytes;
    size_t pos;
};

SQInteger ReadFromVector(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* f = static_cast<Feed*>(up);
    // The copy is clamped to what remains: with 10 bytes left and 4096 asked for, 10 are copied,
    // and at the end 0 is returned.
    const size_t left = f->bytes->size() - f->pos;
    const size_t n = left < size_t(size) ? left : size_t(size);
    std::memcpy(data, f->bytes->data() + f->pos, n);
    f->pos += n;
    return SQInteger(n);
}

void CompileSpeed(benchmark::State& state)
{
    int lines = 0;
    const std::string text = SyntheticScript(int(state.range(0)), &lines);
    HSQUIRRELVM v = sq_open(1024, 4096, 0);
    for (auto _ : state) {
        // A successful compile leaves the closure on the VM stack; the pop below keeps the stack
        // from growing by one each iteration.
        if (sq_compilebuffer(v, text.data(), SQInteger(text.size()), "bench.nut", SQFalse) != SQ_OK) {
            state.SkipWithError("compile failed");
            break;
        }
        sq_pop(v, 1);
    }
    sq_close(v);
    // kIsRate divides the total by elapsed time, giving lines per second; Arg(100) compiles 1200
    // lines per iteration.
    state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(text.size()) * int64_t(state.iterations()));
}
// Args are block counts: 100 blocks give 1200 lines, 1000 blocks give 12000.
BENCHMARK(CompileSpeed)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void LoadLargeStream(benchmark::State& state)
{
    int lines = 0;
    const std::string text = SyntheticScript(int(state.range(0)), &lines);
    HSQUIRRELVM v = sq_open(1024, 4096, 0);
    std::vector<char> stream;
    // The script is compiled and serialized once, outside the timed loop, so only loading is
    // measured.
    if (sq_compilebuffer(v, text.data(), SQInteger(text.size()), "bench.nut", SQFalse) != SQ_OK ||
        sq_writeclosure(v, WriteToVector, &stream) != SQ_OK) {
        state.SkipWithError("could not make the stream");
        // The VM is closed on this early return as well.
        sq_close(v);
        return;
    }
    sq_pop(v, 1);
    for (auto _ : state) {
        // A fresh Feed each iteration restarts reading at byte 0 of the same stream.
        Feed feed{&stream, 0};
        if (sq_readclosure(v, ReadFromVector, &feed) != SQ_OK) {
            state.SkipWithError("load failed");
            break;
        }
        sq_pop(v, 1);
    }
    sq_close(v);
    // Stream size in millions of bytes.
    state.counters["stream MB"] = double(stream.size()) / 1e6;
    state.SetBytesProcessed(int64_t(stream.size()) * int64_t(state.iterations()));
}
BENCHMARK(LoadLargeStream)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
