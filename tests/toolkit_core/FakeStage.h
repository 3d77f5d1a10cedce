/*
 * A test double whose init binds its two parameters to plain public fields, so tests can read what
 * the base wrote into `gain` and `mix` and set `gain` to steer process. Each overridden entry
 * point bumps its own counter. process also keeps the rounding mode, the first data byte of each
 * input event and the gain, all taken before it may throw. setState spins until `releaseSetState`
 * is true and shows the wait to another thread through `inSetState`.
 */
#pragma once
// A small stage behind AudioPluginBase for the plug-in core's tests: two bound parameters, a gain that it
// applies in process, counters of the calls the final class makes, and hooks to hold it inside setState.

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/Speakers.h"

#include <atomic>
#include <cfenv>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

class FakeStage : public AudioPluginBase {
public:
    // Stored straight into the base's numMidiInputs, before init has run.
    explicit FakeStage(int midiInputs = 0) { numMidiInputs = midiInputs; }

    std::uint32_t getProductId() override { return 0x66616B65; }
    std::uint32_t getManufacturerId() override { return 0x54455354; }
    std::uint32_t getVersionNumber() override { return 0x00010000; }
    const char* getProductText() override { return "Fake Stage"; }
    const char* getManufacturerText() override { return "Tests"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    bool handleRequest(const char* name, void* data) override
    {
        // Copies five bytes including the terminator, so the caller's buffer must hold at least
        // that many.
        if (std::strcmp(name, "shorterProductText") == 0) {
            std::strcpy(static_cast<char*>(data), "Fake");
            return true;
        }
        // Lets tests see how the request path copes with an override that throws.
        if (std::strcmp(name, "explode") == 0)
            throw std::runtime_error("request failed");
        return AudioPluginBase::handleRequest(name, data);
    }

    void init() override
    {
        // Gain spans 0 to 2 with default 1 and raises `gainChanged` on a change; mix below gets no
        // change flag.
        gainIndex = addParameter("gain", "Gain",
                                 std::make_shared<LinearParameterFormat>(0.0f, 2.0f, 2, true, false, " x"), 1.0f,
                                 &gain, &gainChanged, true);
        mixIndex = addParameter("mix", "Mix", std::make_shared<PercentParameterFormat>(0, 1, 0), 0.5f, &mix, nullptr,
                                false);
        // This goes through this class's own override, so after init layoutCalls is already 1.
        setupChannelConfig3D(Toolkit::Speaker::L | Toolkit::Speaker::R, Toolkit::Speaker::L | Toolkit::Speaker::R, 1);
        setLatency(64);
    }

    bool start() override
    {
        ++startCalls;
        return startResult;
    }
    void reset() override { ++resetCalls; }

    void process(float** inputs, float** outputs, int frames) override
    {
        ++processCalls;
        roundingInProcess = std::fegetround();
        // Cleared on each call, so it holds only the latest block's events, in the order they
        // arrived.
        eventOrder.clear();
        for (const auto& e : inputEvents)
            eventOrder.push_back(e.data[0]);
        // Taken before the throw, so a failing block still shows the gain it was given.
        gainSeen = gain;
        if (throwInProcess)
            throw std::runtime_error("process failed");
        for (int c = 0; c < numOutputChannels; ++c) {
            // Output channels past the last input reuse input 0: with one input and two outputs,
            // both outputs get input 0 times the gain.
            const float* in = inputs[c < numInputChannels ? c : 0];
            for (int i = 0; i < frames; ++i)
                outputs[c][i] = in[i] * gain;
        }
    }

    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask, int buses) override
    {
        // Only a single bus, output mask 3 and input mask 3 or 4 are accepted; every other request
        // answers false.
        return buses == 1 && outMask == 3 && (inMask == 3 || inMask == 4);
    }
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t, int) override
    {
        ++layoutCalls;
        // Only the input mask counts here; the output mask and the bus count are ignored.
        inputSpeakers = static_cast<int>(Toolkit::countSpeakers(inMask));
    }

    // State: just enough to hold the caller inside setState.
    int getState(void** chunk) override
    {
        *chunk = nullptr;
        return 0;
    }
    void freeState(void*) override {}
    bool setState(const void*, int) override
    {
        inSetState = true;
        // With the default true this returns at once; a test clears releaseSetState first to hold
        // a caller here, polls inSetState to know it arrived, then sets it true.
        while (!releaseSetState.load())
            std::this_thread::yield();
        inSetState = false;
        return true;
    }
    bool setGuiData(const nlohmann::json&) override { return true; }
    nlohmann::json saveState() override { return nullptr; }
    bool loadState(const nlohmann::json&) override { return true; }
    nlohmann::json getParametersState() override { return nullptr; }
    void setParametersState(const nlohmann::json&) override {}

    // Reads the base's bypassValue so tests can see what the base bound for bypass.
    float bypassBound() const { return bypassValue; }

    // Both stay -1 until init has run.
    int gainIndex = -1;
    int mixIndex = -1;
    float gain = 1.0f;
    bool gainChanged = false;
    float mix = 0.5f;
    float gainSeen = 0.0f;

    bool startResult = true;
    bool throwInProcess = false;
    int startCalls = 0;
    int resetCalls = 0;
    int processCalls = 0;
    int layoutCalls = 0;
    int inputSpeakers = 0;
    // Stays -1 until process has run once.
    int roundingInProcess = -1;
    std::vector<int> eventOrder;
    std::atomic<bool> inSetState{false};
    std::atomic<bool> releaseSetState{true};
};
