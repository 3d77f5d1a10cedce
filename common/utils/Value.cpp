/*
 * Holds array payloads, payload equality and the listener records of Value handles. Each handle
 * owns a Registration: its listener set plus an `alive` flag. A source maps a handle's address to
 * a weak pointer to that record, but only while the handle has listeners. Handles register on
 * their first listener and unregister on their last removal, a move, destruction or re-pointing.
 * sendChangeMessage snapshots that map and re-checks each entry; notifyRegistration then snapshots
 * one record's listeners and re-checks each one before calling it. No listener is called while a
 * mutex is held.
 */
#include "common/utils/Value.h"

namespace hqz {

// The elements as payloads, or packed numbers whose payloads are made once on first need.
struct ValueArray::Shared {
    explicit Shared(std::vector<ValueData> e) : elements(std::move(e)), packed(false) {}
    explicit Shared(std::vector<double> n) : numbers(std::move(n)), packed(true) {}

    // Mutable because a packed array fills this lazily from const elements(); until then it is
    // empty.
    mutable std::vector<ValueData> elements;
    std::vector<double> numbers;
    const bool packed;
    mutable std::once_flag made;
};

namespace {
// A static empty vector, so that an empty array can still return a reference.
const std::vector<ValueData>& noElements()
{
    static const std::vector<ValueData> none;
    return none;
}
const std::vector<double>& noNumbers()
{
    static const std::vector<double> none;
    return none;
}
} // namespace

ValueArray::ValueArray(std::vector<ValueData> elements)
{
    if (!elements.empty())
        shared = std::make_shared<const Shared>(std::move(elements));
}

ValueArray::ValueArray(std::vector<double> numbers)
{
    if (!numbers.empty())
        shared = std::make_shared<const Shared>(std::move(numbers));
}

std::size_t ValueArray::size() const
{
    return !shared ? 0 : shared->packed ? shared->numbers.size() : shared->elements.size();
}

const std::vector<ValueData>& ValueArray::elements() const
{
    if (!shared)
        return noElements();
    if (shared->packed)
        std::call_once(shared->made, [this] {
            shared->elements.assign(shared->numbers.begin(), shared->numbers.end());
        });
    return shared->elements;
}

bool ValueArray::isPacked() const
{
    return shared && shared->packed;
}

const std::vector<double>& ValueArray::packedNumbers() const
{
    return isPacked() ? shared->numbers : noNumbers();
}

// A packed array holds only doubles, so only the kind decides: for a packed {1.0}, Double gives
// true and Int gives false.
bool ValueArray::allOfKind(int kind) const
{
    if (!shared)
        return true;
    if (shared->packed)
        return kind == ValueData::Double;
    for (const ValueData& element : shared->elements)
        if (element.kind() != kind)
            return false;
    return true;
}

bool operator==(const ValueArray& a, const ValueArray& b)
{
    // Two packed arrays compare their numbers without making payloads. A mixed pair falls through
    // to size and then elements(), which makes payloads on the packed side: packed {1.0} equals an
    // unpacked {ValueData(1.0)}.
    if (a.isPacked() && b.isPacked())
        return a.packedNumbers() == b.packedNumbers(); // IEEE comparison, as for payloads
    if (a.size() != b.size())
        return false;
    return a.elements() == b.elements();
}

bool operator==(const ValueData& a, const ValueData& b)
{
    // The variant's own comparison: kinds first, then contents with the contents' operator== (IEEE for
    // doubles, element-wise for arrays).
    return static_cast<const ValueDataVariant&>(a) == static_cast<const ValueDataVariant&>(b);
}

// The listener set of one handle. A notification holds it through a shared pointer, so the set outlives a
// handle destroyed during the notification; `alive` then tells the notification to stop.
struct Value::ValueSource::Registration {
    std::mutex mutex;
    std::set<Value::Listener*> listeners;
    bool alive = true;
};

namespace {

using Registration = Value::ValueSource::Registration;

// Calls the listeners of one handle's registration with a temporary handle on `source`. Before each call
// it checks that the handle still lives and still holds that listener.
void notifyRegistration(const std::shared_ptr<Registration>& registration,
                        const std::shared_ptr<Value::ValueSource>& source)
{
    // A null source, as after a move, has nothing to notify.
    if (!source)
        return;
    std::vector<Value::Listener*> snapshot;
    {
        std::lock_guard lock(registration->mutex);
        if (!registration->alive)
            return;
        // The set is copied under the lock so that listeners can add or remove listeners without
        // deadlocking.
        snapshot.assign(registration->listeners.begin(), registration->listeners.end());
    }
    if (snapshot.empty())
        return;
    // The temporary handle has no listeners, so it never registers with the source.
    Value temporary(source);
    for (Value::Listener* listener : snapshot) {
        {
            std::lock_guard lock(registration->mutex);
            // A listener removed, or a handle destroyed, by an earlier call in this loop is
            // skipped.
            if (!registration->alive || registration->listeners.count(listener) == 0)
                continue;
        }
        listener->valueChanged(temporary);
    }
}

} // namespace

// ---- ValueSource ----

void Value::ValueSource::registerHandle(const Value* handle, const std::shared_ptr<Registration>& registration)
{
    std::lock_guard lock(registryMutex);
    // Assigning replaces any earlier record kept for the same address.
    valuesWithListeners[handle] = registration;
}

void Value::ValueSource::unregisterHandle(const Value* handle)
{
    std::lock_guard lock(registryMutex);
    valuesWithListeners.erase(handle);
}

bool Value::ValueSource::hasRegisteredHandle(const Value& handle) const
{
    std::lock_guard lock(registryMutex);
    return valuesWithListeners.count(&handle) != 0;
}

std::size_t Value::ValueSource::numRegisteredHandles() const
{
    std::lock_guard lock(registryMutex);
    return valuesWithListeners.size();
}

void Value::ValueSource::sendChangeMessage()
{
    // Keeps this source alive even if a listener drops the last handle on it.
    std::shared_ptr<ValueSource> self = shared_from_this();

    std::vector<std::pair<const Value*, std::weak_ptr<Registration>>> snapshot;
    {
        std::lock_guard lock(registryMutex);
        snapshot.assign(valuesWithListeners.begin(), valuesWithListeners.end());
    }
    // The registry mutex is not held here while a registration mutex is taken. Elsewhere a
    // registration mutex may be held while the registry mutex is taken, never the reverse.
    for (auto& [handle, weakRegistration] : snapshot) {
        std::shared_ptr<Registration> registration;
        {
            // Re-check: an earlier listener may have destroyed or re-pointed this handle.
            std::lock_guard lock(registryMutex);
            auto it = valuesWithListeners.find(handle);
            if (it == valuesWithListeners.end())
                continue;
            registration = it->second.lock();
            // Comparing the snapshot's record with the current one skips a handle that was
            // destroyed and replaced by another handle registered at the same address.
            if (!registration || registration != weakRegistration.lock())
                continue;
        }
        notifyRegistration(registration, self);
    }
}

// ---- SimpleValueSource ----

ValueData SimpleValueSource::getValue() const
{
    std::lock_guard lock(valueMutex);
    return value;
}

void SimpleValueSource::setValue(const ValueData& newValue)
{
    {
        std::lock_guard lock(valueMutex);
        // Equal payloads send nothing. A NaN never equals itself, so setting a NaN always
        // notifies.
        if (value == newValue)
            return;
        value = newValue;
    }
    // Sent after the lock is released, so listeners may call getValue or setValue on this source.
    sendChangeMessage();
}

// ---- Value ----

Value::Value() : Value(std::make_shared<SimpleValueSource>()) {}

// Every handle gets its own empty record and is not registered until it gains a listener.
Value::Value(std::shared_ptr<ValueSource> s)
    : source(std::move(s)), registration(std::make_shared<ValueSource::Registration>())
{
}

Value::Value(const Value& other) : Value(other.source) {}

// The other keeps its listeners but loses its source, so it is unregistered now and cannot
// re-register later.
Value::Value(Value&& other) noexcept : registration(std::make_shared<ValueSource::Registration>())
{
    std::lock_guard lock(other.registration->mutex);
    if (other.source && !other.registration->listeners.empty())
        other.source->unregisterHandle(&other);
    source = std::move(other.source);
}

Value::~Value()
{
    // Clearing `alive` stops any notification still holding this record from calling these
    // listeners after the handle is gone.
    std::lock_guard lock(registration->mutex);
    registration->alive = false;
    if (source && !registration->listeners.empty())
        source->unregisterHandle(this);
}

ValueData Value::getValue() const
{
    return source ? source->getValue() : ValueData();
}

void Value::setValue(const ValueData& newValue)
{
    if (source)
        source->setValue(newValue);
}

bool Value::refersToSameSourceAs(const Value& other) const
{
    return source == other.source;
}

void Value::referTo(const Value& other)
{
    if (refersToSameSourceAs(other))
        return;
    {
        std::lock_guard lock(registration->mutex);
        // The registration moves from the old source to the new one only when this handle has
        // listeners, because only then is it registered.
        if (!registration->listeners.empty()) {
            if (source)
                source->unregisterHandle(this);
            if (other.source)
                other.source->registerHandle(this, registration);
        }
        source = other.source;
    }
    // Called after the lock is released, because listeners may touch this handle.
    callListeners();
}

void Value::addListener(Listener* listener)
{
    if (!listener)
        return;
    std::lock_guard lock(registration->mutex);
    // The first listener registers this handle with the source.
    if (registration->listeners.empty() && source)
        source->registerHandle(this, registration);
    registration->listeners.insert(listener);
}

void Value::removeListener(Listener* listener)
{
    std::lock_guard lock(registration->mutex);
    if (registration->listeners.erase(listener) == 0)
        return;
    // Removing the last listener unregisters the handle, so the source stops notifying it.
    if (registration->listeners.empty() && source)
        source->unregisterHandle(this);
}

std::size_t Value::getNumListeners() const
{
    std::lock_guard lock(registration->mutex);
    return registration->listeners.size();
}

void Value::callListeners()
{
    // Copies: a listener may destroy this handle while it runs.
    const std::shared_ptr<ValueSource::Registration> keptRegistration = registration;
    const std::shared_ptr<ValueSource> keptSource = source;
    notifyRegistration(keptRegistration, keptSource);
}

} // namespace hqz
