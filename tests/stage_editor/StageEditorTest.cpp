// The product editor's frame on the headless bench, over the product's GUI stream and the real stage core:
// window sizes from the GUI data and the panels, sizes and scales from outside made safe, the GUI data in
// the plug-in state, the preset browser's flow on the user preset folder, the header under AAX, and one
// picture of the whole editor.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_editor/ImpulseEditorCycles.h"
#include "tests/stage_plugin/PluginFixture.h"
#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/gui/TextMaskCache.h"

#include <cstring>
#include <cstdint>
#include <utility>
#include <tuple>
#include <algorithm>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using gui_harness::Harness;
using nlohmann::json;

fs::path userPresetFolder()
{
    return stage_plugin_test::testRoot() / "documents" / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
}

// [window width, height, bitmap width, height]
json windowSize(Harness& h)
{
    return h.run("return [::pluginWidget.width, ::pluginWidget.height, getWidth(0), getHeight(0)]");
}

struct SizeCase {
    const char* name;
    json gui;     // GUI data stored in the core before the editor opens (null: none)
    json expected; // [width, height, bitmap width, bitmap height]
};

TEST(StageEditor, WindowSizeFollowsThePanelsAndTheScale)
{
    const SizeCase cases[] = {
        {"first open: minimum with the meter", nullptr, {1035, 670, 1035, 670}},
        {"meter hidden", {{"showMeter", false}}, {960, 670, 960, 670}},
        {"browser shown", {{"showPresetBrowser", true}}, {1240, 670, 1240, 670}},
        {"scale 2", {{"scale", 2.0}}, {1035, 670, 2070, 1340}},
        {"stored size kept", {{"width", 1100}, {"height", 700}}, {1100, 700, 1100, 700}},
        {"scale outside the menu's choices kept", {{"scale", 1.125}}, {1035, 670, 1165, 754}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (!c.gui.is_null())
            h.core()->setGuiData({{"gui", c.gui}});
        ASSERT_TRUE(h.open());
        h.tick(2);
        EXPECT_EQ(windowSize(h), c.expected);
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    }

    // Without a stored scale the setting "defaultScale" gives it.
    Harness h;
    h.core()->getSettings().setString("defaultScale", "1.5");
    ASSERT_TRUE(h.open());
    h.core()->getSettings().setString("defaultScale", "1");
    EXPECT_EQ(windowSize(h), json({1035, 670, 1553, 1005}));
}

TEST(StageEditor, HidingTheMeterShrinksTheWindowAndKeepsTheViewport)
{
    Harness h;
    ASSERT_TRUE(h.open());
    const json before = h.run("return [::pluginWidget.width, ::pluginWidget.viewport.width]");
    h.run("::data.showMeter = false");
    h.tick(40);
    EXPECT_EQ(h.run("return [::pluginWidget.width, ::pluginWidget.viewport.width, ::pluginWidget.meter.visible]"),
              json({before[0].get<int>() - 75, before[1].get<int>(), false}));
    h.run("::data.showMeter = true");
    h.tick(40);
    EXPECT_EQ(h.run("return [::pluginWidget.width, ::pluginWidget.viewport.width]"), before);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// Sizes and scales from a host state or a shared project never make a bitmap larger than 8192 device
// pixels a side, the scale stays within the menu's range, and values that are not numbers are ignored.
TEST(StageEditor, SizesAndScalesFromOutsideAreMadeSafe)
{
    struct Case {
        const char* name;
        json gui;
        double scale;
        int width, height; // window size in GUI units
    };
    const Case cases[] = {
        {"scale too large", {{"scale", 50}}, 2.0, 1035, 670},
        {"scale too small", {{"scale", 0.1}}, 0.75, 1035, 670},
        {"scale not a number", {{"scale", "big"}}, 1.0, 1035, 670},
        {"huge size at scale 2", {{"scale", 2}, {"width", 1000000000}, {"height", 99999999}}, 2.0, 4096, 4096},
        {"negative size", {{"width", -5}, {"height", -7}}, 1.0, 1035, 670},
        {"size not a number", {{"width", "wide"}, {"height", json::array()}}, 1.0, 1035, 670},
        {"preset path not a text", {{"lastPresetPath", 5}}, 1.0, 1035, 670},
    };
    for (const Case& c : cases) {
        for (const bool whileOpen : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileOpen ? ", loaded while open" : ", stored before opening"));
            Harness h;
            if (!whileOpen)
                h.core()->setGuiData({{"gui", c.gui}});
            ASSERT_TRUE(h.open());
            if (whileOpen)
                h.core()->setGuiData({{"gui", c.gui}});
            h.tick(2);
            const json size = windowSize(h);
            EXPECT_EQ(size[0], c.width);
            EXPECT_EQ(size[1], c.height);
            EXPECT_LE(size[2].get<int>(), 8192);
            EXPECT_LE(size[3].get<int>(), 8192);
            EXPECT_EQ(size[2].get<int>(), static_cast<int>(c.width * c.scale + 0.999));
            EXPECT_NEAR(h.run("return ::data.scale").get<double>(), c.scale, 1e-6);
            EXPECT_NEAR(h.run("return ::scaleFactor").get<double>(), c.scale, 1e-6);
            EXPECT_EQ(h.run("return [::data.width, ::data.height]"), json({c.width, c.height}));
            EXPECT_FALSE(h.hasScriptErrors()) << h.output();
        }
    }
}

