// The edit box (editbox.nut) with texts of 1,000, 10,000 and 100,000 bytes: setting the text (measuring its
// caret positions), pasting it from the clipboard, typing it as one text input, and painting the focused
// field with the whole text selected. Each costs in proportion to the text's length: the time per byte
// (the "per_byte" counter) stays about the same from one size to the next.

#include "bench/QuietOs.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include <benchmark/benchmark.h>

#include <string>

extern const unsigned char hqzGuiScript_start[];
extern const unsigned long long hqzGuiScript_size;

namespace {

using bench_support::QuietOs;

bool runScript(Toolkit::PluginGuiSquirrel* gui, const std::string& code)
{
    return Toolkit::PluginGuiSquirrel::runScriptBuffer(gui->getVm(), code.data(), int(code.size()), false, true) == 0;
}

// The GUI with its focused field, and the long text of the benchmark's size in ::longText and in text.
struct Field {
    QuietOs os;
    Toolkit::PluginGuiSquirrel* gui = nullptr;
    std::string text;

    explicit Field(benchmark::State& state)
    {
        gui = new Toolkit::PluginGuiSquirrel(hqzGuiScript_start, int(hqzGuiScript_size), false);
        gui->init(nullptr, &os);
        if (!runScript(gui, "makeLongText(" + std::to_string(state.range(0)) + "); ::setClipboardText(::longText)"))
            state.SkipWithError("the field's script failed");
        text = os.clipboard;
        gui->paint(0);
    }
    ~Field() { gui->release(); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    void checkLength(benchmark::State& state)
    {
        if (!runScript(gui, "if (box.text != ::longText) throw \"the field does not hold the whole text\""))
            state.SkipWithError("the field does not hold the whole text");
    }
};

void countBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["per_byte"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EditBoxSetText(benchmark::State& state)
{
    Field f(state);
    for (auto _ : state)
        runScript(f.gui, "setLongText()");
    f.checkLength(state);
    countBytes(state);
}

void BM_EditBoxPaste(benchmark::State& state)
{
    Field f(state);
    for (auto _ : state)
        runScript(f.gui, "pasteLongText()");
    f.checkLength(state);
    countBytes(state);
}

void BM_EditBoxTypeAtOnce(benchmark::State& state)
{
    Field f(state);
    for (auto _ : state) {
        runScript(f.gui, "box.text = \"\"");
        f.gui->textInput(0, f.text.c_str());
    }
    f.checkLength(state);
    countBytes(state);
}

// Painting the field after it changed, the whole text selected (as a field opens) and the caret at its end.
void BM_EditBoxPaint(benchmark::State& state)
{
    Field f(state);
    runScript(f.gui, "setLongText(); box.selection = [0, ::longText.len()]");
    for (auto _ : state) {
        runScript(f.gui, "box.update()");
        f.gui->paint(0);
    }
    countBytes(state);
}

void textSizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("bytes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EditBoxSetText)->Apply(textSizes);
BENCHMARK(BM_EditBoxPaste)->Apply(textSizes);
BENCHMARK(BM_EditBoxTypeAtOnce)->Apply(textSizes);
BENCHMARK(BM_EditBoxPaint)->Apply(textSizes);

} // namespace

BENCHMARK_MAIN();
