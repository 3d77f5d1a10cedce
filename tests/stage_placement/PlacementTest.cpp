// Renders a dry click through every position of the factory stage and measures, per position, the level
// and time differences between the two outputs and the direct-to-reverberant ratio. The positions must
// spread as their places on the stage say: left ones louder and earlier on the left, back ones with less
// direct sound.

#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/Plugin.h"
#include "products/stage/StageDataModel.h"
#include "resources/FactoryPresets.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using StagePlugin = AudioPluginFinal<hqz::stage::Plugin>;

// Sample rate for every render and for the sample-to-millisecond conversions in measure. At 44100
// Hz one millisecond truncates to 44 samples.
constexpr double kRate = 44100.0;
// Passed to the plug-in as its maximum block size and used for every process call. The render loop
// therefore advances in whole 256-frame blocks.
constexpr size_t kBlock = 256;
// The reverberant energy in measure is summed over the whole capture. At 44100 Hz this gives each
// position at least 70560 frames after the capture starts.
constexpr double kRenderSeconds = 1.6;

// Where each section is on the stage: -1 left, 0 centre, +1 right; 0 front, 1 middle, 2 back.
struct Place
{
    const char* title;
    // -1, 0 or +1. Any other value falls into the centre branch of the switch in
    // SectionsSoundOnTheirSide.
    int side;
    // Used as an index into the three-element row arrays of the row test, so only 0, 1 and 2 are
    // valid.
    int row;
};

// Expected stage, keyed by position index and built once on first call. Keys run without gaps from
// 0 to 36, so titles->at(index) and measures line up with it, and its size of 37 is the count
// every test compares against.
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

// Sums squared samples over [from, to), with to clipped to the vector's end. The result is 0 when
// from is at or past that end, and a 0 in either log ratio of measure yields a non-finite figure.
double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        sum += double(x[i]) * x[i];
    return sum;
}

// Returns the first index whose magnitude reaches fraction times the channel's peak. For any
// non-empty channel and a fraction up to 1, the peak sample itself qualifies, so the loop returns.
// An all-zero channel has peak 0 and returns 0 at once, and only an empty one reaches the final
// return.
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

// click is the click's index in the captured vectors, so onsetMs is the delay of the earlier
// arrival after it. For example, a first arrival at 505 with click 64 gives (505 - 64) * 1000 /
// 44100, about 10.0 ms.
Measure measure(const std::vector<float>& left, const std::vector<float>& right, size_t click)
{
    // Truncates, so ms(1) is 44, ms(5) is 220 and ms(20) is 882 samples.
    const auto ms = [](double t) { return static_cast<size_t>(t * kRate / 1000.0); };
    Measure m;
    // A 20 % threshold per channel gives each output's first arrival. The earlier of the two
    // anchors the early window and onsetMs.
    const size_t onsetL = onsetOf(left, 0.2), onsetR = onsetOf(right, 0.2);
    const size_t first = std::min(onsetL, onsetR);
    m.onsetMs = (static_cast<double>(first) - static_cast<double>(click)) * 1000.0 / kRate;

    // Level difference over the early sound, where a listener places the source.
    const size_t early0 = first > ms(1) ? first - ms(1) : 0, early1 = first + ms(20);
    // Both channels use the same window, from 1 ms before the earlier arrival (clamped at 0) to 20
    // ms after it, so a positive value means the left is louder. For example, first = 500 gives
    // the window [456, 1382).
    m.ildDb = 10.0 * std::log10(energy(left, early0, early1) / energy(right, early0, early1));

    // Time difference: between the first arrivals at the two outputs.
    m.itdMs = (static_cast<double>(onsetR) - static_cast<double>(onsetL)) * 1000.0 / kRate;

    // Direct sound: 5 ms from each output's own first arrival; the rest is the room.
    double direct = 0, reverberant = 0;
    // Each channel uses its own onset at a lower 10 % threshold. Its energies are added into
    // shared totals, so drrDb is one figure for the pair rather than per output.
    for (const auto* channel : {&left, &right}) {
        const size_t onset = onsetOf(*channel, 0.1);
        const size_t from = onset > ms(1) ? onset - ms(1) : 0;
        direct += energy(*channel, from, onset + ms(5));
        // The reverberant part starts where the direct window ends, so each sample from the direct
        // window's start onward is counted exactly once.
        reverberant += energy(*channel, onset + ms(5), channel->size());
    }
    m.drrDb = 10.0 * std::log10(direct / reverberant);
    return m;
}

