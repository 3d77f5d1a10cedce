#pragma once
// hqz::ValueParameterAttachment<T>: keeps one plug-in parameter and one hqz::Value equal in both
// directions, for T = int, double or bool.
//
// - Value to parameter: a change of the value writes the converted payload as the parameter's plain
//   value (setParameterMappedValue).
// - Parameter to value: with endOfGestureOnly (how every attachment of this program is made) the value
//   follows the parameter when an edit gesture on it ends; otherwise whenever its plain value changes.
//   int truncates the plain value toward zero; bool is true unless the plain value is exactly 0.
// - The attachment observes the plug-in (codes 1 or 2, and 0). When the plug-in announces its
//   destruction (code 0) the attachment detaches: from then on it ignores both directions and never
//   calls the plug-in again, not even from its destructor.
//
// Threads: valueChanged runs on the thread that sets the value, notify on the thread the plug-in notifies
// on; the two directions are expected on one (non-audio) thread at a time. A value holding a payload of
// another kind makes valueChanged and the constructor throw std::bad_variant_access.
// Owners keep attachments in vectors: moving one re-registers the new object with the plug-in.

#include "common/utils/Value.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <atomic>
#include <cmath>
#include <cstdint>

class AudioPluginBase;

namespace hqz {

template <typename T>
class ValueParameterAttachment : public Value::Listener, public Toolkit::PluginObserver {
public:
    ValueParameterAttachment(AudioPluginBase* plugin, std::uint32_t parameterIndex, const Value& value,
                             bool endOfGestureOnly);
    ValueParameterAttachment(ValueParameterAttachment&& other);
    ~ValueParameterAttachment() override;
    ValueParameterAttachment(const ValueParameterAttachment&) = delete;
    ValueParameterAttachment& operator=(const ValueParameterAttachment&) = delete;
    ValueParameterAttachment& operator=(ValueParameterAttachment&&) = delete;

    void valueChanged(Value& changed) override;
    bool notify(int code, void* data) override;

    bool isAttached() const { return plugin.load() != nullptr; }

    // The conversions between the value's payload and the parameter's plain value.
    static float toParameter(const ValueData& payload);
    static ValueData fromParameter(float plain);

private:
    int observedCode() const;
    void registerWith(AudioPluginBase* target);
    static void unregisterFrom(AudioPluginBase* target, Toolkit::PluginObserver* observer);

    Value value;
    bool updating = false;
    std::atomic<AudioPluginBase*> plugin;
    bool endOfGestureOnly;
    std::uint32_t parameterIndex;
};

template <>
inline float ValueParameterAttachment<int>::toParameter(const ValueData& payload)
{
    return static_cast<float>(payload.getInt());
}
template <>
inline ValueData ValueParameterAttachment<int>::fromParameter(float plain)
{
    // Toward zero; values beyond the int range (and NaN) saturate instead of being undefined.
    if (std::isnan(plain))
        return ValueData(std::int32_t{0});
    if (plain >= 2147483647.0f)
        return ValueData(std::int32_t{INT32_MAX});
    if (plain <= -2147483648.0f)
        return ValueData(std::int32_t{INT32_MIN});
    return ValueData(static_cast<std::int32_t>(plain));
}
template <>
inline float ValueParameterAttachment<double>::toParameter(const ValueData& payload)
{
    return static_cast<float>(payload.getDouble());
}
template <>
inline ValueData ValueParameterAttachment<double>::fromParameter(float plain)
{
    return ValueData(static_cast<double>(plain));
}
template <>
inline float ValueParameterAttachment<bool>::toParameter(const ValueData& payload)
{
    return payload.getBool() ? 1.0f : 0.0f;
}
template <>
inline ValueData ValueParameterAttachment<bool>::fromParameter(float plain)
{
    return ValueData(plain != 0.0f); // NaN gives true
}

extern template class ValueParameterAttachment<int>;
extern template class ValueParameterAttachment<double>;
extern template class ValueParameterAttachment<bool>;

} // namespace hqz
