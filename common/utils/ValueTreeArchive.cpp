/*
 * Writes value trees and payloads to the binary form, and reads them back from the binary or JSON
 * form. Writing walks the tree depth first through writeTree and writeValue. Reading goes through
 * BinaryReader or JsonReader, which share checkDepth and keep one Budget for each read. Both hand
 * every finished record to ValueTreeArchiveReader, which builds the node and points the target
 * handle at it. A record is read in full, children included, before its node is made, so a read
 * that throws leaves the target handle as it was. The cereal hooks pass no byte count and default
 * limits; the whole-text functions pass both.
 */
#include "common/utils/ValueTreeArchive.h"

// The JSON archive must come first: it makes rapidjson's assertions throw.
#include <cereal/archives/json.hpp>
#include <cereal/archives/binary.hpp>
#include <cereal/external/base64.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>

namespace hqz {

// writeScalar and readScalar copy a value's native bytes as they are, so the stated little-endian
// form holds only on little-endian hosts.
static_assert(std::endian::native == std::endian::little, "the binary form is little-endian");

namespace {

// Thrown by both readers for any kind index outside the six kinds, including the -1 that
// JsonReader starts with.
constexpr const char* kBadIndex = "Invalid 'index' selector when deserializing std::variant";
// Smallest encodings, used to check counts against the bytes that remain.
constexpr std::uint64_t kMinTreeBytes = 1;                      // valid = false
// An Empty payload is just its i32 kind index: 4 bytes.
constexpr std::uint64_t kMinValueBytes = 4;                     // kind index of an empty payload
// An empty name is its u64 length alone (8 bytes), then an Empty payload (4 bytes): 12 bytes. With
// 100 bytes left, at most 100 / 12 = 8 properties can fit.
constexpr std::uint64_t kMinPropertyBytes = 8 + kMinValueBytes; // empty name + payload

// A read-only stream buffer over memory, so that reading a byte string does not copy it.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(std::string_view bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        // Only the get area is set, so the stream only reads the borrowed bytes. The bytes must
        // outlive the stream.
        setg(begin, begin, begin + bytes.size());
    }
};

// What a read has built so far against its limits.
class Budget {
public:
    explicit Budget(const ValueTreeArchive::Limits& limits) : limits(limits) {}

    // Each call adds n to a running total for the whole read, not for one node.
    void nodes(std::uint64_t n) { take(nodesUsed, limits.maxNodes, n, "nodes"); }
    void properties(std::uint64_t n) { take(propertiesUsed, limits.maxProperties, n, "properties"); }
    void values(std::uint64_t n) { take(valuesUsed, limits.maxValues, n, "values"); }
    void text(std::uint64_t n) { take(textUsed, limits.maxTextBytes, n, "bytes of text"); }

private:
    static void take(std::uint64_t& used, std::uint64_t most, std::uint64_t n, const char* what)
    {
        // Comparing against most - used keeps used + n from overflowing. With most 10 and used 7,
        // n = 4 throws (4 > 3), and n = 3 brings used to exactly 10.
        if (n > most - used)
            throw cereal::Exception("Archive holds more than " + std::to_string(most) + " " + what);
        used += n;
    }

    // A copy, so the caller's Limits may go away while the read runs.
    const ValueTreeArchive::Limits limits;
    std::uint64_t nodesUsed = 0, propertiesUsed = 0, valuesUsed = 0, textUsed = 0;
};

void checkDepth(int depth)
{
    // Depths 0 through 128 pass. A tree's properties are read at the tree's own depth; only child
    // trees and array elements add one.
    if (depth > kMaxArchiveNestingDepth)
        throw cereal::Exception("Archive nests trees or arrays deeper than " +
                                std::to_string(kMaxArchiveNestingDepth) + " levels");
}

