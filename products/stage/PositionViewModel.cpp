/*
 * Converts one stage position between its data-model nodes and its JSON description, and forwards
 * each change of those nodes to the GUI as notification 0. setNode binds the configuration node
 * and selectSources the source nodes of an input mask, listening to each; rebinding and the
 * destructor detach those listeners again. toDTO collects the gain, the title, one element per
 * input speaker and the equaliser bands, while fromDTO checks the description, computes every
 * merged matrix and the dry gains, and only then writes. An output mask chooses which speaker
 * columns of the full matrices and dry vector the description carries.
 */
#include "products/stage/PositionViewModel.h"

#include "toolkit_multiwindow/Speakers.h"

namespace hqz::stage::view_model {

namespace {

// Rate of the pack's impulses, used to turn an onset in samples into seconds.
constexpr double kPackRate = 44100.0;
// Cut-off overrides must exceed this many seconds (1 ms) to be stored.
constexpr double kSmallestCutOff = 0.001;

// Without a pack there are no entries, so the source reports no impulse available and every
// microphone without an override shows a cut-off of 0.
std::vector<const data::ImpulsePack::Entry*> impulsesOf(const data::VPackData* pack, int positionIndex, int angle)
{
    if (!pack)
        return {};
    return pack->findImpulses(positionIndex, angle);
}

// The description's ints were checked to lie within the 32-bit range; fractions truncate.
int intOf(const nlohmann::json& value)
{
    return value.is_number_float() ? static_cast<int>(value.get<double>()) : static_cast<int>(value.get<std::int64_t>());
}

} // namespace

PositionViewModel::PositionViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::VPackData> pack)
    : notifier(notifier), pack(std::move(pack))
{
}

PositionViewModel::~PositionViewModel()
{
    // The node and its sources are detached so that they no longer call back into this object once
    // it is destroyed.
    node.removeListener(this);
    for (auto& source : sources)
        source.removeListener(this);
}

void PositionViewModel::post()
{
    if (notifier)
        notifier->postNotification(0);
}

void PositionViewModel::setNode(const ValueTree& config, std::uint64_t inputMask, bool notify)
{
    // Detaching before the assignment releases the old node; attaching after it listens to the new
    // one.
    node.removeListener(this);
    node = config;
    node.addListener(this);
    // Sources are re-read from the new node, since the old ones belong to the previous
    // configuration.
    selectSources(inputMask);
    if (notify)
        post();
}

void PositionViewModel::selectSources(std::uint64_t inputMask)
{
    // The source list is replaced as a whole, so listeners on the old sources are dropped first.
    for (auto& source : sources)
        source.removeListener(this);
    sources = data::getSourceNodes(node, inputMask);
    for (auto& source : sources)
        source.addListener(this);
}

nlohmann::json PositionViewModel::toDTO(std::uint64_t inputMask, std::uint64_t outputMask) const
{
    json dto;
    dto[data::dtoKeys::gain] = data::getGain(node);
    dto[data::dtoKeys::impulseTitle] = data::getTitle(node);
    json& impulses = dto[data::dtoKeys::impulses];
    // One element per speaker of the input mask, in index order, so element j describes the j-th
    // input.
    for (int i = 0; i < Toolkit::countSpeakers(inputMask); ++i)
        impulses.push_back(sourceToDTO(Toolkit::getSpeakerAtIndex(inputMask, i), outputMask));
    dto[data::dtoKeys::eq] = eqToDTO();
    return dto;
}

nlohmann::json PositionViewModel::sourceToDTO(std::uint64_t speaker, std::uint64_t outputMask) const
{
    const ValueTree source = data::getSourceNode(node, speaker);
    json e;
    // A source without a position or angle gets -1, and that -1 is still used for the pack lookup
    // below.
    e[data::dtoKeys::positionIndex] = data::getPositionIndex(source).value_or(-1);
    e[data::dtoKeys::angle] = data::getAngle(source).value_or(-1);
    const int positionIndex = e[data::dtoKeys::positionIndex].get<int>();
    const int angle = e[data::dtoKeys::angle].get<int>();
    const auto impulses = impulsesOf(pack.get(), positionIndex, angle);
    e[data::dtoKeys::isImpulseAvailable] = !impulses.empty();
    e[data::dtoKeys::wetGainMatrix] = wetGainsToDTO(speaker, outputMask);
    e[data::dtoKeys::delayMatrix] = delaysToDTO(speaker, outputMask);
    e[data::dtoKeys::wetSolos] = data::getWetSolo(source);
    e[data::dtoKeys::dryGainVector] = dryGainsToDTO(outputMask);
    e[data::dtoKeys::drySolo] = data::getDrySolo(node);
    e[data::dtoKeys::dryMute] = data::getDryMute(node);
    e[data::dtoKeys::dryDelay] = data::getDryDelay(node);
    json cutOffs = json::array();
    // Each of the nine microphones gets its override in seconds when one is set; otherwise it gets
    // its onset from the pack's cache converted to seconds, or 0 when the pack has fewer entries
    // than microphones.
    for (int m = 0; m < data::kMicrophones; ++m) {
        if (const auto value = data::getCutOffOverride(source, m)) {
            cutOffs.push_back(static_cast<double>(*value));
            continue;
        }
        size_t samples = 0;
        if (static_cast<size_t>(m) < impulses.size())
            samples = pack->cachedOnset(*impulses[static_cast<size_t>(m)]);
        // Samples over 44100 gives seconds, for example 441 samples gives 0.01 s; the value is
        // rounded to single precision before it is stored as a double.
        cutOffs.push_back(static_cast<double>(static_cast<float>(static_cast<double>(samples) / kPackRate)));
    }
    e[data::dtoKeys::cutOffOverrides] = std::move(cutOffs);
    return e;
}

