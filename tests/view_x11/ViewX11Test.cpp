// The X11 plug-in window and the VST 3 editor view under Xvfb: windows, pixels, input at the right
// logical coordinates, ticks, sizes, the run loop's handlers and the faults the view guards against.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/FakeGui.h"
#include "tests/view_x11/TestDisplay.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/view/X11Connection.h"
#include "toolkit_multiwindow/view/X11Keys.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"
#include "tools/editor-host/EditorHost.h"

#include <X11/Xatom.h>
#include <glib-unix.h>
#include <glib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <thread>

namespace {

using fakegui::FakeGui;
using Toolkit::ToolkitViewHWND;
using namespace Steinberg;

using fakegui::useTestDisplay;

// Builds a fake GUI window description. The default parent of -1 gives a window with no parent in
// the GUI, as window 0 is made in every test. x and y are the GUI's own logical position.
fakegui::Window window(int width, int height, int parent = -1, int x = 0, int y = 0, int flags = 0)
{
    fakegui::Window w;
    w.width = width;
    w.height = height;
    w.parent = parent;
    w.x = x;
    w.y = y;
    w.flags = flags;
    return w;
}

// ---------------------------------------------------------------------------------------------------------
// The native view driven directly

class NativeWindow : public ::testing::Test
{
  protected:
    // Both steps are ASSERTs, so a missing Xvfb or a host window that failed stops the test before
    // its body runs. Any X call there would otherwise act on a dead display.
    void SetUp() override
    {
        ASSERT_TRUE(useTestDisplay());
        host = std::make_unique<editorhost::HostWindow>(900, 700);
        ASSERT_TRUE(host->valid());
    }

    // The view is reset first, while the host's window it was opened in and the host's display
    // still exist. Then the host goes.
    void TearDown() override
    {
        view.reset();
        host.reset();
    }

    // A view over a GUI with window 0 of 600 x 450 and a tool window 1 of 120 x 90 at (620, 480), beside it.
    void open(float scale = 0.0f)
    {
        // The raw pointer is handed to the view at construction. From then on the view owns it, so
        // the test never deletes it.
        gui = new FakeGui();
        gui->addWindow(0, window(600, 450));
        gui->addWindow(1, window(120, 90, 0, 620, 480));
        view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
        // The host scale has to be set before open, so that the windows are made at that scale
        // from the start. Only a positive argument sets one; the default 0 leaves the desktop's
        // scale.
        if (scale > 0.0f) {
            ASSERT_TRUE(view->setHostScale(scale));
        }
        // open returns 0 on failure and a nonzero handle on success.
        ASSERT_NE(view->open(host->window), 0u);
        // Waits up to 2 s for the first paint of both windows. The result is not checked, so a
        // window that never paints shows up in the test's own assertions instead.
        pumpUntil([&] { return gui->windows[0].paints > 0 && gui->windows[1].paints > 0; });
    }

    // The condition is never true, so this runs the view's loop for the full ms. It gives the
    // server and the view time to settle when there is no event to wait for.
    void pump(int ms = 30)
    {
        pumpUntil([] { return false; }, ms);
    }

    template <typename Done> bool pumpUntil(Done done, int ms = 2000)
    {
        return viewtest::pumpUntil(*view, done, ms);
    }

    // Gives 0 (None) for an id the view holds no record of, for example a window that was
    // destroyed or never made.
    Window handleOf(int id) const
    {
        const auto* r = view->findRecord(id);
        return r != nullptr ? r->hwnd : 0;
    }

    // Events are faked on the host's own display connection, not the view's. XFlush makes the
    // server see them before the test pumps the view, which reads them from its own connection.
    void fake(std::function<void(Display*)> send)
    {
        send(host->display);
        XFlush(host->display);
    }

    std::unique_ptr<editorhost::HostWindow> host;
    std::unique_ptr<ToolkitViewHWND> view;
    FakeGui* gui = nullptr; // owned by the view
};

// The bool parameter says whether the view may draw through shared memory. Every case runs once
// with it and once over the plain X protocol.
class NativeWindowPixels : public NativeWindow, public ::testing::WithParamInterface<bool>
{
  protected:
    // How many pixels of a window's capture differ from the fake GUI's pattern for window id.
    static int pixelsUnlikeThePattern(int id, const std::vector<std::uint32_t>& pixels, int width, int height)
    {
        // Compares only the low 24 colour bits, since the alpha byte of a capture need not match
        // the pattern's. The pixels are row-major with a stride of width. For example, (x 3, y 2)
        // of a 600-wide window is index 1203.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += (pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) !=
                         (fakegui::patternAt(id, x, y) & 0xFFFFFF);
        return wrong;
    }
};

TEST_P(NativeWindowPixels, TheGuiPixelsAppearInItsWindows)
{
    // Connection::acquire hands out the X connection the views use. Setting shared memory on it
    // before open decides how window 0's image is made.
    const auto connection = Toolkit::x11::Connection::acquire();
    ASSERT_NE(connection, nullptr);
    const bool sharedMemory = GetParam();
    connection->setSharedMemoryAllowed(sharedMemory);
    open();
    // Set back to true right after open so the choice does not carry past this test. The check
    // after shows the view keeps the way it opened with.
    connection->setSharedMemoryAllowed(true);
    EXPECT_EQ(view->usesSharedMemory(0), sharedMemory);
    // Only window 0 is embedded in the host's window. Tool window 1 is a separate top-level
    // window, so the host's child list holds exactly one handle.
    EXPECT_EQ(host->children(), std::vector<Window>{handleOf(0)})
        << "window 0 lives inside the host's window";
    for (int id : {0, 1}) {
        int width = 0, height = 0;
        // The capture's size must equal the GUI's size for the window before its pixels are
        // compared. A wrong size would index the pattern out of step.
        const auto pixels = host->capture(handleOf(id), width, height);
        ASSERT_EQ(width, gui->windows[id].width);
        ASSERT_EQ(height, gui->windows[id].height);
        EXPECT_EQ(pixelsUnlikeThePattern(id, pixels, width, height), 0) << "window " << id;
    }
    // Optional: when HQZ_VIEW_SCREENSHOT names a path, the whole host window is written there as a
    // PNG for a human to look at.
    if (const char* shot = std::getenv("HQZ_VIEW_SCREENSHOT")) {
        int width = 0, height = 0;
        const auto pixels = host->capture(host->window, width, height);
        EXPECT_TRUE(editorhost::writePng(shot, pixels, width, height));
    }
}

// Window 0 resized step by step, as a sliding panel does on every frame, growing past the image it was
// drawn through and shrinking far below it: at every step the whole window shows the GUI's pixels.
TEST_P(NativeWindowPixels, EveryStepOfAResizedWindowShowsTheGuiPixels)
{
    const auto connection = Toolkit::x11::Connection::acquire();
    ASSERT_NE(connection, nullptr);
    const bool sharedMemory = GetParam();
    connection->setSharedMemoryAllowed(sharedMemory);
    open();
    // Window 0 grows to 880 x 660 below, past the tool window's place at (620, 480). The move
    // keeps the tool window out of window 0's capture.
    fake([&](Display* d) { XMoveWindow(d, handleOf(1), 1300, 1000); }); // the tool window out of the way
    // The view reporting the move to the GUI proves it has processed the move before the resizing
    // starts.
    ASSERT_TRUE(pumpUntil([&] { return gui->count("setWindowGeometry") > 0; }));
    // The steps go from 600 x 450 up to 900 x 530, down to 300 x 200, then up to 880 x 660. Each
    // step is small or large against the image the previous step was drawn through.
    const std::pair<int, int> steps[] = {{640, 450}, {700, 460}, {790, 470}, {900, 530},
                                         {620, 400}, {300, 200}, {310, 205}, {880, 660}};
    for (const auto& [w, h] : steps) {
        // Counts paints before the resize, so the wait below waits for a paint at the new size
        // rather than an older one.
        const int paints = gui->windows[0].paints;
        gui->resizeWindow(0, w, h);
        ASSERT_TRUE(pumpUntil([&] { return gui->windows[0].paints > paints; }));
        // After the paint the image may still be on its way to the server, so a short pump lets it
        // land before the capture.
        pump(20);
        EXPECT_EQ(view->usesSharedMemory(0), sharedMemory);
        int width = 0, height = 0;
        const auto pixels = host->capture(handleOf(0), width, height);
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        EXPECT_EQ(pixelsUnlikeThePattern(0, pixels, width, height), 0) << w << " x " << h;
    }
    connection->setSharedMemoryAllowed(true);
}

// Runs each NativeWindowPixels test with shared memory allowed (true) and with it refused (false).
INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, NativeWindowPixels, ::testing::Values(true, false));

TEST_F(NativeWindow, PointerAndWheelReachTheGuiInLogicalUnitsAtScaleOnePointFive)
{
    // At 1.5 every logical unit is 1.5 physical pixels. Pointer positions reach the GUI divided by
    // 1.5, and GUI positions reach the screen multiplied by it.
    open(1.5f);
    EXPECT_FLOAT_EQ(view->getWindowScale(0), 1.5f);
    ASSERT_NE(gui->last("setWindowScale"), nullptr);
    EXPECT_FLOAT_EQ(gui->last("setWindowScale")->scale, 1.5f);

    struct Case
    {
        unsigned int button;
        const char* call;
        std::vector<int> values;
        float dx, dy;
    };
    // Buttons 1, 3 and 2 are reported as the button bits 1, 2 and 4. Buttons 4 and 5 are a
    // vertical wheel step of +1 and -1, and 7 a horizontal step of +1. Each row's values are the
    // logical pointer position (100, 50) with, for clicks, the button bit.
    const Case cases[] = {
        {1, "mouseDown", {100, 50, 1}, 0, 0},      {3, "mouseDown", {100, 50, 2}, 0, 0},
        {2, "mouseDown", {100, 50, 4}, 0, 0},      {4, "mouseWheel", {100, 50}, 0.0f, 1.0f},
        {5, "mouseWheel", {100, 50}, 0.0f, -1.0f}, {7, "mouseWheel", {100, 50}, 1.0f, 0.0f},
    };
    // Screen -1 is the pointer's current screen. Physical (150, 75) divided by 1.5 gives the
    // logical (100, 50) that the GUI is expected to get.
    fake([](Display* d) { XTestFakeMotionEvent(d, -1, 150, 75, CurrentTime); });
    ASSERT_TRUE(pumpUntil([&] { return gui->count("mouseMove") > 0; }));
    EXPECT_EQ(gui->last("mouseMove")->values, (std::vector<int>{100, 50}));
    for (const Case& c : cases) {
        const int before = gui->count(c.call);
        fake([&](Display* d) {
            XTestFakeButtonEvent(d, c.button, True, CurrentTime);
            XTestFakeButtonEvent(d, c.button, False, CurrentTime);
        });
        // Each button is pressed and released at once. The wait is for one more call of the
        // expected kind, so a release that reports nothing still passes for wheel buttons.
        ASSERT_TRUE(pumpUntil([&] { return gui->count(c.call) > before; })) << "button " << c.button;
        const fakegui::Call* call = gui->last(c.call);
        EXPECT_EQ(call->id, 0);
        EXPECT_EQ(call->values, c.values) << "button " << c.button;
        EXPECT_EQ(call->dx, c.dx);
        EXPECT_EQ(call->dy, c.dy);
    }
    // The wheel buttons 4, 5 and 7 report no mouseUp, so the last mouseUp is still the middle
    // button's, with bit 4.
    EXPECT_EQ(gui->last("mouseUp")->values, (std::vector<int>{100, 50, 4}));
    // getMouseX and getMouseY answer in physical pixels: the pointer at (150, 75) gives 150 and
    // 75, while the GUI got (100, 50).
    EXPECT_EQ(view->getMouseX(), 150);
    EXPECT_EQ(view->getMouseY(), 75);

    // The tool window sits at its GUI place times the scale; moved to pixel (300, 150) it reports (200, 100)
    // and its size divided by the scale.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(host->display, handleOf(1), DefaultRootWindow(host->display), 0, 0, &x, &y, &child);
    // The tool window's GUI place (620, 480) times 1.5 is (930, 720) on the root window.
    // getWindowScreenX answers in GUI units again, so it gives 620.
    EXPECT_EQ(x, 930);
    EXPECT_EQ(y, 720);
    EXPECT_EQ(view->getWindowScreenX(1), 620);
    // The pointer and the screen in logical units too.
    fake([](Display* d) { XTestFakeMotionEvent(d, -1, 300, 450, CurrentTime); });
    pump(20);
    // Physical (300, 450) divided by 1.5 is logical (200, 300).
    EXPECT_EQ(view->getCursorX(), 200);
    EXPECT_EQ(view->getCursorY(), 300);
    // Goes the other way: logical (200, 100) times 1.5 puts the pointer at physical (300, 150), as
    // XQueryPointer shows.
    view->setCursorPosition(200, 100);
    Window rootReturn = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(host->display, DefaultRootWindow(host->display), &rootReturn, &child, &rootX, &rootY, &winX,
                  &winY, &mask);
    EXPECT_EQ(rootX, 300);
    EXPECT_EQ(rootY, 150);
    // Screen sizes are not divided by the scale: the Xvfb screen of 1600 x 1200 is reported in
    // physical pixels. An unknown window id such as 99 falls back to the primary screen.
    EXPECT_EQ(view->getScreenWidth(0), 1600) << "physical pixels of the Xvfb screen";
    EXPECT_EQ(view->getScreenHeight(99), 1200) << "no window: the primary screen";
    const auto work = view->getScreenWorkArea(0);
    EXPECT_EQ(work.right - work.left, 1600);
    EXPECT_EQ(work.bottom - work.top, 1200);

    // Moving tool window 1 to physical (300, 150) is reported to the GUI as its place and size
    // over 1.5. That gives (200, 100) and 120 x 90 as 80 x 60.
    fake([&](Display* d) { XMoveWindow(d, handleOf(1), 300, 150); });
    ASSERT_TRUE(pumpUntil([&] { return gui->count("setWindowGeometry") > 0; }));
    const fakegui::Call* moved = gui->last("setWindowGeometry");
    EXPECT_EQ(moved->id, 1);
    EXPECT_EQ(moved->values, (std::vector<int>{200, 100, 80, 60}));
}

