#pragma once
// hqz::stage::audioviewmodel::ImpulseAudioViewModel: the only road from the stage data model and the
// "width" and "reverbTime" parameters to the audio engine. It turns the current stage position into one
// PositionProcessorDTO and hands it to the processor whenever it differs from the one handed over last.
//
// When the description is rebuilt:
// - at configure (a start that changed the processor's configuration) and setDataModel;
// - at the end of an edit gesture on "width" or "reverbTime" (observer code 1), never on every change;
// - in syncParameters, which the plug-in calls after its parameters were restored from a state or an A/B
//   snapshot, so that a restored width or reverb time reaches the engine like a gesture's would;
// - on model changes: with the model editable ("presetCreation") on every change that matters, otherwise
//   only when the current position changes. A change of "idGain" only updates the impulse gain.
//
// A source that is not placed yet feeds no reverb (unplacedSource): a position none of whose sources is
// placed gets a chain all the same, which plays the dry path alone, as the position will when its saved
// state is loaded again. Only a current index naming no position hands nothing over.
//
// Arrays from the model are never read past their ends: missing matrix cells count as 0, missing wet solo
// flags as false, and the matrices handed over always have at least 9 rows of 51 columns. Delays and
// cut-off overrides are clamped to data::kMaxDelaySeconds and data::kMaxCutOffSeconds.
//
// Threads: no lock. The listener runs on the thread that changes the model, notify on the thread that ends
// a gesture, configure on the thread that starts processing; never on the audio thread, and never two at
// once. The processor calls it makes (setup, setNewData, setImpulseGain) are safe from such threads.

#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "common/utils/ValueTree.h"
#include "products/stage/ConfigData.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/PositionProcessorDTO.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class AudioPluginBase;

namespace hqz::stage::audioviewmodel {

using audioprocessor::ConfigData;
using audioprocessor::PositionProcessorDTO;
using LoaderPool = audioprocessor::ImpulseAudioProcessor::LoaderPool;

// The processor operations the view model uses; the plug-in's ImpulseAudioProcessor stands behind it
// through ImpulseAudioProcessorControl, tests put a recording fake there.
class ProcessorControl {
public:
    virtual ~ProcessorControl() = default;
    virtual bool setup(const ConfigData& config, LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool) = 0;
    virtual void setNewData(const PositionProcessorDTO& dto) = 0;
    virtual void setImpulseGain(float gain) = 0;
};

class ImpulseAudioProcessorControl : public ProcessorControl {
public:
    explicit ImpulseAudioProcessorControl(audioprocessor::ImpulseAudioProcessor& processor) : processor(processor) {}
    bool setup(const ConfigData& config, LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool) override
    {
        return processor.setup(config, loaderPool, deleterPool);
    }
    void setNewData(const PositionProcessorDTO& dto) override { processor.setNewData(dto); }
    void setImpulseGain(float gain) override { processor.setImpulseGain(gain); }

private:
    audioprocessor::ImpulseAudioProcessor& processor;
};

// What a source that is not placed (no "positionIndex" or no "angle") hands over: source position -1
// ("none"), angle 0, all-zero matrices, no overrides. It has no recording, so it feeds no reverb.
audioprocessor::PositionData unplacedSource();

// Exact, field by field; a NaN anywhere makes two descriptions differ.
bool sameProcessorData(const PositionProcessorDTO& a, const PositionProcessorDTO& b);

// The width rule on one source's wet matrix (rows are microphones L, C, R, SL, SR, WA, WB, MLL, MLR);
// halfWidth 0.5 is a width of 100 %. Rows the matrix lacks are skipped.
void applyWidth(std::vector<std::vector<double>>& wet, float halfWidth, bool secondSource);

class ImpulseAudioViewModel : public ValueTree::Listener, public Toolkit::PluginObserver {
public:
    // processor and plugin are not owned and must outlive this object (the plug-in announces its end with
    // observer code 0). modelEditable tells whether model edits are heard at once; an empty function
    // counts as "not editable".
    ImpulseAudioViewModel(ProcessorControl* processor, AudioPluginBase* plugin, int widthIndex, int reverbTimeIndex,
                          std::function<bool()> modelEditable);
    ~ImpulseAudioViewModel() override;
    ImpulseAudioViewModel(const ImpulseAudioViewModel&) = delete;
    ImpulseAudioViewModel& operator=(const ImpulseAudioViewModel&) = delete;

    // A start of processing: sets the processor up (input 3 for a single input speaker) and, when that
    // changed its configuration, hands the current description over unconditionally.
    void configure(std::uint64_t inputMask, std::uint64_t outputMask, int maxBlockSize, double sampleRate,
                   LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool);
    // The model's "stage" node was (re)bound: read the parameters, follow the node, rebuild.
    void setDataModel(const ValueTree& stage);
    void refresh();
    // Reads "width" and "reverbTime" and rebuilds when either changed (after a restore; see above).
    void syncParameters();

    bool setWidth(float plainWidth);
    bool setReverbTime(float seconds);
    float getHalfWidth() const { return halfWidth; }
    float getReverbTime() const { return reverbTime; }
    const std::optional<PositionProcessorDTO>& getLastData() const { return lastData; }

    void selectCurrentNodes();
    void pushImpulseGain();
    void buildProcessorData();

    bool notify(int code, void* data) override;
    void valueTreePropertyChanged(ValueTree& tree, const std::string& property) override;

private:
    bool applyParameters();

    ValueTree root;
    ValueTree configNode;
    std::vector<ValueTree> sourceNodes;
    std::uint64_t inputMask = 3;
    ProcessorControl* processor;
    float halfWidth = 0.0f;
    float reverbTime = 1.8f;
    std::atomic<AudioPluginBase*> plugin;
    int widthIndex;
    int reverbTimeIndex;
    std::optional<PositionProcessorDTO> lastData;
    std::function<bool()> modelEditable;
};

} // namespace hqz::stage::audioviewmodel
