// The keyboard between the product's editor and a GTK 2 host under a click-to-focus window manager: a
// field that edits keeps the keys whatever the host does with the focus on a press, the keys go back to
// the host's own focus window when the edit ends, and clicks outside fields never take them.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/TestDisplay.h"
#include "tools/editor-host/EditorHost.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace editorhost;

// A connection to the test display. A server busy with other tests may refuse a connection now and then
// (the socket answers "try again"): the next attempt gets it.
Display* openDisplay()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        ::poll(nullptr, 0, 20);
    }
    return nullptr;
}

// The host: a top-level window holding the socket the editor is embedded in and GTK 2's hidden
// input-only focus window (1 x 1 at -1, -1, so that the pointer is never inside it and keys go to it
// wherever the pointer is). The window manager holds a synchronous button grab on the top-level: on every
// press it gives the focus to the top-level, the host moves it on to its focus window, and only then the
// manager replays the press to the window under the pointer. Managers stamp that focus with the press's
// time or with the server's current time. Keys reaching the focus window are the host's shortcuts.
// As a real GTK host does, the host may also move the focus to its focus window only when it reads the
// manager's WM_TAKE_FOCUS, which comes after the replayed press has reached the editor (`late`); it then
// also answers a WM_TAKE_FOCUS that anyone else sends it.
class GtkHost
{
  public:
    enum class Stamp
    {
        pressTime,
        currentTime,
        late, // press time; the focus reaches the focus window 30 ms after the press
    };

    GtkHost(int width, int height, Stamp stamp, int y = 0) : stamp(stamp), d(openDisplay())
    {
        if (d == nullptr)
            return;
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        top = XCreateWindow(d, DefaultRootWindow(d), 0, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWEventMask, &attributes);
        socket = XCreateSimpleWindow(d, top, 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x202020);
        attributes.event_mask = KeyPressMask | KeyReleaseMask;
        focusWindow =
            XCreateWindow(d, top, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
        takeFocus = XInternAtom(d, "WM_TAKE_FOCUS", False);
        Atom protocols[] = {takeFocus};
        XSetWMProtocols(d, top, protocols, 1);
        XMapWindow(d, socket);
        XMapWindow(d, focusWindow);
        XMapWindow(d, top);
        XGrabButton(d, AnyButton, AnyModifier, top, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None,
                    None);
        XSync(d, False);
    }

    ~GtkHost()
    {
        if (d != nullptr)
            XCloseDisplay(d);
    }

    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    bool valid() const { return d != nullptr; }

    void handle(XEvent& event)
    {
        if (event.type == ButtonPress && event.xbutton.window == top) {
            const Time time = stamp == Stamp::currentTime ? CurrentTime : event.xbutton.time;
            XSetInputFocus(d, top, RevertToParent, time);
            if (stamp == Stamp::late)
                focusWindowDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            else
                XSetInputFocus(d, focusWindow, RevertToParent, time);
            XAllowEvents(d, ReplayPointer, CurrentTime);
            XFlush(d);
        } else if (event.type == ClientMessage && event.xclient.window == top && focusWindow != 0 &&
                   static_cast<Atom>(event.xclient.data.l[0]) == takeFocus) {
            XSetInputFocus(d, focusWindow, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
            XFlush(d);
        } else if (event.type == KeyPress && event.xkey.window == focusWindow) {
            keys.push_back(XLookupKeysym(&event.xkey, 0));
        }
    }

    // The host's toolkit's own work in a pass of the run loop: a late focus move when it is due.
    void tick()
    {
        if (focusWindowDue && focusWindow != 0 && std::chrono::steady_clock::now() >= *focusWindowDue) {
            focusWindowDue.reset();
            XSetInputFocus(d, focusWindow, RevertToParent, CurrentTime);
            XFlush(d);
        }
    }

    // Reads the host's events (what the host's own toolkit does in the run loop).
    void pump()
    {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            handle(event);
        }
        tick();
    }

    Window focus() const
    {
        Window focused = 0;
        int revertTo = 0;
        XGetInputFocus(d, &focused, &revertTo);
        return focused;
    }

    // The editor's window 0 in the socket, 0 while there is none.
    Window editorWindow() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, socket, &root, &parent, &children, &count))
            return 0;
        const Window first = count > 0 ? children[0] : 0;
        if (children != nullptr)
            XFree(children);
        return first;
    }

    Stamp stamp;
    Display* d = nullptr;
    Window top = 0, socket = 0, focusWindow = 0;
    Atom takeFocus = None;
    std::optional<std::chrono::steady_clock::time_point> focusWindowDue;
    std::vector<KeySym> keys;
};