TEST_F(NativeWindow, TheDesktopScaleFollowsXftDpiUnlessTheHostGivesOne)
{
    Display* d = host->display;
    // Writes the root window's RESOURCE_MANAGER property, where desktops publish Xft.dpi, or
    // deletes it for null. XFlush sends the change to the server, so the view sees a property
    // change on the next pump.
    auto setDpi = [&](const char* resources) {
        if (resources == nullptr)
            XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
        else
            XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources),
                            static_cast<int>(std::strlen(resources)));
        XFlush(d);
    };
    // The Xcursor line comes first, so the view has to find Xft.dpi among other resources. 144 dpi
    // over 96 gives a scale of 1.5.
    setDpi("Xcursor.size:\t24\nXft.dpi:\t144\n");
    open();
    // The desktop's scale applies to every window, tool windows included.
    EXPECT_FLOAT_EQ(view->getSystemScale(), 1.5f);
    EXPECT_FLOAT_EQ(view->getWindowScale(0), 1.5f);
    EXPECT_FLOAT_EQ(view->getWindowScale(1), 1.5f);

    // 192, 120 and 72 dpi give 2.0, 1.25 and 0.75. The value 9000, a resource named other than
    // Xft.dpi, or no property at all all fall back to 1.0. Each change in the list differs from
    // the scale before it, so each must reach the GUI.
    const struct
    {
        const char* resources;
        float scale;
    } changes[] = {{"Xft.dpi: 192\n", 2.0f},    {"Xft.dpi: 9000\n", 1.0f}, {"Xft.dpi:\t120\n", 1.25f},
                   {"NotXft.dpi: 192\n", 1.0f}, {"Xft.dpi: 72\n", 0.75f},  {nullptr, 1.0f}};
    for (const auto& change : changes) {
        const int told = gui->count("setWindowScale");
        setDpi(change.resources);
        // The scale follows a property change only after the view's next wake, so the loop waits
        // up to 1 s for it.
        pumpUntil([&] { return view->getWindowScale(0) == change.scale; }, 1000);
        EXPECT_FLOAT_EQ(view->getWindowScale(0), change.scale)
            << (change.resources ? change.resources : "none");
        // The GUI must be told each time, not merely have the view report the new scale.
        ASSERT_GT(gui->count("setWindowScale"), told);
        EXPECT_FLOAT_EQ(gui->last("setWindowScale")->scale, change.scale);
    }
    // A scale from the host wins over the desktop's.
    ASSERT_TRUE(view->setHostScale(1.75f));
    setDpi("Xft.dpi: 96\n");
    pump(40);
    EXPECT_FLOAT_EQ(view->getWindowScale(1), 1.75f);
    // The root property outlives the test on the shared Xvfb, so it is removed for the tests that
    // follow.
    setDpi(nullptr);
}

TEST_F(NativeWindow, KeysReachTheGuiAsVirtualKeysAndText)
{
    open();
    // Key events reach window 0 only once it has the focus. Focus arrives as an X event, hence the
    // wait.
    view->grabKeyboard(0);
    ASSERT_TRUE(pumpUntil([&] { return view->hasKeyboardFocus(); }));
    struct Case
    {
        KeySym sym;
        int key;
        const char* text; // null: no text
    };
    // Letters and digits become their uppercase ASCII codes and bring text. Arrow and function
    // keys bring a virtual key only: Left is 0x25 and F3 is 0x72.
    const Case cases[] = {
        {XK_a, 'A', "a"}, {XK_5, '5', "5"}, {XK_Left, 0x25, nullptr}, {XK_F3, 0x72, nullptr}};
    for (const Case& c : cases) {
        const int ups = gui->count("keyUp");
        const int texts = gui->count("textInput");
        // The keycode is looked up on the host's display through the server's keyboard map. The
        // same key pressed by XTest then comes back to the view as that keysym.
        const KeyCode code = XKeysymToKeycode(host->display, c.sym);
        fake([&](Display* d) {
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            XTestFakeKeyEvent(d, code, False, CurrentTime);
        });
        // keyUp is the last call a key makes, so once it has come, its keyDown and any textInput
        // have been recorded too.
        ASSERT_TRUE(pumpUntil([&] { return gui->count("keyUp") > ups; }));
        EXPECT_EQ(gui->last("keyDown")->values, std::vector<int>{c.key});
        EXPECT_EQ(gui->last("keyUp")->values, std::vector<int>{c.key});
        if (c.text != nullptr) {
            // Exactly one textInput per key, so the press and the release do not both produce
            // text.
            ASSERT_EQ(gui->count("textInput"), texts + 1);
            EXPECT_EQ(gui->last("textInput")->text, c.text);
        } else {
            EXPECT_EQ(gui->count("textInput"), texts);
        }
    }
}

