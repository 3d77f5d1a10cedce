#pragma once
// A stand-in processing chain for switching tests: its output is its id times input channel 0, so that
// fades and the chain heard are visible sample by sample. Every construction and deletion is counted per id.

#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"

#include <array>
#include <atomic>
#include <future>
#include <memory>

namespace chains_test {

inline constexpr int kMaxIds = 4096;

struct Ledger {
    std::array<std::atomic<int>, kMaxIds> built{};
    std::array<std::atomic<int>, kMaxIds> deleted{};

    int deletedOf(int id) const { return deleted[id].load(); }
    int builtOf(int id) const { return built[id].load(); }
    // Every chain built so far was deleted exactly once.
    bool balanced(int upTo) const
    {
        for (int id = 0; id < upTo; ++id)
            if (built[id].load() != deleted[id].load() || deleted[id].load() > 1)
                return false;
        return true;
    }
};

struct FakeChain {
    FakeChain(int id, Ledger& ledger) : id(id), ledger(ledger) { ledger.built[id].fetch_add(1); }
    ~FakeChain() { ledger.deleted[id].fetch_add(1); }

    int process(float** in, float** out, int n)
    {
        for (int k = 0; k < n; ++k)
            out[0][k] = static_cast<float>(id) * in[0][k];
        ++blocks;
        return n;
    }

    int id;
    Ledger& ledger;
    int blocks = 0;
};

struct FakeData {
    int id = 0;
    bool fail = false;                 // the build returns null
    bool throws = false;               // the build throws
    std::shared_future<void> gate;     // when valid, the build waits for it first
};

using Faded = hqz::dsp::FadedProcessor<FakeData, FakeChain>;

inline Faded::Builder fakeBuilder(Ledger& ledger)
{
    return [&ledger](const FakeData& data, const std::atomic<bool>&) -> FakeChain* {
        if (data.gate.valid())
            data.gate.wait();
        if (data.throws)
            throw std::runtime_error("bad data");
        if (data.fail)
            return nullptr;
        return new FakeChain(data.id, ledger);
    };
}

inline Faded::ProcessFunction fakeProcess()
{
    return [](FakeChain& chain, float** in, float** out, int n) { return chain.process(in, out, n); };
}

} // namespace chains_test
