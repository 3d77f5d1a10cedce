/*
 * Turns on flush-to-zero and denormals-are-zero in the SSE control register on x86 and does
 * nothing on other targets. It also lowers the calling thread's nice value through setpriority:
 * first to -20, then to the lowest value RLIMIT_NICE grants.
 */
#include "dsp/RealtimeSupport.h"

#include "common/utils/ThreadUtils.h"

#include <sys/resource.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace hqz::dsp {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushBits = 0x8040; // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
unsigned readControl() { return _mm_getcsr(); }
void writeControl(unsigned word) { _mm_setcsr(word); }
#else
constexpr unsigned kFlushBits = 0;
unsigned readControl() { return 0; }
void writeControl(unsigned) {}
#endif

bool tryLowestNice() {
    // On Linux, PRIO_PROCESS given a thread id changes the nice value of that thread alone.
    const id_t self = id_t(hqz::currentThreadId());
    if (setpriority(PRIO_PROCESS, self, -20) == 0)
        return true;
    // RLIMIT_NICE allows nice values down to 20 - limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur <= 20)
        return false;
    const int lowest = 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
    return setpriority(PRIO_PROCESS, self, lowest) == 0;
}

} // namespace

DenormalFlush::DenormalFlush() : saved_(readControl()) {
    // When both bits are already set, nothing is written here and the destructor restores nothing,
    // so an inner object never undoes an outer setting.
    if ((saved_ & kFlushBits) != kFlushBits)
        writeControl(saved_ | kFlushBits);
}

DenormalFlush::~DenormalFlush() {
    if ((saved_ & kFlushBits) != kFlushBits)
        writeControl(saved_);
}

// Written without a check and never restored.
void flushDenormalsOnThisThread() { writeControl(readControl() | kFlushBits); }

bool setHighestWorkerPriority() { return tryLowestNice(); }

} // namespace hqz::dsp
