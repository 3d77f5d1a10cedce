/*
 * Builds a fake plug-in core as a test module. createNewToolkitPlugin makes a FakeCore from the
 * module-wide settings and records it as lastCore, and hqzFakeControl hands that same object back
 * as a Control so the host test can inspect and drive it. The constructor copies the layout from
 * settings, so hqzFakeSettings must run before a core is created for the layout to take effect;
 * every other setting is read at the moment of each call. Observers registered per code receive
 * notifications from parameter edits, gestures, renames, state loads, process and destroy. process
 * counts blocks, turns queued echo events into output events and scales the input by the "gain"
 * parameter while the core is started.
 */
#include "tests/vst3_host/FakeCore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fake {
namespace {

// Sets the size of every per-parameter array and the upper bound checked by inRange.
constexpr int kParameters = 4;
// Caps the event log, the pending list and the output list; addEvents silently drops anything
// beyond this.
constexpr int kMaxEvents = 512;

// One instance for the whole module, replaced wholesale by hqzFakeSettings and shared by every
// core it creates.
Settings settings;

class FakeCore final : public Toolkit::PluginInterface, public Control {
public:
    // The layout is fixed from settings here; afterwards only setupChannelConfig3D changes it, not
    // later settings.
    FakeCore() : layoutIn(settings.inMask), layoutOut(settings.outMask), buses(settings.outBuses) {}

