#include "products/stage/Plugin.h"

#include "common/utils/ProcessResources.h"
#include "common/utils/ProductInfo.h"
#include "common/utils/RealtimeSettingsCache.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/Settings.h"
#include "common/utils/ThreadPool.h"
#include "products/stage/BitMapLoader.h"
#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/InterPluginViewModel.h"
#include "products/stage/Logging.h"
#include "products/stage/PositionProcessorChainBuilder.h"
#include "products/stage/ReverbTail.h"
#include "products/stage/StageDataModel.h"
#include "resources/StagePack.h"
#include "toolkit_multiwindow/FiniteSamples.h"
#include "toolkit_multiwindow/Speakers.h"
#include "vlib/VLib.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace hqz::stage {
namespace {

using LoaderPool = audioprocessor::ImpulseAudioProcessor::LoaderPool;
constexpr float kOutputLimit = 3.0f;
// Most channels a block is processed with (the accepted layouts have at most two).
constexpr std::size_t kMaxBlockChannels = 16;
// Longest block the clean input copy holds at once.
constexpr int kMaxScratchFrames = 8192;
constexpr int kBuilderPriorityLevel = 3;

// Waits (bounded) until every job posted to the single-worker deleter so far has run.
void drainDeleter(RealtimeThreadPool& deleter)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 2000 && !deleter.enqueue([done] { done->store(true); }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 2000 && !done->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The process-wide engine pools, made on first use and released at module exit (never while an instance
// lives, so the references handed out stay valid for an instance's life). The deleter drains its queue
// before it stops, so that chains handed to it last are still freed.
struct DeleterPool {
    RealtimeThreadPool pool{1, "processorDeleter"};
    ~DeleterPool() { drainDeleter(pool); }
};

LoaderPool& impulseLoaderPool()
{
    static ProcessWide<LoaderPool> pool([] {
        return std::make_shared<LoaderPool>(std::max(1u, std::thread::hardware_concurrency()), kBuilderPriorityLevel,
                                            "impulseLoader");
    });
    return *pool.get();
}

DeleterPool& processorDeleterPool()
{
    static ProcessWide<DeleterPool> pool([] { return std::make_shared<DeleterPool>(); });
    return *pool.get();
}

std::shared_ptr<const data::VPackData> embeddedPack()
{
    static ProcessWide<const data::VPackData> pack([] {
        const auto bytes = resources::stagePack();
        return std::make_shared<const data::VPackData>(bytes.data(), bytes.size());
    });
    return pack.get();
}

std::unique_ptr<common::utils::Settings> makeSettings()
{
    return std::make_unique<common::utils::Settings>(false, ProductInfo::makerFolder(), "", ProductInfo::name());
}

// Copies text into a buffer of `size` bytes (size >= 1), always terminated; a text that does not fit is cut
// before the character that would straddle the end, so the copy stays valid UTF-8.
void copyUtf8Cut(const std::string& text, char* out, std::size_t size)
{
    std::size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The stage-position requests of our own hosts (PluginInterface.h): empty for another name, false for null
// data and for an index without a position. May throw (a malformed model): the caller catches.
std::optional<bool> answerPositionRequest(view_model::ImpulseViewModel& stageView, const char* name, void* data)
{
    const ValueTree& stage = stageView.getStage();
    const int count = stage.getNumChildren();
    const auto hasPosition = [count](int index) { return index >= 0 && index < count; };
    if (std::strcmp(name, "getPositionCount") == 0) {
        if (!data)
            return false;
        *static_cast<int*>(data) = count;
        return true;
    }
    if (std::strcmp(name, "getPositionTitle") == 0) {
        auto* request = static_cast<Toolkit::PositionTitleRequest*>(data);
        if (!request || !hasPosition(request->index))
            return false;
        const std::string title = data::getTitle(data::getPositionNode(stage, request->index));
        copyUtf8Cut(title, request->title, sizeof request->title);
        return true;
    }
    if (std::strcmp(name, "getCurrentPosition") == 0) {
        if (!data)
            return false;
        *static_cast<int*>(data) = stageView.getCurrentPositionIndex();
        return true;
    }
    if (std::strcmp(name, "setCurrentPosition") == 0) {
        const auto* index = static_cast<const int*>(data);
        if (!index || !hasPosition(*index))
            return false;
        // As a click in the editor's stage view: the model's current position, never the stored default.
        stageView.setCurrentPositionIndex(*index);
        return true;
    }
    if (std::strcmp(name, "getSilentStage") == 0) {
        auto* request = static_cast<Toolkit::StateRefusalRequest*>(data);
        if (!request)
            return false;
        copyUtf8Cut(stageView.silentPositionReason(stageView.getCurrentPositionIndex()), request->reason,
                    sizeof request->reason);
        return true;
    }
    return std::nullopt;
}

} // namespace

// ---- Silence gate ----

bool SilenceGate::asleep() const
{
    const double limit = sampleRate ? holdTime * *sampleRate : 0.0;
    return static_cast<double>(silentSamples) > std::floor(limit);
}

void SilenceGate::countSilent(int frames)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    silentSamples = silentSamples > kMax - frames ? kMax : silentSamples + frames;
}

// ---- Channel ----

Plugin::Channel::Channel() : vlib(VLib::getInstance()) {}

Plugin::Channel::Channel(const Channel& other)
    : speaker(other.speaker), gain(other.gain), meanSquareState(other.meanSquareState),
      meanSquareCoefficient(other.meanSquareCoefficient), vlib(other.vlib), rmsSquared(other.rmsSquared.load()),
      peak(other.peak.load()), rmsSquaredRead(other.rmsSquaredRead.load()), peakRead(other.peakRead.load())
{
}

Plugin::Channel& Plugin::Channel::operator=(const Channel& other)
{
    speaker = other.speaker;
    gain = other.gain;
    meanSquareState = other.meanSquareState;
    meanSquareCoefficient = other.meanSquareCoefficient;
    vlib = other.vlib;
    rmsSquared = other.rmsSquared.load();
    peak = other.peak.load();
    rmsSquaredRead = other.rmsSquaredRead.load();
    peakRead = other.peakRead.load();
    return *this;
}

float Plugin::Channel::getPeak()
{
    peakRead = true;
    return peak.load(std::memory_order_relaxed);
}

float Plugin::Channel::getRmsSquared()
{
    rmsSquaredRead = true;
    return rmsSquared.load(std::memory_order_relaxed);
}

void Plugin::Channel::restAt(float g)
{
    gain.target = g;
    gain.current = g;
    gain.state = hqz::common::dsp::GainRamp::kSteady;
    rmsSquared = 0.0f;
    peak = 0.0f;
    rmsSquaredRead = false;
    peakRead = false;
}

// ---- Construction ----

Plugin::Plugin(std::shared_ptr<const data::VPackData> injectedPack)
    : vlib(VLib::getInstance()), dispatcher(std::make_unique<BitMapLoader>()),
      pack(injectedPack ? std::move(injectedPack) : embeddedPack()), eqParameters(this)
{
    settings = makeSettings();
    impulseViewModel = std::make_unique<view_model::ImpulseViewModel>(&modelNotifier, pack, &eqParameters);
    processor = std::make_unique<audioprocessor::ImpulseAudioProcessor>(pack);
    processorControl = std::make_unique<audioviewmodel::ImpulseAudioProcessorControl>(*processor);

    std::shared_ptr<common::utils::Settings> cacheStore = makeSettings();
    settingsCache = std::make_unique<RealtimeSettingsCache>(
        [cacheStore](const std::string& key, int defaultValue) {
            return std::stoi(cacheStore->getString(key, std::to_string(defaultValue)));
        },
        [cacheStore](const std::string& key, bool defaultValue) { return cacheStore->getBool(key, defaultValue); },
        [cacheStore](const std::string& key, double defaultValue) { return cacheStore->getDouble(key, defaultValue); });
    presetCreationHandle = settingsCache->registerBool("presetCreation", false);

    silenceGate = std::make_unique<SilenceGate>();
    silenceGate->vlib = VLib::getInstance();
}

Plugin::~Plugin()
{
    // The view models go before what they point at; the engine before its chains' deleter is drained.
    interPluginViewModel.reset();
    impulseAudioViewModel.reset();
    impulseViewModel.reset();
    processorControl.reset();
    processor.reset();
    if (poolsStarted)
        drainDeleter(processorDeleterPool().pool);
}

void Plugin::ModelChangeNotifier::postNotification(int value)
{
    owner.postNotification(value);
    owner.stateChanged();
}

void Plugin::stateChanged()
{
    notifyObservers(Toolkit::kStateChanged, nullptr);
}

const char* Plugin::getProductText()
{
    return ProductInfo::name();
}

const char* Plugin::getManufacturerText()
{
    return ProductInfo::makerFolder();
}

const char* Plugin::getVersionText()
{
    return ProductInfo::versionString();
}

bool Plugin::handleRequest(const char* name, void* data)
{
    auto answer = [data](const char* text) {
        if (data)
            std::memcpy(data, text, std::strlen(text) + 1);
        return data != nullptr;
    };
    if (std::strcmp(name, "shorterProductText") == 0)
        return answer("Tessaran Stage");
    if (std::strcmp(name, "shortestProductText") == 0)
        return answer("QvStag");
    if (std::strcmp(name, "guiCreate") == 0) {
        guiOpen = true;
        return true;
    }
    if (std::strcmp(name, "guiDestroy") == 0) {
        guiOpen = false;
        guiVm = nullptr;
        guiSession = std::make_shared<int>(0);
        return true;
    }
    // Offline hosts: blocks until the newest chain build has finished, so that a render starts with it.
    if (std::strcmp(name, "waitForPendingBuild") == 0)
        return processor && processor->waitForPendingBuild();
    if (std::strcmp(name, "getProcessingResets") == 0) {
        auto* count = static_cast<std::uint32_t*>(data);
        if (count)
            *count = processor ? processor->processingResets() : 0;
        return count != nullptr;
    }
    if (std::strcmp(name, "getStateRefusal") == 0) {
        auto* request = static_cast<Toolkit::StateRefusalRequest*>(data);
        if (request)
            copyUtf8Cut(lastStateRefusal, request->reason, sizeof request->reason);
        return request != nullptr;
    }
    if (std::strcmp(name, "getStateFallback") == 0) {
        auto* request = static_cast<Toolkit::StateRefusalRequest*>(data);
        if (request)
            copyUtf8Cut(lastStateFallback, request->reason, sizeof request->reason);
        return request != nullptr;
    }
    if (std::strcmp(name, "registerSquirrel") == 0) {
        if (data == nullptr)
            return false;
        guiVm = data;
        try {
            registerSquirrel(data);
            return true;
        } catch (const std::exception& e) {
            // The editor keeps running without (some of) the plug-in's objects; its script reports the rest.
            spdlog::error("registerSquirrel: {}", e.what());
            return false;
        }
    }
    try {
        if (const auto answered = answerPositionRequest(*impulseViewModel, name, data))
            return *answered;
    } catch (const std::exception& e) {
        spdlog::error("request {}: {}", name, e.what());
        return false;
    } catch (...) {
        return false;
    }
    return AudioPluginBase::handleRequest(name, data);
}

bool Plugin::presetCreation()
{
    return settings->getBool("presetCreation", false);
}

void Plugin::init()
{
    logger = setupLogging();
    spdlog::info("init");
    setLatency(kLatencySamples);
    for (auto& control : speakerControls)
        control.outputGain = 1.0f;
    declareParameters();
    impulseAudioViewModel = std::make_unique<audioviewmodel::ImpulseAudioViewModel>(
        processorControl.get(), this, getParameterIndex("width"), getParameterIndex("reverbTime"),
        [this] { return presetCreation(); });
    declareEqualizerParameters();
    interPluginViewModel = std::make_unique<view_model::InterPluginViewModel>(this);
    setupChannelConfig3D(Toolkit::Speaker::L | Toolkit::Speaker::R, Toolkit::Speaker::L | Toolkit::Speaker::R, 1);
    // Taken once the default model is chosen, so that the other side is a state this plug-in can load
    // (with preset creation on it holds the model).
    abSnapshot = saveState();
}

// ---- Channel layouts ----

bool Plugin::isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask, int buses)
{
    constexpr std::uint64_t stereo = Toolkit::Speaker::L | Toolkit::Speaker::R;
    return buses == 1 && outMask == stereo && (inMask == stereo || inMask == Toolkit::Speaker::C);
}

void Plugin::setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask, int buses)
{
    spdlog::debug("setupChannelConfig3D({},{},{})", inMask, outMask, buses);
    inputChannels.resize(static_cast<std::size_t>(Toolkit::countSpeakers(inMask)));
    outputChannels.resize(static_cast<std::size_t>(Toolkit::countSpeakers(outMask)));
    for (std::size_t k = 0; k < inputChannels.size(); ++k)
        inputChannels[k].speaker = Toolkit::getSpeakerAtIndex(inMask, static_cast<int>(k));
    for (std::size_t k = 0; k < outputChannels.size(); ++k)
        outputChannels[k].speaker = Toolkit::getSpeakerAtIndex(outMask, static_cast<int>(k));
    setDefaultDataModel(outMask);
    impulseViewModel->setChannelMasks(inMask, outMask);
}

