// stage-render: renders an audio file (or a built-in dry test signal) through the stage plug-in library,
// loaded with dlopen and driven through Toolkit::PluginInterface, as a host would drive it offline. Each
// parameter is set inside an edit gesture, as the editor sets it (AudioPluginBase's slot for gestures, which
// every plug-in of this toolkit has): the equaliser's band parameters reach the plug-in's model, and so the
// sound, only when a gesture on them ends, so without one a render would not hear them while a saved state
// would keep them.
//
// A stage position is chosen by number or by title (--position) after the state and the parameters are
// applied, as a click in the editor's stage view chooses it; the user's settings are never written.
//
// The render waits until the plug-in's first processing chain is built before it feeds audio, so two runs
// with the same arguments give the same samples. The plug-in's latency is removed from the output, which is
// the input's length plus the tail. Input samples that are not finite are rendered as 0 and counted.
//
// The outputs (the render and, with --state-out, the state) replace the files at their paths only when both
// are complete (OutputFile.h): a run that fails or is stopped leaves those files as they were. An output
// through standard output leaves it to that output alone: the summary then goes to standard error. An
// output into the file standard error goes to is refused (the messages would mix with it), and so is a
// descriptor that was not open when the run began. Every line printed is escaped (printable): titles,
// ids and file names come from files and arguments. Standard output that cannot take what is printed
// there fails the run.
//
// Exit codes: 0 done, 1 bad input (arguments, files, parameters, state) or an output that cannot be written,
// 2 the plug-in failed (including output samples that are not finite: they are written as 0 and counted in
// the message; and a processing that had to restart from silence because its signal overflowed).

#include "common/utils/FileReading.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "tools/stage-render/AudioFiles.h"
#include "tools/stage-render/OutputFile.h"
#include "tools/stage-render/TestSignal.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using hqz::tools::acceptedRate;
using hqz::tools::Audio;
using hqz::tools::FileError;
using hqz::tools::OutputFile;

constexpr int kExitUsage = 1;
constexpr int kExitPlugin = 2;
// Rendering of the tail stops after this long at most, whatever the plug-in reports.
constexpr double kMaxTailSeconds = 60.0;
constexpr int kMaxBlockSize = 8192;
// Without a tail length, the render stops after this much silence following the input.
constexpr double kSilentSeconds = 0.25;

// A failure the user can mend: printed as it stands, exit code 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure of the plug-in library: exit code 2.
struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The errno of the first flush of standard output that failed, 0 while none has.
int standardOutputError = 0;

// Writes what standard output holds, keeping the reason of a failure for the end of the run.
void flushStandardOutput()
{
    if (std::fflush(stdout) != 0 && standardOutputError == 0)
        standardOutputError = errno != 0 ? errno : EIO;
}

struct Options {
    std::string plugin = HQZ_STAGE_DEFAULT_MODULE;
    std::string input;
    std::string output;
    std::optional<double> sampleRate;
    int blockSize = 512;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string stateIn;
    std::string stateOut;
    std::optional<double> tailSeconds;
    std::optional<std::string> position; // a number or a title
    bool list = false;
    bool help = false;
};

void printUsage(std::FILE* to)
{
    std::fputs(
        "usage: stage-render [options]\n"
        "  -i, --input FILE       audio file to render (default: a built-in dry test signal)\n"
        "  -o, --output FILE      rendered file, 24-bit WAV unless the name says otherwise\n"
        "                         (default: stage-render.wav); /dev/stdout writes through standard\n"
        "                         output when that is a file\n"
        "  -r, --rate HZ          sample rate, a whole number from 8000 to 384000 (default: the\n"
        "                         input's, or 48000)\n"
        "  -b, --block N          block size in frames, a whole number from 1 to 8192 (default: 512)\n"
        "  -p, --param ID=VALUE   a parameter by id: a number in the units --list shows (\"2.5\", \"2.5k\",\n"
        "                         \"-6 dB\"), a choice's position from 0, or a display text (\"On\");\n"
        "                         values outside the range are refused; may be repeated\n"
        "  -P, --position N|TITLE the stage position to render: its number, or its title in any letter\n"
        "                         case (the start of a title will do when no other title starts so);\n"
        "                         applied after the state and the parameters (default: the state's\n"
        "                         position, else the stage's default; --list shows them)\n"
        "      --state-in FILE    restore the plug-in's state from FILE before the parameters\n"
        "      --state-out FILE   save the plug-in's state to FILE after the render (/dev/stdout: also\n"
        "                         into a pipe)\n"
        "      --tail SECONDS     tail rendered after the input, 0 to 60 in decimal digits (default: the\n"
        "                         plug-in's tail length, or until the output has stayed below -100 dB\n"
        "                         for 0.25 s)\n"
        "      --plugin PATH      the plug-in library (default: the build's bundle)\n"
        "      --list             list the parameters with their ids, ranges and values, and the stage\n"
        "                         positions with their numbers and titles (* the current one), then exit\n"
        "  -h, --help             this text\n",
        to);
}

