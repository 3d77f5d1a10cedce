/*
 * Runs a GUI script in a Squirrel machine and serves the host's GUI calls by calling root
 * functions of the same name in that script. start opens the machine, registers the standard
 * libraries and the host API, runs the script buffer, builds the params table, subscribes to the
 * plug-in core and calls setScaleFactor and then init. Every query and event goes through
 * callRoot, which restores the stack, counts nesting in callDepth and, once the outermost call
 * returns, runs a restart that requestReinit asked for. Notifications and GUI data from other
 * threads are queued, or kept in lastGuiData under guiDataMutex, for the main thread. release
 * tears everything down and deletes the object.
 */
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/gui/KeyNames.h"
#include "toolkit_multiwindow/gui/PluginGuiHostApi.h"
#include "toolkit_multiwindow/gui/ScriptValues.h"
#include "toolkit_multiwindow/view/DispatchMain.h"

#include "script_engine/SqCompiler.h"
#include "script_engine/SqStdAux.h"
#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdIo.h"
#include "script_engine/SqStdMath.h"
#include "script_engine/SqStdString.h"
#include "script_engine/SqStdSystem.h"
#include "script_engine/SqStream.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace Toolkit {

namespace {

// ---- script buffers ----

struct BufferFeed {
    // Read cursor shared by the three feed functions below; each of them only moves pos forward
    // and never past size.
    const unsigned char* data;
    int size;
    int pos;
};

// Chunk reader for sq_readclosure: it copies at most n bytes and returns -1 once nothing is left.
// Example: with size 10, pos 8 and n 4 it copies 2 bytes and sets pos to 10, and the next call
// returns -1.
SQInteger readBuffer(SQUserPointer up, SQUserPointer out, SQInteger n)
{
    auto* feed = static_cast<BufferFeed*>(up);
    const int left = feed->size - feed->pos;
    if (left <= 0)
        return -1;
    const int count = n < left ? static_cast<int>(n) : left;
    if (count > 0)
        std::memcpy(out, feed->data + feed->pos, static_cast<std::size_t>(count));
    feed->pos += count;
    return count;
}

// Plain byte feed for the compiler: each byte is returned as 0 to 255, and 0 ends the text, so an
// embedded zero byte also ends it.
SQInteger byteFeed(SQUserPointer up)
{
    auto* feed = static_cast<BufferFeed*>(up);
    if (feed->pos >= feed->size)
        return 0;
    return feed->data[feed->pos++];
}

// One code point per call; a bad lead byte or a sequence cut short by the end ends the text.
SQInteger utf8Feed(SQUserPointer up)
{
    // UTF-8 sequence length by the top four bits of the lead byte: continuation bytes (0x8 to 0xB)
    // give 0, which ends the text; masks[length] keeps the payload bits of the lead. Example: C3
    // A9 gives length 2, then 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    static const int lengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
    static const unsigned char masks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    auto* feed = static_cast<BufferFeed*>(up);
    if (feed->pos >= feed->size)
        return 0;
    const unsigned char lead = feed->data[feed->pos++];
    if (lead < 0x80)
        return lead;
    const int length = lengths[lead >> 4];
    if (length == 0)
        return 0;
    SQInteger c = lead & masks[length];
    for (int i = 1; i < length; ++i) {
        if (feed->pos >= feed->size)
            return 0;
        c = (c << 6) | (feed->data[feed->pos++] & 0x3F);
    }
    return c;
}

// Pops the error it pushed, so the caller's stack is left as it was.
std::string lastErrorText(HSQUIRRELVM vm)
{
    sq_getlasterror(vm);
    std::string text;
    const SQChar* s = nullptr;
    if (sq_gettype(vm, -1) == OT_STRING && sq_getstring(vm, -1, &s) == SQ_OK)
        text = s;
    else
        text = "unknown script error";
    sq_pop(vm, 1);
    return text;
}

// ---- arguments of script calls ----
void pushArgument(HSQUIRRELVM vm, int i) { sq_pushinteger(vm, i); }
// Overloads picked by callRoot's fold expression, so the C++ argument type decides the script
// type; a null C string arrives as null.
void pushArgument(HSQUIRRELVM vm, float f) { sq_pushfloat(vm, f); }
void pushArgument(HSQUIRRELVM vm, const char* s)
{
    if (s == nullptr)
        sq_pushnull(vm);
    else
        sq_pushstring(vm, s, -1);
}
void pushArgument(HSQUIRRELVM vm, const nlohmann::json& j) { pushJsonToSquirrel(vm, j); }

// Reads the call result, which callRoot leaves on top of the stack.
bool truthAt(HSQUIRRELVM vm) { return boolFromSquirrel(vm, -1); }

} // namespace

