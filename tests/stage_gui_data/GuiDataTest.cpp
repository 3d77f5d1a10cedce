// GUI data from outside (a host state restored before or while the editor is open): names of the editor's
// signals, flags and defaults, unknown names and values of the wrong kind are ignored, so the editor opens
// and works as with no GUI data, and none of it reaches the next saved state.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_plugin/PluginFixture.h"

#include <set>
#include <string>

namespace {

using gui_harness::Harness;
using nlohmann::json;

TEST(StageGuiData, HostileGuiDataIsIgnored)
{
    struct Case {
        const char* name;
        json gui;
    };
    const Case cases[] = {
        {"a signal replaced by null", {{"on_showMeterChanged", nullptr}}},
        {"a signal replaced by a text", {{"on_scaleChanged", "x"}}},
        {"every signal and flag", {{"on_widthChanged", 1}, {"on_heightChanged", json::array()},
                                   {"on_showPresetBrowserChanged", false}, {"on_abChanged", "x"},
                                   {"on_lastPresetPathChanged", 2}, {"showMeterLoadsFromGui", "x"},
                                   {"widthDefaultValue", 5000}}},
        {"not an object", 5},
        {"an array", json::array({1, 2})},
        {"values of the wrong kind", {{"showMeter", "yes"}, {"showPresetBrowser", 1}, {"ab", "B"},
                                      {"lastPresetPath", json::object()}, {"scale", true}}},
        {"unknown names and a flow", {{"unknown", 1}, {"values", 2}, {"loadKinds", 3}, {"flow", {{"x", 1}}}}},
    };
    const std::set<std::string> editorFields{"width", "height", "showPresetBrowser", "showMeter", "lastPresetPath",
                                             "ab", "scale", "flow"};
    for (const Case& c : cases) {
        for (const bool whileOpen : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileOpen ? ", loaded while open" : ", stored before opening"));
            Harness h;
            ASSERT_TRUE(h.openWithGuiData(c.gui, whileOpen));
            EXPECT_EQ(h.run("return [::pluginWidget.width, ::pluginWidget.height, getWidth(0), getHeight(0)]"),
                      json({1035, 670, 1035, 670}));
            EXPECT_EQ(h.run("return [::data.showMeter, ::data.showPresetBrowser, ::data.ab, ::data.lastPresetPath,"
                            " ::data.scale, ::data.flow]"),
                      json({true, false, 0, "", 1.0, nullptr}));
            // The signals still work: hiding the meter hides it.
            EXPECT_EQ(h.run("return ::data.on_showMeterChanged instanceof ::FunctionList &&"
                            " ::data.on_scaleChanged instanceof ::FunctionList"),
                      true);
            h.run("::data.showMeter = false");
            h.tick(40);
            EXPECT_EQ(h.run("return [::pluginWidget.meter.visible, ::pluginWidget.width]"), json({false, 960}));
            EXPECT_FALSE(h.hasScriptErrors()) << h.output();

            const json saved = h.core()->saveState();
            ASSERT_TRUE(saved.contains("meta") && saved["meta"]["gui"].is_object()) << saved.dump();
            for (const auto& [key, value] : saved["meta"]["gui"].items())
                EXPECT_TRUE(editorFields.count(key)) << key << " saved";
            EXPECT_TRUE(saved["meta"]["gui"]["flow"].is_null());
        }
    }
}

} // namespace