TEST_F(NativeWindow, ModifiersAreReportedAsTheirBits)
{
    open();
    view->grabKeyboard(0);
    ASSERT_TRUE(pumpUntil([&] { return view->hasKeyboardFocus(); }));
    // Left Control and left Shift are pressed together and released in the other order.
    const KeyCode control = XKeysymToKeycode(host->display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(host->display, XK_Shift_L);
    fake([&](Display* d) {
        XTestFakeKeyEvent(d, control, True, CurrentTime);
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    });
    ASSERT_TRUE(pumpUntil([&] { return gui->count("keyDown") >= 2; }));
    // With both held the modifiers are 9: Shift's bit 1 plus Control's bit 8, the bits the table
    // of the next test pairs with ShiftMask and ControlMask.
    EXPECT_EQ(view->getModifiers(), 9);
    // Each modifier key press tells the GUI once, so two presses give 2 calls and the two releases
    // bring the count to 4.
    EXPECT_EQ(gui->count("modifiersChanged"), 2);
    fake([&](Display* d) {
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XTestFakeKeyEvent(d, control, False, CurrentTime);
    });
    ASSERT_TRUE(pumpUntil([&] { return gui->count("keyUp") >= 2; }));
    EXPECT_EQ(view->getModifiers(), 0);
    EXPECT_EQ(gui->count("modifiersChanged"), 4);
}

// The GUI's shortcut and click handlers ask getModifiers while they handle a key or a click; by then the
// keys may be up (or down) again. They get the modifiers the event was made with, a modifier key's own
// change counted; outside an event, the keys as they are now.
TEST_F(NativeWindow, KeysAndClicksCarryTheModifiersOfTheirEvent)
{
    open();
    // With askModifiers set, each call the fake GUI records carries what getModifiers answered
    // while that call ran. The table below checks that value.
    gui->askModifiers = true;
    Display* d = host->display;
    const Window target = handleOf(0);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    struct Case
    {
        const char* what;
        int type;
        unsigned int detail; // a key symbol or a button
        unsigned int state;  // the event's
        bool controlHeld;    // the keys now, as the pointer query answers
        const char* call;
        int modifiers; // what the GUI is told during the call
    };
    // Each row pairs an event's own state with the real keys at the time. For example, "Ctrl+A,
    // Ctrl up since" has ControlMask in the event while the real Control key is up, and the GUI
    // must still be told 8. "Ctrl's own press" has state 0, as X reports the state before the
    // event, yet 8 is expected: the key's own change is counted.
    const Case cases[] = {
        {"Ctrl+A, Ctrl up since", KeyPress, XK_a, ControlMask, false, "keyDown", 8},
        {"Ctrl+V, Ctrl up since", KeyPress, XK_v, ControlMask, false, "keyDown", 8},
        {"Ctrl+C, Ctrl up since", KeyPress, XK_c, ControlMask, false, "keyDown", 8},
        {"Ctrl+V released", KeyRelease, XK_v, ControlMask, false, "keyUp", 8},
        {"a, Ctrl down since", KeyPress, XK_a, 0, true, "keyDown", 0},
        {"a, Ctrl down since: a letter", KeyPress, XK_a, 0, true, "textInput", 0},
        {"Ctrl's own press", KeyPress, XK_Control_L, 0, false, "keyDown", 8},
        {"Ctrl's own release", KeyRelease, XK_Control_L, ControlMask, true, "keyUp", 0},
        {"Shift click", ButtonPress, 1, ShiftMask, false, "mouseDown", 1},
        {"Shift click released", ButtonRelease, 1, ShiftMask | Button1Mask, false, "mouseUp", 1},
        {"click, Ctrl down since", ButtonPress, 1, 0, true, "mouseDown", 0},
        {"Ctrl wheel", ButtonPress, 5, ControlMask, false, "mouseWheel", 8},
        {"drag, Alt and Shift", MotionNotify, 0, Mod1Mask | ShiftMask | Button1Mask, false, "mouseMove", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The real Control key is held through XTest only for rows with controlHeld. The pointer
        // query then disagrees with the hand-made event's state.
        if (c.controlHeld) {
            fake([&](Display* display) { XTestFakeKeyEvent(display, control, True, CurrentTime); });
            pump(); // the real key's own events, when they come here, before the case's event
        }
        const int before = gui->count(c.call);
        // Events are built by hand and sent with XSendEvent, so their state field can differ from
        // the keys actually held. XTest could not produce that.
        XEvent event{};
        XKeyEvent& common = event.xkey; // the fields key, button and motion events share
        common.type = c.type;
        // send_event marks the event as sent by a client. The view still has to take its state as
        // the event's modifiers.
        common.send_event = True;
        common.display = d;
        common.window = target;
        common.root = DefaultRootWindow(d);
        common.x = common.y = common.x_root = common.y_root = 10;
        common.state = c.state;
        common.same_screen = True;
        // keycode and button are set through their own union members. MotionNotify needs neither,
        // so detail is unused for the motion row.
        if (c.type == KeyPress || c.type == KeyRelease)
            event.xkey.keycode = XKeysymToKeycode(d, static_cast<KeySym>(c.detail));
        else if (c.type != MotionNotify)
            event.xbutton.button = c.detail;
        // XSendEvent without propagation reaches only clients that selected the mask on the
        // target. The mask is therefore the one matching the event's type.
        const long mask = c.type == KeyPress        ? KeyPressMask
                          : c.type == KeyRelease    ? KeyReleaseMask
                          : c.type == ButtonPress   ? ButtonPressMask
                          : c.type == ButtonRelease ? ButtonReleaseMask
                                                    : PointerMotionMask;
        fake([&](Display* display) { XSendEvent(display, target, False, mask, &event); });
        ASSERT_TRUE(pumpUntil([&] { return gui->count(c.call) > before; }));
        EXPECT_EQ(gui->last(c.call)->modifiers, c.modifiers);
        if (std::string(c.call) == "textInput") {
            EXPECT_EQ(gui->last(c.call)->text, "a");
        }
        // Outside any event handler, getModifiers answers with the keys as held now: 8 while the
        // real Control key is down, else 0.
        EXPECT_EQ(view->getModifiers(), c.controlHeld ? 8 : 0) << "outside the event: the keys now";
        if (c.controlHeld) {
            // Control is released and pumped before the next row, so every row starts with no real
            // key held.
            fake([&](Display* display) { XTestFakeKeyEvent(display, control, False, CurrentTime); });
            pump();
        }
    }
}

TEST_F(NativeWindow, WindowsCloseChildrenFirstEvenWithFailuresAndParentCycles)
{
    // Three windows form a chain 0 → 1 → 2. Window 7 names a parent, 9, that is never added.
    gui = new FakeGui();
    gui->addWindow(0, window(200, 100));
    gui->addWindow(1, window(50, 50, 0));
    gui->addWindow(2, window(50, 50, 1));
    // A window whose parent never exists cannot be made: the view keeps no record of it and
    // createWindow refuses it.
    gui->addWindow(7, window(50, 50, 9)); // its parent never exists
    view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
    ASSERT_NE(view->open(host->window), 0u);
    EXPECT_EQ(view->findRecord(7), nullptr);
    // createWindow returns false both for a window with a missing parent and, below, for a window
    // that is already made.
    EXPECT_FALSE(view->createWindow(7));
    EXPECT_FALSE(view->createWindow(1)) << "a window is made once";
    // The view's own connection, not the host's: the windows were made through it, so syncing it
    // makes sure the server has them before the host counts.
    Display* ours = Toolkit::x11::Connection::acquire()->display();
    XSync(ours, False);
    // Windows 1 and 2 are top-level windows of their own, while window 0 is the host's child.
    // Closing must bring the count down by exactly those two.
    const std::size_t before = host->countForeignTopLevels();
    // The GUI now reports a cycle between 1 and 2.
    gui->windows[1].parent = 2;
    gui->windows[2].parent = 1;
    view->close();
    XSync(ours, False); // the server has seen our requests before the host asks
    for (int id : {0, 1, 2})
        EXPECT_EQ(view->findRecord(id), nullptr);
    EXPECT_TRUE(host->children().empty());
    // Both top levels, 1 and 2, are destroyed in spite of the loop, and window 0 left the host's
    // child list.
    EXPECT_EQ(host->countForeignTopLevels(), before - 2);
    EXPECT_EQ(gui->count("windowDestroyed"), 0) << "the GUI is not told of its own closing";
    EXPECT_FALSE(view->createWindow(0)) << "closed views make no windows";
}

TEST_F(NativeWindow, PaintAndTickSurviveTheGuiClosingWindows)
{
    open();
    // A third window is made after open, so all three receive paints and can be destroyed from
    // within a callback.
    gui->addWindow(2, window(40, 40, 0));
    ASSERT_TRUE(view->createWindow(2));
    // Painting window 0 destroys windows 1 and 2 from inside the paint. Their queued paints must
    // then find no record rather than a freed one.
    gui->onPaint = [&](int id) {
        if (id == 0) {
            gui->os->destroyWindow(1);
            gui->os->destroyWindow(2);
        }
    };
    // A tick that finds window 1 already gone destroys window 0 too. That takes the last window
    // away from inside the tick itself.
    gui->onTick = [&] {
        if (view->findRecord(1) == nullptr)
            gui->os->destroyWindow(0);
    };
    // Invalidates all three windows in full, with a zero rectangle, so each has a paint due on the
    // next wake.
    for (int id : {0, 1, 2})
        view->updateWindow(id, 0, 0, 0, 0);
    // 100 ms covers several wakes, so both the paints and at least one tick run.
    pump(100);
    for (int id : {0, 1, 2})
        EXPECT_EQ(view->findRecord(id), nullptr);
    // At least one tick ran even though it destroyed the last window.
    EXPECT_GE(gui->ticks, 1);
}

TEST_F(NativeWindow, PerPixelAlphaWindowsShowNoBlackMarginWithoutACompositor)
{
    // A menu of 60 x 40 pixels with a transparent shadow margin of 6 pixels and a faint shadow inside it.
    constexpr int kWidth = 60, kHeight = 40, kMargin = 6;
    Display* d = host->display;
    // A compositing manager announces itself by owning the _NET_WM_CM_S<screen> selection. Taking
    // and releasing that selection switches between the two cases.
    const Atom compositorSelection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    for (const bool compositor : {false, true}) {
        // A stand-in compositing manager: the selection's owner is all that counts.
        XSetSelectionOwner(d, compositorSelection, compositor ? host->window : None, CurrentTime);
        XSync(d, False);
        gui = new FakeGui();
        gui->addWindow(0, window(200, 100));
        // The kinds table below shows 0x04 alone giving a popup menu and 0x40 with another flag
        // giving per-pixel alpha. The window is placed at (300, 200) on the root, over the host's
        // window.
        gui->addWindow(1, window(kWidth, kHeight, 0, 300, 200, 0x40 | 0x04));
        // Runs on every paint of window 1. It overwrites the 6-pixel frame with alpha 0, except
        // the column x = 5, which gets a low alpha with colour 0. The content inside keeps the
        // fake GUI's pattern.
        gui->onPaint = [&](int id) {
            if (id != 1)
                return;
            auto& pixels = gui->windows[1].pixels;
            // A pixel is in the margin when it is within 6 of any edge. For 60 x 40 the content is
            // x from 6 to 53 and y from 6 to 33.
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (x < kMargin || y < kMargin || x >= kWidth - kMargin || y >= kHeight - kMargin)
                        pixels[static_cast<std::size_t>(y * kWidth + x)] = x == kMargin - 1 ? 0x30000000u : 0u;
        };
        view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
        ASSERT_NE(view->open(host->window), 0u);
        ASSERT_TRUE(pumpUntil([&] { return gui->windows[1].paints > 0; }));
        pump();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(d, handleOf(1), &attributes));
        // With a compositor the window gets a 32-bit ARGB visual so its alpha can blend. Without
        // one it stays 24 bits deep.
        EXPECT_EQ(attributes.depth, compositor ? 32 : 24) << "compositor: " << compositor;

        int count = 0, ordering = 0;
        // Without a compositor the margin is cut out with the Shape extension's bounding region
        // instead of being drawn black. inShape tests a point against that region's rectangles.
        XRectangle* shape = XShapeGetRectangles(d, handleOf(1), ShapeBounding, &count, &ordering);
        const auto inShape = [&](int x, int y) {
            for (int i = 0; i < count; ++i)
                if (x >= shape[i].x && x < shape[i].x + shape[i].width && y >= shape[i].y &&
                    y < shape[i].y + shape[i].height)
                    return true;
            return false;
        };
        struct Point
        {
            int x, y;
            bool content;
        };
        // The points are a corner, the faint column x = 5, the bottom row, the right margin at x =
        // 58, the first content pixel (6, 6) and the middle. Only the last two are content.
        const Point points[] = {{0, 0, false},          {kMargin - 1, 20, false}, {30, kHeight - 1, false},
                                {kWidth - 2, 20, false}, {kMargin, kMargin, true}, {30, 20, true}};
        // What the screen shows: over the host's window, the margin shows the host's window, the content
        // the menu's pixels.
        XImage* screen = XGetImage(d, DefaultRootWindow(d), 300, 200, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(screen, nullptr);
        for (const Point& p : points) {
            // XGetPixel on a 24-bit image leaves the top byte meaningless, so only the colour bits
            // are compared.
            const std::uint32_t shown = static_cast<std::uint32_t>(XGetPixel(screen, p.x, p.y)) & 0xFFFFFF;
            const std::string where = "(" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                      "), compositor: " + std::to_string(compositor);
            // With a compositor the bounding shape covers the whole window, as it did before.
            // Blending the margin is then the compositor's work, so the screen pixels are not
            // checked.
            if (compositor) {
                EXPECT_TRUE(inShape(p.x, p.y)) << where << ": the whole window, as before";
                continue;
            }
            EXPECT_EQ(inShape(p.x, p.y), p.content) << where;
            // A margin pixel, even one with a faint shadow, shows what lies beneath: 0x202020 from
            // the host's window. A content pixel shows the pattern.
            EXPECT_EQ(shown, p.content ? fakegui::patternAt(1, p.x, p.y) & 0xFFFFFF : 0x202020u)
                << where << ": never black";
        }
        XDestroyImage(screen);
        if (shape != nullptr)
            XFree(shape);
        // Each pass makes a fresh GUI and view, so the old view is destroyed before the next
        // compositor setting.
        view.reset();
    }
    // The selection is released so later tests see no compositor.
    XSetSelectionOwner(d, compositorSelection, None, CurrentTime);
    XSync(d, False);
}

TEST_F(NativeWindow, WindowKindsFollowTheGuiFlags)
{
    gui = new FakeGui();
    gui->addWindow(0, window(200, 100));
    struct Kind
    {
        int id, flags;
        bool overrideRedirect;
        const char* type;
        int depth;
    };
    // Flags 0 give a managed utility window. 0x04 gives an override-redirect popup menu and 0x84
    // an override-redirect tooltip. The per-pixel alpha row stays a managed utility window of
    // depth 24, since no compositor runs here.
    const Kind kinds[] = {{1, 0, false, "_NET_WM_WINDOW_TYPE_UTILITY", 24},
                          {2, 0x04, true, "_NET_WM_WINDOW_TYPE_POPUP_MENU", 24},
                          {3, 0x84, true, "_NET_WM_WINDOW_TYPE_TOOLTIP", 24},
                          // per-pixel alpha without a compositor: opaque and shaped
                          {4, 0x40 | 0x10, false, "_NET_WM_WINDOW_TYPE_UTILITY", 24}};
    for (const Kind& k : kinds)
        gui->addWindow(k.id, window(40, 30, 0, 300 + 50 * k.id, 300, k.flags));
    view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
    ASSERT_NE(view->open(host->window), 0u);
    // Window 4 is the last made, so its first paint means all have been made and mapped. The
    // result is not checked; the map_state checks below catch a failure.
    pumpUntil([&] { return gui->windows[4].paints > 0; });
    Display* d = host->display;
    for (const Kind& k : kinds) {
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(d, handleOf(k.id), &attributes)) << k.id;
        EXPECT_EQ(attributes.override_redirect != 0, k.overrideRedirect) << k.id;
        EXPECT_EQ(attributes.depth, k.depth) << k.id;
        EXPECT_EQ(attributes.map_state, IsViewable) << k.id;
        Atom type = 0, actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads only the first atom (length 1, in 32-bit units) of _NET_WM_WINDOW_TYPE. That first
        // atom is the type a window manager uses.
        XGetWindowProperty(d, handleOf(k.id), XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                           XA_ATOM, &actual, &format, &count, &after, &data);
        ASSERT_NE(data, nullptr) << k.id;
        type = *reinterpret_cast<Atom*>(data);
        XFree(data);
        char* name = XGetAtomName(d, type);
        EXPECT_STREQ(name, k.type) << k.id;
        XFree(name);
        Window owner = 0;
        // Every kind, override-redirect ones included, names the host's top level as its transient
        // owner, so window managers keep it above the host.
        EXPECT_TRUE(XGetTransientForHint(d, handleOf(k.id), &owner)) << k.id;
        EXPECT_EQ(owner, host->window) << "transient for the host's top level";
    }
    int width = 0, height = 0;
    const auto pixels = host->capture(handleOf(4), width, height);
    ASSERT_EQ(width, 40);
    // Row 5, column 7 of a 40-wide window is index 207. A per-pixel alpha window drawn opaque must
    // still show the GUI's colours there.
    EXPECT_EQ(pixels[5 * 40 + 7] & 0xFFFFFF, fakegui::patternAt(4, 7, 5) & 0xFFFFFF)
        << "per-pixel alpha window";

    // The window manager's close button asks the GUI; hiding and showing follow the GUI.
    XEvent close{};
    // The ClientMessage a window manager sends for its close button: WM_PROTOCOLS with
    // WM_DELETE_WINDOW as the first datum.
    close.xclient.type = ClientMessage;
    close.xclient.window = handleOf(1);
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    fake([&](Display* display) { XSendEvent(display, handleOf(1), False, NoEventMask, &close); });
    ASSERT_TRUE(pumpUntil([&] { return gui->count("closeWindow") > 0; }));
    EXPECT_EQ(gui->last("closeWindow")->id, 1);
    // The view only asks the GUI. The window goes away only when the GUI destroys it, so the
    // record is still there after closeWindow.
    EXPECT_NE(view->findRecord(1), nullptr) << "the window stays until the GUI destroys it";
    // The fake GUI's visibility is changed first, then the view is told. The view reads the new
    // state from the GUI and unmaps the window.
    gui->windows[1].visible = false;
    view->windowVisibleChanged(1);
    pump(20);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, handleOf(1), &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(NativeWindow, AMisreportedWindowCountReadsOnlyTheBuffer)
{
    // idCountExtra makes the GUI report more or fewer window ids than it writes. With +100000 the
    // view must read only the ids actually in the buffer and still open. With −5 the count is
    // negative and open fails.
    for (int extra : {100000, -5}) {
        gui = new FakeGui();
        gui->addWindow(0, window(50, 40));
        gui->idCountExtra = extra;
        view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
        const bool opened = view->open(host->window) != 0;
        // open returns 0 when it fails, so opened is true only for the positive extra.
        EXPECT_EQ(opened, extra > 0) << extra; // a negative count names no window at all
        view.reset();
    }
}

TEST_F(NativeWindow, TitlesAreShownWholeUpToTheBuffer)
{
    gui = new FakeGui();
    gui->addWindow(0, window(200, 100));
    auto tool = window(60, 40, 0);
    // A 511-byte title must reach _NET_WM_NAME whole, not cut short.
    tool.title = std::string(511, 'x');
    gui->addWindow(1, tool);
    // A UTF-8 title with multibyte characters must reach the property byte for byte.
    tool.title = "Gr\xC3\xBC\xC3\x9F"
                 "e";
    gui->addWindow(2, tool);
    view = std::make_unique<ToolkitViewHWND>(gui, nullptr);
    ASSERT_NE(view->open(host->window), 0u);
    for (int id : {1, 2}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for up to 1024 longs, 4096 bytes, which covers both titles. count is the length in
        // bytes since _NET_WM_NAME has format 8.
        ASSERT_EQ(XGetWindowProperty(host->display, handleOf(id),
                                     XInternAtom(host->display, "_NET_WM_NAME", False), 0, 1024, False,
                                     AnyPropertyType, &type, &format, &count, &after, &data),
                  Success);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), gui->windows[id].title);
        XFree(data);
    }
}

