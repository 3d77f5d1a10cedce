// Dialogs: modal routing of presses, button layout, results through buttons and keys, the fading copy.
#include "tests/gui_widgets_lists/ListsFixture.h"

namespace {

using lists_test::ListsFixture;
using nlohmann::json;
using Events = std::vector<std::string>;

// Adds only clickWidget. Presses and results are checked through the events the script notes, read
// with events().
class Dialog : public ListsFixture {
protected:
    // Finds the widget's centre in window coordinates with centreOf, then presses and releases
    // button 1 there. Whether the press was taken is discarded, so tests that care call press or
    // click directly.
    void clickWidget(const std::string& widget)
    {
        const auto [x, y] = centreOf(widget);
        click(x, y);
    }
};

// Passed unchanged as the key argument of keyDown on window 0.
constexpr int keyReturn = 0x0D, keyEnter = 0x6C, keyEscape = 0x1B;

TEST_F(Dialog, TakesEveryPressWhileOpenAndPulsesForPressesOutside)
{
    // Baseline: with no dialog open, a click on the behind button reaches it.
    h.run("makeBehindButton()");
    clickWidget("behind");
    EXPECT_EQ(events(), Events{"behind clicked"});

    h.run("openMessage(MessageDialog.Ok)");
    // Twelve ticks after opening, the dialog is the modal top and showValue has settled at 0.0.
    h.tick(12);
    EXPECT_EQ(h.run("return [modalTop() == dlg, dlg.showValue]"), json::parse("[true, 0.0]"));
    const auto [bx, by] = centreOf("behind");
    // The press lands on the behind button but still returns true: the open dialog takes it, and
    // nothing is noted for the button.
    EXPECT_TRUE(press(bx, by));
    release(bx, by);
    EXPECT_EQ(events(), Events{});
    h.tick();
    // One tick after the press outside, showValue has jumped above 0.5. That jump is the pulse.
    EXPECT_GT(h.run("return dlg.showValue").get<double>(), 0.5);

    clickWidget("dlg.btOk");
    EXPECT_EQ(events(), Events{"accept"});
    // destroyLater only takes effect on the next tick, so modalTop is checked after one tick.
    h.run("dlg.destroyLater()");
    h.tick();
    EXPECT_EQ(h.run("return modalTop()"), nullptr);
    // Thirty ticks outlast the fading copy, which is gone 18 ticks after destroyLater in the fade
    // test. After that, presses reach the behind button again.
    h.tick(30);
    clickWidget("behind");
    EXPECT_EQ(events(), Events{"behind clicked"});
}

TEST_F(Dialog, MessageButtonsSitAtTheBottomRightAndTheMessageAboveThem)
{
    struct Case {
        std::string flags;
        std::string rememberKey;
        json row; // [text, x, y] left to right, y from the dialog's bottom
        // Height under the label: 30 for a button row alone, 50 when the remember checkbox is
        // added, 0 with no buttons.
        int extraHeight;
    };
    // Buttons step by 110 (100 wide plus a 10 gap) leftwards from x 190, so the last one ends at
    // 290, ten inside the 300 width. Four buttons push the first to x -140. Flags "15" and "0" are
    // passed as raw numbers.
    const Case cases[] = {
        {"MessageDialog.Ok", "", json::parse(R"([["OK", 190, 30]])"), 30},
        {"MessageDialog.Yes | MessageDialog.No", "", json::parse(R"([["Yes", 80, 30], ["No", 190, 30]])"), 30},
        {"15", "", json::parse(R"([["Yes", -140, 30], ["OK", -30, 30], ["No", 80, 30], ["Cancel", 190, 30]])"), 30},
        {"MessageDialog.Ok | MessageDialog.Cancel", "Ask", json::parse(R"([["OK", 80, 50], ["Cancel", 190, 50]])"), 50},
        {"0", "", json::array(), 0},
    };
    // Each case destroys its dialog at the end so the next openMessage starts alone.
    for (const Case& c : cases) {
        // rememberKey is spliced in as a script string literal. Every empty-key case expects 30 or
        // 0 below the label, never the 50 of the keyed case.
        h.run("openMessage(" + c.flags + ", \"" + c.rememberKey + "\")");
        // buttonRow gives [text, x, y, width, height] per button, in the order compared here.
        const json geometry = h.run("return [dlg.width, dlg.height, dlg.lbText.y, dlg.lbText.height, buttonRow(dlg)]");
        const int width = geometry[0], height = geometry[1], labelY = geometry[2], labelHeight = geometry[3];
        EXPECT_EQ(width, 300);
        // For OK alone with a 20-high label: 10 + 20 + 10 + 30 = 70.
        EXPECT_EQ(height, 10 + labelHeight + 10 + c.extraHeight) << c.flags;
        EXPECT_EQ(labelY, 10) << c.flags;
        json row = json::array();
        for (const json& b : geometry[4]) {
            EXPECT_EQ(b[3], 100);
            EXPECT_EQ(b[4], 20);
            // y is turned into distance from the bottom. A button at 30 has its top 30 up: 20 high
            // plus a 10 margin.
            row.push_back(json::array({b[0], b[1], height - b[2].get<int>()}));
        }
        EXPECT_EQ(row, c.row) << c.flags;
        if (!c.rememberKey.empty()) {
            // The checkbox spans from 25 to 10 above the bottom, under buttons raised to 50. Its
            // width 280 is 300 minus two 10 margins.
            EXPECT_EQ(h.run("var r = dlg.rememberChoiceCheckbox; return [r.x, dlg.height - r.y, r.width, r.height]"),
                      json::array({10, 25, 280, 15}));
        }
        h.run("dlg.destroy()");
    }
}

TEST_F(Dialog, MessageResultsAndTheRememberedChoice)
{
    struct Case {
        std::string flags;
        std::string rememberKey;
        bool checkRemember;
        std::string button;
        Events events;
        // Reading with both defaults tells a stored value from none. [true, false] means nothing
        // was stored.
        json setting; // [getBoolSetting(key, true), getBoolSetting(key, false)]
    };
    // A checked box stores true for Yes (accept) and false for No (reject). The unchecked case
    // with a key stores nothing.
    const Case cases[] = {
        {"MessageDialog.Ok", "", false, "btOk", {"accept"}, nullptr},
        {"MessageDialog.Ok | MessageDialog.Cancel", "", false, "btCancel", {"reject"}, nullptr},
        {"MessageDialog.Yes | MessageDialog.No", "RememberYes", true, "btYes", {"accept"}, {true, true}},
        {"MessageDialog.Yes | MessageDialog.No", "RememberNo", true, "btNo", {"reject"}, {false, false}},
        {"MessageDialog.Yes | MessageDialog.No", "NotChecked", false, "btYes", {"accept"}, {true, false}},
    };
    for (const Case& c : cases) {
        h.run("openMessage(" + c.flags + ", \"" + c.rememberKey + "\")");
        // The checkbox must read checked before a button is chosen, or the stored setting would
        // not be tested.
        if (c.checkRemember) {
            clickWidget("dlg.rememberChoiceCheckbox.cbRemeber");
            EXPECT_EQ(h.run("return dlg.rememberChoiceCheckbox.cbRemeber.checked"), true);
        }
        clickWidget("dlg." + c.button);
        EXPECT_EQ(events(), c.events) << c.button;
        if (!c.rememberKey.empty()) {
            EXPECT_EQ(h.run("return [getBoolSetting(\"" + c.rememberKey + "\", true), getBoolSetting(\"" +
                            c.rememberKey + "\", false)]"),
                      c.setting)
                << c.rememberKey;
        }
        h.run("dlg.destroy()");
        // Waits out the ticks after destroy before the next case opens its dialog.
        h.tick(30);
    }
}

TEST_F(Dialog, InputAcceptsWithEnterOrOkAndRejectsWithEscapeOrCancel)
{
    struct Case {
        int key; // 0: click the button instead
        std::string button;
        Events events;
    };
    const Case cases[] = {
        {keyReturn, "", {"accept hello"}}, {keyEnter, "", {"accept hello"}}, {keyEscape, "", {"reject"}},
        {0, "dlg.btOk", {"accept hello"}}, {0, "dlg.btCancel", {"reject"}},
    };
    for (const Case& c : cases) {
        // The text goes to window 0 without clicking the field, so the field must already have
        // focus when the dialog opens.
        h.run("openInput()");
        EXPECT_TRUE(h.gui().textInput(0, "hello"));
        if (c.key != 0)
            EXPECT_TRUE(h.gui().keyDown(0, c.key));
        else
            clickWidget(c.button);
        // Accepting notes the typed text, while rejecting notes none.
        EXPECT_EQ(events(), c.events) << c.key << c.button;
        // The field keeps its text whichever way the dialog ended.
        EXPECT_EQ(h.run("return dlg.getInputText()"), "hello");
        h.run("dlg.destroy()");
        h.tick(30);
    }
}

TEST_F(Dialog, InputLayoutStacksMessageFieldAndButtons)
{
    h.run("openInput()");
    const json g = h.run("var d = dlg; return [d.height, d.lbText.y, d.lbText.height, d.ebInput.x, d.ebInput.y, "
                         "d.ebInput.width, d.ebInput.height, d.btOk.x, d.btOk.y, d.btCancel.x, d.btCancel.y]");
    const int height = g[0], labelY = g[1], labelHeight = g[2];
    // With a 20-high label: 10 + 20 + 10 + 20 + 10 + 20 + 10 = 100, stacking margins, buttons,
    // field and label from the bottom up.
    EXPECT_EQ(height, 10 + 20 + 10 + 20 + 10 + labelHeight + 10);
    EXPECT_EQ(labelY, 10);
    EXPECT_EQ(g[3], 10);
    // The field top sits 60 above the bottom: 10 margin, 20 button, 10 gap, 20 field.
    EXPECT_EQ(g[4].get<int>(), height - 60);
    EXPECT_EQ(g[5], 280);
    EXPECT_EQ(g[6], 20);
    // OK and Cancel share the x positions of a two-button message row, 30 above the bottom.
    EXPECT_EQ(json::array({g[7], g[8], g[9], g[10]}), json::array({80, height - 30, 190, height - 30}));
}

TEST_F(Dialog, MultiLineInputGrowsItsFieldAndHandsOkAndCancelToTheField)
{
    // The handlers note what the field passes on. escapeFunc returns true.
    h.run(R"(::dlg := MultiLineInputDialog(testWindow, "Notes:", 300, 200);
             dlg.ebInput.exitFunc = function(o) { note("exit " + o.text) };
             dlg.ebInput.escapeFunc = function(o) { note("escape"); return true })");
    // The scroll area runs from 10 under the label to 10 above Cancel, at 280 wide.
    const json g = h.run("var d = dlg; return [d.height, d.lbText.y + d.lbText.height + 10, d.scrollArea.y, "
                         "d.btCancel.y - 10, d.scrollArea.y + d.scrollArea.height, d.scrollArea.width]");
    EXPECT_EQ(g[0], 200);
    EXPECT_EQ(g[1], g[2]);
    EXPECT_EQ(g[3], g[4]);
    EXPECT_EQ(g[5], 280);
    const int areaHeight = h.run("return dlg.scrollArea.height").get<int>();
    // Before any text, the field is exactly as tall as the area.
    EXPECT_EQ(h.run("return dlg.ebInput.height"), areaHeight);

    h.run(R"(dlg.setText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"))");
    // Painting window 0 comes before reading sizes, and the grown height is read after it.
    h.paint(0);
    EXPECT_EQ(h.run("return dlg.getInputText()"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    const int preferred = h.run("return dlg.ebInput.preferredHeight").get<int>();
    EXPECT_GT(preferred, areaHeight);
    // Ten lines make the field's preferred height exceed the area, and the field takes that
    // height.
    EXPECT_EQ(h.run("return dlg.ebInput.height"), preferred);

    // OK and Cancel reach the field's exitFunc and escapeFunc. Exactly two notes appear and no
    // accept or reject.
    clickWidget("dlg.btOk");
    clickWidget("dlg.btCancel");
    const Events seen = events();
    ASSERT_EQ(seen.size(), 2u);
    // rfind from 0 is a prefix test: the exit note begins with the field's text.
    EXPECT_EQ(seen[0].rfind("exit 1", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "escape");
}

TEST_F(Dialog, DestroyingLeavesAFadingCopyForSixteenTicks)
{
    h.run("openMessage(MessageDialog.Ok)");
    // The dialog is painted after opening so there is something to fade.
    h.tick(12);
    h.paint(0);
    h.run("dlg.destroyLater()");
    h.tick();
    // One tick after destroyLater, one fade-out exists and the dialog is no longer modal.
    EXPECT_EQ(h.run("return [countFadeOuts(), modalTop()]"), json::parse("[1, null]"));
    h.tick(14);
    EXPECT_EQ(h.run("return countFadeOuts()"), 1);
    // Alive after 15 ticks in all, gone by 18.
    h.tick(3);
    EXPECT_EQ(h.run("return countFadeOuts()"), 0);
}

TEST_F(Dialog, YesNoAndInformationDialogsCloseThemselves)
{
    struct Case {
        std::string make;
        std::string button;
        Events events;
    };
    // A YesNoDialog built without a second function notes nothing on No. The information dialog
    // notes nothing at all.
    const Case cases[] = {
        {"YesNoDialog(testWindow, \"Sure?\", function() { note(\"yes\") }, function() { note(\"no\") })", "btYes",
         {"yes"}},
        {"YesNoDialog(testWindow, \"Sure?\", function() { note(\"yes\") }, function() { note(\"no\") })", "btNo",
         {"no"}},
        {"YesNoDialog(testWindow, \"Sure?\", function() { note(\"yes\") })", "btNo", {}},
        {"InformationDialog(testWindow, \"Done.\")", "btOk", {}},
    };
    for (const Case& c : cases) {
        // Stored as the global owner, its dialog is reached as owner.dlg_.
        h.run("::owner := " + c.make);
        clickWidget("owner.dlg_." + c.button);
        EXPECT_EQ(events(), c.events) << c.make;
        h.tick();
        // No destroy is called here. One tick after the button, no modal dialog remains.
        EXPECT_EQ(h.run("return modalTop()"), nullptr) << c.make;
        // Waits before the next case so the next dialog opens alone.
        h.tick(30);
    }
}

} // namespace
