#pragma once
// Extension interfaces of outside parties that the VST 3 effect implements. Their interface ids are not
// published, so the effect does not answer them in queryInterface yet; the operation order is fixed.
// Every operation passes a request by name to the core; an unanswered request takes the fallback noted.

#include "platform/vst3/Base.h"

#include <cstdint>

namespace Presonus {

using Steinberg::int16;
using Steinberg::int32;
using Steinberg::TBool;
using Steinberg::tresult;

class ISoundVariationController : public Steinberg::FUnknown {
public:
    virtual void* getSoundVariationInfo() = 0;        // null when unanswered or without a core
    virtual TBool isSoundVariationEventSupported() = 0;
    virtual TBool isDisableKeySwitchesSupported() = 0;
    virtual tresult disableKeySwitches(TBool disable) = 0; // kNotImplemented when unanswered
    virtual TBool areKeySwitchesDisabled() = 0;
};

class IInstrumentController : public Steinberg::FUnknown {
public:
    enum Capability : int32 { kReportKeyAssignment = 1, kReportDrumInstrument = 2, kReportMiddleC = 3, kModifyMiddleC = 4 };
    virtual TBool hasCapability(int32 kind) = 0;
    virtual tresult setInstrumentObserver(void* observer) = 0;
    virtual tresult getKeyAssignment(void* assignment, int32 key, int16 channel) = 0;
    virtual TBool isDrumInstrument(int32 key, int16 channel) = 0;
    virtual tresult getMiddleC(int32& middleC) = 0;
    virtual tresult setMiddleC(int32 middleC) = 0;
};

} // namespace Presonus

namespace nks {

class INKS1Plugin : public Steinberg::FUnknown {
public:
    virtual Steinberg::int32 nksMessage(Steinberg::int32 messageId, void* unused, void* result) = 0;
};

// The browsing host's message interface, queried from the host context.
class INKSHostMessages : public Steinberg::FUnknown {
public:
    static constexpr Steinberg::Uid iid = Steinberg::makeUid(0x66CE0222, 0xEF124867, 0xA29B88E1, 0xF6565E61);
    virtual std::intptr_t sendMessage(Steinberg::int32 messageId, Steinberg::int32 size, const void* payload,
                                      float value) = 0;
};

} // namespace nks
