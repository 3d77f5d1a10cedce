// Several instances of the plug-in in one process, each with its editor open in a window of the host, all
// served by the host's run loops: every editor draws and takes clicks, whatever the order in which they
// open and close and when an instance is deleted with its editor open; with one run loop object for all
// frames (or only in the host context), one loop per frame, or an object per frame over one loop; and
// whatever a loop does with a descriptor it already watches (refuse it, let the new handler replace the
// old one, watch it twice). When the server drops the editors' X connection (a window manager or xkill
// kills the client of an editor's window), every editor leaves the run loops (descriptor and timer), says
// so in the log and stops drawing, and the editors open again on a new connection.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/FakeGui.h"
#include "tests/view_x11/TestDisplay.h"
#include "toolkit_multiwindow/view/X11Connection.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"
#include "tools/editor-host/EditorHost.h"

#include <X11/extensions/XTest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using editorhost::HostFrame;
using fakegui::FakeGui;
using Same = HostFrame::SameDescriptor;

constexpr int kInstances = 3;
constexpr int kEditorWidth = 300, kEditorHeight = 200;

FakeGui* madeGui = nullptr;

Toolkit::PluginGuiInterface* makeGui()
{
    madeGui = new FakeGui();
    fakegui::Window w;
    w.width = kEditorWidth;
    w.height = kEditorHeight;
    madeGui->addWindow(0, w);
    madeGui->fillOnPaint = false; // the test chooses the pixels; the first paint fills the pattern
    return madeGui;
}

// A host's run loop object of its own for one frame that hands everything to one loop underneath: the
// loops of all frames share that loop's table of descriptors.
class LoopFace final : public Linux::IRunLoop
{
  public:
    explicit LoopFace(Linux::IRunLoop& loop) : loop(loop) {}
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (!sameUid(iid, Linux::IRunLoop::iid) && !sameUid(iid, FUnknown::iid))
            return kNoInterface;
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    tresult registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        return loop.registerEventHandler(h, fd);
    }
    tresult unregisterEventHandler(Linux::IEventHandler* h) override { return loop.unregisterEventHandler(h); }
    tresult registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        return loop.registerTimer(h, ms);
    }
    tresult unregisterTimer(Linux::ITimerHandler* h) override { return loop.unregisterTimer(h); }
    int refs = 1;

  private:
    Linux::IRunLoop& loop;
};

enum class Loops
{
    oneForAll,     // every frame answers the same run loop object (Ardour)
    fromContext,   // the frames offer none; the host context offers one for all
    onePerFrame,   // each frame is a run loop of its own
    facesOfOneLoop // each frame answers an object of its own over one loop underneath
};

struct LoopCase
{
    Loops loops;
    Same same;
    const char* name;
};

struct Instance
{
    Toolkit::VST3WrapperEffect* effect = nullptr;
    std::unique_ptr<editorhost::HostWindow> host;
    HostFrame frame;
    std::unique_ptr<LoopFace> face;
    IPlugView* view = nullptr;
    FakeGui* gui = nullptr;
    int x = 0, y = 0; // the host window's place on the screen
};

