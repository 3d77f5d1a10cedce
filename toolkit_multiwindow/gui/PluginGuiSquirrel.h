#pragma once
// The editor object: one script machine running the compiled GUI script, which every window event is
// forwarded to (the root script function of the operation's name), and an observer of the plug-in core
// for parameter changes, posted notifications and the GUI's part of the plug-in state.
//
// Life: constructed over the script bytes; init(core, os) opens the machine, registers the host's script
// API (PluginGuiHostApi.cpp), runs the script, builds the table `params`, hands the script its saved GUI
// data, sets the scale and calls the script's init; release() saves the GUI data, stops observing, closes
// the machine and deletes the object. The script may restart itself with gui.reinit(): the restart waits
// until the script call that asked for it has returned (it closes the machine the call runs on).
//
// Threads: everything runs on the main thread, except notify(), which any thread may call:
// - codes 1, 2 and 256 call the script's sendNotification at once on the main thread while a machine
//   exists; elsewhere they go into a lock-free queue of 8192 values that the script drains each tick
//   (gui.getPostedNotifications(), ascending, each value once);
// - code 257 (save the GUI data) asks the script's saveData on the main thread; another thread gets the
//   GUI data last captured on the main thread (and the next tick captures it afresh);
// - code 258 (load the GUI data) calls the script's loadData on the main thread; from another thread
//   the load is posted to the main thread (hqz::utils::DispatchMain) and runs there unless the editor
//   is gone by then.
// No exception leaves any operation: script errors and native failures are printed through the
// machine's print function and the operation answers its default.

#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/gui/BitmapCache.h"
#include "toolkit_multiwindow/gui/FontCache.h"
#include "toolkit_multiwindow/gui/SVGCache.h"
#include "toolkit_multiwindow/gui/ScriptBuffers.h"

#include "common/utils/BoundedMpmcQueue.h"
#include "script_engine/SqApi.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hqz::utils {
class DispatchMain;
}

namespace Toolkit {

class PluginGuiSquirrel final : public PluginGuiInterface, public PluginObserver {
public:
    static constexpr std::size_t kNotificationCapacity = 8192;

    // scriptData: a compiled-script stream or script text of scriptSize bytes. With ownsScriptData the
    // bytes were allocated with new[] of char and release() deletes them.
    PluginGuiSquirrel(const void* scriptData, int scriptSize, bool ownsScriptData);
    ~PluginGuiSquirrel() override;
    PluginGuiSquirrel(const PluginGuiSquirrel&) = delete;
    PluginGuiSquirrel& operator=(const PluginGuiSquirrel&) = delete;

    // ---- PluginGuiInterface ----
    void release() override;
    bool init(PluginInterface* plugin, OSInterface* os) override;
    void* getPixels(int windowId) override;
    int getWidth(int windowId) override;
    int getHeight(int windowId) override;
    int getMinWidth(int windowId) override;
    int getMinHeight(int windowId) override;
    int getMaxWidth(int windowId) override;
    int getMaxHeight(int windowId) override;
    int getBytesPerRow(int windowId) override;
    void paint(int windowId) override;
    bool mouseDown(int windowId, int x, int y, int button) override;
    bool mouseUp(int windowId, int x, int y, int button) override;
    bool mouseMove(int windowId, int x, int y) override;
    bool mouseWheel(int windowId, int x, int y, float dx, float dy) override;
    void mouseLeave(int windowId) override;
    bool keyDown(int windowId, int keyCode) override;
    bool keyUp(int windowId, int keyCode) override;
    bool textInput(int windowId, const char* text) override;
    void modifiersChanged(int windowId) override;
    void tick() override;
    int getParameterIndexAt(int windowId, int x, int y) override;
    void closeWindow(int windowId) override;
    void setWindowGeometry(int windowId, int x, int y, int width, int height) override;
    void setWindowScale(int windowId, float scale) override;
    void setScaleFactor(float factor) override;
    void windowDestroyed(int windowId) override;
    int getWindowIds(int* ids) override;
    int getParentWindowId(int windowId) override;
    int getWindowFlags(int windowId) override;
    void getWindowTitle(int windowId, char* title) override;
    float getWindowAlpha(int windowId) override;
    int getWindowX(int windowId) override;
    int getWindowY(int windowId) override;
    bool isWindowVisible(int windowId) override;
    bool dragEnter(int windowId, int x, int y, int type, const char* data) override;
    bool dragMove(int windowId, int x, int y) override;
    bool dragLeave(int windowId) override;
    bool dragDrop(int windowId, int x, int y, int type, const char* data) override;
    bool getDragDropEnabled(int windowId) override;

