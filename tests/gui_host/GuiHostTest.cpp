// Start-up, shut-down and restart of the editor, and running script buffers.

#include "GuiHostFixture.h"

#include "toolkit_multiwindow/PluginFactory.h"

#include "common/utils/Embedded.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

// embeddedScript below reads these bytes, and the runScriptBuffer test treats them as a compiled
// script stream that runs to a null result.
HQZ_DECLARE_EMBEDDED(hqzGuiScript);

namespace gui_test {

// Builds the string from the data pointer and the size, not from a zero-ended text, so zero bytes
// inside the stream are kept.
std::string embeddedScript()
{
    const auto bytes = HQZ_EMBEDDED(hqzGuiScript);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace {

using Toolkit::PluginGuiSquirrel;
using ::testing::HasSubstr;

// Goes through the factory rather than the fixture, so the whole start-up order is checked. The
// core registers the machine, the os reads three parameters, and loadData gets the saved width.
// The system scale is then passed on as 1.5 before init, and guiCreate is requested last.
TEST(GuiStartup, FactoryEditorRunsTheEmbeddedScriptInOrder)
{
    Core* core = new Core();
    core->init();
    // The saved GUI data must be in place before init, because the expected log shows loadData
    // receiving width 800 from it.
    core->getGuiData() = {{"gui", {{"width", 800}, {"name", "saved"}}}};
    RecordingOs os;
    Toolkit::PluginGuiInterface* gui = createNewToolkitPluginGui(nullptr);
    ASSERT_NE(gui, nullptr);
    // Clearing the log just before init leaves only the calls that init itself caused in the
    // expected list.
    log().clear();
    ASSERT_TRUE(gui->init(core, &os));
    EXPECT_EQ(log(), (std::vector<std::string>{"request:registerSquirrel", "os:param 0", "os:param 1", "os:param 2",
                                               "os:loadData 800", "os:getSystemScale", "os:setScaleFactor 1.5",
                                               "os:init 3", "request:guiCreate"}));

    // Observing: a notification posted on the main thread reaches the script at once.
    core->postNotification(7);
    auto* editor = static_cast<PluginGuiSquirrel*>(gui);
    HSQUIRRELVM vm = editor->getVm();
    // 13 is the length of "return posted". With the fourth argument true, the result is then read
    // from the stack top and popped on the next lines.
    ASSERT_EQ(PluginGuiSquirrel::runScriptBuffer(vm, "return posted", 13, true, true), 0);
    // The expected value puts 256 in the upper bits and the posted 7 in the low 16 bits: (256 <<
    // 16) | 7 = 16777223.
    EXPECT_EQ(Toolkit::jsonFromSquirrel(vm, -1), nlohmann::json::array({(256 << 16) | 7}));
    sq_pop(vm, 1);
    // 21 is the length of the code. The width written here is what release stores back into the
    // core's GUI data, which is checked after release.
    ASSERT_EQ(PluginGuiSquirrel::runScriptBuffer(vm, "guiState.width = 1024", 21, false, true), 0);

    log().clear();
    gui->release();
    EXPECT_EQ(log(), (std::vector<std::string>{"request:guiDestroy"}));
    EXPECT_EQ(core->getGuiData()["gui"]["width"], 1024); // saveData stored at release
    core->postNotification(8);                          // no longer observed: nothing may reach the editor
    core->destroy();
}

// The false second argument starts the editor with no core. The script therefore sees dsp and
// notifier as null ("init true true"), and unlike the factory test no request: or parameter
// entries appear in the log.
TEST_F(GuiFixture, WithoutCoreTheScriptStillStarts)
{
    start("function setScaleFactor(f) { openUrl(\"scale \" + f); }\n"
          "function init() { openUrl(\"init \" + (dsp == null) + \" \" + (notifier == null)); }\n",
          false);
    EXPECT_TRUE(started);
    EXPECT_EQ(log(), (std::vector<std::string>{"os:getSystemScale", "os:scale 1.5", "os:init true true"}));
    // The root forwarder getCursorX and the method os.getCursorY both reach the recording os,
    // whose two cursor values add up to 23.
    EXPECT_EQ(run("return getCursorX() + os.getCursorY()"), 23); // the os functions work
    run("return getParameterCount()", true); // dsp is null: a script error
}

// A null buffer of length 0 still starts. The scale is queried and guiCreate is requested, but the
// missing setScaleFactor ends the script calls before init is looked up, so no init error is
// printed.
TEST_F(GuiFixture, NullScriptStartsWithoutScriptFunctions)
{
    core = new Core();
    core->init();
    gui = new PluginGuiSquirrel(nullptr, 0, false);
    log().clear();
    // These script errors are printed to stdout, not recorded by the os, so stdout is captured to
    // check them.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(gui->init(core, &os));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Parameter script execution error!"));
    EXPECT_THAT(out, HasSubstr("Script error: Function setScaleFactor() not found!"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("init() not found")));
    EXPECT_EQ(log(), (std::vector<std::string>{"request:registerSquirrel", "os:getSystemScale", "request:guiCreate"}));
}

// A compile failure makes init fail and drops the machine. Input calls on the editor then fall
// back to defaults: mouseDown gives false and getParameterIndexAt gives 0.
TEST_F(GuiFixture, FailingScriptLeavesTheEditorWithoutMachine)
{
    testing::internal::CaptureStdout();
    start("this is not a script (");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_EQ(gui->getVm(), nullptr);
    EXPECT_THAT(out, HasSubstr("Script execution error!"));
    EXPECT_TRUE(log().empty()); // no observer, no request: the core never saw the editor
    EXPECT_FALSE(gui->mouseDown(0, 1, 2, 0));
    EXPECT_EQ(gui->getParameterIndexAt(0, 1, 2), 0);
}

// With no Parameter class the parameter script fails, and init is reported missing. The editor
// still counts as started and still requests guiCreate last.
TEST_F(GuiFixture, MissingInitAndFailingParameterScriptAreReported)
{
    testing::internal::CaptureStdout();
    start("function setScaleFactor(f) {}\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(started);
    EXPECT_THAT(out, HasSubstr("Parameter script execution error!"));
    EXPECT_THAT(out, HasSubstr("Script error: Function init() not found!"));
    EXPECT_EQ(log().back(), "request:guiCreate");
}

// openUrl("init") would record "os:init", so a zero count shows init never ran after
// setScaleFactor threw, while the start itself still succeeded.
TEST_F(GuiFixture, FailingSetScaleFactorSkipsInit)
{
    testing::internal::CaptureStdout();
    start("class Parameter { constructor(i) {} }\n"
          "function setScaleFactor(f) { throw \"no scale\"; }\n"
          "function init() { openUrl(\"init\"); }\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(started);
    EXPECT_THAT(out, HasSubstr("no scale"));
    EXPECT_EQ(std::count(log().begin(), log().end(), "os:init"), 0);
    EXPECT_EQ(log().back(), "request:guiCreate");
}

// Each parameter id in params is bound to a Parameter built with its index. The fixture's three
// parameters, gain, mix and bypass, get 0, 1 and 2.
TEST_F(GuiFixture, ParameterTableMapsIdsToParameterObjects)
{
    start("class Parameter { index = -1; constructor(i) { index = i; } }\n"
          "function setScaleFactor(f) {}\nfunction init() {}\n");
    EXPECT_EQ(run("return [params.gain.index, params.mix.index, params.bypass.index, params.len()]"),
              nlohmann::json::array({0, 1, 2, 3}));
}

// gui.reinit() from inside a script call restarts the machine only after that call has returned; the new
// script gets the GUI data the old one saved.
TEST_F(GuiFixture, ReinitFromScriptIsDeferredUntilTheCallReturns)
{
    start("class Parameter { constructor(i) {} }\n"
          "state := { runs = 0 };\n"
          "function saveData() { return state; }\n"
          "function loadData(d) { state = d; }\n"
          "function setScaleFactor(f) {}\n"
          "function init() { state.runs += 1; }\n"
          "function mouseDown(id, x, y, b) { var r = gui.reinit(); state.runs += 10; return r; }\n");
    ASSERT_TRUE(started);
    HSQUIRRELVM before = gui->getVm();
    log().clear();
    // mouseDown returns what gui.reinit() gave and still adds 10 on the old machine. The restart
    // follows, and its saveData/loadData carry state.runs = 11 into the new script.
    EXPECT_TRUE(gui->mouseDown(0, 1, 2, 0)); // the call finishes on the old machine
    EXPECT_NE(gui->getVm(), nullptr);
    // The old machine's guiDestroy is followed by a fresh registration and creation. No os:init
    // appears because this init does not call openUrl.
    EXPECT_EQ(log(), (std::vector<std::string>{"request:guiDestroy null", "request:registerSquirrel",
                                               "os:getSystemScale", "request:guiCreate"}));
    EXPECT_EQ(run("return state.runs"), 12); // 1 (first init) + 10 (mouseDown) saved, + 1 (second init)
    (void)before;
}

TEST_F(GuiFixture, ReleaseFreesOwnedScriptBytes)
{
    const std::string source = "function setScaleFactor(f) {}\nfunction init() {}\n";
    // The copy has no ending zero byte; the length passed to the constructor bounds the script.
    // The true flag hands the bytes to the editor, which frees them at release.
    char* owned = new char[source.size()];
    std::memcpy(owned, source.data(), source.size());
    auto* owner = new PluginGuiSquirrel(owned, static_cast<int>(source.size()), true);
    EXPECT_TRUE(owner->init(nullptr, &os));
    owner->release(); // AddressSanitizer reports the bytes if they leak
}

// Without an os, init fails and builds no machine, even before any script is looked at.
TEST_F(GuiFixture, InitWithoutOsFails)
{
    gui = new PluginGuiSquirrel(nullptr, 0, false);
    EXPECT_FALSE(gui->init(nullptr, nullptr));
    EXPECT_EQ(gui->getVm(), nullptr);
}

// runScriptBuffer over the forms a buffer may take.
TEST_F(GuiFixture, RunScriptBufferReadsTextUtf8AndCompiledStreams)
{
    // Started without a core, so the machine holds only the test script while the buffers below
    // run on it.
    start("function setScaleFactor(f) {}\nfunction init() {}\n", false);
    HSQUIRRELVM vm = gui->getVm();
    struct Case {
        std::string bytes;
        int status;
        std::string resultOrError;
    };
    const std::string compiled = embeddedScript();
    // Cases: plain text; text after a full UTF-8 byte-order mark, which is skipped; a cut mark,
    // refused by its encoding; a one-byte buffer; a compile error and a thrown error; the embedded
    // compiled stream; and a short stream that is refused.
    const Case cases[] = {
        {"return 6 * 7", 0, "42"},
        {"\xEF\xBB\xBFreturn \"bom\"", 0, "bom"},
        {"\xEF\xBB", -1, "Unrecognized encoding"},
        {";", 0, "(null : 0x0000000000000000)"}, // one byte: compiled as text
        {"return (", -1, ""},       // compile error
        {"throw \"fail\"", -1, "fail"},
        {compiled, 0, "(null : 0x0000000000000000)"}, // the compiled test script runs
        {"\xFA\xFA\x01", -1, ""},   // a cut stream is refused
    };
    for (const Case& c : cases) {
        // Each case pushes either a result or an error text, so the stack top is saved and
        // restored every round.
        const SQInteger top = sq_gettop(vm);
        const int status =
            PluginGuiSquirrel::runScriptBuffer(vm, c.bytes.data(), static_cast<int>(c.bytes.size()), true, false);
        EXPECT_EQ(status, c.status) << c.bytes;
        if (status == 0) {
            EXPECT_EQ(Toolkit::stringFromSquirrel(vm, -1), c.resultOrError) << c.bytes;
        } else if (!c.resultOrError.empty()) {
            // On failure the error text is fetched and compared. An empty expected text checks
            // only the -1 status.
            sq_getlasterror(vm);
            EXPECT_EQ(Toolkit::stringFromSquirrel(vm, -1), c.resultOrError) << c.bytes;
        }
        sq_settop(vm, top);
    }
    // A null buffer with a nonzero length is refused with -1, and the error text is set on the
    // machine.
    EXPECT_EQ(PluginGuiSquirrel::runScriptBuffer(vm, nullptr, 10, false, false), -1);
    sq_getlasterror(vm);
    EXPECT_EQ(Toolkit::stringFromSquirrel(vm, -1), "invalid buffer passed");
    sq_pop(vm, 1);
}

// scriptPrintToLog formats printf-style. A "%s" that arrives as an argument is printed as it is,
// and a 300-character text comes out whole, one info line per call.
TEST(GuiPrint, LogPrintWritesOneInfoLinePerCall)
{
    std::ostringstream out;
    // The default logger is swapped for one that writes into out, and the old one is put back
    // before the check.
    auto previous = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The "%l|%v" pattern writes the level name before the message, so the expected text also
    // proves the level is info.
    sink->set_pattern("%l|%v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("plugin", sink));
    const std::string longText(300, 'x');
    PluginGuiSquirrel::scriptPrintToLog(nullptr, "value %d %s", 42, "%s");
    PluginGuiSquirrel::scriptPrintToLog(nullptr, "%s", longText.c_str());
    spdlog::set_default_logger(previous);
    EXPECT_EQ(out.str(), "info|value 42 %s\ninfo|" + longText + "\n");
}

} // namespace
} // namespace gui_test
