/*
 * Registers the editor's host API with the Squirrel machine: script classes for the editor, the
 * window system, parameter formats, the notifier, speaker constants, the plug-in core and presets,
 * then the graphics API last. The editor, window system, notifier and core are also set as root
 * instances ("gui", "os", "notifier", "dsp"), and runRootForwarders runs generated script text so
 * that their listed methods can be called from the root as well. The raw wrappers read the script
 * stack themselves, and most of them turn C++ exceptions into script errors through
 * binding::reportException. Pixel and state pointers coming from a script are checked against
 * HandedOutMemory or the editor's buffers before anything reads them. Every wrapper finds the
 * editor through the machine's foreign pointer, so that pointer must be set before any script call
 * arrives.
 */
#include "toolkit_multiwindow/gui/PluginGuiHostApi.h"

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/gui/GraphicsScriptApi.h"
#include "toolkit_multiwindow/gui/HandedOutMemory.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/gui/ScriptBinding.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <cstdint>

namespace Toolkit {

namespace {

// Cursor and drag images larger than this on either side are refused.
constexpr int kMaxImageSide = 4096;

// The editor set as the machine's foreign pointer; a machine without one gets a ScriptError
// instead of a null dereference.
PluginGuiSquirrel& guiOf(HSQUIRRELVM vm)
{
    auto* gui = static_cast<PluginGuiSquirrel*>(sq_getforeignptr(vm));
    if (gui == nullptr)
        throw ScriptError("the machine has no editor");
    return *gui;
}

// Throws when the editor has no plug-in core, so that save and load never call through a null
// core.
PluginInterface& coreOf(HSQUIRRELVM vm)
{
    PluginInterface* core = guiOf(vm).getPlugin();
    if (core == nullptr)
        throw ScriptError("the editor runs without a plug-in core");
    return *core;
}

// Reads a pointer to width x height 32-bit pixels at idx; all of them must lie in memory handed out to
// the script (HandedOutMemory).
const void* imagePixels(HSQUIRRELVM vm, SQInteger idx, int width, int height, const char* what)
{
    // The type is checked first, so an integer or a string is refused before any pointer is read
    // from it.
    if (sq_gettype(vm, idx) != OT_USERPOINTER)
        throw ScriptError(std::string(what) + ": the pixels must be a user pointer the system handed out");
    SQUserPointer p = nullptr;
    sq_getuserpointer(vm, idx, &p);
    // The size is checked before the byte count is worked out; at the 4096 x 4096 limit the count
    // is 67,108,864 bytes, and a 32 x 32 cursor needs 4096.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
        throw ScriptError(std::string(what) + ": invalid image size");
    const auto needed = std::int64_t(width) * std::int64_t(height) * 4;
    // All needed bytes from p on are checked, not only p, so a pointer near the end of a
    // handed-out block with too large a size is refused.
    if (!HandedOutMemory::contains(p, needed))
        throw ScriptError(std::string(what) + ": the pixels do not lie in memory handed out to the script");
    return p;
}

// The state block at idx: a pointer from save() or from a loaded preset (its length lies before it).
std::span<const std::uint8_t> stateBlockArgument(HSQUIRRELVM vm, SQInteger idx, const char* what)
{
    SQUserPointer p = nullptr;
    if (sq_gettype(vm, idx) != OT_USERPOINTER || sq_getuserpointer(vm, idx, &p) != SQ_OK)
        throw ScriptError(std::string(what) + ": a state pointer from save() or a preset is expected");
    // Looks the pointer up among the editor's state blocks; the span it gives carries the block's
    // data and length, so no length is taken from the script.
    const auto block = guiOf(vm).buffers().stateBlock(p);
    if (!block)
        throw ScriptError(std::string(what) + ": the pointer does not come from save() or a preset");
    return *block;
}

// ---- class PluginGuiSquirrel ----

const char* platformId() { return "linux"; }
// Fixed at 64 on this platform.
int platformBits() { return 64; }

// Like strtoul in base 16 on a 32-bit unsigned long: leading blanks, a sign and "0x" accepted, parsing
// stops at the first other character; 0 when no digit is read or the value needs more than 32 bits.
int hexString2Int(std::string text)
{
    // Example: "  -0x10" skips the blanks, takes the sign, skips "0x", reads 16, and returns
    // 0xFFFFFFF0 as an int, which is -16.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // "0x" is skipped only when a hex digit follows, so "0x" alone reads its '0' and stops at 'x',
    // giving 0, and "0xg" gives 0 too.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Checked after every digit, so the 64-bit value never grows past 0xFFFFFFFF x 16 + 15 and
        // cannot overflow; "100000000" (nine digits) gives 0.
        if (value > 0xFFFFFFFFu)
            return 0;
        digits = true;
    }
    if (!digits)
        return 0;
    // A negative value wraps modulo 2^32; for a value of 0 the difference is 0x100000000, which
    // truncates to 0, and "FFFFFFFF" gives -1.
    const auto bits = static_cast<std::uint32_t>(negative ? (0x100000000u - value) : value);
    return static_cast<int>(bits);
}

SQInteger nodeToString(HSQUIRRELVM vm)
{
    try {
        // Argument 1 is the environment, so the node is at 2 and the flag at 3.
        const std::string text = writeJsonText(jsonFromSquirrel(vm, 2), boolFromSquirrel(vm, 3));
        // Pushed with its length, so characters after an embedded zero are kept.
        sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
        return 1;
    } catch (...) {
        return binding::reportException(vm);
    }
}

SQInteger stringToNode(HSQUIRRELVM vm)
{
    try {
        // A non-string is refused here rather than converted to text.
        if (sq_gettype(vm, 2) != OT_STRING)
            throw ScriptError("stringToNode: a string is expected");
        pushJsonToSquirrel(vm, parseJsonText(stringFromSquirrel(vm, 2)));
        return 1;
    } catch (...) {
        return binding::reportException(vm);
    }
}

SQInteger getPostedNotifications(HSQUIRRELVM vm, PluginGuiSquirrel& gui)
{
    // The values are pushed as a new array of integers, in the vector's order.
    const std::vector<std::int32_t> values = gui.takePostedNotifications();
    sq_newarray(vm, 0);
    for (std::int32_t value : values) {
        sq_pushinteger(vm, value);
        // Appends the integer on top to the array below it and pops the integer, leaving the array
        // as the result.
        sq_arrayappend(vm, -2);
    }
    return 1;
}

SQInteger reinit(HSQUIRRELVM vm, PluginGuiSquirrel& gui)
{
    sq_pushbool(vm, gui.requestReinit() ? SQTrue : SQFalse);
    return 1;
}

// ---- class Toolkit::OSInterface: the members that take pixels ----

SQInteger setCursorImage(HSQUIRRELVM vm, OSInterface& os)
{
    // The sizes are read before the pixels because imagePixels needs them to check the whole
    // range; the pixels sit at 3 between the window and the sizes.
    const int windowId = intFromSquirrel(vm, 2);
    const int width = intFromSquirrel(vm, 4);
    const int height = intFromSquirrel(vm, 5);
    const void* pixels = imagePixels(vm, 3, width, height, "setCursorImage");
    os.setCursorImage(windowId, static_cast<const char*>(pixels), width, height, intFromSquirrel(vm, 6),
                      intFromSquirrel(vm, 7));
    return 0;
}

// The editor reclaims what the window's script objects leave behind once the script call has returned.
SQInteger destroyWindow(HSQUIRRELVM vm, OSInterface& os)
{
    // The window system is asked first; the editor is told afterwards so it can reclaim the
    // window's script objects once the call returns.
    os.destroyWindow(intFromSquirrel(vm, 2));
    guiOf(vm).windowDestroyedByScript();
    return 0;
}

SQInteger startDrag(HSQUIRRELVM vm, OSInterface& os)
{
    const int windowId = intFromSquirrel(vm, 2);
    const int kind = intFromSquirrel(vm, 3);
    const std::string text = stringFromSquirrel(vm, 4);
    int width = intFromSquirrel(vm, 6);
    int height = intFromSquirrel(vm, 7);
    const void* pixels = nullptr;
    // A null image gives a drag without pixels and with a size of 0 x 0, whatever sizes the script
    // passed; otherwise the sizes are checked with the pixels.
    if (sq_gettype(vm, 5) == OT_NULL)
        width = height = 0;
    else
        pixels = imagePixels(vm, 5, width, height, "startDrag");
    // text outlives the call, so the c_str pointer stays valid while startDrag runs.
    os.startDrag(windowId, kind, text.c_str(), pixels, width, height, intFromSquirrel(vm, 8), intFromSquirrel(vm, 9));
    return 0;
}

// ---- root functions ----

SQInteger save(HSQUIRRELVM vm)
{
    // The core's state is copied into the editor's buffers, and the copy's pointer is what load
    // and savePreset later accept.
    try {
        PluginInterface& core = coreOf(vm);
        void* block = nullptr;
        const int size = core.getState(&block);
        void* copy = nullptr;
        // A size of 0 is taken even with a null block (an empty state); a negative size, or a
        // positive size with a null block, gives no copy.
        if (size >= 0 && (size == 0 || block != nullptr))
            copy = guiOf(vm).buffers().addStateBlock(block, static_cast<std::size_t>(size));
        // The core's block is given back before a possible throw, so it is released on failure as
        // well.
        if (block != nullptr)
            core.freeState(block);
        if (copy == nullptr)
            throw ScriptError("save: the plug-in gave no state");
        sq_pushuserpointer(vm, copy);
        return 1;
    } catch (...) {
        return binding::reportException(vm);
    }
}

SQInteger load(HSQUIRRELVM vm)
{
    try {
        PluginInterface& core = coreOf(vm);
        const auto block = stateBlockArgument(vm, 2, "load");
        // The block's size is passed as an int together with its data; setState's answer goes back
        // as a bool.
        sq_pushbool(vm, core.setState(block.data(), static_cast<int>(block.size())) ? SQTrue : SQFalse);
        return 1;
    } catch (...) {
        return binding::reportException(vm);
    }
}

SQInteger userDataSize(HSQUIRRELVM vm)
{
    // Nothing here throws, so the error is raised directly instead of through reportException.
    if (sq_gettype(vm, 2) != OT_USERDATA)
        return sq_throwerror(vm, "userDataSize: a userdata value is expected");
    sq_pushinteger(vm, sq_getsize(vm, 2));
    return 1;
}

SQInteger userDataPointer(HSQUIRRELVM vm)
{
    try {
        void* payload = nullptr;
        std::size_t size = 0;
        // The payload's pointer and size come from the editor's buffers, which register it so that
        // later pointer checks can find it.
        if (!guiOf(vm).buffers().addUserData(vm, 2, payload, size))
            throw ScriptError("userDataPointer: a userdata value is expected");
        sq_pushuserpointer(vm, payload);
        return 1;
    } catch (...) {
        return binding::reportException(vm);
    }
}

// ---- class Presets ----

// A preset or folder name: a script string (SquirrelPresets refuses the names that leave its folder).
std::string presetName(HSQUIRRELVM vm, SQInteger idx, const char* what)
{
    // A non-string is refused rather than converted to a name.
    if (sq_gettype(vm, idx) != OT_STRING)
        throw ScriptError(std::string(what) + ": a name string is expected");
    return stringFromSquirrel(vm, idx);
}

// init(folder), init(folder, baseFolder), init(folder, baseFolder, extension): missing or null arguments
// are null.
SQInteger presetsInit(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    // Stack slot 1 is the instance, so the argument count is the top minus one.
    const SQInteger count = sq_gettop(vm) - 1;
    if (count < 1 || count > 3)
        throw ScriptError("init: one to three arguments are expected");
    // Example: init("Factory", null) gives a count of 2 and given {true, false, false}, so init
    // gets ("Factory", null, null); the strings live in texts so their pointers stay valid through
    // init.
    std::string texts[3];
    bool given[3] = {false, false, false};
    for (SQInteger i = 0; i < count; ++i) {
        given[i] = sq_gettype(vm, 2 + i) != OT_NULL;
        if (given[i])
            texts[i] = stringFromSquirrel(vm, 2 + i);
    }
    presets.init(given[0] ? texts[0].c_str() : nullptr, given[1] ? texts[1].c_str() : nullptr,
                 given[2] ? texts[2].c_str() : nullptr);
    return 0;
}

template <bool system>
SQInteger presetsPath(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    // The answer is pushed through pushResult whatever its type.
    binding::pushResult(vm, presets.presetsFolder(false, system));
    return 1;
}

template <bool system>
SQInteger presetsList(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    // The copy held from the last preset load is freed before the list is made.
    presets.freeHeldCopy();
    pushStringVectorToSquirrel(vm, presets.listPresets(system));
    return 1;
}

template <bool system>
SQInteger presetsLoad(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    presets.freeHeldCopy();
    const std::string name = presetName(vm, 2, system ? "loadSystemPreset" : "loadUserPreset");
    std::string why;
    // loadPreset writes a reason into why when it refuses the preset; the reason is only logged
    // here.
    const std::vector<char> bytes = presets.loadPreset(name, system, &why);
    if (!why.empty())
        spdlog::error("the preset \"{}\" is refused: {}", name, why);
    // The bytes go to holdCopy whether or not a reason was given, and the script gets whatever
    // pointer holdCopy returns.
    const std::uint8_t* copy = presets.holdCopy(bytes, guiOf(vm).buffers());
    // Squirrel user pointers are not const, hence the cast.
    sq_pushuserpointer(vm, const_cast<std::uint8_t*>(copy));
    return 1;
}

template <bool system>
SQInteger presetsPresetPath(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    // The name is checked for being a string; the path comes back through pushResult.
    binding::pushResult(vm, presets.getPresetPath(presetName(vm, 2, "getPresetPath"), system));
    return 1;
}

SQInteger presetsCreateFolder(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    presets.freeHeldCopy();
    binding::pushResult(vm, presets.createFolder(presetName(vm, 2, "createFolder")));
    return 1;
}

// savePreset(name, data): data is a block from save() or a loaded preset (its length lies before it). The
// held copy is freed after the save, so a loaded preset may be saved under another name.
SQInteger presetsSave(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    // Both arguments are read before the save, and the held copy is freed only after it, because
    // the block may be that held copy.
    const std::string name = presetName(vm, 2, "savePreset");
    const auto block = stateBlockArgument(vm, 3, "savePreset");
    const bool saved = presets.savePreset(name, block.data(), static_cast<int>(block.size()));
    presets.freeHeldCopy();
    binding::pushResult(vm, saved);
    return 1;
}

SQInteger presetsDelete(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    presets.freeHeldCopy();
    binding::pushResult(vm, presets.deletePreset(presetName(vm, 2, "deletePreset")));
    return 1;
}

SQInteger presetsRename(HSQUIRRELVM vm, SquirrelPresets& presets)
{
    presets.freeHeldCopy();
    // Both names are read at 2 and 3 and must be strings; the held copy is freed first.
    binding::pushResult(vm, presets.rename(presetName(vm, 2, "rename"), presetName(vm, 3, "rename")));
    return 1;
}

// ---- class ParameterFormat ----

// fromEditString(text): the normalised value of a typed text, or null when the format cannot read it. The
// script gets no number for such a text, so that a field cannot take the format's "unreadable" answer for
// a value: it changes nothing instead.
SQInteger formatFromEditString(HSQUIRRELVM vm, PluginUtility::ParameterFormat& format)
{
    // A value outside 0 to 1, including NaN, which fails both comparisons, pushes null.
    const float normalised = format.fromEditString(stringFromSquirrel(vm, 2));
    if (normalised >= 0.0f && normalised <= 1.0f)
        sq_pushfloat(vm, normalised);
    else
        sq_pushnull(vm);
    return 1;
}

// The type of the class "Speaker" (static members only).
struct SpeakerConstants {};

} // namespace

