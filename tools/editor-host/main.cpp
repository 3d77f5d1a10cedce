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
// static objects were destroyed (as hosts that clean up at exit do).
//
//   editor-host BUNDLE [--screenshot FILE.png] [--after SECONDS] [--scale FACTOR] [--play]
//                      [--host onsize|compare|refuse] [--second-view] [--release-at-exit]

#include "tools/editor-host/AudioPlayer.h"
#include "tools/editor-host/EditorHost.h"
#include "tools/stage-render/TestSignal.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

using namespace editorhost;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: editor-host BUNDLE [--screenshot FILE.png] [--after SECONDS] [--scale FACTOR] "
                 "[--play] [--host onsize|compare|refuse] [--second-view] [--release-at-exit]\n");
    return 2;
}

// What --release-at-exit lets go from its exit handler.
IPlugView* lateView = nullptr;
PluginBundle* lateBundle = nullptr;

void releaseLate()
{
    if (lateView == nullptr)
        return;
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
        frame.runFor(200);
    std::printf("editor-host: a second view %s\n", attached ? "opened" : "failed to attach");
    frame.view = nullptr;
    second->removed();
    second->setFrame(nullptr);
    second->release();
}

constexpr double kPlayRate = 48000.0;
constexpr int kPlayBlock = 256;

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

int run(const std::string& bundlePath, const std::string& screenshot, double after, float scale, bool play,
        const std::string& sizing, bool secondView, bool releaseAtExit, bool startServer)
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
    std::unique_ptr<AudioPlayer> player;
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
            bundle.closeController();
            return 1;
        }
        std::printf("editor-host: private X server %s\n", server.c_str());
        std::fflush(stdout);
        if ((view = controller->createView("editor")) == nullptr) {
            std::fprintf(stderr, "editor-host: the editor could not be made again\n");
            bundle.closeController();
            return 1;
        }
    }
    int status = 0;
    {
        HostFrame frame;
        frame.setSizing(sizing);
        frame.view = view;
        view->setFrame(&frame);
        const ViewRect size = sizeAtScale(view, scale);
        HostWindow window(std::max(1, size.right - size.left), std::max(1, size.bottom - size.top),
                          "editor-host");
        if (!window.valid()) {
            std::fprintf(stderr, "editor-host: no X display\n");
            status = 1;
        } else {
            frame.display = window.display;
            frame.window = window.window;
            Atom deleteWindow = XInternAtom(window.display, "WM_DELETE_WINDOW", False);
            XSetWMProtocols(window.display, window.window, &deleteWindow, 1);
            if (view->attached(window.parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
                std::fprintf(stderr, "editor-host: the editor could not be attached\n");
                status = 1;
            } else if (!screenshot.empty()) {
                frame.runFor(static_cast<int>(after * 1000.0));
                ViewRect reported{};
                view->getSize(&reported);
                const auto host = windowSize(window.display, window.window);
                const auto children = window.children();
                const auto editor = windowSize(window.display, children.empty() ? 0 : children.front());
                std::printf("editor-host: host window %d x %d, getSize %d x %d, editor window %d x %d\n", host.first,
                            host.second, reported.right - reported.left, reported.bottom - reported.top,
                            editor.first, editor.second);
                int width = 0, height = 0;
                const auto pixels = window.capture(window.window, width, height);
                if (!writePng(screenshot, pixels, width, height)) {
                    std::fprintf(stderr, "editor-host: cannot write %s\n", screenshot.c_str());
                    status = 1;
                } else {
                    std::printf("%s: %d x %d\n", screenshot.c_str(), width, height);
                }
                if (secondView)
                    openSecondView(controller, sizing);
                if (releaseAtExit && status == 0) {
                    // Everything stays as it is; the exit handler lets the view go.
                    std::fflush(stdout);
                    lateView = view;
                    lateBundle = &bundle;
                    std::exit(0);
                }
                view->removed();
            } else {
                bool open = true;
                frame.onHostEvent = [&](XEvent& event) {
                    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                        open = false;
                };
                while (open)
                    frame.runOnce(10);
                view->removed();
            }
        }
        frame.view = nullptr;
        view->setFrame(nullptr);
    }
    view->release();
    if (player) {
        player->stop();
        std::fprintf(stderr, "editor-host: played %ld blocks of %d frames%s\n", player->blocksPlayed(), kPlayBlock,
                     player->realTime() ? " on a real-time thread" : "");
        if (player->failedBlocks() > 0) {
            std::fprintf(stderr, "editor-host: %ld of %ld blocks failed to process\n", player->failedBlocks(),
                         player->blocksPlayed());
            status = status == 0 ? 1 : status;
        }
    }
    bundle.closeController();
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
        else
            return usage();
    }
    reportXErrors();
    const bool ownServer = !screenshot.empty() && std::getenv("DISPLAY") == nullptr;
    const int status = run(bundle, screenshot, after, scale, play, sizing, secondView, releaseAtExit, ownServer);
    stopXvfb();
    return status;
}