    void destroy() override;
    int getInterfaceVersion() override { return 1; }
    std::uint32_t getProductId() override { return 0x7374616C; }
    std::uint32_t getManufacturerId() override { return 0x48515A53; }
    std::uint32_t getVersionNumber() override { return 0x00010103; }
    const char* getProductText() override
    {
        return settings.productText != nullptr ? settings.productText : "Tessaran Stage Reverb Lite";
    }
    const char* getManufacturerText() override { return "HQZ"; }
    const char* getVersionText() override { return "1.1.592"; }
    bool handleRequest(const char* name, void* data) override
    {
        request = name != nullptr ? name : "";
        requests.push_back(request);
        // Captures data as text, up to kRequestTextCapacity bytes or the first zero, before any
        // answer overwrites it, so lastRequestText shows what the caller passed in.
        requestText.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), Toolkit::kRequestTextCapacity));
        // This request is answered with the byte 1 and nothing else, and only when the setting is
        // on.
        if (settings.supportsExtensionHost && request == "supportsNKS") {
            *static_cast<unsigned char*>(data) = 1;
            return true;
        }
        // Only the two product-text requests map to a text, and only when that setting is
        // non-null; every other request returns false.
        const char* text = request == "shorterProductText"    ? settings.shorterProductText
                           : request == "shortestProductText" ? settings.shortestProductText
                                                              : nullptr;
        if (text != nullptr && data != nullptr) {
            // snprintf truncates to kRequestTextCapacity - 1 characters and always writes a
            // terminator.
            std::snprintf(static_cast<char*>(data), Toolkit::kRequestTextCapacity, "%s", text);
            return true;
        }
        return false;
    }
    // Duplicates are kept, so the same observer registered twice for one code is notified twice.
    void addObserver(Toolkit::PluginObserver* observer, int code) override { observers.emplace_back(observer, code); }
    void removeObserver(Toolkit::PluginObserver* observer, int code) override
    {
        // Code -1 removes every registration of the observer; any other code removes only the
        // pairs with that code.
        std::erase_if(observers, [&](auto& o) { return o.first == observer && (code == -1 || o.second == code); });
    }
    bool isInstrument() override { return false; }
    // Output channels equal the bits set in the output mask times the bus count; for example, mask
    // 0x3F has 6 bits, so with 2 buses this returns 12.
    int getNumOutputChannels() override { return std::popcount(layoutOut) * buses; }
    // The input count ignores buses and counts only the input mask bits.
    int getNumInputChannels() override { return std::popcount(layoutIn); }
    int getNumMidiInputs() override { return settings.midiInputs; }
    int getNumMidiOutputs() override { return settings.midiOutputs; }
    int getNumSideChainInputs() override { return settings.sideChainInputs; }
    int getLegacySideChainConfig() override { return 0; }
    void setSideChainConnected(bool connected) override { sideChainConnected = connected; }
    void setSampleRate(float rate) override { sampleRate = rate; }
    void setMaxBlockSize(int frames) override { maxBlock = frames; }
    void setProcessingOption(int) override {}
    void setOffline(bool value) override { offline = value; }
    float getSampleRate() override { return sampleRate; }
    int getMaxBlockSize() override { return maxBlock; }
    int getProcessingOption() override { return 0; }
    bool isOffline() override { return offline; }
    void reset() override {}
    bool start() override
    {
        ++starts;
        isRunning = true;
        return true;
    }
    bool isStarted() override { return isRunning; }
    void stop() override
    {
        ++stops;
        isRunning = false;
    }
    // Returns null rather than the array when the last block produced no events.
    const Toolkit::PluginEvent* getOutputEvents() override { return outputCount > 0 ? outputEvents : nullptr; }
    int getNumOutputEvents() override { return outputCount; }
    void addEvents(const Toolkit::PluginEvent* list, int count) override
    {
        // The log is never cleared, so once kMaxEvents events have arrived over the core's
        // lifetime, later ones are not logged.
        for (int i = 0; i < count && events < kMaxEvents; ++i)
            eventLog[events++] = list[i];
        // While echoEvents is on, only kind-0 events are queued, and they reach the output list at
        // the next process call.
        for (int i = 0; settings.echoEvents && i < count && pendingCount < kMaxEvents; ++i)
            if (list[i].kind == 0)
                pendingEvents[pendingCount++] = list[i];
    }
    void process(float** inputs, float** outputs, int frames) override;
    int getState(void** chunk) override;
    // Pairs with the new[] in getState.
    void freeState(void* chunk) override { delete[] static_cast<char*>(chunk); }
    bool setState(const void* data, int size) override;
    int getLatency() override { return 64; }
    int getTailLength() override { return 1000; }
    int getParameterCount() override { return kParameters; }
    const char* getParameterId(int index) override { return inRange(index) ? kIds[index] : ""; }
    int getParameterIndex(const char* id) override
    {
        for (int i = 0; i < kParameters; ++i)
            if (id != nullptr && std::strcmp(id, kIds[i]) == 0)
                return i;
        return -1;
    }
    const char* getParameterName(int index) override { return inRange(index) ? names[index].c_str() : ""; }
    float getParameterDefaultValue(int index) override { return inRange(index) ? kDefaults[index] : 0.0f; }
    float getParameterValue(int index) override { return inRange(index) ? values[index].load() : 0.0f; }
    void setParameterValue(int index, float normalised) override
    {
        if (!inRange(index))
            return;
        // The call is counted even when the value does not change; setValueCalls reports this
        // count.
        ++setCalls[index];
        // Clamped, so 1.5 is stored as 1.0 and -0.2 as 0.0.
        values[index] = std::clamp(normalised, 0.0f, 1.0f);
        // Observers receive the address of the local index, which is valid only during the
        // notification.
        notifyAll(Toolkit::kParameterValueChanged, &index);
    }
    void getParameterEditString(int index, float normalised, char* out) override
    {
        getParameterDisplayString(index, normalised, out);
    }
    float getParameterValueFromString(int index, const char* text) override
    {
        float v = 0.0f;
        // The text is read as a percentage from 0 to 100, so "25" gives 0.25. Unparsable text,
        // values out of range or a bad index return -1.
        if (!inRange(index) || text == nullptr || std::sscanf(text, "%f", &v) != 1 || v < 0.0f || v > 100.0f)
            return -1.0f;
        return v / 100.0f;
    }
    void getParameterDisplayString(int index, float normalised, char* out) override
    {
        if (inRange(index))
            std::snprintf(out, Toolkit::kParameterTextCapacity, "%.1f", normalised * 100.0f);
    }
    // Every index other than 0, including out-of-range ones, gets "%".
    const char* getParameterDisplaySuffix(int index) override { return index == 0 ? " dB" : "%"; }
    bool isParameterEditing(int index) override { return inRange(index) && editing[index]; }
    // Only index 3 ("locked") is refused; out-of-range indices report true.
    bool isParameterAutomatable(int index) override { return index != 3; }
    bool isChannelConfigSupported(int, int, int) override { return false; }
    void setupChannelConfig(int, int, int) override {}
    void getLegacyChannelConfig(int*, int*, int*) override {}
    int getNoteExpressionCount() override { return 0; }
    int getNoteExpressionId(int) override { return -1; }
    const char* getNoteExpressionTitle(int) override { return nullptr; }
    const char* getNoteExpressionShortTitle(int) override { return nullptr; }
    const char* getNoteExpressionUnits(int) override { return nullptr; }
    float getNoteExpressionDefaultValue(int) override { return 0.0f; }
    int getNoteExpressionFlags(int) override { return 0; }
    void getNoteExpressionString(int, float, char*) override {}
    float getNoteExpressionValueFromString(int, const char*) override { return -1.0f; }
    int getKeyswitchCount() override { return 0; }
    int getKeyswitchId(int) override { return -1; }
    const char* getKeyswitchTitle(int) override { return nullptr; }
    const char* getKeyswitchShortTitle(int) override { return nullptr; }
    int getKeyswitchMin(int) override { return 0; }
    int getKeyswitchMax(int) override { return 0; }
    int getParameterHostIndex(int index) override { return index; }
    int getParameterIndexFromHostIndex(int hostIndex) override { return hostIndex; }
    bool isChannelConfigSupported3D(std::uint64_t in, std::uint64_t out, int count) override
    {
        // Accepts 1 to maxOutBuses buses, input mask 3 (or 4 when acceptsMonoInput is set), and
        // output mask 3 or 0x3F; every other combination is refused.
        return count >= 1 && count <= settings.maxOutBuses && (in == 3 || (settings.acceptsMonoInput && in == 4)) &&
               (out == 3 || out == 0x3F);
    }
    void setupChannelConfig3D(std::uint64_t in, std::uint64_t out, int count) override
    {
        // Stores whatever it is given without checking, and this changes the channel counts that
        // process loops over.
        layoutIn = in;
        layoutOut = out;
        buses = count;
    }
    void getChannelConfig3D(std::uint64_t* in, std::uint64_t* out, int* count) override
    {
        if (in != nullptr)
            *in = layoutIn;
        if (out != nullptr)
            *out = layoutOut;
        if (count != nullptr)
            *count = buses;
    }
    std::uint64_t getSideChainConfig() override { return 4; }

    // Control
    void beginGesture(int index) override { gesture(index, true); }
    void endGesture(int index) override { gesture(index, false); }
    void setValue(int index, float normalised) override { setParameterValue(index, normalised); }
    void renameParameter(int index, const char* name) override
    {
        if (!inRange(index))
            return;
        names[index] = name;
        // A count followed by a pointer to the indices, holding one entry that points at the local
        // index.
        struct {
            std::uint32_t count;
            const int* indices;
        } changes{1, &index};
        notifyAll(Toolkit::kParameterTitlesChanged, &changes);
    }
    // Sends any code to the observers registered for it; the result is true only if each of them
    // returned true, and also true when none are registered.
    bool raise(int code, void* data) override { return notifyAll(code, data); }
    int setValueCalls(int index) override { return inRange(index) ? setCalls[index].load() : 0; }
    int processCalls() override { return processed; }
    int longestBlock() override { return longest; }
    int eventCount() override { return events; }
    // Has no bounds check, so index must be below eventCount().
    Toolkit::PluginEvent event(int index) override { return eventLog[index]; }
    double lastTempo() override { return tempo; }
    void layout(std::uint64_t* in, std::uint64_t* out, int* count) override { getChannelConfig3D(in, out, count); }
    bool started() override { return isRunning; }
    int startCalls() override { return starts; }
    int stopCalls() override { return stops; }
    const char* hostName() override { return host; }
    const char* pluginFormat() override { return format; }
    const char* lastRequest() override { return request.c_str(); }
    // Counts exact matches among all recorded requests, so a request that repeats is counted each
    // time.
    int requestCount(const char* name) override { return static_cast<int>(std::count(requests.begin(), requests.end(), name)); }
    const char* lastRequestText() override { return requestText.c_str(); }

