#pragma once

#include <cstddef>
#include <dirent.h>

namespace hqz::dsp::test {

// Threads of this process right now.
inline std::size_t threadCount() {
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

} // namespace hqz::dsp::test
