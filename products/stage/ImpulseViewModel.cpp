/*
 * Editor-side model of the stage positions. It mirrors each position child of the bound stage node
 * with a PositionViewModel and listens to the stage to keep that list and the equaliser binding in
 * step. It posts notification 0 after changes. The script methods address positions by index
 * through checkedPosition. Free helpers pick a valid current position, and silentPositionReason
 * explains why a position would be silent.
 */
#include "products/stage/ImpulseViewModel.h"

#include "common/utils/ScopeGuard.h"
#include "products/stage/ImpulseExportWriter.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/view/Dialogs.h"
#include "common/utils/SpecialFolders.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>

namespace hqz::stage::view_model {

namespace {

// One short name per speaker set in the mask, in index order.
std::vector<std::string> shortNames(std::uint64_t mask)
{
    std::vector<std::string> names;
    for (int i = 0; i < Toolkit::countSpeakers(mask); ++i)
        names.emplace_back(Toolkit::getSpeakerShortName(Toolkit::getSpeakerAtIndex(mask, i)));
    return names;
}

// The stage's current position, checked against its positions (positionOrFirst).
int currentOrFirst(const ValueTree& stage)
{
    const ValueData stored = stage.getProperty(data::keys::currentPositionIndex);
    // A missing or non-integer value becomes -1, so positionOrFirst falls back to the first
    // position, or to -1 when there is none.
    return positionOrFirst(stage, stored.kind() == ValueData::Int ? stored.getInt() : -1);
}

} // namespace

const std::vector<std::pair<std::string, int>>& ImpulseViewModel::scriptMethods()
{
    // Each pair gives a method name and the number of arguments it takes.
    static const std::vector<std::pair<std::string, int>> methods = {
        {"addPosition", 0},           {"removePosition", 1},        {"getNumberOfAvailablePositions", 0},
        {"getCurrentPositionIndex", 0}, {"setCurrentPositionIndex", 1}, {"getPositionDTO", 1},
        {"setPositionDTO", 2},        {"getMicrophoneNames", 0},    {"getOutputSpeakerNames", 0},
        {"getInputSpeakerNames", 0},  {"exportImpulses", 2},
    };
    return methods;
}

ImpulseViewModel::ImpulseViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::VPackData> pack,
                                   EQParameterWrapper* eqWrapper)
    : notifier(notifier), pack(std::move(pack)), exportFolder(hqz::utils::getUserAppDataFolder()),
      eqWrapper(eqWrapper), exportWriter(&writeImpulseFiles)
{
}

ImpulseViewModel::~ImpulseViewModel()
{
    positions.clear();
    stage.removeListener(this);
}

void ImpulseViewModel::post()
{
    if (notifier)
        notifier->postNotification(0);
}

void ImpulseViewModel::setChannelMasks(std::uint64_t newInputMask, std::uint64_t newOutputMask)
{
    // The engine plays a mono input through the stereo sources (both sides get the same signal), and the
    // position nodes bound here are the stereo configurations: the editor shows and edits what is heard.
    if (newInputMask == Toolkit::Speaker::C)
        newInputMask = Toolkit::Speaker::L | Toolkit::Speaker::R;
    // An unchanged pair of masks rebinds nothing and posts no notification.
    if (newInputMask == inputMask && newOutputMask == outputMask)
        return;
    inputMask = newInputMask;
    outputMask = newOutputMask;
    rebindEqualizer();
    rebuildPositions();
}

void ImpulseViewModel::setStage(const ValueTree& stageNode)
{
    // The GUI reads the positions on every notification: none may go out while `stage` already is the new
    // node and `positions` still mirrors the old one. So the handle is redirected without listening (no
    // redirect notification), the positions are rebuilt before the equaliser's parameters follow the new
    // current position, and the rebuild's single notification ends it.
    stage.removeListener(this);
    stage = stageNode;
    stage.addListener(this);
    rebuildPositions();
    rebindEqualizer();
}

void ImpulseViewModel::rebindEqualizer()
{
    // No stage bound yet (no default model, nothing restored): no current position to bind.
    if (!eqWrapper || !stage.hasProperty(data::keys::currentPositionIndex))
        return;
    eqWrapper->bindNode(data::getPositionNode(stage, getCurrentPositionIndex()));
}

