// Sample-format conversions, channel moves and the silence test of every class.

#include "tests/vlib/VLibTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vlibtest;

namespace {

// Lengths run from 0 to 100 inclusive, each tried at every offset below.
constexpr int maxLength = 100;
constexpr int maxOffset = 7;

// Gives every conversion the same sweep and guard checks.
class VLibConversion : public PerClass {
protected:

    // Runs `convert(out, in, n)` for every length and misalignment and compares with `expected`.
    template <class Out, class In, class Fill, class Convert, class Expected>
    void checkConversion(const char* name, Fill fill, Convert convert, Expected expected, int inPerOut = 1) {
        // Each conversion starts from the same seed, so a failure repeats with identical input.
        std::mt19937 rng(11);
        Guarded<Out> out(maxLength);
        // The input holds inPerOut elements for each output value; the 24-bit case passes 3, one
        // char per byte.
        Guarded<In> in(maxLength * inPerOut);
        for (int n = 0; n <= maxLength; ++n) {
            for (int offset = 0; offset <= maxOffset; ++offset) {
                out.place(n, offset);
                // The input is misaligned differently from the output: (offset * 5) % 8 maps 1 to
                // 5, 2 to 2 and 3 to 7. This mixes aligned and unaligned pairs.
                in.place(n * inPerOut, (offset * 5) % (maxOffset + 1));
                for (int i = 0; i < n * inPerOut; ++i)
                    in[i] = fill(rng);
                convert(out.data(), in.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(same(out[i], expected(in.data(), i)))
                        << name << " n=" << n << " offset=" << offset << " i=" << i;
                // Both buffers are checked, so a kernel that reads or writes past n in either one
                // fails.
                ASSERT_TRUE(out.guardsIntact()) << name << " n=" << n << " offset=" << offset;
                ASSERT_TRUE(in.guardsIntact()) << name << " n=" << n << " offset=" << offset;
            }
        }
    }

};

TEST_P(VLibConversion, ConversionsMatchReference) {
    // int16 covers the full short range, and byte supplies raw bytes for packed 24-bit samples.
    std::uniform_int_distribution<int> int16(-32768, 32767), byte(0, 255);
    // Reaches well past the short range, so the narrowing check below meets saturation in both
    // directions.
    std::uniform_int_distribution<int> wide(-200000, 200000);
    // anyDouble reaches far beyond float's range, so double-to-float meets overflow as well as
    // ordinary values.
    std::uniform_real_distribution<double> anyDouble(-1e40, 1e40), unit(-1, 1);
    VLib& v = *lib;

    // Dividing by 32768 maps -32768 to exactly -1.0, and 32767 to just below 1.
    checkConversion<double, short>(
        "int16", [&](std::mt19937& r) { return static_cast<short>(int16(r)); },
        [&](double* o, short* i, int n) { v.convertInt16ToDouble(o, i, n); },
        [](const short* in, int i) { return in[i] / 32768.0; });
    checkConversion<double, char>(
        "int24", [&](std::mt19937& r) { return static_cast<char>(byte(r)); },
        [&](double* o, char* i, int n) { v.convertInt24ToDouble(o, i, n); },
        [](const char* in, int i) {
            // Each sample is three bytes, low byte first, read as unsigned so that the shifts do
            // not sign-extend.
            const auto* b = reinterpret_cast<const unsigned char*>(in) + 3 * i;
            int32_t x = b[0] | (b[1] << 8) | (b[2] << 16);
            // Bit 23 is the sign, so subtracting 2^24 gives the negative value. For example, a top
            // byte of 0x80 with zero low bytes becomes -8388608, which is -1.0.
            if (x & 0x800000)
                x -= 0x1000000;
            return x / 8388608.0;
        },
        3);
    checkConversion<double, float>(
        "float to double", [&](std::mt19937& r) { return static_cast<float>(unit(r) * 1e30); },
        [&](double* o, float* i, int n) { v.convertFloatToDouble(o, i, n); },
        [](const float* in, int i) { return static_cast<double>(in[i]); });
    // Half the inputs are drawn from the huge range and half from [-1, 1].
    checkConversion<float, double>(
        "double to float", [&](std::mt19937& r) { return r() % 2 ? anyDouble(r) : unit(r); },
        [&](float* o, double* i, int n) { v.convertDoubleToFloat(o, i, n); },
        [](const double* in, int i) { return static_cast<float>(in[i]); });
    // The reference saturates. For example, 200000 becomes 32767 and -40000 becomes -32768.
    checkConversion<short, int>(
        "int32 to int16", [&](std::mt19937& r) { return r() % 2 ? wide(r) : int16(r); },
        [&](short* o, int* i, int n) { v.convertInt32ToInt16(o, i, n); },
        [](const int* in, int i) { return static_cast<short>(std::clamp(in[i], -32768, 32767)); });
}

TEST_P(VLibConversion, DocumentedValues) {
    VLib& v = *lib;
    short extremes[2] = {-32768, 32767};
    double d[3];
    v.convertInt16ToDouble(d, extremes, 2);
    EXPECT_EQ(d[0], -1.0);
    // The largest short is 32767 / 32768, which is exact in a double.
    EXPECT_EQ(d[1], 0.999969482421875);

    // Three packed samples of three bytes each, low byte first, as the reference above reads them.
    const unsigned char packed[9] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF};
    v.convertInt24ToDouble(d, reinterpret_cast<char*>(const_cast<unsigned char*>(packed)), 3);
    EXPECT_EQ(d[0], 8388607.0 / 8388608.0);
    EXPECT_EQ(d[1], -1.0);
    EXPECT_EQ(d[2], -1.0 / 8388608.0);

