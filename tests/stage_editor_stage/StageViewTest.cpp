// The stage view on the headless bench, over the product's GUI script and the real stage core: position
// selection by clicking the sections (the click areas come from the same tables as the pictures), the layout
// buttons, the source balance dragged across a section, and the pictures of the three layouts.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_editor_stage/StageScriptErrors.h"
#include "tests/stage_plugin/PluginFixture.h"
#include "tools/stage-pictures/TableReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gui_harness::Harness;
using nlohmann::json;

const json& stageTables()
{
    static const json tables = [] {
        std::ifstream in(gui_harness::sourcePath("products/stage/gui/stage-sections.nut"));
        std::ostringstream text;
        text << in.rdbuf();
        return hqz::stagepictures::readScriptTables(text.str());
    }();
    return tables;
}

const char* layoutTable[3] = {"general_sections_DTOs", "orchestral_sections_DTOs", "drums_vocals_sections_DTOs"};

// Where a layout lies relative to the stage view's top left corner, from the tables.
double layoutOffset(int view, int axis)
{
    for (const json& layout : stageTables()["stageLayoutPictures"])
        if (layout["sections"] == layoutTable[view])
            return layout["offset"][axis].get<double>();
    ADD_FAILURE() << "no layout picture for " << layoutTable[view];
    return 0;
}

// A point inside the first shape of a section picture, in the picture's own units.
std::pair<double, double> insidePoint(const json& shape)
{
    const std::string kind = shape.begin().key();
    const json& a = shape.begin().value();
    if (kind == "rrect" || kind == "ellipse")
        return {a[0].get<double>() + a[2].get<double>() / 2, a[1].get<double>() + a[3].get<double>() / 2};
    if (kind == "circle")
        return {a[0].get<double>(), a[1].get<double>()};
    // Sector: the middle of the ring, halfway round.
    const double r = (a[2].get<double>() + a[3].get<double>()) / 2;
    const double angle = (a[4].get<double>() + a[5].get<double>()) / 2 * std::numbers::pi / 180;
    return {a[0].get<double>() + r * std::sin(angle), a[1].get<double>() - r * std::cos(angle)};
}

struct Editor {
    Harness h;
    double scale;

    // scale: the editor's window scale (GUI units to pixels).
    explicit Editor(double scale = 1.0) : scale(scale)
    {
        if (scale != 1.0)
            h.core()->setGuiData({{"gui", {{"scale", scale}}}});
        EXPECT_TRUE(h.open());
        h.tick(2);
    }

    int current() { return h.core()->getImpulseViewModel().getCurrentPositionIndex(); }

    void click(double x, double y, int modifiers = 0)
    {
        x *= scale;
        y *= scale;
        h.os.modifiers = modifiers;
        h.gui().mouseMove(0, static_cast<int>(x), static_cast<int>(y));
        h.gui().mouseDown(0, static_cast<int>(x), static_cast<int>(y), 1);
        h.gui().mouseUp(0, static_cast<int>(x), static_cast<int>(y), 1);
        h.os.modifiers = 0;
        h.tick(2);
    }

    // Window point of a layout point (unscaled layout picture pixels).
    std::pair<double, double> layoutPoint(int view, double x, double y)
    {
        const json rect = h.run("return ::stageViewRect()");
        return {rect[0].get<double>() + layoutOffset(view, 0) + x, rect[1].get<double>() + layoutOffset(view, 1) + y};
    }

    void showLayout(int view)
    {
        if (view == 2) {
            // The vocal and drum layout has no button: it follows the current position.
            h.core()->getImpulseViewModel().setCurrentPositionIndex(14);
        } else {
            const json centre = h.run("return ::widgetCentre(::stageView().stageSelectionWidget.buttons[" +
                                      std::to_string(view) + "])");
            click(centre[0].get<double>(), centre[1].get<double>());
        }
        h.tick(2);
        ASSERT_EQ(h.run("return ::shownLayout()"), view) << h.output();
    }
};