// ---- construction and lifetime ----

PluginGuiSquirrel::PluginGuiSquirrel(const void* data, int size, bool owns)
    : scriptData(data), scriptSize(size), ownsScriptData(owns), dispatcher(hqz::utils::DispatchMain::getInstance())
{
}

// Teardown lives in release, which ends with delete this.
PluginGuiSquirrel::~PluginGuiSquirrel() = default;

// Without a machine the text goes straight to stdout; with one, it goes through the machine's
// print function, and nothing is printed if none is set.
void PluginGuiSquirrel::print(const char* text) const noexcept
{
    if (vm == nullptr) {
        scriptPrintToStdout(nullptr, "%s", text);
        return;
    }
    if (SQPRINTFUNCTION pf = sq_getprintfunc(vm))
        pf(vm, "%s", text);
}

// No exception leaves init: any failure is printed and reported as false.
bool PluginGuiSquirrel::init(PluginInterface* newPlugin, OSInterface* newOs)
{
    ++callDepth; // a restart asked for while starting waits for the next event
    bool started = false;
    try {
        started = start(newPlugin, newOs);
    } catch (const std::exception& e) {
        print(e.what());
        print("\n");
    } catch (const char* text) {
        print(text ? text : "init failed");
        print("\n");
    } catch (...) {
        print("init failed\n");
    }
    --callDepth;
    return started;
}

bool PluginGuiSquirrel::start(PluginInterface* newPlugin, OSInterface* newOs)
{
    // Without an OS view nothing changes, not even plugin and os.
    if (newOs == nullptr)
        return false;
    plugin = newPlugin;
    os = newOs;
    // The old machine is closed with a null machine in guiDestroy.
    if (vm != nullptr)
        closeMachine(false);

    HSQUIRRELVM v = sq_open(1024, 1048576, 1048576);
    if (v == nullptr) {
        scriptPrintToStdout(nullptr, "Script execution error!\n");
        return false;
    }
    sq_setprintfunc(v, &scriptPrintToStdout);
    sq_pushroottable(v); // stays below everything that follows
    // A failed library registration closes the new machine before vm is set, so the object is left
    // without any machine.
    if (sqstd_register_bloblib(v) != SQ_OK || sqstd_register_iolib(v) != SQ_OK ||
        sqstd_register_systemlib(v) != SQ_OK || sqstd_register_mathlib(v) != SQ_OK ||
        sqstd_register_stringlib(v) != SQ_OK) {
        sq_close(v);
        scriptPrintToStdout(nullptr, "Script execution error!\n");
        return false;
    }
    sqstd_seterrorhandlers(v);
    // Lets native callbacks find this object from the machine.
    sq_setforeignptr(v, this);

    // The host API and the main script run on the local v while vm is still null, so callRoot
    // answers NoMachine during the main script.
    try {
        registerHostApi(v, *this);
        if (scriptData != nullptr && runScriptBuffer(v, scriptData, scriptSize, false, true) != 0)
            throw std::runtime_error("Script execution error!");
    } catch (const std::exception& e) {
        scriptPrintToStdout(v, "%s\n", e.what());
        // Same order as closeMachine: references are released before the machine closes.
        scriptBuffers.releaseScriptReferences(v);
        sq_close(v);
        return false;
    }
    vm = v;

    if (plugin != nullptr) {
        // These observers are added before the parameter script runs; the save and load observers
        // are added only after it.
        for (int code : {kParameterEditing, kParameterValueChanged, kGuiNotification})
            plugin->addObserver(this, code);
        plugin->handleRequest("registerSquirrel", vm);
        // Builds one line per parameter, for example params["gain"] := Parameter(0); a null id
        // gives an empty key. A failing run is only printed and start goes on.
        std::string params = "params := {};\n\n";
        const int count = plugin->getParameterCount();
        for (int i = 0; i < count; ++i) {
            const char* id = plugin->getParameterId(i);
            params += "params[\"" + std::string(id ? id : "") + "\"] := Parameter(" + std::to_string(i) + ");\n";
        }
        if (runScriptBuffer(vm, params.data(), static_cast<int>(params.size()), false, true) != 0)
            print("Parameter script execution error!\n");
        for (int code : {kSaveGuiData, kLoadGuiData})
            plugin->addObserver(this, code);
        // The core's current GUI data goes through notify as if it were a load, so on the main
        // thread the script's loadData sees it right away.
        if (auto* core = dynamic_cast<AudioPluginBase*>(plugin)) {
            nlohmann::json guiData = core->getGuiData();
            notify(kLoadGuiData, &guiData);
        }
    }

    // init runs only after setScaleFactor exists and succeeds; a missing setScaleFactor prints an
    // error and skips init, yet start still returns true.
    if (callRoot("setScaleFactor", true, NoResult{}, os->getSystemScale()) == CallStatus::Done)
        callRoot("init", true, NoResult{});

    if (plugin != nullptr)
        plugin->handleRequest("guiCreate", vm);
    return true;
}

