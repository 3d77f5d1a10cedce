/*
 * Tests that ValueParameterAttachment keeps an hqz::Value and one plug-in parameter in step. The
 * fixture builds AudioPluginFinal over a fake stage that adds a linear "amount" parameter from -10
 * to 10, and destroys the plug-in unless a test has already done so. The static conversions
 * between parameter floats and value payloads are checked as a table. The live tests then check
 * four things: construction pushes the value into the parameter, and value changes follow it.
 * Parameter changes come back only when a gesture ends if the last constructor argument is true,
 * and on every change if it is false. Further tests cover a throwing constructor, a plug-in
 * destroyed before its attachment, and attachments moved by vector reallocation.
 */
#include "FakeStage.h"

#include "toolkit_multiwindow/ValueParameterAttachment.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

namespace {

// The fake stage plus a parameter "amount" with a plain range of -10..10.
struct AttachStage : FakeStage {
    // The base init runs first so the fake stage's own parameters exist; "amount" is then added
    // after them, which is why index 0 can serve as "another parameter" in the gesture test.
    void init() override
    {
        FakeStage::init();
        amountIndex = addParameter("amount", "Amount",
                                   std::make_shared<LinearParameterFormat>(-10.0f, 10.0f, 2, true, false, ""), 0.0f,
                                   nullptr, nullptr, true);
    }
    // Holds the index that addParameter returned, and stays -1 until init has run.
    int amountIndex = -1;
};
using Plugin = AudioPluginFinal<AttachStage>;

// Counts valueChanged calls, so a test can tell how many times the attachment wrote the value and
// not only what it holds at the end.
struct CountingListener : hqz::Value::Listener {
    void valueChanged(hqz::Value&) override { ++calls; }
    int calls = 0;
};

// Counts every notification it receives and returns true; one test registers it under code 2 to
// count how often the plug-in sends that code.
struct CodeCounter : Toolkit::PluginObserver {
    bool notify(int, void*) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

// The plug-in is made with new and ended with destroy(), not delete; a test that destroys it
// itself sets the pointer to null, so the check in the destructor skips a second destroy.
struct AttachmentTest : ::testing::Test {
    AttachmentTest()
    {
        plugin->init();
        amount = plugin->amountIndex;
    }
    ~AttachmentTest() override
    {
        if (plugin)
            plugin->destroy();
    }
    Plugin* plugin = new Plugin();
    int amount = -1;
};

// The int conversion truncates toward zero (2.9 gives 2, -2.9 gives -2), saturates 3e10 to
// INT32_MAX and maps NaN to 0.
TEST(AttachmentConversion, Table)
{
    using I = hqz::ValueParameterAttachment<int>;
    using D = hqz::ValueParameterAttachment<double>;
    using B = hqz::ValueParameterAttachment<bool>;
    const std::pair<float, std::int32_t> ints[] = {{2.9f, 2}, {-2.9f, -2}, {0.0f, 0}, {3e10f, INT32_MAX}, {NAN, 0}};
    for (const auto& [plain, expected] : ints)
        EXPECT_EQ(I::fromParameter(plain).getInt(), expected) << plain;
    EXPECT_EQ(I::toParameter(hqz::ValueData(std::int32_t{-7})), -7.0f);
    // Any plain value other than positive or negative zero reads as true, NaN and negatives
    // included.
    const std::pair<float, bool> bools[] = {{0.5f, true}, {0.0f, false}, {-0.0f, false}, {NAN, true}, {-1.0f, true}};
    for (const auto& [plain, expected] : bools)
        EXPECT_EQ(B::fromParameter(plain).getBool(), expected) << plain;
    EXPECT_EQ(B::toParameter(hqz::ValueData(true)), 1.0f);
    EXPECT_EQ(B::toParameter(hqz::ValueData(false)), 0.0f);
    // The double goes through float: 0.1 becomes 0.1f on the way in, and 0.1f comes back as
    // double(0.1f), not as 0.1.
    EXPECT_EQ(D::toParameter(hqz::ValueData(0.1)), 0.1f);
    EXPECT_EQ(D::fromParameter(0.1f).getDouble(), double(0.1f));
    // toParameter reads the payload as the attachment's own kind, so a double payload given to the
    // int attachment throws instead of converting.
    EXPECT_THROW(I::toParameter(hqz::ValueData(1.5)), std::bad_variant_access);
}

// The value 4 reaches the parameter at construction, before any change; both 4 and -3 lie inside
// -10..10, so no clamping is involved.
TEST_F(AttachmentTest, ConstructionPushesTheValueIntoTheParameter)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(std::int32_t{4})));
    hqz::ValueParameterAttachment<int> attachment(plugin, static_cast<std::uint32_t>(amount), value, true);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(amount), 4.0f);
    value.setValue(hqz::ValueData(std::int32_t{-3}));
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(amount), -3.0f);
}

TEST_F(AttachmentTest, WrongPayloadKindThrowsAndLeavesNoRegistration)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData("text")));
    // The constructor throws while reading a text payload as double; the gesture that follows
    // checks that the half-built attachment left no observer registered with the plug-in.
    EXPECT_THROW((hqz::ValueParameterAttachment<double>(plugin, static_cast<std::uint32_t>(amount), value, true)),
                 std::bad_variant_access);
    plugin->setParameterEditing(amount, true);
    plugin->setParameterEditing(amount, false); // would reach a dangling observer
    // The plug-in is ended here and the pointer nulled, so the fixture destructor does not destroy
    // it again.
    plugin->destroy();
    plugin = nullptr;
}

