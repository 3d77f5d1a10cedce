#include "products/stage/InterPluginViewModel.h"

#include "toolkit_multiwindow/AudioPluginBase.h"

namespace hqz::stage::view_model {

namespace {
// Gesture messages carry their flag as the data pointer: non-null begins, null ends.
void* flagData(bool editing)
{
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
    if (editing)
        dryWetBase = plugin->getParameterValue(dryWetIndex);
    communicator->send(DryWetEditing, this, flagData(editing));
}

void InterPluginViewModel::setDryWetValue(float value)
{
    float change = value - dryWetBase;
    communicator->send(DryWetChange, this, &change);
}

void InterPluginViewModel::setReverbTailTimeEditing(bool editing)
{
    if (editing)
        reverbTimeBase = plugin->getParameterValue(reverbTimeIndex);
    communicator->send(ReverbTimeEditing, this, flagData(editing));
}

void InterPluginViewModel::setReverbTailTimeValue(float value)
{
    float change = value - reverbTimeBase;
    communicator->send(ReverbTimeChange, this, &change);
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
        beginOrEnd(dryWetIndex, dryWetBase, data != nullptr);
        break;
    case DryWetChange:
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
    default:
        break;
    }
}

} // namespace hqz::stage::view_model
