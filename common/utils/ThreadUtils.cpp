#include "common/utils/ThreadUtils.h"

#include <unistd.h>

namespace hqz {

uint32_t currentThreadId()
{
    thread_local const uint32_t cached = static_cast<uint32_t>(gettid());
    return cached;
}

} // namespace hqz
