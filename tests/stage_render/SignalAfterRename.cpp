// Loaded into stage-render with LD_PRELOAD: right after the rename onto the path that
// HQZ_SIGNAL_AFTER_RENAME_ONTO names, sends the process the signal HQZ_SIGNAL_AFTER_RENAME gives, once, and
// gives whichever thread takes it time to act, as a signal that arrives between the commits of two files.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    static bool sent = false;
    const char* onto = std::getenv("HQZ_SIGNAL_AFTER_RENAME_ONTO");
    const char* signal = std::getenv("HQZ_SIGNAL_AFTER_RENAME");
    if (!sent && result == 0 && onto && signal && std::strcmp(onto, to) == 0) {
        sent = true;
        ::kill(::getpid(), std::atoi(signal));
        ::usleep(200000);
    }
    return result;
}
