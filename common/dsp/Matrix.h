#pragma once
// Microphone-to-speaker mixing matrix of a chain build: each cell routes one microphone impulse into one
// speaker impulse with a gain, a delay, a polarity and mute/solo switches.
//
// A plain value object, built and used on one thread (a chain build); never on the audio thread.
// `apply` takes the speaker impulses from the shared FloatBufferPool and gives the microphone impulses back. Failures throw Matrix::Exception with a fixed text.

#include "common/dsp/FloatBufferPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace hqz::common::dsp {

template <int Microphones, int Speakers>
class Matrix {
public:
    struct Exception : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Cell {
        float delay = 0.0f; // seconds
        float gain = 0.0f;  // linear
        bool polarity = true; // true = positive
        bool solo = false;
        bool mute = false;
    };

    // A cell whose effective gain is below this contributes nothing.
    static constexpr float kSilentGain = 1e-6f;

    void setGain(int microphone, int speaker, float gain) { cell(microphone, speaker).gain = gain; gainsChanged = true; }
    void setDelay(int microphone, int speaker, float seconds) { cell(microphone, speaker).delay = seconds; delaysChanged = true; }
    void setPolarity(int microphone, int speaker, bool positive) { cell(microphone, speaker).polarity = positive; gainsChanged = true; }
    void setSolo(int microphone, int speaker, bool solo) { cell(microphone, speaker).solo = solo; gainsChanged = true; }
    void setMute(int microphone, int speaker, bool mute) { cell(microphone, speaker).mute = mute; gainsChanged = true; }

    // Rate of the delay conversion; throws "Sample rate must be positive" for a rate not above 0.
    void setSampleRate(int32_t rate)
    {
        if (rate <= 0)
            throw Exception("Sample rate must be positive");
        sampleRate = rate;
        delaysChanged = true;
    }

    const Cell& at(int microphone, int speaker) const { return cells.at(microphone).at(speaker); }
    float effectiveGain(int microphone, int speaker) { update(); return effectiveGains[microphone][speaker]; }
    int32_t delayInSamples(int microphone, int speaker) { update(); return delaySamples[microphone][speaker]; }

    // All `Speakers` impulses, indexed by speaker.
    std::vector<std::vector<float>> apply(std::vector<std::vector<float>> impulses)
    {
        std::vector<int> all(Speakers);
        for (int k = 0; k < Speakers; ++k)
            all[k] = k;
        return apply(std::move(impulses), all);
    }

    // Only the impulses of `speakers` (speaker indices; one output per entry, in that order). Every output
    // has the length of the full mix: the longest microphone impulse plus the largest positive delay of any
    // cell. An index outside 0..Speakers-1 gives a silent output.
    std::vector<std::vector<float>> apply(std::vector<std::vector<float>> impulses, const std::vector<int>& speakers)
    {
        update();
        if (impulses.size() != static_cast<size_t>(Microphones))
            throw Exception("Impulse 1st dimension does not match the number of Microphones");
        size_t longest = 0;
        for (const auto& impulse : impulses)
            longest = std::max(longest, impulse.size());
        int32_t largestDelay = 0;
        for (const auto& row : delaySamples)
            for (int32_t d : row)
                largestDelay = std::max(largestDelay, d);
        const size_t length = longest + static_cast<size_t>(largestDelay);

        FloatBufferPool& pool = FloatBufferPool::shared();
        std::vector<std::vector<float>> out;
        out.reserve(speakers.size());
        for (size_t o = 0; o < speakers.size(); ++o)
            out.push_back(pool.take(length));
        for (size_t o = 0; o < speakers.size(); ++o) {
            const int k = speakers[o];
            if (k < 0 || k >= Speakers)
                continue;
            for (int m = 0; m < Microphones; ++m) {
                const float g = effectiveGains[m][k];
                if (!(std::fabs(g) >= kSilentGain))
                    continue;
                const std::vector<float>& in = impulses[m];
                const int32_t d = delaySamples[m][k];
                // A positive delay shifts the impulse later; a negative one drops its first samples.
                const size_t skip = d < 0 ? static_cast<size_t>(-static_cast<int64_t>(d)) : 0;
                const size_t shift = d > 0 ? static_cast<size_t>(d) : 0;
                float* target = out[o].data() + shift;
                for (size_t i = skip; i < in.size(); ++i)
                    target[i - skip] += g * in[i];
            }
        }
        pool.give(std::move(impulses));
        return out;
    }

private:
    Cell& cell(int microphone, int speaker) { return cells.at(microphone).at(speaker); }

    void update()
    {
        if (gainsChanged) {
            bool soloMode = false;
            for (const auto& row : cells)
                for (const Cell& c : row)
                    soloMode = soloMode || c.solo;
            for (int m = 0; m < Microphones; ++m)
                for (int k = 0; k < Speakers; ++k) {
                    const Cell& c = cells[m][k];
                    effectiveGains[m][k] = (c.mute || (soloMode && !c.solo)) ? 0.0f : (c.polarity ? c.gain : -c.gain);
                }
            gainsChanged = false;
        }
        if (delaysChanged) {
            if (sampleRate <= 0)
                throw Exception("Matrix needs a sampleRate to be set before updating values!");
            for (int m = 0; m < Microphones; ++m)
                for (int k = 0; k < Speakers; ++k)
                    delaySamples[m][k] = toSamples(static_cast<float>(sampleRate) * cells[m][k].delay);
            delaysChanged = false;
        }
    }

    // Truncates towards zero; values beyond the 32-bit range (or not finite) are held inside it.
    static int32_t toSamples(float samples)
    {
        constexpr float limit = 2147483520.0f; // largest float below 2^31
        if (!(samples == samples))
            return 0;
        return static_cast<int32_t>(std::clamp(samples, -limit, limit));
    }

    std::array<std::array<Cell, Speakers>, Microphones> cells{};
    bool gainsChanged = true;
    bool delaysChanged = true;
    std::array<std::array<float, Speakers>, Microphones> effectiveGains{};
    std::array<std::array<int32_t, Speakers>, Microphones> delaySamples{};
    int32_t sampleRate = 0;
};

} // namespace hqz::common::dsp
