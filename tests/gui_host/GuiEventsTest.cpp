// Every event and query of the editor over four scripts: none (no machine), one without the function,
// one whose function fails, and one whose function records its arguments and returns a value to convert.

#include "GuiHostFixture.h"

#include <functional>

namespace gui_test {
namespace {

using Toolkit::PluginGuiSquirrel;
using ::testing::HasSubstr;

// One row per editor operation, with the expected native result as text for each of the four
// scripts. noMachine and missingOrFailing differ only for getParameterIndexAt, which answers 0
// without a machine but -1 when the function is missing or fails.
struct EventCase {
    const char* name;
    int arity;
    // Operations that return nothing yield an empty string, which is what their expected columns
    // hold.
    std::function<std::string(PluginGuiSquirrel&)> call; // the native result as text
    const char* noMachine;                               // default without a machine
    const char* missingOrFailing;                        // default when the function is missing or fails
    const char* returned;                                // script expression the function returns
    const char* converted;                               // the native result of that
    const char* arguments;                               // JSON of the arguments the script received
};

// Renders a bool the same way as the expected strings in the table.
std::string text(bool b) { return b ? "true" : "false"; }

// The buffer is pre-filled with "<untouched>" so the result shows whether getWindowTitle wrote
// anything; window 3 matches the "[3]" arguments in the table.
std::string title(PluginGuiSquirrel& gui)
{
    char buffer[Toolkit::PluginGuiInterface::kWindowTitleCapacity];
    std::strcpy(buffer, "<untouched>");
    gui.getWindowTitle(3, buffer);
    return buffer;
}

std::string windowIds(PluginGuiSquirrel& gui)
{
    // Zeroed and sized to the interface's maximum, so only the first n entries carry meaning.
    int ids[Toolkit::PluginGuiInterface::kMaxWindowIds] = {};
    const int n = gui.getWindowIds(ids);
    // The count, a colon, then each id; a script returning [3, 4.5, true] gives "3: 3 4 1", the
    // real number truncated to 4 and true becoming 1.
    std::string out = std::to_string(n) + ":";
    for (int i = 0; i < n; ++i)
        out += " " + std::to_string(ids[i]);
    return out;
}

// The returned and converted columns trace the conversions: 7.9 becomes width 7 and -7.9 becomes
// -7, so reals are cut toward zero; for mouseMove "x" counts as true, while null and 0.0 count as
// false; key codes 0x41 and 0x0D reach the script as "A" and "return"; a buffer from save()
// becomes a non-null pixel pointer.
const EventCase kCases[] = {
    {"getPixels", 1, [](auto& g) { return std::string(g.getPixels(1) ? "ptr" : "null"); }, "null", "null", "save()", "ptr", "[1]"},
    {"getWidth", 1, [](auto& g) { return std::to_string(g.getWidth(1)); }, "0", "0", "7.9", "7", "[1]"},
    {"getHeight", 1, [](auto& g) { return std::to_string(g.getHeight(1)); }, "0", "0", "-7.9", "-7", "[1]"},
    {"getMinWidth", 1, [](auto& g) { return std::to_string(g.getMinWidth(1)); }, "0", "0", "true", "1", "[1]"},
    {"getMinHeight", 1, [](auto& g) { return std::to_string(g.getMinHeight(1)); }, "0", "0", "12", "12", "[1]"},
    {"getMaxWidth", 1, [](auto& g) { return std::to_string(g.getMaxWidth(1)); }, "0", "0", "13", "13", "[1]"},
    {"getMaxHeight", 1, [](auto& g) { return std::to_string(g.getMaxHeight(1)); }, "0", "0", "14", "14", "[1]"},
    {"getBytesPerRow", 1, [](auto& g) { return std::to_string(g.getBytesPerRow(1)); }, "0", "0", "400", "400", "[1]"},
    {"paint", 1, [](auto& g) { g.paint(2); return std::string(); }, "", "", "0", "", "[2]"},
    {"mouseDown", 4, [](auto& g) { return text(g.mouseDown(1, 2, 3, 4)); }, "false", "false", "1", "true", "[1,2,3,4]"},
    {"mouseUp", 4, [](auto& g) { return text(g.mouseUp(1, 2, 3, 4)); }, "false", "false", "0.0", "false", "[1,2,3,4]"},
    {"mouseMove", 3, [](auto& g) { return text(g.mouseMove(1, 2, 3)); }, "false", "false", "\"x\"", "true", "[1,2,3]"},
    {"mouseWheel", 5, [](auto& g) { return text(g.mouseWheel(1, 2, 3, 0.5f, -1.5f)); }, "false", "false", "null", "false", "[1,2,3,0.5,-1.5]"},
    {"mouseLeave", 1, [](auto& g) { g.mouseLeave(5); return std::string(); }, "", "", "0", "", "[5]"},
    {"keyDown", 2, [](auto& g) { return text(g.keyDown(1, 0x41)); }, "false", "false", "true", "true", "[1,\"A\"]"},
    {"keyUp", 2, [](auto& g) { return text(g.keyUp(1, 0x0D)); }, "false", "false", "true", "true", "[1,\"return\"]"},
    {"textInput", 2, [](auto& g) { return text(g.textInput(1, "\xC3\xA9t\xC3\xA9")); }, "false", "false", "1", "true", "[1,\"\xC3\xA9t\xC3\xA9\"]"},
    {"modifiersChanged", 1, [](auto& g) { g.modifiersChanged(6); return std::string(); }, "", "", "0", "", "[6]"},
    {"tick", 0, [](auto& g) { g.tick(); return std::string(); }, "", "", "0", "", "[]"},
    {"getParameterIndexAt", 3, [](auto& g) { return std::to_string(g.getParameterIndexAt(1, 2, 3)); }, "0", "-1", "4", "4", "[1,2,3]"},
    {"closeWindow", 1, [](auto& g) { g.closeWindow(7); return std::string(); }, "", "", "0", "", "[7]"},
    {"setWindowGeometry", 5, [](auto& g) { g.setWindowGeometry(1, 2, 3, 4, 5); return std::string(); }, "", "", "0", "", "[1,2,3,4,5]"},
    {"setWindowScale", 2, [](auto& g) { g.setWindowScale(1, 1.25f); return std::string(); }, "", "", "0", "", "[1,1.25]"},
    {"setScaleFactor", 1, [](auto& g) { g.setScaleFactor(2.0f); return std::string(); }, "", "", "0", "", "[2.0]"},
    {"windowDestroyed", 1, [](auto& g) { g.windowDestroyed(8); return std::string(); }, "", "", "0", "", "[8]"},
    {"getWindowIds", 0, windowIds, "0:", "0:", "[3, 4.5, true]", "3: 3 4 1", "[]"},
    {"getParentWindowId", 1, [](auto& g) { return std::to_string(g.getParentWindowId(1)); }, "0", "0", "9", "9", "[1]"},
    {"getWindowFlags", 1, [](auto& g) { return std::to_string(g.getWindowFlags(1)); }, "0", "0", "4", "4", "[1]"},
    {"getWindowTitle", 1, title, "<untouched>", "<untouched>", "42", "42", "[3]"},
    {"getWindowAlpha", 1, [](auto& g) { return std::to_string(g.getWindowAlpha(1)); }, "0.000000", "0.000000", "3", "3.000000", "[1]"},
    {"getWindowX", 1, [](auto& g) { return std::to_string(g.getWindowX(1)); }, "0", "0", "10", "10", "[1]"},
    {"getWindowY", 1, [](auto& g) { return std::to_string(g.getWindowY(1)); }, "0", "0", "11", "11", "[1]"},
    {"isWindowVisible", 1, [](auto& g) { return text(g.isWindowVisible(1)); }, "false", "false", "true", "true", "[1]"},
    {"dragEnter", 5, [](auto& g) { return text(g.dragEnter(1, 2, 3, 0, "a\nb")); }, "false", "false", "true", "true", "[1,2,3,0,\"a\\nb\"]"},
    {"dragMove", 3, [](auto& g) { return text(g.dragMove(1, 2, 3)); }, "false", "false", "true", "true", "[1,2,3]"},
    {"dragLeave", 1, [](auto& g) { return text(g.dragLeave(1)); }, "false", "false", "true", "true", "[1]"},
    {"dragDrop", 5, [](auto& g) { return text(g.dragDrop(1, 2, 3, 1, "t")); }, "false", "false", "true", "true", "[1,2,3,1,\"t\"]"},
    {"getDragDropEnabled", 1, [](auto& g) { return text(g.getDragDropEnabled(1)); }, "false", "false", "true", "true", "[1]"},
};

// Builds one-letter parameter names from 'a' onward, for example "a, b, c" for arity 3 and an
// empty list for arity 0.
std::string parameters(int arity)
{
    std::string list;
    for (int i = 0; i < arity; ++i)
        list += (i ? ", " : "") + std::string(1, static_cast<char>('a' + i));
    return list;
}

// Every script starts with this; last is the global that the recording functions overwrite with
// their argument list.
const std::string kPrelude = "class Parameter { constructor(i) {} }\nlast := null;\n";

TEST(GuiEvents, WithoutMachineEveryOperationAnswersItsDefault)
{
    // No script text and no init, so the editor has no machine and every operation must answer its
    // default.
    PluginGuiSquirrel gui(nullptr, 0, false);
    for (const EventCase& c : kCases)
        EXPECT_EQ(c.call(gui), c.noMachine) << c.name;
}

TEST_F(GuiFixture, MissingFunctionsAreReportedAndAnswerTheirDefault)
{
    start(kPrelude);
    for (const EventCase& c : kCases) {
        if (std::strcmp(c.name, "setScaleFactor") == 0)
            continue; // the start-up's own call
        // The report of a missing function appears on stdout, so stdout is captured around each
        // call.
        testing::internal::CaptureStdout();
        const std::string result = c.call(*gui);
        const std::string out = testing::internal::GetCapturedStdout();
        // A missing getWindowTitle leaves the caller's buffer empty rather than untouched, so ""
        // is expected here in place of the table's value.
        EXPECT_EQ(result, std::strcmp(c.name, "getWindowTitle") == 0 ? "" : c.missingOrFailing) << c.name;
        EXPECT_THAT(out, HasSubstr(std::string("Script error: Function ") + c.name + "() not found!")) << c.name;
    }
}

TEST_F(GuiFixture, FailingFunctionsAnswerTheirDefault)
{
    std::string script = kPrelude;
    for (const EventCase& c : kCases)
        if (std::strcmp(c.name, "setScaleFactor") != 0)
            script += std::string("function ") + c.name + "(" + parameters(c.arity) + ") { throw \"failed " + c.name + "\"; }\n";
    start(script);
    for (const EventCase& c : kCases) {
        if (std::strcmp(c.name, "setScaleFactor") == 0)
            continue;
        testing::internal::CaptureStdout();
        const std::string result = c.call(*gui);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.missingOrFailing) << c.name;
        EXPECT_THAT(out, HasSubstr(std::string("failed ") + c.name)) << c.name;
    }
}

TEST_F(GuiFixture, ResultsAndArgumentsAreConverted)
{
    std::string script = kPrelude;
    for (const EventCase& c : kCases) {
        const std::string list = parameters(c.arity);
        // Unlike the two tests above, setScaleFactor is included here, because it neither throws
        // nor is missing.
        script += std::string("function ") + c.name + "(" + list + ") { last = [" + list + "]; return " + c.returned + "; }\n";
    }
    start(script);
    for (const EventCase& c : kCases) {
        // Cleared before each call so a list left by the previous case cannot satisfy the check.
        run("last = null");
        EXPECT_EQ(c.call(*gui), c.converted) << c.name;
        // Comparing parsed JSON ignores spacing and checks the types of the values the script
        // received.
        EXPECT_EQ(run("return last"), nlohmann::json::parse(c.arguments)) << c.name;
    }
}

// Window ids and titles never exceed the room the native view gives.
TEST_F(GuiFixture, WindowIdsAndTitlesAreBoundedByTheCallersRoom)
{
    // Both answers exceed the caller's room: 300 ids and a title of 600 characters.
    start(kPrelude + "function getWindowIds() { var a = []; for (var i = 0; i < 300; i++) a.append(i); return a; }\n"
                     "function getWindowTitle(id) { var s = \"\"; for (var i = 0; i < 600; i++) s += \"x\"; return s; }\n");
    // Eight extra slots filled with -5 reveal any write past the limit.
    std::vector<int> ids(Toolkit::PluginGuiInterface::kMaxWindowIds + 8, -5);
    // The count stops at 256: ids 0 to 255 are written and slot 256 keeps its -5.
    EXPECT_EQ(gui->getWindowIds(ids.data()), 256);
    EXPECT_EQ(ids[255], 255);
    EXPECT_EQ(ids[256], -5);
    // The padding is '#'; 511 characters plus the terminator fill 512 bytes, so byte 512 stays
    // '#'.
    std::vector<char> title(Toolkit::PluginGuiInterface::kWindowTitleCapacity + 8, '#');
    gui->getWindowTitle(0, title.data());
    EXPECT_EQ(std::strlen(title.data()), 511u);
    EXPECT_EQ(title[512], '#');
}

} // namespace
} // namespace gui_test
