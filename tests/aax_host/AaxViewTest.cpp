// The AAX GUI object under Xvfb: the simulated host hands its view container a real top-level X window;
// the GUI object places the native view (over a recording fake GUI) into it, the host's timer drives it,
// parameter clicks reach the host with its modifiers, and closing leaves no window behind.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/aax_host/AaxHost.h"
#include "tests/view_x11/FakeGui.h"
#include "tests/view_x11/TestDisplay.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperGui.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"
#include "toolkit_multiwindow/wrappers/EditorGuiFactory.h"
#include "tools/editor-host/EditorHost.h"

#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using aaxhost::Instance;
using aaxhost::ViewContainer;
using fakegui::FakeGui;
using Toolkit::aax::AaxWrapperGui;

// The stem format SetUp requires for both input and output; when several components match, the
// loop keeps the last one.
constexpr AAX_EStemFormat kStereo = 0x00010002;

// Set anew by each makeGui call and cleared in TearDown; tests reach the open GUI's windows,
// recorded calls and settings through it.
FakeGui* lastGui = nullptr;
// Counts factory calls, including those that return no GUI, so a test can tell whether the wrapper
// asked the factory at all; SetUp resets it after installing the factory.
int guisMade = 0;

// Window 0 of 400 x 300 and a tool window beside it (a top-level window of its own, clear of window 0).
Toolkit::PluginGuiInterface* makeGui()
{
    ++guisMade;
    lastGui = new FakeGui();
    fakegui::Window main;
    main.width = 400;
    main.height = 300;
    lastGui->addWindow(0, main);
    // Parent 0 ties the tool window to window 0, while x 450 and y 350 lie beyond window 0's 400 x
    // 300 area.
    fakegui::Window tool;
    tool.parent = 0;
    tool.width = 120;
    tool.height = 80;
    tool.x = 450;
    tool.y = 350;
    lastGui->addWindow(1, tool);
    return lastGui;
}

// A factory that counts the request but yields no GUI, so a container with a real window still
// ends up showing nothing.
Toolkit::PluginGuiInterface* makeNoGui()
{
    ++guisMade;
    return nullptr;
}

