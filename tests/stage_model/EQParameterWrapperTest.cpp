/*
 * Tests EQParameterWrapper's equaliser display curve and its binding of a position's five EQ bands
 * to plug-in parameters. The curve tests check each sampled point against a direct evaluation of
 * designDisplayFilter's biquad, check the shapes of the filter designs, and check that bad
 * requests throw while the last curve is kept. The binding fixture fills two positions with
 * different band values and sets the wrapper's first parameter index, with five parameters per
 * band. The binding tests check that binding moves every band parameter, that parameter edits
 * reach the model only when a gesture ends, and that ImpulseViewModel rebinds the wrapper when the
 * current position changes.
 */
#include "StageFakes.h"

#include "products/stage/EQParameterWrapper.h"
#include "products/stage/ImpulseViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace data = hqz::stage::data;
using hqz::ValueTree;
using hqz::stage::EQParameterWrapper;
using namespace stage_model_test;

namespace {

// |H|^2 in dB straight from the transfer function in negative powers of z.
double directDb(const hqz::stage::EqCurveCoefficients& c, double frequency)
{
    // zi is z to the power -1 on the unit circle at the given frequency, assuming a 44100 Hz rate,
    // so the numerator and denominator are polynomials in z to the power -1.
    const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * frequency / 44100.0);
    const auto h = (c.b0 + c.b1 * zi + c.b2 * zi * zi) / (c.a0 + c.a1 * zi + c.a2 * zi * zi);
    // Taking 20·log10 of the magnitude gives the same value as 10·log10 of the squared magnitude.
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

TEST(EqualizerCurve, PointsFollowTheFiltersTransferFunctionAlongTheSweep)
{
    struct Case {
        int type;
        double frequency, gain, q, low, high;
    };
    // Each case is type, corner frequency, gain, q and the sweep's low and high ends. Type 9 has
    // no design of its own and, like the unknown types below, comes out flat.
    const Case cases[] = {
        {0, 1000, 4.0, 0.7, 20, 20000},  {0, 300, 0.25, 2.0, 20, 20000}, {1, 200, 2.0, 0.7, 40, 20000},
        {2, 5000, 0.5, 1.0, 20, 20000},  {3, 2000, 1.0, 0.707, 20, 20000}, {4, 100, 1.0, 0.707, 20, 20000},
        {5, 1000, 1.0, 3.0, 20, 20000},  {6, 1000, 1.0, 0.707, 20, 20000}, {9, 1000, 3.0, 1.0, 20, 20000},
    };
    EQParameterWrapper wrapper(nullptr);
    constexpr int count = 64;
    for (const auto& c : cases) {
        wrapper.prepareEqualizerCurve(c.type, c.frequency, c.gain, c.q, c.low, c.high, count);
        ASSERT_EQ(wrapper.getCurveSize(), count);
        const auto k = hqz::stage::designDisplayFilter(c.type, c.frequency, 44100.0, c.gain, c.q);
        for (int n = 0; n < count; ++n) {
            // Point n is expected at 20·(high/low)^(n/count). For example, point 32 of 64 over 20
            // to 20000 Hz is 20·√1000, about 632 Hz, and the top end itself is never reached.
            const double f = 20.0 * std::pow(c.high / c.low, static_cast<double>(n) / count);
            EXPECT_NEAR(wrapper.getEqualizerCurve(n), directDb(k, f), 1e-3) << c.type << " point " << n;
        }
    }
}

TEST(EqualizerCurve, DesignsHaveTheirExpectedShapes)
{
    const auto db = [](int type, double f0, double gain, double q, double at) {
        return directDb(hqz::stage::designDisplayFilter(type, f0, 44100.0, gain, q), at);
    };
    EXPECT_NEAR(db(0, 1000, 1.0, 5.0, 1000), 0.0, 1e-9);               // unity peak is flat
    // A 4× peak is about 12.04 dB at its centre and returns to 0 dB far below it, at 20 Hz.
    EXPECT_NEAR(db(0, 1000, 4.0, 1.0, 1000), 20 * std::log10(4.0), 0.5); // peak reaches its gain
    EXPECT_NEAR(db(0, 1000, 4.0, 1.0, 20), 0.0, 0.5);
    EXPECT_NEAR(db(1, 200, 2.0, 0.7, 5), 20 * std::log10(2.0), 0.1);     // low shelf below the corner
    EXPECT_NEAR(db(1, 200, 2.0, 0.7, 15000), 0.0, 0.1);
    EXPECT_NEAR(db(3, 2000, 1.0, 2.0, 2000), 20 * std::log10(2.0), 0.01); // resonant high cut: |H(f0)| = q
    EXPECT_LT(db(3, 2000, 1.0, 0.707, 15000), -30.0);
    // The type 4 design cuts deeply below its corner: more than 20 dB down at 20 Hz for a 100 Hz
    // corner.
    EXPECT_LT(db(4, 100, 1.0, 0.707, 20), -20.0);
    EXPECT_NEAR(db(5, 1000, 1.0, 3.0, 1000), 0.0, 0.01);
    // The type 6 design removes its centre frequency almost entirely but leaves both ends of the
    // band near 0 dB.
    EXPECT_LT(db(6, 1000, 1.0, 0.707, 1000), -100.0);
    EXPECT_NEAR(db(6, 1000, 1.0, 0.707, 20), 0.0, 0.01);
    EXPECT_NEAR(db(6, 1000, 1.0, 0.707, 20000), 0.0, 0.5);
    EXPECT_NEAR(db(-3, 1000, 1.0, 0.707, 500), 0.0, 1e-9);               // unknown types are flat

    // The shelf and peak designs stop at 0.49 of the rate; the others do not.
    const auto same = [](const hqz::stage::EqCurveCoefficients& a, const hqz::stage::EqCurveCoefficients& b) {
        return a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 && a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2;
    };
    // Type 2 designs at 0.6 and 0.49 of the rate have identical coefficients, which shows the
    // clamp. Type 3 designs differ, which shows it is not clamped.
    EXPECT_TRUE(same(hqz::stage::designDisplayFilter(2, 0.6 * 44100, 44100, 2.0, 1.0),
                     hqz::stage::designDisplayFilter(2, 0.49 * 44100, 44100, 2.0, 1.0)));
    EXPECT_FALSE(same(hqz::stage::designDisplayFilter(3, 0.6 * 44100, 44100, 1.0, 1.0),
                      hqz::stage::designDisplayFilter(3, 0.49 * 44100, 44100, 1.0, 1.0)));
}

TEST(EqualizerCurve, BadRequestsAreRefusedAndKeepTheLastCurve)
{
    EQParameterWrapper wrapper(nullptr);
    wrapper.prepareEqualizerCurve(6, 1000, 1, 0.7, 20, 20000, 8);
    const float first = wrapper.getEqualizerCurve(0);
    // A negative point count and a q of 0 are both refused with invalid_argument, and the next
    // lines show the 8-point curve is kept after each.
    EXPECT_THROW(wrapper.prepareEqualizerCurve(6, 1000, 1, 0.7, 20, 20000, -1), std::invalid_argument);
    EXPECT_THROW(wrapper.prepareEqualizerCurve(0, 1000, 2, 0.0, 20, 20000, 4), std::invalid_argument);
    EXPECT_EQ(wrapper.getCurveSize(), 8);
    EXPECT_EQ(wrapper.getEqualizerCurve(0), first);
    // Indexes are checked against the current size, so both 8 and -1 throw out_of_range.
    EXPECT_THROW(wrapper.getEqualizerCurve(8), std::out_of_range);
    EXPECT_THROW(wrapper.getEqualizerCurve(-1), std::out_of_range);
    // A count of 0 is accepted and leaves an empty curve.
    wrapper.prepareEqualizerCurve(6, 1000, 1, 0.7, 20, 20000, 0);
    EXPECT_EQ(wrapper.getCurveSize(), 0);
}

struct EqBindingTest : ::testing::Test {
    EqBindingTest()
    {
        // The binding fixture sets position 0's bands disabled, type 0, frequency 100·(b+1), gain
        // 1, q 0.5. Position 1 gets enabled bands, type b+1, frequency raised by 1000, gain 1.5
        // and q 1.5.
        wrapper.setFirstIndex(plugin->eqEnabledIndex);
        for (int p = 0; p < 2; ++p) {
            ValueTree config = data::getPositionNode(stage, p);
            for (int b = 0; b < 5; ++b) {
                data::setEqEnabled(config, b, p == 1);
                data::setEqType(config, b, p == 1 ? b + 1 : 0);
                data::setEqFrequency(config, b, 100.0 * (b + 1) + 1000.0 * p);
                data::setEqGain(config, b, 1.0 + 0.5 * p);
                data::setEqQ(config, b, 0.5 + p);
            }
        }
    }
    // Band b's parameters sit at eqEnabledIndex + 5·b + offset, and offsets 1 to 5 hold enabled,
    // type, frequency, gain and q. For example, band 3's frequency is at eqEnabledIndex + 18.
    int index(int band, int offset) const { return plugin->eqEnabledIndex + 5 * band + offset; }

