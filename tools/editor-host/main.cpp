// editor-host: opens a VST 3 plug-in's editor in a window of its own, the way a host does, so that the
// editor can be seen and tried without a DAW. With --screenshot it runs the editor for --after seconds,
// prints the sizes of its window, getSize and the editor's window, writes what the window shows as a PNG
// and exits; without a display it runs on a private Xvfb whose screen holds the editor (its size is read
// first from a view that is never attached) and that ends with editor-host. X errors are printed. With --play
// the plug-in processes the tools' built-in dry test signal in real time, looped, on a thread of its own as
// a host's audio thread would (48 kHz, blocks of 256 frames, the output discarded), so the editor's meters
// move while the window is open. --host chooses how the host's frame answers the editor's size requests:
// "onsize" sizes the window and calls onSize from inside resizeView (the default), "compare" compares getSize
// with the request first and calls onSize only when getSize still differs after sizing the window, and
// later calls onSize again with each old size from its window's configure notifications (the SDK's example
// host), "refuse" refuses every request. With --screenshot, --second-view then asks the effect for a second view and opens
// it in a second window (as hosts offering a second editor window do), and --release-at-exit leaves the
// view open and lets it go from an exit handler registered before anything else, after the plug-in's
// static objects were destroyed (as hosts that clean up at exit do). --instances N opens N instances of the
// effect, each with its editor in a window of its own, all served by the first window's run loop (one loop
// for the process, which refuses a second handler for a descriptor it watches); with --screenshot each
// further editor is then raised in turn and editor-host prints whether it draws.
// Without --screenshot editor-host runs until its windows are closed. Each window closes its own instance
// (its audio first, then its editor and its effect) when the window manager asks (WM_DELETE_WINDOW) or its
// X connection is lost (the manager or xkill killed it), and prints "instance N closed"; when the last one
// has closed, editor-host exits with status 0 (1 when blocks failed to process). SIGINT, SIGTERM and SIGHUP
// close every instance the same way (a second one ends the process at once), then end editor-host by that
// signal. Whatever way editor-host ends, the audio thread is stopped and joined before any instance is let
// go (with --release-at-exit in the exit handler, before the view).
//
//   editor-host BUNDLE [--screenshot FILE.png] [--after SECONDS] [--scale FACTOR] [--play]
//                      [--host onsize|compare|refuse] [--second-view] [--release-at-exit] [--instances N]

#include "tools/editor-host/AudioPlayer.h"
#include "tools/editor-host/EditorHost.h"
#include "tools/stage-render/TestSignal.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace editorhost;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: editor-host BUNDLE [--screenshot FILE.png] [--after SECONDS] [--scale FACTOR] "
                 "[--play] [--host onsize|compare|refuse] [--second-view] [--release-at-exit] [--instances N]\n");
    return 2;
}

// The first instance's audio (--play): stopped and joined before that instance (or any other) goes.
std::unique_ptr<AudioPlayer> player;
constexpr int kPlayBlock = 256;

// Stops the audio, if it plays, and reports what it played; false when blocks failed to process.
bool stopPlayer()
{
    if (!player)
        return true;
    player->stop();
    std::fprintf(stderr, "editor-host: played %ld blocks of %d frames%s\n", player->blocksPlayed(), kPlayBlock,
                 player->realTime() ? " on a real-time thread" : "");
    const bool good = player->failedBlocks() == 0;
    if (!good)
        std::fprintf(stderr, "editor-host: %ld of %ld blocks failed to process\n", player->failedBlocks(),
                     player->blocksPlayed());
    std::fflush(stderr);
    player.reset();
    return good;
}

// An ending signal (SIGINT, SIGTERM, SIGHUP) that asks editor-host to close its instances and end by it.
volatile std::sig_atomic_t endingSignal = 0;

void onEndingSignal(int signal)
{
    endingSignal = signal; // the handler is reset by the signal: a second one ends the process at once
}

