// Objective checks of the embedded stage: every entry loads quietly, onsets follow the geometry, the
// direct sound survives the loader's cut, reverberation times per octave band, uncorrelated late tails,
// no DC. Also renders stage_demo.wav (a click and a few notes through one position's L and R impulses)
// into this build folder for listening.

#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/StageDataModel.h"
#include "products/stage/VPackData.h"
#include "resources/StagePack.h"
#include "tools/stagepack/StagePackBuilder.h"
#include "tools/stagepack/StageSynthesiser.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>

using hqz::stage::data::VPackData;
namespace ImpulsePack = hqz::stage::data::ImpulsePack;
namespace sp = hqz::stagepack;

namespace {

// Sample rate behind every sample-to-time conversion in this file. Onset windows, octave-band
// filter coefficients and the 0.3 to 1.5 s tail window all assume the pack is stored at this rate.
constexpr double fs = 44100.0;
constexpr double pi = std::numbers::pi;

// One catalogue entry with its stream read two ways: whole (cut 0) and as the default load. Both
// are divided by the loader's scale, so peaks and silence thresholds compare against stored
// levels.
struct Loaded
{
    const ImpulsePack::Entry* entry;
    std::vector<float> raw;  // the whole stream as stored (cut 0, gain removed)
    // The onset the pack reports for the entry. It is read only after the loads, because
    // cachedOnset gives 0 until the entry has been loaded once.
    size_t onset;
    std::vector<float> head; // the first samples of the default load (cut at the onset), gain removed
    // Length of the default load; the first test expects it to equal the full length minus the
    // onset.
    size_t loadedSize;
};

class StageSound : public testing::Test
{
protected:
    // Decodes every entry once for the whole suite, since the tests only read the results. Stdout
    // and stderr are captured across all loads, so the first test can require that loading printed
    // nothing.
    static void SetUpTestSuite()
    {
        const auto bytes = hqz::resources::stagePack();
        pack_ = new VPackData(bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (const auto& e : pack_->entries()) {
            // The loader multiplies each stream by 10^1.5 (about 31.6) times the entry's gain.
            // Dividing by the same g restores stored levels; for example, gain 0.01 gives g of
            // about 0.316.
            const float g = std::pow(10.0f, 1.5f) * e.gain;
            Loaded l{&e, {}, 0, {}, 0};
            if (auto impulse = pack_->loadImpulse(e)) {
                l.loadedSize = impulse->size();
                // Keeps at most 64 samples of the default load. DirectSoundSurvivesTheLoadersCut
                // asserts exactly 64, so a shorter load fails there rather than here.
                for (size_t i = 0; i < std::min<size_t>(64, impulse->size()); ++i)
                    l.head.push_back((*impulse)[i] / g);
            }
            // A cut of 0 starts at the first stored sample, so raw keeps the pre-roll silence
            // before the onset that the tests measure against.
            if (auto whole = pack_->loadImpulse(e, 0))
                l.raw = std::move(*whole);
            for (float& s : l.raw)
                s /= g;
            // Read after both loads, since the onset is only cached once the entry has been
            // loaded.
            l.onset = pack_->cachedOnset(e);
            loaded_.push_back(std::move(l));
        }
        printed_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    static void TearDownTestSuite()
    {
        delete pack_;
        pack_ = nullptr;
        loaded_.clear();
    }

    // Linear search by kind, position index, angle and name. strncmp stops at the terminator, so
    // "L" matches only an entry named exactly "L", never "LR". Throws when nothing matches, so a
    // missing microphone fails the test instead of reading a wrong entry.
    static const Loaded& find(int kind, int position, int angle, const char* name)
    {
        for (const Loaded& l : loaded_)
            if (int(l.entry->kind) == kind && int(l.entry->positionIndex) == position && int(l.entry->angle) == angle &&
                std::strncmp(l.entry->name, name, 4) == 0)
                return l;
        throw std::runtime_error("no such impulse");
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite. Each Loaded points at an entry
    // inside it, so loaded_ is cleared together with it.
    static VPackData* pack_;
    static std::vector<Loaded> loaded_;
    static std::string printed_;
};

VPackData* StageSound::pack_ = nullptr;
std::vector<Loaded> StageSound::loaded_;
std::string StageSound::printed_;

// Straight-line source-to-microphone distance in catalogue units; the onset test divides it by
// speedOfSound to get flight time.
double distance(const ImpulsePack::Entry& e)
{
    const double dx = e.micX - e.sourceX, dy = e.micY - e.sourceY, dz = e.micZ - e.sourceZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Octave band: two second-order band-passes (Q = sqrt 2) in series, into `y` (reused between calls).
void octaveBand(const std::vector<float>& x, double centre, std::vector<double>& y)
{
    // The band-pass numerator is alpha(1 - z^-2) with alpha = sin(w0)/(2Q) and Q = sqrt 2, which
    // gives unity gain at the centre. At 1000 Hz, w0 is about 0.1425 rad.
    const double w0 = 2 * pi * centre / fs;
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2);
    const double a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
    y.assign(x.begin(), x.end());
    // Two identical passes steepen the skirts. The state z1, z2 restarts at zero each pass, and
    // each pass runs the same transposed second-order section in place over y.
    for (int pass = 0; pass < 2; ++pass) {
        double z1 = 0, z2 = 0;
        for (double& s : y) {
            const double out = b0 * s + z1;
            z1 = -a1 * out + z2;
            z2 = b2 * s - a2 * out;
            s = out;
        }
    }
}

// Reverberation time from Schroeder's backward integration: the slope between -5 and -25 dB, times 3.
// Overwrites `band` with its energy decay curve.
double schroederRt60(std::vector<double>& band, size_t from)
{
    double sum = 0;
    // Runs from the end down to from, so band[i] becomes the energy remaining from i to the end.
    // Samples before from keep their filtered values and are never read.
    for (size_t i = band.size(); i-- > from;) {
        sum += band[i] * band[i];
        band[i] = sum;
    }
    const double total = band[from];
    // Levels -5 dB and -25 dB below the total energy. Points above top are skipped, and the fit
    // stops at the first point below bottom.
    const double top = total * std::pow(10.0, -0.5), bottom = total * std::pow(10.0, -2.5);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = from; i < band.size(); ++i) {
        if (band[i] > top)
            continue;
        if (band[i] < bottom)
            break;
        const double db = 10 * std::log10(band[i] / total);
        const double t = double(i - from) / fs;
        sx += t, sy += db, sxx += t * t, sxy += t * db, ++n;
    }
    // Least-squares slope of level in dB against seconds. For example, a slope of -33.3 dB/s gives
    // 60 / 33.3, about 1.8 s.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

// Normalised cross-correlation of a[i] with b[i + lag] over [from, to), between -1 and 1. The
// caller keeps from + lag at or above 0 and to + lag within b.
double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, long lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = a[i], y = b[static_cast<size_t>(long(i) + lag)];
        ab += x * y, aa += x * x, bb += y * y;
    }
    return ab / std::sqrt(aa * bb);
}

// Linear convolution through one large FFT.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    // Output length of a linear convolution. The transform size is the next power of two at or
    // above n, so the circular product has no wrap-around: 5 and 4 samples give n = 8 and size 8,
    // while 5 and 5 give n = 9 and size 16.
    const size_t n = x.size() + h.size() - 1;
    size_t size = 1;
    while (size < n)
        size *= 2;
    const size_t bins = size / 2 + 1;
    float* a = fftwf_alloc_real(size);
    float* b = fftwf_alloc_real(size);
    fftwf_complex* fa = fftwf_alloc_complex(bins);
    fftwf_complex* fb = fftwf_alloc_complex(bins);
    // Zeroing both buffers before copying supplies the padding past each input.
    std::fill_n(a, size, 0.0f), std::fill_n(b, size, 0.0f);
    std::copy(x.begin(), x.end(), a), std::copy(h.begin(), h.end(), b);
    fftwf_plan pa = fftwf_plan_dft_r2c_1d(int(size), a, fa, FFTW_ESTIMATE);
    fftwf_plan pb = fftwf_plan_dft_r2c_1d(int(size), b, fb, FFTW_ESTIMATE);
    // The inverse plan reads fa and writes a, so the spectrum product must be written back into fa
    // before it runs.
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(int(size), fa, a, FFTW_ESTIMATE);
    fftwf_execute(pa), fftwf_execute(pb);
    for (size_t k = 0; k < bins; ++k) {
        const float re = fa[k][0] * fb[k][0] - fa[k][1] * fb[k][1];
        const float im = fa[k][0] * fb[k][1] + fa[k][1] * fb[k][0];
        // Complex product of the two spectra, scaled by 1/size because FFTW's inverse transform is
        // unnormalised.
        fa[k][0] = re / float(size), fa[k][1] = im / float(size);
    }
    fftwf_execute(inv);
    // Only the first n samples are the convolution; the rest of the transform is padding.
    std::vector<float> y(a, a + n);
    fftwf_destroy_plan(pa), fftwf_destroy_plan(pb), fftwf_destroy_plan(inv);
    fftwf_free(a), fftwf_free(b), fftwf_free(fa), fftwf_free(fb);
    return y;
}

} // namespace