// Rejects JSON documents whose objects and arrays nest deeper than a tree record of the allowed depth
// can, before the recursive parser sees them.
void checkJsonNesting(std::string_view text)
{
    // Allows four brackets for each allowed level plus sixteen: 4 * 128 + 16 = 528.
    constexpr int kMaxJsonNesting = 4 * kMaxArchiveNestingDepth + 16;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are skipped. A backslash escapes the next character, so a quote
    // after a backslash does not end the string. Closing brackets only lower the count; matching
    // them is left to the parser.
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonNesting)
                throw cereal::Exception("JSON archive nests deeper than " + std::to_string(kMaxJsonNesting) +
                                        " levels");
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

// ---- writing ----

void writeBytes(cereal::BinaryOutputArchive& ar, const void* data, std::size_t size)
{
    ar.saveBinary(data, static_cast<std::streamsize>(size));
}

template <typename T>
void writeScalar(cereal::BinaryOutputArchive& ar, T value)
{
    writeBytes(ar, &value, sizeof value);
}

void writeString(cereal::BinaryOutputArchive& ar, const std::string& text)
{
    // A string is its u64 byte count followed by its bytes, with no terminator.
    writeScalar<std::uint64_t>(ar, text.size());
    writeBytes(ar, text.data(), text.size());
}

void writeValue(cereal::BinaryOutputArchive& ar, const ValueData& value)
{
    // The kind index is written first for every kind, so a reader can choose the payload layout
    // before reading it.
    writeScalar<std::int32_t>(ar, value.kind());
    switch (value.kind()) {
    case ValueData::Empty:
        break;
    case ValueData::Bool:
        writeScalar<std::uint8_t>(ar, value.getBool() ? 1 : 0);
        break;
    case ValueData::Int:
        writeScalar<std::int32_t>(ar, value.getInt());
        break;
    case ValueData::Double:
        writeScalar<double>(ar, value.getDouble());
        break;
    case ValueData::String:
        writeString(ar, value.getString());
        break;
    case ValueData::Array:
        writeScalar<std::uint64_t>(ar, value.getValueArray().size());
        // A packed array is written as Double-tagged elements, in the same form as an unpacked
        // array of doubles. BinaryReader packs such arrays again when it reads them.
        if (value.getValueArray().isPacked()) {
            for (double number : value.getValueArray().packedNumbers()) {
                writeScalar<std::int32_t>(ar, ValueData::Double);
                writeScalar<double>(ar, number);
            }
            break;
        }
        for (const ValueData& element : value.getArray())
            writeValue(ar, element);
        break;
    }
}

void writeTree(cereal::BinaryOutputArchive& ar, const ValueTree& tree)
{
    // An invalid tree is the single byte 0, with nothing after it.
    writeScalar<std::uint8_t>(ar, tree.isValid() ? 1 : 0);
    if (!tree.isValid())
        return;
    const auto& node = *tree.getSharedObject();
    writeString(ar, node.type);
    // The property map is ordered by name bytes; each payload is read through its source.
    writeScalar<std::uint64_t>(ar, node.properties.size());
    // The std::map iterates in ascending name order, so equal trees give equal bytes.
    for (const auto& [name, value] : node.properties) {
        writeString(ar, name);
        writeValue(ar, value.getValue());
    }
    // The loop walks its own copy of the child pointers, which holds references to the children
    // while they are written.
    const std::vector<std::shared_ptr<ValueTree::SharedObject>> children = node.children;
    writeScalar<std::uint64_t>(ar, children.size());
    for (const auto& child : children)
        writeTree(ar, ValueTree(child));
}

} // namespace

// ---- reading ----

// Reads tree records from a binary or JSON archive. A friend of ValueTree, so that a load can point the
// target handle at the new node without telling its listeners.
class ValueTreeArchiveReader {
public:
    // Reaches the private replaceNode through friendship, so a load swaps the node without
    // notifying the handle's listeners.
    static void setNode(ValueTree& tree, std::shared_ptr<ValueTree::SharedObject> node)
    {
        tree.replaceNode(std::move(node));
    }

