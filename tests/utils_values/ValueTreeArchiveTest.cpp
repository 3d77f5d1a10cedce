/*
 * Tests the binary and JSON archives of ValueTree, a typed node with named ValueData properties
 * and ordered children. Helpers build expected bytes by hand: raw bytes, 8-byte sizes, 4-byte ints
 * and length-prefixed strings, all in host byte order. describe() renders a tree as text so that
 * two trees can be compared. The tests pin the exact binary layout and round-trip trees through
 * binary, base64 and the cereal hooks. They check that arrays of numbers are read packed, and that
 * truncated, oversized, too deep or malformed input throws cereal::Exception within configurable
 * limits.
 */
#include "common/utils/ValueTreeArchive.h"

#include <cereal/archives/json.hpp>
#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace hqz {
namespace {

// Each int becomes one char, so a value above 127 keeps only its low eight bits.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

std::string u64(std::uint64_t v)
{
    std::string out(8, '\0');
    // The 8 bytes are copied in host byte order, the layout the golden bytes below are compared
    // against.
    std::memcpy(out.data(), &v, 8);
    return out;
}

std::string i32(std::int32_t v)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &v, 4);
    return out;
}

std::string str(const std::string& s)
{
    // An 8-byte length followed by the characters, so str("x") is nine bytes long.
    return u64(s.size()) + s;
}

// A text describing a tree's types, property names, kinds and payloads and child order.
std::string describeValue(const ValueData& v)
{
    std::ostringstream out;
    // The kind prints as its number, so in the expected texts 3:0.5 is a double and 4:"txt" is a
    // string.
    out << v.kind() << ":";
    switch (v.kind()) {
    case ValueData::Bool: out << v.getBool(); break;
    case ValueData::Int: out << v.getInt(); break;
    case ValueData::Double: out << v.getDouble(); break;
    case ValueData::String: out << '"' << v.getString() << '"'; break;
    case ValueData::Array:
        out << "[";
        for (const auto& e : v.getArray())
            out << describeValue(e) << ",";
        out << "]";
        break;
    default: break;
    }
    return out.str();
}

std::string describe(const ValueTree& tree)
{
    if (!tree.isValid())
        return "invalid";
    std::string out = tree.getType() + "{";
    // Properties appear in the order the tree iterates them, so the text also checks that order;
    // the JSON test expects it sorted by name.
    for (const auto& [name, value] : tree.getSharedObject()->properties)
        out += name + "=" + describeValue(value.getValue()) + ";";
    for (int i = 0; i < tree.getNumChildren(); ++i)
        out += describe(tree.getChild(i)) + ",";
    return out + "}";
}

// Runs `read` and expects a cereal::Exception whose text starts with `message`.
template <typename Read>
void expectRefused(Read&& read, const char* name, const char* message)
{
    try {
        read();
        ADD_FAILURE() << name << ": no exception";
    } catch (const cereal::Exception& e) {
        // rfind(message, 0) can only match at position 0, so this checks that the text starts with
        // message.
        EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << name << ": " << e.what();
    }
}

ValueTree sampleTree()
{
    // Covers every kind, an empty array, a nested array holding an empty value, a string with an
    // inner zero byte and a child with a child of its own; the properties are set out of name
    // order.
    ValueTree root("stage");
    root.setProperty("zeta", "last");
    root.setProperty("alpha", 1);
    root.setProperty("flag", true);
    root.setProperty("gain", 0.25);
    root.setProperty("nothing", std::vector<ValueData>{});
    root.setProperty("matrix", std::vector<ValueData>{std::vector<ValueData>{1.5, -2.0}, ValueData(), "s"});
    root.setProperty("bytes", std::string("a\0b", 3));
    ValueTree first("position");
    first.setProperty("angle", -30);
    first.addChild(ValueTree("source"), -1);
    root.addChild(first, -1);
    root.addChild(ValueTree("position"), -1);
    return root;
}

