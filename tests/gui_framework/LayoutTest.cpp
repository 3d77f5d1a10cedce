// Animation curves and timing, the grid layout, and the styles' geometry, state colours and pictures.

#include "tests/gui_framework/FrameworkFixture.h"

#include <cstdlib>
#include <filesystem>

namespace gui_framework_test {
namespace {

using nlohmann::json;

class AnimationTest : public FrameworkTest {};

// Each case runs its whole array in one script call and compares every element within the
// fixture's default tolerance of 1e-4, so the expected decimals only need about four places; the
// existing comments read the shapes the samples show.
TEST_F(AnimationTest, CurvesAtChosenPoints)
{
    expectCases({
        {"[::Animation(0).curve(0.5), ::Animation(6).curve(0.5), ::Animation(1).curve(0.5), ::Animation(2).curve(0.5)]",
         json::array({0.5, 0.875, 0.25, 0.75})},
        {"[::Animation(3).curve(0.25), ::Animation(4).curve(0.25), ::Animation(9).curve(0.5), ::Animation(14).curve(0.5)]",
         json::array({0.125, 0.375, 0.0625, 0.96875})},
        {"[::Animation(17).curve(0.5), ::Animation(18).curve(0.5), ::Animation(19).curve(0.25), ::Animation(26).curve(0.5)]",
         json::array({0.292893, 0.707107, 0.146447, 0.866025})},
        {"[::Animation(21).curve(0.5), ::Animation(22).curve(0.5), ::Animation(23).curve(0.5), ::Animation(23).curve(0.75)]",
         json::array({0.03025, 0.969719, 0.50025, 0.984867})},
        // back curves overshoot; bounce reaches the top at 4/11
        {"[::Animation(33).curve(0.5), ::Animation(34).curve(0.5), ::Animation(38).curve(4.0 / 11.0), ::Animation(37).curve(0.5)]",
         json::array({-0.0876975, 1.0877, 1.0, 0.234375})},
        // the toolkit's own curves: sine goes up and back, cosine starts in the middle
        {"[::Animation(41).curve(0.5), ::Animation(42).curve(0.25), ::Animation(43).curve(0.5), ::Animation(43).curve(1.0),"
         " ::Animation(44).curve(0.0), ::Animation(99).curve(0.25)]",
         json::array({0.5, 0.25, 1.0, 0.0, 0.5, 1.0})},
    });
}

// Every type from 0 to 42 is sampled with amplitude set to 1.3, so types that read the amplitude
// are checked with that value rather than the one a fresh Animation carries.
TEST_F(AnimationTest, EveryEasingCurveRunsFromZeroToOne)
{
    // One [curve(0.0), curve(1.0)] pair is appended per type, so each index of the returned array
    // equals the type number that the loop below prints on failure.
    const json ends = run(R"(
        var ends = [];
        for (var type = 0; type <= 42; ++type) {
            var a = ::Animation(type);
            a.amplitude = 1.3;
            ends.append([a.curve(0.0), a.curve(1.0)]);
        }
        return ends;)");
    // Types 0 to 42 inclusive give 43 pairs; asserting the count first keeps the loop from
    // indexing past a short array.
    ASSERT_EQ(ends.size(), 43u);
    for (std::size_t type = 0; type < ends.size(); ++type) {
        // The start may be off by up to 1e-3 while the end must land within 1e-5 of one.
        EXPECT_NEAR(ends[type][0].get<double>(), 0.0, 1e-3) << "type " << type;
        EXPECT_NEAR(ends[type][1].get<double>(), 1.0, 1e-5) << "type " << type;
    }
}

// Ticks are counted from ::animStart, which is read just before start(30, 10), and the +1 makes
// the first tick after start count as 1. With values 10 to 20 over 30 ticks the step is 10 / 30 =
// 0.333333, so tick 10 reports 10.0, tick 11 reports 10.333333 and tick 40 reports 20.0. Ticks 10
// to 40 log 31 pairs, and with "start" and "end 40" that makes 33 entries.
TEST_F(AnimationTest, ValuesFollowTheTicksAfterTheDelayAndEndOnTheLastOne)
{
    run(R"(
        ::anim := ::Animation(0);
        ::anim.startValue = 10.0;
        ::anim.endValue = 20.0;
        ::anim.onStart = function() { ::testLog.append("start"); };
        ::anim.onTick = function(v) { ::testLog.append([::tickCounter + 1 - ::animStart, v]); };
        ::anim.onEnd = function() { ::testLog.append("end " + (::tickCounter + 1 - ::animStart)); };
        ::animStart := ::tickCounter;
        ::anim.start(30, 10);
        return null;)");
    // 45 ticks run 5 past the last one, so a run that did not stop by itself would log more than
    // 33 entries; afterwards startFrame is -1 and the animation is no longer found in
    // ::tickObjects.
    h().tick(45);
    // [n, value]: the value reported on the n-th tick after start
    EXPECT_TRUE(similar(run("return [::testLog[0], ::testLog[1], ::testLog[2], ::testLog[::testLog.len() - 2], "
                            "::testLog.top(), ::testLog.len(), ::anim.startFrame, ::indexOf(::anim, ::tickObjects)]"),
                        json::parse(R"(["start", [10, 10.0], [11, 10.333333], [40, 20.0], "end 40", 33, -1, -1])")))
        << run("return ::testLog").dump();
}

TEST_F(AnimationTest, StopEndsAtOnceAndAlsoWhenIdle)
{
    // stop() on an animation that never started still calls onEnd, which puts the first "end" in
    // the log before any tick.
    run(R"(
        ::anim := ::Animation(6);
        ::anim.onTick = function(v) { ::testLog.append("tick"); };
        ::anim.onEnd = function() { ::testLog.append("end"); };
        ::anim.stop();
        ::anim.start(10);
        return null;)");
    // The two ticks after start(10) each log "tick".
    h().tick(2);
    // Stopping a running animation calls onEnd at once, without waiting for its remaining ticks.
    run("::anim.stop(); return null");
    // These two ticks log nothing, which shows that stop() took the animation off the tick list.
    h().tick(2);
    EXPECT_EQ(run("return ::testLog"), json::array({"end", "tick", "tick", "end"}));
}

class GridTest : public FrameworkTest {};

// The expected geometries show that ROWDIRECTION sizes the widths along a row and COLUMNDIRECTION
// sizes the heights down a column.
TEST_F(GridTest, SizesAreDistributedByThePolicies)
{
    // In the second case the two stretching columns share 250 - 50 = 200, so each gets 100, and
    // getBordersFor(250, 2) gives start 50 + 100 = 150 with extent 100. In the third case an even
    // share of 200 would be 100, below the minimum of 150, so column 0 takes 150, stops counting
    // as stretching, and leaves 50. In the last case the fixed first row of 30 leaves 70 for row
    // 1, so b, spanning both rows, is 30 + 70 = 100 high.
    expectCases({
        // stretch 1, 2, 1 over 400: widths 100, 200, 100 at 0, 100, 300
        {R"((function() {
            var g = ::Grid(); var cells = [::GeometryProbe(), ::GeometryProbe(), ::GeometryProbe()];
            foreach (i, c in cells) g.addItem(::GridItem(c, 0, i));
            g.setStretch(::Grid.ROWDIRECTION, 1, 2);
            g.setGeometry(0, 0, 400, 30);
            return ::map(cells, function(c) { return c.geometry; }); })())",
         json::parse("[[0, 0, 100, 30], [100, 0, 200, 30], [300, 0, 100, 30]]")},
        // fixed 50, then two stretching columns over 250
        {R"((function() {
            var r = ::GridRowColumn(); r._grow(3); r.sizePolicies[0].fixedSize = 50;
            return [r.getSize(0, 250), r.getSize(1, 250), r.getSize(2, 250), r.getBordersFor(250, 2)]; })())",
         json::parse("[50, 100, 100, [150, 100]]")},
        // a minimum above the share takes the minimum; the rest goes to the others
        {R"((function() {
            var r = ::GridRowColumn(); r._grow(2); r.sizePolicies[0].minSize = 150;
            return [r.getSize(0, 200), r.getSize(1, 200), r.getAvailableStretchSize(200), r.sizePolicies[0].isStretching]; })())",
         json::parse("[150, 50, 50, false]")},
        // a maximum below the share; an index beyond the policies has no extent
        {R"((function() {
            var r = ::GridRowColumn(); r._grow(2); r.sizePolicies[0].maxSize = 50;
            return [r.getSize(0, 300), r.getSize(1, 300), r.getBordersFor(300, 5)]; })())",
         json::parse("[50, 250, [0, 0]]")},
        // rows and columns together, offset by the grid's position, with a row span
        {R"((function() {
            var g = ::Grid(); var a = ::GeometryProbe(), b = ::GeometryProbe();
            g.addItem(::GridItem(a, 0, 0));
            g.addItem(::GridItem(b, 0, 1).withRowSpan(2));
            g.addItem(::GridItem(null, 1, 0));
            g.setFixedSize(::Grid.COLUMNDIRECTION, 0, 30);
            g.setGeometry(10, 20, 100, 100);
            return [a.geometry, b.geometry, g.rows[1][0].rect().height]; })())",
         json::parse("[[10, 20, 50, 30], [60, 20, 50, 100], 70]")},
    });
}

