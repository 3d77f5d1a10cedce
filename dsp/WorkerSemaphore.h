#pragma once

#include <semaphore>

namespace hqz::dsp {

// Counting semaphore (initial count 0) between the audio thread and one partition worker.
// signal never blocks; wait blocks until a signal is available; drain empties it without blocking.
class WorkerSemaphore {
public:
    void signal() { count_.release(); }
    void wait() { count_.acquire(); }
    bool tryWait() { return count_.try_acquire(); }
    void drain() {
        while (count_.try_acquire()) {
        }
    }

private:
    std::counting_semaphore<1000000> count_{0};
};

} // namespace hqz::dsp