TEST(ValueTreeArchive, GoldenBytes)
{
    // An invalid tree writes a single zero byte. A valid one writes a one byte, its type, the
    // property count and the child count.
    EXPECT_EQ(ValueTreeArchive::toBinary(ValueTree()), bytes({0}));
    EXPECT_EQ(ValueTreeArchive::toBinary(ValueTree("x")), bytes({1}) + str("x") + u64(0) + u64(0));

    ValueTree g("x");
    g.setProperty("g", 0.5);
    EXPECT_EQ(ValueTreeArchive::toBinary(g),
              bytes({1}) + str("x") + u64(1) + str("g") + bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}) +
                  u64(0));

    ValueTree kinds("k");
    kinds.setProperty("a", ValueData());
    kinds.setProperty("b", true);
    kinds.setProperty("c", -2);
    kinds.setProperty("d", "hi");
    kinds.setProperty("e", std::vector<ValueData>{false});
    // Each property is its name, a 4-byte kind index and the payload. A bool takes one byte, and
    // an array gives an element count and then each element with its own kind; the final u64(0) is
    // the child count.
    EXPECT_EQ(ValueTreeArchive::toBinary(kinds), bytes({1}) + str("k") + u64(5) +            //
                                                     str("a") + i32(0) +                      //
                                                     str("b") + i32(1) + bytes({1}) +         //
                                                     str("c") + i32(2) + i32(-2) +            //
                                                     str("d") + i32(4) + str("hi") +          //
                                                     str("e") + i32(5) + u64(1) + i32(1) + bytes({0}) + u64(0));
}

// Arrays of numbers read from the binary form are held packed: they read, compare and write back as the
// elements they were, and an array that turns out to hold more than numbers keeps every element.
TEST(ValueTreeArchive, ArraysOfNumbersReadPackedAndWriteBackTheSameBytes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<ValueData> elements;
        bool packed;
    };
    // Only arrays made purely of doubles come back packed; a text, an int, nested arrays or no
    // elements at all keep the general form.
    const Row rows[] = {
        {"numbers", {1.5, -2.0, 0.0}, true},
        {"one number", {-0.0}, true},
        {"numbers, then a text", {1.5, 2.5, "x", 3.0}, false},
        {"an int first", {1, 2.0}, false},
        {"rows of numbers", {std::vector<ValueData>{1.0, 2.0}, std::vector<ValueData>{3.0}}, false},
        {"empty", {}, false},
    };
    for (const auto& row : rows) {
        ValueTree tree("t");
        tree.setProperty("a", row.elements);
        const std::string written = ValueTreeArchive::toBinary(tree);
        // The tree holds the general form, and reading it back from binary is what decides whether
        // the array is packed.
        const ValueData read = ValueTreeArchive::fromBinary(written).getProperty("a");
        EXPECT_EQ(read.getValueArray().isPacked(), row.packed) << row.name;
        EXPECT_EQ(read.getValueArray().size(), row.elements.size()) << row.name;
        // Both directions are checked because the two sides may be in different forms, packed
        // against general.
        EXPECT_EQ(read, ValueData(row.elements)) << row.name;
        EXPECT_EQ(ValueData(row.elements), read) << row.name;
        EXPECT_EQ(describeValue(read), describeValue(ValueData(row.elements))) << row.name;
        // Writing the read tree again must give the same bytes, so packing leaves the format
        // unchanged.
        EXPECT_EQ(ValueTreeArchive::toBinary(ValueTreeArchive::fromBinary(written)), written) << row.name;
    }
    // Packed or not, a NaN equals nothing, and numbers never equal ints.
    const ValueData packed(ValueArray(std::vector<double>{1.0, nan}));
    // A packed array holding NaN is not even equal to itself.
    EXPECT_NE(packed, packed);
    EXPECT_NE(packed, ValueData(std::vector<ValueData>{1.0, nan}));
    EXPECT_NE(ValueData(ValueArray(std::vector<double>{1.0})), ValueData(std::vector<ValueData>{1}));
    EXPECT_EQ(ValueData(ValueArray(std::vector<double>{1.0})), ValueData(std::vector<ValueData>{1.0}));
    EXPECT_TRUE(packed.getValueArray().allOfKind(ValueData::Double));
    EXPECT_FALSE(packed.getValueArray().allOfKind(ValueData::Int));
    // Nesting is limited as before: a packed row one level too deep is refused.
    std::string deep;
    // Levels 0 to kMaxArchiveNestingDepth make one more array level than allowed, and the
    // innermost element is a plain double.
    for (int level = 0; level <= kMaxArchiveNestingDepth; ++level)
        deep += i32(5) + u64(1);
    deep += i32(3) + std::string(8, '\0');
    expectRefused([&] { ValueTreeArchive::fromBinary(bytes({1}) + str("x") + u64(1) + str("a") + deep + u64(0)); },
                  "deep numbers", "Archive nests");
}