TEST_F(StageSound, EveryEntryLoadsQuietlyWithTheFullLength)
{
    // Any diagnostic the pack printed while loading all entries in SetUpTestSuite fails here.
    EXPECT_EQ(printed_, "");
    ASSERT_EQ(pack_->entries().size(), 180u);
    EXPECT_EQ(pack_->positionIndices(), (std::set<int>{16, 17, 34, 43, 52, 53, 54}));
    EXPECT_EQ(pack_->angles(), (std::set<int>{0, 60, 300}));
    uint32_t catalogueLength = 0;
    std::memcpy(&catalogueLength, pack_->data() + 4, 4);
    EXPECT_EQ(catalogueLength, 10816u);
    // 536 header bytes plus a 10816-byte catalogue: 4 + 60 × 180 = 10804, padded up to a multiple
    // of 16.
    uint64_t blobEnd = 11352; // blobs follow the catalogue without gaps and end the pack
    for (const auto& e : pack_->entries()) {
        EXPECT_EQ(e.offset, blobEnd);
        // Each blob is 16 leading bytes, the stream, then 1 to 16 bytes of padding. A size already
        // a multiple of 16 still gets a full 16.
        blobEnd = e.offset + 16 + e.size + (16 - e.size % 16);
    }
    EXPECT_EQ(blobEnd, pack_->size());
    for (size_t i = 0; i < loaded_.size(); ++i) {
        const Loaded& l = loaded_[i];
        SCOPED_TRACE(i);
        // The first 90 entries are kind 1 and the remaining 90 are kind 2.
        EXPECT_EQ(l.entry->kind, i < 90 ? 1u : 2u);
        ASSERT_EQ(l.raw.size(), size_t(sp::fullImpulseLength));
        // The default load starts at the onset, so exactly onset samples are dropped from the full
        // length.
        EXPECT_EQ(l.loadedSize, size_t(sp::fullImpulseLength) - l.onset);
        EXPECT_GE(l.entry->gain, 0.00125f);
        EXPECT_LE(l.entry->gain, 0.0815f);
        const float peak = std::abs(*std::max_element(l.raw.begin(), l.raw.end(),
                                                      [](float a, float b) { return std::abs(a) < std::abs(b); }));
        EXPECT_NEAR(peak, sp::impulsePeak, 0.002f) << "peaks at -3 dBFS";
    }
}