// The core gets the machine in guiDestroy only when tellCoreWithMachine is set; after that the
// references are dropped, garbage is collected and the machine is closed.
void PluginGuiSquirrel::closeMachine(bool tellCoreWithMachine)
{
    if (vm == nullptr)
        return;
    if (plugin != nullptr)
        plugin->handleRequest("guiDestroy", tellCoreWithMachine ? vm : nullptr);
    scriptBuffers.releaseScriptReferences(vm);
    sq_collectgarbage(vm);
    sq_close(vm);
    vm = nullptr;
}

// The GUI state is written into the core's GUI data through a save notification before every
// observer is removed.
void PluginGuiSquirrel::stopObserving()
{
    if (plugin == nullptr)
        return;
    if (auto* core = dynamic_cast<AudioPluginBase*>(plugin))
        notify(kSaveGuiData, &core->getGuiData());
    plugin->removeObserver(this, kObserverAllCodes);
}

// Teardown errors are swallowed so that the script data is still freed and the object deleted;
// nothing may touch this object afterwards.
void PluginGuiSquirrel::release()
{
    try {
        stopObserving();
        closeMachine(true);
    } catch (...) {
    }
    if (ownsScriptData && scriptData != nullptr) {
        delete[] static_cast<const char*>(scriptData);
        scriptData = nullptr;
        scriptSize = 0;
    }
    delete this;
}

// Only sets the flag. The restart waits for runPendingReinit, because callRoot still uses the
// machine's stack after the script returns.
bool PluginGuiSquirrel::requestReinit()
{
    reinitPending = true;
    return true;
}

// callDepth is 0 only when no script call is active. The flag is cleared first, so a restart asked
// for again during init is kept for later, and init closes the old machine through start.
void PluginGuiSquirrel::runPendingReinit() noexcept
{
    if (callDepth != 0 || !reinitPending)
        return;
    reinitPending = false;
    try {
        stopObserving();
    } catch (...) {
    }
    init(plugin, os);
}

// ---- script calls ----

template <typename Read, typename... A>
PluginGuiSquirrel::CallStatus PluginGuiSquirrel::callRoot(const char* name, bool reportMissing, Read&& read,
                                                          const A&... args) noexcept
{
    if (vm == nullptr)
        return CallStatus::NoMachine;
    // NoResult means the call pushes no result and read is never used.
    constexpr bool wantsResult = !std::is_same_v<std::decay_t<Read>, NoResult>;
    HSQUIRRELVM v = vm;
    // Saved so that the settop below drops the root table, the function and any result on every
    // path.
    const SQInteger top = sq_gettop(v);
    CallStatus status = CallStatus::Failed;
    ++callDepth;
    try {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // Raw lookup in the root table only; a root slot holding null counts as missing.
        if (sq_rawget(v, -2) != SQ_OK || sq_gettype(v, -1) == OT_NULL) {
            if (reportMissing) {
                const std::string text = std::string("Script error: Function ") + name + "() not found!\n";
                print(text.c_str());
            }
            status = CallStatus::Missing;
        } else {
            sq_pushroottable(v);
            (pushArgument(v, args), ...);
            // The root table is passed as this, so mouseDown with four ints passes five
            // parameters.
            if (sq_call(v, SQInteger(1 + sizeof...(A)), wantsResult ? SQTrue : SQFalse, SQTrue) != SQ_OK) {
                print((lastErrorText(v) + "\n").c_str());
            } else {
                // read runs only after a successful call, with the result at -1.
                if constexpr (wantsResult)
                    read(v);
                status = CallStatus::Done;
            }
        }
    } catch (const std::exception& e) {
        print((std::string(e.what()) + "\n").c_str());
        status = CallStatus::Failed;
    } catch (...) {
        print("native exception\n");
        status = CallStatus::Failed;
    }
    sq_settop(v, top);
    --callDepth;
    // Runs after the decrement, so a restart asked for by the script happens once the outermost
    // call ends; v is not used after this point.
    runPendingReinit();
    return status;
}