// A host that sizes window 0 itself (an embedder that redirects its children's configuration, as a GTK
// socket does) keeps it larger than the GUI after the GUI shrank, until it gets to the request: the part
// outside the GUI shows the GUI's background, never old pixels.
TEST_P(NativeWindowPixels, WindowZeroOutsideTheGuiShowsTheBackground)
{
    const auto connection = Toolkit::x11::Connection::acquire();
    ASSERT_NE(connection, nullptr);
    connection->setSharedMemoryAllowed(GetParam());
    open();
    connection->setSharedMemoryAllowed(true);
    // Waits for one more paint of window 0, then pumps 60 ms so the image reaches the server. The
    // comma expression makes the pump run only after a successful wait and keeps the result true.
    const auto repainted = [&](int paintsBefore) {
        return pumpUntil([&] { return gui->windows[0].paints > paintsBefore; }) && (pump(60), true);
    };
    int paints = gui->windows[0].paints;
    gui->resizeWindow(0, 800, 600); // a panel opens: the old pixels are the pattern 800 wide
    ASSERT_TRUE(repainted(paints));
    paints = gui->windows[0].paints;
    // SubstructureRedirectMask on the host's window, taken by the host's connection, redirects the
    // view's configure requests for window 0 to the host. The host never answers them, so window 0
    // keeps its size.
    XSelectInput(host->display, host->window, StructureNotifyMask | SubstructureRedirectMask);
    XSync(host->display, False);
    // The GUI shrinks to 500 x 350 while the redirected window 0 stays 800 x 600. The view must
    // fill the 300 px on the right and the 250 px at the bottom with the background.
    gui->resizeWindow(0, 500, 350); // it closes: the view's resize of window 0 waits for the host
    ASSERT_TRUE(repainted(paints));
    int width = 0, height = 0;
    const auto pixels = host->capture(handleOf(0), width, height);
    // The capture is of the real X window, which the redirect held at the earlier 800 x 600.
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    // The background is the pattern's colour at (0, 0) with full alpha. The capture has its alpha
    // byte set, so whole pixels are compared.
    const std::uint32_t background = fakegui::patternAt(0, 0, 0) | 0xFF000000u;
    if (const char* shot = std::getenv("HQZ_VIEW_SCREENSHOT"))
        editorhost::writePng(shot, pixels, width, height);
    struct Probe
    {
        int x, y;
        bool outside;
    };
    // Inside: (10, 10) and the last GUI pixel (499, 349). Outside: points right of x 499 or below
    // y 349, for example (499, 420) below the GUI and (0, 350) on the first row past it.
    const Probe probes[] = {{10, 10, false}, {499, 349, false}, {500, 0, true},  {700, 200, true},
                            {799, 599, true}, {0, 350, true},   {499, 420, true}, {600, 580, true}};
    for (const Probe& p : probes) {
        const std::uint32_t expected = p.outside ? background : fakegui::patternAt(0, p.x, p.y) | 0xFF000000u;
        EXPECT_EQ(pixels[static_cast<std::size_t>(p.y * width + p.x)], expected) << p.x << ", " << p.y;
    }
}

TEST_F(NativeWindow, TheHostDestroyingItsWindowIsRecordedNeverFatal)
{
    open();
    // Destroying the host's window destroys window 0 with it. The view learns of it from the
    // server and tells the GUI, rather than failing on the dead window.
    host->destroy();
    ASSERT_TRUE(pumpUntil([&] { return gui->count("windowDestroyed") > 0; }));
    EXPECT_EQ(gui->last("windowDestroyed")->id, 0);
    EXPECT_EQ(view->findRecord(0), nullptr);
    // Requests on windows that are gone come back as recorded errors.
    const std::uint64_t errors = view->xErrorCount();
    const auto connection = Toolkit::x11::Connection::acquire();
    // NextRequest gives the serial the next request will carry, so errorsSince can tell errors of
    // the request below from older ones.
    const unsigned long serial = NextRequest(connection->display());
    // Window 0 never exists on a server. The BadWindow error comes back asynchronously and the
    // view's handler records it instead of ending the process.
    XMapWindow(connection->display(), 0); // no such window
    // errorsSince has to wait for the server's reply to see the error.
    EXPECT_TRUE(connection->errorsSince(serial));
    EXPECT_EQ(view->xErrorCount(), errors + 1);
    EXPECT_EQ(connection->lastErrorCode(), BadWindow);
    view->close();
    view.reset();
}

TEST_F(NativeWindow, CursorsAndUrlsTakeOnlyWhatIsSafe)
{
    open();
    // The range runs past both ends, with −1 and 25, so unknown kinds must be ignored without
    // harm.
    for (int kind = -1; kind <= 25; ++kind)
        view->setCursor(0, kind);
    // The same kind twice keeps the same cursor handle; a repeat makes no new cursor.
    view->setCursor(0, 9);
    const unsigned long nineCursor = view->findRecord(0)->cursor;
    view->setCursor(0, 9);
    EXPECT_EQ(view->findRecord(0)->cursor, nineCursor);
    std::vector<std::uint32_t> pixels(32 * 32, 0xFF00FF00u);
    // A 32 x 32 opaque image whose hot spot (−1, −1) lies outside it is still taken, and the
    // record then owns the cursor it made.
    view->setCursorImage(0, reinterpret_cast<const char*>(pixels.data()), 32, 32, -1, -1);
    EXPECT_TRUE(view->findRecord(0)->ownsCursor);
    const unsigned long owned = view->findRecord(0)->cursor;
    // The buffer holds 32 x 32 pixels. A claimed 100000 x 100000 is refused without reading it,
    // and the owned cursor stays.
    view->setCursorImage(0, reinterpret_cast<const char*>(pixels.data()), 100000, 100000, 0, 0);
    EXPECT_EQ(view->findRecord(0)->cursor, owned) << "an image of unknown size is refused";
    // A null image is refused too, and the cursor stays.
    view->setCursorImage(0, nullptr, 32, 32, 0, 0);
    EXPECT_EQ(view->findRecord(0)->cursor, owned);

    struct Url
    {
        const char* text;
        bool openable;
    };
    // Only http, https (in any case) and mailto open. A leading '-' could be read as an option by
    // the opener, so it is refused. file, javascript, ftp, embedded space or newline, and the
    // empty string are refused as well.
    const Url urls[] = {{"https://example.org/a?b=c", true},
                        {"HTTP://example.org", true},
                        {"mailto:someone@example.org", true},
                        {"-https://x", false},
                        {"--help", false},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"https://a b", false},
                        {"https://a\nb", false},
                        {"", false},
                        {"ftp://example.org", false}};
    for (const Url& u : urls)
        EXPECT_EQ(Toolkit::isOpenableUrl(u.text), u.openable) << u.text;
    // The command is an argument vector with the URL as its own argument, so no shell ever parses
    // it.
    EXPECT_EQ(Toolkit::urlOpenCommand("https://x.org"),
              (std::vector<std::string>{"xdg-open", "https://x.org"}));
}