// A whole number written in decimal digits only ("1e3", "0x10", "16.0" and "+16" are not one).
std::optional<long> wholeNumber(const std::string& text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || error != std::errc() ||
        end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A number written in decimal digits with an optional fraction ("4", "0.5", ".5"; not "1e1", "0x10", "+4",
// "inf").
std::optional<double> decimalNumber(const std::string& text)
{
    const bool digitsOnly =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (!digitsOnly || std::count(text.begin(), text.end(), '.') > 1 ||
        text.find_first_of("0123456789") == std::string::npos)
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError("missing value after " + arg);
            return argv[++i];
        };
        // An empty name (an unset variable in a script) names no file; it is not taken as "none".
        auto fileName = [&]() -> std::string {
            std::string name = value();
            if (name.empty())
                throw UsageError(arg + ": the file name is empty");
            return name;
        };
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "-i" || arg == "--input") {
            options.input = fileName();
        } else if (arg == "-o" || arg == "--output") {
            options.output = fileName();
            outputGiven = true;
        } else if (arg == "-r" || arg == "--rate") {
            const std::string text = value();
            const std::optional<long> rate = wholeNumber(text);
            if (!rate || !acceptedRate(static_cast<double>(*rate)))
                throw UsageError("--rate: a whole number of hertz from 8000 to 384000, not \"" + text + "\"");
            options.sampleRate = static_cast<double>(*rate);
        } else if (arg == "-b" || arg == "--block") {
            const std::string text = value();
            const std::optional<long> block = wholeNumber(text);
            if (!block || *block < 1 || *block > kMaxBlockSize)
                throw UsageError("--block: a whole number from 1 to " + std::to_string(kMaxBlockSize) + ", not \"" +
                                 text + "\"");
            options.blockSize = static_cast<int>(*block);
        } else if (arg == "-p" || arg == "--param") {
            const std::string setting = value();
            const auto equals = setting.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--param: expected ID=VALUE, got \"" + setting + "\"");
            options.parameters.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (arg == "-P" || arg == "--position") {
            std::string position = value();
            if (position.empty())
                throw UsageError("--position: expected a number or a title");
            options.position = std::move(position);
        } else if (arg == "--state-in") {
            options.stateIn = fileName();
        } else if (arg == "--state-out") {
            options.stateOut = fileName();
        } else if (arg == "--tail") {
            const std::string text = value();
            const std::optional<double> tail = decimalNumber(text);
            if (!tail || *tail > kMaxTailSeconds)
                throw UsageError("--tail: a number of seconds from 0 to 60 in decimal digits, not \"" + text + "\"");
            options.tailSeconds = *tail;
        } else if (arg == "--plugin") {
            options.plugin = value();
        } else if (arg == "--list") {
            options.list = true;
        } else {
            throw UsageError("unknown argument \"" + arg + "\" (see --help)");
        }
    }
    if (!outputGiven)
        options.output = "stage-render.wav";
    if (options.list)
        return options;
    std::vector<std::pair<const char*, std::string>> outputs{{"--output", options.output}};
    if (!options.stateOut.empty())
        outputs.emplace_back("--state-out", options.stateOut);
    // Before anything is opened: a descriptor named must be one the run was started with.
    for (const auto& [option, output] : outputs)
        hqz::tools::checkStartDescriptor(output);
    for (const std::string& input : {options.input, options.stateIn})
        if (!input.empty())
            hqz::tools::checkStartDescriptor(input, false);
    // Standard error takes the plug-in's start-up lines and the run's messages: an output into its file
    // would be neither a sound file nor a state. (This refusal itself can only go there too.)
    for (const auto& [option, output] : outputs)
        if (hqz::tools::sharesStandardError(output))
            throw UsageError(std::string(option) + " \"" + output +
                             "\" is the file standard error goes to, where the run's messages would mix with it; "
                             "send standard error elsewhere (2>FILE)");
    if (!options.stateOut.empty() && hqz::tools::sameOutput(options.output, options.stateOut))
        throw UsageError("--output and --state-out name the same file \"" + options.output + "\"");
    // An output never replaces what the run reads, except a state saved over the state the run started
    // from: that one is read whole before anything is written, and updating a state in place is a normal use.
    for (const auto& [inputOption, input] :
         {std::pair{"--input", options.input}, std::pair{"--state-in", options.stateIn}})
        for (const auto& [outputOption, output] :
             {std::pair{"--output", options.output}, std::pair{"--state-out", options.stateOut}}) {
            const bool stateUpdatedInPlace =
                std::string_view(inputOption) == "--state-in" && std::string_view(outputOption) == "--state-out";
            if (!stateUpdatedInPlace && !input.empty() && !output.empty() &&
                hqz::tools::outputIsInput(output, input))
                throw UsageError(std::string(inputOption) + " and " + outputOption + " name the same file \"" + input +
                                 "\"");
        }
    return options;
}

