#pragma once
// hqz::stage::view_model::PositionViewModel: one stage position as the GUI sees it. It holds the position's
// stereo configuration node and its source nodes, posts GUI notification 0 on every change of them, and
// converts the position to and from its JSON description (see DataModelConversions.h).
//
// fromDTO checks the whole description and reads every model array it will change before it writes
// anything: a malformed description throws std::invalid_argument, a model property of the wrong kind (or a
// missing "inputGainVector" or matrix) std::bad_variant_access, and either changes nothing. Writes go through
// the data-model setters, so an unchanged description notifies nobody.
//
// Threads: the GUI thread, or whichever single thread changes the model. No lock of its own; the pack's
// onset cache is read under the pack's lock.

#include "common/utils/ValueTree.h"
#include "products/stage/DataModelConversions.h"
#include "products/stage/VPackData.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace hqz::stage::view_model {

class PositionViewModel : public ValueTree::Listener {
public:
    using json = nlohmann::json;

    // notifier and pack may be null (no notifications; no impulses available).
    PositionViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::VPackData> pack);
    ~PositionViewModel() override;
    PositionViewModel(const PositionViewModel&) = delete;
    PositionViewModel& operator=(const PositionViewModel&) = delete;

    // Binds the configuration node and its sources for the input mask, then posts notification 0 (unless
    // notify is false: the owner posts once it has bound all its positions).
    void setNode(const ValueTree& config, std::uint64_t inputMask, bool notify = true);
    void selectSources(std::uint64_t inputMask);
    const ValueTree& getNode() const { return node; }
    const std::vector<ValueTree>& getSources() const { return sources; }

    json toDTO(std::uint64_t inputMask, std::uint64_t outputMask) const;
    void fromDTO(const json& dto, std::uint64_t inputMask, std::uint64_t outputMask);
    json sourceToDTO(std::uint64_t speaker, std::uint64_t outputMask) const;
    void sourceFromDTO(const json& element, std::uint64_t speaker, std::uint64_t outputMask);
    json eqToDTO() const;
    void eqFromDTO(const json& eq);
    data::FloatRows wetGainsToDTO(std::uint64_t speaker, std::uint64_t outputMask) const;
    data::FloatRows delaysToDTO(std::uint64_t speaker, std::uint64_t outputMask) const;
    std::vector<double> dryGainsToDTO(std::uint64_t outputMask) const;
    void wetGainsFromDTO(const data::FloatRows& rows, std::uint64_t speaker, std::uint64_t outputMask);
    void delaysFromDTO(const data::FloatRows& rows, std::uint64_t speaker, std::uint64_t outputMask);

    void valueTreePropertyChanged(ValueTree&, const std::string&) override { post(); }
    void valueTreeChildAdded(ValueTree&, ValueTree&) override { post(); }
    void valueTreeChildRemoved(ValueTree&, ValueTree&, int) override { post(); }
    void valueTreeRedirected(ValueTree&) override { post(); }

private:
    // A source's new values, computed before anything is written.
    struct PreparedSource {
        ValueTree source;
        const json* element = nullptr;
        data::Matrix wet, delay;
    };
    PreparedSource prepareSource(const json& element, std::uint64_t speaker, std::uint64_t outputMask) const;
    void applySource(PreparedSource& prepared);
    void post();

    Toolkit::INotifier* notifier;
    ValueTree node;
    std::vector<ValueTree> sources;
    std::shared_ptr<const data::VPackData> pack;
};

} // namespace hqz::stage::view_model