// ---- Activation ----

void Plugin::setChannelCoefficients(Channel& channel, double sampleRate)
{
    channel.meanSquareCoefficient =
        sampleRate > 0.0 ? static_cast<float>(1.0 - std::exp(-1.0 / (0.3 * sampleRate))) : 1.0f;
    const float a = static_cast<float>(sampleRate) * 0.015f;
    channel.gain.coefficient = a > 0.0f ? 1.0f - std::exp(-1.0f / a) : 1.0f;
}

bool Plugin::start()
{
    spdlog::info("start()");
    const double sampleRate = getSampleRate();
    for (auto& channel : inputChannels)
        setChannelCoefficients(channel, sampleRate);
    for (auto& channel : outputChannels)
        setChannelCoefficients(channel, sampleRate);
    const int scratchFrames = std::clamp(getMaxBlockSize(), 1, kMaxScratchFrames);
    inputScratch.assign(inputChannels.size() * static_cast<std::size_t>(scratchFrames), 0.0f);

    LoaderPool* loader = nullptr;
    RealtimeThreadPool* deleter = nullptr;
    try {
        loader = &impulseLoaderPool();
        deleter = &processorDeleterPool().pool;
    } catch (const std::exception& e) {
        // A pool whose threads could not start is tried again by the next start.
        spdlog::error("could not start the engine's threads: {}", e.what());
        return false;
    }
    poolsStarted = true;
    std::uint64_t inMask = 0, outMask = 0;
    int buses = 0;
    getChannelConfig3D(&inMask, &outMask, &buses);
    impulseAudioViewModel->configure(inMask, outMask, getMaxBlockSize(), sampleRate, *loader, *deleter);
    // The longest response the stage can give at this rate (the largest reverb time, the model's largest
    // delay), fixed until the next start; the silence gate waits out the longest gap inside one.
    const auto timeFormat = getParameterFormat(getParameterIndex("reverbTime"));
    const double largestTime = timeFormat ? timeFormat->mapValue(1.0f) : 0.0;
    const double nominalTime = audioprocessor::PositionProcessorChainBuilder::kNominalReverbTime;
    const double delay = largestModelDelaySeconds(dataModel);
    tailLength = reverbTailSamples(longestImpulseSeconds(*pack), delay, largestTime, nominalTime, sampleRate);
    silenceGate->sampleRate = sampleRate;
    silenceGate->holdTime = SilenceGate::kHoldTime + reverbStretch(largestTime, nominalTime) * delay;
    return true;
}