// The built-in dry signal (shared with editor-host --play).
Audio testSignal(double sampleRate)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels = 2;
    audio.frames = hqz::tools::dryTestSignal(sampleRate);
    return audio;
}

// A saved state: a regular file of at most the plug-in's input limit (64 MB).
std::string readStateFile(const std::string& path)
{
    std::vector<char> bytes;
    std::string why;
    switch (hqz::utils::readRegularFile(path, bytes, why)) {
    case hqz::utils::FileReadStatus::missing:
        throw UsageError("cannot read \"" + path + "\"");
    case hqz::utils::FileReadStatus::refused:
        throw UsageError(why);
    case hqz::utils::FileReadStatus::read:
        break;
    }
    if (bytes.empty())
        throw UsageError("\"" + path + "\" is not a state file");
    return std::string(bytes.begin(), bytes.end());
}

// ---- The plug-in ----

// Sends what is written to standard output to standard error while it lives: the plug-in's start-up banner
// (where its log goes) must not mix with the tool's own output, which scripts read (--list, the summary).
class StdoutToStderr {
public:
    StdoutToStderr()
    {
        flushStandardOutput();
        saved = ::dup(STDOUT_FILENO);
        if (saved >= 0)
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StdoutToStderr()
    {
        // A failure here is one of standard error's, not to be reported as standard output's.
        std::fflush(stdout);
        std::clearerr(stdout);
        if (saved >= 0) {
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved = -1;
};

class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path)
    {
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            throw PluginError("cannot load the plug-in \"" + path + "\": " + (why ? why : "unknown error"));
        }
        using Factory = Toolkit::PluginInterface* (*)();
        auto factory = reinterpret_cast<Factory>(::dlsym(library, "createNewToolkitPlugin"));
        if (!factory) {
            ::dlclose(library);
            throw PluginError("\"" + path + "\" has no createNewToolkitPlugin");
        }
        {
            const StdoutToStderr banner;
            plugin = factory();
        }
        if (!plugin) {
            ::dlclose(library);
            throw PluginError("the plug-in could not be created");
        }
    }
    ~LoadedPlugin()
    {
        plugin->stop();
        plugin->destroy();
        // The library stays loaded: its worker pools live until the process ends.
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    Toolkit::PluginInterface& operator*() const { return *plugin; }
    Toolkit::PluginInterface* operator->() const { return plugin; }

private:
    void* library = nullptr;
    Toolkit::PluginInterface* plugin = nullptr;
};

std::string displayOf(Toolkit::PluginInterface& plugin, int index, float normalised)
{
    char text[Toolkit::kParameterTextCapacity] = {};
    plugin.getParameterDisplayString(index, normalised, text);
    return text;
}

void listParameters(Toolkit::PluginInterface& plugin)
{
    std::printf("%-4s %-24s %-28s %-12s %-12s %s\n", "#", "id", "name", "min", "max", "value");
    for (int i = 0; i < plugin.getParameterCount(); ++i) {
        const std::string suffix = plugin.getParameterDisplaySuffix(i);
        const auto shown = [&](float normalised) {
            std::string text = displayOf(plugin, i, normalised);
            if (!suffix.empty())
                text += (suffix.front() == ' ' ? "" : " ") + suffix;
            return text;
        };
        std::printf("%-4d %-24s %-28s %-12s %-12s %s\n", i, plugin.getParameterId(i), plugin.getParameterName(i),
                    shown(0.0f).c_str(), shown(1.0f).c_str(), shown(plugin.getParameterValue(i)).c_str());
    }
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool startsWithIgnoringCase(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && equalsIgnoringCase(text.substr(0, start.size()), start);
}

// ---- Stage positions (the plug-in's position requests, PluginInterface.h) ----

// The length of the UTF-8 sequence at text[at], 0 when the bytes there are not one (a stray or missing
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// A line as it is safe to print on a terminal: valid UTF-8 as it stands, control characters (C0, DEL and C1,
// which would move the cursor or start an escape sequence) and bytes that are not UTF-8 escaped ("\n",
// "\x1b", "\u009b", "\xff"), and a backslash doubled so that the escapes read back. Titles, parameter ids,
// file names and the plug-in's reasons come from files and arguments: every message, summary and listed
// title is printed through this once, and built from the text as it stands.
std::string printable(const std::string& text)
{
    std::string shown;
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(text, i);
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (c < 0x20 || c == 0x7F || length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            shown += escape;
        } else
            shown.append(text, i, length);
        i += length == 0 ? 1 : length;
    }
    return shown;
}

struct StagePositions {
    std::vector<std::string> titles; // by position number
    int current = -1;
};

// Empty when the plug-in does not report its stage positions.
std::optional<StagePositions> readPositions(Toolkit::PluginInterface& plugin)
{
    int count = 0;
    if (!plugin.handleRequest("getPositionCount", &count) || count < 0)
        return std::nullopt;
    StagePositions positions;
    for (int i = 0; i < count; ++i) {
        Toolkit::PositionTitleRequest request{};
        request.index = i;
        if (!plugin.handleRequest("getPositionTitle", &request))
            return std::nullopt;
        request.title[sizeof request.title - 1] = '\0';
        positions.titles.emplace_back(request.title);
    }
    if (!plugin.handleRequest("getCurrentPosition", &positions.current))
        positions.current = -1;
    return positions;
}

// "position 3 \"Mallets\"", with the title as it stands (printed through printable).
std::string describePosition(const StagePositions& positions, int index)
{
    std::string text = "position " + std::to_string(index);
    if (index >= 0 && static_cast<std::size_t>(index) < positions.titles.size() &&
        !positions.titles[static_cast<std::size_t>(index)].empty())
        text += " \"" + positions.titles[static_cast<std::size_t>(index)] + "\"";
    return text;
}

// The position that --position names: a number, else a title in any letter case, else the only title
// that starts so.
int choosePosition(const StagePositions& positions, const std::string& wanted)
{
    const int count = static_cast<int>(positions.titles.size());
    const std::string seePositions = "see stage-render --list for the stage positions";
    // A number, possibly negative (and then naming no position); wanted is never empty.
    const std::size_t digitsFrom = wanted[0] == '-' ? 1 : 0;
    const bool number = wanted.size() > digitsFrom &&
                        std::all_of(wanted.begin() + static_cast<std::ptrdiff_t>(digitsFrom), wanted.end(),
                                    [](unsigned char c) { return std::isdigit(c); });
    if (number) {
        const long index = wanted.size() > 10 ? -1 : std::strtol(wanted.c_str(), nullptr, 10);
        if (index < 0 || index >= count) {
            const std::string has = count == 0   ? "no positions"
                                    : count == 1 ? "1 position (0)"
                                                 : std::to_string(count) + " positions (0-" + std::to_string(count - 1) + ")";
            throw UsageError("--position: there is no stage position " + wanted + "; the stage has " + has + "; " +
                             seePositions);
        }
        return static_cast<int>(index);
    }
    const auto matching = [&](auto matches) {
        std::vector<int> found;
        for (int i = 0; i < count; ++i)
            if (matches(positions.titles[static_cast<std::size_t>(i)]))
                found.push_back(i);
        return found;
    };
    std::vector<int> found = matching([&](const std::string& title) { return equalsIgnoringCase(title, wanted); });
    if (found.empty())
        found = matching([&](const std::string& title) { return startsWithIgnoringCase(title, wanted); });
    if (found.size() == 1)
        return found.front();
    if (found.empty())
        throw UsageError("--position: no stage position is titled \"" + wanted + "\"; " + seePositions);
    std::string names;
    for (const int index : found)
        names += (names.empty() ? "" : ", ") + describePosition(positions, index);
    throw UsageError("--position: \"" + wanted + "\" is ambiguous (" + names +
                     "); give more of the title or the number; " + seePositions);
}

void listPositions(const std::optional<StagePositions>& positions)
{
    if (!positions) {
        std::printf("\nthe plug-in does not report stage positions\n");
        return;
    }
    std::printf("\n%-4s %-4s %s\n", "", "#", "stage position (* current)");
    for (std::size_t i = 0; i < positions->titles.size(); ++i)
        std::printf("%-4s %-4zu %s\n", static_cast<int>(i) == positions->current ? "*" : "", i,
                    positions->titles[i].empty() ? "(untitled)" : printable(positions->titles[i]).c_str());
}

// Selects the position --position names, as the editor's stage view would.
void applyPosition(Toolkit::PluginInterface& plugin, const Options& options)
{
    if (!options.position)
        return;
    const auto positions = readPositions(plugin);
    if (!positions)
        throw PluginError("the plug-in does not report stage positions, so --position cannot choose one");
    int index = choosePosition(*positions, *options.position);
    if (!plugin.handleRequest("setCurrentPosition", &index))
        throw PluginError("the plug-in did not select " + describePosition(*positions, index));
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A number as the plug-in writes and reads them: '.' or ',' as the decimal point, optionally "k" for
// thousands ("2.5k"). An infinity is a number (outside every range); NaN is not.
std::optional<double> readNumber(const std::string& text)
{
    std::string digits = trimmed(text);
    std::replace(digits.begin(), digits.end(), ',', '.');
    const std::size_t from = digits.size() > 1 && digits[0] == '+' && digits[1] != '-' ? 1 : 0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data() + from, digits.data() + digits.size(), value);
    if (error != std::errc() || std::isnan(value))
        return std::nullopt;
    const std::string rest = trimmed(digits.substr(static_cast<std::size_t>(end - digits.data())));
    if (rest == "k" || rest == "K")
        return value * 1000.0;
    return rest.empty() ? std::optional<double>(value) : std::nullopt;
}

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The normalised value for a plain value or a display text of the parameter. Every value outside the
// parameter's range is refused, naming the range: the plug-in's own conversion would clamp it.
float normalisedValue(Toolkit::PluginInterface& plugin, int index, const std::string& text)
{
    const std::string parameter = std::string("parameter \"") + plugin.getParameterId(index) + "\": ";
    const std::string unit = trimmed(plugin.getParameterDisplaySuffix(index));
    std::string bare = trimmed(text);
    if (!unit.empty() && bare.size() > unit.size() &&
        equalsIgnoringCase(bare.substr(bare.size() - unit.size()), unit))
        bare = trimmed(bare.substr(0, bare.size() - unit.size()));

    // The texts the parameter shows across its range, each with the first value that shows it (named steps
    // such as "On" or "Lowshelf" are among them).
    std::vector<std::pair<std::string, float>> shown;
    constexpr int kSteps = 1000;
    for (int step = 0; step <= kSteps; ++step) {
        const float normalised = static_cast<float>(step) / kSteps;
        std::string display = displayOf(plugin, index, normalised);
        if (shown.empty() || shown.back().first != display)
            shown.emplace_back(std::move(display), normalised);
    }
    // The plug-in's own reading of a shown text is exact ("Lowshelf" is 1/6, not the first step showing it).
    const auto valueOf = [&](const std::pair<std::string, float>& text) {
        const float exact = plugin.getParameterValueFromString(index, text.first.c_str());
        return exact >= 0.0f && exact <= 1.0f && displayOf(plugin, index, exact) == text.first ? exact : text.second;
    };
    for (const auto& display : shown) {
        if (equalsIgnoringCase(display.first, bare))
            return valueOf(display);
    }

    const std::optional<double> number = readNumber(bare);
    if (!number)
        throw UsageError(parameter + "\"" + text + "\" is neither a number nor one of its values");
    const auto editNumber = [&](float normalised) {
        char edit[Toolkit::kParameterTextCapacity] = {};
        plugin.getParameterEditString(index, normalised, edit);
        return trimmed(edit) == "-inf" ? std::optional<double>(-INFINITY) : readNumber(edit);
    };
    const std::optional<double> low = editNumber(0.0f);
    const std::optional<double> high = editNumber(1.0f);
    const std::string lowShown = shown.front().first;
    const std::string highShown = shown.back().first;
    if (!low || !high) {
        // Named steps (an enumeration, On/Off): a number gives a step by its position, from 0.
        const auto last = static_cast<double>(shown.size() - 1);
        if (*number < 0.0 || *number > last || *number != std::floor(*number))
            throw UsageError(parameter + text + " is not one of its values: a whole number from 0 to " +
                             numberText(last) + " (" + lowShown + " to " + highShown + ") or a name");
        return valueOf(shown[static_cast<std::size_t>(*number)]);
    }
    // The edit texts give the ends of the range in the units a number is read in.
    const double from = std::min(*low, *high);
    const double to = std::max(*low, *high);
    const double slack = std::isfinite(to - from) ? 1e-6 * (to - from) : 0.0;
    if (!(*number >= from - slack && *number <= to + slack)) {
        const std::string units = unit.empty() ? "" : (unit == "%" ? "" : " ") + unit;
        // The shown ends too when they are not numbers ("L 100%").
        const std::string named =
            readNumber(lowShown) && readNumber(highShown) ? "" : " (" + lowShown + " to " + highShown + ")";
        throw UsageError(parameter + text + " is out of range " + numberText(*low) + " to " + numberText(*high) +
                         units + named);
    }
    const float normalised = plugin.getParameterValueFromString(index, bare.c_str());
    if (!(normalised >= 0.0f && normalised <= 1.0f))
        throw UsageError(parameter + "the plug-in does not read \"" + text + "\"");
    return normalised;
}

// Sets a parameter as the editor does: begin an edit gesture, set the value, end the gesture. The plug-in's
// classes are hidden in its library, so their type information is not ours to check a cast against: the
// cast rests on the slot order that AudioPluginBase.h keeps.
__attribute__((no_sanitize("vptr"))) void editParameter(Toolkit::PluginInterface& plugin, int index, float normalised)
{
    auto& core = static_cast<AudioPluginBase&>(plugin);
    core.setParameterEditing(index, true);
    plugin.setParameterValue(index, normalised);
    core.setParameterEditing(index, false);
}

void applyParameters(Toolkit::PluginInterface& plugin, const Options& options)
{
    for (const auto& [id, text] : options.parameters) {
        const int index = plugin.getParameterIndex(id.c_str());
        if (index < 0)
            throw UsageError("unknown parameter \"" + id + "\" (see --list)");
        editParameter(plugin, index, normalisedValue(plugin, index, text));
    }
}

// Writes the plug-in's state into file and finishes the file.
void writeState(Toolkit::PluginInterface& plugin, OutputFile& file)
{
    void* chunk = nullptr;
    const int size = plugin.getState(&chunk);
    if (size <= 0 || !chunk)
        throw PluginError("the plug-in gave no state");
    struct Release {
        Toolkit::PluginInterface& plugin;
        void* chunk;
        ~Release() { plugin.freeState(chunk); }
    } release{plugin, chunk};
    file.write(chunk, static_cast<std::size_t>(size));
    file.finish();
}

// The plug-in's processing restarted from silence when its signal stopped being finite (a NaN, or an
// input so large that it overflowed): those blocks were rendered partly or wholly silent. Says so and
// answers true.
bool reportProcessingResets(Toolkit::PluginInterface& plugin)
{
    std::uint32_t resets = 0;
    if (!plugin.handleRequest("getProcessingResets", &resets) || resets == 0)
        return false;
    std::fprintf(stderr,
                 "stage-render: the plug-in's processing had to restart from silence %u time%s (its signal "
                 "overflowed or was not finite); those blocks were rendered silent, or dry only\n",
                 static_cast<unsigned>(resets), resets == 1 ? "" : "s");
    return true;
}

int render(const Options& options)
{
    std::optional<Audio> input;
    if (!options.input.empty() && !options.list) {
        hqz::tools::InputAudio read = hqz::tools::readAudio(options.input);
        const auto where = [&](const hqz::tools::SampleCount& samples) {
            return hqz::tools::describeSpot(samples.first, read.audio.sampleRate);
        };
        const std::string inputName = printable(options.input);
        if (read.notFinite.count > 0)
            std::fprintf(stderr,
                         "stage-render: \"%s\" holds %zu sample%s that %s not finite (NaN or infinite), "
                         "the first at %s; they are rendered as 0\n",
                         inputName.c_str(), read.notFinite.count, read.notFinite.count == 1 ? "" : "s",
                         read.notFinite.count == 1 ? "is" : "are", where(read.notFinite).c_str());
        if (read.loud.count > 0)
            std::fprintf(stderr,
                         "stage-render: \"%s\" holds %zu sample%s of a magnitude above %g (%.0f dB over "
                         "full scale), the first at %s; such samples are rendered as they are: the output "
                         "clips at full scale while their reverb rings\n",
                         inputName.c_str(), read.loud.count, read.loud.count == 1 ? "" : "s",
                         double(hqz::tools::kLoudInput), 20.0 * std::log10(double(hqz::tools::kLoudInput)),
                         where(read.loud).c_str());
        input = std::move(read.audio);
    }
    std::string state;
    if (!options.stateIn.empty())
        state = readStateFile(options.stateIn);

    // Both outputs are opened (and so checked) before anything is rendered, and before the plug-in opens
    // descriptors of its own that /dev/fd/N could name; they replace the files at their paths only once both
    // are complete.
    std::optional<OutputFile> audioFile;
    std::optional<OutputFile> stateFile;
    // Standard output holds only what was asked: an output written there moves the summary to standard error.
    std::FILE* summary = stdout;
    if (!options.list) {
        audioFile.emplace(options.output, OutputFile::Seeking::needed);
        if (!options.stateOut.empty())
            stateFile.emplace(options.stateOut);
        if (hqz::tools::writesToStandardOutput(options.output) ||
            (!options.stateOut.empty() && hqz::tools::writesToStandardOutput(options.stateOut)))
            summary = stderr;
    }

    LoadedPlugin plugin(options.plugin);
    if (!state.empty() && !plugin->setState(state.data(), static_cast<int>(state.size()))) {
        Toolkit::StateRefusalRequest refusal{};
        const bool told = plugin->handleRequest("getStateRefusal", &refusal);
        refusal.reason[sizeof refusal.reason - 1] = '\0';
        const std::string reason = told && refusal.reason[0] ? std::string(": ") + refusal.reason : "";
        throw UsageError("\"" + options.stateIn + "\" is not a valid state of this plug-in" + reason);
    }
    // A state taken with a position this stage does not have plays the default position: say so.
    if (Toolkit::StateRefusalRequest fallback{}; !state.empty() && plugin->handleRequest("getStateFallback", &fallback)) {
        fallback.reason[sizeof fallback.reason - 1] = '\0';
        if (fallback.reason[0] != '\0')
            std::fprintf(stderr, "stage-render: %s\n",
                         printable("\"" + options.stateIn + "\": " + fallback.reason).c_str());
    }
    applyParameters(*plugin, options);
    applyPosition(*plugin, options);
    if (options.list) {
        listParameters(*plugin);
        listPositions(readPositions(*plugin));
        flushStandardOutput();
        return 0;
    }
    // A stage position none of whose sources the impulse pack records would render no reverb at all.
    Toolkit::StateRefusalRequest silent{};
    if (plugin->handleRequest("getSilentStage", &silent)) {
        silent.reason[sizeof silent.reason - 1] = '\0';
        if (silent.reason[0] != '\0')
            throw UsageError(std::string(silent.reason) +
                             "; choose one that sounds with --position (see stage-render --list)");
    }

    const double rate = options.sampleRate.value_or(input ? input->sampleRate : 48000.0);
    if (input && input->sampleRate != rate)
        throw UsageError("the input's sample rate is " + std::to_string(std::lround(input->sampleRate)) +
                         " Hz; resample it or leave --rate out");
    if (!input)
        input = testSignal(rate);

    const int inputs = plugin->getNumInputChannels();
    const int outputs = plugin->getNumOutputChannels();
    if (inputs < 1 || inputs > 16 || outputs < 1 || outputs > 16)
        throw PluginError("the plug-in has an unexpected channel layout");
    const int block = options.blockSize;
    plugin->setOffline(true);
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setMaxBlockSize(block);
    if (!plugin->start())
        throw PluginError("the plug-in did not start");
    // The first chain is built in the background; wait for it so that the render is reproducible.
    plugin->handleRequest("waitForPendingBuild", nullptr);

    const int latency = std::max(0, plugin->getLatency());
    const std::size_t inputFrames = input->frameCount();
    std::optional<double> tailSeconds = options.tailSeconds;
    if (!tailSeconds && plugin->getTailLength() > 0)
        tailSeconds = std::min(kMaxTailSeconds, plugin->getTailLength() / rate);
    // Without a known tail, the render ends once the output has been silent for a while.
    const bool untilSilent = !tailSeconds;
    const std::size_t tailFrames = static_cast<std::size_t>(std::llround(tailSeconds.value_or(kMaxTailSeconds) * rate));
    const std::size_t silentEnough = static_cast<std::size_t>(kSilentSeconds * rate);
    constexpr float kSilence = 1e-5f;
    std::size_t silentRun = 0;
    std::size_t notFinite = 0;
    std::size_t outputFrames = inputFrames + tailFrames;
    const std::size_t totalFrames = outputFrames + static_cast<std::size_t>(latency);

    std::vector<std::vector<float>> in(static_cast<std::size_t>(inputs), std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(outputs), std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : in)
        inPointers.push_back(channel.data());
    for (auto& channel : out)
        outPointers.push_back(channel.data());

    Audio result;
    result.sampleRate = rate;
    result.channels = outputs;
    result.frames.reserve(outputFrames * static_cast<std::size_t>(outputs));
    for (std::size_t done = 0; done < totalFrames;) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), totalFrames - done));
        for (int c = 0; c < inputs; ++c) {
            // Mono files feed every input; stereo files feed left and right.
            const int source = std::min(c, input->channels - 1);
            for (int i = 0; i < n; ++i) {
                const std::size_t frame = done + static_cast<std::size_t>(i);
                in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    frame < inputFrames ? input->frames[frame * static_cast<std::size_t>(input->channels) + static_cast<std::size_t>(source)] : 0.0f;
            }
        }
        plugin->process(inPointers.data(), outPointers.data(), n);
        for (int i = 0; i < n; ++i) {
            const std::size_t frame = done + static_cast<std::size_t>(i);
            if (frame < static_cast<std::size_t>(latency))
                continue;
            bool silent = true;
            for (int c = 0; c < outputs; ++c) {
                float s = out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                if (!std::isfinite(s)) {
                    ++notFinite;
                    s = 0.0f;
                }
                silent = silent && std::fabs(s) < kSilence;
                result.frames.push_back(s);
            }
            silentRun = silent ? silentRun + 1 : 0;
        }
        done += static_cast<std::size_t>(n);
        if (untilSilent && done >= inputFrames + static_cast<std::size_t>(latency) && silentRun >= silentEnough) {
            outputFrames = done - static_cast<std::size_t>(latency);
            break;
        }
    }
    const std::size_t renderedTail = outputFrames - inputFrames;
    hqz::tools::writeAudio(*audioFile, result);
    if (stateFile)
        writeState(*plugin, *stateFile);
    hqz::tools::commitTogether({&*audioFile, stateFile ? &*stateFile : nullptr});
    const auto positions = readPositions(*plugin);
    const std::string where = positions ? " at stage " + describePosition(*positions, positions->current) : "";
    char counts[160];
    std::snprintf(counts, sizeof counts, ": %zu frames at %ld Hz (%zu input + %zu tail), latency %d removed",
                  outputFrames, std::lround(rate), inputFrames, renderedTail, latency);
    std::fprintf(summary, "%s\n", printable("rendered " + options.output + where + counts).c_str());
    flushStandardOutput();
    const bool reset = reportProcessingResets(*plugin);
    if (notFinite > 0) {
        std::fprintf(stderr, "stage-render: the plug-in gave %zu samples that are not finite; they were written as 0\n",
                     notFinite);
        return kExitPlugin;
    }
    return reset ? kExitPlugin : 0;
}

