/*
 * Implements the fake GUI as a window table plus a call log. Handlers log through record, which
 * may ask the attached OSInterface for modifiers and answers takeInput. paint fills a window's
 * pixels with the patternAt colours. Geometry and scale changes go through resizeWindow, which
 * clears the pixels and tells the view. The view is known only once init has stored it; before
 * that, resizes change the table alone. release counts each GUI it deletes.
 */
#include "tests/view_x11/FakeGui.h"

#include <algorithm>
#include <cstring>

namespace fakegui {

namespace {
// Shared by every FakeGui and only raised by release, so releasedCount spans the whole process.
int released = 0;
}

// Alpha is 0xFF, red is the low byte of x, green the low byte of y, and blue is (id * 40 + 20) &
// 0xFF; for example id 0 at (300, 5) gives 0xFF2C0514.
std::uint32_t patternAt(int id, int x, int y)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(x & 0xFF) << 16) |
           (static_cast<std::uint32_t>(y & 0xFF) << 8) | static_cast<std::uint32_t>((id * 40 + 20) & 0xFF);
}

FakeGui::FakeGui() = default;
FakeGui::~FakeGui() = default;

int FakeGui::releasedCount()
{
    return released;
}

void FakeGui::release()
{
    ++released;
    // The count goes up before the object deletes itself, so nothing may touch this GUI after
    // release.
    delete this;
}

bool FakeGui::init(Toolkit::PluginInterface*, Toolkit::OSInterface* osInterface)
{
    os = osInterface;
    return true;
}

void FakeGui::addWindow(int id, Window window)
{
    windows[id] = std::move(window);
}

Window* FakeGui::find(int id)
{
    auto found = windows.find(id);
    return found != windows.end() ? &found->second : nullptr;
}

bool FakeGui::record(Call call)
{
    // Modifiers are asked for only when askModifiers is set and init has stored an OS interface;
    // otherwise they stay -1.
    if (askModifiers && os != nullptr)
        call.modifiers = os->getModifiers();
    calls.push_back(std::move(call));
    return takeInput;
}

int FakeGui::count(const std::string& name) const
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

const Call* FakeGui::last(const std::string& name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

void* FakeGui::getPixels(int id)
{
    Window* w = find(id);
    if (w == nullptr || w->pixels.empty())
        return nullptr;
    return w->pixels.data();
}

int FakeGui::getWidth(int id)
{
    return find(id) ? find(id)->width : 0;
}

int FakeGui::getHeight(int id)
{
    return find(id) ? find(id)->height : 0;
}

void FakeGui::paint(int id)
{
    record({"paint", id});
    Window* w = find(id);
    // An empty buffer is filled even when fillOnPaint is false, so the first paint after a resize,
    // which cleared the pixels, still draws the pattern.
    if (w != nullptr && (fillOnPaint || w->pixels.empty())) {
        w->pixels.resize(static_cast<std::size_t>(w->width) * static_cast<std::size_t>(w->height));
        for (int y = 0; y < w->height; ++y)
            for (int x = 0; x < w->width; ++x)
                w->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w->width) +
                          static_cast<std::size_t>(x)] = patternAt(id, x, y);
    }
    if (w != nullptr)
        ++w->paints;
    if (onPaint)
        onPaint(id);
}

void FakeGui::tick()
{
    ++ticks;
    if (onTick)
        onTick();
}

void FakeGui::setWindowGeometry(int id, int x, int y, int width, int height)
{
    record({"setWindowGeometry", id, {x, y, width, height}});
    if (!applyGeometry || find(id) == nullptr)
        return;
    // A window with no scale set counts as 1; at scale 1.5, a width of 200 units becomes 300
    // pixels, truncated.
    const float scale = scales.count(id) != 0 ? scales[id] : 1.0f;
    resizeWindow(id, static_cast<int>(static_cast<float>(width) * scale),
                 static_cast<int>(static_cast<float>(height) * scale));
}

void FakeGui::resizeWindow(int id, int width, int height)
{
    Window* w = find(id);
    // An unchanged size returns early, so the view is not told and the pixels are kept.
    if (w == nullptr || (w->width == width && w->height == height))
        return;
    w->width = width;
    w->height = height;
    w->pixels.clear();
    if (os != nullptr)
        os->windowGeometryChanged(id);
}

void FakeGui::setWindowScale(int id, float scale)
{
    Call call{"setWindowScale", id};
    call.scale = scale;
    record(call);
    // Resizes by the ratio of the new scale to the old one, rounded: 800 pixels going from scale 2
    // to 1.5 gives 800 * 0.75 + 0.5, so 600.
    const float before = scales.count(id) != 0 ? scales[id] : 1.0f;
    scales[id] = scale;
    Window* w = find(id);
    if (sizesFollowScale && w != nullptr && scale != before)
        resizeWindow(id, static_cast<int>(static_cast<float>(w->width) * scale / before + 0.5f),
                     static_cast<int>(static_cast<float>(w->height) * scale / before + 0.5f));
}

int FakeGui::getWindowIds(int* ids)
{
    int n = 0;
    for (const auto& entry : windows) {
        // Ids come in ascending order, capped at kMaxWindowIds; idCountExtra can make the returned
        // count larger than the number of ids written.
        if (n == static_cast<int>(kMaxWindowIds))
            break;
        ids[n++] = entry.first;
    }
    return n + idCountExtra;
}

void FakeGui::getWindowTitle(int id, char* title)
{
    const std::string text = find(id) ? find(id)->title : std::string();
    // Cut to kWindowTitleCapacity - 1 bytes and always terminated; an unknown id gives an empty
    // title.
    const std::size_t n = std::min(text.size(), kWindowTitleCapacity - 1);
    std::memcpy(title, text.data(), n);
    title[n] = 0;
}

Toolkit::PluginGuiInterface* makeDefaultFakeGui()
{
    auto* gui = new FakeGui();
    Window main;
    main.width = 400;
    main.height = 300;
    gui->addWindow(0, main);
    return gui;
}

} // namespace fakegui
