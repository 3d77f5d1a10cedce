#pragma once
// Thread identity, names and priorities of the calling thread.

#include <cstdint>

namespace hqz {

// The kernel id of the calling thread (never 0): one system call that neither blocks nor allocates, so
// the audio thread may call it (a per-thread cache would allocate on each new thread's first call).
uint32_t currentThreadId();

// Names the calling thread for debuggers and tools (cut to the kernel's 15 characters). Null does nothing.
void setCurrentThreadName(const char* name);

// Priority levels of setCurrentThreadPriority, on a seven-step scale. Any other value means normal.
enum ThreadPriorityLevel : int {
    threadPriorityIdle = 0,
    threadPriorityLowest = 1,
    threadPriorityBelowNormal = 2,
    threadPriorityNormal = 3,
    threadPriorityAboveNormal = 4,
    threadPriorityHighest = 5,
    threadPriorityTimeCritical = 6,
};

// The nice value a level maps to (0 for normal and for every value outside 0..6).
int niceValueOfPriorityLevel(int level);

// Sets the calling thread's scheduling priority (its nice value). Normal, and every value outside 0..6,
// leaves the thread as it is and succeeds. A raise that the system refuses for lack of privilege is not an
// error (the thread keeps its priority and true is returned); other failures return false.
bool setCurrentThreadPriority(int level);

} // namespace hqz
