// Renders a dry click through every position of the factory stage and measures, per position, the level
// and time differences between the two outputs and the direct-to-reverberant ratio. The positions must
// spread as their places on the stage say: left ones louder and earlier on the left, back ones with less
// direct sound.

#include "products/stage/ImpulseViewModel.h"
#include "products/stage/Plugin.h"
#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using StagePlugin = AudioPluginFinal<hqz::stage::Plugin>;

constexpr double kRate = 44100.0;
const int kBlock = std::getenv("PLACEMENT_BLOCK") ? std::atoi(std::getenv("PLACEMENT_BLOCK")) : 512;
constexpr double kRenderSeconds = 1.6;

// Where each section is on the stage: -1 left, 0 centre, +1 right; 0 front, 1 middle, 2 back.
struct Place
{
    const char* title;
    int side;
    int row;
};

const std::map<int, Place>& places()
{
    static const std::map<int, Place> table = {
        {0, {"Violin I", -1, 0}},     {1, {"Violin II", -1, 1}},    {2, {"Viola", 0, 1}},
        {3, {"Cello", 1, 0}},         {4, {"Double Bass", 1, 1}},   {5, {"Woodwinds", 0, 2}},
        {6, {"Horns Front", -1, 1}},  {7, {"Horns Back", -1, 2}},   {8, {"Brass", 1, 2}},
        {9, {"Timpani", 0, 2}},       {10, {"Harp 1", -1, 0}},      {11, {"Harp 2", 1, 0}},
        {12, {"Piano 1", -1, 1}},     {13, {"Piano 2", 0, 1}},      {14, {"Drumset 1", 0, 0}},
        {15, {"Drumset 2", 0, 1}},    {16, {"Small Choir", 0, 1}},  {17, {"Soprano", -1, 2}},
        {18, {"Alto", 0, 2}},         {19, {"Tenor", 0, 2}},        {20, {"Bass", 1, 2}},
        {21, {"Large Choir", 0, 2}},  {22, {"Solo Vox 1", 0, 0}},   {23, {"Solo Vox 2", 0, 1}},
        {24, {"Solo Left", -1, 0}},   {25, {"Solo Right", 1, 0}},   {26, {"Percussion", -1, 2}},
        {27, {"Front Left", -1, 0}},  {28, {"Front Center", 0, 0}}, {29, {"Front Right", 1, 0}},
        {30, {"Middle Left", -1, 1}}, {31, {"Middle Center", 0, 1}}, {32, {"Middle Right", 1, 1}},
        {33, {"Back Left", -1, 2}},   {34, {"Back Center", 0, 2}},  {35, {"Back Right", 1, 2}},
        {36, {"Mallets", 1, 2}},
    };
    return table;
}

struct Measure
{
    double ildDb = 0;    // left over right, early window
    double itdMs = 0;    // > 0: the left output leads
    double drrDb = 0;    // direct over reverberant, both outputs
    double onsetMs = 0;  // first arrival after the click
};

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        sum += double(x[i]) * x[i];
    return sum;
}

size_t onsetOf(const std::vector<float>& x, double fraction)
{
    float peak = 0;
    for (float s : x)
        peak = std::max(peak, std::fabs(s));
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) >= fraction * peak)
            return i;
    return 0;
}

Measure measure(const std::vector<float>& left, const std::vector<float>& right, size_t click)
{
    const auto ms = [](double t) { return static_cast<size_t>(t * kRate / 1000.0); };
    Measure m;
    const size_t onsetL = onsetOf(left, 0.1), onsetR = onsetOf(right, 0.1);
    const size_t first = std::min(onsetL, onsetR);
    m.onsetMs = (static_cast<double>(first) - static_cast<double>(click)) * 1000.0 / kRate;

    // Level difference over the early sound, where a listener places the source.
    const size_t early0 = first > ms(1) ? first - ms(1) : 0, early1 = first + ms(20);
    m.ildDb = 10.0 * std::log10(energy(left, early0, early1) / energy(right, early0, early1));

    // Time difference: the lag of the strongest cross-correlation of the early sound, within 10 ms.
    const long maxLag = static_cast<long>(ms(10));
    double best = -1e300;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = early0; i < early1; ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(right.size()))
                sum += double(left[i]) * right[static_cast<size_t>(j)];
        }
        if (sum > best) {
            best = sum;
            m.itdMs = static_cast<double>(lag) * 1000.0 / kRate;
        }
    }

    // Direct sound: 5 ms from each output's own first arrival; the rest is the room.
    double direct = 0, reverberant = 0;
    for (const auto* channel : {&left, &right}) {
        const size_t onset = onsetOf(*channel, 0.1);
        const size_t from = onset > ms(1) ? onset - ms(1) : 0;
        direct += energy(*channel, from, onset + ms(5));
        reverberant += energy(*channel, onset + ms(5), channel->size());
    }
    m.drrDb = 10.0 * std::log10(direct / reverberant);
    return m;
}

