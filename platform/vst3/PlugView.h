/*
 * Declares the editor view a plug-in hands to a host, the frame through which the view asks the
 * host for a new size, and two optional view extensions. It also declares the Linux run loop
 * through which a host drives file-descriptor and timer callbacks. The host checks a platform type
 * such as kPlatformTypeX11EmbedWindowID before attaching the view to a parent window of that type.
 */
#pragma once
// Editor view interfaces and the host's run loop on Linux.

#include "platform/vst3/Base.h"

namespace Steinberg {

// Edges are in pixels, and width is right minus left; for example, left 10 and right 310 give a
// width of 300.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// This forward declaration lets setFrame name the frame type before the type is defined.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Offered by views that follow the host's content scale (1.0 = 96 dots per inch).
class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    using ScaleFactor = float;
    // With 1.0 at 96 dots per inch, a factor of 2.0 means 192 dots per inch.
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;
};

namespace Vst {

// Offered by views: which parameter is drawn at a point of the view.
class IParameterFinder : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);
    virtual tresult findParameter(int32 xPos, int32 yPos, uint32& resultTag) = 0;
};

} // namespace Vst

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    // The descriptor is given only when registering, because unregistering names just the handler.
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    // The interval is in milliseconds, and each tick reaches the handler through onTimer.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

} // namespace Linux
} // namespace Steinberg
