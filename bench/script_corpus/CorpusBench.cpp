// One tick of the corpus's widget tree (gui_tree.nut builds it and ticks 30 frames first); the frame
// budget at 60 frames per second is 16.7 ms.

#include "script_engine/SqCompiler.h"
#include "tools/sqrun/ScriptRunner.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

void Discard(const char*) {}
void DiscardPrint(HSQUIRRELVM, const SQChar*, ...) {}

void BM_GuiTreeTick(benchmark::State& state)
{
    std::ifstream in(HQZ_CORPUS_DIR "/gui_tree.nut", std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    source += "\nrootWidget := root\n";
    HSQUIRRELVM v = sqrun::OpenMachine<Discard>(DiscardPrint);
    if (!v || sq_compilebuffer(v, source.data(), SQInteger(source.size()), "gui_tree.nut", SQTrue) != SQ_OK) {
        state.SkipWithError("cannot compile gui_tree.nut");
        return;
    }
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, "rootWidget", -1);
    sq_get(v, -2); // the root widget
    sq_pushstring(v, "tick", -1);
    sq_get(v, -2); // its tick method
    SQInteger frame = 31;
    for (auto _ : state) {
        sq_push(v, -1);
        sq_push(v, -3);
        sq_pushinteger(v, frame++);
        if (sq_call(v, 2, SQFalse, SQTrue) != SQ_OK) {
            state.SkipWithError("tick failed");
            break;
        }
        sq_pop(v, 1);
    }
    sq_close(v);
}
BENCHMARK(BM_GuiTreeTick)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
