/*
 * Tests the impulse view model against stage trees built by the fakes. The fixture binds a stage
 * of titled positions, and the tests drive add, remove, select and export calls. They then check
 * the tree, the counting notifier and the JSON DTOs the GUI reads. Refused indices must raise
 * std::out_of_range and leave the tree unchanged, which is compared through base64 snapshots taken
 * before and after. Export tests install a scripted chooser globally with setFileChooser and reset
 * it to nullptr at their end, because the chooser is shared beyond one call. Free tests cover
 * stage preparation, script forwarder text and the WAV bytes written for each microphone.
 */
#include "StageFakes.h"

#include "products/stage/ImpulseExportWriter.h"
#include "products/stage/ImpulseViewModel.h"
#include "tests/stage_chains/SmallPack.h"
#include "products/stage/ScriptForwarders.h"
#include "toolkit_multiwindow/view/Dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace data = hqz::stage::data;
using hqz::ValueTree;
using hqz::stage::view_model::ImpulseViewModel;
using namespace stage_model_test;

namespace {

struct ImpulseViewModelTest : ::testing::Test {
    // Rebuilds the stage with the given count of positions and titles them "p0", "p1", and so on,
    // so positions can be followed by title after removals shift their indices. Calling it again
    // replaces the stage and rebinds the same view model.
    void bind(int positions)
    {
        stage = stageWithPositions(positions);
        for (int i = 0; i < positions; ++i) {
            ValueTree config = data::getPositionNode(stage, i);
            data::setTitle(config, "p" + std::to_string(i));
        }
        // Masks 3 and 3 give the two names L and R on each side.
        // UnchangedSelectionOrLayoutDoesNothing sets the same masks again and expects that to be
        // silent.
        vm.setChannelMasks(3, 3);
        vm.setStage(stage);
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < vm.getNumberOfAvailablePositions(); ++i)
            result.push_back(vm.getPositionDTO(i)["impulseTitle"]);
        return result;
    }

    // Binding may itself notify, so tests compare differences of count rather than absolute
    // values.
    CountingNotifier notifier;
    ValueTree stage;
    // The second argument is the impulse pack. The fixture passes nullptr, while
    // WritesOneFileFromEachMicrophonesCut passes a real pack because it writes files.
    ImpulseViewModel vm{&notifier, nullptr, nullptr};
};

// Stands in for the folder dialog. chooseFolder records each title and returns answer, where
// nullopt acts as a cancel. noDialog lets a test act as a system that has no chooser program.
struct ScriptedChooser : hqz::utils::FileChooser {
    std::optional<std::string> chooseFolder(const std::string& title) override
    {
        titles.push_back(title);
        return answer;
    }
    std::optional<std::string> chooseFile(const std::string&, const std::string&, const std::vector<std::string>&,
                                          const std::string&, bool) override
    {
        return std::nullopt;
    }
    bool noDialogShown() const override { return noDialog; }
    std::optional<std::string> answer;
    std::vector<std::string> titles;
    bool noDialog = false;
};

} // namespace

TEST_F(ImpulseViewModelTest, AddingAppendsOnePositionAndNotifies)
{
    bind(1);
    const int before = notifier.count;
    vm.addPosition();
    EXPECT_EQ(vm.getNumberOfAvailablePositions(), 2);
    // One add emits at least two notifications, and the last one carries 0. The new position has
    // an empty title.
    EXPECT_GE(notifier.count - before, 2);
    EXPECT_EQ(notifier.last, 0);
    EXPECT_EQ(vm.getPositionDTO(1)["impulseTitle"], "");
}

TEST_F(ImpulseViewModelTest, RemovingMovesLaterPositionsDown)
{
    bind(4);
    // With p3 current, removing index 2 moves p3 down to index 2, and the current index follows it
    // from 3 to 2.
    vm.setCurrentPositionIndex(3);
    vm.removePosition(2);
    EXPECT_EQ(titles(), (std::vector<std::string>{"p0", "p1", "p3"}));
    EXPECT_EQ(vm.getCurrentPositionIndex(), 2);

    // The only remaining position is never removed, so the count stays 1.
    bind(1);
    vm.removePosition(0);
    EXPECT_EQ(vm.getNumberOfAvailablePositions(), 1);
}

