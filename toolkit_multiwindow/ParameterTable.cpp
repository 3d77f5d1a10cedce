/*
 * Implements the parameter table. `add` builds a record and the id and host-index lookups. The
 * setters publish a packed value pair and queue the index; the processing side's `flush` then
 * drains the ring into the changed bitset and writes each flagged plain value into its bound
 * member. Setters, `drain` and `flush` share each record's `values` and `queued` fields and the
 * `changedBits` words, so a setter's value reaches the bound member only after a later `flush` or
 * `flushOne`. Note expressions and keyswitches are separate lists filled alongside.
 */
#include "toolkit_multiwindow/ParameterTable.h"

#include "toolkit_multiwindow/FloatingPointGuard.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace Toolkit {

namespace {

// Normalised goes in the low 32 bits and plain in the high 32 bits, so one 64-bit atomic store
// publishes both and a reader never mixes halves from different sets; normalised 1.0f (0x3F800000)
// with plain 0.0f packs to 0x000000003F800000.
std::uint64_t pack(float normalised, float plain)
{
    return std::uint64_t{std::bit_cast<std::uint32_t>(normalised)} |
           (std::uint64_t{std::bit_cast<std::uint32_t>(plain)} << 32);
}

// NaN fails both comparisons and would pass through unchanged, which is why setValue rejects NaN
// before calling this.
float clampUnit(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

} // namespace

// The acquire load pairs with the release store in store(); the low half is the normalised value.
float ParameterRecord::value() const
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(values.load(std::memory_order_acquire)));
}

// Shifting by 32 drops the normalised half, leaving the plain value's bits.
float ParameterRecord::plainValue() const
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(values.load(std::memory_order_acquire) >> 32));
}

// The ring holds kRingCapacity indices, equal to kMaxParameters; with the queued flag keeping each
// index in it at most once, it cannot overflow.
ParameterTable::ParameterTable() : changedRing(kRingCapacity) { idToIndex.reserve(16); }

int ParameterTable::add(const char* id, const char* name, std::shared_ptr<PluginUtility::ParameterFormat> format,
                        float defaultPlain, float* boundValue, bool* changedFlag, bool automatable, int hostIndex)
{
    // All three checks run before anything is modified, so a throwing add leaves the table as it
    // was.
    if (id == nullptr)
        throw std::invalid_argument("Parameter id cannot be null");
    if (hostIndex < -1 || hostIndex > kMaxHostIndex)
        throw std::invalid_argument("Parameter host index out of range");
    if (count() >= kMaxParameters)
        throw std::length_error("Too many parameters");

    auto r = std::make_unique<ParameterRecord>();
    const int index = count();
    if (hostIndex == -1)
        hostIndex = nextHostIndex++;
    // Growing fills the new slots with -1, so unused host indices answer -1; host index 5 on an
    // empty vector gives size 6 with slots 0..4 at -1.
    if (static_cast<std::size_t>(hostIndex) >= hostIndexToIndex.size())
        hostIndexToIndex.resize(static_cast<std::size_t>(hostIndex) + 1, -1);

    r->hostIndex = hostIndex;
    r->id = id;
    r->name = name ? name : "";
    // Substituting the base format keeps format non-null, which every later call relies on without
    // checking.
    r->format = format ? std::move(format) : std::make_shared<PluginUtility::ParameterFormat>();
    FloatingPointGuard guard;
    r->defaultValue = r->format->unmapValue(defaultPlain);
    float plain = defaultPlain;
    float normalised = r->defaultValue;
    // A bound member's current content, clamped, becomes the starting value instead of
    // defaultPlain; defaultValue still comes from defaultPlain.
    if (boundValue != nullptr) {
        plain = r->format->clampMappedValue(*boundValue);
        normalised = r->format->unmapValue(plain);
    }
    // A NaN normalised value is stored as 0, while the plain half keeps what was computed.
    r->values = pack(std::isnan(normalised) ? 0.0f : normalised, plain);
    r->boundValue = boundValue;
    r->changedFlag = changedFlag;
    r->automatable = automatable;

    idToIndex.insert_or_assign(r->id, index);
    hostIndexToIndex[static_cast<std::size_t>(hostIndex)] = index;
    records.push_back(std::move(r));
    return index;
}

void ParameterTable::store(ParameterRecord& r, float normalised, float plain)
{
    r.values.store(pack(normalised, plain), std::memory_order_release);
}

bool ParameterTable::setValue(int index, float normalised)
{
    if (!isValid(index) || std::isnan(normalised))
        return false;
    ParameterRecord& r = *records[static_cast<std::size_t>(index)];
    // The comparison uses the unclamped input: with 1.0 stored, setValue(1.5) passes here, clamps
    // to 1.0, stores and queues, and returns true.
    if (normalised == r.value())
        return false;
    {
        FloatingPointGuard guard;
        const float value = clampUnit(normalised);
        const float plain = r.format->mapValue(value);
        // A NaN from the format leaves the record untouched and queues nothing.
        if (std::isnan(plain))
            return false;
        store(r, value, plain);
    }
    queue(index);
    return true;
}