TEST(ValueTreeArchive, PropertiesInByteOrderChildrenInDocumentOrder)
{
    ValueTree root("r");
    root.setProperty("b", 1);
    root.setProperty("a", 1);
    root.setProperty("B", 1);
    root.addChild(ValueTree("second"), -1);
    root.addChild(ValueTree("first"), 0);
    // Properties come out in byte order, so uppercase B precedes a and b; children follow their
    // final positions, with first inserted at index 0.
    const std::string expected = bytes({1}) + str("r") + u64(3) + str("B") + i32(2) + i32(1) + str("a") +
                                 i32(2) + i32(1) + str("b") + i32(2) + i32(1) + u64(2) + bytes({1}) +
                                 str("first") + u64(0) + u64(0) + bytes({1}) + str("second") + u64(0) + u64(0);
    EXPECT_EQ(ValueTreeArchive::toBinary(root), expected);
}

TEST(ValueTreeArchive, BinaryRoundTrip)
{
    const ValueTree original = sampleTree();
    const ValueTree loaded = ValueTreeArchive::fromBinary(ValueTreeArchive::toBinary(original));
    EXPECT_EQ(describe(loaded), describe(original));
    // A child read back points to the loaded root as its parent.
    EXPECT_EQ(loaded.getChild(0).getParent(), loaded);
    EXPECT_FALSE(ValueTreeArchive::fromBinary(bytes({0})).isValid());
    // Any non-zero byte reads as true.
    EXPECT_TRUE(ValueTreeArchive::fromBinary(bytes({7}) + str("x") + u64(0) + u64(0)).isValid());

    const std::string base64 = ValueTree::toBase64Binary(original);
    EXPECT_EQ(describe(ValueTree::fromBase64Binary(base64)), describe(original));
    // The single zero byte of an invalid tree encodes as AA==.
    EXPECT_EQ(ValueTree::toBase64Binary(ValueTree()), "AA==");
}

TEST(ValueTreeArchive, Base64DecodingStopsAtTheFirstBrokenRule)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Decoding keeps every byte finished before the first bad character or misplaced padding. In
    // "TW*u", the two characters before * already yield one byte.
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFuTWFu", "ManMan"},
        {"TWFuTW", "Man"},        // incomplete last group
        {"TWFu!WFu", "Man"},      // a character outside the alphabet
        {"TQ==TWFu", "M"},        // padding before the end
        {"TW*u", "M"},           // the bytes of the group decoded so far are kept
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueTreeArchive::decodeBase64(c.text), c.bytes) << c.text;
    // Only a text the decoder takes whole is base64.
    for (const char* whole : {"", "TWFu", "TWE=", "TQ==", "TWFuTWFu", "+/+/"})
        EXPECT_TRUE(ValueTreeArchive::isBase64(whole)) << whole;
    // isBase64 rejects any text the decoder would stop early on, including excess padding and a
    // trailing newline.
    for (const char* broken : {"TWFuTW", "TWFu!WFu", "TQ==TWFu", "TW*u", "T===", "TWFu\n"})
        EXPECT_FALSE(ValueTreeArchive::isBase64(broken)) << broken;
    const std::string all = ValueTreeArchive::toBinary(sampleTree());
    // Decoding the base64 form gives back the binary form byte for byte.
    EXPECT_EQ(ValueTreeArchive::decodeBase64(ValueTree::toBase64Binary(sampleTree())), all);
}

TEST(ValueTreeArchive, CerealHooksAndLoadingIntoAListenedHandle)
{
    std::stringstream stream;
    {
        cereal::BinaryOutputArchive out(stream);
        // A tree and a payload go into one stream, so each hook must read exactly its own bytes
        // and no more.
        out(sampleTree(), ValueData(std::vector<ValueData>{1, 2.5}));
    }
    struct Listener : ValueTree::Listener {
        int calls = 0;
        void valueTreePropertyChanged(ValueTree&, const std::string&) override { ++calls; }
        void valueTreeRedirected(ValueTree&) override { ++calls; }
    } listener;
    ValueTree target("old");
    target.addListener(&listener);
    ValueData payload = 3;
    cereal::BinaryInputArchive in(stream);
    // Loading moves target onto the loaded node without calling its listeners; the setProperty
    // below shows the listener now follows that node.
    in(target, payload);
    EXPECT_EQ(listener.calls, 0);
    // target's old type is gone, replaced by the loaded tree, which is compared with a fresh
    // sample.
    EXPECT_EQ(describe(target), describe(sampleTree()));
    EXPECT_EQ(payload, ValueData(std::vector<ValueData>{1, 2.5}));
    target.setProperty("alpha", 2); // the handle now listens to the loaded node
    EXPECT_EQ(listener.calls, 1);
    target.removeListener(&listener);
}