class SharedRunLoop : public ::testing::TestWithParam<LoopCase>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakegui::useTestDisplay());
        Toolkit::vst3::setPluginGuiFactory(&makeGui);
        connection = Toolkit::x11::Connection::acquire();
        ASSERT_NE(connection, nullptr);
        loop.sameDescriptor = GetParam().same;
        for (int i = 0; i < kInstances; ++i) {
            Instance& in = instances[static_cast<std::size_t>(i)];
            in.frame.sameDescriptor = GetParam().same;
            if (GetParam().loops == Loops::oneForAll) {
                in.frame.sharedRunLoop = &loop;
            } else if (GetParam().loops == Loops::fromContext) {
                in.frame.offerRunLoop = false;
                context.runLoop = &loop;
            } else if (GetParam().loops == Loops::facesOfOneLoop) {
                in.face = std::make_unique<LoopFace>(loop);
                in.frame.sharedRunLoop = in.face.get();
            }
            in.x = 20 + i * 520;
            in.y = 30;
            in.host = std::make_unique<editorhost::HostWindow>(400, 300);
            ASSERT_TRUE(in.host->valid());
            XMoveWindow(in.host->display, in.host->window, in.x, in.y);
            XSync(in.host->display, False);
            in.frame.display = in.host->display;
            in.frame.window = in.host->window;
            makeEffect(i);
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < kInstances; ++i) {
            close(i);
            Instance& in = instances[static_cast<std::size_t>(i)];
            if (in.effect != nullptr) {
                in.effect->terminate();
                in.effect->release();
                in.effect = nullptr;
            }
        }
        EXPECT_EQ(watchers(), 0u) << "nothing is left registered";
        Toolkit::vst3::setPluginGuiFactory(nullptr);
        madeGui = nullptr;
    }

    void makeEffect(int i)
    {
        Instance& in = instances[static_cast<std::size_t>(i)];
        in.effect = new Toolkit::VST3WrapperEffect();
        ASSERT_EQ(in.effect->initialize(&context), kResultOk);
    }

    Instance& at(int i) { return instances[static_cast<std::size_t>(i)]; }

    void open(int i)
    {
        Instance& in = at(i);
        ASSERT_EQ(in.view, nullptr);
        madeGui = nullptr;
        in.view = in.effect->createView("editor");
        ASSERT_NE(in.view, nullptr);
        in.view->setFrame(&in.frame);
        ASSERT_EQ(in.view->attached(in.host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk)
            << "editor " << i;
        in.gui = madeGui;
        ASSERT_NE(in.gui, nullptr);
    }

    void close(int i)
    {
        Instance& in = at(i);
        if (in.view == nullptr)
            return;
        EXPECT_EQ(in.view->removed(), kResultOk);
        in.view->setFrame(nullptr);
        EXPECT_EQ(in.view->release(), 0u);
        in.view = nullptr;
        in.gui = nullptr;
    }

    // The host's run loops turn for about ms milliseconds, or until done().
    template <typename Done> bool runUntil(Done done, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (GetParam().loops != Loops::onePerFrame)
                loop.runOnce(1);
            for (Instance& in : instances)
                in.frame.runOnce(GetParam().loops == Loops::onePerFrame ? 1 : 0);
            if (done())
                return true;
        }
        return done();
    }

    // One pass of every loop the host runs: a pass returns at once when a descriptor it watches is ready.
    void pass()
    {
        if (GetParam().loops != Loops::onePerFrame)
            loop.runOnce(10);
        for (Instance& in : instances)
            in.frame.runOnce(GetParam().loops == Loops::onePerFrame ? 10 : 0);
    }

    // Calls the host's loops made to handlers and timers so far.
    std::size_t wakeUps() const
    {
        std::size_t n = loop.handlerCalls + loop.timerCalls;
        for (const Instance& in : instances)
            n += in.frame.handlerCalls + in.frame.timerCalls;
        return n;
    }

    // Timers registered with the host's loops.
    std::size_t timers() const
    {
        std::size_t n = loop.timerCount();
        for (const Instance& in : instances)
            n += in.frame.timerCount();
        return n;
    }

    // Handlers of the X connection's descriptor held by the host's loops.
    std::size_t watchers() const
    {
        std::size_t n = loop.handlersOf(connection->fd());
        for (const Instance& in : instances)
            n += in.frame.handlersOf(connection->fd());
        return n;
    }

    // Each loop object that serves an open editor watches the descriptor once; nothing else is registered.
    void expectOneWatchPerLoop()
    {
        const auto openEditors = static_cast<std::size_t>(
            std::count_if(instances.begin(), instances.end(), [](const Instance& in) { return in.view != nullptr; }));
        if (GetParam().loops == Loops::onePerFrame) {
            for (int i = 0; i < kInstances; ++i)
                EXPECT_EQ(at(i).frame.handlersOf(connection->fd()), at(i).view != nullptr ? 1u : 0u)
                    << "loop of frame " << i;
        } else {
            EXPECT_EQ(watchers(), openEditors > 0 ? 1u : 0u);
        }
    }

    // The editor of instance i shows what its GUI draws now: new pixels of one colour, asked to be shown.
    ::testing::AssertionResult draws(int i)
    {
        Instance& in = at(i);
        const std::vector<Window> children = in.host->children();
        if (children.size() != 1)
            return ::testing::AssertionFailure()
                   << "editor " << i << ": the host's window holds " << children.size() << " windows";
        fakegui::Window& w = in.gui->windows[0];
        colour = (colour + 0x2F1D37) & 0xFFFFFF;
        const std::uint32_t shown = 0xFF000000u | colour;
        w.pixels.assign(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height), shown);
        in.gui->os->updateWindow(0, 0, 0, 0, 0);
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        const auto allShown = [&] {
            pixels = in.host->capture(children[0], width, height);
            return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) {
                return (p & 0xFFFFFF) == colour;
            });
        };
        if (!runUntil(allShown))
            return ::testing::AssertionFailure() << "editor " << i << " does not show its GUI's pixels ("
                                                 << width << " x " << height << ")";
        if (width != kEditorWidth || height != kEditorHeight)
            return ::testing::AssertionFailure() << "editor " << i << " is " << width << " x " << height;
        return ::testing::AssertionSuccess();
    }

    // A click on the editor of instance i reaches its GUI, at the place clicked.
    ::testing::AssertionResult takesClicks(int i)
    {
        Instance& in = at(i);
        const int downs = in.gui->count("mouseDown");
        const int x = 40 + 10 * i, y = 50 + 5 * i;
        Display* d = in.host->display;
        XTestFakeMotionEvent(d, -1, in.x + x, in.y + y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        FakeGui* gui = in.gui;
        if (!runUntil([&] { return gui->count("mouseDown") > downs && gui->count("mouseUp") > 0; }))
            return ::testing::AssertionFailure() << "a click on editor " << i << " did not reach its GUI";
        const fakegui::Call* down = gui->last("mouseDown");
        if (down->values.size() < 2 || down->values[0] != x || down->values[1] != y)
            return ::testing::AssertionFailure() << "editor " << i << " was clicked elsewhere";
        for (int other = 0; other < kInstances; ++other)
            if (other != i && at(other).gui != nullptr && at(other).gui->count("mouseDown") != 0)
                return ::testing::AssertionFailure() << "a click on editor " << i << " reached editor " << other;
        return ::testing::AssertionSuccess();
    }

    // Every open editor draws and takes clicks (the clicks are forgotten afterwards).
    void expectAllWork(const std::string& when)
    {
        SCOPED_TRACE(when);
        expectOneWatchPerLoop();
        for (int i = 0; i < kInstances; ++i)
            if (at(i).gui != nullptr)
                at(i).gui->calls.clear();
        for (int i = 0; i < kInstances; ++i) {
            if (at(i).view == nullptr)
                continue;
            ASSERT_NE(at(i).gui, nullptr) << "editor " << i << " has no GUI";
            EXPECT_TRUE(draws(i));
            EXPECT_TRUE(takesClicks(i));
            at(i).gui->calls.clear();
        }
    }

    editorhost::HostApplication context;
    HostFrame loop; // the loop shared by every frame or underneath their own objects
    std::array<Instance, kInstances> instances;
    std::shared_ptr<Toolkit::x11::Connection> connection;
    std::uint32_t colour = 0x102030;
};