// The editor's places, in pixels of window 0 at scale 1 (the host places it at the screen's origin).
constexpr int kAmountX = 877, kAmountY = 560;           // the Amount knob's value (Dry/Wet)
constexpr int kStageX = 253, kStageY = 255;             // a section of the stage
constexpr int kBrowserX = 825, kBrowserY = 30;          // shows the preset browser
constexpr int kUserPresetsX = 1090, kUserPresetsY = 73; // the browser's "User Presets" row
constexpr int kNewPresetX = 1226, kNewPresetY = 72;     // that row's "create preset" button
constexpr int kNameFieldX = 620, kNameFieldY = 332;     // the name field of the dialog it opens

class KeyboardFocus : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Presets and settings go to a folder of the test's own.
        char folder[] = "/tmp/keyboard-focus-XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            home = folder;
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
        }
        bundle = new PluginBundle(STAGE_BUNDLE);
    }

    static void TearDownTestSuite()
    {
        delete bundle;
        bundle = nullptr;
        std::error_code ignored;
        if (!home.empty())
            std::filesystem::remove_all(home, ignored);
    }

    void SetUp() override
    {
        ASSERT_FALSE(home.empty());
        ASSERT_TRUE(viewtest::useTestDisplay());
        host = std::make_unique<GtkHost>(1300, 720, stamp());
        ASSERT_TRUE(host->valid());
        input = openDisplay();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(bundle->error(), "");
        controller = bundle->openController(&context);
        ASSERT_NE(controller, nullptr);
        frame.display = host->d;
        frame.window = host->top;
        frame.onHostEvent = [this](XEvent& event) { host->handle(event); };
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->socket)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ASSERT_TRUE(runUntil([&] { return host->editorWindow() != 0; }));
        runFor(300); // the editor's first frames
    }

    virtual GtkHost::Stamp stamp() const { return GtkHost::Stamp::pressTime; }

    void TearDown() override
    {
        closeEditor();
        if (controller != nullptr)
            bundle->closeController();
        if (input != nullptr)
            XCloseDisplay(input);
        host.reset();
    }

    void closeEditor()
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        XSync(host->d, False);
    }

    // One pass of the host's run loop, which also reads the windows of further hosts in the process.
    void runOnce()
    {
        for (GtkHost* other : otherHosts)
            other->pump();
        host->tick();
        frame.runOnce(10);
    }

    void runFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            runOnce();
    }

    bool runUntil(const std::function<bool()>& done, int ms = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !done())
            runOnce();
        return done();
    }

    void click(int x, int y, int count = 1)
    {
        XTestFakeMotionEvent(input, -1, x, y, CurrentTime);
        for (int i = 0; i < count; ++i) {
            XTestFakeButtonEvent(input, 1, True, CurrentTime);
            XTestFakeButtonEvent(input, 1, False, CurrentTime);
            XFlush(input);
            runFor(60);
        }
        runFor(200);
    }

    void press(KeySym sym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(input, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(input, sym);
        if (shift)
            XTestFakeKeyEvent(input, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(input, code, True, CurrentTime);
        XTestFakeKeyEvent(input, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(input, shiftCode, False, CurrentTime);
        XFlush(input);
        runFor(40);
    }

    // A quick shortcut: Ctrl is up again before the editor gets to the key (all four events at once).
    void chord(KeySym sym)
    {
        const KeyCode control = XKeysymToKeycode(input, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(input, sym);
        XTestFakeKeyEvent(input, control, True, CurrentTime);
        XTestFakeKeyEvent(input, code, True, CurrentTime);
        XTestFakeKeyEvent(input, code, False, CurrentTime);
        XTestFakeKeyEvent(input, control, False, CurrentTime);
        XSync(input, False);
        runFor(40);
    }

    void type(const std::string& text)
    {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            press(c == ' ' ? XK_space : static_cast<KeySym>(upper ? c - 'A' + 'a' : c), upper);
        }
        runFor(100);
    }

    // Space is the host's play key: true when it reached the host.
    bool spaceReachesTheHost()
    {
        const std::size_t before = host->keys.size();
        press(XK_space);
        runUntil([&] { return host->keys.size() > before; }, 500);
        return host->keys.size() == before + 1 && host->keys.back() == XK_space;
    }

    double dryWet() { return dryWetOf(controller); }

    static double dryWetOf(Vst::IEditController* controller)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            controller->getParameterInfo(i, info);
            if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == u"Dry/Wet")
                return controller->getParamNormalized(info.id);
        }
        ADD_FAILURE() << "no Dry/Wet parameter";
        return -1.0;
    }

    bool editorHasFocus() { return host->focus() == host->editorWindow(); }

    void openPresetNameDialog()
    {
        click(kBrowserX, kBrowserY);
        runFor(600); // the browser slides in
        click(kUserPresetsX, kUserPresetsY);
        click(kNewPresetX, kNewPresetY);
        runFor(300); // the dialog fades in
    }

    bool presetSaved(const std::string& name)
    {
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(home / "documents", ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->path().filename() == name)
                return true;
        return false;
    }

    static std::filesystem::path home;
    static PluginBundle* bundle; // loaded once, as a host keeps it
    std::unique_ptr<GtkHost> host;
    std::vector<GtkHost*> otherHosts; // more plug-in windows of the host, read by the same run loop
    Display* input = nullptr;         // plays the mouse and the keyboard
    HostApplication context;
    HostFrame frame;
    Vst::IEditController* controller = nullptr;
    IPlugView* view = nullptr;
};