    // ---- PluginObserver ----
    bool notify(int code, void* data) override;

    // Compiles (text) or loads (compiled stream, head FA FA) one script buffer and runs it with the root
    // table as this; 0 on success, -1 on failure (printed when printError). With retval the script's
    // result is left on the stack. A text starting EF BB is read as UTF-8 after a 3-byte order mark.
    static int runScriptBuffer(HSQUIRRELVM vm, const void* data, int size, bool retval, bool printError);
    // The print functions: standard output (flushed), and the plug-in's log (one info line per call).
    static void scriptPrintToStdout(HSQUIRRELVM vm, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void scriptPrintToLog(HSQUIRRELVM vm, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- for the script API (main thread) ----
    // Takes every queued notification; ascending, each value once.
    std::vector<std::int32_t> takePostedNotifications();
    // Asks for a restart once the current script call has returned; true when one is pending.
    bool requestReinit();
    // The script destroyed a window: the next tick, once the script's tick has returned, runs the
    // machine's cycle collector. A window's script objects commonly hold each other in cycles (handlers
    // that close over the widget they are connected to, linked editors), which reference counting alone
    // never frees; without this they would stay until the editor closes.
    void windowDestroyedByScript() { collectPending = true; }
    ScriptBuffers& buffers() { return scriptBuffers; }
    PluginInterface* getPlugin() const { return plugin; }
    OSInterface* getOs() const { return os; }
    HSQUIRRELVM getVm() const { return vm; }
    // The GUI data ("gui" member) last captured on the main thread; null before any.
    nlohmann::json capturedGuiData();

private:
    enum class CallStatus { NoMachine, Missing, Failed, Done };
    struct NoResult {};

    template <typename Read, typename... A>
    CallStatus callRoot(const char* name, bool reportMissing, Read&& read, const A&... args) noexcept;
    template <typename... A>
    bool boolEvent(const char* name, const A&... args) noexcept;
    template <typename... A>
    int intQuery(const char* name, int fallback, const A&... args) noexcept;
    template <typename... A>
    void voidEvent(const char* name, const A&... args) noexcept;

    bool start(PluginInterface* plugin, OSInterface* os);
    void closeMachine(bool tellCore);
    void saveGuiDataOnMainThread(nlohmann::json& guiData);
    void loadGuiDataOnMainThread(const nlohmann::json& guiData);
    void captureGuiData();
    void stopObserving();
    void runPendingReinit() noexcept;
    void print(const char* text) const noexcept;

    PluginInterface* plugin = nullptr;
    OSInterface* os = nullptr;
    HSQUIRRELVM vm = nullptr;
    const void* scriptData;
    int scriptSize;
    bool ownsScriptData;
    hqz::BoundedMpmcQueue<std::int32_t> notifications{kNotificationCapacity};
    // The process-wide typefaces, pictures and SVG documents live at least as long as the editor.
    std::shared_ptr<FontCache> fontCache = FontCache::getInstance();
    BitmapCache bitmapCache;
    SVGCache svgCache;

    ScriptBuffers scriptBuffers;
    int callDepth = 0;          // script calls in progress on the main thread
    bool reinitPending = false; // gui.reinit() asked for a restart
    bool collectPending = false; // a window was destroyed since the last collection
    std::shared_ptr<hqz::utils::DispatchMain> dispatcher;
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0); // guards loads posted to the main thread
    std::mutex guiDataMutex;
    nlohmann::json lastGuiData;                 // under guiDataMutex
    std::atomic<bool> captureRequested{false};  // a save from another thread wants fresh data
};

} // namespace Toolkit