TEST(NativeWindowServer, ALostConnectionEndsNothing)
{
    ASSERT_TRUE(useTestDisplay());
    // The view runs on a second X server that this test stops on its own, leaving the fixture's
    // server for the other tests.
    ASSERT_FALSE(editorhost::startXvfb(640, 480).empty()) << "a second X server for this test";
    {
        auto* gui = new FakeGui();
        gui->addWindow(0, window(100, 80));
        gui->addWindow(1, window(30, 20, 0));
        ToolkitViewHWND view(gui, nullptr);
        // A parent of 0 makes window 0 a top-level window of its own, with no host.
        ASSERT_NE(view.open(0), 0u) << "window 0 as a top-level window";
        view.onRunLoopWake();
        // The server goes away under an open view with its windows. Each of the calls below must
        // then survive a broken connection.
        editorhost::stopXvfb();
        // Three rounds of painting, cursor changes, wakes and queries on the dead connection, so a
        // second and third use after the loss are covered too.
        for (int i = 0; i < 3; ++i) {
            view.updateWindow(0, 0, 0, 0, 0);
            view.setCursor(0, 5 + i);
            view.onRunLoopWake();
            view.getModifiers();
            view.getScreenWidth(0);
        }
        EXPECT_TRUE(view.connectionLost());
        // acquire fails now because the display the process points at is the stopped server.
        EXPECT_EQ(Toolkit::x11::Connection::acquire(), nullptr) << "the server is gone: no new connection";
        view.close();
        EXPECT_FALSE(view.createWindow(0));
    }
    // DISPLAY points at the fixture's server again, and acquire must make a fresh connection there
    // rather than hand back the lost one.
    ASSERT_TRUE(useTestDisplay());
    EXPECT_FALSE(Toolkit::x11::Connection::acquire()->lost()) << "a new connection once the old one is gone";
}

TEST(NativeWindowTables, TicksFollowTheClockAtMostTwoPerWakeUp)
{
    ASSERT_TRUE(useTestDisplay());
    // The clock is in nanoseconds and is injected, so ms·1e6 moves it exactly and no real time
    // passes.
    std::int64_t now = 1'000'000'000;
    auto* gui = new FakeGui();
    // The third argument replaces the view's clock, so tick() sees only the test's time.
    ToolkitViewHWND view(gui, nullptr, [&] { return now; });
    struct Step
    {
        double ms;
        int ticks;
    };
    // Ticks fall due every 16.67 ms from the start. 20 ms: 1; 50 ms: 3 due, 2 run; 150 ms: 9 due, 2 run
    // and the rest dropped; 155 ms: none; 167 ms: the 10th; a clock going back: none, and the count starts
    // again from there (17 ms: 1, 25 ms: none, 33.4 ms: 1).
    const Step steps[] = {{20, 1}, {30, 2}, {100, 2}, {5, 0}, {12, 1}, {-50, 0}, {17, 1}, {8, 0}, {8.4, 1}};
    // The clock's totals after each step are 20, 50, 150, 155, 167, 117, 134, 142 and 150.4 ms.
    // The seventh step of −50 ms moves the clock back, and counting restarts from 117.
    for (const Step& s : steps) {
        now += static_cast<std::int64_t>(s.ms * 1e6);
        const int before = gui->ticks;
        EXPECT_EQ(view.tick(), s.ticks) << s.ms << " ms";
        EXPECT_EQ(gui->ticks - before, s.ticks);
    }
}

TEST(NativeWindowTables, TicksRunSixtyASecondWhateverTheWakeUps)
{
    // The same view made again for each case, over 10 s of injected time: 60 ticks a second gives
    // 600, within 1.
    ASSERT_TRUE(useTestDisplay());
    struct Case
    {
        int shortestUs, longestUs; // wake-up intervals, drawn evenly between the two
    };
    // Steady 10 ms, wake-ups of 4 to 25 ms, wake-ups close to the tick period, and very short 1 to
    // 3 ms ones. Wake-ups of up to 25 ms need at most two ticks each (25 / 16.67 < 2), so none are
    // dropped. Short wake-ups must not add ticks.
    const Case cases[] = {{10'000, 10'000}, {4'000, 25'000}, {16'000, 17'000}, {1'000, 3'000}};
    for (const Case& c : cases) {
        const std::int64_t start = 5'000'000'000;
        std::int64_t now = start;
        auto* gui = new FakeGui();
        ToolkitViewHWND view(gui, nullptr, [&] { return now; });
        // A fixed seed makes the wake-up intervals the same on every run.
        std::mt19937 random(40);
        std::uniform_int_distribution<int> interval(c.shortestUs, c.longestUs);
        const std::int64_t end = start + 10'000'000'000;
        int ran = 0;
        while (now < end) {
            // The last step is cut at end, so exactly 10 s pass in every case.
            now = std::min(end, now + static_cast<std::int64_t>(interval(random)) * 1000);
            ran += view.tick();
        }
        // Every tick counted by the view reached the GUI too.
        EXPECT_NEAR(ran, 600, 1) << c.shortestUs << " to " << c.longestUs << " us";
        EXPECT_EQ(gui->ticks, ran);
    }
}

TEST(NativeWindowTables, KeySymbolsMapToVirtualKeys)
{
    // Upper and lower letters both map to the uppercase ASCII code. Keypad digits map to 0x60 to
    // 0x69, and both Enters to 0x0D. ISO_Left_Tab, the shifted Tab, is Tab. Keysyms with no
    // virtual key, here adiaeresis and VoidSymbol, map to 0.
    const std::pair<KeySym, int> keys[] = {{XK_a, 'A'},
                                           {XK_Z, 'Z'},
                                           {XK_0, '0'},
                                           {XK_9, '9'},
                                           {XK_KP_0, 0x60},
                                           {XK_KP_9, 0x69},
                                           {XK_KP_Enter, 0x0D},
                                           {XK_Return, 0x0D},
                                           {XK_BackSpace, 0x08},
                                           {XK_Tab, 0x09},
                                           {XK_ISO_Left_Tab, 0x09},
                                           {XK_Escape, 0x1B},
                                           {XK_space, 0x20},
                                           {XK_Prior, 0x21},
                                           {XK_Next, 0x22},
                                           {XK_End, 0x23},
                                           {XK_Home, 0x24},
                                           {XK_Left, 0x25},
                                           {XK_Up, 0x26},
                                           {XK_Right, 0x27},
                                           {XK_Down, 0x28},
                                           {XK_Insert, 0x2D},
                                           {XK_Delete, 0x2E},
                                           {XK_F1, 0x70},
                                           {XK_F12, 0x7B},
                                           {XK_F24, 0x87},
                                           {XK_Shift_L, 0x10},
                                           {XK_Control_R, 0x11},
                                           {XK_Alt_L, 0x12},
                                           {XK_KP_Multiply, 0x6A},
                                           {XK_KP_Add, 0x6B},
                                           {XK_KP_Subtract, 0x6D},
                                           {XK_KP_Decimal, 0x6E},
                                           {XK_KP_Divide, 0x6F},
                                           {XK_Num_Lock, 0x90},
                                           {XK_Scroll_Lock, 0x91},
                                           {XK_equal, 0xBB},
                                           {XK_comma, 0xBC},
                                           {XK_minus, 0xBD},
                                           {XK_period, 0xBE},
                                           {XK_slash, 0xBF},
                                           {XK_grave, 0xC0},
                                           {XK_bracketleft, 0xDB},
                                           {XK_backslash, 0xDC},
                                           {XK_bracketright, 0xDD},
                                           {XK_apostrophe, 0xDE},
                                           {XK_semicolon, 0xBA},
                                           {XK_Pause, 0x13},
                                           {XK_Caps_Lock, 0x14},
                                           {XK_Menu, 0x5D},
                                           {XK_adiaeresis, 0},
                                           {XK_VoidSymbol, 0}};
    for (const auto& [sym, key] : keys)
        EXPECT_EQ(Toolkit::x11::virtualKeyForKeySym(sym), key) << XKeysymToString(sym);
}

TEST(NativeWindowTables, Vst3KeysMapToVirtualKeysAndText)
{
    // Pairs of VST 3 key code and virtual key. Codes 19 and 4 both give 13, and 8 and 16 both give
    // 34. 0 and 58 map to nothing, as does −1. 0x100 + 24 maps as 24 does, to 96.
    const std::pair<int, int> rows[] = {
        {1, 8},    {2, 9},           {3, 12},   {4, 13},   {19, 13},  {5, 19},   {6, 27},   {7, 32},
        {8, 34},   {16, 34},         {9, 35},   {10, 36},  {11, 37},  {12, 38},  {13, 39},  {14, 40},
        {15, 33},  {17, 41},         {18, 42},  {20, 44},  {21, 45},  {22, 46},  {23, 47},  {24, 96},
        {33, 105}, {34, 106},        {35, 107}, {36, 108}, {37, 109}, {38, 110}, {39, 111}, {40, 112},
        {51, 123}, {52, 144},        {53, 145}, {54, 16},  {55, 17},  {56, 18},  {57, 187}, {0, 0},
        {58, 0},   {0x100 + 24, 96}, {-1, 0}};
    for (const auto& [code, key] : rows)
        EXPECT_EQ(Toolkit::vst3::virtualKeyForVst3Key(static_cast<int16>(code)), key) << code;
    struct Text
    {
        int key;
        char16 character;
        const char* text;
    };
    // A key's own text wins over the character: key 32 with 'x' gives a space. Keypad keys give
    // their digit or operator, and 187 gives "+". Key 0 falls back to the character as UTF-8. A
    // lone surrogate 0xDC00 and an empty character give "".
    const Text texts[] = {{32, u'x', " "},
                          {96, 0, "0"},
                          {105, 0, "9"},
                          {106, 0, "*"},
                          {107, 0, "+"},
                          {187, 0, "+"},
                          {109, 0, "-"},
                          {110, 0, "."},
                          {111, 0, "/"},
                          {13, u'\r', "\r"},
                          {37, 0, ""},
                          {0, u'a', "a"},
                          {0, u'\u20AC', "\xE2\x82\xAC"},
                          {0, 0xDC00, ""},
                          {0, 0, ""}};
    for (const Text& t : texts)
        EXPECT_EQ(Toolkit::vst3::textForVst3Key(t.key, t.character), t.text) << t.key;
}