// In the first case the 80-wide item sits in a 100-wide cell at x = (100 - 80) / 2 = 10. The
// padding numbers read as left, right, top, bottom: 5 + 5 come off the spanned 100 + 150 = 250,
// leaving 240, and 2 + 3 come off the height of 40, leaving 35. Setting widthToHeight clears
// heightToWidth to -1, so the width becomes 2 x 30 = 60, centred at 20. A fixed 40 by 30 item with
// 2 | 64 ends up at 100 - 40 = 60 and 100 - 30 = 70. A fixed width of 50 wins over the maximum
// width of 200, while the height is held to the maximum of 20.
TEST_F(GridTest, ItemsKeepTheirSizeLimitsAlignmentAndPadding)
{
    expectCases({
        // a maximum width centred in a 100-unit cell
        {"(function() { var i = ::GridItem(::GeometryProbe(), 0, 0).withMaxWidth(80).withAlignment(4);"
         " i.setGeometry(0, 0, 100, 30); return [i.layoutable.geometry, i.rect().x]; })()",
         json::parse("[[10, 0, 80, 30], 10]")},
        // two spanned columns of 100 and 150 with padding 5 left and right
        {R"((function() {
            var g = ::Grid(); var s = ::GeometryProbe();
            g.addItem(::GridItem(s, 0, 0).withColumnSpan(2).withPadding(5, 5, 2, 3));
            g.addItem(::GridItem(null, 0, 1));
            g.setFixedSize(::Grid.ROWDIRECTION, 0, 100);
            g.setFixedSize(::Grid.ROWDIRECTION, 1, 150);
            g.setGeometry(0, 0, 250, 40);
            return s.geometry; })())",
         json::parse("[5, 2, 240, 35]")},
        // ratios fix one side from the other; fixed sizes align to the right and bottom or the centre
        {"(function() { var i = ::GridItem(::GeometryProbe(), 0, 0).withHeightToWidth(0.5).withAlignment(128);"
         " i.setGeometry(0, 0, 100, 100); return i.layoutable.geometry; })()",
         json::parse("[0, 25, 100, 50]")},
        {"(function() { var i = ::GridItem(::GeometryProbe(), 0, 0).withHeightToWidth(0.5).withWidthToHeight(2).withAlignment(4);"
         " i.setGeometry(0, 0, 100, 30); return [i.layoutable.geometry, i.heightToWidth]; })()",
         json::parse("[[20, 0, 60, 30], -1]")},
        {"(function() { var i = ::GridItem(::GeometryProbe(), 0, 0).withFixedSize(40, 30).withAlignment(2 | 64);"
         " i.setGeometry(0, 0, 100, 100); return i.layoutable.geometry; })()",
         json::parse("[60, 70, 40, 30]")},
        {"(function() { var i = ::GridItem(::GeometryProbe(), 0, 0).withMaxSize(200, 20).withFixedWidth(50);"
         " i.setGeometry(0, 0, 100, 100); return i.layoutable.geometry; })()",
         json::parse("[0, 0, 50, 20]")},
    });
}

