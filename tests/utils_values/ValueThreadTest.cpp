#include "common/utils/Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Packed numbers shared by payloads on several threads (instances of a plug-in share the factory model's
// arrays): the elements are made once, whichever thread asks first, and every thread reads them whole.
TEST(ValueThreads, SharedPackedArrayIsMadeOnceForEveryThread)
{
    constexpr int kArrays = 64, kThreads = 4;
    std::vector<ValueData> arrays;
    for (int a = 0; a < kArrays; ++a)
        arrays.emplace_back(ValueArray(std::vector<double>(51, a + 0.5)));
    std::vector<const ValueData*> seen[kThreads];
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t)
        readers.emplace_back([&arrays, &seen, t] {
            const std::vector<ValueData> copies = arrays; // copies share the elements
            for (const ValueData& copy : copies) {
                const auto& elements = copy.getArray();
                seen[t].push_back(elements.data());
                double sum = 0.0;
                for (const ValueData& element : elements)
                    sum += element.getDouble();
                EXPECT_EQ(sum, 51 * elements.front().getDouble());
            }
        });
    for (auto& reader : readers)
        reader.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

} // namespace
} // namespace hqz
