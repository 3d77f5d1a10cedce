#pragma once
// hqz::stage::view_model::ImpulseViewModel: the GUI's view of the stage ("impulse_vm"). It keeps one
// PositionViewModel per stage position in step with the "stage" node, keeps the equaliser wrapper bound to
// the current position, posts GUI notification 0 on every change it watches, and offers the operations to
// add, remove, select, read and write positions and to export a source position's impulses.
//
// Indices handed in from the GUI are checked: a position index without a position throws
// std::out_of_range and changes nothing. So is the current position: it can only be set to a position that
// exists, and a stored index that names none (a model changed around this class) reads as the first
// position.
//
// Threads: the GUI thread or the thread that changes the model (state restore), one at a time. No lock of
// its own; notifications go through the plug-in's notifier, which any thread may call.

#include "common/utils/ValueTree.h"
#include "products/stage/EQParameterWrapper.h"
#include "products/stage/PositionViewModel.h"
#include "products/stage/VPackData.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hqz::stage::view_model {

class ImpulseViewModel : public ValueTree::Listener {
public:
    using json = nlohmann::json;
    // Writes the impulses of one source position (one per microphone) with their cut-off overrides into a
    // folder. Called on the GUI thread. writeImpulseFiles (ImpulseExportWriter.h) unless replaced.
    using ExportWriter =
        std::function<void(const std::string& folder, const std::vector<const data::ImpulsePack::Entry*>& impulses,
                           const std::array<std::optional<float>, 9>& cutOffOverrides, const data::VPackData& pack)>;

    static constexpr const char* kRootName = "impulse_vm";
    static constexpr const char* kScriptClass = "ImpulseViewModel";
    // Script methods and their argument counts, for the binding and its root forwarders.
    static const std::vector<std::pair<std::string, int>>& scriptMethods();

    // notifier, pack and eqWrapper may be null.
    ImpulseViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::VPackData> pack,
                     EQParameterWrapper* eqWrapper);
    ~ImpulseViewModel() override;
    ImpulseViewModel(const ImpulseViewModel&) = delete;
    ImpulseViewModel& operator=(const ImpulseViewModel&) = delete;

    // The plug-in's channel layout changed. When either mask differs from the stored one, both are stored
    // and the equaliser and the position view models are rebound. A mono input (centre speaker) is stored
    // as left and right, the sources the engine plays it through.
    void setChannelMasks(std::uint64_t inputMask, std::uint64_t outputMask);
    // Points the view model at the model's "stage" node (listening to it) and rebinds everything; the GUI
    // is told once, when the positions mirror the new node.
    void setStage(const ValueTree& stageNode);
    // Binds the wrapper to the current position's configuration node. Nothing while no stage is bound.
    void rebindEqualizer();
    void rebuildPositions();

    const ValueTree& getStage() const { return stage; }
    std::uint64_t getInputMask() const { return inputMask; }
    std::uint64_t getOutputMask() const { return outputMask; }
    const std::string& getExportFolder() const { return exportFolder; }
    void setExportWriter(ExportWriter writer) { exportWriter = std::move(writer); }

    // ---- Script methods ----
    void addPosition();
    void removePosition(int index);
    int getNumberOfAvailablePositions() const { return static_cast<int>(positions.size()); }
    // The stored index when it names a position; otherwise the first position, or -1 without any.
    int getCurrentPositionIndex() const;
    // Selects an existing position; any other index throws std::out_of_range and changes nothing.
    void setCurrentPositionIndex(int index);
    json getPositionDTO(int index) const;
    void setPositionDTO(int index, const json& dto);
    std::vector<std::string> getMicrophoneNames() const;
    std::vector<std::string> getOutputSpeakerNames() const;
    std::vector<std::string> getInputSpeakerNames() const;
    // Asks for a folder, then writes the source's impulses there (into the last folder when the user
    // cancels). Answers a line for the editor's status bar: empty, or, when no folder chooser could be
    // shown, which programs are missing and where the impulses went (also logged).
    std::string exportImpulses(int positionIndex, int speakerIndex);

    // Why stage position `index` plays no reverb: none of the sources the engine plays for the input
    // layout names a source placement (position number and angle) the pack holds a recording of. Names
    // each source's placement and the positions recorded at its angle. Empty when at least one source
    // sounds, and without a pack, an input layout or a position at `index`. A model may hold such a
    // position (the editor's new positions, or placements it offers without a recording): it is reported,
    // never refused.
    std::string silentPositionReason(int index) const;

    // ---- Listener ----
    void valueTreePropertyChanged(ValueTree& tree, const std::string& property) override;
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override;
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, int index) override;
    void valueTreeRedirected(ValueTree&) override { post(); }

private:
    void post();
    PositionViewModel& checkedPosition(int index) const;

    Toolkit::INotifier* notifier;
    ValueTree stage;
    std::vector<std::unique_ptr<PositionViewModel>> positions;
    std::uint64_t inputMask = 0;
    std::uint64_t outputMask = 0;
    std::shared_ptr<const data::VPackData> pack;
    std::string exportFolder;
    EQParameterWrapper* eqWrapper;
    ExportWriter exportWriter;
};

// Steps of binding a model: the root's "stage" child, created (with "version" 1 on the root and
// "currentPositionIndex" -1) when the root has none; then "currentPositionIndex" := positionIndex.
// Returns the stage node (invalid when the root is invalid).
ValueTree prepareStage(ValueTree& dataModel, int positionIndex);
// The index when it names a position of the stage; otherwise the first position, or -1 when the stage has
// none (or is invalid).
int positionOrFirst(const ValueTree& stage, int index);
// The current position index for the saved state: the stored one when it names a position, else 0 (also
// when the model has no stage or no readable index).
int currentPositionForState(const ValueTree& dataModel);

} // namespace hqz::stage::view_model
