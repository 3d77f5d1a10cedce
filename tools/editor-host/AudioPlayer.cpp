/*
 * Drives a plug-in's processor with a looped stereo signal on a thread of its own. The constructor
 * builds every buffer and the ProcessData once. start negotiates stereo, the rate and the block
 * size, activates and launches play. play copies the next block of the signal into the input
 * buffers through fillBlock, calls process and sleeps until the block's due time. stop joins the
 * thread before it stops processing and deactivates, so process is not called on a component that
 * stop has deactivated.
 */
#include "tools/editor-host/AudioPlayer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace editorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

AudioPlayer::AudioPlayer(IComponent& component, IAudioProcessor& processor, std::vector<float> signal,
                         double sampleRate, int blockSize)
    : component(component), processor(processor), signal(std::move(signal)), sampleRate(sampleRate),
      blockSize(std::clamp(blockSize, 1, 8192))
{
    // A signal shorter than one frame becomes one silent frame, so fillBlock always has a frame to
    // read.
    if (this->signal.size() < 2)
        this->signal.assign(2, 0.0f);
    // An odd count drops its last sample. For example, 5 samples become 4, which is two frames, so
    // position * 2 + 1 stays in range.
    this->signal.resize(this->signal.size() & ~std::size_t{1});
    for (int c = 0; c < 2; ++c) {
        in[c].assign(static_cast<std::size_t>(this->blockSize), 0.0f);
        out[c].assign(static_cast<std::size_t>(this->blockSize), 0.0f);
        // The vectors are not resized after this, so these pointers and the ProcessData that
        // refers to them stay valid for the object's lifetime.
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPointers;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPointers;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = this->blockSize;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
}

AudioPlayer::~AudioPlayer() { stop(); }

bool AudioPlayer::start()
{
    if (playing())
        return true;
    SpeakerArrangement stereo = kStereo;
    ProcessSetup setup{kRealtime, kSample32, blockSize, sampleRate};
    if (processor.setBusArrangements(&stereo, 1, &stereo, 1) != kResultOk) {
        failure = "the plug-in refuses stereo in and out";
        return false;
    }
    if (processor.setupProcessing(setup) != kResultOk) {
        failure = "the plug-in refuses the processing set-up";
        return false;
    }
    if (component.setActive(true) != kResultOk) {
        failure = "the plug-in does not activate";
        return false;
    }
    // This is set before setProcessing, so that stop, called on its failure, still deactivates the
    // component.
    active = true;
    if (processor.setProcessing(true) != kResultOk) {
        stop();
        failure = "the plug-in does not start processing";
        return false;
    }
    running.store(true);
    try {
        thread = std::thread([this] { play(); });
    } catch (const std::system_error& e) {
        // The thread never started, so stop finds nothing to join and only ends processing and
        // deactivates.
        running.store(false);
        stop();
        failure = std::string("no thread to play on: ") + e.what();
        return false;
    }
    return true;
}

void AudioPlayer::stop()
{
    running.store(false);
    if (thread.joinable())
        thread.join();
    if (active) {
        processor.setProcessing(false);
        component.setActive(false);
        active = false;
    }
}

void AudioPlayer::fillBlock(std::size_t& position)
{
    const std::size_t frames = signal.size() / 2;
    for (int i = 0; i < blockSize; ++i) {
        in[0][static_cast<std::size_t>(i)] = signal[position * 2];
        in[1][static_cast<std::size_t>(i)] = signal[position * 2 + 1];
        // Wrapping to frame 0 loops the signal. A block longer than the signal reads it more than
        // once, and position carries over to the next block.
        if (++position == frames)
            position = 0;
    }
}

void AudioPlayer::play()
{
    // Ask for the priority an audio thread gets; without the right to it the thread plays all the same.
    sched_param param{};
    // This is half the highest FIFO priority, and at least 1.
    param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) / 2);
    realTimeGranted.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);

    using Clock = std::chrono::steady_clock;
    // One block's duration. For example, 256 samples at 48000 Hz is about 5.33 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(blockSize) / sampleRate));
    auto due = Clock::now();
    std::size_t position = 0;
    while (running.load(std::memory_order_relaxed)) {
        fillBlock(position);
        if (processor.process(data) != kResultOk)
            failed.fetch_add(1, std::memory_order_relaxed);
        played.fetch_add(1, std::memory_order_relaxed);
        // due moves by a whole period from the last due time, not from now, so a late wake is made
        // up by a shorter sleep on the next block.
        due += period;
        const auto now = Clock::now();
        if (due < now - 4 * period)
            due = now; // fell behind (a stalled machine): start afresh instead of racing to catch up
        std::this_thread::sleep_until(due);
    }
}

} // namespace editorhost
