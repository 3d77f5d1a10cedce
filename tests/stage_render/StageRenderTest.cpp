// stage-render run as a user runs it: on generated WAV files, through the built plug-in bundle.
#include "common/utils/ValueTree.h"
#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/Speakers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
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
    std::string environment; // "NAME='value' ..." set for the tool only (or "cd DIR &&" to run it there)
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

void writeSound(const fs::path& path, const Sound& sound, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, sound.frames.data(), static_cast<sf_count_t>(sound.length()));
    sf_close(file);
}

// Read in pieces: a header may give no length (an empty FLAC file gives the largest count).
Sound readSound(const fs::path& path)
{
    SF_INFO info{};
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    std::vector<float> piece(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t read = 0;
    while ((read = sf_readf_float(file, piece.data(), 4096)) > 0)
        sound.frames.insert(sound.frames.end(), piece.begin(), piece.begin() + read * info.channels);
    sf_close(file);
    return sound;
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A WAV file's bytes written field by field, for headers a writer would refuse: 1000 frames of silence in
// each of dataChunks data chunks.
std::string wavBytes(int formatTag, int channels, int rate, int bits, int dataChunks = 1)
{
    const auto little = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text += static_cast<char>(value >> (8 * i) & 0xFF);
        return text;
    };
    const int blockAlign = channels * bits / 8;
    std::string body = "WAVEfmt " + little(16, 4) + little(formatTag, 2) + little(channels, 2) + little(rate, 4) +
                       little(static_cast<std::uint32_t>(rate * blockAlign), 4) + little(blockAlign, 2) + little(bits, 2);
    const std::string samples(static_cast<std::size_t>(1000 * blockAlign), '\0');
    for (int i = 0; i < dataChunks; ++i)
        body += "data" + little(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    return "RIFF" + little(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// An empty folder of its own for a test.
fs::path freshFolder(const std::string& name)
{
    const fs::path dir = folder() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Signals whose default action ends the process, as a user, a shell or a closed pipe sends them.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGRTMIN + 1};

// stage-render in a child process, for runs the test limits or stops: the child's exit status, and what it
// printed (through a pipe, which no file-size limit touches). The arguments may end in redirections of the
// shell; environment holds "NAME=value ..." set for the tool only; before, commands the shell runs first
// (ending in "&&" or ";").
class StartedTool {
public:
    explicit StartedTool(const std::string& arguments, rlim_t fileSizeLimit = RLIM_INFINITY,
                         const fs::path& directory = {}, const std::string& environment = {},
                         const std::string& before = {})
    {
        const std::string command = before + " exec " + (environment.empty() ? "" : "env " + environment + " ") +
                                    "'" + std::string(HQZ_STAGE_RENDER) + "' " + arguments;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // As started from a terminal, whatever this test inherited (a background job ignores SIGINT).
            for (const int signal : kEndingSignals)
                std::signal(signal, SIG_DFL);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            if (!directory.empty() && ::chdir(directory.c_str()) != 0)
                ::_exit(127);
            ::dup2(pipe[1], STDOUT_FILENO);
            ::dup2(pipe[1], STDERR_FILENO);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        printed = pipe[0];
    }
    ~StartedTool()
    {
        if (!finished && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (printed >= 0)
            ::close(printed);
    }
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;

    bool running()
    {
        if (!finished && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            finished = true;
        return !finished;
    }
    void signal(int number) { ::kill(pid, number); }
    // Reads what the run printed to its end, then waits for it; the status as waitpid gives it.
    int wait()
    {
        char buffer[512];
        for (ssize_t n; printed >= 0 && (n = ::read(printed, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                output.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        if (!finished && pid > 0 && ::waitpid(pid, &status, 0) == pid)
            finished = true;
        return status;
    }
    ToolRun result()
    {
        const int ended = wait();
        return {WIFEXITED(ended) ? WEXITSTATUS(ended) : -1, output};
    }

private:
    pid_t pid = -1;
    int printed = -1;
    int status = 0;
    bool finished = false;
    std::string output;
};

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

    // A state is updated in place: read whole before the new one replaces it.
    const ToolRun updated = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0 --state-in " +
                                    quoted(state) + " -p dryWet=50 --state-out " + quoted(state));
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    EXPECT_EQ(runTool("--list --state-in " + quoted(state)).output, runTool("--list -p dryWet=50").output);
}

TEST(StageRender, EqualiserBandsGivenAsParametersAreHeardAndKeptInTheState)
{
    // The band parameters reach the sound only through the stage's model, as an edit in the editor does;
    // what a run renders with them is what a render of its saved state gives. Rows of one group render the
    // same samples, rows of different groups different ones.
    const fs::path state = folder() / "equaliser-state.bin";
    fs::remove(state);
    const std::string boost = "-p eq1enabled=On -p eq1gain=18 -p eq1frequency=1000 -p eq1q=1";
    struct Row {
        std::string arguments;
        int group;
    } rows[] = {
        {"", 0},
        {boost + " --state-out " + quoted(state), 1},
        {"--state-in " + quoted(state), 1},
        {"-p eq0enabled=On -p eq0type=1 -p eq0frequency=2.5k -p eq0gain=12", 2},
        {"-P 0", 3},
        // Another position brings its own bands, in place of those given.
        {boost + " -P 0", 3},
    };
    std::vector<Sound> rendered;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].arguments);
        const fs::path out = folder() / ("equaliser-" + std::to_string(i) + ".wav");
        const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0.05 " + rows[i].arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        rendered.push_back(readSound(out));
        ASSERT_GT(energy(rendered.back(), 0, rendered.back().length()), 1e-6);
        for (std::size_t j = 0; j < i; ++j) {
            SCOPED_TRACE(rows[j].arguments);
            if (rows[j].group == rows[i].group)
                EXPECT_EQ(rendered[j].frames, rendered[i].frames);
            else
                EXPECT_NE(rendered[j].frames, rendered[i].frames);
        }
    }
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
    // Headers the sound file library refuses without naming the fault.
    const fs::path twoData = folder() / "two-data.wav";
    writeBytes(twoData, wavBytes(1, 1, kRate, 16, 2));
    const fs::path rateZero = folder() / "rate-zero.wav";
    writeBytes(rateZero, wavBytes(1, 1, 0, 16));
    const fs::path shortFloats = folder() / "short-floats.wav";
    writeBytes(shortFloats, wavBytes(3, 1, kRate, 16));
    // States that are no regular files, or too large, are refused before a byte is read.
    const fs::path pipeState = folder() / "pipe-state";
    fs::remove(pipeState);
    ASSERT_EQ(::mkfifo(pipeState.c_str(), 0600), 0);
    const fs::path hugeState = folder() / "huge-state.bin";
    std::ofstream(hugeState) << "{";
    fs::resize_file(hugeState, (std::uintmax_t{64} << 20) + 1); // sparse: no real bytes
    // Text from a file reaches the terminal escaped: a parameter id, a node of a stored model, a file name.
    const fs::path hostileId = folder() / "hostile-id.state";
    std::ofstream(hostileId) << R"({"version":0,"data":{"parameters":{"x\u001b]0;owned\u0007":"s"}}})";
    const fs::path hostileNode = folder() / "hostile-node.state";
    {
        namespace data = hqz::stage::data;
        hqz::ValueTree model(data::keys::dataModel);
        data::ensureStage(model).addChild(hqz::ValueTree("x\x1b]0;owned\x07"), -1);
        std::ofstream(hostileNode) << nlohmann::json{{"version", 0},
                                                     {"data", {{"custom", {{"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}}
                                          .dump();
    }
    // The stored model is read only with preset creation on.
    fs::create_directories(folder() / "preset-creation" / "HQZ");
    std::ofstream(folder() / "preset-creation" / "HQZ" / "Tessaran Stage Reverb Lite.ini")
        << "[General]\npresetCreation=true\n";
    const std::string presetCreation = "XDG_CONFIG_HOME=" + quoted(folder() / "preset-creation");
    const std::string click = quoted(clickFile());
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
        std::string environment = {};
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
        {"-i " + quoted(twoData), 1, "the WAV file has 2 data chunks; a WAV file has one"},
        {"-i " + quoted(rateZero), 1, "the WAV file has a sample rate of 0 Hz"},
        {"-i " + quoted(shortFloats), 1, "the WAV file has float samples of 16 bits; float samples have 32 or 64 bits"},
        {"-i " + click + " -r 44100.5", 1, "--rate: a whole number of hertz from 8000 to 384000, not \"44100.5\""},
        {"-i " + click + " -r 48e3", 1, "--rate: a whole number of hertz from 8000 to 384000, not \"48e3\""},
        {"-i " + click + " -b 0", 1, "--block: a whole number from 1 to 8192, not \"0\""},
        {"-i " + click + " -b 1e3", 1, "--block: a whole number from 1 to 8192, not \"1e3\""},
        {"-i " + click + " -b 0x10", 1, "--block: a whole number from 1 to 8192, not \"0x10\""},
        {"-i " + click + " -b 16.0", 1, "--block: a whole number from 1 to 8192, not \"16.0\""},
        {"-i " + click + " -r 22050", 1, "sample rate"},
        {"-i " + click + " --bogus", 1, "unknown argument"},
        // An empty name (an unset variable) is no file, not "none".
        {"-i ''", 1, "-i: the file name is empty"},
        {"--input ''", 1, "--input: the file name is empty"},
        {"-i " + click + " --state-in ''", 1, "--state-in: the file name is empty"},
        {"-i " + click + " --state-out ''", 1, "--state-out: the file name is empty"},
        {"-i " + click + " -o ''", 1, "-o: the file name is empty"},
        {"-i " + click + " --tail 0x10", 1, "--tail: a number of seconds from 0 to 60 in decimal digits, not \"0x10\""},
        {"-i " + click + " --tail 1e1", 1, "--tail: a number of seconds from 0 to 60 in decimal digits, not \"1e1\""},
        {"-i " + click + " --tail 61", 1, "--tail: a number of seconds from 0 to 60 in decimal digits, not \"61\""},
        {"-i " + click + " --plugin " + quoted(folder() / "none.so"), 2, "cannot load"},
        {"-i " + click + " --state-in " + quoted(hostileId), 1,
         "not a valid state of this plug-in: \"parameters\".\"x\\x1b]0;owned\\x07\" is a string (\"s\"), not a number"},
        {"-i " + click + " --state-in " + quoted(hostileNode), 1,
         "not a valid state of this plug-in: Invalid data model: stage position 0: a node \"x\\x1b]0;owned\\x07\" where",
         presetCreation},
        {"-i " + click + " --state-in " + quoted(folder() / "gone\x1b[2J\n.state"), 1,
         "cannot read \"" + (folder() / "gone\\x1b[2J\\n.state").string() + "\""},
        // Inputs naming a descriptor that was not open when the run began.
        {"-i /dev/stdin <&-", 1, "cannot read \"/dev/stdin\": descriptor 0 was not open when stage-render started"},
        {"-i " + click + " --state-in /dev/fd/6 6<&-", 1, "cannot read \"/dev/fd/6\": descriptor 6 was not open"},
    };
    for (const auto& c : cases) {
        const fs::path out = folder() / "error-out.wav";
        fs::remove(out);
        const ToolRun run = runTool(c.arguments + " -o " + quoted(out), {c.environment});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no escape sequence reaches the terminal\n"
                                                               << c.arguments << "\n" << run.output;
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

TEST(StageRender, NonFiniteInputIsRenderedAsSilenceAndCounted)
{
    // A float file whose left channel is all NaN (one infinity too) and whose right channel holds a click.
    const fs::path in = folder() / "not-finite.wav";
    Sound poisoned{kRate, 2, std::vector<float>(2 * 4800, std::nanf(""))};
    for (std::size_t i = 0; i < 4800; ++i)
        poisoned.frames[2 * i + 1] = i == 100 ? 0.5f : 0.0f;
    poisoned.frames[2 * 200] = -INFINITY;
    writeSound(in, poisoned);
    // The same with a left channel that is finite but far too loud: the processing overflows and resets.
    const fs::path huge = folder() / "huge.wav";
    Sound loud = poisoned;
    for (std::size_t i = 0; i < 4800; ++i)
        loud.frames[2 * i] = 1e37f;
    writeSound(huge, loud);
    // Finite samples far beyond full scale in a quiet file: counted, and rendered as they are. Samples up to
    // 1000 are taken without a word.
    const fs::path far = folder() / "far-beyond.wav";
    Sound beyond{kRate, 2, std::vector<float>(2 * 4800, 0.0f)};
    beyond.frames[2 * 100 + 1] = 1e30f;
    beyond.frames[2 * 300] = -1e5f;
    beyond.frames[2 * 400] = 1000.0f;
    writeSound(far, beyond);
    const fs::path loudest = folder() / "loudest-taken.wav";
    Sound taken{kRate, 1, std::vector<float>(4800, 0.0f)};
    taken.frames[100] = -1000.0f;
    writeSound(loudest, taken);
    struct Row {
        const fs::path& input;
        const char* arguments;
        double leftEnergy; // at least
        double rightEnergy;
        int exitCode;
        const char* message;
        const char* absent = nullptr; // a text the run must not print
    } rows[] = {
        // the reverb of the right channel reaches both outputs
        {in, "--tail 0.1", 1e-6, 1e-6, 0,
         "holds 4800 samples that are not finite (NaN or infinite), the first at frame 0 (0.000 s) of "
         "channel 1",
         "magnitude above"},
        // the host's own samples come back, NaN as 0
        {in, "-p bypass=On --tail 0", 0, 0.25, 0, "holds 4800 samples that are not finite"},
        // the wet path restarts while the left channel overflows it; the dry click still plays
        {huge, "-p dryWet=50 --tail 0.1", 0, 1e-6, 2, "the plug-in's processing had to restart from silence"},
        {huge, "-p dryWet=50 --tail 0.1", 0, 1e-6, 2,
         "holds 4800 samples of a magnitude above 1000 (60 dB over full scale), the first at frame 0 "
         "(0.000 s) of channel 1"},
        // their reverb holds both outputs at full scale
        {far, "--tail 0.5", 1000, 1000, 0,
         "holds 2 samples of a magnitude above 1000 (60 dB over full scale), the first at frame 100 "
         "(0.002 s) of channel 2; such samples are rendered as they are",
         "not finite"},
        {loudest, "--tail 0.1", 1e-6, 1e-6, 0, "rendered", "magnitude above"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const fs::path out = folder() / "not-finite-out.wav";
        const ToolRun run = runTool("-i " + quoted(row.input) + " -o " + quoted(out) + " " + row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
        if (row.absent) {
            EXPECT_EQ(run.output.find(row.absent), std::string::npos) << run.output;
        }
        const Sound sound = readSound(out);
        ASSERT_EQ(sound.channels, 2);
        double left = 0.0, right = 0.0;
        for (std::size_t i = 0; i < sound.length(); ++i) {
            ASSERT_TRUE(std::isfinite(sound.at(i, 0)) && std::isfinite(sound.at(i, 1))) << "frame " << i;
            left += double(sound.at(i, 0)) * sound.at(i, 0);
            right += double(sound.at(i, 1)) * sound.at(i, 1);
        }
        EXPECT_GE(left, row.leftEnergy);
        EXPECT_GT(right, 0.0);
        EXPECT_GE(right, row.rightEnergy);
    }
}

TEST(StageRender, ParameterValuesOutsideTheirRangeAreRefusedAlike)
{
    // Whatever the parameter's format, a value outside its range (or between an enumeration's steps) is
    // refused with the range; nothing is clamped.
    struct Refused {
        const char* setting;
        const char* message;
    } refused[] = {
        {"eq0frequency=1e9", "1e9 is out of range 20 to 20000 Hz"},
        {"eq0frequency=-5", "-5 is out of range 20 to 20000 Hz"},
        {"dryBalance=5", "5 is out of range 0 to 1 (L 100% to R 100%)"},
        {"sourceCenter=-100", "-100 is out of range 0 to 1 (L 100% to R 100%)"},
        {"eq0type=7", "7 is not one of its values: a whole number from 0 to 6 (Peak to Notch)"},
        {"eq0type=-1", "-1 is not one of its values: a whole number from 0 to 6 (Peak to Notch)"},
        {"eq0type=2.5", "2.5 is not one of its values: a whole number from 0 to 6 (Peak to Notch)"},
        {"bypass=2", "2 is not one of its values: a whole number from 0 to 1 (Off to On)"},
        {"reverbTime=3.61", "3.61 is out of range 0.9 to 3.6 s"},
        {"width=500", "500 is out of range 0 to 200%"},
        {"outputL=-inf", "-inf is out of range -60 to 12 dB"},
    };
    for (const auto& row : refused) {
        const fs::path out = folder() / "range-out.wav";
        fs::remove(out);
        const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " -p " + row.setting);
        EXPECT_EQ(run.exitCode, 1) << row.setting << "\n" << run.output;
        EXPECT_NE(run.output.find(row.message), std::string::npos) << row.setting << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out)) << row.setting;
    }

    // The ends themselves, numbers in the units shown, and a step by its position are taken as given.
    struct Accepted {
        const char* setting;
        const char* listed; // the row of --list from the id on
    } accepted[] = {
        {"eq0frequency=20 kHz", "eq0frequency             EQ/1/Frequency               20 Hz        20k Hz       20k Hz"},
        {"eq1frequency=20", "eq1frequency             EQ/2/Frequency               20 Hz        20k Hz       20 Hz"},
        {"dryBalance=0.25", "dryBalance               Dry Balance                  L 100%       R 100%       L 50%"},
        {"sourceCenter=R 100%", "sourceCenter             Source Center                L 100%       R 100%       R 100%"},
        {"eq0type=6", "eq0type                  EQ/1/Type                    Peak         Notch        Notch"},
        {"eq1type=lowshelf", "eq1type                  EQ/2/Type                    Peak         Notch        Lowshelf"},
        {"bypass=1", "bypass                   Bypass                       Off          On           On"},
        {"reverbTime=3.6", "reverbTime               Reverb Time                  0.90 s       3.60 s       3.60 s"},
        {"width=200%", "width                    Width                        0 %          200 %        200 %"},
        {"outputL=-60", "outputL                  Output L                     -60 dB       12 dB        -60 dB"},
    };
    std::string settings;
    for (const auto& row : accepted)
        settings += std::string(" -p '") + row.setting + "'";
    const ToolRun list = runTool("--list" + settings, {"", true});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    for (const auto& row : accepted)
        EXPECT_NE(list.output.find(row.listed), std::string::npos) << row.setting << "\n" << list.output;
}

// ---- Inputs ----

// A FLAC file's bytes with the total number of frames its header gives replaced.
std::string withAnnouncedFrames(std::string flac, std::uint64_t frames)
{
    // "fLaC", a block header, then STREAMINFO: the count is its 36 bits from byte 13 on.
    unsigned char* count = reinterpret_cast<unsigned char*>(flac.data()) + 8 + 13;
    count[0] = static_cast<unsigned char>((count[0] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 1; i <= 4; ++i)
        count[i] = static_cast<unsigned char>(frames >> (8 * (4 - i)));
    return flac;
}

// The metadata blocks of a FLAC file, without any audio frame.
std::string flacHeader(const std::string& flac)
{
    std::size_t offset = 4;
    for (bool last = false; !last && offset + 4 <= flac.size();) {
        const auto* header = reinterpret_cast<const unsigned char*>(flac.data()) + offset;
        last = (header[0] & 0x80) != 0;
        offset += 4 + (std::size_t{header[1]} << 16 | std::size_t{header[2]} << 8 | header[3]);
    }
    return flac.substr(0, offset);
}

Sound noise(int channels, std::size_t frames)
{
    Sound sound{kRate, channels, std::vector<float>(frames * static_cast<std::size_t>(channels))};
    for (std::size_t i = 0; i < sound.frames.size(); ++i)
        sound.frames[i] = 0.25f * std::sin(0.37f * static_cast<float>(i * i % 1009));
    return sound;
}

// A container's bytes with count copies of chunk put at offset at (before its first chunk), and the size
// its header gives at sizeAt (sizeBytes bytes, little or big-endian) grown to match.
std::string withChunksAt(const std::string& bytes, std::size_t at, const std::string& chunk, std::size_t count,
                         std::size_t sizeAt, int sizeBytes, bool bigEndian)
{
    std::string grown = bytes.substr(0, at);
    for (std::size_t i = 0; i < count; ++i)
        grown += chunk;
    grown += bytes.substr(at);
    const auto place = [&](int i) { return sizeAt + static_cast<std::size_t>(bigEndian ? sizeBytes - 1 - i : i); };
    std::uint64_t size = 0;
    for (int i = sizeBytes - 1; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(grown[place(i)]);
    size += chunk.size() * count;
    for (int i = 0; i < sizeBytes; ++i)
        grown[place(i)] = static_cast<char>(size >> (8 * i));
    return grown;
}

TEST(StageRender, InputsThatEndBeforeTheirHeaderSaysAreRefused)
{
    const fs::path dir = freshFolder("short-inputs");
    constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    writeSound(dir / "whole.flac", noise(2, 24000), kFlac);
    const std::string whole = bytesOf(dir / "whole.flac");
    writeBytes(dir / "header-only.flac", flacHeader(whole));
    // A few kilobytes that announce 2^28 frames: read as far as they go, never sized to the claim.
    writeSound(dir / "short.flac", noise(2, 1000), kFlac);
    writeBytes(dir / "claims-more.flac", withAnnouncedFrames(bytesOf(dir / "short.flac"), std::uint64_t{1} << 28));
    writeBytes(dir / "claims-most.flac", withAnnouncedFrames(bytesOf(dir / "short.flac"), (std::uint64_t{1} << 36) - 1));
    // Every container whose header gives a length, as the library writes it and cut to half its bytes; the
    // tool's own AIFF output too.
    struct Container {
        const char* name;
        int format;
    } containers[] = {
        {"whole.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},  {"whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"whole.aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW}, {"whole.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {"whole.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16}, {"whole.au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {"whole.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24}, {"whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"whole.rifx", SF_FORMAT_WAV | SF_ENDIAN_BIG | SF_FORMAT_PCM_16}, // a big-endian WAV file
    };
    for (const auto& container : containers)
        writeSound(dir / container.name, noise(1, 24000), container.format);
    const ToolRun own =
        runTool("-i " + quoted(dir / "whole.wav") + " -o " + quoted(dir / "own.aiff") + " --tail 0");
    ASSERT_EQ(own.exitCode, 0) << own.output;
    std::vector<std::string> wholes{"whole.flac", "own.aiff"};
    for (const auto& container : containers)
        wholes.push_back(container.name);
    for (const auto& name : wholes) {
        const std::string bytes = bytesOf(dir / name);
        writeBytes(dir / ("half-" + name), bytes.substr(0, bytes.size() / 2));
    }
    // An RF64 file whose ds64 chunk claims 10^9 frames.
    std::string rf64 = bytesOf(dir / "whole.rf64");
    const std::size_t ds64 = rf64.find("ds64");
    ASSERT_NE(ds64, std::string::npos);
    const std::size_t frameCount = ds64 + 8 + 16; // after the chunk's header, the RIFF and data sizes
    for (int i = 0; i < 8; ++i)
        rf64[frameCount + static_cast<std::size_t>(i)] = static_cast<char>(1000000000ull >> (8 * i));
    writeBytes(dir / "claims-more.rf64", rf64);
    // An AU file whose data size claims nearly 4 GB: the library alone finds no audio in it at all.
    std::string au = bytesOf(dir / "whole.au");
    au.replace(8, 4, "\xFF\xFF\xFF\xF0");
    writeBytes(dir / "claims-more.au", au);
    // The samples after more chunks than any fixed count of them: 1100 small chunks before the first one.
    const std::string riffJunk = std::string("junk") + '\2' + std::string(3, '\0') + "..";
    writeBytes(dir / "many-chunks.wav", withChunksAt(bytesOf(dir / "whole.wav"), 12, riffJunk, 1100, 4, 4, false));
    const std::string application = std::string("APPL") + std::string(3, '\0') + '\4' + "abcd";
    writeBytes(dir / "many-chunks.aiff", withChunksAt(bytesOf(dir / "whole.aiff"), 12, application, 1100, 4, 4, true));
    // A Wave64 chunk is named by a GUID; its junk chunk's differs from its data chunk's in the first four bytes.
    const std::string wave64 = bytesOf(dir / "whole.w64");
    const std::size_t wave64Data = wave64.find("data", 40);
    ASSERT_NE(wave64Data, std::string::npos);
    const std::string wave64Junk = "junk" + wave64.substr(wave64Data + 4, 12) + '\40' + std::string(7, '\0') + "........";
    writeBytes(dir / "many-chunks.w64", withChunksAt(wave64, 40, wave64Junk, 1100, 16, 8, false));
    for (const char* name : {"many-chunks.wav", "many-chunks.aiff", "many-chunks.w64"}) {
        const std::string bytes = bytesOf(dir / name);
        writeBytes(dir / ("half-" + std::string(name)), bytes.substr(0, bytes.size() - 24000));
    }

    struct Row {
        const char* input;
        const char* message;
    } rows[] = {
        {"half-whole.flac", "of the 24000 frames its header gives"},
        {"header-only.flac", "ends after 0 of the 24000 frames its header gives"},
        {"claims-more.flac", "ends after 1000 of the 268435456 frames its header gives"},
        // Past the longest input read: still told as a file that ends early.
        {"claims-most.flac", "ends after 1000 of the 68719476735 frames its header gives"},
        {"half-whole.wav", "of the 24000 frames its header gives"},
        {"half-whole.aiff", "of the 24000 frames its header gives"},
        {"half-whole.aifc", "of the 24000 frames its header gives"},
        {"half-own.aiff", "of the 24000 frames its header gives"},
        {"half-whole.w64", "of the 24000 frames its header gives"},
        {"half-whole.rf64", "of the 24000 frames its header gives"},
        {"claims-more.rf64", "ends after 24000 of the 1000000000 frames its header gives"},
        {"half-whole.au", "of the 24000 frames its header gives"},
        {"half-whole.caf", "of the 24000 frames its header gives"},
        {"half-whole.ogg", "frames, before the last page of its stream"},
        {"claims-more.au", "ends after 24000 of the 1073741820 frames its header gives"},
        {"half-many-chunks.wav", "of the 24000 frames its header gives"},
        {"half-many-chunks.aiff", "of the 24000 frames its header gives"},
        {"half-many-chunks.w64", "of the 24000 frames its header gives"},
        {"half-whole.rifx", "of the 24000 frames its header gives"},
    };
    for (const auto& row : rows) {
        const fs::path out = dir / "out.wav";
        const ToolRun run = runTool("-i " + quoted(dir / row.input) + " -o " + quoted(out));
        EXPECT_EQ(run.exitCode, 1) << row.input << "\n" << run.output;
        EXPECT_NE(run.output.find(row.message), std::string::npos) << row.input << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out)) << row.input;
    }
    // Whole files of every container are read to their end.
    for (const char* name : {"many-chunks.wav", "many-chunks.aiff", "many-chunks.w64"})
        wholes.push_back(name);
    for (const auto& name : wholes) {
        const fs::path out = dir / "out.wav";
        fs::remove(out);
        const ToolRun complete = runTool("-i " + quoted(dir / name) + " -o " + quoted(out) + " --tail 0");
        EXPECT_EQ(complete.exitCode, 0) << name << "\n" << complete.output;
        EXPECT_EQ(readSound(out).length(), 24000u) << name;
    }
}

// Inputs the sound file library refuses with words that name another fault (or none): each refusal says what
// is wrong with the file.
TEST(StageRender, DamagedInputsAreRefusedWithWhatIsWrong)
{
    const fs::path dir = freshFolder("damaged-inputs");
    // A 16-bit mono WAV file whose format chunk ends at byte 36, where its data chunk begins.
    const std::string wav = wavBytes(1, 1, kRate, 16);
    const auto chunkBefore = [&](const std::string& chunk, std::size_t count = 1) {
        return withChunksAt(wav, 36, chunk, count, 4, 4, false);
    };
    writeBytes(dir / "odd-without-pad.wav", chunkBefore(std::string("junk") + '\5' + std::string(3, '\0') + "abcde"));
    writeBytes(dir / "odd-with-pad.wav", chunkBefore(std::string("junk") + '\5' + std::string(3, '\0') + "abcde" + '\0'));
    writeBytes(dir / "huge-junk.wav", chunkBefore("junk\xFA\xFF\xFF\xFF"));
    const std::string huge = std::to_string(wav.size() + 8);
    // The data chunk after 10,000 empty chunks: well formed, but further than the library looks for it.
    writeBytes(dir / "far-data.wav", withChunksAt(wav, 12, std::string("junk") + std::string(4, '\0'), 10000, 4, 4, false));
    writeSound(dir / "whole.aiff", noise(1, 1000), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    const std::string farSound =
        withChunksAt(bytesOf(dir / "whole.aiff"), 12, std::string("APPL") + std::string(4, '\0'), 10000, 4, 4, true);
    writeBytes(dir / "far-sound.aiff", farSound);
    const std::string soundAt = std::to_string(farSound.find("SSND"));
    writeSound(dir / "whole.mp3", noise(1, 24000), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    writeBytes(dir / "short.mp3", bytesOf(dir / "whole.mp3").substr(0, 200));
    struct Row {
        const char* input;
        std::string message;
    } rows[] = {
        {"odd-without-pad.wav", "the WAV file's chunks cannot be followed to a data chunk: chunk \"junk\" at byte 36 has an odd "
                                "size (5 bytes) without the pad byte that must follow it (the next chunk starts at byte 49, "
                                "not 50)"},
        {"huge-junk.wav", "the WAV file's chunks cannot be followed to a data chunk: chunk \"junk\" at byte 36 claims "
                          "4294967290 bytes, past the end of the file (" + huge + " bytes)"},
        {"far-data.wav", "the WAV file's data chunk lies at byte 80036, after 10001 other chunks: further into the file "
                         "than the sound file library reads a header"},
        {"far-sound.aiff", "the AIFF file's SSND chunk lies at byte " + soundAt + ", after 10001 other chunks: further into "
                           "the file than the sound file library reads a header"},
        {"short.mp3", "not a sound file the library reads (it begins as MPEG audio, but no MPEG frame can be decoded from "
                      "its 200 bytes: too short or damaged)"},
    };
    for (const auto& row : rows) {
        const fs::path out = dir / "out.wav";
        const ToolRun run = runTool("-i " + quoted(dir / row.input) + " -o " + quoted(out));
        EXPECT_EQ(run.exitCode, 1) << row.input << "\n" << run.output;
        EXPECT_NE(run.output.find("cannot read \"" + (dir / row.input).string() + "\": " + row.message), std::string::npos)
            << row.input << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out)) << row.input;
    }
    // An odd chunk followed by its pad byte, and the MP3 file whole, are read.
    for (const char* name : {"odd-with-pad.wav", "whole.mp3"}) {
        const fs::path out = dir / "out.wav";
        fs::remove(out);
        const ToolRun run = runTool("-i " + quoted(dir / name) + " -o " + quoted(out) + " --tail 0");
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
        EXPECT_GT(readSound(out).length(), 0u) << name;
    }
}

TEST(StageRender, AnEmptyRenderWritesAnEmptyFileThatReadersAccept)
{
    const fs::path dir = freshFolder("empty-renders");
    writeSound(dir / "empty.wav", Sound{44100, 1, {}});
    for (const char* name : {"empty-out.flac", "empty-out.wav"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool("-i " + quoted(dir / "empty.wav") + " -o " + quoted(dir / name) + " --tail 0");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Sound sound = readSound(dir / name);
        EXPECT_EQ(sound.rate, 44100);
        EXPECT_EQ(sound.channels, 2);
        EXPECT_EQ(sound.length(), 0u);
    }
    // And the empty FLAC file (which gives no length) is an input like any other.
    const ToolRun again = runTool("-i " + quoted(dir / "empty-out.flac") + " -o " + quoted(dir / "again.wav") + " --tail 0");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(readSound(dir / "again.wav").length(), 0u);
}

// ---- Outputs ----

// Runs that fail leave the files at the output paths as they were, and nothing beside them.
TEST(StageRender, AFailedRunLeavesThePreviousOutputs)
{
    const fs::path dir = freshFolder("failed-outputs");
    const fs::path out = dir / "out.wav";
    const fs::path state = dir / "state.bin";
    const fs::path empty = folder() / "empty-input.wav";
    writeSound(empty, Sound{kRate, 1, {}});
    // The previous outputs: a good render and its state.
    const ToolRun good = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0 -p dryWet=50 --state-out " +
                                 quoted(state));
    ASSERT_EQ(good.exitCode, 0) << good.output;
    const std::string previousAudio = bytesOf(out);
    const std::string previousState = bytesOf(state);
    ASSERT_GT(previousState.size(), 512u);
    ASSERT_GT(previousAudio.size(), 4096u);

    // Other names of the same files, in a folder of their own (hard links).
    const fs::path otherNames = freshFolder("failed-outputs-links");
    fs::create_hard_link(out, otherNames / "out.wav");
    fs::create_hard_link(state, otherNames / "state.bin");
    const std::string click = "-i " + quoted(clickFile()) + " --tail 0 ";
    // A file the shell opens for the run, outside the outputs' folder; a failed write into it leaves it as
    // it was, its bytes and its length.
    const fs::path log = folder() / "failed-outputs.log";
    std::string pattern(16500, ' ');
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>('a' + i % 26);
    // The log opened for reading and writing by the shell, which then reads 16000 bytes from it: the run's
    // write begins there and covers the 500 bytes after it.
    const std::string openedWithin = "exec 4<> " + quoted(log) + " && dd bs=16000 count=1 of=/dev/null <&4 2>/dev/null &&";
    // A library that opens a descriptor while it loads, before the tool's main: a number the shell closed.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string openingLibrary = "export LD_PRELOAD=" + quoted(HQZ_SIGNAL_AFTER_RENAME_LIBRARY) +
                                       " HQZ_OPEN_WHILE_LOADING=1 ASAN_OPTIONS='" +
                                       (sanitizerOptions ? std::string(sanitizerOptions) + ":" : "") +
                                       "verify_asan_link_order=0';";
    struct Row {
        std::string arguments;
        rlim_t fileSizeLimit;
        std::string message;
        std::string descriptorBytes = {}; // what the log holds before and after the run
        std::string before = {};          // commands the shell runs before the tool
    } rows[] = {
        // A file-size limit stands for a full disk, without a disk to fill.
        {click + "-o " + quoted(out), 4096, "cannot write \"" + out.string() + "\": File too large"},
        // The audio fits, the state does not: the new audio must not stay behind either.
        {"-i " + quoted(empty) + " --tail 0 -o " + quoted(out) + " --state-out " + quoted(state), 512,
         "cannot write \"" + state.string() + "\": File too large"},
        {click + "-o " + quoted(out) + " --state-out /dev/full", RLIM_INFINITY,
         "cannot write \"/dev/full\": No space left on device"},
        {click + "-o " + quoted(out) + " --state-out " + quoted(dir / "missing" / "state.bin"), RLIM_INFINITY,
         "No such file or directory"},
        {click + "-o " + quoted(out) + " --state-out " + quoted(out), RLIM_INFINITY, "name the same file"},
        // One file by two names, and outputs that would replace what the run reads.
        {click + "-o " + quoted(out) + " --state-out " + quoted(otherNames / "out.wav"), RLIM_INFINITY,
         "--output and --state-out name the same file"},
        {"-i " + quoted(out) + " --tail 0 -o " + quoted(out), RLIM_INFINITY, "--input and --output name the same file"},
        {"-i " + quoted(otherNames / "out.wav") + " --tail 0 -o " + quoted(out), RLIM_INFINITY,
         "--input and --output name the same file"},
        {"-i " + quoted(out) + " --tail 0 -o " + quoted(dir / "new.wav") + " --state-out " +
             quoted(otherNames / "out.wav"),
         RLIM_INFINITY, "--input and --state-out name the same file"},
        {click + "-o " + quoted(otherNames / "state.bin") + " --state-in " + quoted(state), RLIM_INFINITY,
         "--state-in and --output name the same file"},
        // A descriptor that was not open when the run began would be one of the tool's own files by now.
        {click + "-o " + quoted(out) + " --state-out /dev/fd/3 3>&-", RLIM_INFINITY,
         "cannot write \"/dev/fd/3\": descriptor 3 was not open when stage-render started"},
        {click + "-o /dev/null --state-out /dev/fd/3 3>&-", RLIM_INFINITY, "descriptor 3 was not open"},
        {click + "-o " + quoted(out) + " --state-out /dev/fd/0 <&-", RLIM_INFINITY, "descriptor 0 was not open"},
        {click + "-o /proc/self/fd/5 --state-out " + quoted(state) + " 5>&-", RLIM_INFINITY, "descriptor 5 was not open"},
        // Writes through a descriptor come before the renames, and one that fails is undone: the state
        // appended to a log that reaches the limit, the audio after it, the state over the log's bytes.
        {"-i " + quoted(empty) + " --tail 0 -o " + quoted(out) + " --state-out /dev/stdout >> " + quoted(log), 16384,
         "cannot write \"/dev/stdout\": File too large", std::string(16000, 'x')},
        {click + "-o /dev/stdout --state-out " + quoted(state) + " >> " + quoted(log), 100000,
         "cannot write \"/dev/stdout\": File too large", std::string(90000, 'x')},
        {"-i " + quoted(empty) + " --tail 0 -o " + quoted(out) + " --state-out /dev/fd/4", 16384,
         "cannot write \"/dev/fd/4\": File too large", pattern, openedWithin},
        {click + "-o " + quoted(out) + " --state-out /dev/fd/3 3>&-", RLIM_INFINITY, "descriptor 3 was not open", {},
         openingLibrary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        writeBytes(log, row.descriptorBytes);
        StartedTool tool(row.arguments, row.fileSizeLimit, {}, {}, row.before);
        const ToolRun run = tool.result();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
        EXPECT_TRUE(bytesOf(out) == previousAudio) << "the previous audio is kept";
        EXPECT_TRUE(bytesOf(state) == previousState) << "the previous state is kept";
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"out.wav", "state.bin"})) << "no temporary is left";
        EXPECT_TRUE(bytesOf(log) == row.descriptorBytes) << "the log holds " << bytesOf(log).size() << " bytes";
    }
}

TEST(StageRender, ADeviceIsWrittenInPlace)
{
    // Nothing to replace: /dev/null stays the device (a rename over it, run as root, would not).
    const ToolRun run = runTool("-i " + quoted(clickFile()) + " --tail 0 -o /dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(StageRender, TwoNamesOfOneOutputAreRefusedBeforeTheFileExists)
{
    const fs::path dir = freshFolder("one-output");
    fs::create_directories(dir / "sub");
    fs::create_symlink("x.wav", dir / "link.wav"); // leads to x.wav, which does not exist yet
    const std::string click = "-i " + quoted(clickFile()) + " --tail 0 ";
    const std::string names[][2] = {
        {"x.wav", "./x.wav"},
        {"x.wav", "\"$PWD/x.wav\""},
        {"x.wav", "../one-output/x.wav"},
        {"sub/../x.wav", "x.wav"},
        {"link.wav", "x.wav"},
    };
    for (const auto& [output, state] : names) {
        SCOPED_TRACE(output + " " + state);
        const ToolRun run = runTool(click + "-o " + output + " --state-out " + state, {"cd " + quoted(dir) + " &&"});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("name the same file"), std::string::npos) << run.output;
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"link.wav", "sub"})) << "nothing written";
    }
    // Names alike in other folders are other files.
    const ToolRun apart = runTool(click + "-o x.wav --state-out sub/x.wav", {"cd " + quoted(dir) + " &&"});
    EXPECT_EQ(apart.exitCode, 0) << apart.output;
    EXPECT_EQ(readSound(dir / "x.wav").channels, 2);
}

TEST(StageRender, LinksAndPipesAtTheOutputPath)
{
    const fs::path dir = freshFolder("odd-outputs");
    fs::create_directories(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink("sub/target.wav", dir / "dangling.wav");
    fs::create_symlink("chain-2.wav", dir / "chain-1.wav");
    fs::create_symlink("../chained.wav", dir / "sub" / "chain-3.wav");
    fs::create_symlink("sub/chain-3.wav", dir / "chain-2.wav");
    fs::create_symlink("loop-2.wav", dir / "loop-1.wav");
    fs::create_symlink("loop-1.wav", dir / "loop-2.wav");
    fs::create_symlink("sub/state.bin", dir / "state-link.bin");
    fs::create_symlink("/dev/fd/7", dir / "descriptor-link.state");
    // long-1.wav to long-42.wav: 41 links, more than the system follows in one path, and no loop.
    for (int i = 1; i <= 41; ++i)
        fs::create_symlink("long-" + std::to_string(i + 1) + ".wav", dir / ("long-" + std::to_string(i) + ".wav"));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket.wav").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string click = "-i " + quoted(clickFile()) + " --tail 0 ";
    struct Row {
        std::string arguments;
        int exitCode;
        const char* message;
        std::vector<const char*> written; // regular files the run creates
        const char* messageIn = nullptr;  // the file that standard error went to, holding the message
    } rows[] = {
        // Refused at once: opening a FIFO would wait for a reader, and audio cannot go into a pipe anyway.
        {"-o pipe.wav", 1, "cannot write \"pipe.wav\": an audio file cannot be written into a pipe", {}},
        {"-o loop-1.wav", 1, "cannot write \"loop-1.wav\": Too many levels of symbolic links (its symbolic links form a loop)", {}},
        {"-o out.wav --state-out loop-2.wav", 1, "its symbolic links form a loop", {}},
        {"-o socket.wav", 1, "cannot write \"socket.wav\": an audio file cannot be written into a socket", {}},
        {"-o long-1.wav", 1,
         "cannot write \"long-1.wav\": Too many levels of symbolic links (a chain of more than 40 symbolic links)", {}},
        {"-o long-2.wav", 0, "rendered long-2.wav", {"long-42.wav"}},
        // A link whose file does not exist yet leads to the new file.
        {"-o dangling.wav", 0, "rendered dangling.wav", {"sub/target.wav"}},
        {"-o chain-1.wav --state-out state-link.bin", 0, "rendered chain-1.wav", {"chained.wav", "sub/state.bin"}},
        // Standard output in a pipeline: the state goes into the pipe, the audio cannot. (Standard error
        // goes elsewhere: the pipe of this test takes both.)
        {"-o out.wav --state-out /dev/stdout 2> err.log", 0, "\"parameters\":", {"out.wav", "err.log"}},
        {"-o /dev/stdout 2> err.log", 1, "cannot write \"/dev/stdout\": an audio file cannot be written into a pipe",
         {"err.log"}, "err.log"},
        {"-o out.wav --state-out /dev/stdout", 1, "--state-out \"/dev/stdout\" is the file standard error goes to", {}},
        // The file standard error goes to takes the run's messages: no output is written into it. The
        // refusal can only go there too, and then it is all that file holds.
        {"-o /dev/stdout > wet.wav 2>&1", 1,
         "stage-render: --output \"/dev/stdout\" is the file standard error goes to", {"wet.wav"}, "wet.wav"},
        {"-o /dev/stderr 2> wet.wav", 1, "stage-render: --output \"/dev/stderr\" is the file standard error goes to",
         {"wet.wav"}, "wet.wav"},
        {"-o out.wav --state-out /dev/stderr 2> s.state", 1,
         "stage-render: --state-out \"/dev/stderr\" is the file standard error goes to", {"s.state"}, "s.state"},
        {"-o out.wav --state-out s.state 2> s.state", 1, "--state-out \"s.state\" is the file standard error goes to",
         {"s.state"}, "s.state"},
        // A link to a descriptor that was not open when the run began.
        {"-o out.wav --state-out descriptor-link.state 7>&-", 1,
         "cannot write \"descriptor-link.state\": descriptor 7 was not open when stage-render started", {}},
        // A closed standard descriptor is not the number of a file of the run's own.
        {"-o out.wav 2>&-", 0, "rendered out.wav", {"out.wav"}},
        {"-o /dev/stdout > wet.wav 2>&-", 0, "", {"wet.wav"}, "wet.wav"},
        // Standard output that cannot take the listing or the summary fails the run.
        {"--list > /dev/full", 1, "stage-render: cannot write standard output: No space left on device", {}},
        {"--help > /dev/full", 1, "stage-render: cannot write standard output: No space left on device", {}},
        {"-o out.wav > /dev/full", 1, "stage-render: cannot write standard output: No space left on device",
         {"out.wav"}},
        {"--list >&-", 1, "stage-render: cannot write standard output: Bad file descriptor", {}},
        // A file name is printed escaped: it cannot forge a line of the summary.
        {"-o 'a\nrendered b.wav'", 0, "rendered a\\nrendered b.wav at stage position", {"a\nrendered b.wav"}},
    };
    const auto links = [&] {
        std::set<std::string> found;
        for (const fs::path& where : {dir, dir / "sub"})
            for (const auto& entry : fs::directory_iterator(where))
                if (fs::is_symlink(fs::symlink_status(entry.path())))
                    found.insert(entry.path().string() + " -> " + fs::read_symlink(entry.path()).string());
        return found;
    };
    const std::set<std::string> linksBefore = links();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        StartedTool tool(click + row.arguments, RLIM_INFINITY, dir);
        // A run that waits for ever in open is a failure, not a hang of the test.
        for (int waited = 0; tool.running() && waited < 30000; ++waited)
            ::usleep(1000);
        ASSERT_FALSE(tool.running()) << "still running after 30 s";
        const ToolRun run = tool.result();
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        const std::string printed = row.messageIn ? bytesOf(dir / row.messageIn) : run.output;
        EXPECT_NE(printed.find(row.message), std::string::npos) << printed;
        EXPECT_EQ(links(), linksBefore) << "every link stays as it was";
        EXPECT_TRUE(fs::is_fifo(dir / "pipe.wav"));
        for (const char* name : row.written) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
            // A run that succeeds leaves sound files that read back, and nothing else in them.
            if (row.exitCode == 0 && fs::path(name).extension() == ".wav") {
                const Sound sound = readSound(dir / name);
                EXPECT_EQ(sound.channels, 2) << name;
                EXPECT_EQ(sound.length(), kClickLength) << name;
            }
            fs::remove(dir / name);
        }
    }
    ::close(socket);
}

// Standard output (or another descriptor the shell opened) is written through, from where it stands and
// appending when it was opened to append, and it holds only the output: the summary goes to standard error.
TEST(StageRender, AnOutputNamingADescriptorIsWrittenThroughIt)
{
    const fs::path dir = freshFolder("descriptor-outputs");
    const std::string click = "-i " + quoted(clickFile()) + " --tail 0 -p dryWet=30 ";
    ASSERT_EQ(
        runTool(click + "-o " + quoted(dir / "plain.wav") + " --state-out " + quoted(dir / "plain.state")).exitCode, 0);
    const std::string audio = bytesOf(dir / "plain.wav");
    const std::string state = bytesOf(dir / "plain.state");
    fs::remove(dir / "plain.wav");
    fs::remove(dir / "plain.state");
    struct Row {
        std::string arguments;
        const char* file; // what the shell opened
        std::string before;
        std::string after;
    } rows[] = {
        {"-o out.wav --state-out /dev/stdout >> run.log", "run.log", "earlier lines\n", "earlier lines\n" + state},
        {"-o /dev/stdout >> notes.txt", "notes.txt", "notes\n", "notes\n" + audio},
        {"-o /proc/self/fd/1 > rendered.wav", "rendered.wav", "an older and longer file", audio},
        {"-o out.wav --state-out /dev/fd/3 3>> state.log", "state.log", "x\n", "x\n" + state},
        // In a pipeline: the state alone reaches the reader.
        {"-o out.wav --state-out /dev/stdout | cat > piped.state", "piped.state", "", state},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        writeBytes(dir / row.file, row.before);
        struct stat before {};
        ASSERT_EQ(::stat((dir / row.file).c_str(), &before), 0);
        StartedTool tool(click + row.arguments, RLIM_INFINITY, dir);
        const ToolRun run = tool.result();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("rendered "), std::string::npos) << "the summary, on standard error\n" << run.output;
        EXPECT_TRUE(bytesOf(dir / row.file) == row.after) << "holds " << bytesOf(dir / row.file).size() << " bytes";
        struct stat after {};
        ASSERT_EQ(::stat((dir / row.file).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not one renamed over it";
        for (const auto& name : namesIn(dir))
            EXPECT_NE(name[0], '.') << "no temporary is left";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST(StageRender, ARunStoppedBySignalLeavesThePreviousOutputs)
{
    const fs::path dir = freshFolder("stopped-outputs");
    const fs::path out = dir / "out.wav";
    // The longest name a folder holds: its temporary is named shorter.
    const std::string stateName = std::string(251, 's') + ".bin";
    const fs::path state = dir / stateName;
    const std::string previous = "the previous render";
    writeBytes(out, previous);
    writeBytes(state, "the previous state");
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(signal);
        const auto before = fs::last_write_time(out);
        // Frames of one sample and a minute of tail: a run long enough to be stopped while it renders.
        StartedTool tool("-o " + quoted(out) + " --state-out " + quoted(state) + " -b 1 --tail 60");
        // Stopped as soon as it has begun to write: a file appeared beside the outputs, or one was touched.
        while (tool.running() && namesIn(dir).size() == 2 && fs::last_write_time(out) == before &&
               fs::file_size(out) == previous.size())
            ::usleep(1000);
        ASSERT_TRUE(tool.running()) << tool.result().output;
        tool.signal(signal);
        const int status = tool.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by the signal, status " << status;
        EXPECT_EQ(bytesOf(out), previous);
        EXPECT_EQ(bytesOf(state), "the previous state");
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"out.wav", stateName})) << "no temporary is left";
    }

    // A signal between the commits of the two outputs takes effect once both are in place: never the new
    // audio beside the previous state, whichever thread of the run takes the signal.
    const fs::path alone = freshFolder("stopped-outputs-alone");
    const std::string click = "-i " + quoted(clickFile()) + " --tail 0 -p dryWet=40 ";
    ASSERT_EQ(
        runTool(click + "-o " + quoted(alone / "out.wav") + " --state-out " + quoted(alone / "state.bin")).exitCode, 0);
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string environment =
        "LD_PRELOAD=" + quoted(HQZ_SIGNAL_AFTER_RENAME_LIBRARY) +
        " HQZ_SIGNAL_AFTER_RENAME=" + std::to_string(SIGTERM) + " HQZ_SIGNAL_AFTER_RENAME_ONTO=" + quoted(out) +
        " ASAN_OPTIONS='" +
        (sanitizerOptions ? std::string(sanitizerOptions) + ":" : "") + "verify_asan_link_order=0'";
    StartedTool tool(click + "-o " + quoted(out) + " --state-out " + quoted(state), RLIM_INFINITY, {}, environment);
    const int status = tool.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "ended by the signal, status " << status;
    EXPECT_TRUE(bytesOf(out) == bytesOf(alone / "out.wav")) << "the new audio";
    EXPECT_TRUE(bytesOf(state) == bytesOf(alone / "state.bin")) << "and the new state beside it";
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"out.wav", stateName})) << "no temporary is left";
}

TEST(StageRender, ConcurrentRunsToOnePathLeaveOneWholeFile)
{
    const fs::path dir = freshFolder("concurrent-outputs");
    // Runs of two lengths and settings, each alone first.
    const std::string runs[] = {"-i " + quoted(clickFile()) + " --tail 0.5 -p dryWet=20",
                                "-i " + quoted(clickFile()) + " --tail 0 -p dryWet=80"};
    std::vector<std::string> audio, states;
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        const fs::path out = folder() / ("concurrent-alone-" + std::to_string(i) + ".wav");
        const fs::path state = folder() / ("concurrent-alone-" + std::to_string(i) + ".state");
        const ToolRun alone = runTool(runs[i] + " -o " + quoted(out) + " --state-out " + quoted(state));
        ASSERT_EQ(alone.exitCode, 0) << alone.output;
        audio.push_back(bytesOf(out));
        states.push_back(bytesOf(state));
    }
    ASSERT_LT(audio[1].size(), audio[0].size());
    const fs::path out = dir / "out.wav";
    const fs::path state = dir / "state.bin";
    // The shorter run begins to write, is held while the longer one runs from start to end, then finishes:
    // written in place, the file would keep the longer run's samples after the shorter one's.
    StartedTool shorter(runs[1] + " -o " + quoted(out) + " --state-out " + quoted(state));
    while (shorter.running() && namesIn(dir).empty())
        ::usleep(1000);
    ASSERT_TRUE(shorter.running()) << shorter.result().output;
    shorter.signal(SIGSTOP);
    StartedTool longer(runs[0] + " -o " + quoted(out) + " --state-out " + quoted(state));
    const ToolRun longerRun = longer.result();
    shorter.signal(SIGCONT);
    const ToolRun shorterRun = shorter.result();
    ASSERT_EQ(longerRun.exitCode, 0) << longerRun.output;
    ASSERT_EQ(shorterRun.exitCode, 0) << shorterRun.output;
    EXPECT_TRUE(bytesOf(out) == audio[1]) << "the last run's whole file";
    EXPECT_TRUE(bytesOf(state) == states[1]) << "the last run's whole state";
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"out.wav", "state.bin"}));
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