// ---- Audio ----

bool Plugin::anyOutputSoloed() const
{
    for (const auto& channel : outputChannels) {
        const int index = Toolkit::speakerToIndex(channel.speaker);
        if (index >= 0 && speakerControls[static_cast<std::size_t>(index)].solo >= 0.5f)
            return true;
    }
    return false;
}

float Plugin::outputGainOf(const Channel& channel, bool anySolo) const
{
    const int index = Toolkit::speakerToIndex(channel.speaker);
    if (index < 0)
        return 0.0f;
    const auto& control = speakerControls[static_cast<std::size_t>(index)];
    return !anySolo || control.solo >= 0.5f ? control.outputGain : 0.0f;
}

void Plugin::reset()
{
    // Also run by every start: the engine's filters forget whatever they held.
    processor->reset();
    const bool anySolo = anyOutputSoloed();
    for (auto& channel : outputChannels)
        channel.restAt(outputGainOf(channel, anySolo));
    for (auto& channel : inputChannels)
        channel.restAt(1.0f);
}

void Plugin::process(float** inputs, float** outputs, int frames)
{
    // A scan finds no bad sample in almost every block, which then plays from the host's buffers. Otherwise
    // the channels that hold one are copied clean, so that the other channels keep sounding and nothing
    // downstream (convolution history, filters, delay lines, silence gate, meters) ever sees it.
    const std::size_t inputCount = inputChannels.size();
    const std::size_t outputCount = std::max(outputChannels.size(), static_cast<std::size_t>(std::max(0, numOutputChannels.load())));
    std::uint32_t dirty = 0; // bit c: input channel c holds a sample that is not finite
    for (std::size_t c = 0; c < inputCount && c < kMaxBlockChannels; ++c)
        if (!Toolkit::allSamplesFinite(inputs[c], frames))
            dirty |= 1u << c;
    if (dirty == 0) {
        processBlock(inputs, outputs, frames);
        return;
    }
    const int capacity = static_cast<int>(inputScratch.size() / inputCount);
    if (capacity < 1 || inputCount > kMaxBlockChannels || outputCount > kMaxBlockChannels) {
        for (std::size_t o = 0; o < outputCount; ++o)
            std::fill(outputs[o], outputs[o] + frames, 0.0f);
        return;
    }
    std::array<float*, kMaxBlockChannels> in{};
    std::array<float*, kMaxBlockChannels> out{};
    for (int done = 0; done < frames; done += capacity) {
        const int n = std::min(capacity, frames - done);
        for (std::size_t c = 0; c < inputCount; ++c) {
            in[c] = inputs[c] + done;
            if (dirty & (1u << c)) {
                float* clean = inputScratch.data() + c * static_cast<std::size_t>(capacity);
                Toolkit::copyFiniteSamples(clean, in[c], n);
                in[c] = clean;
            }
        }
        for (std::size_t o = 0; o < outputCount; ++o)
            out[o] = outputs[o] + done;
        processBlock(in.data(), out.data(), n);
    }
}

