// Impulse loading from the embedded pack against a bare libFLAC decode of the same streams (memory in,
// int32 samples out, one pass): the loader's own cost is the difference.

#include "products/stage/VPackData.h"
#include "resources/StagePack.h"

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using hqz::stage::data::VPackData;
namespace ImpulsePack = hqz::stage::data::ImpulsePack;

namespace {

// Built once, on first call, over the embedded bytes and then shared by every benchmark below, so
// that its construction stays out of their timings.
const VPackData& pack()
{
    static const VPackData instance(hqz::resources::stagePack().data(), hqz::resources::stagePack().size());
    return instance;
}

// The entries findImpulses returns for these arguments, looked up once; the one-impulse benchmarks
// take the first of them, so the lookup must find at least one.
const std::vector<const ImpulsePack::Entry*>& position()
{
    static const auto entries = pack().findImpulses(53, 0);
    return entries;
}

// Decoder state handed to the libFLAC callbacks: the stream to read, how far reading has got, and
// the samples written so far.
struct RawDecode
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    std::vector<int32_t> samples;
};

// Hands libFLAC up to *bytes of what remains; for example, 1000 bytes with 900 already read and
// 4096 asked gives 100, and the next call, with nothing left, reports the end of the stream.
FLAC__StreamDecoderReadStatus rawRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& d = *static_cast<RawDecode*>(client);
    const size_t n = std::min(*bytes, d.size - d.position);
    std::memcpy(buffer, d.data + d.position, n);
    d.position += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Appends channel 0 of each decoded block only, growing the sample vector block by block.
FLAC__StreamDecoderWriteStatus rawWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client)
{
    auto& d = *static_cast<RawDecode*>(client);
    d.samples.insert(d.samples.end(), buffer[0], buffer[0] + frame->header.blocksize);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Errors reported during decoding are ignored; only the result of processing to the end is
// checked.
void rawError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Swapping out in and back again reuses its capacity from one call to the next, so after the first
// pass vector growth is no longer timed; returns the sample count.
size_t decodeRaw(const ImpulsePack::Entry& entry, std::vector<int32_t>& out)
{
    RawDecode d{pack().data() + entry.offset + 16, static_cast<size_t>(entry.size), 0, {}};
    d.samples.swap(out);
    d.samples.clear();
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_stream(decoder, rawRead, nullptr, nullptr, nullptr, nullptr, rawWrite, nullptr,
                                     rawError, &d);
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    if (!ok)
        throw std::runtime_error("raw decode failed");
    d.samples.swap(out);
    return out.size();
}

// Times the pack's own loader on one impulse; items count impulses.
void LoadOneImpulse(benchmark::State& state)
{
    const ImpulsePack::Entry& entry = *position()[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(pack().loadImpulse(entry));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Decodes the same impulse with the bare decoder, reusing one sample vector across iterations.
void RawFlacDecodeOneImpulse(benchmark::State& state)
{
    const ImpulsePack::Entry& entry = *position()[0];
    std::vector<int32_t> samples;
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRaw(entry, samples));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Loads every impulse of the position in each iteration, so items count impulses rather than
// iterations.
void LoadPosition(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto* entry : position())
            benchmark::DoNotOptimize(pack().loadImpulse(*entry));
    state.SetItemsProcessed(int64_t(state.iterations() * position().size()));
}

void RawFlacDecodePosition(benchmark::State& state)
{
    std::vector<int32_t> samples;
    for (auto _ : state)
        for (const auto* entry : position())
            benchmark::DoNotOptimize(decodeRaw(*entry, samples));
    state.SetItemsProcessed(int64_t(state.iterations() * position().size()));
}

// Times building a reader over the pack's bytes and touching its entries, once per iteration.
void ReadPackCatalogue(benchmark::State& state)
{
    const auto bytes = hqz::resources::stagePack();
    for (auto _ : state) {
        VPackData reader(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(reader.entries().data());
    }
}

} // namespace

BENCHMARK(LoadOneImpulse)->Unit(benchmark::kMillisecond);
BENCHMARK(RawFlacDecodeOneImpulse)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(RawFlacDecodePosition)->Unit(benchmark::kMillisecond);
// Reported in microseconds, the unit that fits this smaller cost.
BENCHMARK(ReadPackCatalogue)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