TEST(ValueTreeArchive, FailedPayloadReadLeavesTargetUnchanged)
{
    // A string kind that claims 10 bytes with only 3 present: the read throws, and payload keeps
    // 3.
    std::istringstream stream(i32(4) + u64(10) + "abc");
    cereal::BinaryInputArchive in(stream);
    ValueData payload = 3;
    EXPECT_THROW(in(payload), cereal::Exception);
    EXPECT_EQ(payload, ValueData(3));
}

TEST(ValueTreeArchive, EveryTruncationThrows)
{
    const std::string archive = ValueTreeArchive::toBinary(sampleTree());
    // Every prefix shorter than the archive, the empty one included, must throw rather than yield
    // a partial tree.
    for (std::size_t length = 0; length < archive.size(); ++length)
        EXPECT_THROW(ValueTreeArchive::fromBinary(std::string_view(archive).substr(0, length)), cereal::Exception)
            << "length " << length;
}

// Malformed binary input: each case throws without allocating for the sizes it claims.
TEST(ValueTreeArchive, MalformedBinaryIsRefused)
{
    const std::uint64_t huge = 0x7fffffffffffffffull;
    // 300 nested one-element arrays here, and 300 nested one-child trees below, both go past the
    // nesting limit.
    std::string deepArray = bytes({1}) + str("x") + u64(1) + str("p");
    for (int i = 0; i < 300; ++i)
        deepArray += i32(5) + u64(1);
    // The innermost element is an empty value, so only the depth can make the read fail.
    deepArray += i32(0) + u64(0);
    std::string deepTree;
    for (int i = 0; i < 300; ++i)
        deepTree += bytes({1}) + str("t") + u64(0) + u64(1);

    struct Case {
        const char* name;
        std::string input;
        const char* message; // expected start of the error text, or null
    };
    // Each claimed size far beyond the input is refused with a message naming what was counted.
    // Kinds 6 and -1 lie outside the six kinds and fail at the index selector.
    const Case cases[] = {
        {"empty input", "", "Failed to read 1 bytes"},
        {"huge type length", bytes({1}) + u64(huge), "Archive string length count"},
        {"huge property count", bytes({1}) + str("x") + u64(huge), "Archive property count"},
        {"huge child count", bytes({1}) + str("x") + u64(0) + u64(huge), "Archive child count"},
        {"huge name length", bytes({1}) + str("x") + u64(1) + u64(huge) + "0123456789", "Archive string length count"},
        {"huge string payload", bytes({1}) + str("x") + u64(1) + str("p") + i32(4) + u64(huge),
         "Archive string length count"},
        {"huge array", bytes({1}) + str("x") + u64(1) + str("p") + i32(5) + u64(huge), "Archive array element count"},
        {"kind 6", bytes({1}) + str("x") + u64(1) + str("p") + i32(6), "Invalid 'index' selector"},
        {"kind -1", bytes({1}) + str("x") + u64(1) + str("p") + i32(-1), "Invalid 'index' selector"},
        {"deep arrays", deepArray, "Archive nests"},
        {"deep trees", deepTree, "Archive nests"},
    };
    for (const auto& c : cases)
        expectRefused([&] { ValueTreeArchive::fromBinary(c.input); }, c.name, c.message);
}