std::filesystem::path KeyboardFocus::home;
PluginBundle* KeyboardFocus::bundle = nullptr;

// The time a manager stamps its focus with matters to a press while a field edits.
class KeyboardFocusStamps : public KeyboardFocus, public ::testing::WithParamInterface<GtkHost::Stamp>
{
  protected:
    GtkHost::Stamp stamp() const override { return GetParam(); }
};

TEST_F(KeyboardFocus, ClicksOutsideFieldsLeaveTheKeysWithTheHost)
{
    click(kStageX, kStageY);
    EXPECT_EQ(host->focus(), host->focusWindow);
    EXPECT_TRUE(spaceReachesTheHost());
    click(kAmountX, kAmountY); // a knob
    EXPECT_TRUE(spaceReachesTheHost());
}

TEST_P(KeyboardFocusStamps, AKnobsValueEditTakesTheDigitsAndReturnGivesTheKeysBack)
{
    click(kAmountX, kAmountY, 2);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); })) << "the edit took the keyboard";
    type("25");
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.2499 && dryWet() < 0.2501; })) << dryWet();
    EXPECT_TRUE(host->keys.empty()) << "keys reached the host while the field edited";
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; }))
        << "the keys go back to the host's focus window, not to " << host->focus();
    EXPECT_TRUE(spaceReachesTheHost());
}

TEST_P(KeyboardFocusStamps, AClickIntoTheOpenFieldKeepsTheKeys)
{
    click(kAmountX, kAmountY, 2);
    runFor(500); // not a third click of the double click
    click(kAmountX, kAmountY);
    EXPECT_TRUE(runUntil([&] { return editorHasFocus(); })) << "the press took the focus back";
    press(XK_End);
    for (int i = 0; i < 4; ++i)
        press(XK_BackSpace);
    type("40");
    press(XK_Return);
    EXPECT_TRUE(host->keys.empty()) << "keys reached the host while the field edited";
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.3999 && dryWet() < 0.4001; })) << dryWet();
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; }));
    EXPECT_TRUE(spaceReachesTheHost());
}

TEST_P(KeyboardFocusStamps, ThePresetNameDialogTakesTheNameTypedAfterAClickIntoIt)
{
    openPresetNameDialog();
    click(kNameFieldX, kNameFieldY);
    EXPECT_TRUE(runUntil([&] { return editorHasFocus(); }));
    type("Warm Hall");
    press(XK_Return);
    EXPECT_TRUE(host->keys.empty()) << "keys reached the host while the name was typed";
    EXPECT_TRUE(runUntil([&] { return presetSaved("Warm Hall"); }));
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; }));
    EXPECT_TRUE(spaceReachesTheHost());
}

TEST_F(KeyboardFocus, QuickShortcutsInAFieldStayShortcuts)
{
    const auto openAtTheEnd = [&] {
        click(kAmountX, kAmountY, 2);
        ASSERT_TRUE(runUntil([&] { return editorHasFocus(); }));
        press(XK_End); // nothing selected
    };
    openAtTheEnd();
    chord(XK_a);
    type("35");
    chord(XK_a);
    chord(XK_c);
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.3499 && dryWet() < 0.3501; })) << dryWet();
    runFor(500); // not a third click
    openAtTheEnd();
    chord(XK_a);
    type("60");
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.5999 && dryWet() < 0.6001; })) << dryWet();
    runFor(500);
    openAtTheEnd();
    chord(XK_a);
    chord(XK_v);
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.3499 && dryWet() < 0.3501; })) << "pasted " << dryWet();
    EXPECT_TRUE(host->keys.empty());
}