template <typename... A>
bool PluginGuiSquirrel::boolEvent(const char* name, const A&... args) noexcept
{
    // A missing or failing function gives false.
    bool result = false;
    callRoot(name, true, [&](HSQUIRRELVM v) { result = truthAt(v); }, args...);
    return result;
}

template <typename... A>
int PluginGuiSquirrel::intQuery(const char* name, int fallback, const A&... args) noexcept
{
    // A missing or failing function gives the fallback.
    int result = fallback;
    callRoot(name, true, [&](HSQUIRRELVM v) { result = intFromSquirrel(v, -1); }, args...);
    return result;
}

template <typename... A>
void PluginGuiSquirrel::voidEvent(const char* name, const A&... args) noexcept
{
    callRoot(name, true, NoResult{}, args...);
}

// ---- queries and events ----

void* PluginGuiSquirrel::getPixels(int windowId)
{
    // Null unless the script returns a userpointer.
    void* pixels = nullptr;
    callRoot("getPixels", true, [&](HSQUIRRELVM v) {
        if (sq_gettype(v, -1) == OT_USERPOINTER)
            sq_getuserpointer(v, -1, &pixels);
    }, windowId);
    return pixels;
}

// A missing or failing function gives 0 for all of these size queries.
int PluginGuiSquirrel::getWidth(int windowId) { return intQuery("getWidth", 0, windowId); }
int PluginGuiSquirrel::getHeight(int windowId) { return intQuery("getHeight", 0, windowId); }
int PluginGuiSquirrel::getMinWidth(int windowId) { return intQuery("getMinWidth", 0, windowId); }
int PluginGuiSquirrel::getMinHeight(int windowId) { return intQuery("getMinHeight", 0, windowId); }
int PluginGuiSquirrel::getMaxWidth(int windowId) { return intQuery("getMaxWidth", 0, windowId); }
int PluginGuiSquirrel::getMaxHeight(int windowId) { return intQuery("getMaxHeight", 0, windowId); }
int PluginGuiSquirrel::getBytesPerRow(int windowId) { return intQuery("getBytesPerRow", 0, windowId); }
void PluginGuiSquirrel::paint(int windowId) { voidEvent("paint", windowId); }

bool PluginGuiSquirrel::mouseDown(int windowId, int x, int y, int button)
{
    return boolEvent("mouseDown", windowId, x, y, button);
}

bool PluginGuiSquirrel::mouseUp(int windowId, int x, int y, int button)
{
    return boolEvent("mouseUp", windowId, x, y, button);
}

bool PluginGuiSquirrel::mouseMove(int windowId, int x, int y) { return boolEvent("mouseMove", windowId, x, y); }

bool PluginGuiSquirrel::mouseWheel(int windowId, int x, int y, float dx, float dy)
{
    return boolEvent("mouseWheel", windowId, x, y, dx, dy);
}

void PluginGuiSquirrel::mouseLeave(int windowId) { voidEvent("mouseLeave", windowId); }

bool PluginGuiSquirrel::keyDown(int windowId, int keyCode)
{
    // The script receives a key name, not the numeric code.
    return boolEvent("keyDown", windowId, keyCodeToName(keyCode));
}

bool PluginGuiSquirrel::keyUp(int windowId, int keyCode) { return boolEvent("keyUp", windowId, keyCodeToName(keyCode)); }

