/*
 * Renders one impulse response of the shoebox hall in three layers that meet in a crossfade after
 * the direct sound. The layers are a broadband direct pulse, band-shaped image-source reflections,
 * and a diffuse noise tail shaped per frequency by overlap-added FFT frames. The constructor
 * precomputes what depends only on the geometry (the pulse, the pulse filtered through each octave
 * band, and per-band surface reflectances), so render only scales, shifts and sums. The tail noise
 * is seeded by the placement, so the same placement renders the same samples.
 */
#include "tools/stagepack/StageSynthesiser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace hqz::stagepack {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int fftSize = 1024;
constexpr int fftHop = fftSize / 2;
constexpr int fftBins = fftSize / 2 + 1;

// Raised-cosine ramp 0..1 over u in 0..1.
double smoothRamp(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(pi * u);
}

// Power-complementary weights of reflections and tail, by time after the direct sound.
double earlyWeight(double afterDirect)
{
    // The cosine and sine of one angle have squares that sum to one. Before mixStart the
    // reflections carry full weight and the tail none; after mixStart + mixLength it is the
    // reverse.
    return std::cos(0.5 * pi *
                    smoothRamp((afterDirect - StageSynthesiser::mixStart) / StageSynthesiser::mixLength));
}

double tailWeight(double afterDirect)
{
    return std::sin(0.5 * pi *
                    smoothRamp((afterDirect - StageSynthesiser::mixStart) / StageSynthesiser::mixLength));
}

// Weight of octave band b at frequency f: raised cosines over log2(f) that sum to one at every frequency.
double bandWeight(int band, double f)
{
    // Band b is centred at x = b, one octave per unit, and neighbours overlap as cos² and sin². At
    // f ≈ 88.4 Hz (x = 0.5) bands 0 and 1 each get 0.5. Band 0 keeps everything below 62.5 Hz,
    // including DC, and the top band keeps everything from 16 kHz up.
    const double x = f <= 0 ? -1e9 : std::log2(f / 62.5);
    if (band == 0 && x <= 0)
        return 1;
    if (band == bandCount - 1 && x >= bandCount - 1)
        return 1;
    const double d = x - band;
    if (std::abs(d) >= 1)
        return 0;
    const double c = std::cos(0.5 * pi * d);
    return c * c;
}

// Reverberation time at frequency f, interpolated over log2(f) between the octave bands.
double rt60At(double f)
{
    const auto& t = StageGeometry::rt60();
    // lo is capped at the second-to-last band, so x = 8 uses lo = 7 with frac = 1. At f ≈ 176.8
    // Hz, x = 1.5 gives (2.35 + 2.1) / 2 = 2.225 s.
    const double x = std::clamp(f <= 0 ? 0.0 : std::log2(f / 62.5), 0.0, double(bandCount - 1));
    const int lo = std::min(static_cast<int>(x), bandCount - 2);
    const double frac = x - lo;
    return t[static_cast<size_t>(lo)] * (1 - frac) + t[static_cast<size_t>(lo + 1)] * frac;
}

// Counts the bounces of image i along one axis on the wall at 0 and on the wall at the hall's
// size; the two counts total |i|. For i = -1 the image at -s has hit the low wall once, and for i
// = 2 it has hit each wall once.
int reflectionsOnLowWall(int i) { return i >= 0 ? i / 2 : (-i + 1) / 2; }
int reflectionsOnHighWall(int i) { return i >= 0 ? (i + 1) / 2 : -i / 2; }

float imageCoordinate(int i, float s, float size)
{
    // Even indices shift the source by whole hall sizes and odd ones mirror it. For negative odd
    // i, i % 2 is -1, so those also take the mirrored branch.
    return (i % 2 == 0) ? static_cast<float>(i) * size + s : static_cast<float>(i + 1) * size - s;
}

void highPass20Hz(std::vector<float>& x)
{
    // Second-order 20 Hz high-pass with Q = sqrt(2)/2, run in transposed direct form from rest.
    // Because it is causal, samples that are zero before the first non-zero one stay zero.
    const double w0 = 2 * pi * 20.0 / sampleRate;
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
    const double cw = std::cos(w0);
    const double a0 = 1 + alpha;
    const double b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, b2 = b0;
    const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    double z1 = 0, z2 = 0;
    for (float& s : x) {
        const double in = s;
        const double out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        s = static_cast<float>(out);
    }
}

} // namespace

