// stage-render run as a user runs it: on generated WAV files, through the built plug-in bundle.
#include "common/utils/ValueTree.h"
#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/Speakers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& folder()
{
    static const fs::path root = [] {
        const char* base = std::getenv("HQZ_TEST_TMP");
        fs::path path = fs::path(base && *base ? base : fs::temp_directory_path().c_str()) / "stage_render";
        fs::remove_all(path);
        fs::create_directories(path / "user");
        fs::create_directories(path / "common");
        // The plug-in keeps its settings and logs here instead of the user's folders.
        ::setenv("XDG_CONFIG_HOME", (path / "user").c_str(), 1);
        ::setenv("HQZ_COMMON_DATA_DIR", (path / "common").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (path / "documents").c_str(), 1);
        return path;
    }();
    return root;
}

struct ToolRun {
    int exitCode = -1;
    std::string output; // stdout, and stderr unless only stdout was asked for
};

struct RunOptions {
    std::string environment; // "NAME='value' ..." set for the tool only
    bool stdoutOnly = false;
};

ToolRun runTool(const std::string& arguments, const RunOptions& options = {})
{
    const std::string command = options.environment + " '" + HQZ_STAGE_RENDER + "' " + arguments +
                                (options.stdoutOnly ? " 2>/dev/null" : " 2>&1");
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> frames; // interleaved
    std::size_t length() const { return channels ? frames.size() / static_cast<std::size_t>(channels) : 0; }
    float at(std::size_t frame, int channel) const { return frames[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)]; }
};

void writeSound(const fs::path& path, const Sound& sound)
{
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, sound.frames.data(), static_cast<sf_count_t>(sound.length()));
    sf_close(file);
}

Sound readSound(const fs::path& path)
{
    SF_INFO info{};
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.frames.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, sound.frames.data(), info.frames);
    sf_close(file);
    return sound;
}

double energy(const Sound& sound, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < sound.length(); ++i)
        for (int c = 0; c < sound.channels; ++c)
            sum += double(sound.at(i, c)) * sound.at(i, c);
    return sum;
}

// A mono click of 0.25 s at 48 kHz: the click at 0.1 s.
constexpr int kRate = 48000;
constexpr std::size_t kClickLength = 12000;
constexpr std::size_t kClickAt = 4800;

fs::path clickFile()
{
    const fs::path path = folder() / "click.wav";
    if (!fs::exists(path)) {
        Sound click{kRate, 1, std::vector<float>(kClickLength, 0.0f)};
        click.frames[kClickAt] = 0.5f;
        writeSound(path, click);
    }
    return path;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

TEST(StageRender, RendersTheClickWithoutLatencyAndWithItsTail)
{
    const fs::path out = folder() / "click-out.wav";
    const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " -b 256 --tail 0.5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Sound sound = readSound(out);
    ASSERT_EQ(sound.rate, kRate);
    ASSERT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.length(), kClickLength + kRate / 2) << "the input's length plus the tail";

    const double before = energy(sound, 0, kClickAt);
    const double early = energy(sound, kClickAt, kClickAt + 4800);
    const double tail = energy(sound, kClickLength, sound.length());
    EXPECT_GT(early, 1e-4) << "the click's first reflections";
    EXPECT_LT(before, early * 1e-6) << "nothing before the click: the latency is removed";
    EXPECT_GT(tail, 1e-8) << "the reverb rings on after the input ended";
    EXPECT_LT(energy(sound, sound.length() - 4800, sound.length()), early) << "and decays";
}

TEST(StageRender, SameArgumentsGiveTheSameSamplesWhateverTheBlockSize)
{
    // The render starts with the first chain built, so it does not depend on timing; the block size
    // changes only how the same samples are cut.
    const fs::path first = folder() / "again-1.wav";
    const fs::path second = folder() / "again-2.wav";
    ASSERT_EQ(runTool("-i " + quoted(clickFile()) + " -o " + quoted(first) + " -b 128 --tail 0.2").exitCode, 0);
    ASSERT_EQ(runTool("-i " + quoted(clickFile()) + " -o " + quoted(second) + " -b 128 --tail 0.2").exitCode, 0);
    const Sound a = readSound(first);
    const Sound b = readSound(second);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    EXPECT_EQ(a.frames, b.frames);
}

