/*
 * Turns a stage class into the complete plug-in. Each host call lands in AudioPluginFinal<Stage>,
 * which checks its arguments, takes or tries the processing lock and sets up the floating-point
 * guard, and only then calls the matching Stage operation inside a try block. Changes to sample
 * rate, block size, processing option and channel layout go through restartAround, so a started
 * plug-in is stopped, changed and started again. The parameter table is drained on every block and
 * flushed under the lock just before Stage::process. The observer table carries notifications and
 * also answers queries such as the host name and the process context. init must run after
 * construction, as createPluginInstance does, to register bypass and fill in the unset channel
 * masks and bus count.
 */
#pragma once
// The final plug-in class over a product's stage class (Stage derives from AudioPluginBase).
//
// AudioPluginFinal<Stage> owns the parameter table, the observer table, the processing conditions
// (sample rate, block size, processing option, offline), the channel layout and the processing lock, and
// wraps the stage's start, reset, process, state and layout operations with that lock and with the
// floating-point guard. The stage's own code therefore never locks.
//
// Threads:
// - process() runs on the host's audio thread: it never waits, allocates or throws. It only tries the
//   processing lock; when processing is stopped or the lock is held elsewhere (a state load, a
//   re-activation), the block is passed through unprocessed (processBypassed).
// - start/stop/reset/setState/setupChannelConfig3D and the setters of the processing conditions run on
//   the host's main thread and wait for the processing lock.
// - Parameter setters and getters run on any thread; notifications go out on the thread that made the
//   change. addObserver/removeObserver run on any non-audio thread, also from inside a notification.
// - The destructor must not run while another thread is inside any operation.
// No operation lets an exception escape: a throwing stage operation is reported as a failure (start,
// setState, handleRequest) or ignored (reset, layout change).

#include "common/utils/Benaphore.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/FloatingPointGuard.h"
#include "toolkit_multiwindow/ObserverTable.h"
#include "toolkit_multiwindow/ParameterTable.h"
#include "toolkit_multiwindow/Speakers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Toolkit::detail {
// Stable in-place exchange sort of the block's events by sample offset (equal offsets keep their order).
void sortEventsByOffset(PluginEvent* events, std::size_t count);
// Writes text (with its terminator) into a request's data area; the answer never exceeds
// kRequestTextCapacity bytes.
bool answerTextRequest(const char* text, void* data);
// Answers the requests that every product shares ("url", "email", "uuid", "vst3Category",
// "pluginFormat", "compatiblePluginIDs"); false for any other name.
bool handleCommonRequest(AudioPluginBase& plugin, const char* name, void* data);
// Shared format of every product's "bypass" parameter.
std::shared_ptr<PluginUtility::ParameterFormat> bypassFormat();
} // namespace Toolkit::detail

template <class Stage>
class AudioPluginFinal final : public Stage {
    static_assert(std::is_base_of_v<AudioPluginBase, Stage>, "the stage class derives from AudioPluginBase");

public:
    // All bits set marks a mask that no layout call has chosen yet; init then replaces it with a
    // default.
    static constexpr std::uint64_t kUnsetMask = ~std::uint64_t{0};

    template <typename... Args>
    explicit AudioPluginFinal(Args&&... args) : Stage(std::forward<Args>(args)...)
    {
    }

    // stop waits for the processing lock, so no block is still inside the stage. Observers are
    // told of the destruction while the object is still whole.
    ~AudioPluginFinal() override
    {
        stop();
        notifyObservers(Toolkit::kPluginDestroyed, nullptr);
    }

    // ---- Identity and requests ----
    void destroy() override { delete this; }
    int getInterfaceVersion() override { return 2; }

    // A null name is rejected here because handleCommonRequest builds a string_view from it.
    bool handleRequest(const char* name, void* data) override
    {
        if (name == nullptr)
            return false;
        try {
            // The stage is asked first, so it can answer, and thereby override, any of the shared
            // requests.
            if (Stage::handleRequest(name, data))
                return true;
            return Toolkit::detail::handleCommonRequest(*this, name, data);
        } catch (...) {
            return false;
        }
    }

    // The text comes from whichever observer fills the buffer; it is empty when none answers.
    std::string getHostName() override { return askObserversForText<Toolkit::kHostNameCapacity>(Toolkit::kGetHostName); }
    std::string getPluginFormat() override
    {
        return askObserversForText<Toolkit::kPluginFormatCapacity>(Toolkit::kGetPluginFormat);
    }