    // Saturation in every class, in the groups of eight and in the rest.
    std::vector<int> wide = {40000, -40000, 32767, -32768, 32768, -32769, 65535, 1 << 30, 70000, -70000, 5};
    std::vector<short> narrow(wide.size());
    // Eleven values fill one group of eight and leave three for the rest.
    v.convertInt32ToInt16(narrow.data(), wide.data(), static_cast<int>(wide.size()));
    const std::vector<short> want = {32767, -32768, 32767, -32768, 32767, -32768, 32767, 32767, 32767, -32768, 5};
    EXPECT_EQ(narrow, want);

    // Both values are far outside float's range, so the conversion must give an infinity of the
    // same sign.
    double big[2] = {1e300, -1e300};
    float f[2];
    v.convertDoubleToFloat(f, big, 2);
    EXPECT_EQ(f[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(f[1], -std::numeric_limits<float>::infinity());
}

// The four type pairs of each channel-move family against a reference, for several layouts.
template <class D, class S>
void checkChannelMoves(VLib& v) {
    struct Layout {
        int ch, frames;
    };
    // Layouts cover one channel, odd channel counts and frame counts, and eight channels.
    const Layout layouts[] = {{1, 1}, {2, 7}, {3, 33}, {5, 16}, {8, 3}};
    std::mt19937 rng(5);
    for (const auto& layout : layouts) {
        const int ch = layout.ch, frames = layout.frames;
        // The source is read as interleaved, frame-major data: sample k of channel c sits at k *
        // ch + c.
        const auto src = randomValues<S>(rng, ch * frames, S(-1), S(1));
        // Nonzero starting contents make the plain moves prove they overwrite, and give the add
        // forms something to add to.
        const auto initial = randomValues<D>(rng, ch * frames, D(-1), D(1));
        const D gain = D(0.37);
        std::vector<std::vector<D>> channels(ch);
        std::vector<D*> ptrs(ch);
        // Each operation mutates the channels, so every one starts again from the same initial
        // values.
        auto reset = [&] {
            for (int c = 0; c < ch; ++c) {
                channels[c].assign(initial.begin() + c * frames, initial.begin() + (c + 1) * frames);
                ptrs[c] = channels[c].data();
            }
        };
        S* interleaved = const_cast<S*>(src.data());
        // Compares every channel sample against formula(initial value, source converted to D).
        auto expectEach = [&](const char* what, auto formula) {
            for (int c = 0; c < ch; ++c)
                for (int k = 0; k < frames; ++k)
                    ASSERT_TRUE(same(channels[c][k], formula(initial[c * frames + k], static_cast<D>(src[k * ch + c]))))
                        << what << " ch=" << ch << " c=" << c << " k=" << k;
        };
        reset();
        v.deinterleave(ptrs.data(), interleaved, ch, frames);
        expectEach("deinterleave", [](D, D s) { return s; });
        reset();
        v.deinterleaveAdd(ptrs.data(), interleaved, ch, frames);
        expectEach("deinterleaveAdd", [](D d, D s) { return s + d; });
        reset();
        v.deinterleaveMul(ptrs.data(), interleaved, gain, ch, frames);
        expectEach("deinterleaveMul", [gain](D, D s) { return s * gain; });

        // The other direction: channels of S into an interleaved D array.
        std::vector<std::vector<S>> sources(ch);
        std::vector<S*> sourcePtrs(ch);
        for (int c = 0; c < ch; ++c) {
            sources[c].assign(src.begin() + c * frames, src.begin() + (c + 1) * frames);
            sourcePtrs[c] = sources[c].data();
        }
        // out starts from initial, so interleave must overwrite every slot.
        std::vector<D> out(initial);
        v.interleave(out.data(), sourcePtrs.data(), ch, frames);
        for (int c = 0; c < ch; ++c)
            for (int k = 0; k < frames; ++k)
                ASSERT_TRUE(same(out[k * ch + c], static_cast<D>(sources[c][k]))) << "interleave";
        out = initial;
        v.interleaveAdd(out.data(), sourcePtrs.data(), ch, frames);
        for (int c = 0; c < ch; ++c)
            for (int k = 0; k < frames; ++k)
                ASSERT_TRUE(same(out[k * ch + c], static_cast<D>(sources[c][k]) + initial[k * ch + c]))
                    << "interleaveAdd";
    }
}

// Every pairing of float and double as destination and source.
TEST_P(VLibConversion, ChannelMovesMatchReferenceForEveryTypePair) {
    checkChannelMoves<float, float>(*lib);
    checkChannelMoves<double, float>(*lib);
    checkChannelMoves<float, double>(*lib);
    checkChannelMoves<double, double>(*lib);
}

TEST_P(VLibConversion, StereoChannelMoves) {
    VLib& v = *lib;
    // Two frames of two channels: (1, 2) then (3, 4).
    float lr[4] = {1, 2, 3, 4};
    float left[2] = {9, 9}, right[2] = {9, 9};
    float* channels[2] = {left, right};
    v.deinterleave(channels, lr, 2, 2);
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(left[1], 3);
    EXPECT_EQ(right[0], 2);
    EXPECT_EQ(right[1], 4);
    // After this, left is {2, 6} and right is {4, 8}.
    v.deinterleaveMul(channels, lr, 2.f, 2, 2); // replaces, does not accumulate
    EXPECT_EQ(left[1], 6);
    EXPECT_EQ(right[0], 4);
    // Adds channel values frame by frame to lr: {1+2, 2+4, 3+6, 4+8}.
    v.interleaveAdd(lr, channels, 2, 2); // adds into the interleaved array without clearing it
    EXPECT_EQ(lr[0], 1 + 2);
    EXPECT_EQ(lr[1], 2 + 4);
    EXPECT_EQ(lr[3], 4 + 8);

    // Zero or negative counts change nothing and read no channel pointer.
    Guarded<float> guarded(0, 0);
    v.deinterleave(static_cast<float**>(nullptr), guarded.data(), 0, 4);
    v.interleave(guarded.data(), static_cast<double**>(nullptr), 2, 0);
    v.interleaveAdd(guarded.data(), static_cast<float**>(nullptr), -1, 5);
    v.deinterleaveAdd(static_cast<double**>(nullptr), guarded.data(), 3, -2);
    EXPECT_TRUE(guarded.guardsIntact());
}

TEST_P(VLibConversion, SilenceTest) {
    VLib& v = *lib;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::vector<float> samples;
        bool silent;
    };
    // These rows set the threshold boundary: a sample counts as loud only when its square exceeds
    // the threshold. NaN does not count as loud, an infinity does, and an empty array is silent.
    const Row rows[] = {
        {{1.6e-5f, -1.5e-5f}, true}, // the float square of 1.6e-5 equals the threshold
        {{1.7e-5f}, false},
        {{-1.7e-5f}, false},
        {{nan}, true},
        {{0, inf}, false},
        {{}, true},
    };
    for (const auto& row : rows) {
        auto s = row.samples;
        EXPECT_EQ(v.isSilent(s.data(), static_cast<int>(s.size())), row.silent) << s.size();
    }
    // A negative count is silent and dereferences no samples.
    EXPECT_TRUE(v.isSilent(static_cast<float*>(nullptr), -3));

    // The double overload uses the same boundary: 1.5e-5 is quiet and 1.7e-5 is loud.
    double quiet[2] = {1.5e-5, -1e-9}, loud[2] = {0, -1.7e-5};
    EXPECT_TRUE(v.isSilent(quiet, 2));
    EXPECT_FALSE(v.isSilent(loud, 2));

    // A single loud sample anywhere in a long array, in its blocks and in its rest.
    for (int n : {1, 31, 32, 33, 64, 100, 257}) {
        for (int at = 0; at < n; at += 7) {
            // The background of 1e-6 stays below the threshold in both types, so only the planted
            // sample decides.
            std::vector<float> f(n, 1e-6f);
            std::vector<double> d(n, -1e-6);
            // Negative and positive loud samples both count, because only their magnitude matters.
            f[at] = -0.5f;
            d[at] = 2e-5;
            EXPECT_FALSE(v.isSilent(f.data(), n)) << n << " " << at;
            EXPECT_FALSE(v.isSilent(d.data(), n)) << n << " " << at;
            f[at] = 0;
            EXPECT_TRUE(v.isSilent(f.data(), n));
        }
    }

    std::vector<float> a(40, 0.f), b(40, 0.f);
    float* channels[2] = {a.data(), b.data()};
    EXPECT_TRUE(v.isSilent(channels, 2, 40));
    b[39] = 0.25f;
    EXPECT_FALSE(v.isSilent(channels, 2, 40));
    // Only the first 39 frames of each channel are examined, so b[39] is ignored.
    EXPECT_TRUE(v.isSilent(channels, 2, 39)) << "only the first frames count";
    // Zero channels, and zero frames with a null channel list, are both silent.
    EXPECT_TRUE(v.isSilent(channels, 0, 40));
    EXPECT_TRUE(v.isSilent(static_cast<double**>(nullptr), 2, 0));
}

INSTANTIATE_TEST_SUITE_P(AllClasses, VLibConversion, ::testing::ValuesIn(allVariants()), classNameOf);

} // namespace