TEST(NativeWindowTables, BuiltInCursorImagesAndNames)
{
    // Kinds 12 and 13 come with an image drawn in code. Kind 5 has none and uses a named cursor
    // look instead.
    Toolkit::x11::BuiltinCursor image;
    ASSERT_TRUE(Toolkit::x11::builtinCursor(12, image));
    EXPECT_EQ(image.width, 15);
    EXPECT_EQ(image.height, 16);
    auto opaqueInRow = [&](int row) {
        int n = 0;
        for (int c = 0; c < image.width; ++c)
            n += image.pixels[row * image.width + c] == 0xFF000000u;
        return n;
    };
    // Opaque pixels per row of kind 12: an arrow head of 1, 3 and 5, a shaft of 1, a full 15-pixel
    // bar, two empty rows, then the same mirrored. The hot spot of this one is not checked.
    const int rowResize[16] = {1, 3, 5, 1, 1, 1, 15, 0, 0, 15, 1, 1, 1, 5, 3, 1};
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(opaqueInRow(row), rowResize[row]) << "row " << row;
    // Kind 13 is 16 x 19 with its hot spot at (8, 10). Its rows 0, 8 and 9 have 2, 6 and 14 opaque
    // pixels.
    ASSERT_TRUE(Toolkit::x11::builtinCursor(13, image));
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 19);
    EXPECT_EQ(image.hotX, 8);
    EXPECT_EQ(image.hotY, 10);
    EXPECT_EQ(opaqueInRow(0), 2);
    EXPECT_EQ(opaqueInRow(8), 6);
    EXPECT_EQ(opaqueInRow(9), 14);
    // No built-in image for kind 5; its look is the named cursor "text". Kind 14 is "pointer", and
    // kinds 23 and 30 have no name.
    EXPECT_FALSE(Toolkit::x11::builtinCursor(5, image));
    EXPECT_STREQ(Toolkit::x11::cursorLookForKind(5).name, "text");
    EXPECT_STREQ(Toolkit::x11::cursorLookForKind(14).name, "pointer");
    EXPECT_EQ(Toolkit::x11::cursorLookForKind(23).name, nullptr);
    EXPECT_EQ(Toolkit::x11::cursorLookForKind(30).name, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// The VST 3 editor view over the adapter and the fake core

FakeGui* lastGui = nullptr;
// The size window 0 of the next GUI gets. Tests change it before attaching, and TearDown sets it
// back to 400 x 300.
std::pair<int, int> makeGuiSize{400, 300}; // window 0 of the next GUI

// The factory the adapter calls for each editor. The latest GUI is kept in lastGui so tests can
// inspect it; the view owns it. Window 1 is a 120 x 80 child at (30, 40).
Toolkit::PluginGuiInterface* makeGui()
{
    lastGui = new FakeGui();
    lastGui->addWindow(0, window(makeGuiSize.first, makeGuiSize.second));
    lastGui->addWindow(1, window(120, 80, 0, 30, 40));
    return lastGui;
}

class EditorView : public ::testing::Test
{
  protected:
    // Registers the factory before the effect is initialized, so every view made afterwards gets a
    // FakeGui. The frame uses the host's display and window to size it.
    void SetUp() override
    {
        ASSERT_TRUE(useTestDisplay());
        // The factory is global, and TearDown clears it with lastGui so one test's GUI never leaks
        // into the next.
        Toolkit::vst3::setPluginGuiFactory(&makeGui);
        effect = new Toolkit::VST3WrapperEffect();
        ASSERT_EQ(effect->initialize(&context), kResultOk);
        host = std::make_unique<editorhost::HostWindow>(800, 600);
        ASSERT_TRUE(host->valid());
        frame.display = host->display;
        frame.window = host->window;
    }

    // effect is null when a test already released it, as LifetimeFaultsAreHandled does.
    void TearDown() override
    {
        if (effect != nullptr) {
            effect->terminate();
            effect->release();
        }
        Toolkit::vst3::setPluginGuiFactory(nullptr);
        lastGui = nullptr;
        makeGuiSize = {400, 300};
    }

    // Makes and attaches an editor, or returns null with nothing left over. A view that fails to
    // attach is released here.
    IPlugView* attach()
    {
        // createView is tried only when the effect has a plug-in, and only for the name "editor".
        IPlugView* view = effect->getPlugin() != nullptr ? effect->createView("editor") : nullptr;
        if (view == nullptr)
            return nullptr;
        // The frame must be set before attached: attached takes its run loop from the frame or the
        // host context and fails without one.
        view->setFrame(&frame);
        if (view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
            view->release();
            return nullptr;
        }
        return view;
    }

    // A plain static_cast: valid only for views the adapter made, which every test here uses.
    static Toolkit::VST3WrapperView* wrapper(IPlugView* view)
    {
        return static_cast<Toolkit::VST3WrapperView*>(view);
    }

    editorhost::HostApplication context;
    Toolkit::VST3WrapperEffect* effect = nullptr;
    std::unique_ptr<editorhost::HostWindow> host;
    editorhost::HostFrame frame;
};

TEST_F(EditorView, OpensAndClosesFiftyTimesLeavingNothingBehind)
{
    // Counts the GUIs released before the loop, so the check after can show exactly 50 more.
    const int released = FakeGui::releasedCount();
    const std::size_t topLevels = host->countForeignTopLevels();
    // The name is compared exactly: "Editor" gets no view.
    EXPECT_EQ(effect->createView("Editor"), nullptr);
    for (int i = 0; i < 50; ++i) {
        IPlugView* view = attach();
        ASSERT_NE(view, nullptr);
        // Every tenth pass runs 40 ms, past the first paints and ticks; the others close after 2
        // ms, before them. Closing is covered in both states.
        frame.runFor(i % 10 == 0 ? 40 : 2);
        ASSERT_EQ(host->children().size(), 1u);
        // Each open view registers one descriptor handler and one timer with the frame's run loop,
        // and removed takes both away.
        EXPECT_EQ(frame.handlerCount(), 1u);
        EXPECT_EQ(frame.timerCount(), 1u);
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        // setFrame(nullptr) before release. The count 0 shows the view held no other reference.
        EXPECT_EQ(view->release(), 0u);
    }
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(host->countForeignTopLevels(), topLevels);
    EXPECT_EQ(frame.handlerCount(), 0u);
    EXPECT_EQ(frame.timerCount(), 0u);
    EXPECT_EQ(FakeGui::releasedCount(), released + 50);
    // The views held no reference on the frame at the end, leaving only its own.
    EXPECT_EQ(frame.references(), 1);
}

TEST_F(EditorView, SizesAreNegotiatedWithoutFeedingTheHostsAnswerBack)
{
    // A host that calls onSize from inside resizeView.
    frame.onResize = [](IPlugView* view, ViewRect* size) { return view->onSize(size); };
    IPlugView* view = attach();
    ASSERT_NE(view, nullptr);
    // Attaching asks the host once for the GUI's 400 x 300. The host's answer through onSize
    // matches, so the GUI is never sent a geometry.
    ASSERT_EQ(frame.resizeRequests.size(), 1u);
    EXPECT_EQ(frame.resizeRequests[0].right, 400);
    EXPECT_EQ(frame.resizeRequests[0].bottom, 300);
    EXPECT_EQ(lastGui->count("setWindowGeometry"), 0);

    // Another size from the host is not the GUI's: the view asks for the GUI's size again at its next wake.
    // A host that keeps coming back with its own size gets it.
    ViewRect size{0, 0, 500, 350};
    // 500 x 350 is the host's own size, not an answer to a request. The GUI is not resized to it
    // yet.
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(lastGui->count("setWindowGeometry"), 0);
    ViewRect reported{};
    EXPECT_EQ(view->getSize(&reported), kResultOk);
    EXPECT_EQ(reported.right, 500) << "the size of the host's frame until it takes the GUI's";
    // At the next wake the view asks again for the GUI's 400 x 300, and getSize reports 400 after
    // that.
    frame.runFor(30);
    ASSERT_EQ(frame.resizeRequests.size(), 2u);
    EXPECT_EQ(frame.resizeRequests[1].right, 400);
    EXPECT_EQ(frame.resizeRequests[1].bottom, 300);
    EXPECT_EQ(view->getSize(&reported), kResultOk);
    EXPECT_EQ(reported.right, 400);
    // Together with the first, these are three onSize calls with 500 x 350. The GUI is resized to
    // it exactly once: a host that insists gets its size.
    for (int i = 0; i < 2; ++i) { // the second and third time
        ViewRect again = size;
        EXPECT_EQ(view->onSize(&again), kResultOk);
        frame.runFor(20);
    }
    ASSERT_EQ(lastGui->count("setWindowGeometry"), 1);
    EXPECT_EQ(lastGui->last("setWindowGeometry")->values, (std::vector<int>{0, 0, 500, 350}));

    // A width of 10 is widened to 200, the minimum, so right becomes 210. A height of 1995 is cut
    // to 600, the maximum, so bottom becomes 605. left and top stay.
    ViewRect small{10, 5, 20, 2000};
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultOk);
    EXPECT_EQ(small.left, 10);
    EXPECT_EQ(small.right, 210) << "widened to the minimum width";
    EXPECT_EQ(small.bottom, 605) << "cut to the maximum height";

    EXPECT_EQ(view->getSize(&reported), kResultOk);
    EXPECT_EQ(reported.right, 500) << "the size the host's frame took in onSize";
    // After removed the GUI is gone. lastGui is cleared so the check after can show getSize made
    // no new GUI.
    view->removed();
    lastGui = nullptr;
    // getSize still answers, with the last size, 500 wide.
    EXPECT_EQ(view->getSize(&reported), kResultOk) << "after removal the last size, without a GUI";
    EXPECT_EQ(reported.right, 500);
    EXPECT_EQ(lastGui, nullptr);
    view->setFrame(nullptr);
    view->release();
}

// The sizes the four parties hold after a resize: the host's frame window, getSize, our window 0 and the
// GUI's window 0.
struct EditorSizes
{
    // host: the host's X window; view: getSize; window: the only child of the host's window; gui:
    // the fake GUI's window 0.
    int hostWidth = 0, hostHeight = 0, viewWidth = 0, viewHeight = 0;
    int windowWidth = 0, windowHeight = 0, guiWidth = 0, guiHeight = 0;
};

TEST_F(EditorView, TheHostsFrameFollowsTheEditorsSizeInEveryKindOfHost)
{
    using Sizing = editorhost::HostFrame::Sizing;
    struct Case
    {
        Sizing sizing;
        const char* name;
        bool follows; // false: the host refuses and the editor keeps the host's size
    };
    const Case cases[] = {{Sizing::comparesFirst, "compares getSize first", true},
                          {Sizing::onSizeInside, "calls onSize inside resizeView", true},
                          {Sizing::refuses, "refuses", false}};
    // XSync first so the host's window size read is after every request of the step.
    const auto sizesOf = [&](IPlugView* view) {
        EditorSizes s;
        XWindowAttributes a{};
        XSync(host->display, False);
        XGetWindowAttributes(host->display, host->window, &a);
        s.hostWidth = a.width, s.hostHeight = a.height;
        ViewRect r{};
        view->getSize(&r);
        s.viewWidth = r.right - r.left, s.viewHeight = r.bottom - r.top;
        const auto children = host->children();
        if (children.size() == 1 && XGetWindowAttributes(host->display, children[0], &a))
            s.windowWidth = a.width, s.windowHeight = a.height;
        s.guiWidth = lastGui->getWidth(0), s.guiHeight = lastGui->getHeight(0);
        return s;
    };
    // Opening a panel, then closing it again (the second request goes back to the first size).
    const std::pair<int, int> steps[] = {{520, 390}, {400, 300}, {300, 250}};
    for (const Case& c : cases) {
        frame.sizing = c.sizing;
        // Each case starts with the host's window at the GUI's 400 x 300.
        XResizeWindow(host->display, host->window, 400, 300);
        IPlugView* view = attach();
        ASSERT_NE(view, nullptr);
        // Makes the fake GUI apply the setWindowGeometry calls it gets. A refused host then brings
        // the GUI back to the host's size.
        lastGui->applyGeometry = true;
        int width = 400, height = 300;
        for (const auto& [w, h] : steps) {
            lastGui->resizeWindow(0, w, h);
            frame.runFor(5);
            // A host that follows takes each step's size. The refusing host keeps 400 x 300
            // throughout, and all four sizes must agree on it.
            if (c.follows)
                width = w, height = h;
            const EditorSizes s = sizesOf(view);
            const std::string where = std::string(c.name) + ", " + std::to_string(w) + " x " + std::to_string(h);
            EXPECT_EQ(s.hostWidth, width) << where << ": the host's frame";
            EXPECT_EQ(s.hostHeight, height) << where << ": the host's frame";
            EXPECT_EQ(s.viewWidth, width) << where << ": getSize";
            EXPECT_EQ(s.viewHeight, height) << where << ": getSize";
            EXPECT_EQ(s.windowWidth, width) << where << ": window 0";
            EXPECT_EQ(s.windowHeight, height) << where << ": window 0";
            EXPECT_EQ(s.guiWidth, width) << where << ": the GUI";
            EXPECT_EQ(s.guiHeight, height) << where << ": the GUI";
        }
        // After removed, getSize keeps the host's last size: the step's size when it followed, 400
        // when it refused.
        view->removed();
        ViewRect saved{};
        EXPECT_EQ(view->getSize(&saved), kResultOk);
        EXPECT_EQ(saved.right, width) << c.name << ": the size kept after removal is the host's";
        view->setFrame(nullptr);
        view->release();
    }
}