    // ---- Observers ----
    void addObserver(Toolkit::PluginObserver* observer, int code) override { observers.add(observer, code); }
    void removeObserver(Toolkit::PluginObserver* observer, int code) override { observers.remove(observer, code); }
    bool notifyObservers(int code, void* data) override { return observers.notify(code, data); }
    void postNotification(int value) override
    {
        // Observers receive a pointer to this local copy, which is valid only during the call.
        int posted = value;
        notifyObservers(Toolkit::kGuiNotification, &posted);
    }

    // ---- Set-up ----
    void init() override
    {
        // The stage's init runs first, so the channel counts it sets are in place before the masks
        // below are derived from them.
        Stage::init();
        // The current bypassValue is both the default and the bound storage, so the table writes
        // the parameter straight into the base member.
        addParameter("bypass", "Bypass", Toolkit::detail::bypassFormat(), this->bypassValue, &this->bypassValue,
                     &this->bypassChanged, true);
        // Only masks that no layout call set before init are defaulted. For example, 2 input
        // channels give L|R, 1 gives C, and 0 gives 0.
        if (inputMask == kUnsetMask)
            inputMask = defaultMask(this->numInputChannels);
        if (outputMask == kUnsetMask)
            outputMask = defaultMask(this->numOutputChannels);
        if (busCount == -1) {
            const int speakers = Toolkit::countSpeakers(outputMask);
            // The bus count is the number of output channels per speaker set: 4 outputs with L|R
            // give 2 buses. An empty mask gives 0 and so avoids a division by zero.
            busCount = speakers == 0 ? 0 : this->numOutputChannels / speakers;
        }
    }

    // ---- Processing conditions ----
    void setSampleRate(float rate) override
    {
        // Non-finite, non-positive or unchanged rates are ignored; the unchanged check spares a
        // needless stop and restart.
        if (!std::isfinite(rate) || rate <= 0.0f || rate == sampleRate.load())
            return;
        // Going through restartAround means a running stage is started again and sees the new rate
        // in its start.
        restartAround([&] { sampleRate = rate; });
    }
    void setMaxBlockSize(int frames) override
    {
        // A non-positive or unchanged block size causes no restart.
        if (frames <= 0 || frames == maxBlockSize.load())
            return;
        restartAround([&] { maxBlockSize = frames; });
    }
    void setProcessingOption(int option) override
    {
        if (option == processingOption.load())
            return;
        restartAround([&] { processingOption = option; });
    }
    // Offline changes take effect without a restart.
    void setOffline(bool value) override { offline = value; }
    float getSampleRate() override { return sampleRate.load(); }
    int getMaxBlockSize() override { return maxBlockSize.load(); }
    int getProcessingOption() override { return processingOption.load(); }
    bool isOffline() override { return offline.load(); }

    // ---- Activation ----
    bool start() override
    {
        // This fast path avoids the lock. The check is repeated under the lock because another
        // thread may have started the plug-in in between.
        if (started.load())
            return true;
        Toolkit::FloatingPointGuard guard;
        std::lock_guard lock(processingLock);
        if (started.load())
            return true;
        try {
            if (!Stage::start())
                return false;
            // Reserving one step up front lets addEvents take up to kEventCapacityStep events per
            // block without allocating.
            if (this->inputEvents.capacity() < AudioPluginBase::kEventCapacityStep)
                this->inputEvents.reserve(AudioPluginBase::kEventCapacityStep);
            // The flag is set only after the stage's start succeeded. If the following reset
            // throws, the catch clears it again.
            started = true;
            Stage::reset();
            return true;
        } catch (...) {
            started = false;
            return false;
        }
    }

    void stop() override
    {
        // Stopping an already stopped plug-in takes no lock.
        if (!started.load())
            return;
        Toolkit::FloatingPointGuard guard;
        std::lock_guard lock(processingLock);
        started = false;
        // The event lists are emptied under the lock, so the audio thread never sees them change
        // mid-block.
        this->inputEvents.clear();
        this->outputEvents.clear();
    }

    bool isStarted() override { return started.load(); }

    void reset() override
    {
        Toolkit::FloatingPointGuard guard;
        std::lock_guard lock(processingLock);
        try {
            // An exception from the stage's reset is swallowed; reset has no way to report
            // failure.
            Stage::reset();
        } catch (...) {
        }
    }

