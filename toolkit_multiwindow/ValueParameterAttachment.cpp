/*
 * Keeps one plug-in parameter and one Value in step in both directions. The constructor points the
 * member Value at the caller's source, listens to it, registers with the plug-in for one parameter
 * code plus the destruction code, and writes the current payload to the parameter. valueChanged
 * pushes value changes to the parameter, and notify pulls parameter changes into the value. The
 * shared updating flag stops each direction from echoing back through the other. The atomic plugin
 * pointer is the single switch for all plug-in calls: it is cleared on destruction notice, on move
 * and in the destructor.
 */
#include "toolkit_multiwindow/ValueParameterAttachment.h"

#include "common/utils/ScopeGuard.h"
#include "toolkit_multiwindow/AudioPluginBase.h"


namespace hqz {

template <typename T>
ValueParameterAttachment<T>::ValueParameterAttachment(AudioPluginBase* plugin, std::uint32_t parameterIndex,
                                                      const Value& source, bool endOfGestureOnly)
    : plugin(plugin), endOfGestureOnly(endOfGestureOnly), parameterIndex(parameterIndex)
{
    value.referTo(source);
    value.addListener(this);
    // Without a plug-in the attachment only listens; valueChanged then returns at once because
    // plugin is null.
    if (plugin == nullptr)
        return;
    // Converted before registering: a payload of the wrong kind throws without leaving a registration.
    const float initial = toParameter(value.getValue());
    registerWith(plugin);
    // At start the value wins: the parameter takes the value's payload, not the other way round.
    plugin->setParameterMappedValue(static_cast<int>(parameterIndex), initial);
}

template <typename T>
ValueParameterAttachment<T>::ValueParameterAttachment(ValueParameterAttachment&& other)
    : value(std::move(other.value)), plugin(other.plugin.exchange(nullptr)),
      endOfGestureOnly(other.endOfGestureOnly), parameterIndex(other.parameterIndex)
{
    // The moved-from object's plugin was exchanged to null, so its destructor skips unregistering
    // and only removes its listener from its own moved-from value.
    value.addListener(this);
    if (AudioPluginBase* target = plugin.load()) {
        // The plug-in still holds the old address: its registrations are dropped and this object's
        // are added, so the plug-in never notifies the moved-from object.
        unregisterFrom(target, &other);
        registerWith(target);
    }
}

template <typename T>
ValueParameterAttachment<T>::~ValueParameterAttachment()
{
    // exchange makes unregistering happen at most once, and an attachment already detached by
    // kPluginDestroyed never calls the plug-in.
    if (AudioPluginBase* target = plugin.exchange(nullptr))
        unregisterFrom(target, this);
    value.removeListener(this);
}

template <typename T>
int ValueParameterAttachment<T>::observedCode() const
{
    return endOfGestureOnly ? Toolkit::kParameterEditing : Toolkit::kParameterValueChanged;
}

template <typename T>
void ValueParameterAttachment<T>::registerWith(AudioPluginBase* target)
{
    target->addObserver(this, observedCode());
    target->addObserver(this, Toolkit::kPluginDestroyed);
}

template <typename T>
void ValueParameterAttachment<T>::unregisterFrom(AudioPluginBase* target, Toolkit::PluginObserver* observer)
{
    // All three codes are removed whatever mode registered, so one helper serves both modes and
    // the move constructor without knowing which code was added.
    for (int code : {Toolkit::kParameterEditing, Toolkit::kParameterValueChanged, Toolkit::kPluginDestroyed})
        target->removeObserver(observer, code);
}

template <typename T>
void ValueParameterAttachment<T>::valueChanged(Value&)
{
    AudioPluginBase* target = plugin.load();
    // updating is set while notify writes the value, so the change callback that write triggers
    // returns here instead of writing back.
    if (target == nullptr || updating)
        return;
    updating = true;
    // The guard clears the flag even when toParameter throws for a payload of the wrong kind.
    ScopeGuard reset([this] { updating = false; });
    target->setParameterMappedValue(static_cast<int>(parameterIndex), toParameter(value.getValue()));
}

template <typename T>
bool ValueParameterAttachment<T>::notify(int code, void* data)
{
    AudioPluginBase* target = plugin.load();
    if (target == nullptr)
        return false;
    if (code == Toolkit::kPluginDestroyed) {
        // After this every later call returns at the null check, so the plug-in is never touched
        // again.
        plugin.store(nullptr);
        return true;
    }
    // Both codes carry the parameter index as an int behind data; other codes and a null pointer
    // are ignored.
    if (code != observedCode() || data == nullptr)
        return false;
    const int index = *static_cast<const int*>(data);
    if (index < 0 || static_cast<std::uint32_t>(index) != parameterIndex)
        return false;
    if (code == Toolkit::kParameterEditing && target->isParameterEditing(index))
        return false; // the gesture has only begun
    // Set before setValue so the resulting valueChanged call does not send the same number back to
    // the plug-in.
    updating = true;
    ScopeGuard reset([this] { updating = false; });
    value.setValue(fromParameter(target->getParameterMappedValue(index)));
    return true;
}

// These explicit instantiations supply the extern templates declared in the header.
template class ValueParameterAttachment<int>;
template class ValueParameterAttachment<double>;
template class ValueParameterAttachment<bool>;

} // namespace hqz
