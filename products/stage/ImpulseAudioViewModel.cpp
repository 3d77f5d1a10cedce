/*
 * Builds a PositionProcessorDTO from the stage value tree's current position and the plug-in's
 * width and reverb-time parameters, and passes it to the processor. selectCurrentNodes picks the
 * position and source nodes and listens to them. buildProcessorData applies solo, width, delay and
 * cut-off bounds and the EQ bands, then sends the result only when it differs from the last data
 * sent. Parameter edits arrive through notify and model edits through valueTreePropertyChanged.
 * configure sets up the processor and forgets the last data.
 */
#include "products/stage/ImpulseAudioViewModel.h"

#include "products/stage/StageDataModel.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/Speakers.h"

#include <algorithm>
#include <cmath>

namespace hqz::stage::audioviewmodel {

namespace {

// The reverb time that gives a time ratio of 1; e.g. 3.6 s gives 2.0.
constexpr float kNominalReverbTime = 1.8f;

bool anyFlag(const std::vector<bool>& flags)
{
    return std::find(flags.begin(), flags.end(), true) != flags.end();
}

// Rows past the end are ignored, so applyWidth may name rows a smaller matrix lacks.
void scaleRow(std::vector<std::vector<double>>& matrix, size_t row, float gain)
{
    if (row >= matrix.size())
        return;
    for (double& cell : matrix[row])
        cell *= gain;
}

// Doubles compare as numbers, so a NaN never equals anything.
bool sameMatrix(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
{
    // As a result, a matrix holding NaN never matches, and such data is sent again on every
    // rebuild.
    if (a.size() != b.size())
        return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size())
            return false;
        for (size_t c = 0; c < a[r].size(); ++c)
            if (!(a[r][c] == b[r][c]))
                return false;
    }
    return true;
}

bool sameBand(const audioprocessor::EqBand& a, const audioprocessor::EqBand& b)
{
    return a.type == b.type && a.frequency == b.frequency && a.gain == b.gain && a.q == b.q && a.enabled == b.enabled;
}

} // namespace

// Data for a source without a placement: position index -1, angle 0, and both matrices brought to
// the schema shape from empty.
audioprocessor::PositionData unplacedSource()
{
    audioprocessor::PositionData position;
    position.positionIndex = -1;
    position.angle = 0;
    data::toSchemaShape(position.wetGainMatrix);
    data::toSchemaShape(position.delayMatrix);
    return position;
}

// Positions are compared index by index, so their order matters. Each microphone's cut-off
// override is compared, then the EQ bands. Any difference makes buildProcessorData send new data.
bool sameProcessorData(const PositionProcessorDTO& a, const PositionProcessorDTO& b)
{
    if (a.positions.size() != b.positions.size() || !(a.dryDelay == b.dryDelay) || !(a.timeRatio == b.timeRatio))
        return false;
    for (size_t i = 0; i < a.positions.size(); ++i) {
        const auto& p = a.positions[i];
        const auto& q = b.positions[i];
        if (p.positionIndex != q.positionIndex || p.angle != q.angle || !sameMatrix(p.wetGainMatrix, q.wetGainMatrix) ||
            !sameMatrix(p.delayMatrix, q.delayMatrix))
            return false;
        for (size_t m = 0; m < p.cutOffOverrides.size(); ++m) {
            const auto& x = p.cutOffOverrides[m];
            const auto& y = q.cutOffOverrides[m];
            if (x.has_value() != y.has_value() || (x && !(*x == *y)))
                return false;
        }
    }
    for (size_t band = 0; band < a.eqBands.size(); ++band)
        if (!sameBand(a.eqBands[band], b.eqBands[band]))
            return false;
    return true;
}

// w is the halved width (0..1). Above 0.5, rows 5 and 6 gain up to +9 dB: w = 0.75 gives t = 0.5,
// so +4.5 dB (×1.68). At or below 0.5, rows 5 and 6 fall along a dB line to -140 dB at w = 0. Rows
// 0, 2, 3 and 4, plus row 1 for a later source, scale linearly by t: w = 0.25 gives -70 dB and
// ×0.5. At w = 0.5 every row is unchanged.
void applyWidth(std::vector<std::vector<double>>& wet, float w, bool secondSource)
{
    if (w > 0.5f) {
        const float t = std::clamp(2.0f * w - 1.0f, 0.0f, 1.0f);
        const float boost = std::pow(10.0f, 9.0f * t / 20.0f);
        scaleRow(wet, 5, boost);
        scaleRow(wet, 6, boost);
        return;
    }
    const float t = std::clamp(2.0f * w, 0.0f, 1.0f);
    const float wide = std::pow(10.0f, (140.0f * t - 140.0f) / 20.0f);
    scaleRow(wet, 5, wide);
    scaleRow(wet, 6, wide);
    for (size_t row : {0u, 2u, 3u, 4u})
        scaleRow(wet, row, t);
    if (secondSource)
        scaleRow(wet, 1, t);
}