TEST_P(SharedRunLoop, EveryEditorDrawsAndTakesClicksInAnyOrderOfOpeningAndClosing)
{
    std::array<int, kInstances> order{0, 1, 2};
    std::vector<std::array<int, kInstances>> orders;
    do
        orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));

    for (std::size_t k = 0; k < orders.size(); ++k) {
        const auto& opening = orders[k];
        const auto& closing = orders[(k + 1) % orders.size()];
        const std::string round = "opened " + std::to_string(opening[0]) + std::to_string(opening[1]) +
                                  std::to_string(opening[2]) + ", closed " + std::to_string(closing[0]) +
                                  std::to_string(closing[1]) + std::to_string(closing[2]);
        for (int i : opening) {
            ASSERT_NO_FATAL_FAILURE(open(i));
            expectAllWork(round + ": after opening " + std::to_string(i));
        }
        // The first to close comes back while the others stay open.
        close(closing[0]);
        expectAllWork(round + ": after closing " + std::to_string(closing[0]));
        ASSERT_NO_FATAL_FAILURE(open(closing[0]));
        expectAllWork(round + ": after opening " + std::to_string(closing[0]) + " again");
        for (int i : closing) {
            close(i);
            expectAllWork(round + ": after closing " + std::to_string(i));
        }
        ASSERT_FALSE(HasFailure()) << round;
    }
}