private:
    static constexpr const char* kIds[kParameters] = {"gain", "mix", "bypass", "locked"};
    static constexpr float kDefaults[kParameters] = {0.5f, 1.0f, 0.0f, 0.25f};

    static bool inRange(int index) { return index >= 0 && index < kParameters; }

    bool notifyAll(int code, void* data)
    {
        // Starts at true, so a code with no observers yields true. notify is evaluated before "&&
        // all", so every observer is still called after one returns false.
        bool all = true;
        for (auto& [observer, c] : observers)
            if (c == code)
                all = observer->notify(code, data) && all;
        return all;
    }

    void gesture(int index, bool on)
    {
        if (!inRange(index))
            return;
        editing[index] = on;
        notifyAll(Toolkit::kParameterEditing, &index);
    }

    std::vector<std::pair<Toolkit::PluginObserver*, int>> observers;
    std::string names[kParameters] = {"Gain", "Mix", "Bypass", "Locked"};
    // Atomic, so that reads in process and writes from parameter calls each see whole values.
    std::atomic<float> values[kParameters] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3]};
    std::atomic<int> setCalls[kParameters] = {};
    bool editing[kParameters] = {};
    std::uint64_t layoutIn;
    std::uint64_t layoutOut;
    int buses;
    float sampleRate = 44100.0f;
    int maxBlock = 1024;
    bool offline = false;
    bool sideChainConnected = false;
    bool isRunning = false;
    int starts = 0;
    int stops = 0;
    int processed = 0;
    int longest = 0;
    double tempo = 0.0;
    Toolkit::PluginEvent eventLog[kMaxEvents] = {};
    int events = 0;
    Toolkit::PluginEvent pendingEvents[kMaxEvents] = {};
    int pendingCount = 0;
    Toolkit::PluginEvent outputEvents[kMaxEvents] = {};
    int outputCount = 0;
    char host[Toolkit::kHostNameCapacity] = {};
    char format[Toolkit::kPluginFormatCapacity] = {};
    std::string request;
    std::vector<std::string> requests;
    std::string requestText;
};