void catchEndingSignals()
{
    struct sigaction action{};
    action.sa_handler = &onEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// Runs the loop for about `milliseconds`, or until an ending signal arrives.
void runFor(HostFrame& frame, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (endingSignal == 0 && std::chrono::steady_clock::now() < end)
        frame.runOnce(10);
}

// What --release-at-exit lets go from its exit handler.
IPlugView* lateView = nullptr;
PluginBundle* lateBundle = nullptr;

void releaseLate()
{
    if (lateView == nullptr)
        return;
    stopPlayer(); // the audio thread never plays into an effect that goes
    lateView->removed();
    lateView->setFrame(nullptr);
    lateView->release();
    lateView = nullptr;
    if (lateBundle != nullptr)
        lateBundle->closeController();
    std::printf("editor-host: the view was released at exit\n");
    std::fflush(stdout);
    stopXvfb(); // the private server of a run without a display
}

// Asks for a second view of the effect and attaches it to a window of its own; prints what happened.
void openSecondView(Vst::IEditController* controller, const std::string& sizing)
{
    IPlugView* second = controller->createView("editor");
    if (second == nullptr) {
        std::printf("editor-host: a second view was refused\n");
        return;
    }
    HostFrame frame;
    frame.setSizing(sizing);
    frame.view = second;
    second->setFrame(&frame);
    ViewRect size{};
    second->getSize(&size);
    HostWindow window(std::max(1, size.right - size.left), std::max(1, size.bottom - size.top), "second view");
    frame.display = window.display;
    frame.window = window.window;
    const bool attached = window.valid() &&
                          second->attached(window.parentHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
    if (attached)
        runFor(frame, 200);
    std::printf("editor-host: a second view %s\n", attached ? "opened" : "failed to attach");
    frame.view = nullptr;
    second->removed();
    second->setFrame(nullptr);
    second->release();
}

constexpr double kPlayRate = 48000.0;

// The view's size: at the host's scale when one is given.
ViewRect sizeAtScale(IPlugView* view, float scale)
{
    if (scale > 0.0f) {
        void* obj = nullptr;
        if (view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj) == kResultOk) {
            static_cast<IPlugViewContentScaleSupport*>(obj)->setContentScaleFactor(scale);
            static_cast<IPlugViewContentScaleSupport*>(obj)->release();
        }
    }
    ViewRect size{};
    view->getSize(&size);
    return size;
}

// The size of a window in pixels, 0 x 0 when it cannot be read.
std::pair<int, int> windowSize(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes))
        return {0, 0};
    return {attributes.width, attributes.height};
}

// A further instance of the effect with its editor open in a window of its own, served by the run loop
// of the first window's frame. Its frame sizes the window at once (onsize).
struct OtherEditor
{
    int number = 0;
    std::unique_ptr<PluginBundle> bundle;
    std::unique_ptr<HostFrame> frame;
    std::unique_ptr<HostWindow> window;
    IPlugView* view = nullptr;
    bool closeRequested = false; // by the window manager

    // Its window was closed or its connection lost: the instance is to go.
    bool closing() const { return closeRequested || window->connectionLost(); }

    OtherEditor() = default;
    OtherEditor(const OtherEditor&) = delete;
    OtherEditor& operator=(const OtherEditor&) = delete;
    ~OtherEditor()
    {
        if (view != nullptr) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        if (bundle)
            bundle->closeController();
    }
};

