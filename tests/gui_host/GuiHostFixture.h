/*
 * Gathers what the gui_host tests share: one process-wide log of text lines, a fake OS that
 * returns fixed answers and logs its side effects with an "os:" prefix, and a stage behind the
 * real core whose GUI requests are logged with a "request:" prefix and whose state is a JSON
 * block. GuiFixture::start builds the core when asked, constructs the editor over the script text,
 * clears the log and only then calls init, so everything init triggers stays in the log for the
 * test. runScript executes text on the editor's machine, returns the value or the error text as
 * JSON, and leaves the stack as it found it. Teardown releases the editor before destroying the
 * core.
 */
#pragma once
// The script host's test bench: a recording OS interface, a small stage behind the real plug-in core
// (AudioPluginFinal) whose requests and state go through one shared log, and helpers that run script
// text on the editor's machine.

#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/gui/ScriptBinding.h"
#include "toolkit_multiwindow/gui/ScriptValues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace gui_test {

// An inline function with a local static, so every test file that includes this header appends to
// the same vector; only start() and the tests themselves clear it.
inline std::vector<std::string>& log()
{
    static std::vector<std::string> entries;
    return entries;
}

// The fixed answers (cursor 11/12, modifiers 9, 1920x1080 screen, work area 1,2,3,4, window scale
// 2.0) are the values the API tests expect; calls with side effects append an "os:" line instead
// of touching a real system.
class RecordingOs final : public Toolkit::OSInterface {
public:
    void note(const std::string& s) { log().push_back("os:" + s); }
    void setCursorPosition(int x, int y) override { note("setCursorPosition " + std::to_string(x) + " " + std::to_string(y)); }
    int getCursorX() override { return 11; }
    int getCursorY() override { return 12; }
    void setCursor(int id, int kind) override { note("setCursor " + std::to_string(id) + " " + std::to_string(kind)); }
    // Reads w*h*4 bytes, so pixels must hold at least that many; for example a 4x4 image whose 64
    // bytes are all 1 is logged as "setCursorImage 4x4 1 1 sum 64".
    void setCursorImage(int, const char* pixels, int w, int h, int hx, int hy) override
    {
        long sum = 0;
        for (int i = 0; i < w * h * 4; ++i)
            sum += static_cast<unsigned char>(pixels[i]);
        note("setCursorImage " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(hx) + " " +
             std::to_string(hy) + " sum " + std::to_string(sum));
    }
    void setDragDropEnabled(int, bool enabled) override { note(std::string("setDragDropEnabled ") + (enabled ? "1" : "0")); }
    // text is appended to a std::string and so must not be null; the image is only tested for
    // null, giving "image" or "none" in the log.
    void startDrag(int, int kind, const char* text, const void* image, int w, int h, int, int) override
    {
        note("startDrag " + std::to_string(kind) + " " + text + (image ? " image " : " none ") + std::to_string(w) + "x" +
             std::to_string(h));
    }
    void updateWindow(int id, int x, int y, int w, int h) override
    {
        note("updateWindow " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(w) + " " + std::to_string(h));
    }
    bool createWindow(int) override { return true; }
    void destroyWindow(int) override {}
    void windowGeometryChanged(int) override {}
    void windowVisibleChanged(int) override {}
    int getModifiers() override { return 9; }
    void grabMouse(int) override {}
    void releaseMouse(int) override {}
    void grabKeyboard(int) override {}
    void releaseKeyboard(int) override {}
    int getScreenWidth(int) override { return 1920; }
    int getScreenHeight(int) override { return 1080; }
    Rect getScreenWorkArea(int) override { return {1, 2, 3, 4}; }
    int getWindowScreenX(int) override { return 5; }
    int getWindowScreenY(int) override { return 6; }
    float getWindowScale(int) override { return 2.0f; }
    // Logs as well as answering, so a test can see whether the system scale was read.
    float getSystemScale() override
    {
        note("getSystemScale");
        return 1.5f;
    }
    void raiseWindow(int) override {}
    void setWindowAlpha(int, float) override {}
    void setClipboardText(const char* text) override { clipboard = text; }
    const char* getClipboardText() override { return clipboard.c_str(); }
    // Two URLs throw, one a bare string literal and one a std::runtime_error, so tests can check
    // that both kinds of exception stop inside the editor; any other URL is only logged.
    void openUrl(const char* url) override
    {
        if (std::strcmp(url, "throw text") == 0)
            throw "the view failed";
        if (std::strcmp(url, "throw error") == 0)
            throw std::runtime_error("the view failed too");
        note(url);
    }

    // getClipboardText returns a pointer into this string, valid until the next setClipboardText.
    std::string clipboard;
};

// A stage whose state block is JSON: {"gain": plain value, "meta": GUI data}.
class GuiTestStage : public AudioPluginBase {
public:
    std::uint32_t getProductId() override { return 1; }
    std::uint32_t getManufacturerId() override { return 2; }
    std::uint32_t getVersionNumber() override { return 3; }
    const char* getProductText() override { return "Gui Stage"; }
    const char* getManufacturerText() override { return "Tests"; }
    const char* getVersionText() override { return "1.2.3"; }
    bool isInstrument() override { return false; }

