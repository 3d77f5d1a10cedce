// JSON from outside with nesting bounded while it is read.
#include "common/utils/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

using hqz::BoundedJson;
using hqz::parseBoundedJson;

namespace {

// Wraps inside in as many opening brackets as closing ones: arrays(2) is "[[1]]", which is two
// levels deep.
std::string arrays(int levels, const std::string& inside = "1")
{
    return std::string(static_cast<std::size_t>(levels), '[') + inside + std::string(static_cast<std::size_t>(levels), ']');
}

} // namespace

TEST(BoundedJson, NestingIsCountedWhileReading)
{
    using Status = BoundedJson::Status;
    struct Case {
        std::string text;
        int maxLevels;
        Status status;
    };
    // Each opening bracket or brace adds a level and each close removes one, so the deepest point
    // reached is what gets compared with maxLevels. The last case is TooDeep, not Invalid, because
    // the 65th bracket crosses the bound before the broken tail is reached.
    const Case cases[] = {
        {arrays(64), 64, Status::Ok},
        {arrays(65), 64, Status::TooDeep},
        {"{\"a\":{\"b\":[{}]}}", 4, Status::Ok}, // objects and arrays count alike
        {"{\"a\":{\"b\":[{}]}}", 3, Status::TooDeep},
        {"[[1],[2],[[3]]]", 3, Status::Ok}, // levels are closed again: siblings do not add up
        {" \"text\" ", 0, Status::Ok},      // a scalar has no level
        {"[]", 0, Status::TooDeep},
        {"", 64, Status::Invalid},
        {"[1,]", 64, Status::Invalid},
        {"{\"a\":1} x", 64, Status::Invalid}, // nothing after the document
        {"[1] // note", 64, Status::Invalid}, // no comments
        {arrays(65).substr(0, 65) + " broken", 64, Status::TooDeep},
    };
    for (const Case& c : cases) {
        const BoundedJson result = parseBoundedJson(c.text, c.maxLevels);
        EXPECT_EQ(result.status, c.status) << c.text.substr(0, 80) << " within " << c.maxLevels;
        // On success the value must equal nlohmann's own parse of the text; on any failure it must
        // be the discarded marker.
        if (c.status == Status::Ok)
            EXPECT_EQ(result.value, nlohmann::json::parse(c.text)) << c.text.substr(0, 80);
        else
            EXPECT_TRUE(result.value.is_discarded()) << c.text.substr(0, 80);
    }
}

TEST(BoundedJson, DeepTextIsLeftUnreadPastTheBound)
{
    // Ten megabytes of "[": the parser stops at level 65, having read only the levels before it.
    const BoundedJson result = parseBoundedJson(std::string(10 << 20, '['), 64);
    EXPECT_EQ(result.status, BoundedJson::Status::TooDeep);
    // At most 66 bytes read shows that the rest of the ten megabytes was never looked at.
    EXPECT_LE(result.bytesRead, 66u);
    const std::string document = "{\"a\": [1, 2, {\"b\": null}]}  ";
    // On success bytesRead covers the whole text, trailing blanks included.
    EXPECT_EQ(parseBoundedJson(document, 64).bytesRead, document.size());
}

TEST(BoundedJson, ValuesAndMembersAreBoundedWhileReading)
{
    using Status = BoundedJson::Status;
    hqz::JsonBounds bounds;
    bounds.maxValues = 8;
    bounds.maxTextBytes = 32;
    // Each member entry gives a key path, a byte bound and a flag. The entry flagged true,
    // data.model, comes back as raw bytes rather than as a built value.
    bounds.members = {{{"data", "meta"}, 16, false}, {{"data", "model"}, 64, true}};
    struct Case {
        std::string text;
        Status status;
        const char* why;
    };
    const std::string longText(10 << 20, 'x');
    // The array itself counts as a value: 7 numbers plus the array make 8, which is allowed, and 8
    // numbers make 9. The meta texts run 11 bytes for "[1,2,3,4,5]" and 19 for
    // "[1234567,1234567,1]", against a bound of 16. The escaped key counts 20 + 2 + 20 = 42 bytes
    // as written, over 32.
    const Case cases[] = {
        {"[1,2,3,4,5,6,7]", Status::Ok, ""},
        {"[1,2,3,4,5,6,7,8]", Status::TooLarge, "more than 8 values"},
        {"{\"data\":{\"meta\":[1,2,3,4,5]}}", Status::Ok, ""},
        {"{\"data\":{\"meta\":[1234567,1234567,1]}}", Status::TooLarge, "\"data\".\"meta\" is larger than 16 bytes"},
        {"{\"data\":{\"meta\":\"" + longText + "\"}}", Status::TooLarge, "\"data\".\"meta\" is larger than 16 bytes"},
        // Only the member reached through those keys is bounded.
        {"{\"meta\":\"" + std::string(30, 'x') + "\"}", Status::Ok, ""},
        {"[{\"data\":{\"meta\":\"" + std::string(30, 'x') + "\"}}]", Status::Ok, ""},
        // Kept as text: neither built nor counted.
        {"{\"data\":{\"model\":[1,2,3,4,5,6,7,8,9,10,[11]]}}", Status::Ok, ""},
        {"{\"data\":{\"model\":[" + std::string(100, '1') + "]}}", Status::TooLarge, "\"data\".\"model\" is larger than 64 bytes"},
        {"{\"data\":{\"model\":[1,}}", Status::Invalid, ""},
        // Texts elsewhere: keys and strings alike, escapes counted as written; blanks are no text.
        {"[\"" + std::string(32, 'x') + "\"]", Status::Ok, ""},
        {"[\"" + longText + "\"]", Status::TooLarge, "a text is longer than 32 bytes"},
        {"{\"" + std::string(20, 'k') + "\\\"" + std::string(20, 'k') + "\":1}", Status::TooLarge, "a text is longer"},
        {"[1]" + std::string(100, ' '), Status::Ok, ""},
        {"{\"data\":{\"model\":\"" + std::string(40, 'x') + "\"}}", Status::Ok, ""},
    };
    for (const Case& c : cases) {
        const BoundedJson result = parseBoundedJson(c.text, bounds);
        EXPECT_EQ(result.status, c.status) << c.text.substr(0, 80);
        EXPECT_NE(result.why.find(c.why), std::string::npos) << c.text.substr(0, 80) << ": " << result.why;
        // Staying under 1000 bytes even for the ten-megabyte texts shows that reading stops at the
        // bound.
        EXPECT_LT(result.bytesRead, 1000u) << "a bounded member is not read past its bound";
    }
    const BoundedJson kept = parseBoundedJson("{\"data\": {\"model\": {\"a\": [1, 2]} , \"x\": 1}}", bounds);
    ASSERT_TRUE(kept);
    // The kept bytes are exactly the member's source text, inner spaces included, without the
    // blank before the comma.
    const auto& bytes = kept.value["data"]["model"].get_binary();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{\"a\": [1, 2]}");
    EXPECT_EQ(kept.value["data"]["x"], 1);
}
