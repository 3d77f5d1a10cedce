// What the hardest states, presets and "init" presets that the 64 MB input limit lets in cost to load:
// wall time and the peak memory of a fresh process that creates the plug-in and loads the block (through
// setState, as hosts, stage-render and the editor's preset browser do), or that creates the plug-in with
// the block as its system "init" preset. Each case runs in a process of its own, so that every peak is
// the case's own; the inputs are generated into a temporary folder first.
//
// Usage: bench_stage_state_cost [CASE...]   (no case: all of them). Prints one line per case: whether the
// block was taken, the time, the peak resident memory and what the load added to the process.
#include "common/utils/ValueTree.h"
#include "products/stage/Plugin.h"
#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace data = hqz::stage::data;
using StagePlugin = AudioPluginFinal<hqz::stage::Plugin>;

constexpr std::size_t kLimit = std::size_t{64} << 20;

// ---- inputs ----

// A state block with `data` spliced in as the value of "data".
std::string stateAround(const std::string& dataText)
{
    return "{\"version\":0,\"data\":" + dataText + "}";
}

// Repeats `item` (with commas) as often as fits into `room` bytes, inside brackets.
std::string repeatedArray(const std::string& item, std::size_t room)
{
    std::string text = "[";
    while (text.size() + item.size() + 2 < room) {
        if (text.size() > 1)
            text += ',';
        text += item;
    }
    return text + "]";
}

// The GUI data as millions of small arrays.
std::string metaOfSmallArrays()
{
    const std::string head = "{\"meta\":";
    return stateAround(head + repeatedArray("[]", kLimit - head.size() - 32) + "}");
}

// "parameters" with millions of ids that name no parameter.
std::string parametersOfUnknownIds()
{
    std::string members;
    members.reserve(kLimit);
    for (int i = 0; members.size() + 64 < kLimit; ++i)
        members += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":0";
    return stateAround("{\"parameters\":{" + members + "}}");
}

// A model of new stage positions (copies of one, past any bound the editing operations keep), each node
// with `others` properties of names outside the schema (texts of 1 KB and arrays of 51 flags, alternately)
// and titled with 1 KB.
hqz::ValueTree modelOfPositions(int positions, int others = 0)
{
    hqz::ValueTree model(data::keys::dataModel);
    hqz::ValueTree stage = data::ensureStage(model);
    data::addStagePosition(stage);
    hqz::ValueTree first = stage.getChild(0);
    const std::function<void(hqz::ValueTree)> addOthers = [&](hqz::ValueTree node) {
        for (int i = 0; i < others; ++i) {
            const std::string name = "other" + std::to_string(i);
            if (i % 2 == 0)
                node.setProperty(name, std::string(1024, 'x'));
            else
                node.setProperty(name, std::vector<hqz::ValueData>(51, hqz::ValueData(true)));
        }
        for (int c = 0; c < node.getNumChildren(); ++c)
            addOthers(node.getChild(c));
    };
    if (others > 0) {
        addOthers(first);
        for (int c = 0; c < first.getNumChildren(); ++c) {
            hqz::ValueTree config = first.getChild(c);
            data::setTitle(config, std::string(1024, 't'));
        }
    }
    for (int i = 1; i < positions; ++i)
        stage.addChild(first.createCopy(), -1);
    return model;
}

int positionsThatFit(std::size_t bytesPerPosition)
{
    return static_cast<int>((kLimit - 4096) / bytesPerPosition);
}

std::string stateWithModel(const nlohmann::json& model)
{
    return stateAround(nlohmann::json{{"custom", {{"positionIndex", 0}, {"dataModel", model}}}}.dump());
}

std::string modelOfManyPositions()
{
    const std::size_t one = hqz::ValueTree::toBase64Binary(modelOfPositions(2)).size() -
                            hqz::ValueTree::toBase64Binary(modelOfPositions(1)).size();
    return stateWithModel(hqz::ValueTree::toBase64Binary(modelOfPositions(positionsThatFit(one))));
}

// The JSON archive form of a payload and of a tree.
nlohmann::json archived(const hqz::ValueData& value)
{
    nlohmann::json data;
    switch (value.kind()) {
    case hqz::ValueData::Bool: data = value.getBool(); break;
    case hqz::ValueData::Int: data = value.getInt(); break;
    case hqz::ValueData::Double: data = value.getDouble(); break;
    case hqz::ValueData::String: data = value.getString(); break;
    case hqz::ValueData::Array:
        data = nlohmann::json::array();
        if (value.getValueArray().isPacked())
            for (double number : value.getValueArray().packedNumbers())
                data.push_back(archived(hqz::ValueData(number)));
        else
            for (const auto& element : value.getArray())
                data.push_back(archived(element));
        break;
    default: data = nlohmann::json::object(); break;
    }
    return {{"vectorType", {{"index", value.kind()}, {"data", data}}}};
}

