#pragma once

#include "dsp/IConvolver.h"

#include <atomic>
#include <thread>

namespace hqz::dsp::test {

// Stands in for the GPU convolver: records what the front gives it, outputs silence, and can be held
// inside setImpulse until released.
struct RecordingConvolver : IConvolver {
    struct Log {
        std::atomic<int> length{-1};
        std::atomic<const float*> first{nullptr};
        std::atomic<unsigned> block{0};
        std::atomic<int> resets{0};
        std::atomic<bool> inSetImpulse{false};
        std::atomic<bool> release{true};
        int result = 0;
    };
    explicit RecordingConvolver(Log& log) : log(log) {}
    int init(unsigned, unsigned, unsigned blockSize) override {
        log.block = blockSize;
        return 0;
    }
    int setImpulse(float*** impulse, int length) override {
        log.length = length;
        log.first = impulse[0][0];
        log.inSetImpulse = true;
        while (!log.release)
            std::this_thread::yield();
        log.inSetImpulse = false;
        return log.result;
    }
    int reset(int, int) override {
        ++log.resets;
        return 0;
    }
    int process(float**, float** outputs, unsigned n) override {
        for (unsigned k = 0; k < n; ++k)
            outputs[0][k] = 0.0f;
        return 0;
    }
    Log& log;
};

} // namespace hqz::dsp::test
