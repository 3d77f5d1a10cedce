#pragma once
// A small plug-in core for the VST 3 module tests: four parameters ("gain", "mix", "bypass" and the
// non-automatable "locked"), a configurable layout and MIDI-input count, a gain stage as processing and
// a text state "FAKE1:" followed by the four values. The test module exports a control interface so that
// the host test can look inside the core the module made, and poke it, through virtual calls only.

#include "toolkit_multiwindow/wrappers/CoreInterface.h"

#include <cstdint>

namespace fake {

struct Settings {
    int midiInputs = 0;
    int midiOutputs = 0;
    std::uint64_t inMask = 3;
    std::uint64_t outMask = 3;
    int outBuses = 1;
    bool supportsExtensionHost = false; // answers "supportsNKS" with 1
    // Product texts: null keeps the default product text; the two requests are answered only when set.
    const char* productText = nullptr;
    const char* shorterProductText = nullptr;
    const char* shortestProductText = nullptr;
    bool acceptsMonoInput = false; // a mono input is accepted wherever a stereo one is
    bool echoEvents = false;       // each kind-0 input event of a block comes back as an output event
    int maxOutBuses = 1;           // output bus counts up to this are accepted
    int sideChainInputs = 0;       // while connected, the side-chain channel is added to every output
};

class Control {
public:
    virtual void beginGesture(int index) = 0;
    virtual void endGesture(int index) = 0;
    virtual void setValue(int index, float normalised) = 0; // as an edit of the core's own GUI
    virtual void renameParameter(int index, const char* name) = 0; // then raises the title notification
    virtual bool raise(int code, void* data) = 0;
    virtual int setValueCalls(int index) = 0;
    virtual int processCalls() = 0;
    virtual int longestBlock() = 0;
    virtual int eventCount() = 0;
    virtual Toolkit::PluginEvent event(int index) = 0;
    virtual double lastTempo() = 0;
    virtual void layout(std::uint64_t* in, std::uint64_t* out, int* buses) = 0;
    virtual bool started() = 0;
    virtual int startCalls() = 0;
    virtual int stopCalls() = 0;
    virtual const char* hostName() = 0;
    virtual const char* pluginFormat() = 0;
    virtual const char* lastRequest() = 0;
    virtual int requestCount(const char* name) = 0;
    virtual const char* lastRequestText() = 0; // the data of the last request, read as a text

protected:
    ~Control() = default;
};

} // namespace fake

// Exported by the test module.
extern "C" {
using FakeSettingsProc = void (*)(const fake::Settings*);
using FakeControlProc = fake::Control* (*)();
}