// The SDK's example host sizes its window on every step of the editor's panel animations and later calls
// onSize with each of those old sizes. Whatever order and however late they come, the editor, getSize, our
// window 0 and the host's window end at the GUI's size.
TEST_F(EditorView, OldSizesAHostReplaysLateNeverResizeTheEditor)
{
    using Order = editorhost::HostFrame::ReplayOrder;
    struct Case
    {
        Order order;
        int lag; // loop passes between sizing the window and replaying its notification
        const char* name;
    };
    const Case cases[] = {{Order::asReceived, 4, "in order, four passes late"},
                          {Order::reversed, 2, "reversed"},
                          {Order::shuffled, 5, "shuffled"}};
    // The editor's changes, at a quarter of its sizes: meters hidden and shown, the browser opened (past its
    // width and back) and closed, the editor scale 1.5, meters hidden there. Each runs over 20 ticks as the
    // editor's animations do, except the scale, which changes at once.
    struct Step
    {
        const char* name;
        int width, height;
        int overshoot; // pixels beyond the end width on the way
        int ticks;
    };
    const Step steps[] = {{"meters hidden", 240, 168, 0, 20},    {"meters shown", 256, 168, 0, 20},
                          {"browser opened", 308, 168, 10, 20},  {"browser closed", 256, 168, 0, 20},
                          {"scale 1.5", 384, 252, 0, 1},         {"meters hidden at 1.5", 360, 252, 0, 20}};
    // The host compares with getSize before it resizes, as the example host does.
    frame.sizing = editorhost::HostFrame::Sizing::comparesFirst;
    for (const Case& c : cases) {
        frame.replayOrder = c.order;
        frame.replayLag = c.lag;
        // Each case starts with the host's window and the GUI both at 256 x 168, so no size is
        // pending before the steps.
        XResizeWindow(host->display, host->window, 256, 168);
        XSync(host->display, False);
        makeGuiSize = {256, 168};
        IPlugView* view = attach();
        ASSERT_NE(view, nullptr);
        // The frame replays onSize on this view for each old size it recorded.
        frame.view = view;
        lastGui->applyGeometry = true;
        // Until every notification was replayed and the view's answers to them came to rest.
        const auto settle = [&] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t asked = frame.resizeRequests.size(), replayed = frame.replayed;
                // Runs at least lag + 1 passes, so every replay the lag holds back comes out. It
                // goes on while replays are pending, up to 50 passes.
                for (int pass = 0; pass < 50 && (pass <= c.lag || frame.pendingReplays() > 0); ++pass) {
                    XSync(host->display, False);
                    frame.runOnce(1);
                }
                // The view's timer fires within 12 ms, so any answer it still owes goes out.
                frame.runFor(12); // the view's timer wakes it at least once
                XSync(host->display, False);
                // Settled when a round changed nothing: no new resize request, no replay, none
                // pending and no X events left.
                if (frame.resizeRequests.size() == asked && frame.replayed == replayed &&
                    frame.pendingReplays() == 0 && XPending(host->display) == 0)
                    break;
            }
        };
        settle();
        const std::size_t replayedBefore = frame.replayed;
        for (const Step& step : steps) {
            const std::string where = std::string(c.name) + ", " + step.name;
            const int fromWidth = lastGui->getWidth(0), fromHeight = lastGui->getHeight(0);
            // With overshoot, the width reaches its peak at tick 15 of 20 and comes back over the
            // last 5. Without it, the peak is the end width reached at the last tick.
            const int turn = step.overshoot > 0 ? step.ticks * 3 / 4 : step.ticks;
            for (int t = 1; t <= step.ticks; ++t) {
                const int peak = step.width + step.overshoot;
                // Browser opened: from 256 to the peak 318 by tick 15, as 256 + 62·t/15, then 318
                // − 10·(t−15)/5, ending at 308 on tick 20. The height moves linearly over all
                // ticks.
                const int width = t <= turn ? fromWidth + (peak - fromWidth) * t / turn
                                            : peak - step.overshoot * (t - turn) / (step.ticks - turn);
                const int height = fromHeight + (step.height - fromHeight) * t / step.ticks;
                lastGui->resizeWindow(0, width, height);
                frame.runOnce(1);
            }
            settle();
            XWindowAttributes a{};
            XGetWindowAttributes(host->display, host->window, &a);
            EXPECT_EQ(lastGui->getWidth(0), step.width) << where << ": the GUI";
            EXPECT_EQ(lastGui->getHeight(0), step.height) << where << ": the GUI";
            EXPECT_EQ(a.width, step.width) << where << ": the host's window";
            EXPECT_EQ(a.height, step.height) << where << ": the host's window";
            ViewRect r{};
            view->getSize(&r);
            EXPECT_EQ(r.right - r.left, step.width) << where << ": getSize";
            EXPECT_EQ(r.bottom - r.top, step.height) << where << ": getSize";
            const auto children = host->children();
            ASSERT_EQ(children.size(), 1u);
            XGetWindowAttributes(host->display, children[0], &a);
            EXPECT_EQ(a.width, step.width) << where << ": window 0";
            EXPECT_EQ(a.height, step.height) << where << ": window 0";
        }
        // Five 20-tick steps and the one-tick scale step size the window 101 times, so at least 80
        // replays show old sizes really came back.
        EXPECT_GE(frame.replayed, replayedBefore + 80) << c.name << ": old sizes were replayed";
        frame.view = nullptr;
        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
}