bool PluginGuiSquirrel::textInput(int windowId, const char* text) { return boolEvent("textInput", windowId, text); }
void PluginGuiSquirrel::modifiersChanged(int windowId) { voidEvent("modifiersChanged", windowId); }

void PluginGuiSquirrel::tick()
{
    voidEvent("tick");
    // The flag is set by a save notification from another thread; exchange clears it, and the
    // capture refreshes lastGuiData for the next such save.
    if (vm != nullptr && captureRequested.exchange(false))
        captureGuiData();
    // Outside every script call, so that nothing on the machine's stack keeps a closed window alive.
    if (vm != nullptr && collectPending && callDepth == 0) {
        collectPending = false;
        try {
            sq_collectgarbage(vm);
        } catch (...) {
            print("native exception\n");
        }
    }
}

int PluginGuiSquirrel::getParameterIndexAt(int windowId, int x, int y)
{
    // No machine gives 0, while a missing or failing function gives -1.
    if (vm == nullptr)
        return 0;
    return intQuery("getParameterIndexAt", -1, windowId, x, y);
}

void PluginGuiSquirrel::closeWindow(int windowId) { voidEvent("closeWindow", windowId); }

void PluginGuiSquirrel::setWindowGeometry(int windowId, int x, int y, int width, int height)
{
    voidEvent("setWindowGeometry", windowId, x, y, width, height);
}

void PluginGuiSquirrel::setWindowScale(int windowId, float scale) { voidEvent("setWindowScale", windowId, scale); }
void PluginGuiSquirrel::setScaleFactor(float factor) { voidEvent("setScaleFactor", factor); }
void PluginGuiSquirrel::windowDestroyed(int windowId) { voidEvent("windowDestroyed", windowId); }

// ids must have room for kMaxWindowIds entries. A result that is not an array gives 0, and the
// loop stops at the first element it cannot get.
int PluginGuiSquirrel::getWindowIds(int* ids)
{
    int count = 0;
    callRoot("getWindowIds", true, [&](HSQUIRRELVM v) {
        if (sq_gettype(v, -1) != OT_ARRAY)
            return;
        const SQInteger array = sq_gettop(v);
        const SQInteger size = sq_getsize(v, array);
        for (SQInteger i = 0; i < size && static_cast<std::size_t>(count) < kMaxWindowIds; ++i) {
            sq_pushinteger(v, i);
            if (sq_rawget(v, array) != SQ_OK)
                break;
            ids[count++] = intFromSquirrel(v, -1);
            sq_pop(v, 1);
        }
    });
    return count;
}

int PluginGuiSquirrel::getParentWindowId(int windowId) { return intQuery("getParentWindowId", 0, windowId); }
int PluginGuiSquirrel::getWindowFlags(int windowId) { return intQuery("getWindowFlags", 0, windowId); }

void PluginGuiSquirrel::getWindowTitle(int windowId, char* title)
{
    // title must have room for kWindowTitleCapacity characters; a missing function clears it.
    const CallStatus status = callRoot("getWindowTitle", true, [&](HSQUIRRELVM v) {
        const std::string text = stringFromSquirrel(v, -1);
        copyText(text.c_str(), title, kWindowTitleCapacity);
    }, windowId);
    if (status == CallStatus::Missing)
        title[0] = '\0';
}

float PluginGuiSquirrel::getWindowAlpha(int windowId)
{
    // Only a numeric result replaces the default of 0.
    float alpha = 0.0f;
    callRoot("getWindowAlpha", true, [&](HSQUIRRELVM v) {
        const SQObjectType type = sq_gettype(v, -1);
        if (type == OT_INTEGER || type == OT_FLOAT)
            alpha = floatFromSquirrel(v, -1);
    }, windowId);
    return alpha;
}

int PluginGuiSquirrel::getWindowX(int windowId) { return intQuery("getWindowX", 0, windowId); }
int PluginGuiSquirrel::getWindowY(int windowId) { return intQuery("getWindowY", 0, windowId); }
bool PluginGuiSquirrel::isWindowVisible(int windowId) { return boolEvent("isWindowVisible", windowId); }