TEST_F(ImpulseViewModelTest, UnchangedSelectionOrLayoutDoesNothing)
{
    bind(2);
    const int before = notifier.count;
    // After bind, position 0 is already current, so neither this call nor the repeated masks
    // notify. Selecting 1 is a real change and does notify.
    vm.setCurrentPositionIndex(0);
    vm.setChannelMasks(3, 3);
    EXPECT_EQ(notifier.count, before);
    vm.setCurrentPositionIndex(1);
    EXPECT_GT(notifier.count, before);
}

TEST_F(ImpulseViewModelTest, PositionIndicesFromTheGuiAreChecked)
{
    bind(2);
    // The snapshot proves that every refused call below writes nothing to the tree.
    const std::string snapshot = ValueTree::toBase64Binary(stage);
    const nlohmann::json dto = vm.getPositionDTO(0);
    // The values are one below the range, exactly the count, and far past it.
    for (int index : {-1, 2, 1000}) {
        EXPECT_THROW(vm.getPositionDTO(index), std::out_of_range) << index;
        EXPECT_THROW(vm.setPositionDTO(index, dto), std::out_of_range) << index;
        EXPECT_THROW(vm.exportImpulses(index, 0), std::out_of_range) << index;
    }
    // A bad speaker index throws std::runtime_error, unlike a bad position index.
    EXPECT_THROW(vm.exportImpulses(0, 2), std::runtime_error); // no third input speaker
    EXPECT_EQ(ValueTree::toBase64Binary(stage), snapshot);
}