void runRootForwarders(HSQUIRRELVM vm, const std::string& object, const std::string& className,
                       const std::vector<std::pair<std::string, int>>& methods)
{
    // rootForwarders builds script text from the object and method list; a failure of that text to
    // run is reported as a registration error naming the class.
    const std::string text = rootForwarders(object, methods);
    if (PluginGuiSquirrel::runScriptBuffer(vm, text.data(), static_cast<int>(text.size()), false, true) != 0)
        throw ScriptRegistrationError(className);
}

void pushScriptValue(HSQUIRRELVM vm, const OSInterface::Rect& rect)
{
    // When Rect is registered as a class, the class pushed for the check is popped and an instance
    // holding a copy of rect is pushed.
    if (binding::pushRegisteredClass(vm, binding::typeTag<OSInterface::Rect>())) {
        sq_pop(vm, 1);
        pushInstance(vm, std::make_unique<OSInterface::Rect>(rect));
        return;
    }
    // Otherwise a plain table is pushed: a rect {1, 2, 3, 4} becomes {left = 1, top = 2, right =
    // 3, bottom = 4}.
    sq_newtable(vm);
    const std::pair<const char*, int> members[] = {
        {"left", rect.left}, {"top", rect.top}, {"right", rect.right}, {"bottom", rect.bottom}};
    for (const auto& [name, value] : members) {
        sq_pushstring(vm, name, -1);
        sq_pushinteger(vm, value);
        sq_newslot(vm, -3, SQFalse);
    }
}

