// The edit box (editbox.nut) with texts of 1,000, 10,000 and 100,000 bytes: setting the text (measuring its
// caret positions), pasting it from the clipboard, typing it as one text input, and painting the focused
// field with the whole text selected and the caret at its end. Each costs in proportion to the text's
// length at most: the time per byte (the "per_byte" counter) does not grow from one size to the next.

#include "bench/EmbeddedGui.h"
#include "bench/QuietOs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench_support::QuietOs;
using bench_support::runScript;

// The GUI with its focused field; the long text of the benchmark's size is in ::longText, on the
// clipboard and in text.
struct Field {
    QuietOs os;
    Toolkit::PluginGuiSquirrel* gui = bench_support::makeEmbeddedGui();
    std::string text;

    explicit Field(benchmark::State& state)
    {
        gui->init(nullptr, &os);
        if (!runScript(gui, "makeLongText(" + std::to_string(state.range(0)) + "); ::setClipboardText(::longText)"))
            state.SkipWithError("the field's script failed");
        text = os.clipboard;
        gui->paint(0);
    }
    ~Field() { gui->release(); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // After the runs: the field must hold the whole text, and the time is counted per byte.
    void finish(benchmark::State& state)
    {
        if (!runScript(gui, "if (box.text != ::longText) throw \"the field lost text\""))
            state.SkipWithError("the field does not hold the whole text");
        state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
        state.counters["per_byte"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

// One script operation of editbox.nut per run: setLongText (the text set as a whole, as a field opens on a
// value) or pasteLongText (Control+V into the empty field).
void BM_EditBoxScript(benchmark::State& state, const char* operation)
{
    Field f(state);
    for (auto _ : state)
        runScript(f.gui, operation);
    f.finish(state);
}

void BM_EditBoxTypeAtOnce(benchmark::State& state)
{
    Field f(state);
    for (auto _ : state) {
        runScript(f.gui, "box.text = \"\"");
        f.gui->textInput(0, f.text.c_str());
    }
    f.finish(state);
}

void BM_EditBoxPaint(benchmark::State& state)
{
    Field f(state);
    runScript(f.gui, "setLongText(); box.selection = [0, ::longText.len()]");
    for (auto _ : state) {
        runScript(f.gui, "box.update()");
        f.gui->paint(0);
    }
    f.finish(state);
}

void textSizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("bytes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_EditBoxScript, SetText, "setLongText()")->Apply(textSizes);
BENCHMARK_CAPTURE(BM_EditBoxScript, Paste, "pasteLongText()")->Apply(textSizes);
BENCHMARK(BM_EditBoxTypeAtOnce)->Apply(textSizes);
BENCHMARK(BM_EditBoxPaint)->Apply(textSizes);

} // namespace

BENCHMARK_MAIN();
