#include "common/utils/Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hqz {
namespace {

struct AtomicCounter : Value::Listener {
    std::atomic<int> calls{0};
    void valueChanged(Value&) override { ++calls; }
};

// One thread sets values while another registers, unregisters and destroys handles on the same source:
// the source's registry and each handle's listener set are locked, so neither side sees a torn state.
TEST(ValueThreads, RegistrationWhileAnotherThreadNotifies)
{
    Value value;
    AtomicCounter steady, transient;
    value.addListener(&steady);
    constexpr int kSets = 400;

    std::thread churn([&] {
        for (int i = 0; i < kSets; ++i) {
            Value handle(value);
            handle.addListener(&transient);
            if (i % 2 == 0)
                handle.removeListener(&transient);
        }
    });
    for (int i = 1; i <= kSets; ++i)
        value.setValue(i);
    churn.join();

    EXPECT_EQ(steady.calls.load(), kSets);
    EXPECT_EQ(value.getValue(), ValueData(kSets));
    EXPECT_EQ(value.getValueSource()->numRegisteredHandles(), 1u);
    value.removeListener(&steady);
}

} // namespace
} // namespace hqz