    PluginHolder plugin;
    ValueTree stage = stageWithPositions(2);
    // Members are built in declaration order, so plugin exists before the wrapper takes its
    // pointer.
    EQParameterWrapper wrapper{plugin.plugin};
};

TEST_F(EqBindingTest, BindingAPositionMovesAllBandParameters)
{
    // Going back to position 0 checks that each bind replaces every value instead of keeping the
    // earlier ones.
    for (int p : {0, 1, 0}) {
        wrapper.bindNode(data::getPositionNode(stage, p));
        for (int b = 0; b < 5; ++b) {
            EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(b, 1)), p == 1 ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(b, 2)), p == 1 ? float(b + 1) : 0.0f);
            EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(b, 3)), float(100.0 * (b + 1) + 1000.0 * p));
            EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(b, 4)), float(1.0 + 0.5 * p));
            EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(b, 5)), float(0.5 + p));
        }
    }
    // An invalid node keeps the attachments: model edits still reach the parameters.
    wrapper.bindNode(ValueTree());
    ValueTree config = data::getPositionNode(stage, 0);
    data::setEqFrequency(config, 2, 2500.0);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(2, 3)), 2500.0f);
}

TEST_F(EqBindingTest, ParameterEditsReachTheModelAtGestureEndOnly)
{
    ValueTree config = data::getPositionNode(stage, 0);
    wrapper.bindNode(config);
    // Band 3's frequency on position 0 starts at 100·4 = 400, which is what the model must still
    // hold during the gesture.
    const int frequency = index(3, 3);
    plugin->setParameterEditing(frequency, true);
    plugin->setParameterMappedValue(frequency, 5000.0f);
    EXPECT_EQ(data::getEqFrequency(config, 3), 400.0);
    plugin->setParameterEditing(frequency, false);
    EXPECT_EQ(data::getEqFrequency(config, 3), 5000.0);

    // Without a gesture (host automation) the model keeps its value.
    plugin->setParameterMappedValue(index(3, 4), 3.0f);
    EXPECT_EQ(data::getEqGain(config, 3), 1.0);
}

TEST_F(EqBindingTest, TheImpulseViewModelKeepsTheWrapperOnTheCurrentPosition)
{
    CountingNotifier notifier;
    hqz::stage::view_model::ImpulseViewModel vm(&notifier, nullptr, &wrapper);
    // Masks arrive before a stage exists, so the wrapper must stay unbound.
    vm.setChannelMasks(3, 3); // no stage yet: nothing to bind, nothing thrown
    EXPECT_FALSE(wrapper.getNode().isValid());
    vm.setStage(stage);
    EXPECT_EQ(wrapper.getNode(), data::getPositionNode(stage, 0));
    vm.setCurrentPositionIndex(1);
    EXPECT_EQ(wrapper.getNode(), data::getPositionNode(stage, 1));
    // Band 4's frequency on position 1 is 100·5 + 1000 = 1500, which proves the parameters now
    // follow position 1.
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(index(4, 3)), 1500.0f);
}