void printError(const std::exception& error)
{
    std::fprintf(stderr, "stage-render: %s\n", printable(error.what()).c_str());
}

int run(int argc, char** argv)
{
    try {
        const Options options = parseArguments(argc, argv);
        if (options.help) {
            printUsage(stdout);
            return 0;
        }
        return render(options);
    } catch (const UsageError& e) {
        printError(e);
        return kExitUsage;
    } catch (const FileError& e) {
        printError(e);
        return kExitUsage;
    } catch (const std::exception& e) { // PluginError and the rest
        printError(e);
        return kExitPlugin;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output is held until the tool flushes it (the listing, the summary, the end), so that a
    // failure to write it is seen there with its reason.
    static char standardOutput[1 << 16];
    std::setvbuf(stdout, standardOutput, _IOFBF, sizeof standardOutput);
    hqz::tools::removeUnfinishedOutputsOnSignals();
    const int code = run(argc, argv);
    flushStandardOutput();
    if (standardOutputError != 0 || std::ferror(stdout)) {
        // As the shell's own tools do: what was to be printed is lost, so the run did not succeed.
        std::fprintf(stderr, "stage-render: cannot write standard output: %s\n",
                     std::strerror(standardOutputError != 0 ? standardOutputError : EIO));
        return std::max(code, kExitUsage);
    }
    return code;
}