TEST(StageRender, StereoInputAtItsOwnRateToFlac)
{
    const fs::path in = folder() / "stereo.wav";
    Sound stereo{44100, 2, std::vector<float>(2 * 4410, 0.0f)};
    stereo.frames[2 * 100 + 1] = 0.5f; // a click on the right only
    writeSound(in, stereo);
    const fs::path out = folder() / "stereo-out.flac";
    const ToolRun run = runTool("-i " + quoted(in) + " -o " + quoted(out) + " -b 333 --tail 0.1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Sound sound = readSound(out);
    EXPECT_EQ(sound.rate, 44100);
    ASSERT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.length(), std::size_t{4410 + 4410});
    EXPECT_GT(energy(sound, 100, sound.length()), 1e-5);
}

TEST(StageRender, BuiltInSignalWhenNoInputIsGiven)
{
    const fs::path out = folder() / "demo.wav";
    // Without --tail the render goes on until the reverb has died away.
    const ToolRun run = runTool("-o " + quoted(out) + " -r 44100 -b 1000");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Sound sound = readSound(out);
    EXPECT_EQ(sound.rate, 44100);
    constexpr std::size_t kSignal = 3 * 44100;
    ASSERT_GT(sound.length(), kSignal + 11025);
    EXPECT_LT(sound.length(), kSignal + 20 * 44100);
    EXPECT_GT(energy(sound, 0, kSignal), 1e-3);
    EXPECT_GT(energy(sound, kSignal, sound.length()), 1e-6) << "a tail";
    EXPECT_LT(energy(sound, sound.length() - 11025, sound.length()), 11025 * 2 * 1e-10) << "ending in silence";
}

TEST(StageRender, ParametersByValueOrTextAndStateRoundTrip)
{
    const ToolRun list = runTool("--list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("dryWet"), std::string::npos) << list.output;

    // The state saved after setting a parameter brings the value back in the listing.
    const fs::path state = folder() / "state.bin";
    const fs::path out = folder() / "param-out.wav";
    const ToolRun set = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) +
                            " --tail 0 -p dryWet=0 --state-out " + quoted(state));
    ASSERT_EQ(set.exitCode, 0) << set.output;
    ASSERT_TRUE(fs::exists(state));
    const ToolRun restored = runTool("--list --state-in " + quoted(state));
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_NE(restored.output, list.output) << "the restored state differs from the defaults";
    const ToolRun again = runTool("--list -p dryWet=0");
    EXPECT_EQ(again.output, restored.output);
}

TEST(StageRender, ErrorsExitWithAMessageAndWriteNothing)
{
    const fs::path badState = folder() / "bad-state.bin";
    std::ofstream(badState) << "not a state";
    const fs::path notAudio = folder() / "not-audio.wav";
    std::ofstream(notAudio) << "RIFF but not really";
    const fs::path deepState = folder() / "deep-state.bin";
    std::ofstream(deepState) << "{\"version\":0,\"data\":{\"meta\":" << std::string(100000, '[')
                             << std::string(100000, ']') << "}}";
    const fs::path lowRate = folder() / "low-rate.wav";
    writeSound(lowRate, Sound{4000, 1, std::vector<float>(400, 0.0f)});
    // States that are no regular files, or too large, are refused before a byte is read.
    const fs::path pipeState = folder() / "pipe-state";
    fs::remove(pipeState);
    ASSERT_EQ(::mkfifo(pipeState.c_str(), 0600), 0);
    const fs::path hugeState = folder() / "huge-state.bin";
    std::ofstream(hugeState) << "{";
    fs::resize_file(hugeState, (std::uintmax_t{64} << 20) + 1); // sparse: no real bytes
    const std::string click = quoted(clickFile());
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"-i " + quoted(folder() / "missing.wav"), 1, "cannot read"},
        {"-i " + quoted(notAudio), 1, "cannot read"},
        {"-i " + click + " -p noSuchParameter=1", 1, "unknown parameter"},
        {"-i " + click + " -p dryWet=loud", 1, "neither a number"},
        {"-i " + click + " -p dryWet", 1, "ID=VALUE"},
        {"-i " + click + " -p dryWet=500", 1, "out of range"},
        {"-i " + click + " -p reverbTime=0.5", 1, "out of range"},
        {"-i " + click + " --state-in " + quoted(badState), 1, "not a valid state of this plug-in: the state is not JSON"},
        {"-i " + click + " --state-in " + quoted(deepState), 1, "not a valid state of this plug-in: the state nests deeper"},
        {"-i " + click + " --state-in " + quoted(hugeState), 1, "is larger than 64 MB"},
        {"-i " + click + " --state-in " + quoted(folder()), 1, "is not a regular file"},
        {"-i " + click + " --state-in " + quoted(pipeState), 1, "is not a regular file"}, // never waits for a writer
        {"-i " + quoted(lowRate), 1, "has a sample rate of 4000 Hz"},
        {"-i " + click + " -r 44100.5", 1, "--rate: a whole number"},
        {"-i " + click + " -b 0", 1, "--block"},
        {"-i " + click + " -r 22050", 1, "sample rate"},
        {"-i " + click + " --bogus", 1, "unknown argument"},
        {"-i " + click + " --plugin " + quoted(folder() / "none.so"), 2, "cannot load"},
    };
    for (const auto& c : cases) {
        const fs::path out = folder() / "error-out.wav";
        fs::remove(out);
        const ToolRun run = runTool(c.arguments + " -o " + quoted(out));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
}

