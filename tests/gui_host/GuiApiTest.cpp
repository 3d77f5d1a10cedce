// The host's script API, notifications, the GUI data across threads and the buffers scripts may hand back.

#include "GuiHostFixture.h"

#include "toolkit_multiwindow/view/DispatchMain.h"

#include <thread>

namespace gui_test {
namespace {

using Toolkit::PluginGuiSquirrel;
using ::testing::HasSubstr;

const std::string kScript = "class Parameter { constructor(i) {} }\n"
                            "posted := [];\n"
                            "state := { width = 640 };\n"
                            "function saveData() { return state; }\n"
                            "function loadData(d) { state = d; }\n"
                            "function sendNotification(v) { posted.append(v); }\n"
                            "function tick() { foreach (v in getPostedNotifications()) posted.append(v); }\n"
                            "function setScaleFactor(f) {}\nfunction init() {}\n";

TEST_F(GuiFixture, HostFunctionsAnswerAsDocumented)
{
    start(kScript);
    struct Case {
        const char* code;
        nlohmann::json result;
    };
    const Case cases[] = {
        {"return platformId()", "linux"},
        {"return gui.platformBits()", 64},
        {"return PluginGuiSquirrel.platformId()", "linux"}, // statics also on the class
        {"return [hexString2Int(\"ff\"), hexString2Int(\"0x1F\"), hexString2Int(\"zz\"), hexString2Int(\"FFFFFFFF\")]",
         {255, 31, 0, -1}},
        {"return [hexString2Int(\"  -1\"), hexString2Int(\"1FFFFFFFF\"), hexString2Int(\"12g\"), hexString2Int(\"0x\")]",
         {-1, 0, 18, 0}},
        {"return nodeToString({a = 1, b = [true, \"x\"]}, false)", "{\"a\":1,\"b\":[true,\"x\"]}"},
        {"return nodeToString({a = {b = 1}}, true)", "{\n    \"a\": {\n        \"b\": 1\n    }\n}"},
        {"return nodeToString(\"\xC3\xA9\", false)", "\"\xC3\xA9\""}, // non-ASCII unescaped
        {"return stringToNode(\"{\\\"k\\\": [1, 2.5, null]}\")", {{"k", {1, 2.5, nullptr}}}},
        {"return [Speaker.L, Speaker.RW, Speaker.PL, Speaker.count]",
         {{0, 1}, {262144, 0}, {0, -2147483647 - 1}, 51}},
        {"return [getProductText(), dsp.getParameterCount(), getParameterId(1), getParameterIndex(\"mix\")]",
         {"Gui Stage", 3, "mix", 1}},
        {"setParameterMappedValue(0, 1.5); return getParameterMappedValue(0)", 1.5},
        {"var f = getParameterFormat(0); return [f.toDisplayString(0.5), f.displaySuffix(), f.mapValue(0.25)]",
         {"1", " x", 0.5}},
        {"return getParameterFormat(99)", nullptr},
        {"var w = getScreenWorkArea(0); return [w.left, w.top, w.right, w.bottom]", {1, 2, 3, 4}},
        {"setClipboardText(\"clip\"); return [getClipboardText(), getModifiers(), getWindowScale(0)]", {"clip", 9, 2.0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.result) << c.code;
}

TEST_F(GuiFixture, HostFunctionErrorsAreScriptErrors)
{
    start(kScript);
    const char* failing[] = {
        "return stringToNode(\"{not json\")",
        "return stringToNode(5)",
        "return PluginGuiSquirrel.reinit()",     // a member called on the class
        "return userDataSize(5)",
        "return userDataPointer(\"text\")",
        "return load(5)",
        "return hexString2Int()",                // wrong argument count
        "return setCursor(1)",                   // forwarders pass exactly their count
    };
    for (const char* code : failing)
        run(code, true);
    EXPECT_EQ(run("return PluginGuiSquirrel.reinit()", true), Toolkit::kNotStaticError);
}

TEST_F(GuiFixture, SaveAndLoadRestoreTheState)
{
    start(kScript);
    EXPECT_EQ(run("saved := save(); setParameterMappedValue(0, 0.25); state.width = 1; "
                  "return [load(saved), getParameterMappedValue(0), state.width]"),
              nlohmann::json::array({true, 1.0, 640}));
    // Each save owns one buffer; old ones are freed, never leaked (AddressSanitizer checks both).
    run("for (var i = 0; i < 40; i++) save();");
    EXPECT_EQ(gui->buffers().stateBlockCount(), Toolkit::ScriptBuffers::kMaxStateBlocks);
    EXPECT_EQ(run("return load(save())"), true);
    // A pointer into memory the registry does not know as a state block is refused.
    HSQUIRRELVM vm = gui->getVm();
    sq_pushroottable(vm);
    sq_pushstring(vm, "bytes", -1);
    sq_newuserdata(vm, 16);
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
    EXPECT_THAT(run("return load(userDataPointer(bytes))", true).get<std::string>(), HasSubstr("does not come from save()"));
}

TEST_F(GuiFixture, WithoutCoreDspAndNotifierAreNull)
{
    start(kScript, false);
    EXPECT_EQ(run("return [dsp, notifier]"), nlohmann::json::array({nullptr, nullptr}));
    run("return getParameterCount()", true);
    run("return save()", true);
}

// Cursor and drag images are read only from buffers the system handed out, and only within them.
TEST_F(GuiFixture, ImagesComeOnlyFromKnownBuffers)
{
    start(kScript);
    // A state block (some 40 bytes) serves as a known buffer of pixels.
    run("block := save()");
    log().clear();
    run("setCursorImage(0, block, 2, 2, -1, -1)");
    ASSERT_EQ(log().size(), 1u);
    EXPECT_THAT(log()[0], HasSubstr("setCursorImage 2x2 -1 -1"));
    EXPECT_THAT(run("setCursorImage(0, block, 1000, 1000, 0, 0)", true).get<std::string>(), HasSubstr("setCursorImage"));
    EXPECT_THAT(run("setCursorImage(0, 12345, 1, 1, 0, 0)", true).get<std::string>(), HasSubstr("setCursorImage"));
    run("startDrag(0, 1, \"text\", null, 5, 5, 0, 0)");
    EXPECT_EQ(log().back(), "os:startDrag 1 text none 0x0");
    run("startDrag(0, 0, \"a|b\", block, 1, 2, 0, 0)");
    EXPECT_EQ(log().back(), "os:startDrag 0 a|b image 1x2");
    run("startDrag(0, 0, \"a\", block, 0, 2, 0, 0)", true);
}

TEST_F(GuiFixture, UserDataPointersStayValidAndBounded)
{
    start(kScript);
    HSQUIRRELVM vm = gui->getVm();
    // A userdata value with 64 bytes of pixels (the compiler's embed literals are userdata).
    sq_pushroottable(vm);
    sq_pushstring(vm, "pixels", -1);
    auto* bytes = static_cast<unsigned char*>(sq_newuserdata(vm, 64));
    for (int i = 0; i < 64; ++i)
        bytes[i] = 1;
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
    EXPECT_EQ(run("return userDataSize(pixels)"), 64);
    run("p := userDataPointer(pixels); pixels = null; collectgarbage()");
    log().clear();
    run("setCursorImage(0, p, 4, 4, 1, 1)"); // still alive: the registry holds it
    EXPECT_EQ(log().back(), "os:setCursorImage 4x4 1 1 sum 64");
    run("setCursorImage(0, p, 4, 5, 1, 1)", true); // 80 bytes from a 64-byte area
}

TEST_F(GuiFixture, NotificationsFromAnotherThreadArriveOnceInOrder)
{
    start(kScript);
    std::thread worker([this] {
        for (int round = 0; round < 5; ++round) {
            for (int id : {3, 1, 2})
                core->postNotification(id);
            core->setParameterValue(1, 0.1f * float(round)); // code 2, index 1
        }
    });
    worker.join();
    EXPECT_EQ(run("return posted"), nlohmann::json::array());
    gui->tick();
    EXPECT_EQ(run("return posted"), nlohmann::json::array({(2 << 16) | 1, (256 << 16) | 1, (256 << 16) | 2,
                                                           (256 << 16) | 3}));
    gui->tick();
    EXPECT_EQ(run("return posted.len()"), 4); // delivered once
    // On the main thread the script hears it at once.
    core->postNotification(9);
    EXPECT_EQ(run("return posted.top()"), (256 << 16) | 9);
    EXPECT_FALSE(gui->notify(3, nullptr));
    EXPECT_FALSE(gui->notify(300, nullptr));
}

TEST_F(GuiFixture, QueuedNotificationsSurviveARestart)
{
    start(kScript);
    run("gui.reinit()");
    std::thread([this] { core->postNotification(4); }).join();
    testing::internal::CaptureStdout();
    gui->mouseLeave(0); // the restart happens once this event's script call is over
    testing::internal::GetCapturedStdout();
    gui->tick();        // the new script drains the queue
    EXPECT_EQ(run("return posted"), nlohmann::json::array({(256 << 16) | 4}));
}

// Saving and loading the GUI data touch the machine only on the main thread.
TEST_F(GuiFixture, GuiDataFromOtherThreadsUsesTheMainThreadsCapture)
{
    start(kScript);
    nlohmann::json saved;
    core->getGuiData() = nullptr;
    void* block = nullptr;
    const int size = core->getState(&block); // main thread: asks the script
    saved = nlohmann::json::parse(static_cast<char*>(block), static_cast<char*>(block) + size);
    core->freeState(block);
    EXPECT_EQ(saved["meta"]["gui"]["width"], 640);

    run("state.width = 700");
    std::thread([&] {
        void* b = nullptr;
        const int n = core->getState(&b);
        saved = nlohmann::json::parse(static_cast<char*>(b), static_cast<char*>(b) + n);
        core->freeState(b);
    }).join();
    EXPECT_EQ(saved["meta"]["gui"]["width"], 640); // the capture of the main thread, not the script
    gui->tick();                                   // the next tick captures afresh
    EXPECT_EQ(gui->capturedGuiData()["width"], 700);

    // A load from another thread is posted to the main thread and runs there.
    const std::string state = nlohmann::json{{"meta", {{"gui", {{"width", 900}}}}}}.dump();
    std::thread([&] { EXPECT_TRUE(core->setState(state.data(), static_cast<int>(state.size()))); }).join();
    EXPECT_EQ(run("return state.width"), 700);
    EXPECT_EQ(gui->capturedGuiData()["width"], 900);
    hqz::utils::DispatchMain::getInstance()->pump();
    EXPECT_EQ(run("return state.width"), 900);
}

TEST_F(GuiFixture, PostedLoadIsDroppedWhenTheEditorIsGone)
{
    start(kScript);
    const std::string state = nlohmann::json{{"meta", {{"gui", {{"width", 1}}}}}}.dump();
    std::thread([&] { core->setState(state.data(), static_cast<int>(state.size())); }).join();
    gui->release();
    gui = nullptr;
    hqz::utils::DispatchMain::getInstance()->pump(); // must not reach the editor: AddressSanitizer would see it
}

TEST_F(GuiFixture, SaveDataNullKeepsTheStoredData)
{
    start("class Parameter { constructor(i) {} }\nfunction saveData() { return null; }\n"
          "function setScaleFactor(f) {}\nfunction init() {}\n");
    nlohmann::json data = {{"gui", {{"keep", true}}}};
    EXPECT_TRUE(gui->notify(Toolkit::kSaveGuiData, &data));
    EXPECT_EQ(data["gui"]["keep"], true);
}

TEST_F(GuiFixture, NoExceptionLeavesTheEditor)
{
    start(kScript + "function mouseMove(a, b, c) { openUrl(\"throw text\"); return true; }\n"
                    "function dragLeave(a) { os.openUrl(\"throw error\"); return true; }\n"
                    "function mouseDown(a, b, c, d) { return stringToNode(\"[[[[\"); }\n"
                    "function mouseUp(a, b, c, d) { var t = {}; t.self := t; return nodeToString(t, false); }\n"
                    "function saveData() { var t = {}; t.self := t; return t; }\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gui->mouseMove(0, 0, 0));  // a native call that throws a text
    EXPECT_FALSE(gui->dragLeave(0));        // ... or a standard exception
    EXPECT_FALSE(gui->mouseDown(0, 0, 0, 0));
    EXPECT_FALSE(gui->mouseUp(0, 0, 0, 0));
    nlohmann::json data;
    EXPECT_TRUE(gui->notify(Toolkit::kSaveGuiData, &data)); // a self-containing table: nothing stored
    EXPECT_TRUE(data.is_null());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("nested too deeply"));
    EXPECT_THAT(out, HasSubstr("the view failed"));
    EXPECT_THAT(out, HasSubstr("the view failed too"));
}

} // namespace
} // namespace gui_test