bool PluginGuiSquirrel::dragEnter(int windowId, int x, int y, int type, const char* data)
{
    return boolEvent("dragEnter", windowId, x, y, type, data);
}

bool PluginGuiSquirrel::dragMove(int windowId, int x, int y) { return boolEvent("dragMove", windowId, x, y); }
bool PluginGuiSquirrel::dragLeave(int windowId) { return boolEvent("dragLeave", windowId); }

bool PluginGuiSquirrel::dragDrop(int windowId, int x, int y, int type, const char* data)
{
    return boolEvent("dragDrop", windowId, x, y, type, data);
}

bool PluginGuiSquirrel::getDragDropEnabled(int windowId) { return boolEvent("getDragDropEnabled", windowId); }

// ---- notifications and GUI data ----

bool PluginGuiSquirrel::notify(int code, void* data)
{
    try {
        switch (code) {
        case kParameterEditing:
        case kParameterValueChanged:
        case kGuiNotification: {
            if (data == nullptr)
                return true;
            // Packs the code into the upper 16 bits and the int from data into the lower 16, for
            // example (code << 16) | 5 for index 5.
            const auto value = static_cast<std::int32_t>((static_cast<std::uint32_t>(code) << 16) |
                                                         static_cast<std::uint32_t>(*static_cast<int*>(data)));
            // Off the main thread the value is only queued. On the main thread with a machine it
            // is delivered at once, with the missing-function message printed here.
            if (!hqz::utils::isMainThread()) {
                notifications.tryEnqueue(value); // a full queue drops the value
            } else if (vm != nullptr) {
                if (callRoot("sendNotification", false, NoResult{}, static_cast<int>(value)) == CallStatus::Missing)
                    scriptPrintToStdout(vm, "Script error: Function sendNotification() not found!\n");
            } else if (!notifications.tryEnqueue(value)) {
                std::fputs("Could not queue notification. Queue full?\n", stderr);
            }
            return true;
        }
        case kSaveGuiData: {
            if (data == nullptr)
                return true;
            auto& guiData = *static_cast<nlohmann::json*>(data);
            // Off the main thread the script is not called: the last known GUI data is used, and
            // tick is asked to capture fresh data.
            if (hqz::utils::isMainThread()) {
                saveGuiDataOnMainThread(guiData);
            } else {
                captureRequested = true;
                std::lock_guard<std::mutex> lock(guiDataMutex);
                // With no data kept yet, guiData is left unchanged.
                if (!lastGuiData.is_null()) {
                    if (!guiData.is_object())
                        guiData = nlohmann::json::object();
                    guiData["gui"] = lastGuiData;
                }
            }
            return true;
        }
        case kLoadGuiData: {
            if (data == nullptr)
                return true;
            const auto& guiData = *static_cast<const nlohmann::json*>(data);
            if (hqz::utils::isMainThread()) {
                loadGuiDataOnMainThread(guiData);
            } else if (guiData.is_object() && guiData.contains("gui")) {
                nlohmann::json gui = guiData["gui"];
                {
                    std::lock_guard<std::mutex> lock(guiDataMutex);
                    lastGuiData = gui;
                }
                std::weak_ptr<const void> guard = lifeToken;
                dispatcher->dispatchFunction(
                    [this, loaded = nlohmann::json{{"gui", std::move(gui)}}] { loadGuiDataOnMainThread(loaded); },
                    false, guard);
            }
            return true;
        }
        // Only unknown codes give false; known codes give true even when handling throws.
        default:
            return false;
        }
    } catch (const std::exception& e) {
        scriptPrintToStdout(nullptr, "%s\n", e.what());
        return true;
    } catch (...) {
        return true;
    }
}

// saveData is optional. A null result, whether from a missing function, a failure or the script
// returning null, leaves both guiData and lastGuiData untouched, while a guiData that is not an
// object is replaced by an empty object first.
void PluginGuiSquirrel::saveGuiDataOnMainThread(nlohmann::json& guiData)
{
    nlohmann::json saved;
    callRoot("saveData", false, [&](HSQUIRRELVM v) { saved = jsonFromSquirrel(v, -1); });
    if (saved.is_null())
        return;
    if (!guiData.is_object())
        guiData = nlohmann::json::object();
    guiData["gui"] = saved;
    std::lock_guard<std::mutex> lock(guiDataMutex);
    lastGuiData = std::move(saved);
}