TEST_F(KeyboardFocus, EscapeInThePresetNameDialogGivesTheKeysBack)
{
    openPresetNameDialog();
    click(kNameFieldX, kNameFieldY);
    type("Dry Room");
    press(XK_Escape);
    EXPECT_TRUE(host->keys.empty());
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; }));
    EXPECT_TRUE(spaceReachesTheHost());
    EXPECT_FALSE(presetSaved("Dry Room"));
}

TEST_F(KeyboardFocus, AClickElsewhereEndsTheEditAndGivesTheKeysBack)
{
    click(kAmountX, kAmountY, 2);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); }));
    click(kStageX, kStageY);
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; })) << host->focus();
    EXPECT_TRUE(spaceReachesTheHost());
}

TEST_F(KeyboardFocus, WithoutTheHostsFocusWindowTheKeysGoBackToItsTopLevel)
{
    click(kAmountX, kAmountY, 2);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); }));
    XDestroyWindow(host->d, host->focusWindow);
    host->focusWindow = 0; // a host without one reads its keys on its top-level
    XSync(host->d, False);
    press(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->top; })) << host->focus();
}

TEST_F(KeyboardFocus, TwoEditorsKeepTheirOwnFields)
{
    // A second instance in a plug-in window of its own below the first, on the same run loop.
    constexpr int kBelow = 600;
    GtkHost second(1300, 600, GtkHost::Stamp::pressTime, kBelow);
    ASSERT_TRUE(second.valid());
    otherHosts.push_back(&second);
    PluginBundle secondBundle(STAGE_BUNDLE);
    HostApplication secondContext;
    Vst::IEditController* secondController = secondBundle.openController(&secondContext);
    ASSERT_NE(secondController, nullptr);
    IPlugView* secondView = secondController->createView("editor");
    ASSERT_NE(secondView, nullptr);
    secondView->setFrame(&frame);
    ASSERT_EQ(secondView->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(second.socket)),
                                   kPlatformTypeX11EmbedWindowID),
              kResultOk);
    ASSERT_TRUE(runUntil([&] { return second.editorWindow() != 0; }));
    runFor(300);
    const double firstBefore = dryWet();

    click(kAmountX, kAmountY, 2);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); }));
    click(kAmountX, kBelow + kAmountY, 2); // the first one's field stays open
    ASSERT_TRUE(runUntil([&] { return host->focus() == second.editorWindow(); }));
    type("30");
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] {
        return dryWetOf(secondController) > 0.2999 && dryWetOf(secondController) < 0.3001;
    })) << dryWetOf(secondController);
    EXPECT_EQ(dryWet(), firstBefore);
    EXPECT_TRUE(runUntil([&] { return host->focus() == second.focusWindow; })) << host->focus();

    runFor(500);               // not a third click
    click(kAmountX, kAmountY); // back into the first one's field
    EXPECT_TRUE(runUntil([&] { return editorHasFocus(); }));
    press(XK_End);
    for (int i = 0; i < 4; ++i)
        press(XK_BackSpace);
    type("20");
    press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return dryWet() > 0.1999 && dryWet() < 0.2001; })) << dryWet();
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; })) << host->focus();
    EXPECT_TRUE(host->keys.empty());
    EXPECT_TRUE(second.keys.empty());

    secondView->removed();
    secondView->setFrame(nullptr);
    secondView->release();
    secondBundle.closeController();
    otherHosts.clear();
}

TEST_F(KeyboardFocus, ClosingTheEditorWhileAFieldEditsGivesTheKeysBack)
{
    click(kAmountX, kAmountY, 2);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); }));
    closeEditor();
    EXPECT_EQ(host->focus(), host->focusWindow);
    EXPECT_TRUE(spaceReachesTheHost());
}

// A stream of the plug-in's state in memory.
class StateStream final : public IBStream
{
  public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = sameUid(iid, IBStream::iid) || sameUid(iid, FUnknown::iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void*, int32, int32*) override { return kResultFalse; }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64* pos) override
    {
        *pos = static_cast<int64>(bytes.size());
        return kResultOk;
    }

    std::string bytes;
};