// At window scales 1 and 2 (the click areas are the pictures' own pixels at every scale).
TEST(StageView, EverySectionSelectsItsPositionInTheCore)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Editor e(scale);
        ASSERT_GE(e.h.core()->getImpulseViewModel().getNumberOfAvailablePositions(), 37);
        int sections = 0;
        for (int view = 0; view < 3; ++view) {
            e.showLayout(view);
            for (const json& dto : stageTables()[layoutTable[view]]) {
                SCOPED_TRACE(dto["name"].get<std::string>());
                const json& picture = stageTables()["stagePictureShapes"][dto["bitmap_name"].get<std::string>()];
                const auto [px, py] = insidePoint(picture["shapes"][0]);
                const auto [x, y] = e.layoutPoint(view, dto["position"][0].get<double>() + px, dto["position"][1].get<double>() + py);
                e.click(x, y);
                EXPECT_EQ(e.current(), dto["impulsePosition"].get<int>());
                EXPECT_EQ(e.h.run("return ::shownLayout()"), view);
                EXPECT_EQ(e.h.run("return ::activeSections()"), json::array({dto["name"]}));
                EXPECT_EQ(e.h.run("return ::instrumentLabel.text"), dto["name"]);
                EXPECT_EQ(e.h.run("return getDoubleSetting(\"defaultPositionIndex\", -1.0)"), dto["impulsePosition"]);
                ++sections;
            }
        }
        EXPECT_EQ(sections, 37);
        EXPECT_TRUE(noStageScriptErrors(e.h));
    }
}

TEST(StageView, TransparentCornersOfASectionSelectNothing)
{
    struct Corner {
        const char* what;
        int view;
        double x, y; // layout pixels
    };
    const Corner corners[] = {
        {"outside the rounded corner of Front Left", 0, 183.5, 334.5},
        {"beside the arc of Violin I, inside its picture", 1, 299, 341},
    };
    for (const double scale : {1.0, 2.0}) {
        Editor e(scale);
        for (const Corner& c : corners) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(scale);
            e.showLayout(c.view);
            const int before = e.current();
            const auto [x, y] = e.layoutPoint(c.view, c.x, c.y);
            e.click(x, y);
            EXPECT_EQ(e.current(), before);
        }
        EXPECT_TRUE(noStageScriptErrors(e.h));
    }
}