// lastGuiData is updated even if the script has no loadData.
void PluginGuiSquirrel::loadGuiDataOnMainThread(const nlohmann::json& guiData)
{
    if (vm == nullptr || !guiData.is_object() || !guiData.contains("gui"))
        return;
    const nlohmann::json& gui = guiData["gui"];
    {
        std::lock_guard<std::mutex> lock(guiDataMutex);
        lastGuiData = gui;
    }
    callRoot("loadData", false, NoResult{}, gui);
}

// The holder is thrown away; the call only refreshes lastGuiData.
void PluginGuiSquirrel::captureGuiData()
{
    nlohmann::json holder;
    saveGuiDataOnMainThread(holder);
}

nlohmann::json PluginGuiSquirrel::capturedGuiData()
{
    std::lock_guard<std::mutex> lock(guiDataMutex);
    return lastGuiData;
}

// The set drops duplicates and sorts the values ascending, so three changes of one parameter come
// back as one entry and the order of arrival is lost.
std::vector<std::int32_t> PluginGuiSquirrel::takePostedNotifications()
{
    std::set<std::int32_t> values;
    std::int32_t value = 0;
    while (notifications.tryDequeue(value))
        values.insert(value);
    return {values.begin(), values.end()};
}

// ---- running scripts and printing ----

int PluginGuiSquirrel::runScriptBuffer(HSQUIRRELVM vm, const void* data, int size, bool retval, bool printError)
{
    if (data == nullptr) {
        sq_throwerror(vm, "invalid buffer passed");
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A negative size is treated as an empty buffer.
    BufferFeed feed{bytes, size < 0 ? 0 : size, 0};
    SQRESULT loaded = SQ_ERROR;
    if (feed.size >= 2 && bytes[0] == 0xFA && bytes[1] == 0xFA) {
        loaded = sq_readclosure(vm, &readBuffer, &feed);
        if (loaded != SQ_OK && printError)
            if (SQPRINTFUNCTION pf = sq_getprintfunc(vm))
                pf(vm, "%s\n", lastErrorText(vm).c_str());
    } else if (feed.size >= 2 && bytes[0] == 0xEF && bytes[1] == 0xBB) {
        // The check only needs the first two mark bytes; anything shorter than three bytes is
        // rejected.
        if (feed.size < 3) {
            sq_throwerror(vm, "Unrecognized encoding");
            return -1;
        }
        feed.pos = 3;
        loaded = sq_compile(vm, &utf8Feed, &feed, "buffer", printError ? SQTrue : SQFalse);
    } else {
        loaded = sq_compile(vm, &byteFeed, &feed, "buffer", printError ? SQTrue : SQFalse);
    }
    if (loaded != SQ_OK)
        return -1;
    sq_pushroottable(vm);
    if (sq_call(vm, 1, retval ? SQTrue : SQFalse, SQTrue) != SQ_OK) {
        // Pops the closure so that a failure leaves the stack as it was.
        sq_pop(vm, 1);
        return -1;
    }
    // With retval the result is on top and the closure below it, so -2 removes the closure and
    // keeps the result.
    sq_remove(vm, retval ? -2 : -1);
    return 0;
}

void PluginGuiSquirrel::scriptPrintToStdout(HSQUIRRELVM, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    // Flushed at once so each message is visible before the next step runs.
    std::fflush(stdout);
}

void PluginGuiSquirrel::scriptPrintToLog(HSQUIRRELVM, const char* format, ...)
{
    // Two passes: the first formats into 256 bytes. A 300-character message returns 300, so the
    // buffer grows to 301 and the copied va_list formats it again, since the first pass used up
    // args. The resize then removes the terminator, and a negative result leaves the text empty.
    std::string text(256, '\0');
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (needed >= 0 && static_cast<std::size_t>(needed) >= text.size()) {
        text.assign(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
    }
    va_end(again);
    text.resize(needed > 0 ? static_cast<std::size_t>(needed) : 0);
    auto logger = spdlog::default_logger_raw();
    // Written only when a default logger exists and lets info messages through.
    if (logger != nullptr && logger->should_log(spdlog::level::info))
        logger->info("{}", text);
}

} // namespace Toolkit