// Through the cereal hook the stream's length is unknown: claimed sizes must still not be allocated.
TEST(ValueTreeArchive, HugeSizesThroughStreamHookThrow)
{
    const std::uint64_t huge = 0x7fffffffffffffffull;
    const std::string inputs[] = {
        bytes({1}) + u64(huge) + "abc",
        bytes({1}) + str("x") + u64(huge) + str("p") + i32(0),
        bytes({1}) + str("x") + u64(1) + str("p") + i32(5) + u64(huge) + i32(0),
        bytes({1}) + str("x") + u64(0) + u64(huge) + bytes({0, 0, 0}),
    };
    // Each input ends right after its claimed size; the test asks only that every read throws.
    for (const auto& input : inputs) {
        std::istringstream stream(input);
        cereal::BinaryInputArchive in(stream);
        ValueTree tree;
        EXPECT_THROW(in(tree), cereal::Exception);
    }
}

// The JSON form written by cereal: the root sits under one named member, each node has valid,
// type, properties and children, and each value is a vectorType with a kind index and its data.
const char* kExampleJson = R"({"value0": {"valid": true, "type": "T",
  "properties": [{"key": "N", "value": {"vectorType": {"index": 3, "data": 0.5}}}],
  "children": [{"valid": true, "type": "K", "properties": [], "children": []}]}})";

TEST(ValueTreeArchive, JsonExampleLoads)
{
    const ValueTree tree = ValueTree::fromJsonArchive(kExampleJson);
    EXPECT_EQ(describe(tree), "T{N=3:0.5;K{},}");
    // A root given inside an array, with valid false, reads as an invalid tree.
    EXPECT_EQ(describe(ValueTree::fromJsonArchive(std::string("[") + R"({"valid": false})" + "]")), "invalid");
}

TEST(ValueTreeArchive, LimitsAreCheckedWhileReading)
{
    // Two nodes, two properties, five values (a number and an array of three), ten bytes of text.
    ValueTree tree("root");
    tree.setProperty("a", 1.0);
    tree.setProperty("list", std::vector<ValueData>{ValueData(true), ValueData(false), ValueData(true)});
    tree.addChild(ValueTree("c"), -1);
    const std::string binary = ValueTreeArchive::toBinary(tree);
    using Limits = ValueTreeArchive::Limits;
    struct Case {
        Limits limits;
        const char* refusal; // null: read
    };
    // Returns default limits with one field replaced, chosen through a pointer to member.
    const auto with = [](std::uint64_t Limits::*field, std::uint64_t most) {
        Limits limits;
        limits.*field = most;
        return limits;
    };
    // Each limit is tried at the tree's exact count, which reads, and at one below, which throws.
    // For text, root, a, list and c make 4 + 1 + 4 + 1 = 10 bytes; for values, 1.0, the array and
    // its three bools make 5.
    const Case cases[] = {
        {with(&Limits::maxNodes, 2), nullptr},
        {with(&Limits::maxNodes, 1), "Archive holds more than 1 nodes"},
        {with(&Limits::maxProperties, 2), nullptr},
        {with(&Limits::maxProperties, 1), "Archive holds more than 1 properties"},
        {with(&Limits::maxValues, 5), nullptr},
        {with(&Limits::maxValues, 4), "Archive holds more than 4 values"},
        {with(&Limits::maxTextBytes, 10), nullptr},
        {with(&Limits::maxTextBytes, 9), "Archive holds more than 9 bytes of text"},
    };
    for (const Case& c : cases) {
        if (c.refusal == nullptr) {
            EXPECT_EQ(describe(ValueTreeArchive::fromBinary(binary, c.limits)), describe(tree));
            continue;
        }
        try {
            ValueTreeArchive::fromBinary(binary, c.limits);
            ADD_FAILURE() << c.refusal << ": read";
        } catch (const cereal::Exception& e) {
            // The whole text is compared here, not just a prefix, since the message carries the
            // limit.
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
    // The JSON form is read within the same limits.
    EXPECT_THROW(ValueTreeArchive::fromJson(kExampleJson, with(&Limits::maxNodes, 1)), cereal::Exception);
    // maxNodes 2 is enough for the root T and its child K.
    EXPECT_EQ(describe(ValueTreeArchive::fromJson(kExampleJson, with(&Limits::maxNodes, 2))), "T{N=3:0.5;K{},}");
}

TEST(ValueTreeArchive, JsonRecordsByName)
{
    // Members in another order, extra members, every kind, a duplicate key (the first wins), an invalid child.
    const char* json = R"({"ignored name": {"children": [{"valid": false}, {"type": "C", "valid": true,
        "children": [], "properties": []}], "extra": 1, "type": "R", "valid": true, "properties": [
        {"value": {"vectorType": {"data": {}, "index": 0}}, "key": "e"},
        {"key": "b", "value": {"vectorType": {"index": 1, "data": true}}},
        {"key": "i", "value": {"vectorType": {"index": 2, "data": -7}}},
        {"key": "d", "value": {"vectorType": {"index": 3, "data": 1}}},
        {"key": "s", "value": {"vectorType": {"index": 4, "data": "txt"}}},
        {"key": "a", "value": {"vectorType": {"index": 5, "data": [{"vectorType": {"index": 2, "data": 4}}]}}},
        {"key": "i", "value": {"vectorType": {"index": 2, "data": 99}}}]}})";
    const ValueTree tree = ValueTree::fromJsonArchive(json);
    // Properties come out sorted by name and the first of the two i keys is kept. The invalid
    // child is dropped, the extra member is ignored, and d stays a double although written as 1.
    EXPECT_EQ(describe(tree), "R{a=5:[2:4,];b=1:1;d=3:1;e=0:;i=2:-7;s=4:\"txt\";C{},}");
    EXPECT_EQ(tree.getProperty("d").kind(), ValueData::Double);
}

