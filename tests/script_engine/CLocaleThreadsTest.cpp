/*
 * Runs four threads that each format and re-parse 200 values at the same time, counting every
 * round trip that changes the value or leaves text unparsed; the count must stay zero.
 */
#include "script_engine/SqCLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// The number-text functions share one locale object and may run on any thread at once.
TEST(CLocaleThreads, ConcurrentFormattingAndParsingAgree)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            // Each thread asks for the shared locale first, so its first use comes from several
            // threads at once.
            sq_getclocale();
            char buf[32];
            for (int i = 0; i < kRounds; ++i) {
                // Values end in .25 and have exact binary form, so "%.2f" must parse back exactly;
                // for t=2, i=5 the text is "2005.25".
                const double value = t * 1000 + i + 0.25;
                scsprintf(buf, sizeof buf, "%.2f", value);
                char* end = nullptr;
                if (scstrtod(buf, &end) != value || *end != '\0') mismatches.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
