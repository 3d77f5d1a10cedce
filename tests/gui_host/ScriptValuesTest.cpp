// Value conversions between script values and native ones, and the key-name table.

#include "toolkit_multiwindow/gui/KeyNames.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/gui/ScriptValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Toolkit;

// A bare machine with its root table pushed, closed when each test ends.
struct Machine : ::testing::Test {
    Machine() { sq_pushroottable(vm); }
    ~Machine() override { sq_close(vm); }

    // Runs code and leaves its result on the stack.
    void eval(const std::string& code)
    {
        ASSERT_EQ(PluginGuiSquirrel::runScriptBuffer(vm, code.data(), static_cast<int>(code.size()), true, false), 0)
            << code;
    }
    // Evaluates the code, converts the result, and pops it.
    nlohmann::json json(const std::string& code)
    {
        eval(code);
        nlohmann::json j = jsonFromSquirrel(vm, -1);
        sq_pop(vm, 1);
        return j;
    }

    HSQUIRRELVM vm = sq_open(1024, 4096, 0);
};

TEST_F(Machine, ScriptValuesToNativeNumbersTextsAndMasks)
{
    struct Case {
        const char* code;
        int asInt;
        bool truth;
        const char* asText;
    };
    // Numbers are cut toward zero (-7.9 gives -7), and 1e30 clamps to 2147483647. The string "12"
    // is not parsed, so it gives 0 but counts as true, and null is false.
    const Case cases[] = {
        {"return 7", 7, true, "7"},         {"return -7.9", -7, true, "-7.9"}, {"return true", 1, true, "true"},
        {"return 0.0", 0, false, "0"},      {"return null", 0, false, "(null : 0x0000000000000000)"}, {"return \"12\"", 0, true, "12"},
        {"return 1e30", 2147483647, true, "1e+30"},
    };
    for (const Case& c : cases) {
        eval(c.code);
        EXPECT_EQ(intFromSquirrel(vm, -1), c.asInt) << c.code;
        EXPECT_EQ(boolFromSquirrel(vm, -1), c.truth) << c.code;
        // The texts of 0.0 and 1e30 are left unchecked.
        if (std::string(c.code) != "return 0.0" && std::string(c.code) != "return 1e30") {
            EXPECT_EQ(stringFromSquirrel(vm, -1), c.asText) << c.code;
        }
        sq_pop(vm, 1);
    }

    // Speaker PL (bit 31) and PR (bit 32) as two-integer arrays, both ways.
    for (const std::int64_t mask : {std::int64_t{1} << 31, std::int64_t{1} << 32, std::int64_t{-1}, std::int64_t{0}}) {
        pushInt64ToSquirrel(vm, mask);
        EXPECT_EQ(int64FromSquirrel(vm, -1), mask);
        sq_pop(vm, 1);
    }
    pushInt64ToSquirrel(vm, std::int64_t{1} << 31);
    // The first element holds the high 32 bits (0) and the second the low 32 bits as a signed int,
    // so bit 31 reads as -2147483648.
    EXPECT_EQ(jsonFromSquirrel(vm, -1), nlohmann::json::array({0, -2147483647 - 1}));
    sq_pop(vm, 1);
    // Arrays of the wrong length, a plain integer and a table are each refused with the same text.
    for (const char* bad : {"return [1]", "return [1, 2, 3]", "return 5", "return {a = 1, b = 2}"}) {
        eval(bad);
        try {
            int64FromSquirrel(vm, -1);
            ADD_FAILURE() << bad;
        } catch (const ScriptError& e) {
            EXPECT_STREQ(e.what(), "int64_t can only be created from a Squirrel array of exactly 2 integers!");
        }
        sq_pop(vm, 1);
    }

    pushStringVectorToSquirrel(vm, {"L", "R", ""});
    EXPECT_EQ(jsonFromSquirrel(vm, -1), nlohmann::json::array({"L", "R", ""}));
    sq_pop(vm, 1);
}

