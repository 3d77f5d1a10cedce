#pragma once
// Plays a looped stereo signal through a VST 3 plug-in's processor in real time, the way a host's audio
// thread does: one thread of its own, blocks of a fixed size paced by the clock at the sample rate, the
// output discarded. The editor's meters then move as they would in a host.
//
// Threads: start and stop on the main thread; the playing thread only calls process. Everything the
// playing thread touches is made before it starts, so its loop never allocates.

#include "platform/vst3/Processor.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace editorhost {

class AudioPlayer
{
  public:
    // signal: interleaved stereo frames, looped; blockSize 1..8192.
    AudioPlayer(Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                std::vector<float> signal, double sampleRate = 48000.0, int blockSize = 256);
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    ~AudioPlayer(); // stops

    // Sets up stereo in and out at the rate, activates and starts the playing thread. False, with
    // error() saying why, when the plug-in refuses a step (nothing is left active then).
    bool start();
    // Ends the playing thread, then stops processing and deactivates. Safe to call twice.
    void stop();

    bool playing() const { return thread.joinable(); }
    const std::string& error() const { return failure; }
    // Blocks processed so far, and how many process calls did not return kResultOk.
    long blocksPlayed() const { return played.load(std::memory_order_relaxed); }
    long failedBlocks() const { return failed.load(std::memory_order_relaxed); }
    // Whether the playing thread runs with a real-time priority (false when the system refused it).
    bool realTime() const { return realTimeGranted.load(std::memory_order_relaxed); }

  private:
    void play();
    void fillBlock(std::size_t& position);

    Steinberg::Vst::IComponent& component;
    Steinberg::Vst::IAudioProcessor& processor;
    std::vector<float> signal;
    double sampleRate;
    int blockSize;

    std::vector<float> in[2], out[2];
    float* inPointers[2] = {};
    float* outPointers[2] = {};
    Steinberg::Vst::AudioBusBuffers inBus{};
    Steinberg::Vst::AudioBusBuffers outBus{};
    Steinberg::Vst::ProcessData data{};

    bool active = false;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<long> played{0};
    std::atomic<long> failed{0};
    std::atomic<bool> realTimeGranted{false};
    std::string failure;
};

} // namespace editorhost