void Plugin::processBlock(float** inputs, float** outputs, int frames)
{
    const int inputCount = static_cast<int>(inputChannels.size());
    const int outputCount = static_cast<int>(outputChannels.size());
    int engineInputCount = 0;
    if (inputCount == 1) {
        engineInputs[0] = engineInputs[1] = inputs[0];
        engineInputCount = 2;
    } else {
        engineInputCount = std::min(inputCount, static_cast<int>(engineInputs.size()));
        for (int i = 0; i < engineInputCount; ++i)
            engineInputs[static_cast<std::size_t>(i)] = inputs[i];
    }

    if (bypassValue >= 0.5f) {
        if (!bypassResetDone) {
            processor->reset();
            bypassResetDone = true;
            ++bypassResetCount;
        }
        const int totalOutputs = numOutputChannels.load();
        const int copied = std::min({std::max(2, numInputChannels.load()), totalOutputs, engineInputCount});
        for (int i = 0; i < copied; ++i)
            if (outputs[i] != engineInputs[static_cast<std::size_t>(i)])
                std::memcpy(outputs[i], engineInputs[static_cast<std::size_t>(i)], sizeof(float) * static_cast<std::size_t>(frames));
        for (int i = copied; i < totalOutputs; ++i)
            std::fill(outputs[i], outputs[i] + frames, 0.0f);
        for (int i = 0; i < outputCount; ++i)
            processChannelOutput(outputChannels[static_cast<std::size_t>(i)], outputs[i], frames, 1.0f, guiOpen.load());
        return;
    }
    bypassResetDone = false;

    // The gate counts blocks of silent input and output. A block whose input is not silent restarts the
    // count even while the gate is awake: its output may still be silent (the engine's latency, the
    // response's first arrival), and sleeping then would drop the whole response of that input.
    SilenceGate& gate = *silenceGate;
    const bool inputSilent = !gate.sampleRate || gate.vlib->isSilent(inputs, inputCount, frames);
    if (!inputSilent) {
        if (gate.asleep())
            processor->wakeAfterSilence();
        gate.silentSamples = 0;
    }
    if (gate.asleep()) {
        for (int i = 0; i < outputCount; ++i)
            std::fill(outputs[i], outputs[i] + frames, 0.0f);
    } else {
        processor->setOffline(isOffline());
        processor->setHighShelf(highShelf);
        processor->setLowShelf(lowShelf);
        processor->setDryWet(dryWet);
        processor->setDryBalance(dryBalance);
        processor->setSourceCenter(sourceCenter);
        processor->setSourceWidth(sourceWidth);
        processor->process(engineInputs.data(), outputs, frames);
        if (gate.sampleRate) {
            if (inputSilent && gate.vlib->isSilent(outputs, outputCount, frames))
                gate.countSilent(frames);
            else
                gate.silentSamples = 0;
        }
    }

    // The limiter: within +-kOutputLimit, and never a NaN (which no comparison would catch).
    for (int i = 0; i < outputCount; ++i) {
        float* out = outputs[i];
        for (int s = 0; s < frames; ++s) {
            const float x = out[s];
            out[s] = x > kOutputLimit ? kOutputLimit : x < -kOutputLimit ? -kOutputLimit : x == x ? x : 0.0f;
        }
    }
    applyOutputStage(outputs, frames);
}