TEST_F(StageSound, OnsetsFollowTheDistancesAndNothingPrecedesThem)
{
    const int pulse = sp::StageSynthesiser::pulseHalfLength;
    for (const Loaded& l : loaded_) {
        // Expected arrival in samples is pre-roll plus flight time. The tolerance accepts an onset
        // from arrival - pulse - 1 up to arrival + 1, that is, anywhere within one pulse
        // half-length before the arrival.
        const double arrival = sp::StageSynthesiser::preRollSamples + distance(*l.entry) / sp::speedOfSound * fs;
        EXPECT_NEAR(double(l.onset), arrival - pulse / 2.0, pulse / 2.0 + 1) << "entry at " << l.entry->offset;
        double before = 0;
        // Stops pulse samples short of the onset, leaving the rising pulse itself out of the
        // silence check.
        for (size_t i = 0; i + pulse < l.onset; ++i)
            before = std::max(before, double(std::abs(l.raw[i])));
        EXPECT_LT(before, 1e-5) << "below -100 dBFS before the onset";
    }
    // Order: a microphone further from the source hears it later.
    for (const Loaded& a : loaded_)
        for (const Loaded& b : loaded_)
            if (a.entry->kind == b.entry->kind && a.entry->positionIndex == b.entry->positionIndex &&
                a.entry->angle == b.entry->angle && distance(*a.entry) + 0.1 < distance(*b.entry)) {
                // Compared only within the same kind, position and angle, and only for distances
                // more than 0.1 apart.
                EXPECT_LT(a.onset, b.onset);
            }
}

TEST_F(StageSound, DirectSoundSurvivesTheLoadersCut)
{
    for (const Loaded& l : loaded_) {
        ASSERT_EQ(l.head.size(), 64u);
        float directPeak = 0, kept = 0;
        // Direct peak over the first 48 stored samples from the onset.
        for (size_t i = l.onset; i < l.onset + 48; ++i)
            directPeak = std::max(directPeak, std::abs(l.raw[i]));
        // The loader zeroes the first 8 samples it returns (0.2 ms at 44.1 kHz).
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(l.head[i], 0.0f);
        for (size_t i = 8; i < 48; ++i)
            kept = std::max(kept, std::abs(l.head[i]));
        // The rest of the first 48 samples must keep at least 90% of the direct peak, so the
        // zeroed span cannot swallow the direct sound.
        EXPECT_GT(kept, 0.9f * directPeak) << "entry at " << l.entry->offset;
    }
}

