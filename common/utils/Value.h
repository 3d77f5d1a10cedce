#pragma once
// Observable values: a payload (ValueData), a shared holder of one payload (Value::ValueSource) and cheap
// handles on a holder (Value) that each carry their own listeners.
//
// Threads: a value is set on whatever thread calls setValue, and its listeners run on that thread inside
// the call. Listener registries are guarded by mutexes that are never held while a listener runs, so a
// listener may add or remove listeners, re-point handles, set values or destroy handles. A handle that is
// destroyed or loses a listener while a notification is running is not called for it afterwards.
// Handles never own their listeners: a listener must outlive its registration (remove it, or destroy the
// handle, before the listener dies).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace hqz {

struct ValueData;

// The elements of an array payload. They are never changed in place (a changed array is a new array), so
// copies share one list of elements: copying a tree, or reading a property, copies no element. An array of
// numbers only may be held packed (8 bytes a number): its elements as payloads are made on the first call
// of elements(), once, and kept. Sharing is safe across threads; a copy behaves as a deep copy would.
class ValueArray {
public:
    ValueArray() = default;
    explicit ValueArray(std::vector<ValueData> elements);
    // A packed array of numbers.
    explicit ValueArray(std::vector<double> numbers);

    std::size_t size() const;
    const std::vector<ValueData>& elements() const;
    // Whether the array is held packed; its numbers then, without making payloads of them (else empty).
    bool isPacked() const;
    const std::vector<double>& packedNumbers() const;
    // Whether every element is of that kind (true for an empty array).
    bool allOfKind(int kind) const;
    // Element by element (an array holding a NaN never equals itself, as the NaN does not).
    friend bool operator==(const ValueArray& a, const ValueArray& b);

private:
    struct Shared;
    // Null for an empty array.
    std::shared_ptr<const Shared> shared;
};

using ValueDataVariant = std::variant<std::monostate, bool, std::int32_t, double, std::string, ValueArray>;

// The payload of every value and tree property. Kind indices (also written by the archives):
// 0 empty, 1 bool, 2 int, 3 double, 4 string, 5 array. Copies behave as deep copies: strings are copied,
// arrays share their elements, which nothing changes in place.
// Equality: same kind and same contents; doubles compare as IEEE numbers (a NaN equals nothing, itself
// included); an int never equals a double. Reading the wrong kind throws std::bad_variant_access.
struct ValueData : ValueDataVariant {
    enum Kind : int { Empty = 0, Bool = 1, Int = 2, Double = 3, String = 4, Array = 5 };

    ValueData() = default;
    ValueData(bool b) : ValueDataVariant(b) {}
    ValueData(std::int32_t i) : ValueDataVariant(i) {}
    ValueData(double d) : ValueDataVariant(d) {}
    ValueData(std::string s) : ValueDataVariant(std::move(s)) {}
    ValueData(const char* s) : ValueDataVariant(std::string(s)) {}
    ValueData(std::vector<ValueData> a) : ValueDataVariant(ValueArray(std::move(a))) {}
    explicit ValueData(ValueArray a) : ValueDataVariant(std::move(a)) {}

    int kind() const { return static_cast<int>(index()); }
    bool isEmpty() const { return kind() == Empty; }

    bool getBool() const { return std::get<bool>(*this); }
    std::int32_t getInt() const { return std::get<std::int32_t>(*this); }
    double getDouble() const { return std::get<double>(*this); }
    const std::string& getString() const { return std::get<std::string>(*this); }
    const std::vector<ValueData>& getArray() const { return std::get<ValueArray>(*this).elements(); }
    const ValueArray& getValueArray() const { return std::get<ValueArray>(*this); }

    friend bool operator==(const ValueData& a, const ValueData& b);
    friend bool operator!=(const ValueData& a, const ValueData& b) { return !(a == b); }
};

class Value {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The value may have changed. `value` is a temporary handle on the same source, not the handle
        // the listener was added to; read or set the payload through it.
        virtual void valueChanged(Value& value) = 0;
    };

    // The shared holder of one payload. It knows the handles on it that have listeners and calls them
    // when the payload changes. Always owned through std::shared_ptr (sources are created with
    // std::make_shared), so that it can hand out shared pointers to itself.
    class ValueSource : public std::enable_shared_from_this<ValueSource> {
    public:
        virtual ~ValueSource() = default;
        virtual ValueData getValue() const = 0;
        virtual void setValue(const ValueData& newValue) = 0;

        // Calls the listeners of every handle on this source that has listeners, on the calling thread.
        void sendChangeMessage();

        // For inspection: whether the handle is registered here (it has listeners), and how many are.
        bool hasRegisteredHandle(const Value& handle) const;
        std::size_t numRegisteredHandles() const;

        // One handle's listener set (internal to the value classes).
        struct Registration;

    private:
        friend class Value;
        void registerHandle(const Value* handle, const std::shared_ptr<Registration>& registration);
        void unregisterHandle(const Value* handle);

        mutable std::mutex registryMutex;
        // The handles on this source that have listeners, ordered by address.
        std::map<const Value*, std::weak_ptr<Registration>> valuesWithListeners;
    };

    // A new handle on a new SimpleValueSource holding the empty payload.
    Value();
    // A handle on an existing source (must not be null).
    explicit Value(std::shared_ptr<ValueSource> source);
    // Shares the other's source; starts without listeners.
    Value(const Value& other);
    // Takes over the other's source (the other is left without one). Listeners stay with the other handle,
    // which is unregistered from the source; the new handle starts without listeners.
    Value(Value&& other) noexcept;
    Value& operator=(const Value&) = delete;
    Value& operator=(Value&&) = delete;
    ~Value();

    ValueData getValue() const;
    void setValue(const ValueData& newValue);

    bool refersToSameSourceAs(const Value& other) const;
    // Makes this handle share the other's source and then calls this handle's listeners (even when the
    // payloads are equal). Nothing happens when both already share one source.
    void referTo(const Value& other);

    // Null is ignored; adding a listener twice keeps one entry.
    void addListener(Listener* listener);
    // Forgets the listener; an unknown or null pointer is ignored.
    void removeListener(Listener* listener);
    std::size_t getNumListeners() const;

    // Tells every listener of this handle that the value may have changed.
    void callListeners();

    // The source this handle refers to; null after it was moved from.
    const std::shared_ptr<ValueSource>& getValueSource() const { return source; }

private:
    std::shared_ptr<ValueSource> source;
    // The listener set lives in a record that outlives the handle while a notification holds it, so a
    // notification never touches a destroyed handle.
    std::shared_ptr<ValueSource::Registration> registration;
};

// The plain value source: holds its payload and notifies only when a new payload differs.
class SimpleValueSource : public Value::ValueSource {
public:
    SimpleValueSource() = default;
    explicit SimpleValueSource(ValueData initial) : value(std::move(initial)) {}

    ValueData getValue() const override;
    void setValue(const ValueData& newValue) override;

private:
    mutable std::mutex valueMutex;
    ValueData value;
};

} // namespace hqz
