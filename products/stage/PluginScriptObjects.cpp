// The plug-in's objects in the editor's script machine: the speaker functions, the classes Channel,
// Plugin and Notification, and the view models with their root instances and root forwarders.
#include "products/stage/Plugin.h"

#include "products/stage/BitMapLoader.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/InterPluginViewModel.h"
#include "products/stage/Preferences.h"
#include "products/stage/StageDataModel.h"
#include "common/utils/Settings.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/gui/PluginGuiHostApi.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/gui/ScriptBinding.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"
#include "toolkit_multiwindow/view/Dialogs.h"
#include "toolkit_multiwindow/SpeakerArrangement.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace hqz::stage {
namespace {

using Toolkit::Mask64;
using Toolkit::ScriptError;

// ---- Root functions ----

const char* speakerName(Mask64 speaker) { return Toolkit::getSpeakerName(speaker.bits); }
const char* speakerShortName(Mask64 speaker) { return Toolkit::getSpeakerShortName(speaker.bits); }
const char* channelConfigName(Mask64 layout) { return Toolkit::getChannelConfigName(layout.bits); }
bool isLeftSpeaker(Mask64 speaker) { return Toolkit::isLeftSpeaker(speaker.bits); }
bool isRightSpeaker(Mask64 speaker) { return Toolkit::isRightSpeaker(speaker.bits); }
// Masking with 63 keeps the shift inside the 64-bit width: index 64 gives bit 0 and -1 gives bit
// 63, instead of an undefined shift.
Mask64 indexToSpeaker(int index) { return {std::uint64_t{1} << (index & 63)}; }
int speakerToIndex(Mask64 speaker) { return Toolkit::speakerToIndex(speaker.bits); }
float speakerAngleInLayout(Mask64 speaker, Mask64 layout) { return Toolkit::getSpeakerAngle(speaker.bits, layout.bits); }
Mask64 rightFromLeftSpeaker(Mask64 speaker) { return {Toolkit::rightFromLeftSpeaker(speaker.bits)}; }
Mask64 leftFromRightSpeaker(Mask64 speaker) { return {Toolkit::leftFromRightSpeaker(speaker.bits)}; }
std::string openFileName(std::string title, std::string filterName, std::string initialPath)
{
    return hqz::utils::openFileDialog(title, filterName, {}, initialPath, true);
}

// ---- Channel ----

// A script's Channel: the output channel's place, looked up at every use, so that a layout change that
// moves or drops the channel records leaves the script object failing cleanly instead of dangling.
struct ScriptChannel {
    Plugin* plugin;
    std::size_t index;