bool ParameterTable::setMappedValue(int index, float plain)
{
    if (!isValid(index) || std::isnan(plain))
        return false;
    ParameterRecord& r = *records[static_cast<std::size_t>(index)];
    // As in setValue, the comparison is made before clamping, so an out-of-range plain value is
    // not equal here even if it clamps to the stored one.
    if (plain == r.plainValue())
        return false;
    {
        FloatingPointGuard guard;
        // The normalised half is derived from the clamped plain value, so the two halves of the
        // pair always describe the same value.
        const float clamped = r.format->clampMappedValue(plain);
        const float value = r.format->unmapValue(clamped);
        if (std::isnan(clamped) || std::isnan(value))
            return false;
        store(r, value, clamped);
    }
    queue(index);
    return true;
}

void ParameterTable::queue(int index)
{
    ParameterRecord& r = *records[static_cast<std::size_t>(index)];
    // The exchange orders the value store before the drain that clears the flag again.
    if (!r.queued.exchange(true, std::memory_order_acq_rel)) {
        if (!changedRing.tryEnqueue(index))
            r.queued.store(false, std::memory_order_release); // cannot happen: one cell per parameter
    }
}

float ParameterTable::value(int index) const { return isValid(index) ? records[index]->value() : 0.0f; }
float ParameterTable::mappedValue(int index) const { return isValid(index) ? records[index]->plainValue() : 0.0f; }

bool ParameterTable::setEditing(int index, bool editing)
{
    if (!isValid(index))
        return false;
    auto& count = records[static_cast<std::size_t>(index)]->editCount;
    // compare_exchange_weak reloads before on failure, so after is recomputed each try; the count
    // saturates at INT32_MAX and floors at 0. Only 0→1 and 1→0 return true, so ending a gesture at
    // count 2 returns false, and so does ending with none open.
    int before = count.load();
    int after;
    do {
        after = editing ? (before < INT32_MAX ? before + 1 : before) : (before > 0 ? before - 1 : 0);
    } while (!count.compare_exchange_weak(before, after));
    return (before == 0) != (after == 0);
}

bool ParameterTable::isEditing(int index) const { return isValid(index) && records[index]->editCount.load() > 0; }

const char* ParameterTable::id(int index) const { return isValid(index) ? records[index]->id.c_str() : ""; }
const char* ParameterTable::name(int index) const { return isValid(index) ? records[index]->name.c_str() : ""; }

int ParameterTable::indexOf(const char* id) const
{
    if (id == nullptr)
        return -1;
    const auto it = idToIndex.find(id);
    return it == idToIndex.end() ? -1 : it->second;
}

float ParameterTable::defaultValue(int index) const { return isValid(index) ? records[index]->defaultValue.load() : 0.0f; }
bool ParameterTable::isAutomatable(int index) const { return isValid(index) && records[index]->automatable; }
int ParameterTable::hostIndex(int index) const { return isValid(index) ? records[index]->hostIndex : -1; }

int ParameterTable::indexFromHostIndex(int hostIndex) const
{
    // Host indices never added, inside or past the vector, give -1.
    if (hostIndex < 0 || static_cast<std::size_t>(hostIndex) >= hostIndexToIndex.size())
        return -1;
    return hostIndexToIndex[static_cast<std::size_t>(hostIndex)];
}

std::shared_ptr<PluginUtility::ParameterFormat> ParameterTable::format(int index) const
{
    return isValid(index) ? records[index]->format : nullptr;
}

void ParameterTable::setName(int index, const std::string& name)
{
    if (isValid(index))
        records[index]->name = name;
}

void ParameterTable::setDefaultValue(int index, float normalised)
{
    if (isValid(index) && !std::isnan(normalised))
        records[index]->defaultValue = normalised;
}

float ParameterTable::valueFromText(int index, const char* text) const
{
    // This -1 equals kUnreadable, so the answer alone does not tell an invalid index from
    // unreadable text.
    if (!isValid(index))
        return -1.0f;
    FloatingPointGuard guard;
    // Null text is read as the empty string.
    return records[index]->format->fromEditString(text ? text : "");
}

const char* ParameterTable::displaySuffix(int index) const
{
    return isValid(index) ? records[index]->format->displaySuffix() : "";
}

