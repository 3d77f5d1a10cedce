/*
 * Makes number text locale-independent by holding one "C" locale object that is shared by the
 * whole process and created with double-checked locking. The object is created when the library
 * loads and freed when it unloads. Formatting switches only the calling thread to that locale for
 * the duration of one vsnprintf call. Parsing hands the locale straight to strtod_l.
 */
#include "script_engine/SqCLocale.h"

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <mutex>

namespace {

std::atomic<locale_t> gCLocale{nullptr};
std::mutex gCreateMutex;

// Rebuilds the locale if a caller runs before load-time setup or after unload; the result can
// still be null if newlocale failed.
locale_t cLocale()
{
    locale_t loc = gCLocale.load(std::memory_order_acquire);
    if (loc) return loc;
    sq_getclocale();
    return gCLocale.load(std::memory_order_acquire);
}

// Creates the locale at library load and frees it at unload.
struct CLocaleLifetime {
    CLocaleLifetime() { sq_getclocale(); }
    ~CLocaleLifetime()
    {
        locale_t loc = gCLocale.exchange(nullptr);
        if (loc) freelocale(loc);
    }
} gLifetime;

// Makes the "C" locale current on this thread for the lifetime of the guard.
class ScopedThreadLocale {
public:
    // uselocale returns the thread's previous setting, which is restored later; with a null locale
    // nothing is switched, so formatting uses whatever is current.
    explicit ScopedThreadLocale(locale_t loc) : previous_(loc ? uselocale(loc) : nullptr) {}
    ~ScopedThreadLocale()
    {
        if (previous_) uselocale(previous_);
    }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

private:
    locale_t previous_;
};

} // namespace

void sq_getclocale()
{
    if (gCLocale.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(gCreateMutex);
    // Checked again under the mutex, so two threads racing past the first check create only one
    // locale.
    if (gCLocale.load(std::memory_order_relaxed)) return;
    gCLocale.store(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)), std::memory_order_release);
}

int scsprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = scvsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int scvsprintf(char* buffer, size_t size, const char* format, va_list args)
{
    ScopedThreadLocale guard(cLocale());
    return std::vsnprintf(buffer, size, format, args);
}

double scstrtod(const char* text, char** end)
{
    locale_t loc = cLocale();
    // Without a locale, parsing falls back to the current process locale.
    return loc ? strtod_l(text, end, loc) : std::strtod(text, end);
}