ImpulseAudioViewModel::ImpulseAudioViewModel(ProcessorControl* processor, AudioPluginBase* plugin, int widthIndex,
                                             int reverbTimeIndex, std::function<bool()> modelEditable)
    : processor(processor), plugin(plugin), widthIndex(widthIndex), reverbTimeIndex(reverbTimeIndex),
      modelEditable(std::move(modelEditable))
{
    if (plugin) {
        plugin->addObserver(this, Toolkit::kParameterEditing);
        plugin->addObserver(this, Toolkit::kPluginDestroyed);
    }
}

ImpulseAudioViewModel::~ImpulseAudioViewModel()
{
    // A view model that dies before its plug-in leaves no dangling observer behind.
    if (AudioPluginBase* p = plugin.exchange(nullptr)) {
        p->removeObserver(this, Toolkit::kParameterEditing);
        p->removeObserver(this, Toolkit::kPluginDestroyed);
    }
    for (auto& source : sourceNodes)
        source.removeListener(this);
    configNode.removeListener(this);
    root.removeListener(this);
}

void ImpulseAudioViewModel::configure(std::uint64_t newInputMask, std::uint64_t outputMask, int maxBlockSize,
                                      double sampleRate, LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool)
{
    ConfigData config;
    // A mask with exactly one speaker is passed on as the mask 3.
    config.inputMask = Toolkit::countSpeakers(newInputMask) == 1 ? 3 : newInputMask;
    config.outputMask = outputMask;
    config.maxBlockSize = maxBlockSize;
    config.sampleRate = sampleRate;
    // When setup reports no change or rejects the layout, the last data is kept and nothing is
    // rebuilt.
    if (!processor || !processor->setup(config, loaderPool, deleterPool))
        return;
    // A new switcher stays silent until it gets data. Forgetting lastData makes the next build be
    // sent even if it matches the old one.
    lastData.reset();
    refresh();
}

bool ImpulseAudioViewModel::applyParameters()
{
    AudioPluginBase* p = plugin.load();
    if (!p)
        return false;
    const bool widthChanged = setWidth(p->getParameterMappedValue(widthIndex));
    const bool timeChanged = setReverbTime(p->getParameterMappedValue(reverbTimeIndex));
    return widthChanged || timeChanged;
}

void ImpulseAudioViewModel::setDataModel(const ValueTree& stage)
{
    applyParameters();
    if (stage != root)
        root = stage;
    root.addListener(this);
    refresh();
}

void ImpulseAudioViewModel::refresh()
{
    // Order matters. Parameters come first so width and time ratio are current, then the nodes,
    // because buildProcessorData takes its solo state from the selected source nodes.
    applyParameters();
    selectCurrentNodes();
    pushImpulseGain();
    buildProcessorData();
}

void ImpulseAudioViewModel::syncParameters()
{
    if (applyParameters())
        buildProcessorData();
}

bool ImpulseAudioViewModel::setWidth(float plainWidth)
{
    // The plain width is halved: 1.5 gives 0.75, and anything from 2 up gives 1.
    const float value = std::clamp(plainWidth * 0.5f, 0.0f, 1.0f);
    if (value == halfWidth)
        return false;
    halfWidth = value;
    return true;
}

bool ImpulseAudioViewModel::setReverbTime(float seconds)
{
    if (seconds == reverbTime)
        return false;
    reverbTime = seconds;
    return true;
}

void ImpulseAudioViewModel::selectCurrentNodes()
{
    // Without a bound stage there is no current position.
    const bool hasStage = root.hasProperty(data::keys::currentPositionIndex);
    configNode = hasStage ? data::getPositionNode(root, data::getCurrentPositionIndex(root)) : ValueTree();
    configNode.addListener(this);
    // Listeners are taken off the old sources before the list is replaced, so sources outside the
    // current position no longer trigger rebuilds.
    for (auto& source : sourceNodes)
        source.removeListener(this);
    sourceNodes = data::getSourceNodes(configNode, inputMask);
    for (auto& source : sourceNodes)
        source.addListener(this);
}

void ImpulseAudioViewModel::pushImpulseGain()
{
    if (processor)
        processor->setImpulseGain(static_cast<float>(data::getGain(configNode)));
}