    // The lookup runs on every access, so a channel that a later layout change dropped throws
    // ScriptError instead of reading past the end.
    Plugin::Channel& channel() const
    {
        auto& channels = plugin->getOutputChannels();
        // The index is unsigned, so this one comparison covers both the removed and the
        // never-valid cases.
        if (index >= channels.size())
            throw ScriptError("the channel is no longer part of the output layout");
        return channels[index];
    }
};

// Each of these accessors goes through channel(), so each fails with the same script error once
// the channel is gone.
Mask64 channelSpeaker(ScriptChannel& c) { return {c.channel().speaker}; }
// The setter writes straight into the plug-in's channel record, not into a copy held by the script
// object.
void setChannelSpeaker(ScriptChannel& c, Mask64 speaker) { c.channel().speaker = speaker.bits; }
float channelPeak(ScriptChannel& c) { return c.channel().getPeak(); }
float channelRmsSquared(ScriptChannel& c) { return c.channel().getRmsSquared(); }

// ---- Plugin ----

std::uint64_t outputLayout(Plugin& p) { return p.getImpulseViewModel().getOutputMask(); }

// The layout bits are wrapped in Mask64 so scripts get the same type the speaker functions take.
Mask64 getChannelConfig(Plugin& p) { return {outputLayout(p)}; }

// -1 for a name that is no speaker short name and for a speaker outside the output layout.
int getSpeakerIndexForOutputConfig(Plugin& p, std::string shortName)
{
    // The map is built once per process and shared by every plug-in; only the layout lookup below
    // depends on this plug-in.
    static const std::unordered_map<std::string, std::uint64_t> speakers = Toolkit::buildSpeakerShortNameMap();
    const auto it = speakers.find(shortName);
    if (it == speakers.end())
        return -1;
    // A known name whose speaker the current output layout lacks gives an empty optional, which
    // becomes -1 as well.
    return Toolkit::findIndexOfSpeaker(outputLayout(p), it->second).value_or(-1);
}

// Unlike the root function taking a layout, this one uses the plug-in's current output layout.
float getSpeakerAngle(Plugin& p, Mask64 speaker) { return Toolkit::getSpeakerAngle(speaker.bits, outputLayout(p)); }
int getChannelCount(Plugin& p) { return static_cast<int>(p.getOutputChannels().size()); }

std::shared_ptr<ScriptChannel> getChannel(Plugin& p, int index)
{
    // The index is checked here and again at each use of the channel, since the layout may shrink
    // in between.
    if (index < 0 || static_cast<std::size_t>(index) >= p.getOutputChannels().size())
        throw ScriptError("getChannel: there is no output channel " + std::to_string(index));
    // The script object keeps a plain pointer to the plug-in and the index, nothing of the channel
    // itself.
    return std::make_shared<ScriptChannel>(ScriptChannel{&p, static_cast<std::size_t>(index)});
}

// These four ignore the plug-in argument; they take it only so they can be bound as Plugin
// methods.
nlohmann::json loadPreferencesOf(Plugin&) { return loadPreferences(); }
bool savePreferencesOf(Plugin&, const nlohmann::json& value) { return savePreferences(value); }
bool setClipboardDataOf(Plugin&, const nlohmann::json& value) { return setClipboardData(value); }
nlohmann::json getClipboardDataOf(Plugin&) { return getClipboardData(); }

// The value is stored as the text "true" or "false", which getBoolSetting reads back through
// getBool.
void setBoolSetting(Plugin& p, std::string key, bool value) { p.getSettings().setString(key, value ? "true" : "false"); }
bool getBoolSetting(Plugin& p, std::string key, bool fallback) { return p.getSettings().getBool(key, fallback); }

// The shortest decimal text that reads back as the same script number.
void setDoubleSetting(Plugin& p, std::string key, float value)
{
    // std::to_chars would write text such as "nan" or "inf" for these, so they are refused.
    if (!std::isfinite(value))
        throw ScriptError("setDoubleSetting: the value is not a finite number");
    char text[64];
    // Without a format argument std::to_chars writes the shortest text that reads back to the same
    // float, for example "0.1" for 0.1f; 64 bytes is far more than the longest such text.
    const auto written = std::to_chars(text, text + sizeof text, value);
    p.getSettings().setString(key, std::string(text, written.ptr));
}

float getDoubleSetting(Plugin& p, std::string key, float fallback)
{
    // The setting is read as a double and narrowed back to the float the script passed.
    return static_cast<float>(p.getSettings().getDouble(key, fallback));
}

// This wrapper gives the binding a Plugin& as first parameter, as the other Plugin methods have.
void loadBitmapAsync(Plugin& p, int id, std::string fileName, float scale) { p.loadBitmapAsync(id, fileName, scale); }

// The type of the class "Notification" (one static constant).
struct NotificationConstants {};

// The bitmap as an instance of the script class "Bitmap" (bound with the host's graphics classes).
void pushBitmap(HSQUIRRELVM vm, const Toolkit::SharedPtr<Toolkit::Bitmap>& bitmap)
{
    Toolkit::pushSharedInstance<Toolkit::Bitmap>(vm, bitmap);
}

void printScriptError(HSQUIRRELVM vm, const std::string& text)
{
    // With no print function installed the message is dropped.
    if (SQPRINTFUNCTION print = sq_getprintfunc(vm))
        print(vm, "%s\n", text.c_str());
}

// Calls the script's setLoadedBitmap(id, bitmap); its errors go to the machine's print function.
void deliverBitmap(HSQUIRRELVM vm, int id, const Toolkit::SharedPtr<Toolkit::Bitmap>& bitmap) noexcept
{
    // The stack height is saved so that whatever was pushed, on success, failure or exception, is
    // popped at the end.
    const SQInteger top = sq_gettop(vm);
    try {
        sq_pushroottable(vm);
        sq_pushstring(vm, "setLoadedBitmap", -1);
        // A missing or non-callable setLoadedBitmap is skipped without a message.
        if (sq_get(vm, -2) == SQ_OK && (sq_gettype(vm, -1) == OT_CLOSURE || sq_gettype(vm, -1) == OT_NATIVECLOSURE)) {
            // The root table goes first as the call's this, so the call counts three arguments:
            // this, id and bitmap.
            sq_pushroottable(vm);
            sq_pushinteger(vm, id);
            pushBitmap(vm, bitmap);
            if (sq_call(vm, 3, SQFalse, SQFalse) != SQ_OK) {
                // The error value is pushed onto the stack, where stringFromSquirrel reads it at
                // -1.
                sq_getlasterror(vm);
                printScriptError(vm, "setLoadedBitmap: " + Toolkit::stringFromSquirrel(vm, -1));
            }
        }
    } catch (const std::exception& e) {
        printScriptError(vm, std::string("setLoadedBitmap: ") + e.what());
    } catch (...) {
        printScriptError(vm, "setLoadedBitmap: native failure");
    }
    sq_settop(vm, top);
}

} // namespace