uint64_t NoiseSource::next()
{
    // Adds a fixed increment to the state and scrambles the sum with xor-shifts and multiplies, so
    // the output depends only on the seed and the call count.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double NoiseSource::uniform()
{
    // Keeps the top 53 bits and adds one before scaling, so results lie in (0, 1] and the log in
    // gaussian never sees zero.
    return (static_cast<double>(next() >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

float NoiseSource::gaussian()
{
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // Box-Muller: one radius and angle give two independent normals. The sine one is cached and
    // returned by the next call.
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double a = 2 * pi * uniform();
    spare_ = static_cast<float>(r * std::sin(a));
    hasSpare_ = true;
    return static_cast<float>(r * std::cos(a));
}

struct StageSynthesiser::Fft
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    std::vector<float> window; // sqrt-Hann: analysis and synthesis together overlap-add to one

    // Plans are made on temporary aligned buffers and later run through the new-array execute
    // calls. The transforms are unnormalised, so a forward and inverse pair scales by fftSize,
    // which addTail divides out.
    Fft()
    {
        float* time = fftwf_alloc_real(fftSize);
        fftwf_complex* freq = fftwf_alloc_complex(fftBins);
        forward = fftwf_plan_dft_r2c_1d(fftSize, time, freq, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(fftSize, freq, time, FFTW_ESTIMATE);
        fftwf_free(time);
        fftwf_free(freq);
        if (!forward || !inverse)
            std::abort();
        window.resize(fftSize);
        for (int n = 0; n < fftSize; ++n)
            window[static_cast<size_t>(n)] = static_cast<float>(std::sin(pi * n / fftSize));
    }
    ~Fft()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }
};

StageSynthesiser::StageSynthesiser(StageGeometry geometry) : geometry_(geometry), fft_(std::make_unique<Fft>())
{
    // Direct pulse: Hann-windowed sinc, flat to a few kHz below its cut-off, peak 1.
    pulse_.resize(2 * pulseHalfLength + 1);
    const double fc = 2.0 * pulseCutoff / sampleRate;
    for (int n = -pulseHalfLength; n <= pulseHalfLength; ++n) {
        const double x = fc * n;
        const double sinc = n == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double hann = 0.5 + 0.5 * std::cos(pi * n / (pulseHalfLength + 1));
        pulse_[static_cast<size_t>(n + pulseHalfLength)] = static_cast<float>(sinc * hann);
    }

    // Zero-phase band filters by frequency sampling; their sum is a unit impulse, so equal band
    // amplitudes leave the pulse unchanged.
    constexpr int grid = 4096;
    // Each band filter is the inverse real DFT of bandWeight sampled on a 4096-point grid, so it
    // is symmetric in n (zero phase), then Hann-tapered. The band weights sum to one at every grid
    // point, so the filters summed over bands give a unit impulse at n = 0, where the taper is 1.
    const int taps = 2 * reflectionHalfLength + 1;
    bandReflections_.assign(bandCount, std::vector<float>(pulse_.size() + static_cast<size_t>(taps) - 1, 0.0f));
    for (int b = 0; b < bandCount; ++b) {
        std::vector<double> weights(grid / 2 + 1);
        for (int k = 0; k <= grid / 2; ++k)
            weights[static_cast<size_t>(k)] = bandWeight(b, double(k) * sampleRate / grid);
        std::vector<double> h(static_cast<size_t>(taps));
        for (int n = -reflectionHalfLength; n <= reflectionHalfLength; ++n) {
            double sum = weights[0] + weights[grid / 2] * ((n % 2 == 0) ? 1 : -1);
            for (int k = 1; k < grid / 2; ++k)
                sum += 2 * weights[static_cast<size_t>(k)] * std::cos(2 * pi * k * n / grid);
            const double hann = 0.5 + 0.5 * std::cos(pi * n / (reflectionHalfLength + 1));
            h[static_cast<size_t>(n + reflectionHalfLength)] = sum / grid * hann;
        }
        // Stores the pulse already convolved with the band filter. Its centre sits at index
        // pulseHalfLength + reflectionHalfLength, which addDirectAndReflections relies on when
        // placing it.
        auto& out = bandReflections_[static_cast<size_t>(b)];
        for (size_t i = 0; i < pulse_.size(); ++i)
            for (size_t j = 0; j < h.size(); ++j)
                out[i + j] += static_cast<float>(pulse_[i] * h[j]);
    }

    reflectance_.resize(bandCount);
    for (int s = 0; s < surfaceCount; ++s) {
        // absorption is an energy coefficient, so the amplitude reflectance of one bounce is
        // sqrt(1 - alpha), stored by band, then surface.
        const auto alpha = geometry_.absorption(s);
        for (int b = 0; b < bandCount; ++b)
            reflectance_[static_cast<size_t>(b)][static_cast<size_t>(s)] =
                std::sqrt(1.0f - alpha[static_cast<size_t>(b)]);
    }
}

StageSynthesiser::~StageSynthesiser() = default;

RenderedImpulse StageSynthesiser::render(const ImpulsePlacement& placement, size_t length) const
{
    RenderedImpulse result;
    result.samples.assign(length, 0.0f);
    const float dx = placement.mic.x - placement.source.x, dy = placement.mic.y - placement.source.y, dz = placement.mic.z - placement.source.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Emission happens at preRollSamples, the same offset the image arrivals and the tail's decay
    // clock use.
    result.directArrival = double(preRollSamples) / sampleRate + distance / speedOfSound;

    addDirectAndReflections(placement, result.samples, result.directArrival);
    addTail(placement, result.samples, result.directArrival);

    // Nothing arrives before the direct sound (the zero-phase reflection filters ring slightly ahead of
    // their reflections).
    const long firstSample = std::lround(result.directArrival * sampleRate) - pulseHalfLength;
    std::fill(result.samples.begin(),
              result.samples.begin() + std::clamp<long>(firstSample, 0, static_cast<long>(length)), 0.0f);

    highPass20Hz(result.samples);

    // Fades out with a raised cosine, capped at a quarter of the length so that short renders keep
    // most of their body (8192 samples get at most 2048). The last factor comes from cos(π), so
    // the final sample is exactly zero.
    const size_t fade = std::min<size_t>(endFadeLength, length / 4);
    for (size_t i = 0; i < fade; ++i)
        result.samples[length - fade + i] *= static_cast<float>(0.5 + 0.5 * std::cos(pi * (i + 1.0) / fade));
    return result;
}

void StageSynthesiser::addDirectAndReflections(const ImpulsePlacement& placement, std::vector<float>& out,
                                               double directTime) const
{
    const Hall& hall = geometry_.hall;
    const Vec3 face = StageGeometry::facing(placement.angle);
    const auto& air = StageGeometry::airLoss();
    const long length = static_cast<long>(out.size());
    // Images arriving after the crossfade would get zero early weight, so they are skipped.
    const double latest = directTime + mixStart + mixLength;
    const int order = maxImageOrder;
    std::vector<float> shaped(bandReflections_[0].size());

    for (int i = -order; i <= order; ++i)
        for (int j = -order; j <= order; ++j)
            for (int k = -order; k <= order; ++k) {
                if (std::abs(i) + std::abs(j) + std::abs(k) > order)
                    continue;
                const float ix = imageCoordinate(i, placement.source.x, hall.width);
                const float iy = imageCoordinate(j, placement.source.y, hall.depth);
                const float iz = imageCoordinate(k, placement.source.z, hall.height);
                const double vx = placement.mic.x - ix, vy = placement.mic.y - iy, vz = placement.mic.z - iz;
                const double d = std::max(0.1, std::sqrt(vx * vx + vy * vy + vz * vz));
                const double arrival = double(preRollSamples) / sampleRate + d / speedOfSound;
                if (arrival > latest)
                    continue;
                // Direction in which the sound left the real source: mirrored once per reflection.
                const double ex = (i % 2 ? -vx : vx) / d, ey = (j % 2 ? -vy : vy) / d, ez = (k % 2 ? -vz : vz) / d;
                const float cosAngle = static_cast<float>(ex * face.x + ey * face.y + ez * face.z);
                const long centre = std::lround(arrival * sampleRate);

                // The real source is the unfiltered pulse, with band 4 (1 kHz) directivity and air
                // loss. It is added at full weight whatever the crossfade.
                if (i == 0 && j == 0 && k == 0) {
                    const double a = StageGeometry::directivity(4, cosAngle) * std::exp(-air[4] * d) / d;
                    for (int n = -pulseHalfLength; n <= pulseHalfLength; ++n) {
                        const long at = centre + n;
                        if (at >= 0 && at < length)
                            out[static_cast<size_t>(at)] +=
                                static_cast<float>(a * pulse_[static_cast<size_t>(n + pulseHalfLength)]);
                    }
                    continue;
                }

                const int hits[surfaceCount] = {reflectionsOnLowWall(i), reflectionsOnHighWall(i),
                                                reflectionsOnLowWall(j), reflectionsOnHighWall(j),
                                                reflectionsOnLowWall(k), reflectionsOnHighWall(k)};
                // Each band's amplitude combines crossfade weight, 1/d spreading, directivity, air
                // loss, and reflectance raised to the bounces on each surface. Equal amplitudes
                // across bands reproduce the plain pulse.
                const double weight = earlyWeight(arrival - directTime) / d;
                std::fill(shaped.begin(), shaped.end(), 0.0f);
                for (int b = 0; b < bandCount; ++b) {
                    double a = weight * StageGeometry::directivity(b, cosAngle) * std::exp(-air[static_cast<size_t>(b)] * d);
                    for (int s = 0; s < surfaceCount; ++s)
                        if (hits[s])
                            a *= std::pow(reflectance_[static_cast<size_t>(b)][static_cast<size_t>(s)], hits[s]);
                    const auto& band = bandReflections_[static_cast<size_t>(b)];
                    const float fa = static_cast<float>(a);
                    for (size_t n = 0; n < shaped.size(); ++n)
                        shaped[n] += fa * band[n];
                }
                const long start = centre - (pulseHalfLength + reflectionHalfLength);
                for (size_t n = 0; n < shaped.size(); ++n) {
                    const long at = start + static_cast<long>(n);
                    if (at >= 0 && at < length)
                        out[static_cast<size_t>(at)] += shaped[n];
                }
            }
}

void StageSynthesiser::addTail(const ImpulsePlacement& placement, std::vector<float>& out, double directTime) const
{
    const size_t length = out.size();
    // Diffuse level from the image-source density 4 pi c^3 t^2 / V of reflections whose amplitude falls
    // as 1 / (c t): the mean power per sample is 4 pi c / (V fs) times the pulse's energy density.
    double pulseDc = 0;
    for (float p : pulse_)
        pulseDc += p;
    // pulseDc is the pulse's sum, that is, its gain at zero frequency.
    const double level = std::sqrt(4 * pi * speedOfSound / (geometry_.hall.volume() * sampleRate)) * pulseDc;

    std::vector<float> decayRate(fftBins), shape(fftBins);
    for (int k = 0; k < fftBins; ++k) {
        const double f = double(k) * sampleRate / fftSize;
        // Amplitude falls by a factor of 1000 (60 dB) over the reverberation time. At 1 kHz rt60At
        // gives 1.8 s, so the rate is ln 1000 / 1.8 ≈ 3.84 per second.
        decayRate[static_cast<size_t>(k)] = static_cast<float>(std::log(1000.0) / rt60At(f));
        const double top = f / 12000.0;
        // Flat in the bass, down to 1/sqrt(2) at 12 kHz, and falling as f² above that.
        shape[static_cast<size_t>(k)] = static_cast<float>(level / std::sqrt(1 + top * top * top * top));
    }

    // Frames of fftSize samples every fftHop samples; frame f covers time samples [f * hop - fftSize,
    // f * hop). The noise runs through a sliding window, so nothing of impulse length is allocated.
    std::vector<float> window(fftSize, 0.0f);
    NoiseSource source(placement.seed);
    float* time = fftwf_alloc_real(fftSize);
    fftwf_complex* freq = fftwf_alloc_complex(fftBins);
    const double emission = double(preRollSamples) / sampleRate;
    const long firstUseful = std::lround((directTime + mixStart) * sampleRate);
    const long end = static_cast<long>(length);
    // The first frame's earlier half is the zero-initialised window. Frames continue while any
    // part of them lies inside the buffer.
    for (long frameEnd = fftHop; frameEnd - fftSize < end; frameEnd += fftHop) {
        std::copy(window.begin() + fftHop, window.end(), window.begin());
        // Noise is drawn for every frame, skipped ones included, so the noise at each sample
        // depends only on the seed, not on where the direct sound falls.
        for (int n = fftSize - fftHop; n < fftSize; ++n)
            window[static_cast<size_t>(n)] = source.gaussian();
        // Frames ending before directTime + mixStart hold only samples the tail would skip anyway.
        if (frameEnd < firstUseful)
            continue;
        for (int n = 0; n < fftSize; ++n)
            time[n] = window[static_cast<size_t>(n)] * fft_->window[static_cast<size_t>(n)];
        fftwf_execute_dft_r2c(fft_->forward, time, freq);
        const double centre = (static_cast<double>(frameEnd) - fftSize / 2.0) / sampleRate;
        // Decay is taken once per frame at the frame's centre, counted from emission and floored
        // at zero.
        const float sinceEmission = static_cast<float>(std::max(0.0, centre - emission));
        for (int k = 0; k < fftBins; ++k) {
            const float g = shape[static_cast<size_t>(k)] *
                            std::exp(-decayRate[static_cast<size_t>(k)] * sinceEmission) / static_cast<float>(fftSize);
            freq[k][0] *= g;
            freq[k][1] *= g;
        }
        fftwf_execute_dft_c2r(fft_->inverse, freq, time);
        for (int n = 0; n < fftSize; ++n) {
            const long t = frameEnd - fftSize + n;
            if (t < 0 || t >= end)
                continue;
            const double after = double(t) / sampleRate - directTime;
            // Before the crossfade the tail adds nothing. Inside it, tailWeight complements
            // earlyWeight, and after it the tail has full weight.
            if (after <= mixStart)
                continue;
            const double weight = after >= mixStart + mixLength ? 1.0 : tailWeight(after);
            // The second sqrt-Hann application makes overlapping frames sum without seams, since
            // the squared windows at half-frame hop add to one.
            out[static_cast<size_t>(t)] +=
                static_cast<float>(weight) * time[n] * fft_->window[static_cast<size_t>(n)];
        }
    }
    fftwf_free(time);
    fftwf_free(freq);
}

} // namespace hqz::stagepack
