#pragma once
// What an instance may ask of its host: the controller (formats, rate, latency), the automation delegate
// (gestures and edits that start in the plug-in), the transport, MIDI nodes and the GUI's view container.
// The host implements them.

#include "platform/aax/AAX.h"

class AAX_IController {
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetSampleRate(AAX_CSampleRate* rate) const = 0;
    virtual AAX_Result SetSignalLatency(std::int32_t samples) = 0;
};

// Edits that start in the plug-in (its own GUI) go to the host through these; the host answers by
// applying the value (AAX_CEffectParameters::UpdateParameterNormalizedValue).
class AAX_IAutomationDelegate {
public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result PostTouchRequest(AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID id) = 0;
    virtual AAX_Result PostSetValueRequest(AAX_CParamID id, double normalizedValue) = 0;
};

class AAX_ITransport {
public:
    virtual ~AAX_ITransport() = default;
    virtual AAX_Result GetCurrentNativeSampleLocation(std::int64_t* sampleLocation) const = 0;
    virtual AAX_Result GetCustomTickPosition(std::int64_t* ticks, std::int64_t sampleLocation) const = 0;
    virtual AAX_Result IsTransportPlaying(bool* isPlaying) const = 0;
    virtual AAX_Result GetCurrentLoopPosition(bool* looping, std::int64_t* loopStartTick,
                                              std::int64_t* loopEndTick) const = 0;
    virtual AAX_Result GetCurrentTempo(double* tempo) const = 0;
    virtual AAX_Result GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) const = 0;
    virtual AAX_Result GetCurrentTicksPerBeat(std::int32_t* ticks) const = 0;
    virtual AAX_Result GetTimeCodeInfo(AAX_EFrameRate* frameRate, std::int32_t* offset) const = 0;
    virtual AAX_Result GetBarBeatPosition(std::int32_t* bars, std::int32_t* beats, std::int64_t* displayTicks,
                                          std::int64_t sampleLocation) const = 0;
};

// A MIDI node field of the algorithm context. Called on the real-time thread.
class AAX_IMIDINode {
public:
    virtual ~AAX_IMIDINode() = default;
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
    virtual AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) = 0;
    // Only for the transport node; null for the others.
    virtual AAX_ITransport* GetTransport() = 0;
};

class AAX_IViewContainer {
public:
    virtual ~AAX_IViewContainer() = default;
    virtual std::int32_t GetType() = 0; // AAX_EViewContainer_Type
    virtual void* GetPtr() = 0;         // the native parent window
    virtual AAX_Result GetModifiers(std::uint32_t* modifiers) = 0;
    virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
    virtual AAX_Result HandleParameterMouseDown(AAX_CParamID id, std::uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseDrag(AAX_CParamID id, std::uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseUp(AAX_CParamID id, std::uint32_t modifiers) = 0;
};