// The preset-creation view, shown when the editor opens (its setting on), as in a session saved with it.
class KeyboardFocusPresetCreation : public KeyboardFocus
{
  protected:
    void SetUp() override
    {
        std::filesystem::create_directories(settingsFile().parent_path());
        std::FILE* file = std::fopen(settingsFile().c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("[General]\npresetCreation = true\n", file);
        std::fclose(file);
        KeyboardFocus::SetUp();
    }

    void TearDown() override
    {
        KeyboardFocus::TearDown();
        std::error_code ignored;
        std::filesystem::remove(settingsFile(), ignored);
    }

    static std::filesystem::path settingsFile() { return home / "config" / "HQZ" / "Tessaran Stage Reverb Lite.ini"; }

    // The plug-in's state as the host saves it (a header of 8 bytes, then JSON).
    nlohmann::json state()
    {
        StateStream stream;
        if (bundle->openedComponent() == nullptr || bundle->openedComponent()->getState(&stream) != kResultOk ||
            stream.bytes.size() < 8)
            return nullptr;
        return nlohmann::json::parse(stream.bytes.substr(8), nullptr, false);
    }

    int currentPosition()
    {
        const nlohmann::json s = state();
        return s.is_object() ? s["data"]["custom"].value("positionIndex", -1) : -1;
    }

    // Whether the stage the state carries (a binary tree, in base64) holds text.
    bool stageHolds(const std::string& text)
    {
        const nlohmann::json s = state();
        if (!s.is_object() || !s["data"]["custom"]["dataModel"].is_string())
            return false;
        std::string bytes;
        unsigned int bits = 0;
        int count = 0;
        for (char c : s["data"]["custom"]["dataModel"].get<std::string>()) {
            const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const char* at = c != 0 ? std::strchr(digits, c) : nullptr;
            if (at == nullptr)
                continue;
            bits = (bits << 6) | static_cast<unsigned int>(at - digits);
            if ((count += 6) >= 8) {
                count -= 8;
                bytes += static_cast<char>((bits >> count) & 0xFF);
            }
        }
        return bytes.find(text) != std::string::npos;
    }
};

// The places of the view at scale 1: the title box of the third position, the corner square that goes
// back to the stage view (ten Shift-presses).
constexpr int kThirdTitleX = 252, kThirdTitleY = 146;
constexpr int kToStageX = 935, kToStageY = 625;

// Every key of a title reaches its box, none the host (whose shortcuts include a, R, space and the arrows);
// the view's arrow keys move the current position; the keys go back to the host with the view.
TEST_F(KeyboardFocusPresetCreation, ATitleTakesEveryKeyAndTheViewItsArrows)
{
    click(kThirdTitleX, kThirdTitleY);
    ASSERT_TRUE(runUntil([&] { return editorHasFocus(); })) << "the title box took the keyboard";
    chord(XK_a);
    type("Back Right edit1 xyz");
    press(XK_Escape);
    EXPECT_TRUE(host->keys.empty()) << "keys reached the host while the title was typed";
    EXPECT_TRUE(stageHolds("Back Right edit1 xyz"));

    const int before = currentPosition();
    ASSERT_GE(before, 0);
    press(XK_Right);
    EXPECT_TRUE(runUntil([&] { return currentPosition() == before + 1; })) << currentPosition();
    press(XK_Left);
    EXPECT_TRUE(runUntil([&] { return currentPosition() == before; })) << currentPosition();
    EXPECT_TRUE(host->keys.empty());

    const KeyCode shift = XKeysymToKeycode(input, XK_Shift_L);
    XTestFakeKeyEvent(input, shift, True, CurrentTime);
    XTestFakeMotionEvent(input, -1, kToStageX, kToStageY, CurrentTime);
    for (int i = 0; i < 10; ++i) {
        XTestFakeButtonEvent(input, 1, True, CurrentTime);
        XTestFakeButtonEvent(input, 1, False, CurrentTime);
        XFlush(input);
        runFor(40);
    }
    XTestFakeKeyEvent(input, shift, False, CurrentTime);
    XFlush(input);
    EXPECT_TRUE(runUntil([&] { return host->focus() == host->focusWindow; })) << "the view gave the keys back";
    EXPECT_TRUE(spaceReachesTheHost());
}

INSTANTIATE_TEST_SUITE_P(Stamps, KeyboardFocusStamps,
                         ::testing::Values(GtkHost::Stamp::pressTime, GtkHost::Stamp::currentTime,
                                           GtkHost::Stamp::late),
                         [](const ::testing::TestParamInfo<GtkHost::Stamp>& info) {
                             return info.param == GtkHost::Stamp::pressTime     ? "FocusAtThePressTime"
                                    : info.param == GtkHost::Stamp::currentTime ? "FocusAtTheCurrentTime"
                                                                                : "FocusWindowAfterThePress";
                         });

} // namespace