TEST_F(StageSound, ReverberationTimePerOctaveBand)
{
    const double centres[] = {125, 250, 500, 1000, 2000, 4000, 8000};
    const char* names[] = {"L", "R", "WA", "MLL", "SR"};
    std::map<double, double> rt;
    int count = 0;
    std::vector<double> band;
    // For every stage pair, five kind-1 microphones. Each band's RT60 is summed into rt and
    // divided by count below.
    for (const auto& pair : sp::StageGeometry::stagePairs())
        for (const char* name : names) {
            const Loaded& l = find(1, pair.positionIndex, pair.angle, name);
            for (double c : centres) {
                // Integration starts at the entry's onset, so pre-roll silence does not enter the
                // total energy.
                octaveBand(l.raw, c, band);
                rt[c] += schroederRt60(band, l.onset);
            }
            ++count;
        }
    std::printf("octave band RT60 (Schroeder, T20 x 3, mean of %d impulses):\n", count);
    // std::map iterates keys in ascending order, so the bands print from 125 Hz to 8000 Hz.
    for (auto& [c, t] : rt) {
        t /= count;
        std::printf("  %6.0f Hz  %.2f s\n", c, t);
    }
    EXPECT_NEAR(rt[500], 1.85, 0.2);
    EXPECT_NEAR(rt[1000], 1.8, 0.2);
    EXPECT_GT(rt[125], rt[1000] + 0.25) << "longer in the bass";
    EXPECT_GT(rt[250], rt[1000]);
    EXPECT_LT(rt[4000], rt[1000] - 0.2) << "shorter in the treble";
    EXPECT_LT(rt[8000], rt[4000]);
}

TEST_F(StageSound, LateTailsOfDifferentMicrophonesAreUncorrelated)
{
    const char* pairs[][2] = {{"L", "R"}, {"L", "C"}, {"SL", "SR"}, {"WA", "WB"}, {"MLL", "MLR"}};
    double worstOfAll = 0;
    for (const auto& sp_pair : sp::StageGeometry::stagePairs())
        for (const auto& p : pairs) {
            const Loaded& a = find(1, sp_pair.positionIndex, sp_pair.angle, p[0]);
            const Loaded& b = find(1, sp_pair.positionIndex, sp_pair.angle, p[1]);
            // Samples 13230 to 66150 lie in the late tail. With lags of ±64, raw must hold at
            // least 66214 samples.
            const size_t from = size_t(0.3 * fs), to = size_t(1.5 * fs);
            double worst = 0;
            // Every fourth lag from -64 to 64 (33 lags). The worst |r| must stay below 0.15.
            for (long lag = -64; lag <= 64; lag += 4)
                worst = std::max(worst, std::abs(correlation(a.raw, b.raw, from, to, lag)));
            EXPECT_LT(worst, 0.15) << p[0] << "/" << p[1] << " at " << sp_pair.positionIndex;
            worstOfAll = std::max(worstOfAll, worst);
        }
    std::printf("late-tail correlation between microphones, worst |r| over lags: %.3f\n", worstOfAll);
}

TEST_F(StageSound, NoDirectCurrent)
{
    double worst = 0;
    for (const Loaded& l : loaded_) {
        const double sum = std::accumulate(l.raw.begin(), l.raw.end(), 0.0);
        double energy = 0;
        for (float s : l.raw)
            energy += double(s) * s;
        // DC gain of the impulse against its mean amplitude gain: below -100 dB (without the 20 Hz
        // high-pass the stage sits near -30 dB).
        const double ratio = std::abs(sum) / std::sqrt(energy * double(l.raw.size()));
        EXPECT_LT(ratio, 1e-5) << "entry at " << l.entry->offset;
        worst = std::max(worst, ratio);
    }
    std::printf("DC gain against mean gain, worst: %.1f dB\n", 20 * std::log10(worst));
}