void Plugin::loadBitmapAsync(int id, const std::string& fileName, float scale)
{
    // A name must pass the preset name check and must not end in '/', so that a folder is never
    // asked for as a picture.
    if (!Toolkit::SquirrelPresets::isValidName(fileName) || fileName.back() == '/')
        throw std::invalid_argument("loadBitmapAsync: \"" + fileName + "\" is not a picture of the picture folder");
    // Loading needs an open editor's machine, since the result is delivered into its script.
    auto* vm = static_cast<HSQUIRRELVM>(guiVm);
    if (vm == nullptr)
        throw std::logic_error("loadBitmapAsync: the editor is not open");
    // Only a weak copy of the session goes into the callback, so the callback does not keep the
    // session alive.
    const std::weak_ptr<int> session = guiSession;
    // The callback captures this and vm as plain pointers; the session and machine checks inside
    // decide whether they are used.
    dispatcher->loadBitMapAsync(
        BitMapLoader::picturePath(getProductText(), fileName), BitMapLoader::pictureId(id),
        [this, vm, session, id](std::uint64_t, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap) {
            // The plug-in owns the session: while it has not expired, this plug-in and its editor exist.
            if (!session.expired() && guiVm == vm)
                deliverBitmap(vm, id, bitmap);
        },
        scale);
}