    // Builds the node of a valid record from what was read; the payloads are moved in, not copied (large
    // arrays are common in stored models).
    static std::shared_ptr<ValueTree::SharedObject> makeNode(std::string type,
                                                             std::map<std::string, ValueData>& properties,
                                                             const std::vector<ValueTree>& children)
    {
        // The node is built complete while nothing else refers to it yet.
        auto node = std::make_shared<ValueTree::SharedObject>(std::move(type));
        // Both maps use std::string keys in the same order, so each hint at end() puts the entry
        // where it belongs. Each payload is moved into a new SimpleValueSource.
        for (auto& [name, payload] : properties)
            node->properties.emplace_hint(node->properties.end(), std::piecewise_construct, std::forward_as_tuple(name),
                                          std::forward_as_tuple(std::make_shared<SimpleValueSource>(std::move(payload))));
        // A temporary handle, so that addChild sets each child's parent link. The children are
        // fresh, parentless nodes without listeners, so no one is notified. An index of -1
        // appends, which keeps the order they were read in.
        ValueTree handle(node);
        for (const ValueTree& child : children)
            if (child.isValid())
                handle.addChild(child, -1);
        // The handle dies here; the returned shared_ptr keeps the node alive.
        return node;
    }
};

namespace {

class BinaryReader {
public:
    // `available`: the bytes left in the stream, when known.
    BinaryReader(cereal::BinaryInputArchive& archive, std::optional<std::uint64_t> available,
                 const ValueTreeArchive::Limits& limits = {})
        : ar(archive), remaining(available), budget(limits)
    {
    }

    void readTree(ValueTree& tree, int depth)
    {
        checkDepth(depth);
        // A zero byte means an invalid tree. Any other byte value counts as valid.
        if (readScalar<std::uint8_t>() == 0) {
            ValueTreeArchiveReader::setNode(tree, nullptr);
            return;
        }
        budget.nodes(1);
        std::string type = readString();
        std::map<std::string, ValueData> properties;
        // The property count is bounded by the bytes left before anything is read for it. It is
        // charged to the budget in one step, so an oversized count throws before its first
        // property.
        const std::uint64_t propertyCount = readCount(kMinPropertyBytes, "property");
        budget.properties(propertyCount);
        for (std::uint64_t i = 0; i < propertyCount; ++i) {
            std::string name = readString();
            ValueData payload = readValue(depth);
            properties.emplace(std::move(name), std::move(payload)); // the first of a name wins
        }
        std::vector<ValueTree> children;
        // Each child needs at least its one validity byte, so the child count cannot exceed the
        // bytes left.
        const std::uint64_t childCount = readCount(kMinTreeBytes, "child");
        for (std::uint64_t i = 0; i < childCount; ++i) {
            children.emplace_back();
            readTree(children.back(), depth + 1);
        }
        // Reached only when every property and child has been read, so a throw earlier never
        // touches `tree`.
        ValueTreeArchiveReader::setNode(tree,
                                        ValueTreeArchiveReader::makeNode(std::move(type), properties, children));
    }

    ValueData readValue(int depth)
    {
        checkDepth(depth);
        budget.values(1);
        // readValue charges the budget for one payload. readPayload does not, so an array can
        // charge all of its elements at once.
        return readPayload(readScalar<std::int32_t>(), depth);
    }