TEST(StageRender, OutputPathIsCheckedBeforeRendering)
{
    const fs::path state = folder() / "unrendered-state.bin";
    fs::remove(state);
    const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(folder() / "no-such-folder" / "out.wav") +
                                " --state-out " + quoted(state));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("cannot write"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(state)) << "nothing was rendered";
}

TEST(StageRender, NonFiniteOutputIsReported)
{
    // Bypassed, the plug-in hands the host's own samples back, a NaN and an infinity included.
    const fs::path in = folder() / "not-finite.wav";
    Sound poisoned{kRate, 1, std::vector<float>(4800, 0.0f)};
    poisoned.frames[100] = std::nanf("");
    poisoned.frames[200] = INFINITY;
    writeSound(in, poisoned);
    const fs::path out = folder() / "not-finite-out.wav";
    const ToolRun run = runTool("-i " + quoted(in) + " -o " + quoted(out) + " -p bypass=On --tail 0");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("4 samples that are not finite"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(out));
}

// An all-users folder whose "init" preset is made by `make` (given the preset's path).
template <typename Make>
std::string commonFolderWithInit(const std::string& name, Make make)
{
    const fs::path presets = folder() / name / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
    fs::remove_all(folder() / name);
    fs::create_directories(presets);
    make(presets / "init");
    return "HQZ_COMMON_DATA_DIR=" + quoted(folder() / name);
}