// The current position is only ever set to a position that exists; whatever else is asked (also an index
// that named a position before positions were removed) is refused and changes nothing, not even a
// notification.
TEST_F(ImpulseViewModelTest, TheCurrentPositionIsSetOnlyToAnExistingPosition)
{
    // Each row starts from four positions with position 1 current, optionally removes positions
    // from the end, and then asks for index. For example, "a removed position" leaves two
    // positions, so 3 is refused and 1 stays current.
    struct Row {
        const char* what;
        int removed; // positions removed from the end first (of 4, the second current)
        int index;
        bool accepted;
        int current; // afterwards
    };
    constexpr int huge = std::numeric_limits<int>::max();
    const Row rows[] = {
        {"none", 0, -1, false, 1},
        {"the first", 0, 0, true, 0},
        {"the last", 0, 3, true, 3},
        {"the count", 0, 4, false, 1},
        {"huge", 0, huge, false, 1},
        {"most negative", 0, std::numeric_limits<int>::min(), false, 1},
        {"a removed position", 2, 3, false, 1},
        {"the count after removing", 2, 2, false, 1},
        {"the last left after removing", 2, 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bind(4);
        vm.setCurrentPositionIndex(1);
        // Removing from the end keeps the current position 1 in range for up to two removals.
        for (int r = 0; r < row.removed; ++r)
            vm.removePosition(vm.getNumberOfAvailablePositions() - 1);
        const std::string before = ValueTree::toBase64Binary(stage);
        const int notified = notifier.count;
        if (row.accepted) {
            EXPECT_NO_THROW(vm.setCurrentPositionIndex(row.index));
        } else {
            EXPECT_THROW(vm.setCurrentPositionIndex(row.index), std::out_of_range);
            // A refused index leaves both the tree and the notification count as they were.
            EXPECT_EQ(ValueTree::toBase64Binary(stage), before);
            EXPECT_EQ(notifier.count, notified);
        }
        EXPECT_EQ(vm.getCurrentPositionIndex(), row.current);
        // The view model and the stored property must agree after every row.
        EXPECT_EQ(data::getCurrentPositionIndex(stage), row.current);
    }
}

// An index stored around the view model that names no position (a model written by other means) reads as
// the first position, for the GUI and for the saved state; a stage without positions has none.
TEST_F(ImpulseViewModelTest, AStoredIndexWithoutAPositionReadsAsTheFirst)
{
    // The root is shared by every round. prepareStage returns the existing stage on later rounds,
    // so the while loop fills three positions only in the first round, and each round merely
    // overwrites the stored index.
    ValueTree root(data::keys::dataModel);
    for (const int stored : {3, 4, 1000, -1, 2}) {
        SCOPED_TRACE(stored);
        ValueTree stage = hqz::stage::view_model::prepareStage(root, 0);
        while (stage.getNumChildren() < 3)
            data::addStagePosition(stage);
        data::setCurrentPositionIndex(stage, stored);
        vm.setStage(stage);
        // With three positions, only 2 of the stored values names a position. 3, 4, 1000 and -1
        // all read as 0.
        const int expected = stored == 2 ? 2 : 0;
        EXPECT_EQ(vm.getCurrentPositionIndex(), expected);
        EXPECT_EQ(hqz::stage::view_model::currentPositionForState(root), expected);
    }
    // On a stage with no positions, a stored 0 reads as -1, and no index can be selected.
    ValueTree empty = stageWithPositions(0);
    data::setCurrentPositionIndex(empty, 0);
    vm.setStage(empty);
    EXPECT_EQ(vm.getCurrentPositionIndex(), -1);
    EXPECT_THROW(vm.setCurrentPositionIndex(0), std::out_of_range);
}

TEST_F(ImpulseViewModelTest, SpeakerNamesFollowTheMasks)
{
    bind(1);
    EXPECT_EQ(vm.getInputSpeakerNames(), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(vm.getOutputSpeakerNames(), (std::vector<std::string>{"L", "R"}));
    // Output mask 7 gives three names, and each impulse's dryGainVector grows to match the three
    // outputs.
    vm.setChannelMasks(3, 7);
    EXPECT_EQ(vm.getOutputSpeakerNames().size(), 3u);
    EXPECT_EQ(vm.getPositionDTO(0)["impulses"][0]["dryGainVector"].size(), 3u);
}

// A mono input is played through the stereo sources: the editor reads and writes those instead of
// failing on a source the bound configuration does not hold.
TEST_F(ImpulseViewModelTest, MonoInputShowsTheSourcesTheEnginePlays)
{
    bind(1);
    const nlohmann::json stereo = vm.getPositionDTO(0);
    // Input mask 4 is reported as 3. The DTO equals the stereo one, and a write to it lands on the
    // stereo sources.
    vm.setChannelMasks(4, 3);
    EXPECT_EQ(vm.getInputMask(), 3u);
    EXPECT_EQ(vm.getInputSpeakerNames(), (std::vector<std::string>{"L", "R"}));
    nlohmann::json dto = vm.getPositionDTO(0);
    EXPECT_EQ(dto, stereo);
    dto["impulses"][0]["dryMute"] = true;
    vm.setPositionDTO(0, dto);
    EXPECT_EQ(vm.getPositionDTO(0)["impulses"][0]["dryMute"], true);
}

// Without a chooser program the user is told which programs are missing and where the impulses went;
// a cancel says nothing.
TEST_F(ImpulseViewModelTest, ExportWithoutAFolderChooserSaysWhatIsMissing)
{
    bind(1);
    auto chooser = std::make_shared<ScriptedChooser>();
    hqz::utils::setFileChooser(chooser);
    std::vector<std::string> written;
    // Replaces the file writer, so export only records folder names and nothing reaches the disk.
    vm.setExportWriter([&](const std::string& folder, auto&&...) { written.push_back(folder); });
    const std::string folder = vm.getExportFolder();
    // The chooser's answer is nullopt, so this is a cancel and returns an empty note.
    EXPECT_EQ(vm.exportImpulses(0, 1), "") << "cancelled";
    chooser->noDialog = true;
    // With noDialog set, the note names both chooser programs and the current export folder.
    const std::string note = vm.exportImpulses(0, 1);
    EXPECT_NE(note.find("zenity"), std::string::npos) << note;
    EXPECT_NE(note.find("kdialog"), std::string::npos) << note;
    EXPECT_NE(note.find(folder), std::string::npos) << note;
    hqz::utils::setFileChooser(nullptr);
}

TEST_F(ImpulseViewModelTest, ExportKeepsTheFolderWhenTheChooserIsCancelled)
{
    bind(1);
    auto chooser = std::make_shared<ScriptedChooser>();
    hqz::utils::setFileChooser(chooser);
    const std::string initial = vm.getExportFolder();
    // The chooser returns nullopt, so the folder stays as it was. Both calls show the same dialog
    // title.
    vm.exportImpulses(0, 0);
    EXPECT_EQ(vm.getExportFolder(), initial);
    chooser->answer = "/tmp/impulses";
    vm.exportImpulses(0, 1);
    EXPECT_EQ(vm.getExportFolder(), "/tmp/impulses");
    EXPECT_EQ(chooser->titles, (std::vector<std::string>(2, "Choose Folder to export Impulses")));
    hqz::utils::setFileChooser(nullptr);
}

TEST(StageBinding, CreatesTheStageOnceAndReadsTheIndexForTheState)
{
    ValueTree root(data::keys::dataModel);
    EXPECT_EQ(hqz::stage::view_model::currentPositionForState(root), 0);
    // Creates the single stage child, sets the root version to 1 and stores index 3.
    ValueTree stage = hqz::stage::view_model::prepareStage(root, 3);
    EXPECT_EQ(root.getNumChildren(), 1);
    EXPECT_EQ(root.getProperty("version"), hqz::ValueData(std::int32_t{1}));
    EXPECT_EQ(data::getCurrentPositionIndex(stage), 3);
    // A second call returns the same stage and adds no child. The later reads show it stored the
    // index 1 it was given: 0 while no position 1 exists, and 1 once two positions are added.
    EXPECT_EQ(hqz::stage::view_model::prepareStage(root, 1), stage);
    EXPECT_EQ(root.getNumChildren(), 1);
    EXPECT_EQ(hqz::stage::view_model::currentPositionForState(root), 0) << "the stage has no position 1 yet";
    data::addStagePosition(stage);
    data::addStagePosition(stage);
    EXPECT_EQ(hqz::stage::view_model::currentPositionForState(root), 1);
    // The index stored as the double 1.0 is not taken as an integer, so the state reads 0.
    stage.setProperty("currentPositionIndex", hqz::ValueData(1.0));
    EXPECT_EQ(hqz::stage::view_model::currentPositionForState(root), 0);
}

TEST(ScriptForwarders, OneRootFunctionPerMethod)
{
    // Each name and arity pair becomes one global function with parameters a, b, and so on. Arity
    // 9 is refused with invalid_argument.
    EXPECT_EQ(hqz::stage::buildRootForwarders("impulse_vm", {{"addPosition", 0}, {"setPositionDTO", 2}}),
              "function addPosition() { return ::impulse_vm.addPosition(); }\n"
              "function setPositionDTO(a, b) { return ::impulse_vm.setPositionDTO(a, b); }\n");
    EXPECT_EQ(hqz::stage::ScriptRegistrationError("EQParameterWrapper").what(),
              std::string("Method to root function script execution for class EQParameterWrapper failed!"));
    EXPECT_THROW(hqz::stage::buildRootForwarders("x", {{"m", 9}}), std::invalid_argument);
}

TEST(ImpulseExport, WritesOneFileFromEachMicrophonesCut)
{
    const auto pack = chains_test::smallPack();
    // mkdtemp replaces XXXXXX in place with a new directory's name. The directory is removed at
    // the end.
    char folderTemplate[] = "/tmp/stage_export_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    auto chooser = std::make_shared<ScriptedChooser>();
    chooser->answer = folder;
    hqz::utils::setFileChooser(chooser);

    CountingNotifier notifier;
    ImpulseViewModel vm(&notifier, pack, nullptr);
    ValueTree stage = stageWithPositions(1);
    vm.setChannelMasks(3, 3);
    vm.setStage(stage);
    // Child 1 of the stereo node is the Right source, following the Left and Right order that
    // StageDataModelTest pins.
    ValueTree right = data::getPositionNode(stage, 0).getChild(1);
    data::setPositionIndex(right, 16);
    data::setAngle(right, 300);
    // A 0.05 s cut-off on microphone 2 at 44100 Hz is 0.05 × 44100 = 2205 samples, which is why
    // the expected load for m == 2 passes 2205.
    data::setCutOffOverride(right, 2, 0.05);
    vm.exportImpulses(0, 0); // the Left source has no position number: nothing is written
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    vm.exportImpulses(0, 1);
    hqz::utils::setFileChooser(nullptr);

    const auto entries = pack->findImpulses(16, 300);
    ASSERT_EQ(entries.size(), 9u);
    for (size_t m = 0; m < entries.size(); ++m) {
        // The entry's name field is read with strnlen bounded at 4 bytes, so a name that fills all
        // four bytes without a terminator is still read correctly.
        const std::string name(entries[m]->name, strnlen(entries[m]->name, 4));
        const std::string path = folder + "/impulse_16_300_" + name + ".wav";
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const auto expected = pack->loadImpulse(*entries[m], m == 2 ? std::optional<int64_t>(2205) : std::nullopt);
        ASSERT_TRUE(expected);
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Each file must equal the loaded impulse encoded as mono float WAV at 44100 Hz.
        EXPECT_EQ(bytes, hqz::stage::monoFloatWav(*expected, 44100)) << name;
    }
    std::filesystem::remove_all(folder);
}