    // The payload after its kind index (counted by the caller).
    ValueData readPayload(std::int32_t kind, int depth)
    {
        checkDepth(depth);
        switch (kind) {
        case ValueData::Empty:
            return {};
        case ValueData::Bool:
            return ValueData(readScalar<std::uint8_t>() != 0);
        case ValueData::Int:
            return ValueData(readScalar<std::int32_t>());
        case ValueData::Double:
            return ValueData(readScalar<double>());
        case ValueData::String:
            return ValueData(readString());
        case ValueData::Array: {
            // Elements need at least their 4-byte kind index each, so with 40 bytes left the count
            // can be at most 10.
            const std::uint64_t count = readCount(kMinValueBytes, "array element");
            budget.values(count);
            // A count checked against the bytes that remain is safe to make room for at once; an
            // unbounded stream's is not.
            const std::size_t room = remaining ? static_cast<std::size_t>(count) : 0;
            // Numbers are kept packed for as long as only numbers come.
            if (count > 0)
                checkDepth(depth + 1);
            std::vector<double> numbers;
            // When the count is unknown, room is 0 and the vector only grows as elements actually
            // arrive.
            numbers.reserve(room);
            std::uint64_t i = 0;
            // Elements are read as kind index then payload, without going through readValue, so
            // they are not counted twice. For [1.0, 2.0, true], the doubles fill `numbers`; at the
            // bool both are copied into `elements`, and the rest is read into that.
            for (; i < count; ++i) {
                const auto kind = readScalar<std::int32_t>();
                if (kind != ValueData::Double) {
                    std::vector<ValueData> elements;
                    elements.reserve(room);
                    elements.assign(numbers.begin(), numbers.end());
                    elements.push_back(readPayload(kind, depth + 1));
                    for (++i; i < count; ++i) // counted with the array
                        elements.push_back(readPayload(readScalar<std::int32_t>(), depth + 1));
                    elements.shrink_to_fit(); // kept as read: no room left over from growing
                    return ValueData(std::move(elements));
                }
                numbers.push_back(readScalar<double>());
            }
            // A packed array of doubles comes back as a packed ValueArray, matching how writeValue
            // emits one.
            numbers.shrink_to_fit();
            return ValueData(ValueArray(std::move(numbers)));
        }
        default:
            throw cereal::Exception(kBadIndex);
        }
    }

private:
    void readBytes(void* data, std::uint64_t size)
    {
        // cereal throws when the stream yields fewer bytes than asked for, so `remaining` is
        // lowered only after a full read.
        ar.loadBinary(data, static_cast<std::streamsize>(size));
        if (remaining)
            *remaining -= size;
    }

    template <typename T>
    T readScalar()
    {
        T value;
        readBytes(&value, sizeof value);
        return value;
    }

    // A count of items that take at least `minBytesEach` bytes each.
    std::uint64_t readCount(std::uint64_t minBytesEach, const char* what)
    {
        const auto count = readScalar<std::uint64_t>();
        // Dividing instead of multiplying keeps a huge count from overflowing. The check is
        // skipped when the stream length is unknown, and the items are then read one by one.
        if (remaining && count > *remaining / minBytesEach)
            throw cereal::Exception(std::string("Archive ") + what + " count " + std::to_string(count) +
                                    " exceeds the " + std::to_string(*remaining) + " bytes that remain");
        return count;
    }

    std::string readString()
    {
        std::uint64_t length = readCount(1, "string length");
        budget.text(length);
        // Grows with the bytes that actually arrive when the stream's length is unknown.
        constexpr std::uint64_t kChunk = 64 * 1024;
        std::string text;
        while (length > 0) {
            // A length of 150000 is read as 65536, 65536, then 18928 bytes. A short stream throws
            // before the string grows past the bytes that really came.
            const std::uint64_t chunk = std::min(length, kChunk);
            const std::size_t old = text.size();
            text.resize(old + chunk);
            readBytes(text.data() + old, chunk);
            length -= chunk;
        }
        return text;
    }

    cereal::BinaryInputArchive& ar;
    std::optional<std::uint64_t> remaining;
    Budget budget;
};

class JsonReader {
public:
    explicit JsonReader(cereal::JSONInputArchive& archive, const ValueTreeArchive::Limits& limits = {})
        : ar(archive), budget(limits)
    {
    }