// Points to the most recently created core. Destroying an older core leaves it unchanged; only
// destroying this core clears it.
FakeCore* lastCore = nullptr;

void FakeCore::destroy()
{
    // Observers are told before deletion so they can drop their pointer while the object is still
    // valid.
    notifyAll(Toolkit::kPluginDestroyed, nullptr);
    if (lastCore == this)
        lastCore = nullptr;
    delete this;
}

void FakeCore::process(float** inputs, float** outputs, int frames)
{
    ++processed;
    longest = std::max(longest, frames);
    // Pending echo events become this block's output, and pendingCount is reset so each event is
    // echoed only once.
    std::copy(pendingEvents, pendingEvents + pendingCount, outputEvents);
    outputCount = std::exchange(pendingCount, 0);
    // Only the first block asks the observers to fill the host name and format buffers.
    if (processed == 1) {
        notifyAll(Toolkit::kGetHostName, host);
        notifyAll(Toolkit::kGetPluginFormat, format);
    }
    Toolkit::ProcessContext context{};
    // The tempo is taken only when every observer returned true; with no observers it also
    // succeeds, so the zeroed context sets tempo to 0.
    if (notifyAll(Toolkit::kFillProcessContext, &context))
        tempo = context.tempo;
    const int ins = getNumInputChannels();
    // While started, the gain is twice the "gain" value, so its default of 0.5 gives 1.0. While
    // stopped, the gain is always 1.0.
    const float gain = isRunning ? values[0] * 2.0f : 1.0f;
    for (int c = 0; c < getNumOutputChannels(); ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][i] = (ins > 0 ? inputs[c % ins][i] * gain : 0.0f) + (sideChainConnected ? inputs[ins][i] : 0.0f);
}

int FakeCore::getState(void** chunk)
{
    char text[128];
    // n is the text length without the terminator; the defaults give "FAKE1:0.5 1 0 0.25", so n =
    // 18.
    const int n = std::snprintf(text, sizeof text, "FAKE1:%g %g %g %g", double(values[0]), double(values[1]),
                                double(values[2]), double(values[3]));
    // The chunk has no terminator; the caller must return it through freeState.
    char* block = new char[static_cast<std::size_t>(n)];
    std::memcpy(block, text, static_cast<std::size_t>(n));
    *chunk = block;
    return n;
}

bool FakeCore::setState(const void* data, int size)
{
    // Requires 6 to 200 bytes that begin with the "FAKE1:" prefix.
    if (data == nullptr || size < 6 || size > 200 || std::memcmp(data, "FAKE1:", 6) != 0)
        return false;
    // Copying into a std::string adds the terminator that sscanf needs and the chunk lacks.
    std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    float v[kParameters];
    if (std::sscanf(text.c_str() + 6, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != kParameters)
        return false;
    for (int i = 0; i < kParameters; ++i)
        values[i] = std::clamp(v[i], 0.0f, 1.0f);
    notifyAll(Toolkit::kStateChanged, nullptr); // as a core does when its whole state changes
    return true;
}

} // namespace
} // namespace fake

// Each call creates a new core and makes it lastCore; the caller releases it through destroy().
HQZ_TOOLKIT_EXPORT Toolkit::PluginInterface* createNewToolkitPlugin()
{
    auto* core = new fake::FakeCore();
    fake::lastCore = core;
    return core;
}

HQZ_TOOLKIT_EXPORT void hqzFakeSettings(const fake::Settings* s)
{
    // Null restores the defaults. The struct is copied, but its text pointers are copied as
    // pointers, so the strings must outlive their use.
    fake::settings = s != nullptr ? *s : fake::Settings{};
}

HQZ_TOOLKIT_EXPORT fake::Control* hqzFakeControl()
{
    // Null before any core exists or after lastCore was destroyed.
    return fake::lastCore;
}
