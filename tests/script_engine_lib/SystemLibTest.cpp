// The system library.

#include "script_engine/SqStdSystem.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Registers the system library, which adds `getenv`, `system`, `time`, `clock`, `date`, `rename`
// and `remove` as globals.
class SystemLib : public LibTest {
protected:
    SystemLib() { EXPECT_EQ(sqstd_register_systemlib(v), SQ_OK); }
    // Reads an integer field of a date table through its `rawget` method.
    SQInteger Field(const SQObject& t, const char* name) { return M(t, "rawget", {S(name)})._unVal.nInteger; }
};

TEST_F(SystemLib, EnvironmentAndCommands)
{
    ::setenv("HQZ_SCRIPT_TEST_VAR", "v=1", 1);
    // The whole value comes back, including its '=' character.
    EXPECT_EQ(Text(G("getenv", {S("HQZ_SCRIPT_TEST_VAR")})), "v=1");
    EXPECT_EQ(G("getenv", {S("HQZ_SCRIPT_TEST_UNSET_VAR")})._type, OT_NULL);
    // `system` returns the shell command's exit status, 3 for "exit 3".
    EXPECT_EQ(G("system", {S("exit 3")})._unVal.nInteger, 3);
    EXPECT_EQ(G("system", {S("true")})._unVal.nInteger, 0);
    EXPECT_EQ(GErr("system", {I(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'string'");
}

TEST_F(SystemLib, TimeAndDate)
{
    EXPECT_GT(G("time")._unVal.nInteger, 0);
    EXPECT_EQ(G("clock")._type, OT_FLOAT);
    // 86400 * 365 seconds is exactly one non-leap year past the epoch, plus 5 h 1 min 1 s; 'u'
    // asks for UTC, and `month` and `yday` count from 0.
    SQObjectPtr d = G("date", {I(86400 * 365 + 3600 * 5 + 61), I('u')}); // 1971-01-01 05:01:01 UTC, a Friday
    const std::pair<const char*, SQInteger> expect[] = {{"sec", 1}, {"min", 1}, {"hour", 5}, {"day", 1}, {"month", 0},
        {"year", 1971}, {"wday", 5}, {"yday", 0}};
    for (const auto& [name, value] : expect) EXPECT_EQ(Field(d, name), value) << name;
    SQObjectPtr now = G("date");
    EXPECT_GE(Field(now, "year"), 2024);
}

TEST_F(SystemLib, RemoveAndRename)
{
    // The XXXXXX tail is filled in by `mkdtemp`, which creates a fresh private directory.
    char dir[] = "/tmp/hqzsysXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/a", b = std::string(dir) + "/b";
    std::FILE* f = std::fopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    G("rename", {S(a.c_str()), S(b.c_str())});
    // The second rename fails because the source file has already moved.
    EXPECT_EQ(GErr("rename", {S(a.c_str()), S(b.c_str())}), "rename() failed");
    G("remove", {S(b.c_str())});
    // The second remove fails because the file is already gone.
    EXPECT_EQ(GErr("remove", {S(b.c_str())}), "remove() failed");
    ::rmdir(dir);
}

} // namespace
