/*
 * Each script call becomes a message through the process's communicator, either a gesture begin or
 * end, or a change from this instance's base. Every instance, the sender included, handles it in
 * notify: a gesture message records the base and opens or closes the host gesture, and a change
 * sets base plus difference. Each change kind is its gesture kind plus one.
 */
#include "products/stage/InterPluginViewModel.h"

#include "toolkit_multiwindow/AudioPluginBase.h"

namespace hqz::stage::view_model {

namespace {
// Gesture messages carry their flag as the data pointer: non-null begins, null ends.
void* flagData(bool editing)
{
    // Only the pointer's being non-null is read, never the value; a static keeps it valid after
    // the call.
    static int begin = 1;
    return editing ? &begin : nullptr;
}
} // namespace

const std::vector<std::pair<std::string, int>>& InterPluginViewModel::scriptMethods()
{
    static const std::vector<std::pair<std::string, int>> methods = {
        {"setDryWetEditing", 1}, {"setDryWetValue", 1}, {"setReverbTailTimeEditing", 1}, {"setReverbTailTimeValue", 1}};
    return methods;
}

InterPluginViewModel::InterPluginViewModel(AudioPluginBase* plugin)
    : communicator(hqz::common::utils::InterPluginCommunicator::getInstance()), plugin(plugin),
      dryWetIndex(plugin->getParameterIndex("dryWet")), reverbTimeIndex(plugin->getParameterIndex("reverbTime"))
{
    communicator->add(this);
}

InterPluginViewModel::~InterPluginViewModel()
{
    communicator->remove(this);
}

void InterPluginViewModel::setDryWetEditing(bool editing)
{
    sendEditing(DryWetEditing, dryWetIndex, dryWetBase, dryWetLinked, editing);
}

void InterPluginViewModel::setDryWetValue(float value)
{
    sendChange(DryWetEditing, dryWetIndex, dryWetBase, dryWetLinked, value);
}

void InterPluginViewModel::setReverbTailTimeEditing(bool editing)
{
    sendEditing(ReverbTimeEditing, reverbTimeIndex, reverbTimeBase, reverbTimeLinked, editing);
}

void InterPluginViewModel::setReverbTailTimeValue(float value)
{
    sendChange(ReverbTimeEditing, reverbTimeIndex, reverbTimeBase, reverbTimeLinked, value);
}

void InterPluginViewModel::sendEditing(int kind, int index, std::atomic<float>& base, std::atomic<bool>& open,
                                       bool editing)
{
    // The sender records its base here and again in its own notify; both reads come before any
    // change is sent.
    if (editing)
        base = plugin->getParameterValue(index);
    open = editing;
    communicator->send(kind, this, flagData(editing));
}

// Each kind of change follows the kind of its gesture message.
void InterPluginViewModel::sendChange(int editingKind, int index, std::atomic<float>& base, std::atomic<bool>& open,
                                      float value)
{
    // An earlier begin is still open when the flag is set, so the gesture is not begun a second
    // time.
    if (!open)
        sendEditing(editingKind, index, base, open, true);
    // Example: base 0.4 and value 0.55 send 0.15; an instance whose base is 0.7 then sets 0.85.
    // The float lives on this stack and is valid only during the send.
    float change = value - base;
    communicator->send(editingKind + 1, this, &change);
}

void InterPluginViewModel::beginOrEnd(int index, std::atomic<float>& base, bool editing)
{
    if (editing)
        base = plugin->getParameterValue(index);
    plugin->setParameterEditing(index, editing);
}

void InterPluginViewModel::notify(int kind, InterPluginNotificationListener*, void* data)
{
    switch (kind) {
    case DryWetEditing:
        // A non-null pointer begins the gesture; null ends it.
        beginOrEnd(dryWetIndex, dryWetBase, data != nullptr);
        break;
    case DryWetChange:
        // A change without data is ignored.
        if (data)
            plugin->setParameterValue(dryWetIndex, dryWetBase + *static_cast<const float*>(data));
        break;
    case ReverbTimeEditing:
        beginOrEnd(reverbTimeIndex, reverbTimeBase, data != nullptr);
        break;
    case ReverbTimeChange:
        if (data)
            plugin->setParameterValue(reverbTimeIndex, reverbTimeBase + *static_cast<const float*>(data));
        break;
    // Kinds outside the four are ignored.
    default:
        break;
    }
}

} // namespace hqz::stage::view_model
