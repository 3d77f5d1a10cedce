#pragma once
// Thread identity, names and priorities.

#include <cstdint>

namespace hqz {

// The kernel id of the calling thread (never 0). Read once per thread and cached, so that later calls
// make no system call; lock fast paths on the audio thread rely on that.
uint32_t currentThreadId();

} // namespace hqz