nlohmann::json archived(const hqz::ValueTree& tree)
{
    nlohmann::json properties = nlohmann::json::array();
    for (const auto& [name, value] : tree.getSharedObject()->properties)
        properties.push_back({{"key", name}, {"value", archived(value.getValue())}});
    nlohmann::json children = nlohmann::json::array();
    for (int c = 0; c < tree.getNumChildren(); ++c)
        children.push_back(archived(tree.getChild(c)));
    return {{"valid", true}, {"type", tree.getType()}, {"properties", properties}, {"children", children}};
}

std::string modelAsJsonArchive()
{
    const auto size = [](int n) { return nlohmann::json{{"tree", archived(modelOfPositions(n))}}.dump().size(); };
    const std::size_t one = size(2) - size(1);
    return stateWithModel({{"tree", archived(modelOfPositions(positionsThatFit(one)))}});
}

// The largest model the bounds let in: every position and node at its most.
std::string largestModel()
{
    return stateWithModel(hqz::ValueTree::toBase64Binary(modelOfPositions(data::kMaxStagePositions, 16)));
}

std::string largestModelAsJsonArchive()
{
    return stateWithModel({{"tree", archived(modelOfPositions(data::kMaxStagePositions, 16))}});
}

// A state of exactly the input limit: the largest model and GUI data, padded with blanks.
std::string exactLimit()
{
    std::string text = stateAround("{\"meta\":" + repeatedArray("[]", (std::size_t{64} << 10) - 16) + "}");
    text.append(kLimit - text.size(), ' ');
    return text;
}

// One text as long as the limit allows, in a member nothing reads.
std::string longText()
{
    return stateAround("{\"unread\":\"" + std::string(kLimit - 64, 'x') + "\"}");
}

struct Case {
    const char* name;
    const char* what;
    std::function<std::string()> make;
    bool asInit;       // the block is the system "init" preset rather than a state
    bool modelsTaken;  // preset creation on, so that states carry their model
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"meta-arrays", "state: GUI data of millions of small arrays", metaOfSmallArrays, false, false},
        {"parameters-ids", "state: millions of parameter ids that name nothing", parametersOfUnknownIds, false, false},
        {"model-positions", "state: a model of as many positions as fit (binary)", modelOfManyPositions, false, true},
        {"model-json", "state: a model of as many positions as fit (JSON archive)", modelAsJsonArchive, false, true},
        {"long-text", "state: one text of 64 MB in a member nothing reads", longText, false, false},
        {"largest-model", "state: the largest model let in (binary)", largestModel, false, true},
        {"largest-model-json", "state: the largest model let in (JSON archive)", largestModelAsJsonArchive, false, true},
        {"exact-limit", "state: 64 MB, GUI data at its bound, padded with blanks", exactLimit, false, false},
        {"init-meta-arrays", "\"init\": GUI data of millions of small arrays", metaOfSmallArrays, true, false},
        {"init-model-positions", "\"init\": a model of as many positions as fit", modelOfManyPositions, true, false},
    };
    return all;
}

// ---- measuring ----

long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs in a process of its own: prints one line.
int measure(const Case& c, const fs::path& input, const fs::path& root)
{
    const fs::path user = root / (std::string("user-") + c.name);
    const fs::path common = root / (std::string("common-") + c.name);
    fs::create_directories(user);
    fs::create_directories(common);
    ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    ::setenv("HQZ_COMMON_DATA_DIR", common.c_str(), 1);
    if (c.modelsTaken)
        writeFile(user / "HQZ" / "Tessaran Stage Reverb Lite.ini", "[General]\npresetCreation=true\n");
    std::string block;
    if (c.asInit)
        fs::copy_file(input, common / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets" / "init",
                      (fs::create_directories(common / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets"),
                       fs::copy_options::overwrite_existing));
    else
        block = readFile(input);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    auto plugin = std::make_unique<StagePlugin>();
    plugin->init();
    bool taken = true;
    if (!c.asInit)
        taken = plugin->setState(block.data(), static_cast<int>(block.size()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peakKiB();
    const int positions = plugin->getDataModel().getChildWithType(data::keys::stage).getNumChildren();
    std::printf("%-22s %-9s %8.2f s %8.1f MB peak %8.1f MB added  %5d positions  %s\n", c.name,
                c.asInit ? "(init)" : taken ? "taken" : "refused", seconds, peak / 1024.0, (peak - before) / 1024.0,
                positions, c.what);
    std::fflush(stdout);
    return 0;
}

template <typename Work>
int inChild(Work work)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> wanted(argv + 1, argv + argc);
    std::string pattern = (fs::temp_directory_path() / "stage_state_cost_XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made)
        return 1;
    const fs::path root = made;
    for (const Case& c : cases()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
            continue;
        const fs::path input = root / (std::string(c.name) + ".state");
        inChild([&] {
            writeFile(input, c.make());
            return 0;
        });
        std::printf("%-22s input %.1f MB\n", c.name, fs::file_size(input) / 1048576.0);
        inChild([&] { return measure(c, input, root); });
        fs::remove(input);
    }
    fs::remove_all(root);
    return 0;
}