    // ---- Audio ----
    void process(float** inputs, float** outputs, int frames) override
    {
        Toolkit::FloatingPointGuard guard;
        // Draining runs on every block, including one that is passed through.
        parameters.drain();
        // The lock is only tried, so the audio thread never waits for the main thread.
        std::unique_lock lock(processingLock, std::try_to_lock);
        bool processed = false;
        if (lock.owns_lock() && started.load()) {
            // Marking the context stale makes the first getProcessContext call of this block ask
            // the observers again.
            processContextValid = false;
            Toolkit::detail::sortEventsByOffset(this->inputEvents.data(), this->inputEvents.size());
            // The parameters are flushed while the lock is held, as flushParameter requires.
            flushParameters();
            try {
                Stage::process(inputs, outputs, frames);
                processed = true;
            } catch (...) {
            }
        }
        // The pass-through runs when the lock was busy, the plug-in is stopped, or the stage
        // threw.
        if (!processed)
            this->processBypassed(inputs, outputs, frames);
        // The event list belongs to the lock holder; a stop or start on another thread empties it.
        if (lock.owns_lock())
            this->inputEvents.clear();
    }

    const Toolkit::ProcessContext* getProcessContext() override
    {
        // The context is filled at most once per block. When no observer fills it, a zeroed
        // context is returned instead of stale data.
        if (!processContextValid) {
            processContextValid = true;
            if (!notifyObservers(Toolkit::kFillProcessContext, &processContext))
                processContext = Toolkit::ProcessContext{};
        }
        return &processContext;
    }

    void setLatency(int samples) override
    {
        if (samples < 0)
            return;
        // exchange returns the old value, so observers hear only of real changes: setting 64 over
        // 64 sends nothing.
        if (this->latency.exchange(samples) != samples)
            notifyObservers(Toolkit::kLatencyChanged, nullptr);
    }

    // ---- State ----
    int getState(void** chunk) override
    {
        if (chunk == nullptr)
            return 0;
        *chunk = nullptr;
        Toolkit::FloatingPointGuard guard;
        try {
            return Stage::getState(chunk);
        } catch (...) {
            *chunk = nullptr;
            return 0;
        }
    }

    bool setState(const void* data, int size) override
    {
        if (data == nullptr || size <= 0)
            return false;
        Toolkit::FloatingPointGuard guard;
        std::unique_lock lock(processingLock, std::defer_lock);
        // When lockOnSetState is cleared, no lock is taken and the stage's setState may run while
        // blocks are processed.
        if (this->lockOnSetState)
            lock.lock();
        try {
            return Stage::setState(data, size);
        } catch (...) {
            return false;
        }
    }

    // ---- Parameters ----
    int addParameter(const char* id, const char* name, std::shared_ptr<AudioPluginBase::ParameterFormat> format,
                     float defaultPlain, float* boundValue, bool* changedFlag, bool automatable,
                     int hostIndex = -1) override
    {
        return parameters.add(id, name, std::move(format), defaultPlain, boundValue, changedFlag, automatable,
                              hostIndex);
    }
    int getParameterCount() override { return parameters.count(); }
    const char* getParameterId(int index) override { return parameters.id(index); }
    int getParameterIndex(const char* id) override { return parameters.indexOf(id); }
    const char* getParameterName(int index) override { return parameters.name(index); }
    float getParameterDefaultValue(int index) override { return parameters.defaultValue(index); }
    float getParameterValue(int index) override { return parameters.value(index); }
    void setParameterValue(int index, float normalised) override
    {
        // Observers are notified only when the table reports that the value was accepted.
        if (parameters.setValue(index, normalised))
            notifyParameter(Toolkit::kParameterValueChanged, index);
    }
    float getParameterMappedValue(int index) override { return parameters.mappedValue(index); }
    void setParameterMappedValue(int index, float plain) override
    {
        if (parameters.setMappedValue(index, plain))
            notifyParameter(Toolkit::kParameterValueChanged, index);
    }
    void setParameterEditing(int index, bool editing) override
    {
        if (parameters.setEditing(index, editing))
            notifyParameter(Toolkit::kParameterEditing, index);
    }
    bool isParameterEditing(int index) override { return parameters.isEditing(index); }
    bool isParameterAutomatable(int index) override { return parameters.isAutomatable(index); }
    void getParameterEditString(int index, float normalised, char* out) override
    {
        // The out buffer must hold kParameterTextCapacity bytes; an invalid index leaves it
        // untouched.
        this->getParameterEditText(index, normalised, out, Toolkit::kParameterTextCapacity);
    }
    void getParameterDisplayString(int index, float normalised, char* out) override
    {
        this->getParameterDisplayText(index, normalised, out, Toolkit::kParameterTextCapacity);
    }
    float getParameterValueFromString(int index, const char* text) override
    {
        return parameters.valueFromText(index, text);
    }
    const char* getParameterDisplaySuffix(int index) override { return parameters.displaySuffix(index); }
    int getParameterHostIndex(int index) override { return parameters.hostIndex(index); }
    int getParameterIndexFromHostIndex(int hostIndex) override { return parameters.indexFromHostIndex(hostIndex); }
    std::shared_ptr<AudioPluginBase::ParameterFormat> getParameterFormat(int index) override
    {
        return parameters.format(index);
    }
    void setParameterName(int index, const std::string& name) override { parameters.setName(index, name); }
    void setParameterDefaultValue(int index, float normalised) override
    {
        parameters.setDefaultValue(index, normalised);
    }
    // Callers hold the processing lock (process does).
    void flushParameter(int index) override { parameters.flushOne(index); }
    void flushParameters() override { parameters.flush(); }