    // Reads the members of the tree record whose node the archive is in.
    void readTree(ValueTree& tree, int depth)
    {
        checkDepth(depth);
        bool valid = false;
        // A missing member makes cereal throw. A false "valid" gives an invalid tree, and the
        // record's other members are not read.
        ar(cereal::make_nvp("valid", valid));
        if (!valid) {
            ValueTreeArchiveReader::setNode(tree, nullptr);
            return;
        }
        budget.nodes(1);
        std::string type;
        ar(cereal::make_nvp("type", type));
        budget.text(type.size());

        std::map<std::string, ValueData> properties;
        // setNextName and startNode enter the named member. loadSize then gives its element count,
        // and each element is entered and left in turn. finishNode must pair with every startNode,
        // or the later name lookups would search the wrong object.
        ar.setNextName("properties");
        ar.startNode();
        cereal::size_type count = 0;
        ar.loadSize(count);
        // The whole count is charged before any entry is read, as in the binary reader.
        budget.properties(count);
        for (cereal::size_type i = 0; i < count; ++i) {
            ar.startNode();
            std::string key;
            ar(cereal::make_nvp("key", key));
            budget.text(key.size());
            ar.setNextName("value");
            ar.startNode();
            ValueData payload = readValue(depth);
            ar.finishNode();
            ar.finishNode();
            properties.emplace(std::move(key), std::move(payload)); // the first of a key wins
        }
        ar.finishNode();

        std::vector<ValueTree> children;
        ar.setNextName("children");
        ar.startNode();
        // Reuses `count` for the children array. Each child charges one node when its own record
        // is read.
        ar.loadSize(count);
        for (cereal::size_type i = 0; i < count; ++i) {
            ar.startNode();
            children.emplace_back();
            readTree(children.back(), depth + 1);
            ar.finishNode();
        }
        ar.finishNode();
        ValueTreeArchiveReader::setNode(tree,
                                        ValueTreeArchiveReader::makeNode(std::move(type), properties, children));
    }

    // Reads the "vectorType" member of the ValueData record whose node the archive is in.
    ValueData readValue(int depth)
    {
        checkDepth(depth);
        budget.values(1);
        ar.setNextName("vectorType");
        ar.startNode();
        std::int32_t index = -1;
        ar(cereal::make_nvp("index", index));
        ValueData result;
        // Unlike BinaryReader, this reader never packs arrays: an array of doubles stays a vector
        // of ValueData.
        switch (index) {
        case ValueData::Empty:
            ar.setNextName("data");
            // An Empty payload still has a "data" member, which is entered and left without being
            // read.
            ar.startNode();
            ar.finishNode();
            break;
        case ValueData::Bool:
            result = readData<bool>();
            break;
        case ValueData::Int:
            result = readData<std::int32_t>();
            break;
        case ValueData::Double:
            result = readData<double>();
            break;
        case ValueData::String:
            result = readData<std::string>();
            // The text is charged only after it has been parsed.
            budget.text(result.getString().size());
            break;
        case ValueData::Array: {
            std::vector<ValueData> elements;
            ar.setNextName("data");
            ar.startNode();
            cereal::size_type count = 0;
            ar.loadSize(count);
            if (count > 0)
                checkDepth(depth + 1);
            for (cereal::size_type i = 0; i < count; ++i) {
                ar.startNode();
                // Each element is a full ValueData record and goes through readValue, so each is
                // charged to the budget on its own.
                elements.push_back(readValue(depth + 1));
                ar.finishNode();
            }
            ar.finishNode();
            result = ValueData(std::move(elements));
            break;
        }
        default:
            throw cereal::Exception(kBadIndex);
        }
        // Leaves "vectorType", and the caller then leaves the enclosing record.
        ar.finishNode();
        return result;
    }

private:
    template <typename T>
    ValueData readData()
    {
        // Value-initialised, so a type that cereal cannot fill still starts as false, 0 or empty.
        T data{};
        ar(cereal::make_nvp("data", data));
        return ValueData(std::move(data));
    }

    cereal::JSONInputArchive& ar;
    Budget budget;
};

ValueTree readBinary(std::istream& stream, std::optional<std::uint64_t> available,
                     const ValueTreeArchive::Limits& limits)
{
    cereal::BinaryInputArchive archive(stream);
    ValueTree tree;
    // The reader and its Budget last for this one read.
    BinaryReader(archive, available, limits).readTree(tree, 0);
    return tree;
}

} // namespace

// ---- cereal hooks ----

void save(cereal::BinaryOutputArchive& archive, const ValueTree& tree)
{
    writeTree(archive, tree);
}