nlohmann::json PositionViewModel::eqToDTO() const
{
    json bands = json::array();
    for (int b = 0; b < data::kEqBands; ++b)
        bands.push_back({{data::dtoKeys::enabled, data::getEqEnabled(node, b)},
                         {data::dtoKeys::frequency, data::getEqFrequency(node, b)},
                         {data::dtoKeys::gain, data::getEqGain(node, b)},
                         {data::dtoKeys::q, data::getEqQ(node, b)},
                         {data::dtoKeys::type, data::getEqType(node, b)}});
    return bands;
}

data::FloatRows PositionViewModel::wetGainsToDTO(std::uint64_t speaker, std::uint64_t outputMask) const
{
    // With a pack, the matrix keeps one row per pack channel; without one, one row per microphone.
    const int rows = pack ? static_cast<int>(pack->channelNames().size()) : data::kMicrophones;
    return data::selectOutputColumns(data::getMatrix(data::getSourceNode(node, speaker), data::keys::wetGainMatrix),
                                     outputMask, rows);
}

data::FloatRows PositionViewModel::delaysToDTO(std::uint64_t speaker, std::uint64_t outputMask) const
{
    const int rows = pack ? static_cast<int>(pack->channelNames().size()) : data::kMicrophones;
    return data::selectOutputColumns(data::getMatrix(data::getSourceNode(node, speaker), data::keys::delayMatrix),
                                     outputMask, rows);
}

std::vector<double> PositionViewModel::dryGainsToDTO(std::uint64_t outputMask) const
{
    const auto gains = data::getInputGainVector(node);
    std::vector<double> result;
    // One dry gain per output column, in the order outputColumns returns them.
    for (int column : data::outputColumns(outputMask))
        result.push_back(data::vectorEntry(gains, column));
    return result;
}

void PositionViewModel::wetGainsFromDTO(const data::FloatRows& rows, std::uint64_t speaker, std::uint64_t outputMask)
{
    ValueTree source = data::getSourceNode(node, speaker);
    auto matrix = data::getMatrix(source, data::keys::wetGainMatrix);
    // Only the columns selected by the output mask are replaced; the rest of the stored matrix
    // stays as it was.
    data::mergeOutputColumns(rows, matrix, outputMask);
    data::setMatrix(source, matrix, data::keys::wetGainMatrix);
}

void PositionViewModel::delaysFromDTO(const data::FloatRows& rows, std::uint64_t speaker, std::uint64_t outputMask)
{
    ValueTree source = data::getSourceNode(node, speaker);
    auto matrix = data::getMatrix(source, data::keys::delayMatrix);
    data::mergeOutputColumns(rows, matrix, outputMask);
    data::setMatrix(source, matrix, data::keys::delayMatrix);
}

// Reads only: it merges the element's matrices into copies of the stored ones, so a throw here
// leaves the model unchanged.
PositionViewModel::PreparedSource PositionViewModel::prepareSource(const json& element, std::uint64_t speaker,
                                                                   std::uint64_t outputMask) const
{
    PreparedSource prepared;
    prepared.source = data::getSourceNode(node, speaker);
    // The pointer is into the caller's JSON, which must stay alive until applySource has run.
    prepared.element = &element;
    prepared.wet = data::getMatrix(prepared.source, data::keys::wetGainMatrix);
    prepared.delay = data::getMatrix(prepared.source, data::keys::delayMatrix);
    data::mergeOutputColumns(element[data::dtoKeys::wetGainMatrix].get<data::FloatRows>(), prepared.wet, outputMask);
    data::mergeOutputColumns(element[data::dtoKeys::delayMatrix].get<data::FloatRows>(), prepared.delay, outputMask);
    return prepared;
}

