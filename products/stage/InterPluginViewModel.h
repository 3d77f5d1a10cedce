#pragma once
// hqz::stage::view_model::InterPluginViewModel ("interplugin_vm"): links relative edits of "dryWet" and
// "reverbTime" across the plug-in instances of the process. A linked gesture started on one instance
// begins a gesture on every linked instance (each records its own value as the gesture's base); each move
// sends the change from the sender's base, which every instance adds to its own base (clamped by its
// parameter); the end ends every gesture. A move sent while this instance has no linked gesture open
// begins one first (every instance takes its current value as its base), so a move never makes another
// instance jump back to the base of an earlier gesture; the caller still ends it.
//
// Threads: the script methods run on the sending instance's GUI thread; notify runs on the sender's
// thread, serialised per instance by the communicator. Construction and destruction on any thread; once
// the destructor has begun no notification reaches this object any more.

#include "products/stage/InterPluginCommunicator.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioPluginBase;

namespace hqz::stage::view_model {

class InterPluginViewModel : public hqz::common::utils::InterPluginNotificationListener {
public:
    enum Kind : int { DryWetEditing = 0, DryWetChange = 1, ReverbTimeEditing = 2, ReverbTimeChange = 3 };

    static constexpr const char* kRootName = "interplugin_vm";
    static constexpr const char* kScriptClass = "InterPluginViewModel";
    static const std::vector<std::pair<std::string, int>>& scriptMethods();

    // plugin: not owned, must outlive this object; its "dryWet" and "reverbTime" are linked.
    explicit InterPluginViewModel(AudioPluginBase* plugin);
    ~InterPluginViewModel() override;
    InterPluginViewModel(const InterPluginViewModel&) = delete;
    InterPluginViewModel& operator=(const InterPluginViewModel&) = delete;

    // ---- Script methods (values normalised) ----
    void setDryWetEditing(bool editing);
    void setDryWetValue(float value);
    void setReverbTailTimeEditing(bool editing);
    void setReverbTailTimeValue(float value);

    void notify(int kind, InterPluginNotificationListener* sender, void* data) override;

private:
    void beginOrEnd(int index, std::atomic<float>& base, bool editing);
    void sendEditing(int kind, int index, std::atomic<float>& base, std::atomic<bool>& open, bool editing);
    void sendChange(int editingKind, int index, std::atomic<float>& base, std::atomic<bool>& open, float value);

    std::shared_ptr<hqz::common::utils::InterPluginCommunicator> communicator;
    AudioPluginBase* plugin;
    int dryWetIndex;
    std::atomic<float> dryWetBase{0.0f};
    int reverbTimeIndex;
    std::atomic<float> reverbTimeBase{0.0f};
    // A linked gesture sent from this instance is open (between its begin and its end).
    std::atomic<bool> dryWetLinked{false};
    std::atomic<bool> reverbTimeLinked{false};
};

} // namespace hqz::stage::view_model
