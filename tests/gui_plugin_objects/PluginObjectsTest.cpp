// The plug-in's script objects as the editor's script sees them, over the stage core in temporary folders.
#include "tests/gui_host/GuiHostFixture.h"
#include "tests/stage_plugin/PluginFixture.h"

#include "products/stage/BitMapLoader.h"
#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/view/DispatchMain.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A minimal editor script. pictures records each setLoadedBitmap call, and tests redefine that
// function to record more.
const std::string kScript = "class Parameter { constructor(i) {} }\n"
                            "pictures := [];\n"
                            "function setLoadedBitmap(id, bitmap) { pictures.append([id, bitmap == null]); }\n"
                            "function sendNotification(v) {}\nfunction setScaleFactor(f) {}\nfunction init() {}\n";

struct EditorOnStage : ::testing::Test {
    EditorOnStage()
    {
        ::setenv("HOME", (stage_plugin_test::testRoot() / "home").c_str(), 1);
        plugin = stage_plugin_test::makePlugin();
    }
    ~EditorOnStage() override { close(); }

    // Any open editor is released first. The script bytes are not handed over, and kScript lives
    // for the whole run.
    void open()
    {
        close();
        gui = new Toolkit::PluginGuiSquirrel(kScript.data(), static_cast<int>(kScript.size()), false);
        ASSERT_TRUE(gui->init(plugin.get(), &os));
    }
    // Nulls gui after release, so the destructor and a repeated open never release the same editor
    // twice.
    void close()
    {
        if (gui)
            gui->release();
        gui = nullptr;
    }
    json run(const std::string& code, bool expectError = false) { return gui_test::runScript(gui, code, expectError); }

