#pragma once
// Archived forms of value trees and payloads, through cereal: a compact binary form (written and read)
// and a JSON form (read only).
//
// Binary form (little-endian, no padding, names or versions): bool = 1 byte; size = u64; string = size +
// bytes. Tree = valid bool, then (when valid) type string, property count + (name string, ValueData)
// pairs in ascending byte order of the names, child count + child Trees. ValueData = i32 kind index, then
// nothing / 1 byte / i32 / f64 / string / (count + ValueData...) for kinds 0-5.
// JSON form: the document's first member (or element) is a tree record {"valid", "type", "properties":
// [{"key", "value": ValueData}], "children": [tree records]}; a ValueData record is
// {"vectorType": {"index": 0-5, "data": ...}}. Members are looked up by name.
//
// Archives come from outside (host state, presets): reading checks every count and length against the
// bytes that remain before it allocates for them (counts are read item by item when the remaining length
// is unknown), bounds nesting to kMaxArchiveNestingDepth trees and arrays, and throws cereal::Exception
// (a std::runtime_error) with a clear text on malformed input. Loading builds a new node; the handle's
// listeners are not told. Only the whole-text functions below also bound the JSON document's nesting
// before it is parsed: prefer them for outside input.
//
// The cereal hooks (save/load) are found by cereal through argument-dependent lookup, so `ar(tree)` works
// in the archives named here. Do not include cereal/types/variant.hpp next to them: ValueData is a
// std::variant and would get two serialisations.

#include "common/utils/ValueTree.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
class JSONInputArchive;
} // namespace cereal

namespace hqz {

inline constexpr int kMaxArchiveNestingDepth = 128;

void save(cereal::BinaryOutputArchive& archive, const ValueTree& tree);
void load(cereal::BinaryInputArchive& archive, ValueTree& tree);
void load(cereal::JSONInputArchive& archive, ValueTree& tree);

void save(cereal::BinaryOutputArchive& archive, const ValueData& value);
// A failed read leaves `value` as it was.
void load(cereal::BinaryInputArchive& archive, ValueData& value);
void load(cereal::JSONInputArchive& archive, ValueData& value);

namespace ValueTreeArchive {

// Bounds on what reading one archive may build, checked as it is read, before each node, property, payload
// or text is made; passing one throws cereal::Exception naming it ("Archive holds more than N nodes").
struct Limits {
    std::uint64_t maxNodes = std::numeric_limits<std::uint64_t>::max();      // tree nodes
    std::uint64_t maxProperties = std::numeric_limits<std::uint64_t>::max(); // properties of all nodes
    std::uint64_t maxValues = std::numeric_limits<std::uint64_t>::max();     // payloads, array elements included
    std::uint64_t maxTextBytes = std::numeric_limits<std::uint64_t>::max();  // types, names and texts together
};

// The binary form of a tree.
std::string toBinary(const ValueTree& tree);
// Reads a tree from the whole byte string; trailing bytes are ignored.
ValueTree fromBinary(std::string_view bytes, const Limits& limits = {});
// Reads a tree from a JSON document (its first member or element).
ValueTree fromJson(std::string_view text, const Limits& limits = {});

// Standard base64 decoding of whole four-character groups; '=' is padding of the last group only.
// Decoding stops at the first character that breaks these rules and keeps what was decoded before it.
std::string decodeBase64(const std::string& text);
// Whether decodeBase64 reads the whole text: whole groups of the 64 characters, '=' only as the one or
// two last characters.
bool isBase64(std::string_view text);

} // namespace ValueTreeArchive

} // namespace hqz
