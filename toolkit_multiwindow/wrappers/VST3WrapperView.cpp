#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"

#include "common/utils/StringUtils.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <spdlog/spdlog.h>

namespace Toolkit {
namespace vst3 {

namespace {

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t kNudgeDelay = 10'000'000; // 10 ms
constexpr int kTimerMilliseconds = 10;
constexpr std::int64_t kTimerPeriod = kTimerMilliseconds * std::int64_t{1'000'000}; // nanoseconds

bool sameSize(const ViewRect& a, const ViewRect& b)
{
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// Set when a static object that the first editor makes is destroyed, so before exit handlers registered
// earlier (a host's own) and after every static object the editor made since. A view let go from such a
// late handler finds the library's static objects destroyed: its editor is then left to the process's
// end rather than torn down. (A static object rather than atexit: its destruction belongs to this
// library, so it also runs when the library is unloaded, and never after.)
std::atomic<bool> processExiting{false};

void watchProcessExit()
{
    struct ExitWatch {
        ~ExitWatch() { processExiting.store(true); }
    };
    static ExitWatch watch;
}

// Editors left to the process's end, kept reachable so that leak checkers count them as held.
std::vector<ToolkitViewHWND*>* editorsLeftAtExit = nullptr;

// Lets the editor go, or leaves it to the process's end once the process is exiting.
void dropEditor(ToolkitViewHWND*& nativeView)
{
    if (nativeView != nullptr && processExiting.load()) {
        if (editorsLeftAtExit == nullptr)
            editorsLeftAtExit = new std::vector<ToolkitViewHWND*>;
        editorsLeftAtExit->push_back(nativeView);
    } else {
        delete nativeView; // clears nativeView through its owner slot
    }
    nativeView = nullptr;
}

} // namespace

// The run loop's timer handler: the host may call it after removed; the view clears `target` when it lets
// it go.
class ViewTimerHandler final : public RunLoopHandler<Linux::ITimerHandler>
{
  public:
    explicit ViewTimerHandler(VST3WrapperView* target) : target(target) {}
    void onTimer() override
    {
        if (target == nullptr)
            return;
        addRef(); // the view may let this handler go from inside (removed, a lost connection)
        target->onRunLoopWake();
        release();
    }
    VST3WrapperView* target;
};

int virtualKeyForVst3Key(int16 keyCode)
{
    const int code = static_cast<int>(static_cast<uint16>(keyCode) & 0xFF);
    if (code >= 11 && code <= 14)
        return 37 + (code - 11); // left, up, right, down
    if (code >= 24 && code <= 33)
        return 96 + (code - 24); // number pad 0..9
    if (code >= 34 && code <= 39)
        return 106 + (code - 34); // multiply, add, separator, subtract, decimal, divide
    if (code >= 40 && code <= 51)
        return 112 + (code - 40); // F1..F12
    switch (code) {
    case 1:
        return 8;
    case 2:
        return 9;
    case 3:
        return 12;
    case 4:
    case 19:
        return 13;
    case 5:
        return 19;
    case 6:
        return 27;
    case 7:
        return 32;
    case 8:
    case 16:
        return 34;
    case 9:
        return 35;
    case 10:
        return 36;
    case 15:
        return 33;
    case 17:
        return 41;
    case 18:
        return 42;
    case 20:
        return 44;
    case 21:
        return 45;
    case 22:
        return 46;
    case 23:
        return 47;
    case 52:
        return 144;
    case 53:
        return 145;
    case 54:
        return 16;
    case 55:
        return 17;
    case 56:
        return 18;
    case 57:
        return 187;
    default:
        return 0;
    }
}

std::string textForVst3Key(int virtualKey, char16 character)
{
    std::uint32_t chosen = character;
    // Every code the table above produces has a key name of several letters; 0 has none.
    if (virtualKey != 0) {
        if (virtualKey == 32)
            chosen = ' ';
        else if (virtualKey >= 96 && virtualKey <= 105)
            chosen = static_cast<std::uint32_t>('0' + (virtualKey - 96));
        else if (virtualKey == 106)
            chosen = '*';
        else if (virtualKey == 107 || virtualKey == 187)
            chosen = '+';
        else if (virtualKey == 109 || virtualKey == 189)
            chosen = '-';
        else if (virtualKey == 110 || virtualKey == 190)
            chosen = '.';
        else if (virtualKey == 111)
            chosen = '/';
        else if (virtualKey == 188)
            chosen = ',';
    }
    std::string text;
    // A lone surrogate half is no character.
    if (chosen != 0 && !(chosen >= 0xD800 && chosen <= 0xDFFF))
        hqz::appendUtf8(text, chosen);
    return text;
}

VST3WrapperView::VST3WrapperView(VST3WrapperEffect* controller)
    : controller(controller), dispatcher(hqz::utils::DispatchMain::getInstance())
{
    if (controller != nullptr) {
        controller->addRef();
        controller->addView(this);
    }
}

VST3WrapperView::~VST3WrapperView()
{
    if (parent != nullptr)
        removed();
    unregisterFromRunLoop();
    // A view that reported its size but was never attached still owns an editor.
    dropEditor(nativeView);
    if (frame != nullptr)
        frame->release();
    if (controller != nullptr) {
        controller->removeView(this);
        controller->release();
    }
}

tresult VST3WrapperView::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    void* face = nullptr;
    if (sameUid(iid, Vst::IParameterFinder::iid))
        face = static_cast<Vst::IParameterFinder*>(this);
    else if (sameUid(iid, IPlugView::iid) || sameUid(iid, FUnknown::iid))
        face = static_cast<IPlugView*>(this);
    else if (sameUid(iid, IPlugViewContentScaleSupport::iid))
        face = static_cast<IPlugViewContentScaleSupport*>(this);
    if (face == nullptr)
        return kNoInterface;
    addRef();
    *obj = face;
    return kResultOk;
}

uint32 VST3WrapperView::addRef()
{
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 VST3WrapperView::release()
{
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

bool VST3WrapperView::ensureView()
{
    savedSizeValid = false;
    if (nativeView != nullptr)
        return true;
    PluginInterface* core = controller != nullptr ? controller->getPlugin() : nullptr;
    if (core == nullptr)
        return false;
    PluginGuiInterface* gui = nullptr;
    try {
        gui = getPluginGuiFactory()();
    } catch (...) {
        gui = nullptr;
    }
    if (gui == nullptr)
        return false;
    watchProcessExit();
    nativeView = new ToolkitViewHWND(gui, core);
    nativeView->setOwnerSlot(&nativeView);
    nativeView->setCallbacks(this);
    if (contentScale > 0.0f)
        nativeView->setHostScale(contentScale);
    rect = {0, 0, nativeView->getWidth(), nativeView->getHeight()};
    guiSizeWanted = false;
    otherHostSizeRepeats = 0;
    return true;
}

tresult VST3WrapperView::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk
                                                                                    : kNotImplemented;
}

tresult VST3WrapperView::attached(void* parentWindow, FIDString type)
{
    if (isPlatformTypeSupported(type) != kResultOk || parentWindow == nullptr)
        return kResultFalse;
    if (parent != nullptr)
        removed();
    // Everything runs from the host's run loop: without one there is no editor.
    Linux::IRunLoop* loop = queryOrNull<Linux::IRunLoop>(frame);
    if (loop == nullptr && controller != nullptr && (loop = controller->getRunLoop()) != nullptr)
        loop->addRef();
    if (loop == nullptr)
        return kResultFalse;
    if (!ensureView()) {
        loop->release();
        return kResultFalse;
    }
    const auto parentHandle =
        static_cast<ToolkitView::WindowHandle>(reinterpret_cast<std::uintptr_t>(parentWindow));
    if (nativeView->open(parentHandle) == 0 || nativeView->connectionFd() < 0) {
        if (nativeView != nullptr)
            nativeView->close();
        loop->release();
        return kResultFalse;
    }
    runLoop = loop;
    timerHandler = new ViewTimerHandler(this);
    if (runLoop->registerTimer(timerHandler, kTimerMilliseconds) != kResultOk) {
        unregisterFromRunLoop();
        if (nativeView != nullptr)
            nativeView->close();
        return kResultFalse;
    }
    // The descriptor is shared with every other editor of the process: registered once per run loop. A
    // loop that refuses it leaves this editor to its timer, which reads the connection as well.
    watchDescriptor(&descriptorWake, runLoop, nativeView->connectionFd());
    parent = parentWindow;
    if (nativeView != nullptr)
        requestResize(nativeView->getWidth(), nativeView->getHeight());

    // One host needs its frame nudged once shortly after the editor appears.
    char hostName[kHostNameCapacity] = {};
    if (controller != nullptr)
        controller->notify(kGetHostName, hostName);
    hostName[sizeof hostName - 1] = 0;
    std::string lower(hostName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    nudgeDue = lower.size() >= 17 && lower.find("digital performer") != std::string::npos
                   ? nowNanoseconds() + kNudgeDelay
                   : 0;
    return kResultOk;
}

void VST3WrapperView::unregisterFromRunLoop()
{
    stopWatchingDescriptor(&descriptorWake);
    if (runLoop != nullptr) {
        if (timerHandler != nullptr)
            runLoop->unregisterTimer(timerHandler);
        runLoop->release();
        runLoop = nullptr;
    }
    if (timerHandler != nullptr) {
        timerHandler->target = nullptr;
        timerHandler->release();
        timerHandler = nullptr;
    }
}

void VST3WrapperView::connectionGone()
{
    // The connection's descriptor stays readable for ever (end of file): left in the run loop it would wake
    // the host's loop at once on every pass. Every view of the process shares the connection, so each one
    // takes itself out as it wakes (they are woken together by the descriptor, or each by its timer). The
    // editor stays in the host's frame without drawing until the host closes it; opening it again makes a
    // new connection.
    unregisterFromRunLoop();
    nudgeDue = 0;
    guiSizeWanted = false;
    try {
        spdlog::warn("editor: the connection to the X server was lost (the window was killed or the server "
                     "went away); this editor stopped drawing until it is closed and opened again");
    } catch (...) {
    }
}

tresult VST3WrapperView::removed()
{
    nudgeDue = 0;
    unregisterFromRunLoop();
    if (nativeView != nullptr) {
        savedSize = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
        savedSizeValid = true;
        dropEditor(nativeView);
    }
    parent = nullptr;
    return kResultOk;
}

void VST3WrapperView::coreGoing()
{
    if (parent != nullptr)
        removed();
    dropEditor(nativeView);
}

void VST3WrapperView::onRunLoopWake()
{
    addRef(); // a host may release the view from inside a GUI call
    const std::int64_t start = nowNanoseconds();
    // A host built on GLib runs its idle work (GTK applies a queued resize and redraws from idle handlers)
    // only in a loop pass where none of its sources of higher priority, our timer and descriptor among
    // them, is ready. A wake that took the timer's period or longer leaves the timer due again at once, so
    // while the GUI animates at that cost (a panel sliding open) the host would never grow its window to
    // follow. For a timer period after such a wake, wakes only read events: the timer starts a new period
    // and the host gets its pass before the GUI draws again.
    const bool hostsTurn = lastDrawWork >= kTimerPeriod && start - lastDrawEnd < kTimerPeriod;
    if (hqz::utils::isMainThread())
        dispatcher->pump();
    if (nativeView != nullptr)
        nativeView->onRunLoopWake(!hostsTurn);
    if (nativeView != nullptr && nativeView->connectionLost() && runLoop != nullptr) {
        connectionGone();
        release();
        return;
    }
    askForGuiSize();
    if (nudgeDue != 0 && nowNanoseconds() >= nudgeDue && nativeView != nullptr) {
        nudgeDue = 0;
        const int width = nativeView->getWidth();
        const int height = nativeView->getHeight();
        requestResize(width + 1, height + 1);
        requestResize(width, height);
    }
    if (!hostsTurn) {
        lastDrawEnd = nowNanoseconds();
        lastDrawWork = lastDrawEnd - start;
    }
    release();
}

tresult VST3WrapperView::onWheel(float distance)
{
    if (nativeView == nullptr)
        return kResultFalse;
    const float scale = nativeView->getWindowScale(0);
    const int x = static_cast<int>(static_cast<float>(nativeView->getMouseX()) / scale);
    const int y = static_cast<int>(static_cast<float>(nativeView->getMouseY()) / scale);
    return nativeView->getGui()->mouseWheel(0, x, y, 0.0f, distance) ? kResultOk : kResultFalse;
}

tresult VST3WrapperView::onKeyDown(char16 key, int16 keyCode, int16)
{
    if (nativeView == nullptr)
        return kResultOk;
    // While our window has the focus the key reaches the GUI through X: never twice.
    if (nativeView->hasKeyboardFocus())
        return kResultFalse;
    const int virtualKey = virtualKeyForVst3Key(keyCode);
    bool taken = nativeView->getGui()->keyDown(0, virtualKey);
    const std::string text = textForVst3Key(virtualKey, key);
    if (!text.empty() && nativeView != nullptr)
        taken = nativeView->getGui()->textInput(0, text.c_str()) || taken;
    return taken ? kResultOk : kResultFalse;
}

tresult VST3WrapperView::onKeyUp(char16, int16 keyCode, int16)
{
    if (nativeView == nullptr || nativeView->hasKeyboardFocus())
        return kResultFalse;
    return nativeView->getGui()->keyUp(0, virtualKeyForVst3Key(keyCode)) ? kResultOk : kResultFalse;
}

tresult VST3WrapperView::getSize(ViewRect* size)
{
    if (savedSizeValid) {
        if (size != nullptr)
            *size = savedSize;
        return kResultOk;
    }
    if (!ensureView())
        return kResultFalse;
    if (size != nullptr)
        *size = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    return kResultOk;
}

tresult VST3WrapperView::onSize(ViewRect* newSize)
{
    if (nativeView == nullptr || parent == nullptr || newSize == nullptr)
        return kResultFalse;
    const ViewRect host{0, 0, newSize->right - newSize->left, newSize->bottom - newSize->top};
    // The host's frame now has this size: getSize reports it from here on.
    rect = host;
    if (resizing) {
        hostSizedDuringRequest = true; // a host sizing its frame from inside resizeView
        return kResultOk;
    }
    // The editor's size is the GUI's (canResize answers false): another size from the host is not given to
    // the GUI but answered by asking for the GUI's size, unless the host keeps coming back with it.
    const ViewRect gui{0, 0, nativeView->getWidth(), nativeView->getHeight()};
    if (sameSize(host, gui)) {
        guiSizeWanted = false;
        otherHostSizeRepeats = 0;
        return kResultOk;
    }
    if (otherHostSizeRepeats > 0 && sameSize(host, otherHostSize) && sameSize(gui, otherHostSizeGui)) {
        ++otherHostSizeRepeats;
    } else {
        otherHostSize = host;
        otherHostSizeGui = gui;
        otherHostSizeRepeats = 1;
    }
    if (otherHostSizeRepeats >= kHostInsists) {
        guiSizeWanted = false;
        followHostSize();
    } else {
        guiSizeWanted = true;
    }
    return kResultOk;
}

void VST3WrapperView::askForGuiSize()
{
    if (!guiSizeWanted || nativeView == nullptr || parent == nullptr)
        return;
    guiSizeWanted = false;
    const ViewRect gui{0, 0, nativeView->getWidth(), nativeView->getHeight()};
    if (!sameSize(rect, gui))
        requestResize(gui.right, gui.bottom);
}

tresult VST3WrapperView::setFrame(IPlugFrame* newFrame)
{
    if (newFrame == frame)
        return kResultOk;
    if (newFrame != nullptr)
        newFrame->addRef();
    if (frame != nullptr)
        frame->release();
    frame = newFrame;
    return kResultOk;
}

tresult VST3WrapperView::checkSizeConstraint(ViewRect* r)
{
    if (r == nullptr || nativeView == nullptr)
        return kResultFalse;
    const int minWidth = nativeView->getMinWidth(), maxWidth = nativeView->getMaxWidth();
    const int minHeight = nativeView->getMinHeight(), maxHeight = nativeView->getMaxHeight();
    const int w = r->right - r->left;
    if (w < minWidth)
        r->right = r->left + minWidth;
    else if (w > maxWidth)
        r->right = r->left + maxWidth;
    const int h = r->bottom - r->top;
    if (h < minHeight)
        r->bottom = r->top + minHeight;
    else if (h > maxHeight)
        r->bottom = r->top + maxHeight;
    return kResultOk;
}

tresult VST3WrapperView::setContentScaleFactor(ScaleFactor factor)
{
    if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f)
        return kResultFalse;
    contentScale = factor;
    if (nativeView != nullptr) {
        nativeView->setHostScale(factor);
        // Before the editor is in a frame of the host its size is the GUI's at the new scale; once attached
        // the GUI's resize goes through requestResize.
        if (parent == nullptr && nativeView != nullptr)
            rect = {0, 0, nativeView->getWidth(), nativeView->getHeight()};
    }
    return kResultOk;
}

tresult VST3WrapperView::findParameter(int32 xPos, int32 yPos, uint32& resultTag)
{
    if (nativeView == nullptr)
        return kResultFalse;
    const int index = nativeView->getGui()->getParameterIndexAt(0, xPos, yPos);
    PluginInterface* core = controller != nullptr ? controller->getPlugin() : nullptr;
    if (index == -1 || core == nullptr)
        return kResultFalse;
    resultTag = static_cast<uint32>(core->getParameterHostIndex(index));
    return kResultOk;
}

bool VST3WrapperView::requestResize(int width, int height)
{
    // The GUI resizing window 0 while the host's size is being applied to it: the host's size stands.
    if (resizing)
        return false;
    if (frame == nullptr) {
        // No host to ask: the size is the GUI's to choose.
        rect = {0, 0, width, height};
        return false;
    }
    // getSize keeps answering the size the host last accepted until the host takes the new one, so that a
    // host comparing getSize with the request sees that its frame has to change.
    resizing = true;
    hostSizedDuringRequest = false;
    ViewRect wanted{0, 0, width, height};
    addRef(); // the host may let the view go from inside resizeView
    const bool accepted = frame->resizeView(this, &wanted) == kResultOk;
    resizing = false;
    if (hostSizedDuringRequest) {
        // rect holds the size the host gave its frame
    } else if (accepted) {
        rect = {0, 0, width, height};
    } else {
        followHostSize(); // refused: the editor goes back to the size of the host's frame
    }
    release();
    return accepted;
}

void VST3WrapperView::followHostSize()
{
    if (nativeView == nullptr || parent == nullptr)
        return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || (width == nativeView->getWidth() && height == nativeView->getHeight()))
        return;
    resizing = true;
    const float s = nativeView->getWindowScale(0);
    nativeView->getGui()->setWindowGeometry(0, 0, 0, static_cast<int>(static_cast<float>(width) / s),
                                            static_cast<int>(static_cast<float>(height) / s));
    resizing = false;
}

} // namespace vst3
} // namespace Toolkit