class AaxView : public ::testing::Test
{
  protected:
    // The order matters: the test display comes first so that the host window and the view connect
    // to Xvfb, and the factory is installed before any instance exists. The dynamic_cast to a
    // reference throws if the instance's GUI is not an AaxWrapperGui. An initResult of 0 means the
    // instance initialised.
    void SetUp() override
    {
        ASSERT_TRUE(fakegui::useTestDisplay());
        Toolkit::setPluginGuiFactory(&makeGui);
        guisMade = 0;
        host = std::make_unique<editorhost::HostWindow>(800, 600);
        ASSERT_TRUE(host->valid());
        scan = aaxhost::scan();
        for (const aaxhost::Component* c : scan->effect().components)
            if (c->inputFormat() == kStereo && c->outputFormat() == kStereo)
                instance = std::make_unique<Instance>(scan->effect(), *c);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->initResult, 0);
        gui = &dynamic_cast<AaxWrapperGui&>(instance->gui());
        // The container hands over the X window id as a pointer-sized handle, converted through
        // uintptr_t.
        container.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->window));
    }

    void TearDown() override
    {
        // The instance goes first so that its GUI object closes the view while the host's window
        // still exists; the factory is cleared afterwards so no later test inherits it.
        instance.reset();
        host.reset();
        Toolkit::setPluginGuiFactory(nullptr);
        lastGui = nullptr;
    }

    // The host's main thread: waits for the view's X connection and calls the GUI object's timer.
    template <typename Done> bool pumpUntil(Done done, int ms = 2000)
    {
        // Each pass sleeps at most 5 ms in poll on the view's X connection, so the loop waits for
        // events instead of spinning; with no view it only calls the timer.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (gui->getNativeView() != nullptr) {
                pollfd p{gui->getNativeView()->connectionFd(), POLLIN, 0};
                ::poll(&p, 1, 5);
            }
            gui->TimerWakeup();
            // done is checked after the timer call so it sees the events just dispatched; once the
            // deadline passes, a final check decides.
            if (done())
                return true;
        }
        return done();
    }

    // The X id of window 0's record, or 0 when there is no view or no record; open relies on a
    // nonzero answer.
    Window mainWindow() const
    {
        const auto* view = gui->getNativeView();
        const auto* record = view != nullptr ? view->findRecord(0) : nullptr;
        return record != nullptr ? record->hwnd : 0;
    }

    // Opens the GUI in the container and waits until both windows are painted.
    void open()
    {
        // Returns 0 and creates the native view at once; the paints only arrive later, through the
        // pumped timer.
        ASSERT_EQ(gui->SetViewContainer(&container), 0);
        ASSERT_NE(gui->getNativeView(), nullptr);
        ASSERT_NE(mainWindow(), 0u);
        ASSERT_TRUE(
            pumpUntil([] { return lastGui->windows[0].paints > 0 && lastGui->windows[1].paints > 0; }));
    }

    // One button press and release at (x, y) of window 0, moving by `drag` pixels to the right in between.
    void click(int x, int y, int drag = 0)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // XTest motion takes root coordinates, so the window-0 point is translated first; a drag
        // moves only along x.
        XTranslateCoordinates(host->display, mainWindow(), DefaultRootWindow(host->display), x, y, &rootX,
                              &rootY, &child);
        XTestFakeMotionEvent(host->display, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(host->display, 1, True, CurrentTime);
        if (drag != 0)
            XTestFakeMotionEvent(host->display, -1, rootX + drag, rootY, CurrentTime);
        XTestFakeButtonEvent(host->display, 1, False, CurrentTime);
        // Flushes the fake events to the server before the caller starts pumping, so the view's
        // poll can see them.
        XSync(host->display, False);
    }

    std::unique_ptr<editorhost::HostWindow> host;
    std::unique_ptr<aaxhost::Scan> scan;
    std::unique_ptr<Instance> instance;
    AaxWrapperGui* gui = nullptr;
    // The fake AAX container: tests set its type, window, answer and modifiers, and read back the
    // sizes and clicks it recorded.
    ViewContainer container;
};