void load(cereal::BinaryInputArchive& archive, ValueTree& tree)
{
    // No byte count and default limits: counts are not checked against the stream, and strings and
    // arrays grow only as their bytes arrive.
    BinaryReader(archive, std::nullopt).readTree(tree, 0);
}

void load(cereal::JSONInputArchive& archive, ValueTree& tree)
{
    JsonReader(archive).readTree(tree, 0);
}

void save(cereal::BinaryOutputArchive& archive, const ValueData& value)
{
    writeValue(archive, value);
}

void load(cereal::BinaryInputArchive& archive, ValueData& value)
{
    value = BinaryReader(archive, std::nullopt).readValue(0);
}

void load(cereal::JSONInputArchive& archive, ValueData& value)
{
    value = JsonReader(archive).readValue(0);
}

// ---- whole texts ----

namespace ValueTreeArchive {

std::string decodeBase64(const std::string& text)
{
    // Only whole groups of four count; '=' may only pad the last group (one or two of them).
    const std::size_t usable = text.size() - text.size() % 4;
    std::string bytes;
    bytes.reserve(usable / 4 * 3);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < usable; ++i) {
        const char c = text[i];
        int sextet = -1;
        if (c >= 'A' && c <= 'Z')
            sextet = c - 'A';
        else if (c >= 'a' && c <= 'z')
            sextet = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            sextet = c - '0' + 52;
        else if (c == '+')
            sextet = 62;
        else if (c == '/')
            sextet = 63;
        // Three alphabet characters and then '=' give 18 bits: two bytes are emitted, and the last
        // 2 bits are dropped.
        if (sextet < 0)
            break; // '=' ends the text (as padding or as a broken rule), as does any other character
        bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
        bitCount += 6;
        // At most one byte is ready after each character, because 6 new bits on top of fewer than
        // 8 stored bits make at most 13.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return bytes;
}

bool isBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    // Counts at most two trailing '=' characters. A third '=' from the end then fails the alphabet
    // check.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/';
        if (!alphabet)
            return false;
    }
    return true;
}

std::string toBinary(const ValueTree& tree)
{
    std::ostringstream stream(std::ios::binary);
    {
        cereal::BinaryOutputArchive archive(stream);
        // The archive's scope ends before the bytes are taken out of the stream.
        writeTree(archive, tree);
    }
    // Calling str() on the moved stream takes its buffer without copying it.
    return std::move(stream).str();
}

ValueTree fromBinary(std::string_view bytes, const Limits& limits)
{
    MemoryBuffer buffer(bytes);
    std::istream stream(&buffer);
    // The full length is given as the count of bytes left, so every count and length is checked
    // against it.
    return readBinary(stream, bytes.size(), limits);
}

ValueTree fromJson(std::string_view text, const Limits& limits)
{
    // Runs before the archive is built, because the archive parses the whole document recursively
    // when it is constructed.
    checkJsonNesting(text);
    MemoryBuffer buffer(text);
    std::istream stream(&buffer);
    cereal::JSONInputArchive archive(stream);
    ValueTree tree;
    // Enters the document's first member or element, which holds the tree record.
    archive.startNode();
    JsonReader(archive, limits).readTree(tree, 0);
    archive.finishNode();
    return tree;
}

} // namespace ValueTreeArchive

std::string ValueTree::toBase64Binary(const ValueTree& tree)
{
    const std::string bytes = ValueTreeArchive::toBinary(tree);
    // The output is padded base64, which decodeBase64 reads back whole.
    return cereal::base64::encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

ValueTree ValueTree::fromBase64Binary(const std::string& text)
{
    // Reads with default limits. A text that breaks the base64 rules is read only up to the break,
    // and the binary reader then throws if the bytes end early.
    return ValueTreeArchive::fromBinary(ValueTreeArchive::decodeBase64(text));
}

ValueTree ValueTree::fromJsonArchive(const std::string& text)
{
    return ValueTreeArchive::fromJson(text);
}

} // namespace hqz