void ImpulseAudioViewModel::buildProcessorData()
{
    // Solo state comes from the nodes picked by selectCurrentNodes, while the matrices below come
    // from a new lookup of the current position on root.
    bool anySolo = false;
    for (const auto& source : sourceNodes)
        anySolo = anySolo || anyFlag(data::getWetSolo(source));
    const bool dryOnly = data::getDrySolo(configNode) && !anySolo;
    // Without a current position nothing is sent, and lastData stays as it was.
    if (!root.hasProperty(data::keys::currentPositionIndex))
        return;
    const ValueTree config = data::getPositionNode(root, data::getCurrentPositionIndex(root));
    if (!config.isValid())
        return;

    PositionProcessorDTO dto;
    dto.dryDelay = 0.0;
    dto.timeRatio = static_cast<double>(reverbTime / kNominalReverbTime);
    for (int e = 0; e < Toolkit::countSpeakers(inputMask); ++e) {
        const ValueTree source = data::getSourceNode(config, Toolkit::getSpeakerAtIndex(inputMask, e));
        const auto positionIndex = data::getPositionIndex(source);
        const auto angle = data::getAngle(source);
        if (!positionIndex || !angle) {
            // Not placed yet (a new position's source until the editor places it): no recording, so no
            // reverb, as for a placement the pack does not record. The chain is built all the same, so that
            // the position plays at once what it will play when its saved state is loaded again, rather
            // than whatever chain played before.
            dto.positions.push_back(unplacedSource());
            continue;
        }
        auto wet = data::getMatrix(source, data::keys::wetGainMatrix);
        data::toSchemaShape(wet);
        const auto flags = data::getWetSolo(source);
        const bool soloed = anyFlag(flags);
        // Example: source 0 soloes row 1 and source 1 soloes nothing. Source 1 is silenced
        // entirely, and source 0 keeps only row 1 after its width is applied.
        if (dryOnly || (anySolo && !soloed)) {
            for (auto& row : wet)
                std::fill(row.begin(), row.end(), 0.0);
        } else {
            applyWidth(wet, halfWidth, e != 0);
        }
        if (soloed)
            for (size_t m = 0; m < wet.size(); ++m)
                if (m >= flags.size() || !flags[m])
                    std::fill(wet[m].begin(), wet[m].end(), 0.0);
        auto delay = data::getMatrix(source, data::keys::delayMatrix);
        data::toSchemaShape(delay);
        // Times from outside are bounded here, so that no model asks the build for impossible lengths.
        for (auto& row : delay)
            for (double& cell : row)
                cell = data::boundedDelay(cell);

        audioprocessor::PositionData position;
        position.positionIndex = *positionIndex;
        position.angle = *angle;
        position.wetGainMatrix = std::move(wet);
        position.delayMatrix = std::move(delay);
        for (int m = 0; m < data::kMicrophones; ++m)
            if (const auto cut = data::getCutOffOverride(source, m))
                position.cutOffOverrides[static_cast<size_t>(m)] = data::boundedCutOff(static_cast<double>(*cut));
        dto.positions.push_back(std::move(position));
    }
    // The model's EQ type is translated into the processor's filter type, and the enabled flag
    // becomes 1 or 0.
    for (int b = 0; b < data::kEqBands; ++b) {
        auto& band = dto.eqBands[static_cast<size_t>(b)];
        band.type = audioprocessor::filterTypeOfEqType(data::getEqType(config, b));
        band.frequency = static_cast<float>(data::getEqFrequency(config, b));
        band.gain = static_cast<float>(data::getEqGain(config, b));
        band.q = static_cast<float>(data::getEqQ(config, b));
        band.enabled = data::getEqEnabled(config, b) ? 1.0f : 0.0f;
    }
    dto.dryDelay = data::boundedDelay(data::getDryDelay(config));

    // Identical data is not resent, since each setNewData queues another chain build.
    if (lastData && sameProcessorData(*lastData, dto))
        return;
    lastData = dto;
    if (processor)
        processor->setNewData(*lastData);
}

bool ImpulseAudioViewModel::notify(int code, void* data)
{
    AudioPluginBase* p = plugin.load();
    // Once the plug-in is gone, every notification is reported as handled.
    if (!p)
        return true;
    if (code == Toolkit::kPluginDestroyed) {
        plugin = nullptr;
        return true;
    }
    if (code != Toolkit::kParameterEditing)
        return false;
    const int index = *static_cast<const int*>(data);
    // A parameter still mid-gesture is ignored until a later notification finds its edit finished.
    if (p->isParameterEditing(index))
        return false;
    bool changed = false;
    if (index == widthIndex)
        changed = setWidth(p->getParameterMappedValue(index));
    else if (index == reverbTimeIndex)
        changed = setReverbTime(p->getParameterMappedValue(index));
    if (changed)
        buildProcessorData();
    return true;
}

void ImpulseAudioViewModel::valueTreePropertyChanged(ValueTree& tree, const std::string& property)
{
    // Without the callback the model counts as not editable. In that case only a change of the
    // current position is followed.
    const bool editable = modelEditable && modelEditable();
    if (!editable) {
        if (property == data::keys::currentPositionIndex) {
            selectCurrentNodes();
            buildProcessorData();
            pushImpulseGain();
        }
        return;
    }
    const std::string type = tree.getType();
    // The position gain is not part of the DTO, so only the impulse gain is pushed.
    if (property == data::keys::gain && type == data::keys::position) {
        pushImpulseGain();
        return;
    }
    if (property == data::keys::wetSolo || property.starts_with(data::keys::eqPrefix) ||
        property == data::keys::drySolo) {
        buildProcessorData();
        return;
    }
    // The input gain vectors of the mono, left and right nodes cause neither a rebuild nor a gain
    // push.
    if (property == data::keys::inputGainVector &&
        (type == data::keys::mono || type == data::keys::left || type == data::keys::right))
        return;
    // Any other property rebuilds and pushes the gain again. A changed current position first
    // reselects the nodes.
    if (property == data::keys::currentPositionIndex)
        selectCurrentNodes();
    buildProcessorData();
    pushImpulseGain();
}

} // namespace hqz::stage::audioviewmodel
