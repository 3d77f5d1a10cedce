// Runs every program of the corpus three ways on sqrun's machine: from source, from its compiled stream read back (same output), and write -> read -> write
// (same bytes). `print` writes its arguments and a line feed; the error reporters write to the same
// output, and an uncaught error adds "error: <message>". `embed` paths are relative to the corpus folder.

#include "script_engine/SqCompiler.h"
#include "script_engine/SqStream.h"
#include "tools/sqrun/ScriptRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string output; // what the running machine printed

void Collect(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (n > 0) {
        std::string text(size_t(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(size_t(n));
        output += text;
    }
    va_end(again);
}

void Append(const char* text) { output += text; }

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

SQInteger ToBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    if (size > 0) static_cast<std::string*>(up)->append(static_cast<const char*>(data), size_t(size));
    return size;
}

// A machine as the script host sets it up, with the line-printing `print`.
class Machine {
public:
    Machine() : v(sqrun::OpenMachine<Append>(Collect)) {}
    ~Machine() { sq_close(v); }

    // Calls the closure on top with the root table as `this` and pops it; returns the output.
    std::string Run()
    {
        output.clear();
        sq_pushroottable(v);
        if (sq_call(v, 1, SQFalse, SQTrue) != SQ_OK) output += "error: " + sqrun::LastError(v) + "\n";
        sq_pop(v, 1);
        return output;
    }

    HSQUIRRELVM v;
};

std::vector<fs::path> Programs()
{
    std::vector<fs::path> programs;
    for (const auto& e : fs::directory_iterator(HQZ_CORPUS_DIR))
        if (e.path().extension() == ".nut") programs.push_back(e.path());
    std::sort(programs.begin(), programs.end());
    return programs;
}

class Corpus : public testing::TestWithParam<fs::path> {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        fs::current_path(HQZ_CORPUS_DIR);
    }
    void TearDown() override { fs::current_path(previous); }
    fs::path previous;
};

TEST_P(Corpus, RunsThreeWays)
{
    const fs::path program = GetParam();
    const std::string source = ReadAll(program);
    fs::path expectedPath = program;
    expectedPath.replace_extension(".out");
    const std::string expected = ReadAll(expectedPath);
    ASSERT_FALSE(expected.empty()) << "no expected output for " << program;
    const std::string name = program.filename().string();

    std::string stream;
    {
        Machine m;
        ASSERT_NE(m.v, nullptr);
        ASSERT_EQ(sq_compilebuffer(m.v, source.data(), SQInteger(source.size()), name.c_str(), SQTrue), SQ_OK) << output;
        ASSERT_EQ(sq_writeclosure(m.v, ToBytes, &stream), SQ_OK);
        EXPECT_EQ(m.Run(), expected) << "from source";
    }
    {
        Machine m;
        sqrun::StreamFeed feed{&stream};
        ASSERT_EQ(sq_readclosure(m.v, sqrun::ReadFromString, &feed), SQ_OK) << sqrun::LastError(m.v);
        EXPECT_EQ(feed.pos, stream.size());
        std::string again;
        ASSERT_EQ(sq_writeclosure(m.v, ToBytes, &again), SQ_OK);
        EXPECT_TRUE(again == stream) << "the stream changed on write -> read -> write";
        EXPECT_EQ(m.Run(), expected) << "from the compiled stream";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus, testing::ValuesIn(Programs()),
    [](const testing::TestParamInfo<fs::path>& info) { return info.param.stem().string(); });

} // namespace