void Plugin::applyOutputStage(float** outputs, int frames)
{
    const bool anySolo = anyOutputSoloed();
    const bool metersOn = guiOpen.load();
    for (std::size_t i = 0; i < outputChannels.size(); ++i)
        processChannelOutput(outputChannels[i], outputs[i], frames, outputGainOf(outputChannels[i], anySolo), metersOn);
}

void Plugin::processChannelOutput(Channel& channel, float* buffer, int frames, float gain, bool metersOn)
{
    channel.gain.process(buffer, gain, frames);
    if (!metersOn) {
        channel.rmsSquared.store(0.0f, std::memory_order_relaxed);
        channel.peak.store(0.0f, std::memory_order_relaxed);
        channel.rmsSquaredRead.store(false, std::memory_order_relaxed);
        channel.peakRead.store(false, std::memory_order_relaxed);
        return;
    }
    float peak = channel.peakRead.exchange(false, std::memory_order_relaxed) ? 0.0f : channel.peak.load(std::memory_order_relaxed);
    peak = std::max(peak, channel.vlib->maxAbsAll(buffer, frames));
    channel.peak.store(peak, std::memory_order_relaxed);

    float maximum = channel.rmsSquaredRead.exchange(false, std::memory_order_relaxed)
                        ? 0.0f
                        : channel.rmsSquared.load(std::memory_order_relaxed);
    float state = channel.meanSquareState;
    const float coefficient = channel.meanSquareCoefficient;
    for (int s = 0; s < frames; ++s) {
        state += (buffer[s] * buffer[s] - state) * coefficient;
        maximum = std::max(maximum, state);
    }
    // A non-finite sample (a bypassed host signal) must not stop the meter for good.
    channel.meanSquareState = std::isfinite(state) ? state : 0.0f;
    channel.rmsSquared.store(maximum, std::memory_order_relaxed);
}