void registerHostApi(HSQUIRRELVM vm, PluginGuiSquirrel& gui)
{
    OSInterface* os = gui.getOs();
    // Null when the plug-in is not an AudioPluginBase; the "notifier" and "dsp" roots are then
    // null.
    auto* core = dynamic_cast<AudioPluginBase*>(gui.getPlugin());

    // The numbers after raw methods are argument counts, and each matches the count given for that
    // method in the forwarder list below.
    ScriptClass<PluginGuiSquirrel>(vm, "PluginGuiSquirrel")
        .staticMethod("platformId", &platformId)
        .staticMethod("platformBits", &platformBits)
        .rawStaticMethod("nodeToString", &nodeToString, 2)
        .rawStaticMethod("stringToNode", &stringToNode, 1)
        .staticMethod("hexString2Int", &hexString2Int)
        .rawMethod("getPostedNotifications", &getPostedNotifications, 0)
        .rawMethod("reinit", &reinit, 0)
        .bind();
    setRootInstance(vm, "gui", &gui);
    // Each forwarder's argument count must match the method's own, the instance not included.
    runRootForwarders(vm, "gui", "PluginGuiSquirrel",
                  {{"platformId", 0}, {"platformBits", 0}, {"nodeToString", 2}, {"stringToNode", 1},
                   {"hexString2Int", 1}, {"getPostedNotifications", 0}, {"reinit", 0}});

    ScriptClass<OSInterface>(vm, "Toolkit::OSInterface")
        .method("getCursorX", &OSInterface::getCursorX)
        .method("getCursorY", &OSInterface::getCursorY)
        .method("setCursorPosition", &OSInterface::setCursorPosition)
        .method("setCursor", &OSInterface::setCursor)
        .rawMethod("setCursorImage", &setCursorImage, 6)
        .method("grabMouse", &OSInterface::grabMouse)
        .method("releaseMouse", &OSInterface::releaseMouse)
        .method("grabKeyboard", &OSInterface::grabKeyboard)
        .method("releaseKeyboard", &OSInterface::releaseKeyboard)
        .method("createWindow", &OSInterface::createWindow)
        .rawMethod("destroyWindow", &destroyWindow, 1)
        .method("windowGeometryChanged", &OSInterface::windowGeometryChanged)
        .method("windowVisibleChanged", &OSInterface::windowVisibleChanged)
        .method("setDragDropEnabled", &OSInterface::setDragDropEnabled)
        .rawMethod("startDrag", &startDrag, 8)
        .method("getModifiers", &OSInterface::getModifiers)
        .method("getScreenWidth", &OSInterface::getScreenWidth)
        .method("getScreenHeight", &OSInterface::getScreenHeight)
        .method("getScreenWorkArea", &OSInterface::getScreenWorkArea)
        .method("getWindowScreenX", &OSInterface::getWindowScreenX)
        .method("getWindowScreenY", &OSInterface::getWindowScreenY)
        .method("getWindowScale", &OSInterface::getWindowScale)
        .method("getSystemScale", &OSInterface::getSystemScale)
        .method("raiseWindow", &OSInterface::raiseWindow)
        .method("updateWindow", &OSInterface::updateWindow)
        .method("setWindowAlpha", &OSInterface::setWindowAlpha)
        .method("setClipboardText", &OSInterface::setClipboardText)
        .method("getClipboardText", &OSInterface::getClipboardText)
        .method("openUrl", &OSInterface::openUrl)
        .bind();
    setRootInstance(vm, "os", os);
    runRootForwarders(vm, "os", "Toolkit::OSInterface",
                  {{"getCursorX", 0}, {"getCursorY", 0}, {"setCursorPosition", 2}, {"setCursor", 2},
                   {"setCursorImage", 6}, {"grabMouse", 1}, {"releaseMouse", 1}, {"grabKeyboard", 1},
                   {"releaseKeyboard", 1}, {"createWindow", 1}, {"destroyWindow", 1},
                   {"windowGeometryChanged", 1}, {"windowVisibleChanged", 1}, {"setDragDropEnabled", 2},
                   {"startDrag", 8}, {"getModifiers", 0}, {"getScreenWidth", 1}, {"getScreenHeight", 1},
                   {"getScreenWorkArea", 1}, {"getWindowScreenX", 1}, {"getWindowScreenY", 1},
                   {"getWindowScale", 1}, {"getSystemScale", 0}, {"raiseWindow", 1}, {"updateWindow", 5},
                   {"setWindowAlpha", 2}, {"setClipboardText", 1}, {"getClipboardText", 0}, {"openUrl", 1}});

    using Format = PluginUtility::ParameterFormat;
    // Registered without a root instance; scripts reach formats through getParameterFormat.
    ScriptClass<Format>(vm, "ParameterFormat")
        .method("mapValue", &Format::mapValue)
        .method("unmapValue", &Format::unmapValue)
        .method("clampMappedValue", &Format::clampMappedValue)
        .method("toEditString", &Format::toEditString)
        .rawMethod("fromEditString", &formatFromEditString, 1)
        .method("toDisplayString", &Format::toDisplayString)
        .method("displaySuffix", &Format::displaySuffix)
        .method("decimals", &Format::decimals)
        .method("setDecimals", &Format::setDecimals)
        .bind();

    ScriptClass<INotifier>(vm, "Toolkit::INotifier").method("postNotification", &INotifier::postNotification).bind();
    // The notifier is the core's INotifier base, or null when there is no core.
    setRootInstance(vm, "notifier", core ? static_cast<INotifier*>(core) : nullptr);
    runRootForwarders(vm, "notifier", "Toolkit::INotifier", {{"postNotification", 1}});

    ScriptClass<SpeakerConstants> speaker(vm, "Speaker");
    for (int i = 0; i < kSpeakerKindCount; ++i) {
        // Each speaker kind gets a static member named by its short name, holding its bit pushed
        // as a 64-bit integer.
        const std::uint64_t bit = indexToSpeaker(i);
        speaker.staticValueFrom(getSpeakerShortName(bit),
                                [bit](HSQUIRRELVM v) { pushInt64ToSquirrel(v, static_cast<std::int64_t>(bit)); });
    }
    // count holds the number of speaker kinds, so scripts can walk them by index.
    speaker.staticValue("count", kSpeakerKindCount);
    speaker.bind();

    ScriptClass<AudioPluginBase>(vm, "AudioPluginBase")
        .method("getProductText", &AudioPluginBase::getProductText)
        .method("getManufacturerText", &AudioPluginBase::getManufacturerText)
        .method("getVersionText", &AudioPluginBase::getVersionText)
        .method("getSampleRate", &AudioPluginBase::getSampleRate)
        .method("getParameterCount", &AudioPluginBase::getParameterCount)
        .method("getParameterId", &AudioPluginBase::getParameterId)
        .method("getParameterIndex", &AudioPluginBase::getParameterIndex)
        .method("getParameterIndexFromHostIndex", &AudioPluginBase::getParameterIndexFromHostIndex)
        .method("getParameterName", &AudioPluginBase::getParameterName)
        .method("getParameterDefaultValue", &AudioPluginBase::getParameterDefaultValue)
        .method("getParameterValue", &AudioPluginBase::getParameterValue)
        .method("setParameterValue", &AudioPluginBase::setParameterValue)
        .method("getParameterMappedValue", &AudioPluginBase::getParameterMappedValue)
        .method("setParameterMappedValue", &AudioPluginBase::setParameterMappedValue)
        .method("setParameterEditing", &AudioPluginBase::setParameterEditing)
        .method("isParameterEditing", &AudioPluginBase::isParameterEditing)
        .method("isParameterAutomatable", &AudioPluginBase::isParameterAutomatable)
        .method("getParameterFormat", &AudioPluginBase::getParameterFormat)
        .method("getHostName", &AudioPluginBase::getHostName)
        .method("getPluginFormat", &AudioPluginBase::getPluginFormat)
        .bind();
    setRootInstance(vm, "dsp", core);
    runRootForwarders(vm, "dsp", "AudioPluginBase",
                  {{"getProductText", 0}, {"getManufacturerText", 0}, {"getVersionText", 0}, {"getSampleRate", 0},
                   {"getParameterCount", 0}, {"getParameterId", 1}, {"getParameterIndex", 1},
                   {"getParameterIndexFromHostIndex", 1}, {"getParameterName", 1}, {"getParameterDefaultValue", 1},
                   {"getParameterValue", 1}, {"setParameterValue", 2}, {"getParameterMappedValue", 1},
                   {"setParameterMappedValue", 2}, {"setParameterEditing", 2}, {"isParameterEditing", 1},
                   {"isParameterAutomatable", 1}, {"getParameterFormat", 1}, {"getHostName", 0},
                   {"getPluginFormat", 0}});

    // Root functions taking 0, 1, 1 and 1 arguments.
    setRootFunction(vm, "save", &save, 0);
    setRootFunction(vm, "load", &load, 1);
    setRootFunction(vm, "userDataSize", &userDataSize, 1);
    setRootFunction(vm, "userDataPointer", &userDataPointer, 1);

    // Presets objects are made by scripts; init takes a variable count (-1) and checks it itself.
    ScriptClass<SquirrelPresets>(vm, "Presets")
        .constructor<>()
        .rawMethod("init", &presetsInit, -1)
        .rawMethod("systemPresetsPath", &presetsPath<true>, 0)
        .rawMethod("userPresetsPath", &presetsPath<false>, 0)
        .rawMethod("systemPresets", &presetsList<true>, 0)
        .rawMethod("userPresets", &presetsList<false>, 0)
        .rawMethod("loadSystemPreset", &presetsLoad<true>, 1)
        .rawMethod("loadUserPreset", &presetsLoad<false>, 1)
        .rawMethod("getSystemPresetPath", &presetsPresetPath<true>, 1)
        .rawMethod("getUserPresetPath", &presetsPresetPath<false>, 1)
        .rawMethod("createFolder", &presetsCreateFolder, 1)
        .rawMethod("savePreset", &presetsSave, 2)
        .rawMethod("deletePreset", &presetsDelete, 1)
        .rawMethod("rename", &presetsRename, 2)
        .method("maxNameLength", &SquirrelPresets::maxNameLength)
        .variable("maxFolderDepth", &SquirrelPresets::maxFolderDepth)
        .bind();

    // The graphics classes come last.
    registerGraphicsApi(vm);
}

} // namespace Toolkit