// Renders every position once per suite and shares the figures through static pointers. The tests
// only read measures, titles and defaultPosition.
class FactoryStage : public ::testing::Test {
protected:
    // Both variables are set before renderAll creates the plug-in, so it sees the empty folders.
    // The folder name carries the process id, so concurrent test processes do not share one. The
    // variables stay set after the folder is removed.
    static void SetUpTestSuite()
    {
        // A fresh user folder and an empty all-users folder: the plug-in uses its built-in factory stage.
        const auto root = std::filesystem::temp_directory_path() / ("stage_placement_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "common");
        ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
        ::setenv("HQZ_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        // A heap map held by a static pointer, so the results outlive this call and are freed in
        // TearDownTestSuite.
        measures = new std::map<int, Measure>(renderAll());
        std::filesystem::remove_all(root);
    }
    static void TearDownTestSuite()
    {
        // The pointers are nulled after deleting, so a later suite setup starts from the same
        // state as the initial definitions.
        delete measures;
        measures = nullptr;
        delete titles;
        titles = nullptr;
    }

    // The order matters. It runs init, then reads titles and the starting position, then sets
    // offline mode, rate and block size, then start. After that, each position is selected, its
    // build awaited and a click rendered. The result is keyed by position index.
    static std::map<int, Measure> renderAll()
    {
        auto plugin = std::make_unique<StagePlugin>();
        plugin->init();
        // Allocated here rather than in SetUpTestSuite and filled with one entry per child of the
        // stage node.
        titles = new std::vector<std::string>;
        // Read before the loop below selects any position, so it records the position the plug-in
        // starts at.
        defaultPosition = plugin->getImpulseViewModel().getCurrentPositionIndex();
        const hqz::ValueTree stage = plugin->getDataModel().getChildWithType(hqz::stage::data::keys::stage);
        for (int p = 0; p < stage.getNumChildren(); ++p) {
            const hqz::ValueTree position = stage.getChild(p);
            // Both children of a position must carry the same title. Otherwise a marker that no
            // expected title matches is recorded, so the title test fails for that index.
            const std::string stereo = hqz::stage::data::getTitle(position.getChild(0));
            titles->push_back(stereo == hqz::stage::data::getTitle(position.getChild(1)) ? stereo : "(titles differ)");
        }
        plugin->setOffline(true);
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setMaxBlockSize(static_cast<int>(kBlock));
        // The rendered count comes from the view model, not from the stage node's children. Each
        // is compared with places() by a different test.
        const int positions = plugin->getImpulseViewModel().getNumberOfAvailablePositions();
        std::map<int, Measure> result;
        // The click's index within each capture, which measure uses as the zero point for onsetMs.
        const size_t click = 64;
        const size_t frames = static_cast<size_t>(kRenderSeconds * kRate);
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        float* in[] = {inL.data(), inR.data()};
        float* out[] = {outL.data(), outR.data()};
        // EXPECT rather than ASSERT, so a failed start is reported while rendering still proceeds.
        EXPECT_TRUE(plugin->start());
        // A negative latency is clamped to 0 before the conversion to an unsigned count.
        const size_t latency = static_cast<size_t>(std::max(0, plugin->getLatency()));
        // A new chain replaces the playing one with a short fade, during which the old one still sounds:
        // the click comes once the new chain plays alone.
        const size_t leadIn = static_cast<size_t>(0.3 * kRate);
        for (int p = 0; p < positions; ++p) {
            plugin->getImpulseViewModel().setCurrentPositionIndex(p);
            // Waits until the chain for the new position is built before any block is processed.
            // The lead-in then covers the fade from the previous chain.
            plugin->handleRequest("waitForPendingBuild", nullptr);
            std::vector<float> left, right;
            // The run is rounded up to whole blocks. For example, 13230 + 70560 + a latency of 64
            // makes 83854 frames, which becomes 328 blocks or 83968 frames, and the capture is
            // then 83968 - 13294 = 70674 samples.
            for (size_t done = 0; done < leadIn + frames + latency; done += kBlock) {
                for (size_t i = 0; i < kBlock; ++i)
                    inL[i] = inR[i] = done + i == leadIn + click ? 1.0f : 0.0f;
                plugin->process(in, out, static_cast<int>(kBlock));
                for (size_t i = 0; i < kBlock; ++i)
                    if (done + i >= leadIn + latency) {
                        left.push_back(outL[i]);
                        right.push_back(outR[i]);
                    }
            }
            result[p] = measure(left, right, click);
        }
        plugin->stop();
        plugin->destroy();
        plugin.release();
        return result;
    }

    // std::map::at throws std::out_of_range for an index that was not rendered.
    static const Measure& at(int position) { return measures->at(position); }

    static std::map<int, Measure>* measures;
    static std::vector<std::string>* titles;
    static int defaultPosition;
};

std::map<int, Measure>* FactoryStage::measures = nullptr;
std::vector<std::string>* FactoryStage::titles = nullptr;
// Stays -1 until renderAll reads the starting position.
int FactoryStage::defaultPosition = -1;

TEST_F(FactoryStage, HoldsOneTitledPositionPerSectionOfTheStageView)
{
    // Sizes are checked first so the index lookups below cannot run past the rendered titles.
    ASSERT_EQ(titles->size(), places().size());
    for (const auto& [index, place] : places())
        EXPECT_EQ(titles->at(static_cast<size_t>(index)), place.title) << index;
    // The plug-in must start at the position titled Middle Center. titles->at throws if
    // defaultPosition is still -1.
    EXPECT_EQ(titles->at(static_cast<size_t>(defaultPosition)), "Middle Center");
}

// The figures of every position (also printed for the record).
TEST_F(FactoryStage, SectionsSoundOnTheirSide)
{
    // With equal sizes and gap-free keys, places().at finds every rendered index below.
    ASSERT_EQ(measures->size(), places().size());
    std::printf("%-3s %-14s %8s %8s %8s %8s\n", "#", "title", "ILD dB", "ITD ms", "DRR dB", "onset ms");
    for (const auto& [index, m] : *measures) {
        const Place& place = places().at(index);
        std::printf("%-3d %-14s %8.2f %8.2f %8.2f %8.2f\n", index, place.title, m.ildDb, m.itdMs, m.drrDb, m.onsetMs);
        // A zero energy makes the ratio infinite or NaN. The assertion stops the test before such
        // a value reaches the comparisons.
        ASSERT_TRUE(std::isfinite(m.ildDb) && std::isfinite(m.drrDb)) << place.title;
        // Left sections must be over 2 dB louder on the left and lag by no more than 0.1 ms. Right
        // sections mirror this. Centre sections must stay within 3 dB and 0.3 ms.
        switch (place.side) {
        case -1:
            EXPECT_GT(m.ildDb, 2.0) << place.title;
            EXPECT_GE(m.itdMs, -0.1) << place.title;
            break;
        case 1:
            EXPECT_LT(m.ildDb, -2.0) << place.title;
            EXPECT_LE(m.itdMs, 0.1) << place.title;
            break;
        default:
            EXPECT_LT(std::fabs(m.ildDb), 3.0) << place.title;
            EXPECT_LT(std::fabs(m.itdMs), 0.3) << place.title;
        }
    }
}

TEST_F(FactoryStage, SectionsFurtherBackHaveLessDirectSoundAndArriveLater)
{
    // Row by row over the whole stage.
    double drr[3] = {}, onset[3] = {};
    // Row averages of DRR and onset, indexed by Place::row.
    int count[3] = {};
    for (const auto& [index, m] : *measures) {
        const int row = places().at(index).row;
        drr[row] += m.drrDb;
        onset[row] += m.onsetMs;
        ++count[row];
    }
    for (int row = 0; row < 3; ++row) {
        // A row with no positions would otherwise divide by zero.
        ASSERT_GT(count[row], 0);
        drr[row] /= count[row];
        onset[row] /= count[row];
    }
    // Required margins: each row back loses at least 2 dB (front to middle) or 1 dB (middle to
    // back) of average DRR, and arrives at least 2 ms later on average.
    EXPECT_GT(drr[0], drr[1] + 2.0);
    EXPECT_GT(drr[1], drr[2] + 1.0);
    EXPECT_GT(onset[1], onset[0] + 2.0);
    EXPECT_GT(onset[2], onset[1] + 2.0);

    // Each column of the general-purpose grid: front, middle, back.
    for (const int front : {27, 28, 29}) {
        // The grid indexes 27 to 35 in rows of three, so front + 3 and front + 6 are the middle
        // and back of the same column, for example 28, 31, 34.
        const std::string column = places().at(front).title;
        EXPECT_GT(at(front).drrDb, at(front + 3).drrDb + 1.0) << column;
        EXPECT_GT(at(front + 3).drrDb, at(front + 6).drrDb + 1.0) << column;
        EXPECT_GT(at(front + 3).onsetMs, at(front).onsetMs + 1.0) << column;
        EXPECT_GT(at(front + 6).onsetMs, at(front + 3).onsetMs + 1.0) << column;
    }
}

// Each pair holds a left index and its right counterpart.
TEST_F(FactoryStage, MirroredSectionsSoundMirrored)
{
    // Each of these pairs must sound mirrored: the ILD and ITD in opposite signs, and DRR alike.
    const std::pair<int, int> pairs[] = {{27, 29}, {30, 32}, {33, 35}, {10, 11}, {24, 25}, {18, 19}, {17, 20}};
    for (const auto& [left, right] : pairs) {
        const std::string name = std::string(places().at(left).title) + " / " + places().at(right).title;
        // Negating one side's figure turns the mirror into plain closeness, within 0.5 dB or 0.1
        // ms.
        EXPECT_NEAR(at(left).ildDb, -at(right).ildDb, 0.5) << name;
        EXPECT_NEAR(at(left).itdMs, -at(right).itdMs, 0.1) << name;
        EXPECT_NEAR(at(left).drrDb, at(right).drrDb, 0.5) << name;
    }
    // And the rows of the grid widen from the centre: the sides are louder on their side than the centre.
    for (const int centre : {28, 31, 34}) {
        // Within a grid row, centre - 1 is the left and centre + 1 the right section. Each must
        // differ from the centre's ILD by more than 3 dB toward its own side.
        EXPECT_GT(at(centre - 1).ildDb, at(centre).ildDb + 3.0);
        EXPECT_LT(at(centre + 1).ildDb, at(centre).ildDb - 3.0);
    }
}

// The bundle installs the same preset the plug-in embeds, where the plug-in looks for it.
TEST(FactoryPreset, TheBundleInstallsTheEmbeddedPresetWhereItIsFound)
{
    // HQZ_STAGE_BUNDLE comes from the build as the path of the built bundle.
    const std::filesystem::path resources = std::filesystem::path(HQZ_STAGE_BUNDLE) / "Contents" / "Resources";
    std::ifstream in(resources / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets" / "init", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string installed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared byte for byte, as the file was read in binary mode.
    EXPECT_EQ(installed, hqz::resources::initPreset());

    // The prior value is copied into a string because setenv may overwrite the storage that
    // getenv's pointer refers to. It is restored afterwards so other tests see the environment
    // unchanged.
    const char* before = std::getenv("HQZ_COMMON_DATA_DIR");
    const std::string saved = before ? before : "";
    ::setenv("HQZ_COMMON_DATA_DIR", resources.c_str(), 1);
    // The environment is restored before the assertion below, so a failed load cannot leave the
    // override in place.
    const auto model = hqz::stage::loadDefaultDataModel(0);
    if (before)
        ::setenv("HQZ_COMMON_DATA_DIR", saved.c_str(), 1);
    else
        ::unsetenv("HQZ_COMMON_DATA_DIR");
    ASSERT_TRUE(model.has_value());
    const hqz::ValueTree stage = model->getChildWithType(hqz::stage::data::keys::stage);
    EXPECT_EQ(stage.getNumChildren(), static_cast<int>(places().size()));
    // Index 36 is the last of the 37 sections in places().
    EXPECT_EQ(hqz::stage::data::getTitle(hqz::stage::data::getPositionNode(stage, 36)), "Mallets");
}

} // namespace
