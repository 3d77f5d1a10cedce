#include "common/utils/ThreadUtils.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace hqz {

uint32_t currentThreadId()
{
    // No thread-local cache: in a library loaded with dlopen, a thread's first touch of thread-local
    // storage allocates its block, and hosts call process from threads that never touched it before.
    return static_cast<uint32_t>(gettid());
}

void setCurrentThreadName(const char* name)
{
    if (!name)
        return;
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    pthread_setname_np(pthread_self(), shortName);
}

int niceValueOfPriorityLevel(int level)
{
    static constexpr int niceOfLevel[] = {19, 10, 5, 0, -5, -10, -20};
    if (level < 0 || level > 6)
        return 0;
    return niceOfLevel[level];
}

bool setCurrentThreadPriority(int level)
{
    const int nice = niceValueOfPriorityLevel(level);
    if (nice == 0)
        return true;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), nice) == 0)
        return true;
    // Lowering is never refused; a raise beyond the caller's privilege is.
    return errno == EACCES || errno == EPERM;
}

} // namespace hqz