// An item at row 2, column 3 grows the grid to 3 rows of 4 cells each, and the template policies
// to 4 for the columns and 3 for the rows. The filler cells created on the way carry their own row
// and column, as g.rows[1][2] shows, and addItem returns the item it was given.
TEST_F(GridTest, AddingAnItemGrowsCellsAndPolicies)
{
    EXPECT_EQ(run(R"(
        var g = ::Grid();
        var item = ::GridItem(null, 2, 3);
        var returned = g.addItem(item) == item;
        return [returned, g.rows.len(), ::map(g.rows, function(r) { return r.len(); }), g.templateRow.sizePolicies.len(),
                g.templateColumn.sizePolicies.len(), g.rows[1][2].row, g.rows[1][2].column, g.rows[2][3] == item];)"),
              json::parse("[true, 3, [4, 4, 4], 4, 3, 1, 2, true]"));
    // fails() only collects the returned error, so the message is looked for in the harness output
    // instead.
    fails("::Grid().addItem(null)");
    EXPECT_NE(h().output().find("Grid.addItem() takes a GridItem"), std::string::npos) << h().output();
}

// Each assignment resets the conflicting properties to -1 and the stretch to 1. Setting maxSize
// clears the minSize of 10, fixedSize clears both limits, and stretch 2 clears the fixed size.
TEST_F(GridTest, SettingAPolicyPropertyClearsTheConflictingOnes)
{
    EXPECT_EQ(run(R"(
        var p = ::SizePolicy();
        var states = [];
        var record = function(p) { return [p.minSize, p.maxSize, p.fixedSize, p.stretch]; };
        p.minSize = 10; states.append(record(p));
        p.maxSize = 20; states.append(record(p));
        p.fixedSize = 30; states.append(record(p));
        p.stretch = 2; states.append(record(p));
        return states;)"),
              json::parse("[[10, -1, -1, 1], [-1, 20, -1, 1], [-1, -1, 30, 1], [-1, -1, -1, 2]]"));
}

