#pragma once
// The framework tests run script text on one GUI (the toolkit and the fixtures of framework_test.nut over the
// real stage core) shared by the tests of a suite, and compare results given as tables of cases.

#include "tests/gui_harness/GuiHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gui_framework_test {

struct Case {
    std::string expression; // script expression, evaluated as "return <expression>"
    nlohmann::json expected;
};

// Numbers compare within tolerance (also inside arrays and tables); everything else exactly.
inline bool similar(const nlohmann::json& actual, const nlohmann::json& expected, double tolerance = 1e-4)
{
    if (expected.is_number() && actual.is_number())
        return std::fabs(actual.get<double>() - expected.get<double>()) <= tolerance;
    if (expected.is_array() && actual.is_array()) {
        if (expected.size() != actual.size())
            return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!similar(actual[i], expected[i], tolerance))
                return false;
        return true;
    }
    if (expected.is_object() && actual.is_object()) {
        if (expected.size() != actual.size())
            return false;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!actual.contains(it.key()) || !similar(actual[it.key()], it.value(), tolerance))
                return false;
        return true;
    }
    return actual == expected;
}

class FrameworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        harness = std::make_unique<gui_harness::Harness>();
        ASSERT_TRUE(harness->open());
        ASSERT_FALSE(harness->hasScriptErrors()) << harness->output();
    }

    static void TearDownTestSuite() { harness.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(harness && harness->isOpen());
        h().clearOutput();
        h().run("::testLog.clear(); ::loadingDataFromGui = false; return null");
    }

    static gui_harness::Harness& h() { return *harness; }

    nlohmann::json run(const std::string& code) { return h().run(code); }

    // The error text of code that must fail.
    std::string fails(const std::string& code)
    {
        const nlohmann::json error = h().run(code, true);
        return error.is_string() ? error.get<std::string>() : error.dump();
    }

    void expectCases(const std::vector<Case>& cases, double tolerance = 1e-4)
    {
        for (const Case& c : cases) {
            const nlohmann::json actual = h().run("return " + c.expression);
            EXPECT_TRUE(similar(actual, c.expected, tolerance))
                << c.expression << "\n  gives    " << actual.dump() << "\n  expected " << c.expected.dump();
        }
    }

    static inline std::unique_ptr<gui_harness::Harness> harness;
};

} // namespace gui_framework_test
