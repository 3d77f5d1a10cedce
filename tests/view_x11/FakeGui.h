#pragma once
// A GUI object for the window tests: a table of windows (ids, parents, flags, places, sizes), pixels
// filled with a known pattern when painted, and a record of every call the native view makes.

#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakegui {

struct Call
{
    Call(std::string name, int id = 0, std::vector<int> values = {}, float dx = 0.0f, float dy = 0.0f,
         float scale = 0.0f, std::string text = {})
        : name(std::move(name)), id(id), values(std::move(values)), dx(dx), dy(dy), scale(scale),
          text(std::move(text))
    {
    }
    std::string name;
    int id = 0;
    std::vector<int> values; // coordinates, buttons, key codes, sizes
    float dx = 0.0f, dy = 0.0f, scale = 0.0f;
    std::string text;
    int modifiers = -1; // what getModifiers answered during the call (askModifiers), else -1
};

struct Window
{
    int parent = -1;
    int flags = 0;
    int x = 0, y = 0;          // GUI units
    int width = 0, height = 0; // pixels
    std::string title = "Window";
    float alpha = 1.0f;
    bool visible = true;
    std::vector<std::uint32_t> pixels;
    int paints = 0;
};

// The colour the pattern gives pixel (x, y) of a window.
std::uint32_t patternAt(int id, int x, int y);

class FakeGui final : public Toolkit::PluginGuiInterface
{
  public:
    FakeGui();
    ~FakeGui() override;

    // How many fake GUIs were released since the process started.
    static int releasedCount();

    void addWindow(int id, Window window);
    // The GUI gives a window a new size in pixels by itself (a panel opening, another zoom) and tells the
    // view.
    void resizeWindow(int id, int width, int height);
    std::vector<Call> calls;
    std::map<int, Window> windows;
    Toolkit::OSInterface* os = nullptr;
    int ticks = 0;
    int parameterAt = -1;
    bool takeInput = true;
    int idCountExtra = 0;    // added to the count getWindowIds answers (a GUI that misreports it)
    bool acceptDrops = true;
    std::set<int> dragDropWindows; // windows whose drag and drop is enabled when they are made
    // true: every recorded call asks the view for the modifiers (as the editor's scripts do while they
    // handle a key or a click) and keeps the answer in the call.
    bool askModifiers = false;
    bool fillOnPaint = true; // false: paint keeps the pixels as they are (benchmarks fill them once)
    // true: setWindowGeometry resizes the window (units times the window's scale) and tells the view, as
    // the editor does; false: it is only recorded.
    bool applyGeometry = false;
    // true: a window's pixel size follows its scale (setWindowScale resizes it by the change and tells the
    // view), as the editor's bitmaps do.
    bool sizesFollowScale = false;
    std::function<void(int)> onPaint;
    std::function<void()> onTick;
    std::function<void(int)> onDragDrop; // called inside dragDrop

    int count(const std::string& name) const;
    const Call* last(const std::string& name) const;

    void release() override;
    bool init(Toolkit::PluginInterface*, Toolkit::OSInterface* osInterface) override;
    void* getPixels(int id) override;
    int getWidth(int id) override;
    int getHeight(int id) override;
    int getMinWidth(int id) override { return find(id) ? find(id)->width / 2 : 0; }
    int getMinHeight(int id) override { return find(id) ? find(id)->height / 2 : 0; }
    int getMaxWidth(int id) override { return find(id) ? find(id)->width * 2 : 0; }
    int getMaxHeight(int id) override { return find(id) ? find(id)->height * 2 : 0; }
    int getBytesPerRow(int id) override { return getWidth(id) * 4; }
    void paint(int id) override;
    bool mouseDown(int id, int x, int y, int button) override
    {
        return record({"mouseDown", id, {x, y, button}});
    }
    bool mouseUp(int id, int x, int y, int button) override
    {
        return record({"mouseUp", id, {x, y, button}});
    }
    bool mouseMove(int id, int x, int y) override { return record({"mouseMove", id, {x, y}}); }
    bool mouseWheel(int id, int x, int y, float dx, float dy) override
    {
        return record({"mouseWheel", id, {x, y}, dx, dy});
    }
    void mouseLeave(int id) override { record({"mouseLeave", id}); }
    bool keyDown(int id, int key) override { return record({"keyDown", id, {key}}); }
    bool keyUp(int id, int key) override { return record({"keyUp", id, {key}}); }
    bool textInput(int id, const char* text) override { return record({"textInput", id, {}, 0, 0, 0, text}); }
    void modifiersChanged(int id) override { record({"modifiersChanged", id}); }
    void tick() override;
    int getParameterIndexAt(int id, int x, int y) override
    {
        record({"getParameterIndexAt", id, {x, y}});
        return parameterAt;
    }
    void closeWindow(int id) override { record({"closeWindow", id}); }
    void setWindowGeometry(int id, int x, int y, int width, int height) override;
    void setWindowScale(int id, float scale) override;
    void setScaleFactor(float) override {}
    void windowDestroyed(int id) override { record({"windowDestroyed", id}); }
    int getWindowIds(int* ids) override;
    int getParentWindowId(int id) override { return find(id) ? find(id)->parent : -1; }
    int getWindowFlags(int id) override { return find(id) ? find(id)->flags : 0; }
    void getWindowTitle(int id, char* title) override;
    float getWindowAlpha(int id) override { return find(id) ? find(id)->alpha : 1.0f; }
    int getWindowX(int id) override { return find(id) ? find(id)->x : 0; }
    int getWindowY(int id) override { return find(id) ? find(id)->y : 0; }
    bool isWindowVisible(int id) override { return find(id) ? find(id)->visible : false; }
    // Drag entries are recorded as {x, y, kind}; they answer acceptDrops.
    bool dragEnter(int id, int x, int y, int kind, const char* data) override
    {
        calls.push_back({"dragEnter", id, {x, y, kind}, 0, 0, 0, data});
        return acceptDrops;
    }
    bool dragMove(int id, int x, int y) override
    {
        calls.push_back({"dragMove", id, {x, y}});
        return acceptDrops;
    }
    bool dragLeave(int id) override
    {
        calls.push_back({"dragLeave", id});
        return acceptDrops;
    }
    bool dragDrop(int id, int x, int y, int kind, const char* data) override
    {
        calls.push_back({"dragDrop", id, {x, y, kind}, 0, 0, 0, data});
        if (onDragDrop)
            onDragDrop(id);
        return acceptDrops;
    }
    bool getDragDropEnabled(int id) override { return dragDropWindows.count(id) != 0; }

  private:
    Window* find(int id);
    bool record(Call call);
    std::map<int, float> scales;
};

// A GUI with window 0 of 400 x 300 pixels, for the test module and editor-host.
Toolkit::PluginGuiInterface* makeDefaultFakeGui();

} // namespace fakegui