    // Pumps the main-thread queue until the script holds count pictures (bounded).
    json picturesAfterPumping(std::size_t count)
    {
        json pictures;
        for (int i = 0; i < 2000; ++i) {
            hqz::utils::DispatchMain::getInstance()->pump();
            pictures = run("return pictures");
            if (pictures.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pictures;
    }

    std::unique_ptr<stage_plugin_test::StagePlugin> plugin;
    gui_test::RecordingOs os;
    Toolkit::PluginGuiSquirrel* gui = nullptr;
};

TEST_F(EditorOnStage, SpeakerFunctions)
{
    open();
    const json left = Toolkit::getSpeakerAngle(Toolkit::Speaker::L, Toolkit::Speaker::L | Toolkit::Speaker::R);
    struct Case {
        const char* code;
        json result;
    };
    // The output is stereo, so speakerToIndex of the two-bit [0, 3] gives -1, and "C" has no
    // output index. Speaker values are two-integer arrays: high word first, low word second.
    const Case cases[] = {
        {"return [indexToSpeaker(64), indexToSpeaker(50), speakerToIndex([0, 3]), speakerToIndex(Speaker.RW)]",
         {{0, 1}, {262144, 0}, -1, 50}},
        {"return [rightFromLeftSpeaker(Speaker.C), rightFromLeftSpeaker([0, 17]), rightFromLeftSpeaker(Speaker.L)]",
         {{0, 4}, {0, 17}, {0, 2}}},
        {"return [leftFromRightSpeaker(Speaker.RW), leftFromRightSpeaker(Speaker.L)]", {{131072, 0}, {0, 1}}},
        {"return [getSpeakerName(Speaker.L), getSpeakerShortName(Speaker.LFE), getChannelConfigName([0, 3])]",
         {"Left", "LFE", "Stereo"}},
        {"return [isLeftSpeaker(Speaker.LS), isRightSpeaker(Speaker.LS), isRightSpeaker([1, 0])]", {true, false, true}},
        {"return [getSpeakerAngle(Speaker.L), plugin.getSpeakerAngle(Speaker.L)]", {left, left}},
        {"return [getChannelConfig(), getChannelCount(), plugin.getChannel(1).speaker]", {{0, 3}, 2, {0, 2}}},
        {"return [getSpeakerIndexForOutputConfig(\"R\"), getSpeakerIndexForOutputConfig(\"XX\"), "
         "getSpeakerIndexForOutputConfig(\"C\")]",
         {1, -1, -1}},
        {"return [Notification.ImpulseModelChanged, kTypePeak, kTypeNotch]", {0, 0, 6}},
        {"return [getMicrophoneNames().len(), getOutputSpeakerNames(), impulse_vm.getInputSpeakerNames()]",
         {9, {"L", "R"}, {"L", "R"}}},
        {"prepareEqualizerCurve(kTypePeak, 1000.0, 2.0, 1.0, 20.0, 20000.0, 4); "
         "return [typeof getEqualizerCurve(3), getNumberOfAvailablePositions() == impulse_vm.getNumberOfAvailablePositions()]",
         {"float", true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.result) << c.code;
    // The root getSpeakerAngle takes one argument, so the two-argument form now fails.
    EXPECT_THAT(run("return getSpeakerAngle(Speaker.L, [0, 3])", true).get<std::string>(),
                ::testing::HasSubstr("wrong number of parameters"))
        << "the forwarder replaced the two-argument form";
    // A plugin method called on the class, not on the instance, is refused as not static.
    EXPECT_THAT(run("return Plugin.getChannelCount()", true).get<std::string>(), ::testing::HasSubstr("isn't static"));
}

TEST_F(EditorOnStage, ChannelsAreCheckedAndOutliveLayoutChanges)
{
    open();
    // Stereo output has channels 0 and 1, so 2 and -1 are errors.
    EXPECT_THAT(run("return getChannel(2)", true).get<std::string>(), ::testing::HasSubstr("no output channel 2"));
    run("return getChannel(-1)", true);
    // held keeps a channel object, and setting its speaker writes through to the plug-in's channel
    // 1.
    run("held := getChannel(1); held.speaker = Speaker.C; return [held.getPeak(), held.getRmsSquared()]");
    EXPECT_EQ(plugin->getOutputChannels()[1].speaker, Toolkit::Speaker::C);
    // The stage's own layout change (the final class accepts only stereo output in this build).
    plugin->hqz::stage::Plugin::setupChannelConfig3D(Toolkit::Speaker::L | Toolkit::Speaker::R, Toolkit::Speaker::C, 1);
    EXPECT_EQ(run("return getChannelCount()"), 1);
    // After the layout change the held channel object is refused, while a fresh getChannel(0)
    // works.
    EXPECT_THAT(run("return held.getPeak()", true).get<std::string>(), ::testing::HasSubstr("no longer part"));
    EXPECT_EQ(run("return getChannel(0).speaker"), json({0, 4}));
}

TEST_F(EditorOnStage, SwitchingTwiceReturnsToTheStart)
{
    open();
    for (const char* presetCreation : {"false", "true"}) {
        SCOPED_TRACE(presetCreation);
        run(std::string("setBoolSetting(\"presetCreation\", ") + presetCreation + ")");
        // After copyABState the other state holds 0.25 while the current one moves on to 0.75.
        run("i := getParameterIndex(\"dryWet\"); setParameterValue(i, 0.25); copyABState(); setParameterValue(i, 0.75)");
        // Three switches alternate 0.25, 0.75, 0.25, so two switches return the value held before
        // them. The loop checks this with presetCreation off and on.
        EXPECT_NEAR(run("switchABState(); return getParameterValue(i)").get<double>(), 0.25, 1e-6);
        EXPECT_NEAR(run("switchABState(); return getParameterValue(i)").get<double>(), 0.75, 1e-6);
        EXPECT_NEAR(run("switchABState(); return getParameterValue(i)").get<double>(), 0.25, 1e-6);
    }
}

TEST_F(EditorOnStage, SettingsPreferencesAndClipboardRoundTrip)
{
    open();
    // Absent keys give the defaults passed in. The script's 0.1 reads back as 0.1f.
    EXPECT_EQ(run("setBoolSetting(\"flag\", true); setDoubleSetting(\"zoom\", 0.1); "
                  "return [getBoolSetting(\"flag\", false), getDoubleSetting(\"zoom\", 0.0), "
                  "getDoubleSetting(\"absent\", 2.5), getBoolSetting(\"absent\", true)]"),
              json({true, 0.1f, 2.5, true}));
    EXPECT_EQ(plugin->getSettings().getString("zoom", ""), "0.1") << "the shortest text of the script's number";
    // An infinite value is refused as a script error.
    run("setDoubleSetting(\"zoom\", 1.0 / 0.0)", true);
    const json value = {{"a", 1}, {"list", {true, "x"}}};
    EXPECT_EQ(run("return [savePreferences({a = 1, list = [true, \"x\"]}), loadPreferences()]"), json({true, value}));
    EXPECT_EQ(run("return [setClipboardData([1, 2]), plugin.getClipboardData()]"), json({true, {1, 2}}));
}

TEST_F(EditorOnStage, SavedPresetLoadsBackTheParameters)
{
    open();
    // i and presets are declared with :=, so later run calls on the same editor still see them.
    run("presets := Presets(); presets.init(\"HQZ/Script Presets\"); i := getParameterIndex(\"dryWet\");"
        "setParameterValue(i, 0.25)");
    EXPECT_EQ(run("return [presets.savePreset(\"Mine\", save()), presets.userPresets()]"), json({true, {"Mine"}}));
    run("setParameterValue(i, 0.75)");
    EXPECT_EQ(run("return load(presets.loadUserPreset(\"Mine\"))"), true);
    EXPECT_NEAR(run("return getParameterValue(i)").get<double>(), 0.25, 1e-6);

    // A loaded copy may be saved under another name; the next preset operation frees it.
    EXPECT_EQ(run("return presets.savePreset(\"Copy\", presets.loadUserPreset(\"Mine\"))"), true);
    // userPresets frees the copy that is held, so loading it afterwards is refused.
    EXPECT_THAT(run("var held = presets.loadUserPreset(\"Mine\"); presets.userPresets(); return load(held)", true)
                    .get<std::string>(),
                ::testing::HasSubstr("does not come from"));
    EXPECT_EQ(run("return load(presets.loadUserPreset(\"missing\"))"), false) << "an empty copy";
    // The lent copy is handed-out memory while it is held, and only then.
    EXPECT_EQ(run("var held = presets.loadUserPreset(\"Mine\"); return Bitmap().initFromData(held, 4)"), false)
        << "readable, though no picture";
    // After userPresets the held copy is no longer readable, so initFromData fails with a
    // non-empty error.
    EXPECT_THAT(run("var held = presets.loadUserPreset(\"Mine\"); presets.userPresets(); "
                    "return Bitmap().initFromData(held, 4)", true).get<std::string>(),
                ::testing::Not(::testing::IsEmpty()));
    // A preset that is no regular file is refused without waiting, and the reason is logged.
    ASSERT_EQ(::mkfifo((stage_plugin_test::testRoot() / "documents" / "HQZ" / "Script Presets" / "Pipe").c_str(), 0600), 0);
    EXPECT_EQ(run("return load(presets.loadUserPreset(\"Pipe\"))"), false);
    EXPECT_THAT(stage_plugin_test::readText(stage_plugin_test::userProductFolder() / "logs" / "log.txt"),
                ::testing::HasSubstr("is not a regular file"));
    run("presets.deletePreset(\"Pipe\")");
    // "..", an empty name, a rename onto the existing "Copy" and a folder going upward are all
    // refused, and the list keeps both presets.
    EXPECT_EQ(run("return [presets.deletePreset(\"..\"), presets.deletePreset(\"\"), presets.rename(\"Mine\", \"Copy\"),"
                  "presets.createFolder(\"../up\"), presets.userPresets()]"),
              json({false, false, false, false, {"Copy", "Mine"}}));
    EXPECT_EQ(run("presets.maxFolderDepth = 2; return [presets.maxFolderDepth, presets.getUserPresetPath(\"Mine\")]"),
              json({2, (stage_plugin_test::testRoot() / "documents" / "HQZ" / "Script Presets" / "Mine").string()}));
    run("presets.deletePreset(\"Mine\"); presets.deletePreset(\"Copy\")");
    // A number is not a preset copy, so saving it is a script error.
    run("presets.savePreset(\"x\", 5)", true);
}

TEST_F(EditorOnStage, PrintWritesToThePluginLog)
{
    open();
    run("print(\"a line from the editor script\")");
    EXPECT_THAT(stage_plugin_test::readText(stage_plugin_test::userProductFolder() / "logs" / "log.txt"), ::testing::HasSubstr("a line from the editor script"));
}

TEST_F(EditorOnStage, PicturesReachOnlyTheOpenEditor)
{
    // A 6 x 4 picture in the picture folder, written by the toolkit's own Bitmap.
    const fs::path logo = hqz::stage::BitMapLoader::picturePath(plugin->getProductText(), "logo.png");
    fs::create_directories(logo.parent_path());
    Toolkit::Bitmap picture;
    ASSERT_TRUE(picture.init(6, 4));
    picture.fillColor(0xFF336699);
    ASSERT_TRUE(picture.saveToFile(logo.string()));

    open();
    run("function setLoadedBitmap(id, b) {\n"
        "  pictures.append([id, b instanceof Bitmap, b.width(), b.height(), b.color(0, 0) & 0xFFFFFF]);\n"
        "}");
    run("loadBitmapAsync(5, \"logo.png\", 1.0)");
    EXPECT_EQ(picturesAfterPumping(1), json({{5, true, 6, 4, 0x336699}})) << "the decoded picture as a Bitmap";
    // A name that climbs out of the picture folder is refused as a script error.
    run("loadBitmapAsync(6, \"../logo.png\", 1.0)", true);

    run("loadBitmapAsync(8, \"gone.png\", 1.0)");
    // The new editor starts again from kScript, with an empty pictures list.
    open(); // the editor that asked is closed before the picture arrives
    run("function setLoadedBitmap(id, b) { pictures.append([id, b instanceof Bitmap, b.width()]); }");
    run("loadBitmapAsync(8, \"gone.png\", 1.0)");
    // Only the reopened editor's request arrives. The first editor's delivery for id 8 is dropped,
    // not sent to the new one.
    EXPECT_EQ(picturesAfterPumping(1), json({{8, true, 0}})) << "the closed editor's request is dropped; a missing file is an empty Bitmap";

    // The script's errors go to the log.
    run("function setLoadedBitmap(id, b) { pictures.append([id, b.width()]); throw \"picture rejected\"; }");
    run("loadBitmapAsync(9, \"logo.png\", 1.0)");
    EXPECT_EQ(picturesAfterPumping(2), json({{8, true, 0}, {9, 6}}));
    // The logged error is prefixed with the callback's name.
    EXPECT_THAT(stage_plugin_test::readText(stage_plugin_test::userProductFolder() / "logs" / "log.txt"),
                ::testing::HasSubstr("setLoadedBitmap: picture rejected"));
}

} // namespace