// Opens the editor of a new instance of the bundle's effect; null (with the reason printed) on failure.
std::unique_ptr<OtherEditor> openOtherEditor(const std::string& bundlePath, HostApplication& context,
                                             HostFrame& loop, float scale, int number)
{
    auto other = std::make_unique<OtherEditor>();
    other->number = number;
    other->bundle = std::make_unique<PluginBundle>(bundlePath);
    Vst::IEditController* controller =
        other->bundle->error().empty() ? other->bundle->openController(&context) : nullptr;
    if (controller == nullptr || (other->view = controller->createView("editor")) == nullptr) {
        std::fprintf(stderr, "editor-host: instance %d has no editor\n", number);
        return nullptr;
    }
    other->frame = std::make_unique<HostFrame>();
    other->frame->sharedRunLoop = &loop;
    other->view->setFrame(other->frame.get());
    const ViewRect size = sizeAtScale(other->view, scale);
    const std::string title = "editor-host " + std::to_string(number);
    other->window = std::make_unique<HostWindow>(std::max(1, size.right - size.left),
                                                 std::max(1, size.bottom - size.top), title.c_str());
    other->frame->display = other->window->display;
    other->frame->window = other->window->window;
    other->frame->onHostEvent = [self = other.get()](XEvent& event) {
        self->closeRequested = self->closeRequested || self->window->isCloseRequest(event);
    };
    if (!other->window->valid() ||
        other->view->attached(other->window->parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        std::fprintf(stderr, "editor-host: the editor of instance %d could not be attached\n", number);
        return nullptr;
    }
    return other;
}

// Raises the editor's window, lets the loop run so that it draws what was uncovered, and prints whether
// its window shows anything but the host window's background.
void reportDrawing(OtherEditor& other, HostFrame& loop, int number)
{
    HostWindow& window = *other.window;
    XRaiseWindow(window.display, window.window);
    XSync(window.display, False);
    runFor(loop, 300);
    const auto children = window.children();
    int width = 0, height = 0;
    const auto pixels = window.capture(window.window, width, height);
    const auto drawn = std::count_if(pixels.begin(), pixels.end(),
                                     [](std::uint32_t p) { return (p & 0xFFFFFF) != kHostBackground; });
    std::printf("editor-host: instance %d %s\n", number,
                !children.empty() && drawn > 0 ? "draws" : "shows nothing");
}

int run(const std::string& bundlePath, const std::string& screenshot, double after, float scale, bool play,
        const std::string& sizing, bool secondView, bool releaseAtExit, bool startServer, int instances)
{
    PluginBundle bundle(bundlePath);
    if (!bundle.error().empty()) {
        std::fprintf(stderr, "editor-host: %s\n", bundle.error().c_str());
        return 1;
    }
    HostApplication context;
    Vst::IEditController* controller = bundle.openController(&context);
    if (controller == nullptr) {
        std::fprintf(stderr, "editor-host: the bundle offers no audio effect that starts\n");
        return 1;
    }
    // Processing starts before the editor opens, as in a host whose transport already runs.
    if (play) {
        if (bundle.openedProcessor() == nullptr) {
            std::fprintf(stderr, "editor-host: the effect has no audio processor to play\n");
            return 1;
        }
        player = std::make_unique<AudioPlayer>(*bundle.openedComponent(), *bundle.openedProcessor(),
                                               hqz::tools::dryTestSignal(kPlayRate), kPlayRate, kPlayBlock);
        if (!player->start()) {
            std::fprintf(stderr, "editor-host: cannot play: %s\n", player->error().c_str());
            return 1;
        }
    }
    IPlugView* view = controller->createView("editor");
    if (view == nullptr) {
        std::fprintf(stderr, "editor-host: this plug-in has no editor\n");
        return 1;
    }
    if (startServer) {
        // The private server's screen holds the whole window: the editor's size is read from a view that
        // is never attached (made without a display; it lets its editor go), then the editor starts anew.
        const ViewRect probed = sizeAtScale(view, scale);
        view->release();
        const std::string server = startXvfb(std::max(1920, probed.right - probed.left + 64),
                                             std::max(1200, probed.bottom - probed.top + 64));
        if (server.empty()) {
            std::fprintf(stderr, "editor-host: no display and Xvfb could not be started\n");
            stopPlayer();
            bundle.closeController();
            return 1;
        }
        std::printf("editor-host: private X server %s\n", server.c_str());
        std::fflush(stdout);
        if ((view = controller->createView("editor")) == nullptr) {
            std::fprintf(stderr, "editor-host: the editor could not be made again\n");
            stopPlayer();
            bundle.closeController();
            return 1;
        }
    }
    int status = 0;
    {
        HostFrame frame; // the run loop of every instance: it outlives their views
        std::unique_ptr<HostWindow> window;
        std::vector<std::unique_ptr<OtherEditor>> others;
        bool attached = false;
        // Ends the first instance: its audio first, then its editor, its effect and its window. The frame
        // stays the run loop of the others.
        const auto closeFirst = [&] {
            if (!stopPlayer())
                status = status == 0 ? 1 : status;
            if (view != nullptr) {
                if (attached)
                    view->removed();
                frame.view = nullptr;
                view->setFrame(nullptr);
                view->release();
                view = nullptr;
            }
            bundle.closeController();
            frame.display = nullptr;
            frame.window = 0;
            window.reset();
        };
        frame.setSizing(sizing);
        frame.view = view;
        view->setFrame(&frame);
        const ViewRect size = sizeAtScale(view, scale);
        window = std::make_unique<HostWindow>(std::max(1, size.right - size.left),
                                              std::max(1, size.bottom - size.top), "editor-host");
        if (!window->valid()) {
            std::fprintf(stderr, "editor-host: no X display\n");
            status = 1;
        } else {
            frame.display = window->display;
            frame.window = window->window;
            if (view->attached(window->parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
                std::fprintf(stderr, "editor-host: the editor could not be attached\n");
                status = 1;
            } else {
                attached = true;
                for (int n = 2; n <= instances && status == 0; ++n) {
                    others.push_back(openOtherEditor(bundlePath, context, frame, scale, n));
                    if (!others.back())
                        status = 1;
                }
            }
            if (status != 0) {
                // reported above
            } else if (!screenshot.empty()) {
                runFor(frame, static_cast<int>(after * 1000.0));
                for (std::size_t n = 0; n < others.size() && endingSignal == 0; ++n)
                    reportDrawing(*others[n], frame, static_cast<int>(n) + 2);
                XRaiseWindow(window->display, window->window);
                XSync(window->display, False);
                if (!others.empty())
                    runFor(frame, 300);
                ViewRect reported{};
                view->getSize(&reported);
                const auto host = windowSize(window->display, window->window);
                const auto children = window->children();
                const auto editor = windowSize(window->display, children.empty() ? 0 : children.front());
                std::printf("editor-host: host window %d x %d, getSize %d x %d, editor window %d x %d\n", host.first,
                            host.second, reported.right - reported.left, reported.bottom - reported.top,
                            editor.first, editor.second);
                int width = 0, height = 0;
                const auto pixels = window->capture(window->window, width, height);
                if (!writePng(screenshot, pixels, width, height)) {
                    std::fprintf(stderr, "editor-host: cannot write %s\n", screenshot.c_str());
                    status = 1;
                } else {
                    std::printf("%s: %d x %d\n", screenshot.c_str(), width, height);
                }
                if (secondView)
                    openSecondView(controller, sizing);
                if (releaseAtExit && status == 0 && endingSignal == 0) {
                    // Everything stays as it is; the exit handler lets the view go.
                    std::fflush(stdout);
                    lateView = view;
                    lateBundle = &bundle;
                    std::exit(0);
                }
            } else {
                // Each window closes its own instance, when the window manager asks or its connection is
                // lost; the last one ends the loop.
                bool firstClosing = false;
                frame.onHostEvent = [&](XEvent& event) {
                    firstClosing = firstClosing || (window && window->isCloseRequest(event));
                };
                const auto closed = [](int number, bool lost) {
                    std::printf("editor-host: instance %d closed%s\n", number,
                                lost ? " (its X connection was lost)" : "");
                    std::fflush(stdout);
                };
                while ((view != nullptr || !others.empty()) && endingSignal == 0) {
                    frame.runOnce(10);
                    for (auto& other : others)
                        other->frame->readHostWindow();
                    if (view != nullptr && (firstClosing || window->connectionLost())) {
                        const bool lost = window->connectionLost();
                        closeFirst();
                        closed(1, lost);
                    }
                    for (auto other = others.begin(); other != others.end();) {
                        if (!(*other)->closing()) {
                            ++other;
                            continue;
                        }
                        const int number = (*other)->number;
                        const bool lost = (*other)->window->connectionLost();
                        other = others.erase(other);
                        closed(number, lost);
                    }
                }
            }
        }
        if (endingSignal != 0) {
            // Every instance closes as its window would have it: the audio first.
            const int signal = endingSignal;
            const bool first = view != nullptr;
            closeFirst();
            if (first)
                std::printf("editor-host: instance 1 closed (signal %d)\n", signal);
            while (!others.empty()) {
                const int number = others.front()->number;
                others.erase(others.begin());
                std::printf("editor-host: instance %d closed (signal %d)\n", number, signal);
            }
            std::fflush(stdout);
        }
        others.clear(); // their views leave the loop before it goes
        closeFirst();
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all, so that it runs after every static object's destructor.
    std::atexit(&releaseLate);
    if (argc < 2)
        return usage();
    std::string bundle = argv[1];
    std::string screenshot;
    double after = 1.0;
    float scale = 0.0f;
    bool play = false;
    std::string sizing = "onsize";
    bool secondView = false;
    bool releaseAtExit = false;
    int instances = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--play" || option == "--second-view" || option == "--release-at-exit") {
            play = play || option == "--play";
            secondView = secondView || option == "--second-view";
            releaseAtExit = releaseAtExit || option == "--release-at-exit";
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (option == "--screenshot")
            screenshot = argv[++i];
        else if (option == "--after")
            after = std::atof(argv[++i]);
        else if (option == "--scale")
            scale = static_cast<float>(std::atof(argv[++i]));
        else if (option == "--host" && HostFrame().setSizing(argv[i + 1]))
            sizing = argv[++i];
        else if (option == "--instances" && (instances = std::atoi(argv[++i])) >= 1 && instances <= 16)
            continue;
        else
            return usage();
    }
    reportXErrors();
    catchEndingSignals();
    const bool ownServer = !screenshot.empty() && std::getenv("DISPLAY") == nullptr;
    const int status = run(bundle, screenshot, after, scale, play, sizing, secondView, releaseAtExit, ownServer, instances);
    stopXvfb();
    if (const int signal = endingSignal; signal != 0) {
        // Ended by the signal, as the one who sent it expects.
        std::fflush(nullptr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}