    // The three GUI requests are logged, with " null" appended when data is null, and reported as
    // handled; every other request goes to the base class.
    bool handleRequest(const char* name, void* data) override
    {
        if (std::strcmp(name, "registerSquirrel") == 0 || std::strcmp(name, "guiCreate") == 0 ||
            std::strcmp(name, "guiDestroy") == 0) {
            log().push_back(std::string("request:") + name + (data ? "" : " null"));
            return true;
        }
        return AudioPluginBase::handleRequest(name, data);
    }

    void init() override
    {
        addParameter("gain", "Gain", std::make_shared<LinearParameterFormat>(0.0f, 2.0f, 2, true, false, " x"), 1.0f,
                     &gain, nullptr, true);
        addParameter("mix", "Mix", std::make_shared<PercentParameterFormat>(0, 100, 0), 50.0f, &mix, nullptr, false);
    }

    // The block holds the JSON text without a terminator and is allocated with new[]; it must go
    // back through freeState, and readers must use the returned size rather than look for a null
    // byte.
    int getState(void** chunk) override
    {
        const std::string text = saveState().dump();
        char* block = new char[text.size()];
        std::memcpy(block, text.data(), text.size());
        *chunk = block;
        return static_cast<int>(text.size());
    }
    void freeState(void* chunk) override { delete[] static_cast<char*>(chunk); }
    // Parsing with no callback and exceptions off yields a discarded value on bad JSON, so invalid
    // input returns false instead of throwing.
    bool setState(const void* data, int size) override
    {
        const auto parsed = nlohmann::json::parse(static_cast<const char*>(data), static_cast<const char*>(data) + size,
                                                  nullptr, false);
        return !parsed.is_discarded() && loadState(parsed);
    }
    // Stores the data first and then notifies with a pointer to the stored copy, so observers see
    // the value that is kept.
    bool setGuiData(const nlohmann::json& data) override
    {
        guiData = data;
        notifyObservers(Toolkit::kLoadGuiData, &guiData);
        return true;
    }
    // Observers are asked for GUI data before serializing, so the editor can refresh guiData in
    // place; an observer that leaves it untouched keeps the previous data under "meta".
    nlohmann::json saveState() override
    {
        notifyObservers(Toolkit::kSaveGuiData, &guiData);
        return {{"gain", getParameterMappedValue(0)}, {"meta", guiData}};
    }
    // Anything but an object is refused; a missing or non-numeric "gain" and a missing "meta" are
    // skipped, and the load still succeeds.
    bool loadState(const nlohmann::json& data) override
    {
        if (!data.is_object())
            return false;
        if (data.contains("gain") && data["gain"].is_number())
            setParameterMappedValue(0, data["gain"].get<float>());
        if (data.contains("meta"))
            setGuiData(data["meta"]);
        return true;
    }
    nlohmann::json getParametersState() override { return nullptr; }
    void setParametersState(const nlohmann::json&) override {}

    float gain = 1.0f;
    float mix = 50.0f;
};

using Core = AudioPluginFinal<GuiTestStage>;

// Runs script text on the editor's machine and returns its result as JSON; fails the test on a script
// error unless expectError, in which case the error text is returned as a JSON string.
inline nlohmann::json runScript(Toolkit::PluginGuiSquirrel* gui, const std::string& code, bool expectError = false)
{
    // A missing editor gives a null machine, which fails the test and returns JSON null.
    HSQUIRRELVM vm = gui ? gui->getVm() : nullptr;
    EXPECT_NE(vm, nullptr);
    if (vm == nullptr)
        return nullptr;
    // The top is saved so the result or error value pushed below is dropped at the end.
    const SQInteger top = sq_gettop(vm);
    const int status = Toolkit::PluginGuiSquirrel::runScriptBuffer(vm, code.data(), static_cast<int>(code.size()),
                                                                   true, !expectError);
    nlohmann::json result;
    // Status 0 is success: the value left on top of the stack is converted to JSON.
    if (status == 0) {
        result = Toolkit::jsonFromSquirrel(vm, -1);
        EXPECT_FALSE(expectError) << code;
    } else {
        // On failure the last error is pushed and turned into a string, which becomes the result.
        sq_getlasterror(vm);
        result = Toolkit::stringFromSquirrel(vm, -1);
        EXPECT_TRUE(expectError) << code << ": " << result;
    }
    sq_settop(vm, top);
    return result;
}

// The editor over a script (text or compiled stream), with the recording OS and, unless withCore is
// false, a core. Runs on the main thread (gtest's thread).
struct GuiFixture : ::testing::Test {
    // The editor is released before the core is destroyed; either pointer may be null when start()
    // was not called or ran without a core.
    ~GuiFixture() override
    {
        if (gui)
            gui->release();
        if (core)
            core->destroy();
    }

    void start(const std::string& script, bool withCore = true)
    {
        // The script is kept in the fixture because the editor receives only a pointer and a
        // length into this buffer.
        text = script;
        if (withCore) {
            core = new Core();
            core->init();
        }
        gui = new Toolkit::PluginGuiSquirrel(text.data(), static_cast<int>(text.size()), false);
        // Cleared after construction and before init, so the log holds exactly what init caused.
        log().clear();
        // core is null when withCore is false; init's result is stored, not checked.
        started = gui->init(core, &os);
    }

    nlohmann::json run(const std::string& code, bool expectError = false) { return runScript(gui, code, expectError); }

    std::string text;
    RecordingOs os;
    Core* core = nullptr;
    Toolkit::PluginGuiSquirrel* gui = nullptr;
    bool started = false;
};

// The compiled test script, embedded by the build.
std::string embeddedScript();

} // namespace gui_test