TEST_F(AttachmentTest, GestureEndOnlyWritesOnceAtTheEnd)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(std::int32_t{0})));
    hqz::ValueParameterAttachment<int> attachment(plugin, static_cast<std::uint32_t>(amount), value, true);
    CountingListener listener;
    value.addListener(&listener);

    plugin->setParameterMappedValue(amount, 5.0f); // no gesture: never reaches the value
    EXPECT_EQ(value.getValue().getInt(), 0);
    // During the gesture the two changes are held back: the value stays 0 and its listener is not
    // called.
    plugin->setParameterEditing(amount, true);
    plugin->setParameterMappedValue(amount, 2.9f);
    plugin->setParameterMappedValue(amount, -2.9f);
    EXPECT_EQ(value.getValue().getInt(), 0);
    EXPECT_EQ(listener.calls, 0);
    // Ending the gesture writes only the last plain value, -2.9, which truncates to -2, and the
    // listener fires exactly once.
    plugin->setParameterEditing(amount, false);
    EXPECT_EQ(value.getValue().getInt(), -2);
    EXPECT_EQ(listener.calls, 1);
    // A gesture on another parameter changes nothing.
    plugin->setParameterEditing(0, true);
    plugin->setParameterEditing(0, false);
    EXPECT_EQ(listener.calls, 1);
    value.removeListener(&listener);
}

TEST_F(AttachmentTest, EveryChangeModeEchoesTheClampedValueWithoutWritingTwice)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(0.0)));
    // With false, each parameter change is passed back to the value without waiting for a gesture.
    hqz::ValueParameterAttachment<double> attachment(plugin, static_cast<std::uint32_t>(amount), value, false);
    CodeCounter changes;
    plugin->addObserver(&changes, 2);
    // 25 is set on the parameter, which clamps it to 10, and 10 is written back into the value;
    // the count of 1 shows that this echo does not cause a second parameter change.
    value.setValue(hqz::ValueData(25.0)); // the parameter clamps to 10
    EXPECT_DOUBLE_EQ(value.getValue().getDouble(), 10.0);
    EXPECT_EQ(changes.calls, 1);
    plugin->setParameterMappedValue(amount, 1.5f);
    EXPECT_DOUBLE_EQ(value.getValue().getDouble(), 1.5);
    plugin->removeObserver(&changes, 2);
}

TEST_F(AttachmentTest, BoolAttachmentFollowsTheThreshold)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(false)));
    // The bool attachment follows the zero threshold: 0.5 and -3 both read as true, and only 0
    // reads as false.
    hqz::ValueParameterAttachment<bool> attachment(plugin, static_cast<std::uint32_t>(amount), value, true);
    for (const auto& [plain, expected] : {std::pair{0.5f, true}, std::pair{0.0f, false}, std::pair{-3.0f, true}}) {
        plugin->setParameterEditing(amount, true);
        plugin->setParameterMappedValue(amount, plain);
        plugin->setParameterEditing(amount, false);
        EXPECT_EQ(value.getValue().getBool(), expected) << plain;
    }
}

TEST_F(AttachmentTest, DetachesWhenThePluginGoesAway)
{
    hqz::Value value(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(std::int32_t{1})));
    {
        hqz::ValueParameterAttachment<int> attachment(plugin, static_cast<std::uint32_t>(amount), value, true);
        EXPECT_TRUE(attachment.isAttached());
        // Destroying the plug-in must detach the attachment, which isAttached then reports; the
        // pointer is nulled for the fixture.
        plugin->destroy();
        plugin = nullptr;
        EXPECT_FALSE(attachment.isAttached());
        value.setValue(hqz::ValueData(std::int32_t{3})); // must not touch the destroyed plug-in
    } // nor may the destructor
    // The value still takes its own change even though no parameter is left to follow it.
    EXPECT_EQ(value.getValue().getInt(), 3);
}

TEST_F(AttachmentTest, AttachmentsMovedByAGrowingVectorKeepWorking)
{
    std::vector<hqz::Value> values;
    // The reserve keeps the values in place, while the attachments vector grows without one, so
    // each push can move the attachments already made.
    values.reserve(8);
    std::vector<hqz::ValueParameterAttachment<double>> attachments;
    for (int i = 0; i < 8; ++i) { // several reallocations
        values.emplace_back(std::make_shared<hqz::SimpleValueSource>(hqz::ValueData(double(i))));
        attachments.emplace_back(plugin, static_cast<std::uint32_t>(amount), values.back(), true);
    }
    // Each construction pushes its value into the same parameter, so the last one, 7, is what
    // remains.
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(amount), 7.0f);
    CountingListener listener;
    values[3].addListener(&listener);
    plugin->setParameterEditing(amount, true);
    plugin->setParameterMappedValue(amount, -4.0f);
    // All eight attachments receive the gesture's end, and each one writes -4 into its value.
    plugin->setParameterEditing(amount, false);
    for (const auto& v : values)
        EXPECT_DOUBLE_EQ(v.getValue().getDouble(), -4.0);
    EXPECT_EQ(listener.calls, 1); // one registration per attachment, none left from moved-from objects
    // A change to the first value, made after its attachment has been moved several times, still
    // reaches the parameter.
    values[0].setValue(hqz::ValueData(2.0));
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(amount), 2.0f);
    values[3].removeListener(&listener);
}

} // namespace
