#pragma once
// Waits until every job posted to a single-worker deleter pool so far has run: a pool destroyed with jobs
// still queued drops them unrun, which would leak the chains they delete.

#include "common/utils/RealtimeThreadPool.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace chains_test {

inline void drainDeleter(hqz::RealtimeThreadPool& deleter)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 5000 && !deleter.enqueue([done] { done->store(true); }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5000 && !done->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace chains_test