// An all-users data folder named name whose "init" preset holds the positions given; the first is the
// current one.
fs::path stageFolder(const std::string& name, std::span<const TitledPosition> positions)
{
    namespace data = hqz::stage::data;
    hqz::ValueTree model(data::keys::dataModel);
    hqz::ValueTree stage = data::ensureStage(model);
    for (const auto& place : positions) {
        data::addStagePosition(stage);
        hqz::ValueTree position = stage.getChild(stage.getNumChildren() - 1);
        for (int c = 0; c < position.getNumChildren(); ++c) {
            hqz::ValueTree config = position.getChild(c);
            data::setTitle(config, place.title);
            for (hqz::ValueTree source :
                 data::getSourceNodes(config, Toolkit::Speaker::L | Toolkit::Speaker::R | Toolkit::Speaker::C)) {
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
    const fs::path root = folder() / name;
    const fs::path presets = root / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
    fs::create_directories(presets);
    std::ofstream(presets / "init") << preset.dump();
    return root;
}

std::string titledStageEnvironment()
{
    static const fs::path common = stageFolder("titled-common", kTitledStage);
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

    // Titles are printed with their control characters and stray bytes escaped, so that they can neither
    // forge a line of the listing nor send the terminal a sequence; valid UTF-8 stays as it is.
    static constexpr TitledPosition kHostileTitles[] = {
        {"Fl\xc3\xbbte", 53, 0}, {"Red\x1b[31m\nForged\x7f", 16, 300}, {"C1\xc2\x9b" "1m\xff\\", 43, 60}};
    const RunOptions hostile{"HQZ_COMMON_DATA_DIR=" + quoted(stageFolder("hostile-titles-common", kHostileTitles)),
                             true};
    const ToolRun escaped = runTool("--list", hostile);
    ASSERT_EQ(escaped.exitCode, 0) << escaped.output;
    EXPECT_NE(escaped.output.find("\n*    0    Fl\xc3\xbbte\n     1    Red\\x1b[31m\\nForged\\x7f\n"
                                  "     2    C1\\u009b1m\\xff\\\\\n"),
              std::string::npos)
        << escaped.output;
    const ToolRun rendered = runTool("-i " + quoted(clickFile()) + " -o " + quoted(folder() / "hostile-titles.wav") +
                                         " --tail 0 -P 1",
                                     hostile);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    EXPECT_NE(rendered.output.find("at stage position 1 \"Red\\x1b[31m\\nForged\\x7f\": "), std::string::npos)
        << rendered.output;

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
    // Positions that place their sources where the pack has no recording play no reverb: they are refused.
    static constexpr TitledPosition kPartlySilent[] = {{"Sounding", 53, 0}, {"Unrecorded", 9, 300}};
    static constexpr TitledPosition kSilentFirst[] = {{"Unrecorded", 55, 300}};
    const std::string partlySilent =
        "HQZ_COMMON_DATA_DIR=" + quoted(stageFolder("partly-silent-common", kPartlySilent));
    const std::string silentFirst = "HQZ_COMMON_DATA_DIR=" + quoted(stageFolder("silent-first-common", kSilentFirst));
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
        {partlySilent, "-P unrec",
         "stage position 1 plays no reverb: none of its sources has a recording "
         "(\"Left\" at source position 9, angle 300",
         true},
        {silentFirst, "", "(\"Left\" at source position 55, angle 300", true},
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


// A state naming a position the stage does not have (saved with preset creation on and positions added,
// read with it off; or a stored model that lacks it) renders what the plug-in plays, the default position,
// and stage-render says so on standard error.
TEST(StageRender, AStatesPositionTheStageLacksRendersTheDefaultPositionAndSaysSo)
{
    namespace data = hqz::stage::data;
    // A stored model of two positions starting at position 1 (read only with preset creation on).
    hqz::ValueTree model(data::keys::dataModel);
    hqz::ValueTree stage = data::ensureStage(model);
    for (const auto& place : {kTitledStage[0], kTitledStage[1]}) {
        data::addStagePosition(stage);
        for (hqz::ValueTree source : data::getSourceNodes(data::getPositionNode(stage, stage.getNumChildren() - 1), 3)) {
            data::setPositionIndex(source, place.packPosition);
            data::setAngle(source, place.angle);
            data::Matrix wet(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
            wet[0][0] = wet[2][1] = 0.7;
            data::setMatrix(source, wet, data::keys::wetGainMatrix);
        }
    }
    data::setCurrentPositionIndex(stage, 1);
    const fs::path creator = freshFolder("lacking-position-user");
    fs::create_directories(creator / "HQZ");
    std::ofstream(creator / "HQZ" / "Tessaran Stage Reverb Lite.ini") << "[General]\npresetCreation=true\n";
    const auto stateAt = [](int position, const nlohmann::json& storedModel) {
        nlohmann::json custom = {{"positionIndex", position}};
        if (!storedModel.is_null())
            custom["dataModel"] = storedModel;
        return nlohmann::json{{"version", 0}, {"data", {{"custom", custom}, {"parameters", {{"dryWet", 0.5}}}}}}.dump();
    };
    struct Case {
        std::string environment;
        std::string state, reference; // the state, and one at the position it falls back to
        const char* message;
    } cases[] = {
        {titledStageEnvironment(), stateAt(5, nullptr), stateAt(0, nullptr),
         "\"custom\".\"positionIndex\" 5 names no stage position (the stage has 3): the default position 0 is taken "
         "instead\n"},
        {"XDG_CONFIG_HOME=" + quoted(creator), stateAt(4, hqz::ValueTree::toBase64Binary(model)),
         stateAt(1, hqz::ValueTree::toBase64Binary(model)),
         "\"custom\".\"positionIndex\" 4 names no stage position (the stage has 2): the default position 1 is taken "
         "instead\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const fs::path state = folder() / "lacking-position.state", reference = folder() / "lacking-reference.state";
        std::ofstream(state) << c.state;
        std::ofstream(reference) << c.reference;
        const fs::path out = folder() / "lacking-position.wav", expected = folder() / "lacking-reference.wav";
        const ToolRun run = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0.05 --state-in " +
                                        quoted(state),
                                    {c.environment});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("stage-render: \"" + state.string() + "\": " + c.message), std::string::npos)
            << run.output;
        const ToolRun stdoutOnly = runTool("-i " + quoted(clickFile()) + " -o " + quoted(out) + " --tail 0.05 --state-in " +
                                               quoted(state),
                                           {c.environment, true});
        ASSERT_EQ(stdoutOnly.exitCode, 0) << stdoutOnly.output;
        EXPECT_EQ(stdoutOnly.output.find(c.message), std::string::npos) << "on standard error, not standard output";
        const ToolRun plain = runTool("-i " + quoted(clickFile()) + " -o " + quoted(expected) +
                                          " --tail 0.05 --state-in " + quoted(reference),
                                      {c.environment});
        ASSERT_EQ(plain.exitCode, 0) << plain.output;
        EXPECT_EQ(plain.output.find("names no stage position"), std::string::npos) << plain.output;
        const Sound rendered = readSound(out);
        ASSERT_GT(energy(rendered, 0, rendered.length()), 1e-6);
        EXPECT_EQ(rendered.frames, readSound(expected).frames) << "the default position, with the state's parameters";
    }
}

} // namespace
