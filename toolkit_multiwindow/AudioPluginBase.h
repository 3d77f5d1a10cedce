#pragma once
// Common implementation of the plug-in interface, shared by every product.
//
// Class chain: Toolkit::PluginInterface <- AudioPluginBase <- the product's stage class (the reverb) <-
// AudioPluginFinal<Stage>, which adds the parameter and observer tables, the processing lock and the
// floating-point guard. The stage class derives from AudioPluginBase, overrides the operations it
// implements (identity, start, reset, process, handleRequest, channel layouts, init, custom state) and
// never locks: AudioPluginFinal calls it under the processing lock.
//
// Slots 78 and later continue the virtual table of Toolkit::PluginInterface in the order below; do not
// reorder them. Operations marked "final" are implemented by AudioPluginFinal. The state-chunk
// operations (getState, freeState, setState, setGuiData, saveState, loadState, getParametersState,
// setParametersState) belong to the state code of the product and are pure here.
//
// Threads: as Toolkit::PluginInterface. The members below are written on the host's main thread while
// processing is stopped or under the processing lock; the audio thread reads them inside process.

#include "common/utils/ProcessResources.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioPluginBase : public Toolkit::PluginInterface, public Toolkit::PluginUtility, public Toolkit::INotifier {
public:
    using ParameterFormat = Toolkit::PluginUtility::ParameterFormat;
    static constexpr int kEventCapacityStep = 2048;

    AudioPluginBase() = default;
    ~AudioPluginBase() override = default;
    AudioPluginBase(const AudioPluginBase&) = delete;
    AudioPluginBase& operator=(const AudioPluginBase&) = delete;

    // ---- Toolkit::PluginInterface slots implemented here ----
    bool handleRequest(const char* name, void* data) override; // knows no name: false
    int getNumOutputChannels() override { return numOutputChannels; }
    int getNumInputChannels() override { return numInputChannels; }
    int getNumMidiInputs() override { return numMidiInputs; }
    int getNumMidiOutputs() override { return 0; }
    int getNumSideChainInputs() override { return 0; }
    int getLegacySideChainConfig() override;
    void setSideChainConnected(bool connected) override { sideChainConnected = connected; }
    void setSampleRate(float) override {}
    void setMaxBlockSize(int) override {}
    void setProcessingOption(int) override {}
    void setOffline(bool) override {}
    void reset() override {}
    bool start() override { return true; }
    void stop() override {}
    const Toolkit::PluginEvent* getOutputEvents() override { return outputEvents.data(); }
    int getNumOutputEvents() override { return static_cast<int>(outputEvents.size()); }
    // Appends count events to the coming block's list; nothing when no MIDI input is declared, events is
    // null or count is not positive.
    void addEvents(const Toolkit::PluginEvent* events, int count) override;
    void process(float**, float**, int) override {}
    int getLatency() override { return latency.load(); }
    int getTailLength() override { return tailLength; }
    bool isChannelConfigSupported(int legacyIn, int legacyOut, int buses) override;
    void setupChannelConfig(int legacyIn, int legacyOut, int buses) override;
    bool isChannelConfigSupported3D(std::uint64_t, std::uint64_t, int) override { return false; }
    void setupChannelConfig3D(std::uint64_t, std::uint64_t, int) override {}
    std::uint64_t getSideChainConfig() override;

    // ---- Slots 78-105 ----
    virtual bool notifyObservers(int code, void* data) = 0;                              // 78 final
    virtual bool setGuiData(const nlohmann::json& data) = 0;                             // 79 state
    virtual void init() {}                                                               // 80
    virtual void postInit() {}                                                           // 81
    virtual std::vector<std::int32_t> getCompatiblePluginIds() { return {}; }            // 82
    virtual nlohmann::json saveState() = 0;                                              // 83 state
    virtual bool loadState(const nlohmann::json& data) = 0;                              // 84 state
    virtual nlohmann::json getParametersState() = 0;                                     // 85 state
    virtual void setParametersState(const nlohmann::json& parameters) = 0;               // 86 state
    virtual nlohmann::json saveCustom() { return nullptr; }                              // 87
    virtual bool loadCustom(const nlohmann::json&) { return true; }                      // 88
    virtual float getParameterMappedValue(int index) = 0;                                // 89 final
    virtual void setParameterMappedValue(int index, float plain) = 0;                    // 90 final
    virtual void setParameterEditing(int index, bool editing) = 0;                       // 91 final
    virtual void setParameterName(int index, const std::string& name) = 0;               // 92 final
    virtual void setParameterDefaultValue(int index, float normalised) = 0;              // 93 final
    virtual std::shared_ptr<ParameterFormat> getParameterFormat(int index) = 0;          // 94 final
    // Called during init only. hostIndex -1 takes the next automatic host index.
    virtual int addParameter(const char* id, const char* name, std::shared_ptr<ParameterFormat> format,
                             float defaultPlain, float* boundValue, bool* changedFlag, bool automatable,
                             int hostIndex = -1) = 0;                                    // 95 final
    virtual void flushParameter(int index) = 0;                                          // 96 final
    virtual void flushParameters() = 0;                                                  // 97 final
    virtual const Toolkit::ProcessContext* getProcessContext() = 0;                      // 98 final
    virtual bool isReady() { return true; }                                              // 99
    virtual void setLatency(int samples) = 0;                                            // 100 final
    virtual void addNoteExpression(int typeId, const char* title, const char* shortTitle, const char* units,
                                   float defaultValue, int flags,
                                   std::shared_ptr<ParameterFormat> format) = 0;         // 101 final
    virtual void addKeyswitch(int id, const char* title, const char* shortTitle, int keyswitchMin,
                              int keyswitchMax) = 0;                                     // 102 final
    virtual std::string getHostName() = 0;                                               // 103 final
    virtual std::string getPluginFormat() = 0;                                           // 104 final
    // Copies input i to output i for i below the smaller channel count (a sample that is not finite as 0)
    // and zeroes the remaining outputs. Never allocates; the audio path's fallback when processing is
    // stopped or busy.
    virtual void processBypassed(float** inputs, float** outputs, int frames);           // 105

    // Bounded forms of the parameter text slots: at most size bytes, terminator included. false (out
    // untouched) for an invalid index.
    bool getParameterEditText(int index, float normalised, char* out, std::size_t size);
    bool getParameterDisplayText(int index, float normalised, char* out, std::size_t size);

    // The GUI's part of the state (the "meta" member). The editor reads it when it starts and fills it
    // when it closes, on the main thread.
    nlohmann::json& getGuiData() { return guiData; }

protected:
    nlohmann::json guiData;              // data the GUI keeps with the state
    float bypassValue = 0.0f;            // bound to "bypass"; 0.5 or more means bypassed
    bool bypassChanged = false;          // changed flag of "bypass"
    bool lockOnSetState = true;          // setState holds the processing lock
    int tailLength = 0;                  // samples of tail
    bool sideChainConnected = false;
    int numMidiInputs = 0;               // host events are accepted only when non-zero
    // Channel counts: written on the main thread while processing is stopped, read by the audio thread
    // also in a passed-through block, hence atomic.
    std::atomic<int> numInputChannels{2};
    std::atomic<int> numOutputChannels{2};
    std::atomic<int> latency{0};
    std::vector<Toolkit::PluginEvent> inputEvents;  // events of the coming block
    std::vector<Toolkit::PluginEvent> outputEvents; // events produced by the block

private:
    hqz::ProcessResources::User processResourcesUser; // keeps the shared objects while this instance lives
};
