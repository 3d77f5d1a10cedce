// Loaded into stage-render with LD_PRELOAD: right after the rename onto the path that
// HQZ_SIGNAL_AFTER_RENAME_ONTO names, sends the process the signal HQZ_SIGNAL_AFTER_RENAME gives, once, and
// gives whichever thread takes it time to act, as a signal that arrives between the commits of two files.
// With HQZ_OPEN_WHILE_LOADING set, it opens /dev/null while it is loaded, before the tool's main, as a
// library's initialisation may: the descriptor takes the lowest number the shell left closed.

#include <dlfcn.h>
#include <fcntl.h>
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

__attribute__((constructor)) static void openWhileLoading()
{
    if (std::getenv("HQZ_OPEN_WHILE_LOADING"))
        ::open("/dev/null", O_WRONLY);
}
