#pragma once
// Fakes for the view-model tests: a notifier that counts, a stage plug-in with the parameters the view
// models bind ("dryWet", "reverbTime", "width", "eqEnabled" and the 25 band parameters), and a stage model
// with a few positions.

#include "products/stage/StageDataModel.h"
#include "tests/toolkit_core/FakeStage.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <atomic>
#include <string>

namespace stage_model_test {

struct CountingNotifier : Toolkit::INotifier {
    void postNotification(int value) override
    {
        ++count;
        last = value;
    }
    std::atomic<int> count{0};
    int last = -1;
};

struct ModelStage : FakeStage {
    void init() override
    {
        FakeStage::init();
        const auto linear = [](float lo, float hi) {
            return std::make_shared<LinearParameterFormat>(lo, hi, 3, true, false, "");
        };
        dryWetIndex = addParameter("dryWet", "Dry/Wet", linear(0, 1), 0.5f, nullptr, nullptr, true);
        reverbTimeIndex = addParameter("reverbTime", "Reverb Time", linear(0.9f, 3.6f), 1.8f, nullptr, nullptr, true);
        widthIndex = addParameter("width", "Width", linear(0, 2), 1.0f, nullptr, nullptr, true);
        eqEnabledIndex = addParameter("eqEnabled", "EQ", linear(0, 1), 0.0f, nullptr, nullptr, true);
        for (int b = 0; b < 5; ++b) {
            const std::string prefix = "eq" + std::to_string(b);
            addParameter((prefix + "enabled").c_str(), "on", linear(0, 1), 0, nullptr, nullptr, true);
            addParameter((prefix + "type").c_str(), "type", linear(0, 6), 0, nullptr, nullptr, true);
            addParameter((prefix + "frequency").c_str(), "freq", linear(20, 20000), 1000, nullptr, nullptr, true);
            addParameter((prefix + "gain").c_str(), "gain", linear(0, 4), 1, nullptr, nullptr, true);
            addParameter((prefix + "q").c_str(), "q", linear(0.1f, 10), 0.7f, nullptr, nullptr, true);
        }
    }
    int dryWetIndex = -1, reverbTimeIndex = -1, widthIndex = -1, eqEnabledIndex = -1;
};
using ModelPlugin = AudioPluginFinal<ModelStage>;

// A plug-in made and initialised for a test, destroyed through its interface.
struct PluginHolder {
    PluginHolder() { plugin->init(); }
    ~PluginHolder()
    {
        if (plugin)
            plugin->destroy();
    }
    ModelPlugin* operator->() const { return plugin; }
    ModelPlugin* plugin = new ModelPlugin();
};

// A "stage" node (as bound into a "dataModel" root) with `count` positions.
inline hqz::ValueTree stageWithPositions(int count)
{
    hqz::ValueTree stage(hqz::stage::data::keys::stage);
    hqz::stage::data::initCurrentPositionIndex(stage);
    for (int i = 0; i < count; ++i)
        hqz::stage::data::addStagePosition(stage);
    return stage;
}

} // namespace stage_model_test
