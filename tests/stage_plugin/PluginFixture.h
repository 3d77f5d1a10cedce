#pragma once
// The stage plug-in over the small generated pack, with the user and all-users folders moved into a fresh
// temporary folder before anything of the plug-in runs (settings, log, presets, preferences).

#include "common/utils/Settings.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/StageDataModel.h"
#include "products/stage/Plugin.h"
#include "tests/stage_chains/SmallPack.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stage_plugin_test {

using StagePlugin = AudioPluginFinal<hqz::stage::Plugin>;

// Set once per executable, before the first plug-in exists.
inline const std::filesystem::path& testRoot()
{
    static const std::filesystem::path root = [] {
        const char* testTmp = std::getenv("HQZ_TEST_TMP");
        const std::filesystem::path base = testTmp && *testTmp ? std::filesystem::path(testTmp) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "stage_plugin_XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        std::filesystem::path path = made ? made : pattern;
        std::filesystem::create_directories(path / "user");
        std::filesystem::create_directories(path / "common");
        ::setenv("XDG_CONFIG_HOME", (path / "user").c_str(), 1);
        ::setenv("HQZ_COMMON_DATA_DIR", (path / "common").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (path / "documents").c_str(), 1);
        return path;
    }();
    return root;
}

inline std::filesystem::path userProductFolder()
{
    return testRoot() / "user" / "HQZ" / "Tessaran Stage Reverb Lite";
}

inline std::filesystem::path systemPresetFolder()
{
    return testRoot() / "common" / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
}

inline std::unique_ptr<StagePlugin> makePlugin()
{
    testRoot();
    auto plugin = std::make_unique<StagePlugin>(chains_test::smallPack());
    plugin->init();
    return plugin;
}

// The stage positions whose stereo sources both name impulses of the small pack (the factory stage also
// uses places the small pack does not hold).
inline std::vector<int> positionsInSmallPack(StagePlugin& plugin)
{
    namespace data = hqz::stage::data;
    const hqz::ValueTree stage = plugin.getImpulseViewModel().getStage();
    std::vector<int> held;
    for (int p = 0; p < stage.getNumChildren(); ++p) {
        bool inPack = true;
        for (const auto& source : data::getSourceNodes(data::getPositionNode(stage, p), 3)) {
            const auto index = data::getPositionIndex(source);
            const auto angle = data::getAngle(source);
            inPack = inPack && index && angle && !chains_test::smallPack()->findImpulses(*index, *angle).empty();
        }
        if (inPack)
            held.push_back(p);
    }
    return held;
}

// Makes current the first of those, so that the engine has something to play.
inline void selectPositionInSmallPack(StagePlugin& plugin)
{
    const std::vector<int> held = positionsInSmallPack(plugin);
    if (held.empty())
        throw std::runtime_error("no stage position lies in the small pack");
    plugin.getImpulseViewModel().setCurrentPositionIndex(held.front());
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void writeSetting(const std::string& key, const std::string& value)
{
    testRoot();
    hqz::common::utils::Settings(false, "HQZ", "", "Tessaran Stage Reverb Lite").setString(key, value);
}

inline std::string stateOf(StagePlugin& plugin)
{
    void* chunk = nullptr;
    const int size = plugin.getState(&chunk);
    std::string text(static_cast<const char*>(chunk), static_cast<std::size_t>(size));
    plugin.freeState(chunk);
    return text;
}

inline bool restore(StagePlugin& plugin, const std::string& text)
{
    return plugin.setState(text.data(), static_cast<int>(text.size()));
}

// A stereo block pair owned by the test.
struct StereoBuffers {
    explicit StereoBuffers(int frames) : in(2, std::vector<float>(frames, 0.0f)), out(2, std::vector<float>(frames, 0.0f))
    {
        inPtr = {in[0].data(), in[1].data()};
        outPtr = {out[0].data(), out[1].data()};
    }
    void run(StagePlugin& plugin) { plugin.process(inPtr.data(), outPtr.data(), static_cast<int>(in[0].size())); }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
};

} // namespace stage_plugin_test