// At the largest system scale the editor's own scale is lowered so that even the widest window fits a
// bitmap of 8192 device pixels a side.
TEST(StageEditor, ScaleIsLimitedByTheSystemScale)
{
    Harness h;
    h.os.windowScale = 4.0f;
    h.core()->setGuiData({{"gui", {{"scale", 2.0}}}});
    ASSERT_TRUE(h.open(4.0f));
    h.tick(2);
    const double scale = h.run("return ::data.scale").get<double>();
    EXPECT_LT(scale, 1.7);
    EXPECT_GT(scale, 1.6);
    h.run("::data.showPresetBrowser = true");
    h.tick(40);
    const json size = windowSize(h);
    EXPECT_EQ(size[0], 1240);
    EXPECT_LE(size[2].get<int>(), 8192);
    EXPECT_LE(size[3].get<int>(), 8192);
    h.run("::data.scale = 2.0");
    h.tick(2);
    EXPECT_NEAR(h.run("return ::data.scale").get<double>(), scale, 1e-6);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

TEST(StageEditor, GuiDataSurvivesTheStateButNotAPresetLoadOrAnAbSwitch)
{
    json state;
    {
        Harness h;
        ASSERT_TRUE(h.open());
        h.run("::data.showMeter = false; ::data.showPresetBrowser = true; ::data.scale = 1.25");
        h.tick(30);
        state = h.core()->saveState();
        ASSERT_TRUE(state.contains("meta")) << state.dump();
        const json gui = state["meta"]["gui"];
        EXPECT_EQ(gui["showMeter"], false);
        EXPECT_EQ(gui["showPresetBrowser"], true);
        EXPECT_EQ(gui["width"], 960 + 205);
    }

    Harness h;
    ASSERT_TRUE(h.core()->loadState(state));
    ASSERT_TRUE(h.open());
    h.tick(2);
    EXPECT_EQ(windowSize(h), json({1165, 670, 1457, 838})); // bitmaps round up
    const char* fields = "return [::data.showMeter, ::data.showPresetBrowser, ::data.scale, ::data.width]";
    const json kept = h.run(fields);
    EXPECT_EQ(kept, json({false, true, 1.25, 1165}));

    // A preset saved with other GUI data, loaded through the browser: the GUI data stays.
    json other = state;
    other["meta"]["gui"]["showMeter"] = true;
    other["meta"]["gui"]["showPresetBrowser"] = false;
    other["meta"]["gui"]["scale"] = 2.0;
    fs::create_directories(userPresetFolder());
    {
        Harness writer;
        ASSERT_TRUE(writer.core()->loadState(other));
        void* block = nullptr;
        const int size = writer.core()->getState(&block);
        ASSERT_GT(size, 0);
        std::FILE* file = std::fopen((userPresetFolder() / "GuiDataTest").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(block, 1, static_cast<std::size_t>(size), file);
        std::fclose(file);
        writer.core()->freeState(block);
    }
    EXPECT_EQ(h.run("return ::pluginWidget.presetController.loadPath(\"User Presets/GuiDataTest\")"), true);
    h.tick(2);
    EXPECT_EQ(h.run(fields), kept);

    // The A/B switch, clicked on its B half.
    const json ab = h.run("var b = ::pluginWidget.btAb; return [b.globalX(), b.globalY(), b.width, b.height]");
    const int x = ab[0].get<int>() + ab[2].get<int>() * 3 / 4, y = ab[1].get<int>() + ab[3].get<int>() / 2;
    const float s = 1.25f; // host coordinates are device pixels
    h.gui().mouseMove(0, static_cast<int>(x * s), static_cast<int>(y * s));
    h.gui().mouseDown(0, static_cast<int>(x * s), static_cast<int>(y * s), 1);
    h.gui().mouseUp(0, static_cast<int>(x * s), static_cast<int>(y * s), 1);
    h.tick(2);
    EXPECT_EQ(h.run("return ::data.ab"), 1);
    EXPECT_EQ(h.run("return ::pluginWidget.btCopy.statusText"), "Copy current state to A");
    EXPECT_EQ(h.run(fields), kept);
    fs::remove(userPresetFolder() / "GuiDataTest");
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// Clicks (press and release, after a move) at a point of a widget given by a script expression, the point
// given as fractions of its size. Scale 1: host pixels are units.
void clickWidget(Harness& h, const std::string& widget, double fx, double fy)
{
    const json box = h.run("var w = " + widget + "; return [w.globalX(), w.globalY(), w.width, w.height]");
    const int x = static_cast<int>(box[0].get<double>() + box[2].get<double>() * fx);
    const int y = static_cast<int>(box[1].get<double>() + box[3].get<double>() * fy);
    h.gui().mouseMove(0, x, y);
    h.gui().mouseDown(0, x, y, 1);
    h.gui().mouseUp(0, x, y, 1);
    h.tick(2);
}

// [number of position buttons, index of the one marked current (-1: none), the A/B field]
json creatorView(Harness& h)
{
    return h.run("var v = ::widget.currentWidget, marked = -1;"
                 "foreach (i, b in v.impulseButtons) if (b.isCurrent) marked = i;"
                 "return [v.impulseButtons.len(), marked, ::data.ab]");
}

struct PresetCreationSetting {
    explicit PresetCreationSetting(bool on) { stage_plugin_test::writeSetting("presetCreation", on ? "true" : "false"); }
    ~PresetCreationSetting() { stage_plugin_test::writeSetting("presetCreation", "false"); }
};

// In the preset-creation view: B, ADD, the new section selected, A. The view then shows A's sections with
// A's current one, and B brings the added section back, selected; no script error on the way. Preset
// creation is on when the instance is made, or turned on after it.
TEST(StageEditor, AbSwitchInPresetCreationShowsEachSidesSections)
{
    for (const bool onAtStart : {true, false}) {
        SCOPED_TRACE(onAtStart ? "preset creation on at the start" : "preset creation turned on later");
        PresetCreationSetting setting(onAtStart);
        Harness h;
        h.core()->getSettings().setString("presetCreation", "true");
        ASSERT_TRUE(h.open());
        h.tick(2);
        h.run("setCurrentPositionIndex(2)");
        h.tick(1);
        const int positions = creatorView(h)[0].get<int>();
        ASSERT_GT(positions, 3);
        EXPECT_EQ(creatorView(h), json({positions, 2, 0}));

        clickWidget(h, "::pluginWidget.btAb", 0.75, 0.5);
        EXPECT_EQ(creatorView(h)[2], 1) << h.output();
        clickWidget(h, "::widget.currentWidget.addButton", 0.5, 0.5);
        clickWidget(h, "::widget.currentWidget.impulseButtons[" + std::to_string(positions) + "]", 0.1, 0.1);
        EXPECT_EQ(creatorView(h), json({positions + 1, positions, 1}));

        clickWidget(h, "::pluginWidget.btAb", 0.25, 0.5);
        EXPECT_EQ(creatorView(h), json({positions, 2, 0}));
        EXPECT_EQ(h.run("return [getNumberOfAvailablePositions(), getCurrentPositionIndex()]"), json({positions, 2}));

        clickWidget(h, "::pluginWidget.btAb", 0.75, 0.5);
        EXPECT_EQ(creatorView(h), json({positions + 1, positions, 1}));
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    }
}

// A switch whose other side cannot be loaded (its stored model names a source position no stage has)
// leaves the selector on the side that sounds and says so in the status bar.
TEST(StageEditor, RefusedAbSwitchKeepsTheSelector)
{
    namespace data = hqz::stage::data;
    Harness h;
    PresetCreationSetting setting(false);
    h.core()->getSettings().setString("presetCreation", "true");
    auto& model = h.core()->getImpulseViewModel();
    hqz::ValueTree left = data::getPositionNode(model.getStage(), 0).getChildWithType(data::keys::left);
    const auto placed = data::getPositionIndex(left);
    ASSERT_TRUE(placed);
    data::setPositionIndex(left, 0);
    h.core()->copyABState();
    data::setPositionIndex(left, *placed);
    ASSERT_TRUE(h.open());
    h.tick(2);
    const json stored = h.core()->getABSnapshot();
    clickWidget(h, "::pluginWidget.btAb", 0.75, 0.5);
    EXPECT_EQ(h.run("return [::data.ab, ::pluginWidget.btAb.checkIdx, ::pluginWidget.btCopy.statusText]"),
              json({0, 0, "Copy current state to B"}));
    EXPECT_NE(h.run("return ::status.text").get<std::string>().find("Could not switch to B"), std::string::npos);
    EXPECT_TRUE(h.core()->getABSnapshot() == stored) << "the snapshot stays";
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

TEST(StageEditor, PresetItemsListPresetsBeforeFolders)
{
    Harness h;
    ASSERT_TRUE(h.open());
    const json items = h.run("return ::PresetBrowser.pathsToItems([\"a\", \"x/b\", \"x/y/c\", \"d\", \"e/\"])");
    const json expected = json::parse(R"([
        {"text": "a", "data": {"removable": true}},
        {"text": "d", "data": {"removable": true}},
        {"text": "x", "data": {"removable": true, "addable": true}, "items": [
            {"text": "b", "data": {"removable": true}},
            {"text": "y", "data": {"removable": true, "addable": true}, "items": [
                {"text": "c", "data": {"removable": true}}]}]},
        {"text": "e", "data": {"removable": true, "addable": true}, "items": []}])");
    EXPECT_EQ(items, expected);
}

// The browser's operations on a fresh user preset folder, accepting each dialog as a user would.
class PresetBrowserFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(userPresetFolder());
        ASSERT_TRUE(h.open());
        h.tick(2);
    }
    void TearDown() override
    {
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
        fs::remove_all(userPresetFolder());
    }

    // Answers the dialog on top with a text (input dialogs) and accepts it.
    void accept(const std::string& text = "")
    {
        ASSERT_EQ(h.run("return ::modalWidget.len() > 0"), true);
        if (!text.empty())
            h.run("::modalWidget.top().ebInput.text = " + json(text).dump());
        h.run("::modalWidget.top().on_accept()");
        h.tick(3);
    }
    json current() { return h.run("return [::data.lastPresetPath, ::pluginWidget.btPreset.text, ::pluginWidget.btPreset.saveable]"); }
    std::string item(const std::string& path)
    {
        return "::pluginWidget.presetBrowser.getItemFromPath(" + json(path).dump() + ", true)";
    }
    void step(int direction)
    {
        h.run("::pluginWidget.presetController.step(" + std::to_string(direction) + ")");
        h.tick(2);
    }

    Harness h;
};

TEST_F(PresetBrowserFlow, NewSaveRenameDeleteLoadAndStep)
{
    // Stepping with no presets does nothing.
    step(1);
    EXPECT_EQ(current(), json({"", "", false}));

    // New presets in the root folder, and a new folder.
    h.run("::pluginWidget.presetController.askNewPreset(null)");
    accept("Warm");
    EXPECT_TRUE(fs::is_regular_file(userPresetFolder() / "Warm"));
    EXPECT_EQ(current(), json({"User Presets/Warm", "Warm", true}));
    h.run("::pluginWidget.presetController.askNewPreset(null)");
    accept(".."); // names that would leave the preset folder are refused
    EXPECT_EQ(h.run("return ::modalWidget.top().text"), "Please enter a valid file name:");
    accept("Bright");
    h.run("::pluginWidget.presetController.askNewFolder(null)");
    accept("Strings");
    EXPECT_TRUE(fs::is_directory(userPresetFolder() / "Strings"));
    h.run("::pluginWidget.presetController.askNewFolder(null)");
    accept("Strings"); // a name the folder holds: asked again
    EXPECT_EQ(h.run("return ::modalWidget.top().text"), "Please enter a unique folder name:");
    h.run("::modalWidget.top().on_reject()");
    h.tick(3);
    h.run("::pluginWidget.presetController.askNewPreset(" + item("User Presets/Strings") + ")");
    accept("Soft");
    EXPECT_TRUE(fs::is_regular_file(userPresetFolder() / "Strings" / "Soft"));

    // Save from the header writes the current preset again.
    fs::remove(userPresetFolder() / "Strings" / "Soft");
    h.run("::pluginWidget.btPreset.saveButton.on_click()");
    EXPECT_TRUE(fs::is_regular_file(userPresetFolder() / "Strings" / "Soft"));

    // Rename: to the same name changes nothing, to a new name moves the file and the current preset.
    h.run("::pluginWidget.presetController.askRename(" + item("User Presets/Strings/Soft") + ")");
    accept("Soft");
    EXPECT_TRUE(fs::is_regular_file(userPresetFolder() / "Strings" / "Soft"));
    h.run("::pluginWidget.presetController.askRename(" + item("User Presets/Strings/Soft") + ")");
    accept("Mellow");
    EXPECT_FALSE(fs::exists(userPresetFolder() / "Strings" / "Soft"));
    EXPECT_TRUE(fs::is_regular_file(userPresetFolder() / "Strings" / "Mellow"));
    EXPECT_EQ(current(), json({"User Presets/Strings/Mellow", "Mellow", true}));

    // The row buttons of the selected row and the context menu offer what applies to the item.
    const std::string rowButtons = "var b = ::pluginWidget.presetBrowser; var v = [];"
                                   "foreach (x in [b.btDelete, b.btOverwrite, b.btNewPreset, b.btNewFolder]) v.push(x.visible);"
                                   "return v";
    h.run("::pluginWidget.presetBrowser.selectedItem = " + item("User Presets/Warm"));
    h.tick(25);
    EXPECT_EQ(h.run(rowButtons), json({true, true, false, false}));
    h.run("::pluginWidget.presetBrowser.selectedItem = " + item("User Presets"));
    h.tick(25);
    EXPECT_EQ(h.run(rowButtons), json({false, false, true, true}));
    const char* menuTexts = "var r = []; foreach (it in ::testMenu.items) r.push(it == null ? null : it.text);"
                            "::testMenu.close(true); return r";
    h.run("::testMenu := ::pluginWidget.presetController.showContextMenu(" + item("User Presets/Strings/Mellow") + ")");
    EXPECT_EQ(h.run(menuTexts), json({"Delete 'Mellow'...", "Overwrite 'Mellow'...", "Rename 'Mellow'...", nullptr}));
    h.run("::testMenu := ::pluginWidget.presetController.showContextMenu(" + item("User Presets") + ")");
    EXPECT_EQ(h.run(menuTexts), json({"Create new preset in 'User Presets'...", "Create new folder in 'User Presets'..."}));
    h.tick(3);

    // Stepping goes through the presets as the browser lists them (folders first) and wraps round.
    step(1);
    EXPECT_EQ(current()[0], "User Presets/Bright");
    step(1);
    EXPECT_EQ(current()[0], "User Presets/Warm");
    step(1);
    EXPECT_EQ(current()[0], "User Presets/Strings/Mellow");
    step(-1);
    EXPECT_EQ(current()[0], "User Presets/Warm");

    // Loading by double click on a browser item.
    h.run("::pluginWidget.presetBrowser.onItemMouseDoubleClick(" + item("User Presets/Bright") + ", 1)");
    h.tick(2);
    EXPECT_EQ(current(), json({"User Presets/Bright", "Bright", true}));

    // Deleting the current preset empties the header box.
    h.run("::pluginWidget.presetBrowser.onItemRemove(" + item("User Presets/Bright") + ")");
    accept();
    EXPECT_FALSE(fs::exists(userPresetFolder() / "Bright"));
    EXPECT_EQ(current(), json({"", "", false}));
}

TEST_F(PresetBrowserFlow, AFailedLoadReportsAndKeepsTheCurrentPreset)
{
    h.run("::pluginWidget.presetController.askNewPreset(null)");
    accept("Good");
    fs::create_directories(userPresetFolder());
    std::FILE* file = std::fopen((userPresetFolder() / "Broken").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a state", file);
    std::fclose(file);
    h.run("::pluginWidget.presetController.refresh()");
    h.run("::pluginWidget.presetController.loadItem(" + item("User Presets/Broken") + ")");
    h.tick(2);
    EXPECT_EQ(h.run("return ::modalWidget.top().text"), "Could not load 'Broken'.");
    EXPECT_EQ(current(), json({"User Presets/Good", "Good", true}));
    accept();
}

// A core that reports the AAX format to its observers.
struct AaxFormat final : Toolkit::PluginObserver {
    bool notify(int code, void* data) override
    {
        if (code != Toolkit::kGetPluginFormat || data == nullptr)
            return false;
        std::strncpy(static_cast<char*>(data), "AAX", Toolkit::kPluginFormatCapacity - 1);
        return true;
    }
};

TEST(StageEditor, NoBypassButtonUnderAax)
{
    const char* header = "var w = ::pluginWidget; var left = w.btAb.x;"
                         "foreach (b in [w.btPreset, w.btNextPrev, w.btScale, w.btHelp, w.btCopy]) left = left < b.x ? left : b.x;"
                         "return [w.btBypass == null, left == w.btAb.x]";
    {
        Harness h;
        ASSERT_TRUE(h.open());
        EXPECT_EQ(h.run(header), json({false, true}));
        EXPECT_EQ(h.run("return ::pluginWidget.btBypass.x < ::pluginWidget.btAb.x"), true);
        // A click on it toggles the bypass parameter.
        const json at = h.run("var b = ::pluginWidget.btBypass; return [b.globalX() + b.width / 2, b.globalY() + b.height / 2]");
        h.gui().mouseMove(0, at[0].get<int>(), at[1].get<int>());
        h.gui().mouseDown(0, at[0].get<int>(), at[1].get<int>(), 1);
        h.gui().mouseUp(0, at[0].get<int>(), at[1].get<int>(), 1);
        EXPECT_EQ(h.run("return [::params[\"bypass\"].value, ::pluginWidget.btBypass.checked]"), json({1.0, true}));
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    }
    AaxFormat aax;
    Harness h;
    h.core()->addObserver(&aax, Toolkit::kGetPluginFormat);
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.run("return getPluginFormat()"), "AAX");
    EXPECT_EQ(h.run(header), json({true, true}));
    h.close();
    h.core()->removeObserver(&aax, Toolkit::kGetPluginFormat);
}

// The scale menu under its header button, the About menu of the header, the help link, and the hidden
// corner squares that switch views after ten Shift-presses in a row.
TEST(StageEditor, ScaleMenuAboutOverlayAndViewSwitch)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    const std::string openMenu = "::testMenu := ::pluginWidget.showScalePopup();"
                                 "var m = ::testMenu; var r = [];"
                                 "foreach (it in m.items) r.push(it == null ? null : [it.text, it.enabled, it.current]);"
                                 "return r";
    EXPECT_EQ(h.run(openMenu), json::parse(R"J([["75%", true, false], ["100%", true, true], ["125%", true, false],
        ["150%", true, false], ["200%", true, false], null, ["Set current (100%) as default (100%)", false, false]])J"));
    h.run("::testMenu.itemIndex = 3; ::testMenu.on_click(); ::testMenu.close(true)");
    h.tick(2);
    EXPECT_EQ(windowSize(h), json({1035, 670, 1553, 1005}));
    EXPECT_EQ(h.run(openMenu + "[6]"), json({"Set current (150%) as default (100%)", true, false}));
    h.run("::testMenu.itemIndex = 6; ::testMenu.on_click(); ::testMenu.close(true)");
    EXPECT_NEAR(h.run("return getDoubleSetting(\"defaultScale\", 1.0)").get<double>(), 1.5, 1e-6);
    h.run("setDoubleSetting(\"defaultScale\", 1.0); ::data.scale = 1.0");
    h.tick(2);

    // A press in the header left of its buttons offers the credits; a press anywhere closes them.
    h.gui().mouseDown(0, 450, 30, 1);
    h.gui().mouseUp(0, 450, 30, 1);
    h.tick(2);
    const char* findMenu = "::testMenu := null; foreach (id, w in ::windows) if (w instanceof ::Menu && w.visible) ::testMenu = w;"
                           "return ::testMenu == null ? null : ::testMenu.items[0].text";
    EXPECT_EQ(h.run(findMenu), "About...");
    h.run("::testMenu.itemIndex = 0; ::testMenu.on_click(); ::testMenu.close(true)");
    h.tick(60);
    const char* aboutOpen = "foreach (c in ::pluginWidget.childWidgets) if (c instanceof ::About) return true; return false";
    EXPECT_EQ(h.run(aboutOpen), true);
    h.gui().mouseDown(0, 300, 300, 1);
    h.gui().mouseUp(0, 300, 300, 1);
    h.tick(30);
    EXPECT_EQ(h.run(aboutOpen), false);

    // The help button opens the manual on the next tick.
    h.run("::pluginWidget.btHelp.on_click()");
    EXPECT_TRUE(h.os.callsStartingWith("openUrl").empty());
    h.tick(1);
    EXPECT_EQ(h.os.callsStartingWith("openUrl").size(), 1u);

    // Ten Shift-presses on the top left square switch to the preset-creation view; nine and a pause do not,
    // nor do presses with Shift and Control. The lower right square switches back.
    auto presses = [&](int x, int y, int count, int modifiers) {
        h.os.modifiers = modifiers;
        for (int i = 0; i < count; ++i) {
            h.gui().mouseDown(0, x, y, 1);
            h.gui().mouseUp(0, x, y, 1);
            h.tick(5);
        }
        h.os.modifiers = 0;
    };
    const char* view = "return [::widget.currentIndex, getBoolSetting(\"presetCreation\", false)]";
    presses(10, 70, 9, 1);
    h.tick(101);
    presses(10, 70, 1, 1);
    presses(10, 70, 8, 1 | 8);
    EXPECT_EQ(h.run(view), json({1, false}));
    presses(10, 70, 9, 1);
    EXPECT_EQ(h.run(view), json({0, true}));
    const json vp = h.run("var v = ::pluginWidget.viewport; return [v.width, v.y + v.height]");
    presses(vp[0].get<int>() - 10, vp[1].get<int>() - 10, 10, 1);
    EXPECT_EQ(h.run(view), json({1, false}));
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// The logo of the title opens the stage gallery; the next click, wherever it lands, closes it (the release
// on the logo does not open it again).
TEST(StageEditor, LogoOpensAndClosesTheGallery)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    auto click = [&](int x, int y) {
        h.gui().mouseMove(0, x, y);
        h.gui().mouseDown(0, x, y, 1);
        h.gui().mouseUp(0, x, y, 1);
        h.tick(3);
    };
    click(40, 40);
    EXPECT_EQ(h.run("return ::stageGallery != null"), true);
    click(40, 40);
    EXPECT_EQ(h.run("return ::stageGallery == null"), true);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// In preset-creation mode the window is resizable through the grip of the status bar: the new size is the
// size at the press plus the cursor's movement divided by the scale.
TEST(StageEditor, ResizeGripInPresetCreationMode)
{
    Harness h;
    h.core()->getSettings().setString("presetCreation", "true");
    h.core()->setGuiData({{"gui", {{"scale", 2.0}}}});
    ASSERT_TRUE(h.open());
    h.core()->getSettings().setString("presetCreation", "false");
    h.tick(2);
    EXPECT_EQ(h.run("return [::widget.currentIndex, (::pluginWidget.flags & 16) != 0]"), json({0, true}));
    const int x = (1035 - 3) * 2, y = (670 - 3) * 2; // device pixels
    h.gui().mouseMove(0, x, y);
    EXPECT_FALSE(h.os.callsStartingWith("setCursor 0 9").empty());
    h.os.cursorX = 500;
    h.os.cursorY = 400;
    h.gui().mouseDown(0, x, y, 1);
    h.os.cursorX = 700; // 100 units at scale 2
    h.os.cursorY = 500;
    h.gui().mouseMove(0, x + 200, y + 100);
    h.gui().mouseUp(0, x + 200, y + 100, 1);
    h.tick(2);
    EXPECT_EQ(windowSize(h), json({1135, 720, 2270, 1440}));
    EXPECT_EQ(h.run("return [::data.width, ::data.height]"), json({1135, 720}));
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// An impulse editor opened and closed with the window manager's close button is gone with everything it
// held, although its objects hold each other in cycles: the script machine holds no more after seven such
// cycles than after two.
TEST(StageEditor, ClosedImpulseEditorsGiveTheirMemoryBack)
{
    Harness h;
    ASSERT_TRUE(stage_editor_test::openPresetCreation(h));
    for (int i = 0; i < 2; ++i)
        stage_editor_test::openAndCloseImpulseEditor(h);
    const std::int64_t afterTwo = h.scriptBlocks();

    // A weak reference read from a slot answers the object while it lives, null afterwards.
    h.run("::widget.currentWidget.impulseButtons[0].openEditor();"
          "::closedEditor := ::widget.currentWidget.impulseButtons[0].editor.weakref()");
    h.gui().closeWindow(h.run("return ::closedEditor.windowId").get<int>());
    h.tick(3);
    EXPECT_EQ(h.run("return ::widget.currentWidget.impulseButtons[0].editor == null && ::closedEditor == null"),
              true);
    EXPECT_EQ(h.run("return ::windows.len()"), 1);

    for (int i = 0; i < 4; ++i)
        stage_editor_test::openAndCloseImpulseEditor(h);
    // Each editor that stayed held about 8000 allocations.
    EXPECT_LT(h.scriptBlocks() - afterTwo, 1000);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// The whole editor at window scales 1 and 2 after the status bar's logo has come in: the frame's bands
// (header and status bar) on their own, then everything, the stage view and its controls included.
TEST(StageEditor, PictureOfTheEditor)
{
    struct Shot {
        double scale;
        const char* reference;
    };
    for (const Shot shot : {Shot{1.0, "tests/stage_editor/ref/editor.png"}, Shot{2.0, "tests/stage_editor/ref/editor-200.png"}}) {
        SCOPED_TRACE(shot.scale);
        Harness h;
        if (shot.scale != 1.0)
            h.core()->setGuiData({{"gui", {{"scale", shot.scale}}}});
        ASSERT_TRUE(h.open());
        h.tick(80);
        const gui_harness::Picture picture = h.paint(0);
        ASSERT_EQ(picture.width(), int(1035 * shot.scale));
        ASSERT_EQ(picture.height(), int(670 * shot.scale));
        if (shot.scale == 1.0) {
            if (const char* out = std::getenv("HQZ_EDITOR_PICTURE"))
                picture.savePng(out);
            EXPECT_EQ(picture.at(5, 5), 0xFF010D21u); // header band in the main background colour
            EXPECT_EQ(picture.at(5, 665), 0xFF010D21u); // status bar
            EXPECT_TRUE(gui_harness::matchesReference(picture.crop(0, 0, 1035, 60), "tests/stage_editor/ref/header.png"));
            EXPECT_TRUE(gui_harness::matchesReference(picture.crop(0, 650, 1035, 20), "tests/stage_editor/ref/status.png"));
        }
        EXPECT_TRUE(gui_harness::matchesReference(picture, shot.reference));
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    }
}

// The About overlay at fixed frames of its credits (the ticks are the frames; the random start points of
// the credit lines come from a fixed seed): the title, the version and the footer centred, every credit
// line whole inside the overlay.
TEST(StageEditor, AboutOverlayAtFixedFrames)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    h.run("srand(41); ::testAbout := ::About(::pluginWidget)");
    // [left, right] of the pixels of a band of rows brighter than the overlay's background.
    auto extent = [](const gui_harness::Picture& picture, int top, int bottom) {
        int left = picture.width(), right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const std::uint32_t c = picture.at(x, y);
                if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) > 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        return std::pair{left, right};
    };
    int frame = 0;
    for (const int shot : {200, 500, 750}) {
        SCOPED_TRACE(shot);
        h.tick(shot - frame);
        frame = shot;
        ASSERT_EQ(h.run("return ::testAbout.frame"), shot);
        const gui_harness::Picture picture = h.paint(0);
        const int middle = picture.width() / 2;
        for (const auto& [what, top, bottom] : {std::tuple{"title", 20, 45}, std::tuple{"footer", 650, 670}}) {
            const auto [left, right] = extent(picture, top, bottom);
            ASSERT_LT(left, right) << what;
            EXPECT_NEAR((left + right) / 2.0, middle, 3.0) << what << " from " << left << " to " << right;
        }
        // Every credit line that has come in lies whole inside the overlay.
        EXPECT_EQ(h.run("var out = []; foreach (l in ::testAbout.lines)"
                        "  if (l.parentWidget != null && l.frame >= l.fadeIn && l.frame < l.fadeIn + l.hold && (l.x < 0 || l.x + l.width / 2 > ::testAbout.width)) out.append(l.text);"
                        "return out"),
                  json::array());
        EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/stage_editor/ref/about-" + std::to_string(shot) + ".png"));
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

} // namespace

// The whole editor painted with text drawn through kept coverage masks (noted in the first paint, made in
// the second, found in the third) is the same bytes as painted with every text filled from its outline.
TEST(StageEditor, KeptTextMasksPaintTheSameFrameAsOutlines)
{
    Toolkit::TextMaskCache& masks = Toolkit::TextMaskCache::shared();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Harness h;
        h.core()->setGuiData({{"gui", {{"scale", scale}}}});
        ASSERT_TRUE(h.open());
        h.tick(80);
        auto frame = [&h] {
            h.run("::pluginWidget.updateRecursive()");
            return h.paint(0);
        };
        masks.setEnabled(false);
        const gui_harness::Picture outlines = frame();
        masks.setEnabled(true);
        frame();
        const gui_harness::Picture made = frame();
        ASSERT_GT(masks.size(), 20u);
        const gui_harness::Picture found = frame();
        const std::size_t bytes = static_cast<std::size_t>(outlines.block->rowBytes()) * outlines.height();
        ASSERT_EQ(made.block->rowBytes() * made.height(), bytes);
        EXPECT_EQ(std::memcmp(outlines.block->data(), made.block->data(), bytes), 0);
        EXPECT_EQ(std::memcmp(outlines.block->data(), found.block->data(), bytes), 0);
    }
}

// At a whole scale the window's own fills (header, body, status bar and the viewport's ground) are painted
// straight into the window without layers of their own, and only where no opaque widget paints over them
// afterwards. The same steps in an editor that keeps those layers give the same bytes, at whole scales and
// at a fractional one (where the layers stay).
TEST(StageEditor, GroundFillsWithoutLayersPaintTheSameFrames)
{
    for (const double scale : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(scale);
        Harness straight, layered;
        for (Harness* h : {&straight, &layered}) {
            h->core()->setGuiData({{"gui", {{"scale", scale}}}});
            ASSERT_TRUE(h->open());
        }
        layered.run("::pluginWidget.isFlat = false; ::widget.isFlat = false; ::pluginWidget.status.isFlat = false; "
                    "::pluginWidget.updateRecursive()");
        const char* const steps[] = {
            "",                                            // opened and settled
            "::pluginWidget.updateRecursive()",            // a full repaint
            "::widget.setCurrentWidget(0)",                // the preset creation view
            "::widget.setCurrentWidget(1)",                // back to the stage
            "::data.showMeter = !::data.showMeter",        // the window narrows: the body is laid bare
            "::pluginWidget.status.text = \"Hide meters\"", // text over the status bar's fill
        };
        for (const char* step : steps) {
            SCOPED_TRACE(step);
            for (Harness* h : {&straight, &layered}) {
                h->run(step);
                h->tick(80);
            }
            EXPECT_TRUE(gui_harness::samePixels(straight.paint(0), layered.paint(0)));
        }
        // At a whole scale the window and the viewport keep no layers; at a fractional one they do.
        const json layers = straight.run(
            "return [::pluginWidget.cacheBitmap == null, ::widget.cacheBitmap == null, "
            "::pluginWidget.status.cacheBitmap == null]");
        EXPECT_EQ(layers, scale == 1.25 ? json::parse("[false, false, false]") : json::parse("[true, true, true]"));
        EXPECT_FALSE(straight.hasScriptErrors()) << straight.output();
        EXPECT_FALSE(layered.hasScriptErrors()) << layered.output();
    }
}
