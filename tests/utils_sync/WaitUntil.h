#pragma once
// Waiting in tests for another thread to reach a state: bounded by a count of short naps, so a fault shows
// as a failed expectation rather than a hung test.

#include <chrono>
#include <thread>

namespace hqz::testing {

template <typename Predicate>
bool waitUntil(Predicate predicate, int maxNaps = 100000)
{
    for (int nap = 0; nap < maxNaps; ++nap) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return predicate();
}

} // namespace hqz::testing