void ImpulseViewModel::rebuildPositions()
{
    // One notification when all positions are bound, not one per position while the list is partial.
    ScopeGuard notifyAtEnd([this] { post(); });
    positions.clear();
    for (const ValueTree& node : data::getPositionNodes(stage)) {
        positions.push_back(std::make_unique<PositionViewModel>(notifier, pack));
        positions.back()->setNode(node, inputMask, false);
    }
}

void ImpulseViewModel::valueTreePropertyChanged(ValueTree&, const std::string& property)
{
    // Only a change of the current index moves the equaliser; every property change still posts.
    if (property == data::keys::currentPositionIndex)
        rebindEqualizer();
    post();
}

void ImpulseViewModel::valueTreeChildAdded(ValueTree&, ValueTree& child)
{
    if (child.getType() == data::keys::inputConfigImpulse) {
        // The new view model is bound to the first child of the stage's last child, the node at
        // the same index as the new entry in positions.
        positions.push_back(std::make_unique<PositionViewModel>(notifier, pack));
        const int n = static_cast<int>(positions.size());
        positions.back()->setNode(stage.getChild(n - 1).getChild(0), inputMask);
    }
    post();
}

void ImpulseViewModel::valueTreeChildRemoved(ValueTree&, ValueTree& child, int index)
{
    // An out-of-range index leaves positions as they are but still posts.
    if (child.getType() == data::keys::inputConfigImpulse && index >= 0 &&
        static_cast<size_t>(index) < positions.size())
        positions.erase(positions.begin() + index);
    post();
}

PositionViewModel& ImpulseViewModel::checkedPosition(int index) const
{
    // Checked against both the mirrored list and the stage's children, so an index valid in only
    // one of them throws as well.
    if (index < 0 || static_cast<size_t>(index) >= positions.size() || index >= stage.getNumChildren())
        throw std::out_of_range("No stage position at index " + std::to_string(index));
    return *positions[static_cast<size_t>(index)];
}

void ImpulseViewModel::addPosition()
{
    data::addStagePosition(stage);
}

void ImpulseViewModel::removePosition(int index)
{
    data::removeStagePosition(stage, index);
}

int ImpulseViewModel::getCurrentPositionIndex() const
{
    return currentOrFirst(stage);
}

void ImpulseViewModel::setCurrentPositionIndex(int index)
{
    // Validating first means an invalid index throws before the model is touched.
    checkedPosition(index);
    data::setCurrentPositionIndex(stage, index);
}

nlohmann::json ImpulseViewModel::getPositionDTO(int index) const
{
    return checkedPosition(index).toDTO(inputMask, outputMask);
}

void ImpulseViewModel::setPositionDTO(int index, const json& dto)
{
    checkedPosition(index).fromDTO(dto, inputMask, outputMask);
}

std::vector<std::string> ImpulseViewModel::getMicrophoneNames() const
{
    return pack ? pack->channelNames() : std::vector<std::string>{};
}

std::vector<std::string> ImpulseViewModel::getOutputSpeakerNames() const
{
    return shortNames(outputMask);
}

std::vector<std::string> ImpulseViewModel::getInputSpeakerNames() const
{
    return shortNames(inputMask);
}