    // ---- Note expressions and keyswitches ----
    void addNoteExpression(int typeId, const char* title, const char* shortTitle, const char* units,
                           float defaultValue, int flags,
                           std::shared_ptr<AudioPluginBase::ParameterFormat> format) override
    {
        parameters.addNoteExpression(typeId, title, shortTitle, units, defaultValue, flags, std::move(format));
    }
    int getNoteExpressionCount() override { return parameters.noteExpressionCount(); }
    int getNoteExpressionId(int index) override { return parameters.noteExpressionId(index); }
    const char* getNoteExpressionTitle(int index) override
    {
        // Unknown indices give null, 0 or -1 from these getters instead of failing.
        const auto* e = parameters.noteExpressionAt(index);
        return e ? e->title.c_str() : nullptr;
    }
    const char* getNoteExpressionShortTitle(int index) override
    {
        const auto* e = parameters.noteExpressionAt(index);
        return e ? e->shortTitle.c_str() : nullptr;
    }
    const char* getNoteExpressionUnits(int index) override
    {
        const auto* e = parameters.noteExpressionAt(index);
        return e ? e->units.c_str() : nullptr;
    }
    float getNoteExpressionDefaultValue(int index) override
    {
        const auto* e = parameters.noteExpressionAt(index);
        return e ? e->defaultValue : 0.0f;
    }
    int getNoteExpressionFlags(int index) override
    {
        const auto* e = parameters.noteExpressionAt(index);
        return e ? e->flags : 0;
    }
    void getNoteExpressionString(int typeId, float value, char* out) override
    {
        if (out == nullptr)
            return;
        const auto* e = parameters.noteExpressionById(typeId);
        Toolkit::FloatingPointGuard guard;
        // An unknown type id writes an empty string.
        Toolkit::copyText(e ? e->format->toEditString(value).c_str() : "", out, Toolkit::kParameterTextCapacity);
    }
    float getNoteExpressionValueFromString(int typeId, const char* text) override
    {
        const auto* e = parameters.noteExpressionById(typeId);
        // -1 signals an unknown type id.
        if (e == nullptr)
            return -1.0f;
        Toolkit::FloatingPointGuard guard;
        return e->format->fromEditString(text ? text : "");
    }
    void addKeyswitch(int id, const char* title, const char* shortTitle, int keyswitchMin, int keyswitchMax) override
    {
        parameters.addKeyswitch(id, title, shortTitle, keyswitchMin, keyswitchMax);
    }
    int getKeyswitchCount() override { return parameters.keyswitchCount(); }
    int getKeyswitchId(int index) override
    {
        // Unknown keyswitch indices give -1 or null.
        const auto* k = parameters.keyswitchAt(index);
        return k ? k->id : -1;
    }
    const char* getKeyswitchTitle(int index) override
    {
        const auto* k = parameters.keyswitchAt(index);
        return k ? k->title.c_str() : nullptr;
    }
    const char* getKeyswitchShortTitle(int index) override
    {
        const auto* k = parameters.keyswitchAt(index);
        return k ? k->shortTitle.c_str() : nullptr;
    }
    int getKeyswitchMin(int index) override
    {
        const auto* k = parameters.keyswitchAt(index);
        return k ? k->keyswitchMin : -1;
    }
    int getKeyswitchMax(int index) override
    {
        const auto* k = parameters.keyswitchAt(index);
        return k ? k->keyswitchMax : -1;
    }