void PositionViewModel::applySource(PreparedSource& prepared)
{
    const json& e = *prepared.element;
    ValueTree& source = prepared.source;
    // Fractional numbers are truncated by intOf, for example 3.9 stores 3.
    data::setPositionIndex(source, intOf(e[data::dtoKeys::positionIndex]));
    data::setAngle(source, intOf(e[data::dtoKeys::angle]));
    data::setMatrix(source, prepared.wet, data::keys::wetGainMatrix);
    data::setMatrix(source, prepared.delay, data::keys::delayMatrix);
    const json& cutOffs = e[data::dtoKeys::cutOffOverrides];
    for (int m = 0; m < data::kMicrophones; ++m) {
        const json& v = cutOffs[static_cast<size_t>(m)];
        // Numbers above 1 ms set the override; anything else (0, null, false, NaN) removes it.
        if (v.is_number() && v.get<double>() > kSmallestCutOff)
            data::setCutOffOverride(source, m, v.get<double>());
        else
            data::setCutOffOverride(source, m, std::nullopt);
    }
    // Called after all prepared values exist, so this is the only place a source is written.
    data::setWetSolo(source, e[data::dtoKeys::wetSolos].get<std::vector<bool>>());
}

void PositionViewModel::sourceFromDTO(const json& element, std::uint64_t speaker, std::uint64_t outputMask)
{
    // The element is checked before prepareSource reads it, so a malformed element throws before
    // any write.
    data::checkSourceDTO(element, false);
    PreparedSource prepared = prepareSource(element, speaker, outputMask);
    applySource(prepared);
}

void PositionViewModel::eqFromDTO(const json& eq)
{
    data::checkEqDTO(eq);
    for (int b = 0; b < data::kEqBands; ++b) {
        const json& band = eq[static_cast<size_t>(b)];
        data::setEqEnabled(node, b, band[data::dtoKeys::enabled].get<bool>());
        data::setEqFrequency(node, b, band[data::dtoKeys::frequency].get<double>());
        data::setEqGain(node, b, band[data::dtoKeys::gain].get<double>());
        data::setEqQ(node, b, band[data::dtoKeys::q].get<double>());
        data::setEqType(node, b, intOf(band[data::dtoKeys::type]));
    }
}

void PositionViewModel::fromDTO(const json& dto, std::uint64_t inputMask, std::uint64_t outputMask)
{
    const int sourceCount = Toolkit::countSpeakers(inputMask);
    data::checkPositionDTO(dto, sourceCount);

    // Everything that reads the model (and may find it malformed) happens before the first write.
    const json& impulses = dto[data::dtoKeys::impulses];
    // Description elements beyond the number of input speakers are ignored.
    const size_t used = std::min(impulses.size(), static_cast<size_t>(sourceCount));
    std::vector<double> dryGains;
    if (used > 0) {
        dryGains = data::getInputGainVector(node);
        // The vector is padded with zeros to every speaker index so that any output column can be
        // written below.
        if (dryGains.size() < static_cast<size_t>(data::kSpeakerIndices))
            dryGains.resize(data::kSpeakerIndices, 0.0);
        // Dry gains come from the first element only; the loop stops at the shorter list, so 3
        // values over 5 columns write only the first 3 columns.
        const auto dry = impulses[0][data::dtoKeys::dryGainVector].get<std::vector<double>>();
        const auto columns = data::outputColumns(outputMask);
        for (size_t k = 0; k < dry.size() && k < columns.size(); ++k)
            dryGains[static_cast<size_t>(columns[k])] = dry[k];
    }
    std::vector<PreparedSource> prepared;
    for (size_t j = 0; j < used; ++j)
        prepared.push_back(prepareSource(impulses[j], Toolkit::getSpeakerAtIndex(inputMask, static_cast<int>(j)),
                                         outputMask));

    // From here on the model is written; everything that could throw on a malformed model was read
    // above.
    data::setGain(node, dto[data::dtoKeys::gain].get<double>());
    data::setTitle(node, dto[data::dtoKeys::impulseTitle].get<std::string>());
    for (size_t j = 0; j < used; ++j) {
        // The dry delay, solo, mute and gain vector are shared by the node, so they are written
        // once, together with the first source, and only when there is at least one source.
        if (j == 0) {
            const json& first = impulses[0];
            node.setProperty(data::keys::dryDelay, first[data::dtoKeys::dryDelay].get<double>());
            data::setDrySolo(node, first[data::dtoKeys::drySolo].get<bool>());
            data::setDryMute(node, first[data::dtoKeys::dryMute].get<bool>());
            data::setInputGainVector(node, dryGains);
        }
        applySource(prepared[j]);
    }
    // The equaliser bands are written last, through eqFromDTO.
    eqFromDTO(dto[data::dtoKeys::eq]);
}

} // namespace hqz::stage::view_model
