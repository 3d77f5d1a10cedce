#pragma once
// The plug-in object's parameters, note expressions and keyswitches.
//
// Each parameter keeps its normalised value (0..1) and its plain value (the format applied), written
// together as one atomic pair, and an optional pointer to the member that the audio path reads. Any thread
// may set a value; the audio thread sees the change only when it flushes at the start of its next block,
// which copies each changed plain value into the bound member once.
//
// Hand-over: a setter marks the parameter "queued" and, when it was not queued yet, pushes its index into
// a lock-free ring; a drain (any thread) moves queued indices into the changed bitset; a flush applies the
// set bits. Each parameter sits in the ring at most once, so the ring never fills up and a setter never
// retries or waits.
//
// Threads:
// - add*/setParameterName/setParameterDefaultValue: only while the object is being set up (init), before
//   any other thread uses it. Adding allocates.
// - set*/get*/isEditing/text operations: any thread; setters and getters never lock or allocate (text
//   operations allocate and stay off the audio thread).
// - drain: any thread. flush/flushOne: only by the holder of the processing lock (the audio thread inside
//   process, or a thread that locked it), because they write the bound members.
// Indices from outside are always checked: an invalid one gets the neutral answer and changes nothing.
// NaN never becomes a value.

#include "common/utils/BoundedMpmcQueue.h"
#include "toolkit_multiwindow/ParameterFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Toolkit {

struct ParameterRecord {
    int hostIndex = 0;
    std::string id;
    std::string name;
    std::shared_ptr<PluginUtility::ParameterFormat> format; // never null
    std::atomic<float> defaultValue{0.0f};                     // normalised
    float* boundValue = nullptr;                               // member that receives the plain value
    bool* changedFlag = nullptr;                               // set when a flush changes *boundValue
    std::atomic<std::uint64_t> values{0};                      // normalised (low half) and plain (high half)
    std::atomic<int> editCount{0};                             // open edit gestures, never below 0
    std::atomic<bool> queued{false};                           // index waiting in the ring
    bool automatable = true;

    float value() const;
    float plainValue() const;
};

struct NoteExpression {
    std::string title;
    std::string shortTitle;
    std::string units;
    float defaultValue = 0.0f;
    int flags = 0;
    std::shared_ptr<PluginUtility::ParameterFormat> format;
};

struct Keyswitch {
    int id = 0;
    std::string title;
    std::string shortTitle;
    int keyswitchMin = 0;
    int keyswitchMax = 0;
};

class ParameterTable {
public:
    static constexpr int kRingCapacity = 16384;
    static constexpr int kMaxParameters = kRingCapacity; // every parameter fits in the ring at once
    static constexpr int kMaxHostIndex = 1 << 20;

    ParameterTable();
    ParameterTable(const ParameterTable&) = delete;
    ParameterTable& operator=(const ParameterTable&) = delete;

    // Returns the new index. hostIndex -1 takes the next automatic host index. Throws
    // std::invalid_argument for a null id or a host index outside -1..kMaxHostIndex, std::length_error
    // beyond kMaxParameters parameters. A repeated id names the newest parameter from then on.
    int add(const char* id, const char* name, std::shared_ptr<PluginUtility::ParameterFormat> format,
            float defaultPlain, float* boundValue, bool* changedFlag, bool automatable, int hostIndex = -1);

    int count() const { return static_cast<int>(records.size()); }
    bool isValid(int index) const { return index >= 0 && index < count(); }
    const ParameterRecord* record(int index) const { return isValid(index) ? records[index].get() : nullptr; }

    // Value setters return true when the record changed (the caller then notifies code 2). A value equal
    // to the stored one, NaN and an invalid index change nothing.
    bool setValue(int index, float normalised);
    bool setMappedValue(int index, float plain);
    float value(int index) const;       // 0 when invalid
    float mappedValue(int index) const; // 0 when invalid
    // Returns true when a gesture began or the last open one ended (the caller then notifies code 1).
    bool setEditing(int index, bool editing);
    bool isEditing(int index) const;

    const char* id(int index) const;   // "" when invalid
    const char* name(int index) const; // "" when invalid
    int indexOf(const char* id) const; // -1 when unknown
    float defaultValue(int index) const;
    bool isAutomatable(int index) const;
    int hostIndex(int index) const;                // -1 when invalid
    int indexFromHostIndex(int hostIndex) const;   // -1 when no parameter has it
    std::shared_ptr<PluginUtility::ParameterFormat> format(int index) const; // empty when invalid
    void setName(int index, const std::string& name);
    void setDefaultValue(int index, float normalised);

    float valueFromText(int index, const char* text) const; // -1 when invalid
    const char* displaySuffix(int index) const;             // "" when invalid

    void drain();
    void flush();
    void flushOne(int index);

    // Note expressions, by position in order of addition (slots 58-63) or by type id (slots 64-65).
    void addNoteExpression(int typeId, const char* title, const char* shortTitle, const char* units,
                           float defaultValue, int flags, std::shared_ptr<PluginUtility::ParameterFormat> format);
    int noteExpressionCount() const { return static_cast<int>(noteExpressionOrder.size()); }
    const NoteExpression* noteExpressionAt(int position) const;
    int noteExpressionId(int position) const;
    const NoteExpression* noteExpressionById(int typeId) const;

    void addKeyswitch(int id, const char* title, const char* shortTitle, int keyswitchMin, int keyswitchMax);
    int keyswitchCount() const { return static_cast<int>(keyswitches.size()); }
    const Keyswitch* keyswitchAt(int position) const;

private:
    void store(ParameterRecord& r, float normalised, float plain);
    void queue(int index);
    void apply(int index);

    std::vector<std::unique_ptr<ParameterRecord>> records;
    hqz::BoundedMpmcQueue<int> changedRing;
    std::array<std::atomic<std::uint64_t>, kMaxParameters / 64> changedBits{}; // bit i: parameter i changed
    std::unordered_map<std::string, int> idToIndex;
    std::vector<int> hostIndexToIndex;
    int nextHostIndex = 0;
    std::map<int, NoteExpression> noteExpressions;
    std::vector<int> noteExpressionOrder;
    std::vector<Keyswitch> keyswitches;
};

} // namespace Toolkit