    // ---- Channel layouts ----
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask, int buses) override
    {
        // The current layout is always accepted without asking the stage.
        if (inMask == inputMask && outMask == outputMask && buses == busCount)
            return true;
        // The stage is never asked about zero or negative bus counts, or about masks with bits
        // outside kAllSpeakersMask.
        if (buses < 1 || ((inMask | outMask) & ~Toolkit::kAllSpeakersMask) != 0)
            return false;
        try {
            return Stage::isChannelConfigSupported3D(inMask, outMask, buses);
        } catch (...) {
            return false;
        }
    }

    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask, int buses) override
    {
        // An unsupported layout, or one equal to the current layout, changes nothing and causes no
        // restart.
        if (!isChannelConfigSupported3D(inMask, outMask, buses) ||
            (inMask == inputMask && outMask == outputMask && buses == busCount))
            return;
        restartAround([&] {
            // stop has already released the lock by the time the change runs, so the change takes
            // the lock again. This keeps the masks and counts from changing under a processing
            // call.
            std::lock_guard lock(processingLock);
            inputMask = inMask;
            outputMask = outMask;
            busCount = buses;
            this->numInputChannels = Toolkit::countSpeakers(inMask);
            // The output count is one speaker set per bus: L|R with 2 buses gives 4 channels.
            this->numOutputChannels = Toolkit::countSpeakers(outMask) * buses;
            try {
                Stage::setupChannelConfig3D(inMask, outMask, buses);
            } catch (...) {
            }
        });
    }

    void getChannelConfig3D(std::uint64_t* inMask, std::uint64_t* outMask, int* buses) override
    {
        // Null out-pointers are skipped, so a caller can ask for just one value.
        if (inMask)
            *inMask = inputMask;
        if (outMask)
            *outMask = outputMask;
        if (buses)
            *buses = busCount;
    }

    void getLegacyChannelConfig(int* legacyIn, int* legacyOut, int* buses) override
    {
        if (legacyIn)
            *legacyIn = Toolkit::toLegacySpeakerMask(inputMask);
        if (legacyOut)
            *legacyOut = Toolkit::toLegacySpeakerMask(outputMask);
        if (buses)
            *buses = busCount;
    }

private:
    static std::uint64_t defaultMask(int channels)
    {
        // Odd channel counts default to a centre speaker and even counts to a stereo pair; 3
        // channels give C.
        return channels == 0 ? 0 : (channels % 2 == 1 ? Toolkit::Speaker::C : Toolkit::Speaker::L | Toolkit::Speaker::R);
    }

    template <typename Change>
    void restartAround(Change&& change)
    {
        // A plug-in that was stopped stays stopped after the change. The result of the restart is
        // not checked.
        const bool wasStarted = started.load();
        stop();
        change();
        if (wasStarted)
            start();
    }

    void notifyParameter(int code, int index)
    {
        // Observers get a pointer to this local copy of the index.
        int notified = index;
        notifyObservers(code, &notified);
    }

    template <std::size_t Capacity>
    std::string askObserversForText(int code)
    {
        // The buffer is zero-filled so that, when no observer answers, the result is an empty
        // string.
        char buffer[Capacity] = {};
        notifyObservers(code, buffer);
        // The terminator is forced in case an observer filled every byte.
        buffer[Capacity - 1] = '\0';
        return buffer;
    }

    Toolkit::ParameterTable parameters;
    // process reads this flag without the lock, so it is atomic.
    std::atomic<bool> started{false};
    std::atomic<float> sampleRate{0.0f};
    std::atomic<int> maxBlockSize{0};
    std::atomic<int> processingOption{1};
    std::atomic<bool> offline{false};
    std::uint64_t inputMask = kUnsetMask;
    std::uint64_t outputMask = kUnsetMask;
    // -1 marks a bus count that is not set yet; init derives one.
    int busCount = -1;
    // The lock is recursive, so a thread that already holds it may take it again.
    Toolkit::RecursiveBenaphore processingLock;
    Toolkit::ObserverTable observers;
    Toolkit::ProcessContext processContext{};
    // This flag is cleared on each processed block and set by the first getProcessContext call.
    bool processContextValid = false;
};

// Creates the final plug-in over Stage and runs its init. A throwing constructor or init releases
// everything and the exception propagates; the caller owns the result and releases it with destroy().
template <class Stage>
Toolkit::PluginInterface* createPluginInstance()
{
    auto plugin = std::make_unique<AudioPluginFinal<Stage>>();
    plugin->init();
    return plugin.release();
}