void ParameterTable::drain()
{
    int index;
    // The loop runs until the ring is empty, including indices queued while it runs; invalid
    // indices are dropped.
    while (changedRing.tryDequeue(index)) {
        if (!isValid(index))
            continue;
        // Clearing the flag before the flush reads the value: a change made after this point queues again.
        records[static_cast<std::size_t>(index)]->queued.exchange(false, std::memory_order_acq_rel);
        // Word index/64 and bit index%64: parameter 130 sets bit 2 of word 2.
        changedBits[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t{1} << (index % 64),
                                                                   std::memory_order_relaxed);
    }
}

void ParameterTable::apply(int index)
{
    ParameterRecord& r = *records[static_cast<std::size_t>(index)];
    // An unbound parameter has nothing to write; flush has already cleared its bit.
    if (r.boundValue == nullptr)
        return;
    const float plain = r.plainValue();
    // Without a changedFlag the member is written unconditionally; with one, only a differing
    // value is written and flagged.
    if (r.changedFlag == nullptr) {
        *r.boundValue = plain;
    } else if (*r.boundValue != plain) { // also true when either side is NaN
        *r.boundValue = plain;
        *r.changedFlag = true;
    }
}

void ParameterTable::flush()
{
    FloatingPointGuard guard;
    drain();
    // The word count is rounded up: 65 records scan 2 words.
    const std::size_t words = (records.size() + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) {
        // The relaxed load lets empty words be skipped without an exchange.
        if (changedBits[w].load(std::memory_order_relaxed) == 0)
            continue;
        // bits &= bits - 1 clears the lowest set bit and countr_zero gives its position, so 0b1010
        // in word w applies w*64+1, then w*64+3.
        for (std::uint64_t bits = changedBits[w].exchange(0, std::memory_order_relaxed); bits != 0; bits &= bits - 1)
            apply(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
}

void ParameterTable::flushOne(int index)
{
    // The drain moves every queued index into the bitset, but only this index is applied; the
    // other bits stay set for the next flush.
    drain();
    if (!isValid(index))
        return;
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    // fetch_and clears the bit and returns the previous word, so apply runs only if this parameter
    // had been marked.
    if (changedBits[static_cast<std::size_t>(index) / 64].fetch_and(~bit, std::memory_order_relaxed) & bit)
        apply(index);
}

void ParameterTable::addNoteExpression(int typeId, const char* title, const char* shortTitle, const char* units,
                                       float defaultValue, int flags,
                                       std::shared_ptr<PluginUtility::ParameterFormat> format)
{
    // Without a format, type id 0 gets a dB gain format over gains 0..4, 1 gets pan, 2 gets a
    // linear ±120 " st" format, and any other id gets the base format.
    if (!format) {
        switch (typeId) {
        case 0: format = std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.0f, 4.0f, 2); break;
        case 1: format = std::make_shared<PluginUtility::PanParameterFormat>(); break;
        case 2:
            format = std::make_shared<PluginUtility::LinearParameterFormat>(-120.0f, 120.0f, 2, true, false, " st");
            break;
        default: format = std::make_shared<PluginUtility::ParameterFormat>(); break;
        }
    }
    // operator[] creates or overwrites the entry, yet the order list is appended every time, so a
    // repeated type id takes two positions that both resolve to the newest entry.
    NoteExpression& e = noteExpressions[typeId];
    e.title = title ? title : "";
    e.shortTitle = shortTitle ? shortTitle : "";
    e.units = units ? units : "";
    e.defaultValue = defaultValue;
    e.flags = flags;
    e.format = std::move(format);
    noteExpressionOrder.push_back(typeId);
}

int ParameterTable::noteExpressionId(int position) const
{
    return (position >= 0 && position < noteExpressionCount()) ? noteExpressionOrder[static_cast<std::size_t>(position)]
                                                              : -1;
}

const NoteExpression* ParameterTable::noteExpressionAt(int position) const
{
    // Position maps to a type id through the order list, then to the entry by id.
    return position >= 0 && position < noteExpressionCount() ? noteExpressionById(noteExpressionId(position)) : nullptr;
}

const NoteExpression* ParameterTable::noteExpressionById(int typeId) const
{
    const auto it = noteExpressions.find(typeId);
    return it == noteExpressions.end() ? nullptr : &it->second;
}

void ParameterTable::addKeyswitch(int id, const char* title, const char* shortTitle, int keyswitchMin, int keyswitchMax)
{
    // Keyswitches are kept in order of addition, and repeated ids are kept as separate entries.
    keyswitches.push_back(Keyswitch{id, title ? title : "", shortTitle ? shortTitle : "", keyswitchMin, keyswitchMax});
}

const Keyswitch* ParameterTable::keyswitchAt(int position) const
{
    // Positions outside 0..keyswitchCount()-1 answer null.
    return position >= 0 && position < keyswitchCount() ? &keyswitches[static_cast<std::size_t>(position)] : nullptr;
}

} // namespace Toolkit