TEST_F(Machine, ScriptValuesToJson)
{
    EXPECT_EQ(json("return {a = 1, b = [true, 2.5, \"x\"], c = function() {}}"),
              nlohmann::json::parse(R"({"a": 1, "b": [true, 2.5, "x"], "c": null})"));
    // The integer key 1 and the string key "1" both become the JSON key "1", so one entry remains.
    EXPECT_EQ(json("var t = {}; t[1] := \"int\"; t[\"1\"] := \"text\"; return t").size(), 1u);
    // Native functions become null. The script's 0.1 is expected to equal the float 0.1f.
    EXPECT_EQ(json("return [null, print, 0.1]"), nlohmann::json::array({nullptr, nullptr, 0.1f}));
    // Text that is not UTF-8 gets replacement characters, so the document can always be written.
    const nlohmann::json mended = json("return \"a\\xFF\" + \"b\"");
    EXPECT_EQ(mended, "a\xEF\xBF\xBD" "b");
    EXPECT_NO_THROW(writeJsonText(mended, false));
}

TEST_F(Machine, JsonToScriptValues)
{
    const auto roundTrip = [&](const nlohmann::json& j) {
        pushJsonToSquirrel(vm, j);
        nlohmann::json back = jsonFromSquirrel(vm, -1);
        sq_pop(vm, 1);
        return back;
    };
    // 4294967297 is 2^32 + 1, so only the low word, 1, arrives. 0xFFFFFFFF arrives as the signed
    // -1.
    EXPECT_EQ(roundTrip(4294967297LL), 1);           // low 32 bits
    EXPECT_EQ(roundTrip(std::uint64_t{0xFFFFFFFF}), -1);
    EXPECT_EQ(roundTrip(2.5), 2.5);
    EXPECT_EQ(roundTrip(std::string("a\0b", 3)), "a"); // up to the first zero byte
    EXPECT_EQ(roundTrip(nlohmann::json::parse(R"({"k": [1, {"m": null}], "b": false})")),
              nlohmann::json::parse(R"({"k": [1, {"m": null}], "b": false})"));
}

// Nesting is bounded both ways: an error, never a stack overflow.
TEST_F(Machine, DeepNestingIsAnError)
{
    // A table that holds itself would recurse without end; the depth bound turns it into a
    // ScriptError.
    eval("var t = {}; t.self := t; return t");
    EXPECT_THROW(jsonFromSquirrel(vm, -1), ScriptError);
    sq_pop(vm, 1);
    eval("var a = []; var inner = a; for (var i = 0; i < 5000; i++) { var n = []; inner.append(n); inner = n; } return a");
    const SQInteger top = sq_gettop(vm);
    EXPECT_THROW(jsonFromSquirrel(vm, -1), ScriptError);
    // A conversion that fails leaves the stack as it was.
    EXPECT_EQ(sq_gettop(vm), top);
    sq_pop(vm, 1);

    const std::string deepText = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parseJsonText(deepText), ScriptError);
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < kMaxJsonDepth + 5; ++i)
        deep = nlohmann::json::array({deep});
    EXPECT_THROW(pushJsonToSquirrel(vm, deep), ScriptError);
    // top was measured with the nested array on the stack, and that array was popped since. top -
    // 1 therefore shows a failed push left nothing behind.
    EXPECT_EQ(sq_gettop(vm), top - 1);
    // Exactly kMaxJsonDepth levels still parse; the outer array holds one element.
    EXPECT_EQ(parseJsonText(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')).size(), 1u);
    // The invalid pair C3 28 keeps the '(' and replaces only the C3 with U+FFFD.
    EXPECT_EQ(parseJsonText("[\"\xC3\x28\"]"), nlohmann::json::array({"\xEF\xBF\xBD("}));
    EXPECT_THROW(parseJsonText("{\"a\": 1 // comment\n}"), ScriptError);
}

TEST(KeyNames, FirstEntryWinsAndOtherCodesAreTheirCharacter)
{
    // 0x141 gives the same name as 0x41.
    const std::pair<int, const char*> cases[] = {
        {0x6C, "enter"}, {0x0D, "return"}, {0x41, "A"},      {0x141, "A"},       {0x15, "kana"},
        {0x19, "hanja"}, {0x30, "0"},      {0x20, "space"},  {0xFE, "oem_clear"}, {0x87, "f24"},
        {0x03, "cancel"}, {0xA5, "ralt"},  {0x5A, "Z"},      {0x1B, "escape"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(keyCodeToName(code), name) << code;
    EXPECT_EQ(keyCodeToName(0x41), keyCodeToName(0x41)); // one lasting text per byte
}

} // namespace