// ---- Default data model ----

void Plugin::setDefaultDataModel(std::uint64_t outputMask)
{
    const int category = outputLayoutCategory(outputMask);
    if (layoutCategory == category)
        return;
    layoutCategory = category;
    const ValueTree& model = defaultDataModel(category);
    if (!model.isValid())
        return;
    auto entry = layoutModels.find(category);
    if (entry == layoutModels.end())
        entry = layoutModels.emplace(category, model.createCopy()).first;
    dataModel = entry->second;
    bindStage(defaultPositionIndex());
}

int Plugin::defaultPositionIndex()
{
    if (pendingPositionIndex)
        return *pendingPositionIndex;
    const int positions = dataModel.getChildWithType(data::keys::stage).getNumChildren();
    const int stored = settings->getIndex("defaultPositionIndex", -1);
    // An index naming no position of the model is ignored like an absent one.
    if (stored >= 0 && stored < positions) {
        pendingPositionIndex = stored;
        return stored;
    }
    return view_model::currentPositionForState(dataModel);
}

int Plugin::startingPositionIndex()
{
    pendingPositionIndex.reset();
    const int positions = dataModel.getChildWithType(data::keys::stage).getNumChildren();
    const int stored = settings->getIndex("defaultPositionIndex", -1);
    if (stored >= 0 && stored < positions) {
        pendingPositionIndex = stored;
        return stored;
    }
    // Without a default of the user's, the default stage's own current position, where a new instance starts.
    const int start = layoutCategory ? view_model::currentPositionForState(defaultDataModel(*layoutCategory)) : 0;
    return start < positions ? start : 0;
}

void Plugin::bindStage(int positionIndex)
{
    const int positions = dataModel.getChildWithType(data::keys::stage).getNumChildren();
    if (positionIndex < 0 || positionIndex >= positions)
        positionIndex = positions > 0 ? 0 : -1;
    ValueTree stage = view_model::prepareStage(dataModel, positionIndex);
    impulseViewModel->setStage(stage);
    if (impulseAudioViewModel)
        impulseAudioViewModel->setDataModel(stage);
}

} // namespace hqz::stage