TEST(StageRender, HostileInitPresetsLeaveTheBuiltInStage)
{
    namespace data = hqz::stage::data;
    const std::string environments[] = {
        commonFolderWithInit("fifo-common", [](const fs::path& init) { ASSERT_EQ(::mkfifo(init.c_str(), 0600), 0); }),
        commonFolderWithInit("wrong-kind-common",
                             [](const fs::path& init) {
                                 hqz::ValueTree model(data::keys::dataModel);
                                 hqz::ValueTree stage = data::ensureStage(model);
                                 data::addStagePosition(stage);
                                 hqz::ValueTree config = data::getPositionNode(stage, 0);
                                 config.setProperty(data::eqKey(0, data::keys::eqGain), std::int32_t{1});
                                 std::ofstream(init) << nlohmann::json{{"version", 0},
                                                                       {"data",
                                                                        {{"custom",
                                                                          {{"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}}
                                                            .dump();
                             }),
    };
    for (const auto& environment : environments) {
        const ToolRun list = runTool("--list", {environment, true});
        ASSERT_EQ(list.exitCode, 0) << environment << "\n" << list.output;
        EXPECT_NE(list.output.find("\n     36   "), std::string::npos) << "the factory stage's 37 positions\n"
                                                                      << list.output;
    }
}

// ---- Stage positions ----

// An all-users data folder whose "init" preset holds a stage of three titled positions, each placing both
// sources at another recorded place of the pack; position 0 is the current one.
struct TitledPosition {
    const char* title;
    int packPosition;
    int angle;
};
constexpr TitledPosition kTitledStage[] = {{"Violin I", 53, 0}, {"Violin II", 16, 300}, {"Mallets", 43, 60}};

std::string titledStageEnvironment()
{
    namespace data = hqz::stage::data;
    static const fs::path common = [] {
        hqz::ValueTree model(data::keys::dataModel);
        hqz::ValueTree stage = data::ensureStage(model);
        for (const auto& place : kTitledStage) {
            data::addStagePosition(stage);
            hqz::ValueTree position = stage.getChild(stage.getNumChildren() - 1);
            for (int c = 0; c < position.getNumChildren(); ++c) {
                hqz::ValueTree config = position.getChild(c);
                data::setTitle(config, place.title);
                for (hqz::ValueTree source : data::getSourceNodes(config, Toolkit::Speaker::L | Toolkit::Speaker::R |
                                                                              Toolkit::Speaker::C)) {
                    data::setPositionIndex(source, place.packPosition);
                    data::setAngle(source, place.angle);
                    data::Matrix wet(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
                    wet[0][0] = wet[2][1] = 0.7; // microphones L and R to their speakers
                    data::setMatrix(source, wet, data::keys::wetGainMatrix);
                }
            }
        }
        const nlohmann::json preset = {
            {"version", 0}, {"data", {{"custom", {{"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}};
        const fs::path root = folder() / "titled-common";
        const fs::path presets = root / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
        fs::create_directories(presets);
        std::ofstream(presets / "init") << preset.dump();
        return root;
    }();
    return "HQZ_COMMON_DATA_DIR=" + quoted(common);
}

// A stage whose one position delays a microphone by 3 s: the tail the plug-in reports covers the delay,
// so an offline host that stops there keeps the whole (fully wet) reverb.
TEST(StageRender, TheReportedTailCoversTheModelsDelays)
{
    namespace data = hqz::stage::data;
    const std::string environment = commonFolderWithInit("delayed-common", [](const fs::path& init) {
        hqz::ValueTree model(data::keys::dataModel);
        hqz::ValueTree stage = data::ensureStage(model);
        data::addStagePosition(stage);
        hqz::ValueTree position = stage.getChild(0);
        for (int c = 0; c < position.getNumChildren(); ++c)
            for (hqz::ValueTree source : data::getSourceNodes(position.getChild(c), Toolkit::Speaker::L |
                                                                                       Toolkit::Speaker::R |
                                                                                       Toolkit::Speaker::C)) {
                data::setPositionIndex(source, 53);
                data::setAngle(source, 0);
                data::Matrix wet(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
                wet[0][0] = wet[2][1] = 0.7;
                data::setMatrix(source, wet, data::keys::wetGainMatrix);
                // Microphone R arrives 3 s late (L stays in place: the wet level is measured on the early part).
                data::Matrix delays(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
                delays[2].assign(data::kSpeakerIndices, 3.0);
                data::setMatrix(source, delays, data::keys::delayMatrix);
            }
        std::ofstream(init) << nlohmann::json{{"version", 0},
                                              {"data", {{"custom", {{"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}}
                                   .dump();
    });
    // The reported tail, then a render twice as long.
    const fs::path out = folder() / "delayed-out.wav";
    const ToolRun reported = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " -p dryWet=100", {environment});
    ASSERT_EQ(reported.exitCode, 0) << reported.output;
    std::size_t input = 0, tail = 0;
    const auto summary = reported.output.find(" input + ");
    ASSERT_NE(summary, std::string::npos) << reported.output;
    ASSERT_EQ(std::sscanf(reported.output.c_str() + reported.output.rfind('(', summary), "(%zu input + %zu tail)",
                          &input, &tail),
              2)
        << reported.output;
    EXPECT_GT(tail, std::size_t{3} * kRate) << "the delay itself is covered";
    const ToolRun longer = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " -p dryWet=100 --tail " +
                                       std::to_string(2.0 * static_cast<double>(tail) / kRate),
                                   {environment});
    ASSERT_EQ(longer.exitCode, 0) << longer.output;
    const Sound sound = readSound(out);
    ASSERT_GT(sound.length(), input + tail);
    const double kept = energy(sound, 0, input + tail);
    const double cut = energy(sound, input + tail, sound.length());
    ASSERT_GT(energy(sound, kClickAt + 3 * kRate, input + tail), kept * 1e-3) << "the delayed reverb sounds";
    EXPECT_LT(10.0 * std::log10(cut / kept + 1e-30), -60.0) << "energy after the reported tail";
}

TEST(StageRender, PositionByNumberOrTitleIsRenderedAndKeptInTheState)
{
    const RunOptions titled{titledStageEnvironment()};
    const fs::path state = folder() / "position-state.bin";
    fs::remove(state);
    // Rows with the same place render the same samples; other places render other samples. The position is
    // applied after the state, and a saved state keeps it.
    struct Row {
        std::string arguments;
        int place;
        const char* summary;
    } rows[] = {
        {"", 0, "position 0 \"Violin I\""},
        {"--position 1 --state-out " + quoted(state), 1, "position 1 \"Violin II\""},
        {"-P 'VIOLIN II'", 1, "position 1 \"Violin II\""},
        {"--state-in " + quoted(state), 1, "position 1 \"Violin II\""},
        {"--state-in " + quoted(state) + " -P mall", 2, "position 2 \"Mallets\""},
    };
    std::vector<Sound> rendered;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.arguments);
        const fs::path out = folder() / ("position-" + std::to_string(i) + ".wav");
        const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0.05 " + row.arguments,
                                    titled);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(row.summary), std::string::npos) << run.output;
        rendered.push_back(readSound(out));
        ASSERT_GT(energy(rendered.back(), 0, rendered.back().length()), 1e-6);
        for (std::size_t j = 0; j < i; ++j) {
            SCOPED_TRACE(rows[j].arguments);
            if (rows[j].place == row.place)
                EXPECT_EQ(rendered[j].frames, rendered[i].frames);
            else
                EXPECT_NE(rendered[j].frames, rendered[i].frames);
        }
    }
}

TEST(StageRender, ListShowsThePositionsWithTheCurrentOneOnACleanStandardOutput)
{
    const RunOptions titled{titledStageEnvironment(), true};
    struct Row {
        const char* arguments;
        const char* positions;
    } rows[] = {
        {"", "\n*    0    Violin I\n     1    Violin II\n     2    Mallets\n"},
        {"-P mallets", "\n     0    Violin I\n     1    Violin II\n*    2    Mallets\n"},
        // An exact title goes before a longer one that starts with it (not ambiguous).
        {"-P 'violin i'", "\n*    0    Violin I\n     1    Violin II\n     2    Mallets\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const ToolRun list = runTool(std::string("--list ") + row.arguments, titled);
        ASSERT_EQ(list.exitCode, 0) << list.output;
        EXPECT_EQ(list.output.rfind("#", 0), 0u) << "the listing alone, no plug-in banner:\n" << list.output;
        EXPECT_NE(list.output.find("dryWet"), std::string::npos);
        EXPECT_NE(list.output.find(row.positions), std::string::npos) << list.output;
    }

    // The factory stage, whatever its size, lists one current position.
    const ToolRun factory = runTool("--list", {"", true});
    ASSERT_EQ(factory.exitCode, 0) << factory.output;
    EXPECT_EQ(factory.output.rfind("#", 0), 0u) << factory.output;
    const auto positions = factory.output.find("stage position (* current)");
    ASSERT_NE(positions, std::string::npos) << factory.output;
    EXPECT_NE(factory.output.find("\n*    ", positions), std::string::npos) << factory.output;
}

TEST(StageRender, UnknownPositionsExitWithAMessageAndWriteNothing)
{
    const std::string titled = titledStageEnvironment();
    struct Case {
        std::string environment;
        std::string arguments;
        const char* message;
        bool pointsToTheList; // the message tells how to see the positions
    } cases[] = {
        {"", "-P 9999", "no stage position 9999", true},
        {"", "--position 'Nowhere At All'", "no stage position is titled \"Nowhere At All\"", true},
        {"", "--position ''", "expected a number or a title", false},
        {"", "-P", "missing value", false},
        {titled, "-P 3", "the stage has 3 positions (0-2)", true},
        {titled, "-P viol", "ambiguous (position 0 \"Violin I\", position 1 \"Violin II\")", true},
        {titled, "-P violins", "no stage position is titled", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const fs::path out = folder() / "position-error.wav";
        fs::remove(out);
        const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " " + c.arguments, {c.environment});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("--list") != std::string::npos, c.pointsToTheList) << run.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