// A press and release that moves less than 10 units selects without touching the balance; a drag across
// the section sets the balance from the pointer; Control-press resets it.
TEST(StageView, DraggingAcrossASectionSetsTheBalance)
{
    Editor e;
    e.showLayout(0);
    auto& core = *e.h.core();
    const int balance = core.getParameterIndex("dryBalance");
    // "Front Left": picture 186 x 84 at (183, 334).
    const auto [x0, y0] = e.layoutPoint(0, 183 + 93, 334 + 42);
    core.setParameterValue(balance, 0.3f);
    e.h.gui().mouseDown(0, int(x0), int(y0), 1);
    e.h.gui().mouseMove(0, int(x0) + 6, int(y0) + 4);
    e.h.gui().mouseUp(0, int(x0) + 6, int(y0) + 4, 1);
    e.h.tick(2);
    EXPECT_EQ(e.current(), 27);
    EXPECT_FLOAT_EQ(core.getParameterValue(balance), 0.3f);

    e.h.gui().mouseDown(0, int(x0), int(y0), 1);
    e.h.gui().mouseMove(0, int(x0) + 20, int(y0));
    EXPECT_TRUE(core.isParameterEditing(balance));
    // x = 93 + 20 - 0 in the section: 113 / (186 - 20).
    EXPECT_NEAR(core.getParameterValue(balance), 113.0f / 166.0f, 0.01f);
    e.h.gui().mouseMove(0, int(x0) + 200, int(y0));
    EXPECT_FLOAT_EQ(core.getParameterValue(balance), 1.0f);
    e.h.gui().mouseUp(0, int(x0) + 200, int(y0), 1);
    EXPECT_FALSE(core.isParameterEditing(balance));

    e.click(x0, y0, 8);
    EXPECT_FLOAT_EQ(core.getParameterValue(balance), core.getParameterDefaultValue(balance));
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// The section under the mouse shows its name in the status bar and, in its colour, on the instrument
// label; leaving it for the bare floor or leaving the layout shows the current position again.
TEST(StageView, HoverNamesTheSectionUnderTheMouse)
{
    Editor e;
    e.showLayout(0);
    e.h.core()->getImpulseViewModel().setCurrentPositionIndex(34); // "Back Center"
    e.h.tick(2);
    const auto [x, y] = e.layoutPoint(0, 183 + 93, 246 + 42); // "Middle Left"
    e.h.gui().mouseMove(0, int(x), int(y));
    e.h.tick(12);
    EXPECT_EQ(e.h.run("return [::status.text, ::instrumentLabel.text, ::instrumentLabel.textColor]"),
              json::array({"Middle Left", "Middle Left", json(int32_t(0xFFF9C432))}));
    EXPECT_EQ(e.h.run("return ::stageView().sections[0].childWidgets[3].tHovered"), true);
    // Onto the bare floor between two rows of the same layout: no section is named any more.
    const auto [fx, fy] = e.layoutPoint(0, 276, 240);
    e.h.gui().mouseMove(0, int(fx), int(fy));
    e.h.tick(12);
    EXPECT_EQ(e.h.run("return [::status.text, ::instrumentLabel.text]"), json::array({"", "Back Center"}));
    e.h.gui().mouseMove(0, int(x), int(y));
    e.h.tick(12);
    ASSERT_EQ(e.h.run("return ::status.text"), "Middle Left");
    // Straight onto the neighbour: it is named, whichever section hears of the move first.
    const auto [nx, ny] = e.layoutPoint(0, 373 + 93, 246 + 42);
    e.h.gui().mouseMove(0, int(nx), int(ny));
    e.h.tick(12);
    EXPECT_EQ(e.h.run("return [::status.text, ::instrumentLabel.text]"), json::array({"Middle Center", "Middle Center"}));
    e.h.gui().mouseMove(0, 5, 5);
    e.h.tick(12);
    EXPECT_EQ(e.h.run("return [::instrumentLabel.text, ::stageView().sections[0].childWidgets[3].tHovered]"),
              json::array({"Back Center", false}));
    EXPECT_EQ(e.current(), 34);
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// A position that no section describes shows the general layout with no section current, and the label
// keeps the name it showed.
TEST(StageView, APositionWithoutSectionShowsTheGeneralLayoutWithNoneActive)
{
    Editor e;
    auto& vm = e.h.core()->getImpulseViewModel();
    vm.setCurrentPositionIndex(3);
    e.h.tick(2);
    ASSERT_EQ(e.h.run("return ::shownLayout()"), 1);
    EXPECT_EQ(e.h.run("return ::instrumentLabel.text"), "Cello");
    vm.addPosition();
    vm.setCurrentPositionIndex(vm.getNumberOfAvailablePositions() - 1);
    e.h.tick(2);
    EXPECT_EQ(e.h.run("return ::shownLayout()"), 0);
    EXPECT_EQ(e.h.run("return ::activeSections()"), json::array());
    EXPECT_EQ(e.h.run("return ::instrumentLabel.text"), "Cello");
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// The mean of red, green and blue over a window rectangle [x, y, w, h] of a picture.
double meanBrightness(const gui_harness::Picture& picture, const json& rect)
{
    double sum = 0;
    int count = 0;
    for (int y = rect[1].get<int>(); y < rect[1].get<int>() + rect[3].get<int>(); ++y)
        for (int x = rect[0].get<int>(); x < rect[0].get<int>() + rect[2].get<int>(); ++x, ++count) {
            const std::uint32_t c = picture.at(x, y);
            sum += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
        }
    return count > 0 ? sum / (3.0 * count) : 0;
}

// After positions are removed (in the preset-creation view), the sections naming positions the plug-in no
// longer has are unavailable: shown dimmed, never highlighted or named under the mouse, and a click on them
// selects nothing and stores no default position. The others select as before.
TEST(StageView, SectionsOfRemovedPositionsAreUnavailable)
{
    Editor e;
    auto& vm = e.h.core()->getImpulseViewModel();
    e.showLayout(0);
    vm.setCurrentPositionIndex(30); // "Middle Left"
    e.h.tick(70);
    const json backRight = e.h.run("return ::sectionRect(0, \"Back Right\")"); // position 35
    const double shown = meanBrightness(e.h.paint(0), backRight);

    constexpr int kept = 20;
    e.h.run("while (getNumberOfAvailablePositions() > " + std::to_string(kept) +
            ") removePosition(getNumberOfAvailablePositions() - 1)");
    e.h.tick(2);
    ASSERT_EQ(vm.getNumberOfAvailablePositions(), kept);
    EXPECT_EQ(e.current(), kept - 1) << "the current position is pulled back to the last one left";
    EXPECT_EQ(e.h.run("return [::shownLayout(), ::instrumentLabel.text]"), json::array({2, "Tenor"}));

    e.showLayout(0);
    e.h.tick(70);
    const auto dimmed = e.h.paint(0);
    EXPECT_LT(meanBrightness(dimmed, backRight), 0.8 * shown) << "an unavailable section is dimmed";
    const auto [hx, hy] = e.layoutPoint(0, 564 + 93, 158 + 42);
    e.h.gui().mouseMove(0, int(hx), int(hy));
    e.h.tick(12);
    EXPECT_EQ(e.h.run("return [::status.text, ::instrumentLabel.text, ::stageView().sections[0].childWidgets[8].tHovered]"),
              json::array({"", "Tenor", false}));
    const auto r = [&](const gui_harness::Picture& p) {
        return p.crop(backRight[0].get<int>(), backRight[1].get<int>(), backRight[2].get<int>(), backRight[3].get<int>());
    };
    EXPECT_TRUE(gui_harness::samePixels(r(e.h.paint(0)), r(dimmed))) << "no highlight under the mouse";

    int unavailable = 0;
    for (int view = 0; view < 3; ++view) {
        e.showLayout(view);
        for (const json& dto : stageTables()[layoutTable[view]]) {
            SCOPED_TRACE(dto["name"].get<std::string>());
            const int position = dto["impulsePosition"].get<int>();
            const json& picture = stageTables()["stagePictureShapes"][dto["bitmap_name"].get<std::string>()];
            const auto [px, py] = insidePoint(picture["shapes"][0]);
            const auto [x, y] = e.layoutPoint(view, dto["position"][0].get<double>() + px, dto["position"][1].get<double>() + py);
            const int before = e.current();
            const json settingBefore = e.h.run("return getDoubleSetting(\"defaultPositionIndex\", -1.0)");
            e.click(x, y);
            if (position < kept) {
                EXPECT_EQ(e.current(), position);
                EXPECT_EQ(e.h.run("return ::activeSections()"), json::array({dto["name"]}));
                EXPECT_EQ(e.h.run("return getDoubleSetting(\"defaultPositionIndex\", -1.0)"), position);
                continue;
            }
            ++unavailable;
            EXPECT_EQ(e.current(), before);
            EXPECT_EQ(e.h.run("return getDoubleSetting(\"defaultPositionIndex\", -1.0)"), settingBefore);
            const json active = e.h.run("return ::activeSections()");
            EXPECT_EQ(std::find(active.begin(), active.end(), dto["name"]), active.end());
        }
    }
    EXPECT_EQ(unavailable, 9 + 2 + 6) << "the general layout, Percussion and Mallets, six vocal sections";
    // The later editors of this run start without a default position of this test's choosing.
    e.h.run("setDoubleSetting(\"defaultPositionIndex\", -1.0)");
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// While another layout is shown, a dot in the current section's colour marks the button of the current
// position's layout.
TEST(StageView, TheButtonOfTheCurrentLayoutCarriesADot)
{
    Editor e;
    e.h.core()->getImpulseViewModel().setCurrentPositionIndex(5); // "Woodwinds", layout 1
    e.h.tick(2);
    const json centre = e.h.run("return ::widgetCentre(::stageView().stageSelectionWidget.buttons[1])");
    const json top = e.h.run("return ::stageView().stageSelectionWidget.buttons[1].globalY()");
    const int dotX = int(centre[0].get<double>()), dotY = top.get<int>() - 15;
    EXPECT_NE(e.h.paint(0).at(dotX, dotY), 0xFF3869FFu) << "no dot while its layout is shown";
    e.showLayout(0);
    e.h.tick(2);
    EXPECT_EQ(e.h.paint(0).at(dotX, dotY), 0xFF3869FFu);
    EXPECT_EQ(e.current(), 5);
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// Leaving the stage view while its fades run, and coming back, raises no error and selects again.
TEST(StageView, SwitchingViewsWhileFading)
{
    Editor e;
    e.showLayout(1);
    e.h.core()->getImpulseViewModel().setCurrentPositionIndex(20);
    e.h.tick(1);
    e.h.run("::widget.setCurrentWidget(0)");
    e.h.tick(70);
    e.h.core()->getImpulseViewModel().setCurrentPositionIndex(9);
    e.h.tick(2);
    e.h.run("::widget.setCurrentWidget(1)");
    e.h.tick(2);
    EXPECT_EQ(e.h.run("return ::shownLayout()"), 1);
    EXPECT_EQ(e.h.run("return ::activeSections()"), json::array({"Timpani"}));
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// Every layout shows its whole platform and every section picture inside the stage view, above the
// instrument label, and every section's label on its own picture (where its dark hovered and current
// style stays readable), at window scales 1 and 2.
TEST(StageView, EveryLayoutLiesWholeInTheStageAreaWithItsLabelsOnTheirSections)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Editor e(scale);
        for (int view = 0; view < 3; ++view) {
            SCOPED_TRACE(layoutTable[view]);
            e.showLayout(view);
            EXPECT_EQ(e.h.run("return ::layoutProblems()"), json::array()) << e.h.output();
        }
        EXPECT_TRUE(noStageScriptErrors(e.h));
    }
}

// A layout switch that the pointer did not cause (a preset load, an A/B switch) leaves no section named in
// the status bar while the pointer rests where it was.
TEST(StageView, ALayoutSwitchUnderAStillPointerLeavesNoSectionNamed)
{
    Editor e;
    e.showLayout(0);
    const auto [x, y] = e.layoutPoint(0, 183 + 93, 246 + 42); // "Middle Left"
    e.h.gui().mouseMove(0, int(x), int(y));
    e.h.tick(2);
    ASSERT_EQ(e.h.run("return ::status.text"), "Middle Left");
    e.h.core()->getImpulseViewModel().setCurrentPositionIndex(5); // "Woodwinds", the orchestral layout
    e.h.tick(2);
    ASSERT_EQ(e.h.run("return ::shownLayout()"), 1);
    EXPECT_EQ(e.h.run("return ::status.text"), "");
    EXPECT_EQ(e.h.run("return ::instrumentLabel.text"), "Woodwinds");
    EXPECT_EQ(e.h.run("return ::stageView().sections[0].childWidgets[3].tHovered"), false);
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// The floor boards at fractional window scales: every board is drawn alike (one device pixel, the same
// brightness over the floor), none brighter than the others where it falls between pixels.
TEST(StageView, FloorBoardsLookAlikeAtFractionalScales)
{
    for (const double scale : {1.25, 1.5}) {
        SCOPED_TRACE(scale);
        Editor e(scale);
        e.showLayout(0);
        e.h.tick(70);
        const json back = e.h.run("return ::sectionRect(0, \"Back Left\")");
        const json front = e.h.run("return ::sectionRect(0, \"Front Left\")");
        const auto picture = e.h.paint(0);
        // A column of the floor just left of the sections, from the top of the back row to the bottom of the
        // front row.
        const int x = int((back[0].get<double>() - 14) * scale);
        const int top = int(back[1].get<double>() * scale);
        const int bottom = int((front[1].get<double>() + front[3].get<double>()) * scale);
        auto brightness = [&](int y) {
            const std::uint32_t c = picture.at(x, y);
            return int((c >> 16) & 255) + int((c >> 8) & 255) + int(c & 255);
        };
        std::vector<int> boards; // how much each board stands out of the floor beside it
        for (int y = top + 2; y < bottom - 2; ++y) {
            const int floor = std::min(brightness(y - 2), brightness(y + 2));
            if (brightness(y) > brightness(y - 1) && brightness(y) >= brightness(y + 1) && brightness(y) - floor >= 3)
                boards.push_back(brightness(y) - floor);
        }
        const double expected = (bottom - top - 4) / (14 * scale);
        EXPECT_NEAR(double(boards.size()), expected, 1.5);
        ASSERT_FALSE(boards.empty());
        const auto [least, most] = std::minmax_element(boards.begin(), boards.end());
        EXPECT_LE(*most - *least, 3) << "boards stand out between " << *least << " and " << *most;
        EXPECT_TRUE(noStageScriptErrors(e.h));
    }
}

// A layout's picture is opaque and reaches its widget's edges, so the layers under it are not laid down
// where it lies. Two editors take the same steps (layout switches caught in their fades and after, a
// hover, a full repaint), one leaving out what the layout covers and one laying everything down: their
// pixels agree byte for byte, at a fractional scale and at 2.
TEST(StageView, WhatALayoutCoversIsLeftOutWithTheSamePixels)
{
    for (const double scale : {1.25, 2.0}) {
        SCOPED_TRACE(scale);
        Editor covering(scale), layingAll(scale);
        layingAll.h.run("::minCoveredLayerArea = 0x7fffffff");
        auto samePixels = [&](const char* when) {
            EXPECT_TRUE(gui_harness::samePixels(covering.h.paint(0), layingAll.h.paint(0))) << when;
        };
        samePixels("opened");
        for (const int view : {1, 0, 2}) {
            SCOPED_TRACE(layoutTable[view]);
            for (Editor* e : {&covering, &layingAll})
                e->showLayout(view);
            samePixels("fading");
            for (Editor* e : {&covering, &layingAll})
                e->h.tick(70);
            EXPECT_EQ(covering.h.run("return ::stageView().sections[::shownLayout()].isOpaque"), true);
            samePixels("shown");
        }
        const auto [x, y] = covering.layoutPoint(2, 100, 100);
        for (Editor* e : {&covering, &layingAll}) {
            e->h.gui().mouseMove(0, int(x * scale), int(y * scale));
            e->h.tick(10);
        }
        samePixels("hovered");
        for (Editor* e : {&covering, &layingAll})
            e->h.run("::pluginWidget.updateRecursive()");
        samePixels("repainted");
        EXPECT_TRUE(noStageScriptErrors(covering.h));
        EXPECT_TRUE(noStageScriptErrors(layingAll.h));
    }
}

// Each layout as the stage view shows it with one section current and another hovered.
TEST(StageView, LayoutPictures)
{
    struct Shot {
        const char* reference;
        int view;
        int position;
        const char* hovered;
    };
    const Shot shots[] = {{"tests/stage_editor_stage/ref/general.png", 0, 31, "Back Right"},
                          {"tests/stage_editor_stage/ref/orchestral.png", 1, 8, "Piano 1"},
                          {"tests/stage_editor_stage/ref/drums_vocals.png", 2, 21, "Drumset 2"}};
    Editor e;
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.reference);
        e.h.core()->getImpulseViewModel().setCurrentPositionIndex(shot.position);
        e.h.tick(90);
        for (const json& dto : stageTables()[layoutTable[shot.view]]) {
            if (dto["name"] != shot.hovered)
                continue;
            const json& picture = stageTables()["stagePictureShapes"][dto["bitmap_name"].get<std::string>()];
            const auto [px, py] = insidePoint(picture["shapes"][0]);
            const auto [x, y] = e.layoutPoint(shot.view, dto["position"][0].get<double>() + px, dto["position"][1].get<double>() + py);
            e.h.gui().mouseMove(0, int(x), int(y));
        }
        e.h.tick(20);
        ASSERT_EQ(e.h.run("return ::status.text"), shot.hovered);
        const json r = e.h.run("return ::stageViewRect()");
        const auto picture = e.h.paint(0).crop(r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>());
        EXPECT_TRUE(gui_harness::matchesReference(picture, shot.reference));
        e.h.gui().mouseMove(0, 5, 5);
    }
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

// The controls column beside the stage: the Source and Reverb panels with their knobs.
TEST(StageView, ControlsColumnPicture)
{
    Editor e;
    e.h.tick(60);
    const json r = e.h.run("var c = ::stageControls(); return [c.globalX(), c.globalY(), c.width, c.height]");
    const auto picture = e.h.paint(0).crop(r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>());
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/stage_editor_stage/ref/controls.png"));
    EXPECT_TRUE(noStageScriptErrors(e.h));
}

} // namespace