// Every position of the factory stage plays through recorded placements; one moved to placements the pack
// does not hold is reported with those it does hold at its angle.
TEST_F(StageSound, FactoryPositionsSoundAndASilentOneIsReported)
{
    namespace data = hqz::stage::data;
    // Aliases pack_ without taking ownership; the no-op deleter leaves deletion to
    // TearDownTestSuite.
    const std::shared_ptr<const VPackData> pack(pack_, [](const VPackData*) {});
    hqz::stage::view_model::ImpulseViewModel vm(nullptr, pack, nullptr);
    vm.setChannelMasks(3, 3);
    hqz::ValueTree model = hqz::stage::builtInDataModel();
    hqz::ValueTree stage = model.getChildWithType(data::keys::stage);
    vm.setStage(stage);
    // The built-in model has 37 positions, and each must report no silence reason.
    ASSERT_EQ(stage.getNumChildren(), 37);
    for (int p = 0; p < stage.getNumChildren(); ++p)
        EXPECT_EQ(vm.silentPositionReason(p), "") << "stage position " << p;
    // Position 31 is moved to source indices 9 and 55 at angle 300, which the pack lacks. The
    // expected list omits 43, which the pack holds but not at angle 300.
    hqz::ValueTree config = data::getPositionNode(stage, 31);
    hqz::ValueTree left = config.getChildWithType(data::keys::left), right = config.getChildWithType(data::keys::right);
    ASSERT_EQ(data::getAngle(left), 300);
    data::setAngle(right, 300);
    data::setPositionIndex(left, 9);
    data::setPositionIndex(right, 55);
    EXPECT_EQ(vm.silentPositionReason(31),
              "stage position 31 plays no reverb: none of its sources has a recording (\"Left\" at source position 9, "
              "angle 300; \"Right\" at 55, angle 300); the impulse pack records 16, 17, 34, 52, 53 and 54 at angle 300");
}

TEST_F(StageSound, RendersTheDemo)
{
    // Dry: a click, then a short phrase of plucked, decaying notes.
    std::vector<float> dry(size_t(3.0 * fs), 0.0f);
    // The click at 0.1 s shows the bare impulse before the notes.
    dry[size_t(0.1 * fs)] = 0.9f;
    const double notes[] = {261.63, 329.63, 392.0, 523.25, 392.0, 261.63};
    for (size_t n = 0; n < std::size(notes); ++n) {
        // Notes start at 0.6 s and follow every 0.3 s, each lasting up to 0.5 s, so neighbours
        // overlap. The last runs from 2.1 s to 2.6 s, inside the 3 s buffer.
        const size_t start = size_t((0.6 + 0.3 * double(n)) * fs);
        for (size_t i = 0; i < size_t(0.5 * fs) && start + i < dry.size(); ++i) {
            const double t = double(i) / fs;
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2 * pi * notes[n] * h * t) / (h * h);
            // Harmonic h falls as 1/h², the note decays as e^(-6t), and the attack ramp reaches
            // full level at 2.5 ms, where t × 400 = 1.
            dry[start + i] += float(0.25 * v * std::exp(-t * 6) * std::min(1.0, t * 400));
        }
    }
    // Nine entries in channel order; indices 0 and 2 are L and R in channelNames order.
    const auto entries = pack_->findImpulses(53, 0);
    ASSERT_EQ(entries.size(), 9u);
    std::vector<std::vector<float>> wet;
    size_t earliest = SIZE_MAX;
    for (size_t m : {size_t(0), size_t(2)})
        earliest = std::min(earliest, pack_->cachedOnset(*entries[m]));
    for (size_t m : {size_t(0), size_t(2)}) {
        auto ir = pack_->loadImpulse(*entries[m]);
        ASSERT_TRUE(ir);
        // Default loads start at each entry's onset. Prepending the onset difference restores the
        // gap between the microphones: onsets 900 and 950 give 0 and 50 zeros.
        ir->insert(ir->begin(), pack_->cachedOnset(*entries[m]) - earliest, 0.0f);
        wet.push_back(convolve(dry, *ir));
    }
    const size_t frames = std::max(wet[0].size(), wet[1].size());
    std::vector<float> out(2 * frames, 0.0f);
    float peak = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < frames; ++i) {
            // Wet at half level plus dry at 0.3, interleaved as L then R per frame.
            float v = i < wet[c].size() ? 0.5f * wet[c][i] : 0.0f;
            if (i < dry.size())
                v += 0.3f * dry[i];
            out[2 * i + c] = v;
            peak = std::max(peak, std::abs(v));
        }
    ASSERT_GT(peak, 0.0f);
    // Normalises so the loudest sample is 0.9.
    for (float& v : out)
        v *= 0.9f / peak;

    SF_INFO info{};
    info.samplerate = int(fs);
    info.channels = 2;
    // 24-bit PCM WAV, written to the working directory.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open("stage_demo.wav", SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, out.data(), sf_count_t(frames)), sf_count_t(frames));
    sf_close(file);
}
