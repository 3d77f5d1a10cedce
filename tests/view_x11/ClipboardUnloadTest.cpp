// A host that unloads the module without calling its exit (or after an exit that was refused) while the
// process's clipboard is served: the serving thread and its window go with the library, never running in
// unloaded code, and a paste is refused at once.

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/TestDisplay.h"
#include "tools/editor-host/EditorHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <filesystem>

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

} // namespace