std::string ImpulseViewModel::exportImpulses(int positionIndex, int speakerIndex)
{
    checkedPosition(positionIndex);
    // speakerIndex counts among the speakers of the input mask, as getInputSpeakerNames lists
    // them.
    const std::uint64_t speaker = Toolkit::getSpeakerAtIndex(inputMask, speakerIndex);
    const std::shared_ptr<hqz::utils::FileChooser> chooser = hqz::utils::getFileChooser();
    std::string note;
    // A chosen folder is remembered for later exports. When a dialog was shown but gave no folder,
    // exportFolder stays as it was and the export still goes there.
    if (const auto chosen = chooser->chooseFolder("Choose Folder to export Impulses")) {
        exportFolder = *chosen;
    } else if (chooser->noDialogShown()) {
        note = std::string("No folder chooser: install ") + hqz::utils::kChooserPrograms + ". Exporting to " +
               exportFolder;
        spdlog::warn("impulse export: no folder chooser could be shown ({} is needed); exporting to {}",
                     hqz::utils::kChooserPrograms, exportFolder);
    }
    const ValueTree source = data::getSourceNode(data::getPositionNode(stage, positionIndex), speaker);
    const auto number = data::getPositionIndex(source);
    const auto angle = data::getAngle(source);
    // An unplaced source, a missing pack or no writer writes nothing; the caller still gets the
    // note.
    if (!number || !angle || !pack || !exportWriter)
        return note;
    std::array<std::optional<float>, 9> overrides;
    for (int m = 0; m < data::kMicrophones; ++m)
        overrides[static_cast<size_t>(m)] = data::getCutOffOverride(source, m);
    exportWriter(exportFolder, pack->findImpulses(*number, *angle), overrides, *pack);
    return note;
}

std::string ImpulseViewModel::silentPositionReason(int index) const
{
    // An empty string means there is nothing to report, either because the index is invalid or
    // because some source plays.
    if (!pack || index < 0 || index >= stage.getNumChildren())
        return {};
    const std::vector<ValueTree> sources = data::getSourceNodes(data::getPositionNode(stage, index), inputMask);
    if (sources.empty())
        return {};
    // "\"Left\" at source position 9, angle 300; \"Right\" at 55, angle 300", and the angles named.
    std::string placements;
    std::set<int> angles;
    for (const ValueTree& source : sources) {
        const auto number = data::getPositionIndex(source);
        const auto angle = data::getAngle(source);
        // A single source with recordings at its placement makes the position audible, so there is
        // no reason to report.
        if (number && angle && !pack->findImpulses(*number, *angle).empty())
            return {};
        const bool first = placements.empty();
        placements += (first ? "\"" : "; \"") + source.getType() + "\" at ";
        // A negative or missing source position is reported as unplaced, and its angle is not
        // listed.
        if (!number || *number < 0) {
            placements += first ? "no source position" : "none";
            continue;
        }
        placements += (first ? "source position " : "") + std::to_string(*number);
        placements += angle ? ", angle " + std::to_string(*angle) : ", no angle";
        if (angle)
            angles.insert(*angle);
    }
    // "16, 17 and 34 at angle 300 and none at angle 60"
    std::string recorded;
    for (auto a = angles.begin(); a != angles.end(); ++a) {
        std::set<int> numbers;
        // Only entries of microphone set 1 are counted, once per position number.
        for (const auto& entry : pack->entries())
            if (entry.kind == 1 && static_cast<int>(entry.angle) == *a)
                numbers.insert(static_cast<int>(entry.positionIndex));
        std::string list = numbers.empty() ? "none" : "";
        for (auto n = numbers.begin(); n != numbers.end(); ++n)
            list += (n == numbers.begin() ? "" : std::next(n) == numbers.end() ? " and " : ", ") + std::to_string(*n);
        recorded += (a == angles.begin() ? "" : "; ") + list + " at angle " + std::to_string(*a);
    }
    std::string reason = "stage position " + std::to_string(index) +
                         " plays no reverb: none of its sources has a recording (" + placements + ")";
    if (!recorded.empty())
        reason += "; the impulse pack records " + recorded;
    return reason;
}

ValueTree prepareStage(ValueTree& dataModel, int positionIndex)
{
    ValueTree stage = data::ensureStage(dataModel);
    // The stage is created if needed, and its current position is set before it is returned.
    data::setCurrentPositionIndex(stage, positionIndex);
    return stage;
}

int positionOrFirst(const ValueTree& stage, int index)
{
    // Three positions and index 5 give 0; no positions give -1.
    const int count = stage.getNumChildren();
    if (index >= 0 && index < count)
        return index;
    return count > 0 ? 0 : -1;
}

int currentPositionForState(const ValueTree& dataModel)
{
    // Never negative: a stage without positions stores 0.
    return std::max(0, currentOrFirst(dataModel.getChildWithType(data::keys::stage)));
}

} // namespace hqz::stage::view_model