TEST_P(SharedRunLoop, EditorsKeepWorkingWhenAnInstanceIsDeletedWithItsEditorOpen)
{
    for (int i = 0; i < kInstances; ++i)
        ASSERT_NO_FATAL_FAILURE(open(i));
    expectAllWork("all open");
    for (int gone : {0, 2, 1}) {
        // The host terminates the instance first (its editor closes with it), then lets the view go.
        Instance& in = at(gone);
        in.effect->terminate();
        in.gui = nullptr;
        in.view->removed();
        in.view->setFrame(nullptr);
        EXPECT_EQ(in.view->release(), 0u);
        in.view = nullptr;
        in.effect->release();
        in.effect = nullptr;
        expectAllWork("instance " + std::to_string(gone) + " deleted");
        ASSERT_NO_FATAL_FAILURE(makeEffect(gone));
        ASSERT_NO_FATAL_FAILURE(open(gone));
        expectAllWork("instance " + std::to_string(gone) + " made again");
    }
}

TEST_P(SharedRunLoop, ALostConnectionLeavesTheRunLoopsAndTheEditorsOpenAgainOnANewOne)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    ASSERT_NO_FATAL_FAILURE(open(1));
    expectAllWork("before the connection is lost");
    auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    spdlog::default_logger()->sinks().push_back(log);
    struct LogSinkOut
    {
        std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
        ~LogSinkOut() { std::erase(spdlog::default_logger()->sinks(), sink); }
    } logSinkOut{log};

    // A window manager (or xkill) kills the client of editor 0's window: the editors' shared connection.
    const std::vector<Window> editorWindows = at(0).host->children();
    ASSERT_EQ(editorWindows.size(), 1u);
    XKillClient(at(0).host->display, editorWindows[0]);
    XSync(at(0).host->display, False);
    // The loss shows on the descriptor at once; within a few passes every view has seen it.
    for (int n = 0; n < 100 && (watchers() > 0 || timers() > 0); ++n)
        pass();
    EXPECT_TRUE(connection->lost());
    EXPECT_EQ(watchers(), 0u) << "the lost connection's descriptor is still watched";
    EXPECT_EQ(timers(), 0u) << "the editors' timers still run";
    const int ticks0 = at(0).gui->ticks, ticks1 = at(1).gui->ticks;
    const std::size_t wokenBefore = wakeUps();
    for (int n = 0; n < 50; ++n)
        pass();
    EXPECT_EQ(wakeUps(), wokenBefore) << "the host's loops still wake for the lost editors";
    EXPECT_EQ(at(0).gui->ticks, ticks0) << "editor 0 still ticks";
    EXPECT_EQ(at(1).gui->ticks, ticks1) << "editor 1 still ticks";
    int said = 0;
    for (const std::string& line : log->last_formatted())
        said += line.find("connection to the X server was lost") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 2) << "each editor says once that it stopped drawing";

    // The host closes both editors and opens them again (and the third one): a new connection serves them.
    close(0);
    close(1);
    connection.reset();
    for (int i = 0; i < kInstances; ++i)
        ASSERT_NO_FATAL_FAILURE(open(i));
    connection = Toolkit::x11::Connection::acquire();
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->lost());
    expectAllWork("opened again after the loss");
}

INSTANTIATE_TEST_SUITE_P(
    HostRunLoops, SharedRunLoop,
    ::testing::Values(LoopCase{Loops::oneForAll, Same::refuse, "OneLoopRefusingASecondHandler"},
                      LoopCase{Loops::oneForAll, Same::replace, "OneLoopReplacingTheHandler"},
                      LoopCase{Loops::oneForAll, Same::acceptBoth, "OneLoopAcceptingBoth"},
                      LoopCase{Loops::fromContext, Same::refuse, "OneLoopOfTheHostContext"},
                      LoopCase{Loops::onePerFrame, Same::refuse, "ALoopPerFrame"},
                      LoopCase{Loops::facesOfOneLoop, Same::refuse, "ObjectsPerFrameOverOneLoopThatRefuses"},
                      LoopCase{Loops::facesOfOneLoop, Same::replace, "ObjectsPerFrameOverOneLoopThatReplaces"}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

} // namespace
