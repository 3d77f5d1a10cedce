#pragma once

#include <semaphore.h>

#include <cerrno>

namespace hqz::dsp {

// Counting semaphore (initial count 0) between the audio thread and one partition worker: a POSIX
// semaphore, whose wait goes straight to the kernel instead of spinning and yielding first (a spinning
// wait costs more CPU than the whole hand-over it saves). signal never blocks; wait blocks until a
// signal is available; drain empties it without blocking.
class WorkerSemaphore {
public:
    WorkerSemaphore() { sem_init(&semaphore_, 0, 0); }
    ~WorkerSemaphore() { sem_destroy(&semaphore_); }
    WorkerSemaphore(const WorkerSemaphore&) = delete;
    WorkerSemaphore& operator=(const WorkerSemaphore&) = delete;

    void signal() { sem_post(&semaphore_); }
    void wait() {
        while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
        }
    }
    bool tryWait() { return sem_trywait(&semaphore_) == 0; }
    void drain() {
        while (tryWait()) {
        }
    }

private:
    sem_t semaphore_;
};

} // namespace hqz::dsp