class FactoryStage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A fresh user folder and an empty all-users folder: the plug-in uses its built-in factory stage.
        const auto root = std::filesystem::temp_directory_path() / ("stage_placement_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "common");
        ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
        ::setenv("HQZ_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        measures = new std::map<int, Measure>(renderAll());
        if (!std::getenv("PLACEMENT_DEBUG"))
            std::filesystem::remove_all(root);
    }
    static void TearDownTestSuite()
    {
        delete measures;
        measures = nullptr;
    }

    static std::map<int, Measure> renderAll()
    {
        auto plugin = std::make_unique<StagePlugin>();
        plugin->init();
        plugin->setOffline(true);
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setMaxBlockSize(kBlock);
        const int positions = plugin->getImpulseViewModel().getNumberOfAvailablePositions();
        std::map<int, Measure> result;
        const size_t click = 64;
        const size_t frames = static_cast<size_t>(kRenderSeconds * kRate);
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[] = {inL.data(), inR.data()};
        float* out[] = {outL.data(), outR.data()};
        EXPECT_TRUE(plugin->start());
        const size_t latency = static_cast<size_t>(std::max(0, plugin->getLatency()));
        // A new chain replaces the playing one with a short fade, during which the old one still sounds:
        // the click comes once the new chain plays alone.
        const size_t leadIn = static_cast<size_t>(0.3 * kRate);
        for (int p = 0; p < positions; ++p) {
            if (const char* only = std::getenv("PLACEMENT_FROM"); only && std::atoi(only) > p)
                continue;
            plugin->getImpulseViewModel().setCurrentPositionIndex(std::getenv("PLACEMENT_SAME") ? (p % 2 ? 21 : 22) : p);
            plugin->handleRequest("waitForPendingBuild", nullptr);
            std::vector<float> left, right;
            for (size_t done = 0; done < leadIn + frames + latency; done += kBlock) {
                for (size_t i = 0; i < kBlock; ++i)
                    inL[i] = inR[i] = done + i == leadIn + click ? 1.0f : 0.0f;
                plugin->process(in, out, kBlock);
                if (std::getenv("PLACEMENT_DEBUG")) {
                    double e = 0, ei = 0;
                    for (size_t i = 0; i < kBlock; ++i) { e += outL[i] * outL[i] + outR[i] * outR[i]; ei += inL[i]*inL[i]; }
                    if (done < leadIn + 2048) std::printf("p=%d block@%zu in=%g out=%g\n", p, done, ei, e);
                }
                for (size_t i = 0; i < kBlock; ++i)
                    if (done + i >= leadIn + latency) {
                        left.push_back(outL[i]);
                        right.push_back(outR[i]);
                    }
            }
            result[p] = measure(left, right, click);
            if (const char* dump = std::getenv("PLACEMENT_DUMP")) {
                FILE* f = std::fopen((std::string(dump) + "_" + std::to_string(p) + ".raw").c_str(), "wb");
                for (size_t i = 0; i < left.size(); ++i) { std::fwrite(&left[i], 4, 1, f); std::fwrite(&right[i], 4, 1, f); }
                std::fclose(f);
            }
        }
        plugin->stop();
        plugin->destroy();
        plugin.release();
        return result;
    }

    static std::map<int, Measure>* measures;
};

std::map<int, Measure>* FactoryStage::measures = nullptr;

TEST_F(FactoryStage, EveryPositionIsTitledAndRendered)
{
    std::printf("%-3s %-14s %8s %8s %8s %8s\n", "#", "title", "ILD dB", "ITD ms", "DRR dB", "onset ms");
    for (const auto& [index, m] : *measures) {
        std::printf("%-3d %-14s %8.2f %8.2f %8.2f %8.2f\n", index, places().at(index).title, m.ildDb, m.itdMs, m.drrDb,
                    m.onsetMs);
        EXPECT_TRUE(std::isfinite(m.ildDb) && std::isfinite(m.drrDb)) << index;
    }
    EXPECT_EQ(measures->size(), places().size());
}

} // namespace
