#include "common/dsp/RandomVector.h"
#include "common/dsp/SincKernel.h"
#include "common/dsp/cSRC.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hqz::common::dsp {
namespace {

// Chain builds convert impulses on several threads at once; the first of them builds the shared kernel
// table. Every thread gets the same result.
TEST(ConcurrentConversionTest, ParallelConversionsShareKernelTable)
{
    const std::vector<float> impulse = randomVector(2000);
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> results(kThreads);
    std::vector<const SincKernel*> kernels(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                kernels[t] = &SincKernel::instance();
                results[t] = resampleImpulse(impulse, t % 2 ? 48000.0 : 32000.0);
            });
    }
    for (int t = 2; t < kThreads; ++t) {
        EXPECT_EQ(kernels[t], kernels[0]);
        EXPECT_EQ(results[t], results[t % 2]);
    }
}

} // namespace
} // namespace hqz::common::dsp