class StyleTest : public FrameworkTest {};

// getItemY gives 0, 20, 30 and 50, so the item heights are 20, 10, 20 and 20, which add up to 70
// and reach 72 with the extra 2. The separator rows 20 and 29 return -1. Item 2's rows 30 and 45
// also return -1, while 55 returns 3; 70 lies past the last item and -1 lies above the first. An
// item with empty text is still 44 wide, and a longer list is wider than a single "Copy" item.
TEST_F(StyleTest, MenuGeometry)
{
    expectCases({
        // three items and a separator: 3 x 20 + 10 + 2
        {"::menuStyle.getHeight(::styleMenuItems)", 72},
        {"::map([0, 19, 20, 29, 30, 45, 55, 70, -1], function(y) { return ::menuStyle.getItemIndex(y, ::styleMenuItems); })",
         json::array({0, 0, -1, -1, -1, -1, 3, -1, -1})},
        {"::map([0, 1, 2, 3], function(i) { return ::menuStyle.getItemY(i, ::styleMenuItems); })", json::array({0, 20, 30, 50})},
        {"::menuStyle.getWidth([{text = \"\", enabled = true, highlight = false}])", 44},
        {"::menuStyle.getWidth(::styleMenuItems) > ::menuStyle.getWidth([{text = \"Copy\", enabled = true, highlight = false}])",
         true},
    });
}

