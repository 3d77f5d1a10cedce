// A host that ends the process while the editor is open, as the VST 3 example host does when a second view
// is refused: its application object is a static made before the bundle is loaded, so its destructor runs
// after the bundle's own static destructors. That destructor lets go of the view, the controller and the
// component, then calls ModuleExit and unloads the bundle.
//
//   exit-with-editor-host BUNDLE EXIT_STATUS
//
// Opens the bundle's editor in a window on DISPLAY, runs it briefly, asks for a second view and, when it is
// refused, calls exit(EXIT_STATUS). The process must end with that status.

#include "tools/editor-host/EditorHost.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace editorhost;

namespace {

struct Application
{
    HostApplication context;
    HostFrame frame;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<PluginBundle> bundle;
    IPlugView* view = nullptr;

    ~Application()
    {
        if (view != nullptr) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        bundle.reset(); // the controller and component go, then ModuleExit and dlclose
        std::printf("exit-with-editor-host: released at exit\n");
        std::fflush(stdout);
    }
};

// Made before main, so before the bundle is loaded.
Application application;

int fail(const char* why)
{
    std::fprintf(stderr, "exit-with-editor-host: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: exit-with-editor-host BUNDLE EXIT_STATUS");
    const int status = std::atoi(argv[2]);
    Application& app = application;
    app.bundle = std::make_unique<PluginBundle>(argv[1]);
    if (!app.bundle->error().empty())
        return fail(app.bundle->error().c_str());
    Vst::IEditController* controller = app.bundle->openController(&app.context);
    if (controller == nullptr)
        return fail("no effect");
    app.view = controller->createView("editor");
    if (app.view == nullptr)
        return fail("no editor");
    app.view->setFrame(&app.frame);
    ViewRect size{};
    app.view->getSize(&size);
    app.window = std::make_unique<HostWindow>(std::max(1, size.right - size.left), std::max(1, size.bottom - size.top),
                                              "exit-with-editor-host");
    if (!app.window->valid())
        return fail("no X display");
    app.frame.display = app.window->display;
    app.frame.window = app.window->window;
    if (app.view->attached(app.window->parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk)
        return fail("the editor could not be attached");
    app.frame.runFor(300);

    IPlugView* second = controller->createView("editor");
    if (second != nullptr) {
        second->release();
        return fail("a second view was not refused");
    }
    std::printf("exit-with-editor-host: a second view was refused; exit(%d)\n", status);
    std::fflush(stdout);
    std::exit(status);
}
