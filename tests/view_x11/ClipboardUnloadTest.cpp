// A host that unloads the module without calling its exit (or after an exit that was refused) while the
// process's clipboard is served: the serving thread and its window go with the library, never running in
// unloaded code, and a paste is refused at once. And a clipboard whose X connection the server dropped
// (xkill of the window that owns CLIPBOARD): the module's exit lets it go without waiting on that
// connection, and the next copy takes CLIPBOARD again on a new one.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/TestDisplay.h"
#include "tools/editor-host/EditorHost.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace editorhost;

// Waits for a SelectionNotify on `window` at most ms; false when none came.
bool selectionAnswered(Display* d, Window window, int ms, XEvent& out)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (XCheckTypedWindowEvent(d, window, SelectionNotify, &out) == True)
            return true;
        ::poll(nullptr, 0, 5);
    }
    return false;
}

TEST(ClipboardUnload, AModuleUnloadedWithoutItsExitTakesItsClipboardAlong)
{
    ASSERT_TRUE(viewtest::useTestDisplay());
    const std::filesystem::path library =
        std::filesystem::path(COPYING_EDITOR_BUNDLE) / "Contents" / "x86_64-linux" / "Copying Editor.so";
    HostWindow window(400, 300);
    ASSERT_TRUE(window.valid());
    Display* d = window.display;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);

    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory"));
    ASSERT_TRUE(entry != nullptr && getFactory != nullptr && entry(module));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, Vst::IComponent::iid.data(), &obj), kResultOk);
    auto* component = static_cast<Vst::IComponent*>(obj);
    HostApplication context;
    ASSERT_EQ(component->initialize(&context), kResultOk);
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid.data(), &obj), kResultOk);
    auto* controller = static_cast<Vst::IEditController*>(obj);
    {
        HostFrame frame;
        frame.display = d;
        frame.window = window.window;
        IPlugView* view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(window.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        for (int i = 0; i < 300 && XGetSelectionOwner(d, clipboard) == None; ++i)
            frame.runOnce(10);
        EXPECT_NE(XGetSelectionOwner(d, clipboard), None) << "the editor copied";
        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
    controller->release();
    component->terminate();
    component->release();
    factory->release();

    ASSERT_EQ(dlclose(module), 0); // no ModuleExit
    XSync(d, False);
    EXPECT_EQ(XGetSelectionOwner(d, clipboard), None) << "the clipboard went with the library";
    XConvertSelection(d, clipboard, XInternAtom(d, "UTF8_STRING", False), XInternAtom(d, "PASTED", False),
                      window.window, CurrentTime);
    XFlush(d);
    XEvent answer{};
    ASSERT_TRUE(selectionAnswered(d, window.window, 5000, answer));
    EXPECT_EQ(answer.xselection.property, None);
}

// What the child process of the lost-clipboard test does: opens the copying editor (it copies on its first
// tick), kills the client that owns CLIPBOARD from the host window's own connection, as xkill does, then
// (with copyAgain) opens the editor again, which copies again, and finally closes the editor and lets the
// module go through its exit and dlclose. Answers 0 when all went as expected, else the step that failed.
int copyLoseTheClipboardAndUnload(bool copyAgain)
{
    HostWindow window(400, 300);
    if (!window.valid())
        return 10;
    Display* d = window.display;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    auto bundle = std::make_unique<PluginBundle>(COPYING_EDITOR_BUNDLE);
    HostApplication context;
    Vst::IEditController* controller = bundle->error().empty() ? bundle->openController(&context) : nullptr;
    if (controller == nullptr)
        return 11;
    HostFrame frame;
    frame.display = d;
    frame.window = window.window;
    // Opens the editor and waits for its copy: the owner of CLIPBOARD (which has none before), or None.
    IPlugView* view = nullptr;
    const auto openAndCopy = [&]() -> Window {
        view = controller->createView("editor");
        if (view == nullptr)
            return None;
        view->setFrame(&frame);
        if (view->attached(window.parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return None;
        for (int i = 0; i < 300 && XGetSelectionOwner(d, clipboard) == None; ++i)
            frame.runOnce(10);
        return XGetSelectionOwner(d, clipboard);
    };
    const auto close = [&] {
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    };
    const Window owner = openAndCopy();
    if (owner == None)
        return 12;
    XKillClient(d, owner);
    XSync(d, False);
    for (int i = 0; i < 300 && XGetSelectionOwner(d, clipboard) != None; ++i)
        frame.runOnce(10);
    if (XGetSelectionOwner(d, clipboard) != None)
        return 13;
    frame.runFor(100); // the clipboard's thread meets the loss
    if (copyAgain) {
        close();
        if (openAndCopy() == None)
            return 14; // the copy after the loss takes CLIPBOARD again, on a new connection
    }
    close();
    std::printf("closing the module\n");
    std::fflush(stdout);
    bundle.reset(); // the controller and component go, then ModuleExit and dlclose
    std::printf("the module was closed\n");
    std::fflush(stdout);
    return 0;
}

class LostClipboard : public ::testing::TestWithParam<bool>
{
};

TEST_P(LostClipboard, TheModulesExitDoesNotWaitOnTheLostConnection)
{
    ASSERT_TRUE(viewtest::useTestDisplay());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(copyLoseTheClipboardAndUnload(GetParam()));
    // A child that waits on the lost connection never ends by itself: it is ended after a bound far
    // beyond what the steps take.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1200 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the module's exit waited on the lost clipboard connection (killed after 60 s)";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed at step " << WEXITSTATUS(status);
}

INSTANTIATE_TEST_SUITE_P(Unload, LostClipboard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterANewCopy" : "RightAfterTheLoss");
                         });

} // namespace