TEST(ValueTreeArchive, MalformedJsonIsRefused)
{
    const auto record = [](const std::string& value) {
        return R"({"t": {"valid": true, "type": "T", "properties": [{"key": "k", "value": )" + value +
               R"(}], "children": []}})";
    };
    struct Case {
        const char* name;
        std::string input;
        const char* message;
    };
    // Type mismatches arrive as cereal::Exception carrying rapidjson's assertion text. An int must
    // be written as a 32-bit integer, so 1.0 and 4294967296 are refused.
    const Case cases[] = {
        {"missing valid", R"({"t": {"type": "T"}})", "JSON Parsing failed - provided NVP (valid) not found"},
        {"valid not bool", R"({"t": {"valid": 1}})", "rapidjson internal assertion failure: IsBool()"},
        {"type not string", R"({"t": {"valid": true, "type": 5}})", "rapidjson internal assertion failure: IsString()"},
        {"missing children", R"({"t": {"valid": true, "type": "T", "properties": []}})",
         "JSON Parsing failed - provided NVP (children) not found"},
        {"properties not array", R"({"t": {"valid": true, "type": "T", "properties": {}, "children": []}})",
         "rapidjson internal assertion failure"},
        {"int given as 1.0", record(R"({"vectorType": {"index": 2, "data": 1.0}})"),
         "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {"int beyond 32 bits", record(R"({"vectorType": {"index": 2, "data": 4294967296}})"),
         "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {"index 6", record(R"({"vectorType": {"index": 6, "data": 0}})"), "Invalid 'index' selector"},
        {"index -1", record(R"({"vectorType": {"index": -1, "data": 0}})"), "Invalid 'index' selector"},
        {"string data not string", record(R"({"vectorType": {"index": 4, "data": 3}})"),
         "rapidjson internal assertion failure: IsString()"},
        {"empty document", "", "rapidjson internal assertion failure"},
        {"empty object", "{}", "No more objects in input"},
        {"deep brackets", std::string(100000, '['), "JSON archive nests deeper"},
    };
    for (const auto& c : cases)
        expectRefused([&] { ValueTree::fromJsonArchive(c.input); }, c.name, c.message);
}

TEST(ValueTreeArchive, DeepJsonTreesAreRefused)
{
    std::string json = R"({"t": )";
    // The children nest five levels beyond kMaxArchiveNestingDepth.
    const int levels = kMaxArchiveNestingDepth + 5;
    for (int i = 0; i < levels; ++i)
        json += R"({"valid": true, "type": "T", "properties": [], "children": [)";
    json += R"({"valid": false})";
    for (int i = 0; i < levels; ++i)
        json += "]}";
    json += "}";
    EXPECT_THROW(ValueTree::fromJsonArchive(json), cereal::Exception);
}

TEST(ValueTreeArchive, EveryJsonTruncationThrows)
{
    const std::string json = kExampleJson;
    // cereal::Exception derives from std::runtime_error, so the check accepts a failure raised
    // either while parsing or while reading.
    for (std::size_t length = 0; length < json.size(); ++length)
        EXPECT_THROW(ValueTree::fromJsonArchive(json.substr(0, length)), std::runtime_error) << "length " << length;
}

} // namespace
} // namespace hqz