TEST_F(AaxView, OpensInTheContainersWindowPaintsAndClosesLeavingNoWindow)
{
    // Baselines taken before opening, so the checks after closing compare against what existed
    // beforehand.
    const std::size_t topLevels = host->countForeignTopLevels();
    const int released = FakeGui::releasedCount();
    AAX_Point size;
    // Preset to -1 so that a result of 0 proves GetViewSize wrote the field.
    size.horz = size.vert = -1.0f;
    EXPECT_EQ(gui->GetViewSize(&size), 0);
    EXPECT_EQ(size.horz, 0.0f) << "no view before the host gives a container";
    EXPECT_EQ(size.vert, 0.0f);

    open();
    EXPECT_EQ(lastGui->os, gui->getNativeView()) << "the GUI was started with the view";
    EXPECT_EQ(gui->GetViewSize(&size), 0);
    EXPECT_EQ(size.horz, 400.0f);
    EXPECT_EQ(size.vert, 300.0f);
    EXPECT_EQ(host->children(), std::vector<Window>{mainWindow()})
        << "window 0 lives in the container's window";
    // The tool window, and the view's hidden window that serves the clipboard and drags.
    EXPECT_EQ(host->countForeignTopLevels(), topLevels + 2) << "the tool window and the selection window";
    int width = 0, height = 0;
    const auto pixels = host->capture(mainWindow(), width, height);
    ASSERT_EQ(width, 400);
    ASSERT_EQ(height, 300);
    // Counts the pixels of window 0 that differ from the fake GUI's pattern, comparing the low 24
    // bits only.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            wrong +=
                (pixels[std::size_t(y * width + x)] & 0xFFFFFF) != (fakegui::patternAt(0, x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    // Optional: saves the whole host window as a PNG when this environment variable names a file.
    if (const char* shot = std::getenv("HQZ_VIEW_SCREENSHOT")) {
        const auto all = host->capture(host->window, width, height);
        EXPECT_TRUE(editorhost::writePng(shot, all, width, height));
    }

    // The view's size requests go to the container; the Alt key comes from the host's modifiers.
    lastGui->windows[0].width = 500;
    lastGui->windows[0].height = 350;
    gui->getNativeView()->windowGeometryChanged(0);
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].horz, 500.0f);
    EXPECT_EQ(container.sizes[0].vert, 350.0f);
    // While the container answers AAX_ERROR_UNIMPLEMENTED, requestResize reports false.
    container.answer = AAX_ERROR_UNIMPLEMENTED;
    EXPECT_FALSE(gui->requestResize(640, 480));
    container.answer = 0;
    // Option alone shows up as Alt, both in isAltKeyDown and in the view's modifiers; Shift,
    // Control and Command together do not.
    container.modifiers = AAX_eModifiers_Option;
    EXPECT_TRUE(gui->isAltKeyDown());
    EXPECT_NE(gui->getNativeView()->getModifiers() & Toolkit::OSInterface::kModifierAlt, 0);
    container.modifiers = AAX_eModifiers_Shift | AAX_eModifiers_Control | AAX_eModifiers_Command;
    EXPECT_FALSE(gui->isAltKeyDown());
    EXPECT_EQ(gui->getNativeView()->getModifiers() & Toolkit::OSInterface::kModifierAlt, 0);

    // Taking the container away closes every window and releases the GUI.
    EXPECT_EQ(gui->SetViewContainer(nullptr), 0);
    EXPECT_EQ(gui->getNativeView(), nullptr);
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(host->countForeignTopLevels(), topLevels);
    EXPECT_EQ(FakeGui::releasedCount(), released + 1);
    EXPECT_EQ(gui->GetViewSize(&size), 0);
    EXPECT_EQ(size.horz, 0.0f);

    // Each container gets a new GUI; a new container closes the old view first; the host deleting the GUI
    // object closes the last one.
    open();
    open();
    EXPECT_EQ(guisMade, 3);
    EXPECT_EQ(FakeGui::releasedCount(), released + 2);
    EXPECT_EQ(host->children().size(), 1u);
    instance.reset();
    EXPECT_EQ(FakeGui::releasedCount(), released + 3);
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(host->countForeignTopLevels(), topLevels);
}