TEST_F(EditorView, OneHostGetsItsFrameNudgedOnceAfterAttaching)
{
    struct Case
    {
        const char* host;
        std::size_t resizes;
    };
    // Only the first case's exact name makes the view nudge the frame: one pixel larger, to 401 x
    // 301, and back to 400 x 300, for 3 requests. A name one letter short, and another host, get
    // just the request from attaching.
    const Case cases[] = {{"Digital Performer 11", 3}, {"Cubase", 1}, {"Digital Performe", 1}};
    for (const Case& c : cases) {
        // The host name is taken at initialize, so the effect is initialized again with each name.
        effect->terminate();
        context.name = c.host;
        ASSERT_EQ(effect->initialize(&context), kResultOk);
        frame.resizeRequests.clear();
        IPlugView* view = attach();
        ASSERT_NE(view, nullptr);
        frame.runFor(60);
        ASSERT_EQ(frame.resizeRequests.size(), c.resizes) << c.host;
        // The three requests of the nudged host are attaching, then 401 x 301, then 400 x 300.
        if (c.resizes == 3) {
            EXPECT_EQ(frame.resizeRequests[1].right, 401);
            EXPECT_EQ(frame.resizeRequests[1].bottom, 301);
            EXPECT_EQ(frame.resizeRequests[2].right, 400);
            EXPECT_EQ(frame.resizeRequests[2].bottom, 300);
        }
        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
}

// A host whose run loop is GLib's and whose windows are GTK 2's, as Ardour 7 runs an editor: the view's
// timer is a timeout of priority G_PRIORITY_HIGH_IDLE, its descriptor a watch of the default priority;
// resizeView calls onSize at once and queues the resize of the host's window, which GTK applies from an
// idle handler of priority G_PRIORITY_HIGH_IDLE + 10 (one at a time, with the latest size). GLib runs a
// source only in a loop pass where no source of higher priority is ready.
class GLibHost final : public IPlugFrame, public Linux::IRunLoop
{
  public:
    // Takes the display and window of the host's X window, the one applyResize resizes.
    GLibHost(Display* display, Window window) : display(display), window(window) {}
    // All sources are destroyed, removing them from the context, before their references are
    // dropped. A pending resize idle is destroyed too, and then the context.
    ~GLibHost()
    {
        for (auto& entry : sources)
            g_source_destroy(entry.second);
        for (auto& entry : sources)
            g_source_unref(entry.second);
        if (resizeIdle != nullptr) {
            g_source_destroy(resizeIdle);
            g_source_unref(resizeIdle);
        }
        g_main_context_unref(context);
    }

    // Answers for IPlugFrame and FUnknown with the frame, and for IRunLoop with the run loop. This
    // is how the view finds the run loop.
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (sameUid(iid, IPlugFrame::iid) || sameUid(iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*>(this);
        else if (sameUid(iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*>(this);
        else
            return kNoInterface;
        return kResultOk;
    }
    // The host lives on the test's stack, so reference counts are not kept.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    // Like the GTK host: onSize is called at once, while the X resize of the host's window waits
    // for an idle source. Requests that come before it runs are merged, and only the latest size
    // is applied.
    tresult resizeView(IPlugView* view, ViewRect* size) override
    {
        ++requests;
        wanted = *size;
        // One idle source at a time. A second request while one is pending only updates wanted.
        if (resizeIdle == nullptr) {
            resizeIdle = g_idle_source_new();
            g_source_set_priority(resizeIdle, G_PRIORITY_HIGH_IDLE + 10);
            g_source_set_callback(resizeIdle, &GLibHost::applyResize, this, nullptr);
            g_source_attach(resizeIdle, context);
        }
        // The view's answer to resizeView is its own answer to onSize.
        return view->onSize(size);
    }

    // A descriptor watch at G_PRIORITY_DEFAULT, higher than the timer and the resize idle. GLib's
    // priorities rank lower numbers first.
    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP));
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, G_SOURCE_FUNC(&GLibHost::descriptorReady), handler, nullptr);
        g_source_attach(source, context);
        sources.emplace_back(handler, source);
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override { return remove(handler); }
    // The timer runs at G_PRIORITY_HIGH_IDLE, ahead of the resize idle at +10. While the timer is
    // always due, the resize never runs.
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        GSource* source = g_timeout_source_new(static_cast<guint>(milliseconds));
        g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
        g_source_set_callback(source, &GLibHost::timerDue, handler, nullptr);
        g_source_attach(source, context);
        sources.emplace_back(handler, source);
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override { return remove(handler); }

    // Blocking iterations of this host's own context until done() or the deadline. Sources of the
    // default context never run here.
    template <typename Done> bool runUntil(Done done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(context, TRUE);
        return done();
    }

    int requests = 0;                 // resizeView calls
    // Each value is the requests count at the moment the host's window was resized. The
    // slow-frames test uses it to see how early growth began.
    std::vector<int> appliedRequests; // for each resize of the host's window, how many requests had come
    int appliedWidth = 0;

  private:
    static gboolean descriptorReady(gint fd, GIOCondition, gpointer handler)
    {
        static_cast<Linux::IEventHandler*>(handler)->onFDIsSet(fd);
        return G_SOURCE_CONTINUE;
    }
    static gboolean timerDue(gpointer handler)
    {
        static_cast<Linux::ITimerHandler*>(handler)->onTimer();
        return G_SOURCE_CONTINUE;
    }
    // Applies the latest wanted size to the host's window and records it. The idle source is
    // forgotten, so the next resizeView makes a new one.
    static gboolean applyResize(gpointer self)
    {
        auto* host = static_cast<GLibHost*>(self);
        XResizeWindow(host->display, host->window, static_cast<unsigned>(host->wanted.right - host->wanted.left),
                      static_cast<unsigned>(host->wanted.bottom - host->wanted.top));
        XFlush(host->display);
        host->appliedWidth = host->wanted.right - host->wanted.left;
        host->appliedRequests.push_back(host->requests);
        // Drops the reference the host kept. Returning G_SOURCE_REMOVE makes the context drop its
        // own.
        g_source_unref(host->resizeIdle);
        host->resizeIdle = nullptr;
        return G_SOURCE_REMOVE;
    }
    // Destroys the first source registered for handler and reports kResultFalse when there is
    // none.
    tresult remove(FUnknown* handler)
    {
        for (auto it = sources.begin(); it != sources.end(); ++it)
            if (it->first == handler) {
                g_source_destroy(it->second);
                g_source_unref(it->second);
                sources.erase(it);
                return kResultOk;
            }
        return kResultFalse;
    }

    Display* display;
    Window window;
    // A context of its own, so only these sources run in runUntil, ranked by the priorities above.
    GMainContext* context = g_main_context_new();
    std::vector<std::pair<FUnknown*, GSource*>> sources;
    GSource* resizeIdle = nullptr;
    ViewRect wanted{};
};

// A panel slides open over 20 frames, each of which takes longer than the view's timer period (a large
// scale, a slow machine): the GLib host still grows its window while the panel slides, not once at the
// end. Each frame left the timer due again at once, and GLib never got to the host's resize.
TEST_F(EditorView, AGLibHostGrowsItsWindowWhileAPanelWithSlowFramesSlides)
{
    GLibHost glibHost(host->display, host->window);
    IPlugView* view = effect->createView("editor");
    ASSERT_NE(view, nullptr);
    // The GLib host is the frame and the run loop here, so the fixture's attach() and frame are
    // not used.
    view->setFrame(&glibHost);
    ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The first applied resize, to the GUI's 400 x 300, shows that the idle source ran at all.
    ASSERT_TRUE(glibHost.runUntil([&] { return glibHost.appliedWidth == 400; }, 2000));

    constexpr int kFrames = 20;
    int frame = 0;
    // Each tick slides the panel 10 px wider, to 600 after 20 frames, and sleeps 15 ms, so each
    // frame takes long. Once the 20 frames are done, ticks do nothing.
    lastGui->onTick = [&] {
        if (frame == kFrames)
            return;
        ++frame;
        lastGui->resizeWindow(0, 400 + 10 * frame, 300);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    };
    const int before = glibHost.requests;
    const std::size_t appliedBefore = glibHost.appliedRequests.size();
    // The host's window must reach the last width, 400 + 10·20 = 600, within 5 s.
    ASSERT_TRUE(glibHost.runUntil([&] { return glibHost.appliedWidth == 400 + 10 * kFrames; }, 5000));
    const int requests = glibHost.requests - before;
    const int applied = static_cast<int>(glibHost.appliedRequests.size() - appliedBefore);
    // At most two ticks run per wake, and each brings one request, so 20 frames give at least 10
    // requests.
    EXPECT_GE(requests, 10) << "at most two frames a wake";
    // Before, the host's window grew once, after the last request.
    EXPECT_GE(applied, requests / 4) << "the host's window grew " << applied << " times for " << requests
                                     << " requests";
    // The first growth must follow within 4 requests of the slide's start, not after all of them.
    EXPECT_LE(glibHost.appliedRequests[appliedBefore] - before, 4) << "requests before the first growth";

    lastGui->onTick = nullptr;
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(EditorView, HostKeysWheelAndParameterQueries)
{
    IPlugView* view = attach();
    ASSERT_NE(view, nullptr);
    struct Key
    {
        int16 code;
        char16 character;
        int key;
        const char* text; // null: none
    };
    // Each row is a VST 3 code, a character, the virtual key expected and the text expected. The
    // lone surrogate 0xD800 and the unmapped code 0x153 bring no text.
    const Key keys[] = {{24, 0, 96, "0"},        {0, u'a', 0, "a"},    {0, u'\u00E9', 0, "\xC3\xA9"},
                        {0, 0xD800, 0, nullptr}, {7, 0, 32, " "},      {57, 0, 187, "+"},
                        {4, u'\r', 13, "\r"},    {11, 0, 37, nullptr}, {0x153, 0, 0, nullptr}};
    for (const Key& k : keys) {
        const int texts = lastGui->count("textInput");
        // onKeyDown returns kResultOk whenever the GUI took the key, whether or not it came with
        // text.
        EXPECT_EQ(view->onKeyDown(k.character, k.code, 0), kResultOk);
        EXPECT_EQ(lastGui->last("keyDown")->values, std::vector<int>{k.key}) << k.code;
        if (k.text != nullptr) {
            EXPECT_EQ(lastGui->last("textInput")->text, k.text) << k.code;
        } else {
            EXPECT_EQ(lastGui->count("textInput"), texts) << k.code;
        }
    }
    // Code 40 is the virtual key 112, as in the table test above.
    EXPECT_EQ(view->onKeyUp(0, 40, 0), kResultOk);
    EXPECT_EQ(lastGui->last("keyUp")->values, std::vector<int>{112});

    // While our window has the keyboard, keys come through X; the host's copy is not taken twice.
    Toolkit::ToolkitViewHWND* native = wrapper(view)->getNativeView();
    // Focus arrives through X, so the frame's loop runs until it comes, for up to 1 s.
    native->grabKeyboard(0);
    for (int i = 0; i < 100 && !native->hasKeyboardFocus(); ++i)
        frame.runFor(10);
    ASSERT_TRUE(native->hasKeyboardFocus());
    const int downs = lastGui->count("keyDown");
    // With X delivering keys to our window, the host's copy is refused with kResultFalse and never
    // reaches the GUI, so a key is not handled twice.
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(lastGui->count("keyDown"), downs);

    EXPECT_EQ(view->onWheel(-2.0f), kResultOk);
    EXPECT_EQ(lastGui->last("mouseWheel")->dy, -2.0f);

    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(Vst::IParameterFinder::iid.data(), &obj), kResultOk);
    auto* finder = static_cast<Vst::IParameterFinder*>(obj);
    uint32 id = 99;
    // The GUI reports no parameter at (10, 20) yet, so the finder refuses. Once it reports
    // parameter 1, id is that parameter's host index.
    EXPECT_EQ(finder->findParameter(10, 20, id), kResultFalse);
    lastGui->parameterAt = 1;
    EXPECT_EQ(finder->findParameter(10, 20, id), kResultOk);
    EXPECT_EQ(id, static_cast<uint32>(effect->getPlugin()->getParameterHostIndex(1)));
    EXPECT_EQ(lastGui->last("getParameterIndexAt")->values, (std::vector<int>{10, 20}));
    finder->release();
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(EditorView, ContentScaleRefusesNonsenseAndScalesTheWindows)
{
    IPlugView* view = effect->createView("editor");
    ASSERT_NE(view, nullptr);
    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj), kResultOk);
    auto* scaling = static_cast<IPlugViewContentScaleSupport*>(obj);
    // Zero, negative, 0.25, 5 and non-finite factors are refused.
    const float refused[] = {0.0f,
                             -1.0f,
                             0.25f,
                             5.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (float f : refused)
        EXPECT_EQ(scaling->setContentScaleFactor(f), kResultFalse) << f;
    // A host that sets the scale before it asks for the size, makes its frame of that size and refuses
    // every resize: the editor opens at the scale, filling the frame.
    ASSERT_NE(lastGui, nullptr);
    // With sizesFollowScale the fake GUI's sizes grow with the scale: 400 x 300 at 1.5 is 600 x
    // 450. getSize reports that before any attach.
    lastGui->sizesFollowScale = true;
    lastGui->applyGeometry = true;
    EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, 600);
    EXPECT_EQ(size.bottom - size.top, 450);
    // The host refuses every resize and makes its window 600 x 450, the size getSize gave. The
    // editor must fill it without asking for another.
    frame.sizing = editorhost::HostFrame::Sizing::refuses;
    XResizeWindow(host->display, host->window, 600, 450);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    frame.runFor(30);
    EXPECT_FLOAT_EQ(wrapper(view)->getNativeView()->getWindowScale(0), 1.5f);
    EXPECT_FLOAT_EQ(wrapper(view)->getNativeView()->getWindowScale(1), 1.5f);
    EXPECT_EQ(lastGui->getWidth(0), 600);
    EXPECT_EQ(lastGui->getHeight(0), 450);
    XWindowAttributes a{};
    ASSERT_EQ(host->children().size(), 1u);
    XGetWindowAttributes(host->display, host->children()[0], &a);
    EXPECT_EQ(a.width, 600) << "window 0";
    EXPECT_EQ(a.height, 450) << "window 0";
    // Only the X11 embed platform type is taken, so "HWND" is refused.
    EXPECT_EQ(view->attached(host->parentHandle(), "HWND"), kResultFalse);
    scaling->release();
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(EditorView, TheRunLoopMayComeWithTheHostContext)
{
    // The frame no longer offers IRunLoop, and the host context has none, so attached must fail.
    frame.offerRunLoop = false;
    IPlugView* view = effect->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "no run loop anywhere";
    // The context is read at initialize, so the effect is initialized again after the run loop was
    // added.
    effect->terminate();
    context.runLoop = &frame;
    ASSERT_EQ(effect->initialize(&context), kResultOk);
    // The unattached view is released and a new one attached; it takes the run loop from the
    // context and registers its timer there.
    view->release();
    view = attach();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(frame.timerCount(), 1u);
    // The first tick falls due 1/60 s after window 0 appeared.
    for (int i = 0; i < 200 && lastGui->ticks == 0; ++i)
        frame.runFor(10);
    EXPECT_GT(lastGui->ticks, 0);
    view->removed();
    view->setFrame(nullptr);
    view->release();
    effect->terminate();
    // The context is cleared after terminate, so later use of the frame sees no run loop from it.
    context.runLoop = nullptr;
    EXPECT_EQ(frame.handlerCount(), 0u);
    EXPECT_EQ(frame.timerCount(), 0u);
}

TEST_F(EditorView, ASecondViewIsRefusedWhileTheFirstHoldsTheEditor)
{
    const int released = FakeGui::releasedCount();
    IPlugView* first = attach();
    ASSERT_NE(first, nullptr);
    FakeGui* firstGui = lastGui;
    // The first view holds the editor from creation on. A second createView is refused before any
    // attach, and no second GUI is made.
    EXPECT_EQ(effect->createView("editor"), nullptr) << "refused before any attach";
    EXPECT_EQ(lastGui, firstGui) << "no second GUI was made";
    frame.runFor(20);
    EXPECT_EQ(host->children().size(), 1u);

    // Once the first view closed its editor (removed, not yet released), a new view works.
    first->removed();
    EXPECT_EQ(FakeGui::releasedCount(), released + 1);
    // The editor is free again, so a new view attaches with a new GUI.
    IPlugView* second = attach();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host->children().size(), 1u);
    second->removed();
    second->setFrame(nullptr);
    EXPECT_EQ(second->release(), 0u);
    first->setFrame(nullptr);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(FakeGui::releasedCount(), released + 2);
}

TEST_F(EditorView, LifetimeFaultsAreHandled)
{
    const int released = FakeGui::releasedCount();
    // A view that reported its size but was never attached still lets its GUI go.
    IPlugView* sized = effect->createView("editor");
    ASSERT_NE(sized, nullptr);
    ViewRect size{};
    EXPECT_EQ(sized->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 400);
    // A view that only made a GUI for getSize frees it on release, without ever being attached.
    EXPECT_EQ(sized->release(), 0u);
    EXPECT_EQ(FakeGui::releasedCount(), released + 1);

    // Handlers called by the host after removed do nothing; attached without a run loop fails.
    frame.keepRetired = true;
    IPlugView* view = attach();
    ASSERT_NE(view, nullptr);
    view->removed();
    // Calls the handlers the view unregistered in removed. They must do nothing.
    frame.callRetired();
    view->setFrame(nullptr);
    // Without a frame the view looks for a run loop in the host context, which has none here.
    EXPECT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "no frame, and the fake host context has no run loop";
    EXPECT_EQ(view->release(), 0u);
    // Calls the retired handlers again after the view itself is gone.
    frame.callRetired();

    // The host destroys its window before removed.
    view = attach();
    ASSERT_NE(view, nullptr);
    // The host's window goes before removed. The view must get through the following wakes and
    // removed.
    host->destroy();
    frame.runFor(60);
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();

    // The host lets the controller go before the view, and terminates it while the editor is open.
    host = std::make_unique<editorhost::HostWindow>(800, 600);
    frame.display = host->display;
    frame.window = host->window;
    view = attach();
    ASSERT_NE(view, nullptr);
    // Terminating and releasing the effect closes the open editor with it. The view stays, with no
    // native view and no window in the host.
    effect->terminate();
    effect->release();
    effect = nullptr;
    // The native view is gone, and getSize and removed after this still return kResultOk.
    EXPECT_EQ(wrapper(view)->getNativeView(), nullptr) << "the editor closed with the core";
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u); // the effect goes with it
}

} // namespace