void Plugin::registerSquirrel(void* machine)
{
    auto* vm = static_cast<HSQUIRRELVM>(machine);
    // deliverBitmap and printScriptError send script errors through the print function installed
    // here.
    sq_setprintfunc(vm, &Toolkit::PluginGuiSquirrel::scriptPrintToLog);

    Toolkit::bindRootFunction(vm, "getSpeakerName", &speakerName);
    Toolkit::bindRootFunction(vm, "getSpeakerShortName", &speakerShortName);
    Toolkit::bindRootFunction(vm, "getChannelConfigName", &channelConfigName);
    Toolkit::bindRootFunction(vm, "isLeftSpeaker", &isLeftSpeaker);
    Toolkit::bindRootFunction(vm, "isRightSpeaker", &isRightSpeaker);
    Toolkit::bindRootFunction(vm, "indexToSpeaker", &indexToSpeaker);
    Toolkit::bindRootFunction(vm, "speakerToIndex", &speakerToIndex);
    // This binding comes before the forwarders at the end of the Plugin class, which is what lets
    // the forwarder take its place.
    Toolkit::bindRootFunction(vm, "getSpeakerAngle", &speakerAngleInLayout); // replaced by the forwarder below
    Toolkit::bindRootFunction(vm, "rightFromLeftSpeaker", &rightFromLeftSpeaker);
    Toolkit::bindRootFunction(vm, "leftFromRightSpeaker", &leftFromRightSpeaker);
    Toolkit::bindRootFunction(vm, "getOpenFileName", &openFileName);

    // Channel objects reach scripts only through getChannel, which fills in the plug-in and index.
    Toolkit::ScriptClass<ScriptChannel>(vm, "Channel")
        .property("speaker", &channelSpeaker, &setChannelSpeaker)
        .method("getPeak", &channelPeak)
        .method("getRmsSquared", &channelRmsSquared)
        .bind();

    // switchABState and copyABState are bound as Plugin members directly; the rest are free
    // functions taking Plugin& first.
    Toolkit::ScriptClass<Plugin>(vm, "Plugin")
        .method("getChannelConfig", &getChannelConfig)
        .method("getSpeakerIndexForOutputConfig", &getSpeakerIndexForOutputConfig)
        .method("getSpeakerAngle", &getSpeakerAngle)
        .method("getChannelCount", &getChannelCount)
        .method("getChannel", &getChannel)
        .method("switchABState", &Plugin::switchABState)
        .method("copyABState", &Plugin::copyABState)
        .method("loadPreferences", &loadPreferencesOf)
        .method("savePreferences", &savePreferencesOf)
        .method("setClipboardData", &setClipboardDataOf)
        .method("getClipboardData", &getClipboardDataOf)
        .method("setBoolSetting", &setBoolSetting)
        .method("getBoolSetting", &getBoolSetting)
        .method("setDoubleSetting", &setDoubleSetting)
        .method("getDoubleSetting", &getDoubleSetting)
        .method("loadBitmapAsync", &stage::loadBitmapAsync)
        .bind();
    // The root "plugin" refers to this plug-in, not to a copy.
    Toolkit::setRootInstance(vm, "plugin", this);
    // Each count is the number of script arguments after the Plugin&: setBoolSetting(key, value)
    // takes 2 and loadBitmapAsync(id, fileName, scale) takes 3; keep this list in step with the
    // methods above.
    Toolkit::runRootForwarders(vm, "plugin", "Plugin",
                               {{"getChannelConfig", 0}, {"getSpeakerIndexForOutputConfig", 1}, {"getSpeakerAngle", 1},
                                {"getChannelCount", 0}, {"getChannel", 1}, {"switchABState", 0}, {"copyABState", 0},
                                {"loadPreferences", 0}, {"savePreferences", 1}, {"setClipboardData", 1},
                                {"getClipboardData", 0}, {"setBoolSetting", 2}, {"getBoolSetting", 2},
                                {"setDoubleSetting", 2}, {"getDoubleSetting", 2}, {"loadBitmapAsync", 3}});

    Toolkit::ScriptClass<NotificationConstants>(vm, "Notification").staticValue("ImpulseModelChanged", 0).bind();
    // The most bytes of a position's title: what the model holds, so the title field takes no more.
    Toolkit::setRootValue(vm, "positionTitleLength", [](HSQUIRRELVM v) {
        // The limit comes from the data model, so the script's title field and the model agree on
        // the most bytes.
        sq_pushinteger(v, static_cast<SQInteger>(data::kMaxModelTextBytes));
    });

    using view_model::ImpulseViewModel;
    Toolkit::ScriptClass<ImpulseViewModel>(vm, ImpulseViewModel::kScriptClass)
        .method("addPosition", &ImpulseViewModel::addPosition)
        .method("removePosition", &ImpulseViewModel::removePosition)
        .method("getNumberOfAvailablePositions", &ImpulseViewModel::getNumberOfAvailablePositions)
        .method("getCurrentPositionIndex", &ImpulseViewModel::getCurrentPositionIndex)
        .method("setCurrentPositionIndex", &ImpulseViewModel::setCurrentPositionIndex)
        .method("getPositionDTO", &ImpulseViewModel::getPositionDTO)
        .method("setPositionDTO", &ImpulseViewModel::setPositionDTO)
        .method("getMicrophoneNames", &ImpulseViewModel::getMicrophoneNames)
        .method("getOutputSpeakerNames", &ImpulseViewModel::getOutputSpeakerNames)
        .method("getInputSpeakerNames", &ImpulseViewModel::getInputSpeakerNames)
        .method("exportImpulses", &ImpulseViewModel::exportImpulses)
        .bind();
    // The root instance refers to the view model the plug-in holds.
    Toolkit::setRootInstance(vm, ImpulseViewModel::kRootName, impulseViewModel.get());
    Toolkit::runRootForwarders(vm, ImpulseViewModel::kRootName, ImpulseViewModel::kScriptClass,
                               ImpulseViewModel::scriptMethods());

    Toolkit::ScriptClass<EQParameterWrapper>(vm, EQParameterWrapper::kScriptClass)
        .method("prepareEqualizerCurve", &EQParameterWrapper::prepareEqualizerCurve)
        .method("getEqualizerCurve", &EQParameterWrapper::getEqualizerCurve)
        .bind();
    // The root instance is the plug-in's own eqParameters member.
    Toolkit::setRootInstance(vm, EQParameterWrapper::kRootName, &eqParameters);
    // The wrapper's method table is copied into the name and count pairs that runRootForwarders
    // takes.
    std::vector<std::pair<std::string, int>> eqMethods;
    for (const auto& [name, arity] : EQParameterWrapper::kScriptMethods)
        eqMethods.emplace_back(name, arity);
    Toolkit::runRootForwarders(vm, EQParameterWrapper::kRootName, EQParameterWrapper::kScriptClass, eqMethods);
    // Each type constant becomes a root value; the lambda captures the number by value, so it
    // stays valid after the loop.
    for (const auto& [name, value] : EQParameterWrapper::kTypeConstants)
        Toolkit::setRootValue(vm, name, [value](HSQUIRRELVM v) { sq_pushinteger(v, value); });

    using view_model::InterPluginViewModel;
    Toolkit::ScriptClass<InterPluginViewModel>(vm, InterPluginViewModel::kScriptClass)
        .method("setDryWetEditing", &InterPluginViewModel::setDryWetEditing)
        .method("setDryWetValue", &InterPluginViewModel::setDryWetValue)
        .method("setReverbTailTimeEditing", &InterPluginViewModel::setReverbTailTimeEditing)
        .method("setReverbTailTimeValue", &InterPluginViewModel::setReverbTailTimeValue)
        .bind();
    // As with the other view models, the root name refers to the instance the plug-in holds.
    Toolkit::setRootInstance(vm, InterPluginViewModel::kRootName, interPluginViewModel.get());
    Toolkit::runRootForwarders(vm, InterPluginViewModel::kRootName, InterPluginViewModel::kScriptClass,
                               InterPluginViewModel::scriptMethods());
}

} // namespace hqz::stage