TEST_F(AaxView, ParameterClicksGoToTheHostWithItsModifiersOtherClicksToTheGui)
{
    open();
    // These host modifiers apply to every case; the expected click strings below carry them.
    container.modifiers = AAX_eModifiers_Shift | AAX_eModifiers_Control;
    struct Case
    {
        const char* what;
        int parameterAt;   // the GUI's answer to getParameterIndexAt
        AAX_Result answer; // the host's answer to the click
        int drag;
        std::vector<std::string> clicks; // what reaches the host
        bool guiGetsIt;
    };
    const Case cases[] = {
        {"gain, dragged", 0, 0, 12, {"down gain 3", "drag gain 3", "up gain 3"}, false},
        {"bypass", 2, 0, 0, {"down MasterBypassID 3", "up MasterBypassID 3"}, false},
        {"no parameter", -1, 0, 0, {}, true},
        {"an index the core does not have", 99, 0, 0, {}, true},
        {"the host declines", 0, AAX_ERROR_UNIMPLEMENTED, 0, {"down gain 3", "up gain 3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // parameterAt is what the fake GUI reports for the point, and index 2 reaches the host as
        // MasterBypassID. When the host declines, it still records the clicks, but the GUI also
        // receives them.
        lastGui->parameterAt = c.parameterAt;
        container.answer = c.answer;
        container.clicks.clear();
        lastGui->calls.clear();
        click(60, 40, c.drag);
        // The threshold is one question per expected event: the press and the release, plus the
        // motion when dragging.
        ASSERT_TRUE(
            pumpUntil([&] { return lastGui->count("getParameterIndexAt") >= (c.drag != 0 ? 3 : 2); }));
        // Pumps another 30 ms with a condition that never holds, so late events arrive before the
        // lists are compared.
        pumpUntil([] { return false; }, 30);
        EXPECT_EQ(container.clicks, c.clicks);
        // Only the first getParameterIndexAt call is checked: the press position in the GUI's own
        // coordinates.
        for (const fakegui::Call& call : lastGui->calls)
            if (call.name == "getParameterIndexAt") {
                EXPECT_EQ(call.values, (std::vector<int>{60, 40})) << "asked at the press, in GUI units";
                break;
            }
        EXPECT_EQ(lastGui->count("mouseDown"), c.guiGetsIt ? 1 : 0);
        EXPECT_EQ(lastGui->count("mouseUp"), c.guiGetsIt ? 1 : 0);
        if (c.guiGetsIt) {
            EXPECT_EQ(lastGui->last("mouseDown")->values, (std::vector<int>{60, 40, 1}));
        }
    }
    // A kind outside the mouse kinds is refused.
    EXPECT_FALSE(gui->handleMouseInput(3, 60, 40)) << "not a mouse kind";
}

TEST_F(AaxView, ClicksTheGuiLeavesGoToTheContainersWindow)
{
    // Selecting ButtonPress on the host window makes a forwarded press visible to this client.
    XSelectInput(host->display, host->window, StructureNotifyMask | ButtonPressMask);
    open();
    // The fake GUI declines the click, so the view must pass it on to the container's window.
    lastGui->takeInput = false;
    click(20, 10);
    XEvent event{};
    ASSERT_TRUE(
        pumpUntil([&] { return XCheckTypedWindowEvent(host->display, host->window, ButtonPress, &event); }));
    // The press arrives as a sent event, with window 0's coordinates unchanged.
    EXPECT_TRUE(event.xany.send_event);
    EXPECT_EQ(event.xbutton.x, 20);
    EXPECT_EQ(event.xbutton.y, 10);
}

TEST_F(AaxView, WithoutAWindowContainerOrAGuiNothingIsShown)
{
    // An NSView container opens nothing and never asks the factory; mouse input is refused and the
    // timer still returns 0.
    container.type = AAX_eViewContainer_Type_NSView;
    EXPECT_EQ(gui->SetViewContainer(&container), 0);
    EXPECT_EQ(gui->getNativeView(), nullptr);
    EXPECT_EQ(guisMade, 0);
    EXPECT_FALSE(gui->handleMouseInput(0, 10, 10));
    EXPECT_EQ(gui->TimerWakeup(), 0);

    const std::size_t topLevels = host->countForeignTopLevels();
    // A window container whose window is null also opens nothing: no top-level windows and no
    // factory call.
    container.type = AAX_eViewContainer_Type_HWND;
    container.window = nullptr;
    EXPECT_EQ(gui->SetViewContainer(&container), 0);
    EXPECT_EQ(gui->getNativeView(), nullptr) << "a window container without a window";
    EXPECT_EQ(host->countForeignTopLevels(), topLevels);
    EXPECT_EQ(guisMade, 0);

    // Now the window is real but the factory returns null: the factory is asked once, yet no view
    // or child window appears.
    Toolkit::setPluginGuiFactory(&makeNoGui);
    container.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->window));
    EXPECT_EQ(gui->SetViewContainer(&container), 0);
    EXPECT_EQ(guisMade, 1);
    EXPECT_EQ(gui->getNativeView(), nullptr);
    EXPECT_TRUE(host->children().empty());
    AAX_Point size;
    EXPECT_EQ(gui->GetViewSize(&size), 0);
    EXPECT_EQ(size.horz, 0.0f);
    EXPECT_EQ(size.vert, 0.0f);
    // A null size pointer is the only case shown that returns an error.
    EXPECT_EQ(gui->GetViewSize(nullptr), AAX_ERROR_NULL_OBJECT);
}

} // namespace