// Each of the six flag combinations tested picks its own stored colour set. textColorFor follows
// the same flags, shown by giving 1, 2 and 3 to the three text colours of a fresh ButtonStyle. The
// last case lists the two hovered colours as [a, r, g, b] byte channels.
TEST_F(StyleTest, ButtonStatesChooseTheirColours)
{
    expectCases({
        {"::buttonStyle.colorsFor(true, true, true) == ::buttonStyle.pressedCheckedColors", true},
        {"::buttonStyle.colorsFor(true, false, true) == ::buttonStyle.hoveredCheckedColors", true},
        {"::buttonStyle.colorsFor(false, false, true) == ::buttonStyle.checkedColors", true},
        {"::buttonStyle.colorsFor(true, true, false) == ::buttonStyle.pressedColors", true},
        {"::buttonStyle.colorsFor(true, false, false) == ::buttonStyle.hoveredColors", true},
        {"::buttonStyle.colorsFor(false, false, false) == ::buttonStyle.colors", true},
        {"(function() { var s = ::ButtonStyle(); s.pressedCheckedTextColor = 1; s.hoveredCheckedTextColor = 2;"
         " s.pressedTextColor = 3; return [s.textColorFor(true, true, true), s.textColorFor(true, false, true),"
         " s.textColorFor(true, true, false)]; })()",
         json::array({1, 2, 3})},
        {"::map(::buttonStyle.hoveredColors, ::channels)", json::parse("[[255, 126, 126, 126], [255, 109, 109, 109]]")},
    });
}

// Both tables are in s.widgets, but "gone" now names ::labelStyle as its style, so update() calls
// only the widget whose style is still s.
TEST_F(StyleTest, UpdateRepaintsTheWidgetsStillUsingTheStyle)
{
    EXPECT_EQ(run(R"(
        var s = ::Style();
        var user = {style = s, update = function() { ::testLog.append("user"); }};
        var gone = {style = ::labelStyle, update = function() { ::testLog.append("gone"); }};
        s.widgets.extend([user, gone]);
        s.update();
        return ::testLog;)"),
              json::array({"user"}));
}

// The arguments are font metrics (top -12, ascent -10, descent 4), a text width of 40, a box of
// 100 by 30, the alignment bits and a margin. The expected x values match 5 for the margin, 100 -
// 40 - 5 = 55 and (100 - 40) / 2 = 30. The y of 12 matches -top, and 26 matches 30 - 4.
TEST_F(StyleTest, LabelTextIsPlacedByItsAlignmentBits)
{
    expectCases({
        {"::labelStyle.textOrigin({top = -12, ascent = -10, descent = 4}, 40, 100, 30, 1, 5)", json::array({5, 12})},
        {"::labelStyle.textOrigin({top = -12, ascent = -10, descent = 4}, 40, 100, 30, 2, 5)", json::array({55, 12})},
        {"::labelStyle.textOrigin({top = -12, ascent = -10, descent = 4}, 40, 100, 30, 4 | 128, 5)", json::array({30, 18})},
        {"::labelStyle.textOrigin({top = -12, ascent = -10, descent = 4}, 40, 100, 30, 64, 0)", json::array({0, 26})},
    });
}

TEST_F(StyleTest, StylesPaintButtonsLabelsSpinBoxesAndMenus)
{
    // With HQZ_TEST_TMP set, the picture goes to its gui_framework subfolder; without it, the
    // picture goes straight into the system temporary folder.
    const char* tmp = std::getenv("HQZ_TEST_TMP");
    const std::filesystem::path folder = tmp ? std::filesystem::path(tmp) / "gui_framework" : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "styles.png").string();
    // renderStyles has to return true, and the script output is printed if it does not.
    ASSERT_EQ(run("return ::renderStyles(\"" + path + "\")"), true) << h().output();
    EXPECT_FALSE(h().hasScriptErrors()) << h().output();
    EXPECT_TRUE(gui_harness::matchesReference(gui_harness::Picture::loadPng(path), "tests/gui_framework/ref/styles.png", 8,
                                              0.01));
}

} // namespace
} // namespace gui_framework_test
