// The framework core: signals, the GUI data store, Object's properties and registrations, the tick, and the
// parameter proxies over the real stage core.

#include "tests/gui_framework/FrameworkFixture.h"

#include <algorithm>
#include <thread>

namespace gui_framework_test {
namespace {

using nlohmann::json;

class PrintTest : public FrameworkTest {};

TEST_F(PrintTest, ErrorsAndWarningsNameTheirCallers)
{
    run(R"(
        function reportingFunction() {
            ::printWarning("careful");
            ::printError("broken", false);
            ::printAll("a", 1, 2.5);
        }
        reportingFunction();
        return null;)");
    // (The bench logs every print call as its own line.)
    const std::string out = h().output();
    for (const char* line : {"Script warning: careful", "CALLSTACK", "*FUNCTION [reportingFunction()] buffer line [3]",
                             "*FUNCTION [main()] buffer line [7]", "Script error: broken", "a 1 2.5 "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The first and last CALLSTACK positions coincide, so the output holds exactly one call stack,
    // although both a warning and an error were printed.
    EXPECT_EQ(out.find("CALLSTACK"), out.rfind("CALLSTACK")) << out;
}

class SignalTest : public FrameworkTest {};

// In the last case l - f leaves l with 3 entries and gives f, g, so m[0] returns 1 and m[1]
// returns 2.
TEST_F(SignalTest, AddingBuildsNewListsAndCallsGoInOrderWithTheCallersThis)
{
    // expectCases evaluates each expression and compares the result with its JSON. In the third
    // case sig(3) runs the first handler, which logs 3 + 7 = 10 and returns 1, then the second,
    // whose 3 * 7 = 21 becomes the result.
    expectCases({
        // += gives the member a new list: whoever held the old one keeps it without the new handler
        {"(function() { var l = ::FunctionList(); var before = l; l += function() {}; return [before.len(), l.len()]; })()",
         json::array({0, 1})},
        // an empty signal returns null; two handlers: the second one's result, both with the caller's this
        {"::FunctionList()(1)", nullptr},
        {"(function() { var t = {k = 7, sig = ::FunctionList(function(a) { ::testLog.append(a + this.k); return 1; },"
         " function(a) { return a * this.k; })}; return [t.sig(3), ::testLog]; })()",
         json::array({21, json::array({10})})},
        // null is skipped; a list contributes its functions
        {"::FunctionList(null, ::FunctionList(function() {}, function() {}), function() {}).len()", 3},
        // -= and removeFunc take the last occurrence away; adding or removing null changes nothing
        {"(function() { var f = function() { return 1; }; var g = function() { return 2; };"
         " var l = ::FunctionList(f, g, f); var m = l - f; m += null; m -= null;"
         " return [l.len(), m.len(), m[0](), m[1]()]; })()",
         json::array({3, 2, 1, 2})},
    });
}

TEST_F(SignalTest, AHandlerThatRemovesItselfDoesNotCostTheNextOneItsCall)
{
    // firstHandler removes itself while the list is being called, and the second handler still
    // runs in that same call. The next call runs only the second, which gives first, second,
    // second.
    EXPECT_EQ(run(R"(
        ::selfRemoving := ::FunctionList();
        ::firstHandler := function() { ::selfRemoving.removeFunc(::firstHandler); ::testLog.append("first"); };
        ::selfRemoving.addFunc(::firstHandler).addFunc(function() { ::testLog.append("second"); });
        ::selfRemoving();
        ::selfRemoving();
        return ::testLog;)"),
              json::array({"first", "second", "second"}));
}

TEST_F(SignalTest, MisuseFailsWithItsMessage)
{
    // A number is neither a function nor a list, so the constructor rejects it.
    EXPECT_NE(fails("::FunctionList(3)").find("Invalid FunctionList constructor arguments"), std::string::npos);
    EXPECT_NE(fails("::FunctionList().resize(1, 2, 3)").find("Wrong number of arguments to FunctionList.resize()"),
              std::string::npos);
    // Overwriting flist with null makes the next addFunc fail.
    EXPECT_NE(fails("var l = ::FunctionList(); l.flist = null; l.addFunc(function() {})").find("null flist encountered"),
              std::string::npos);
    // A failing handler fails the call of the list; its own error is printed with the call stack.
    fails("::FunctionList(function() { throw \"handler failed\"; })()");
    // The list call fails, and the handler's own thrown text appears in the output as a script
    // error.
    EXPECT_NE(h().output().find("Script error: handler failed"), std::string::npos) << h().output();
    // The operators refuse other operand types (the machine reports the failed operator).
    fails("var l = ::FunctionList(); l += 3");
    fails("var l = ::FunctionList(); l -= \"text\"");

    // addFunc(null) does not fail the script: it prints a message and run still completes.
    run("::FunctionList().addFunc(null); return null");
    EXPECT_NE(h().output().find("Passing a null function to addFunc() is not allowed!"), std::string::npos);
}

class DataTest : public FrameworkTest {};

TEST_F(DataTest, WritingANameCreatesItsValueSignalAndFlag)
{
    // The first write of gain creates 3, a FunctionList and a false LoadsFromGui flag. Writing 3
    // again fires nothing, and 4 fires once. gainDefaultValue is not reported as a name of its
    // own, and it maps back to gain, while a plain name maps to an empty string. A name never
    // written reads as null.
    EXPECT_EQ(run(R"(
        var d = ::Data();
        d.gain = 3;
        var created = [d.gain, d.on_gainChanged instanceof ::FunctionList, d.gainLoadsFromGui];
        d.on_gainChanged += function() { ::testLog.append("changed " + ::testData.gain); };
        ::testData := d;
        d.gain = 3;
        d.gain = 4;
        d.level := 2;
        d.gainDefaultValue = 1;
        return {created = created, fired = ::testLog, gain = d.gain, level = d.level, def = d.gainDefaultValue,
                missing = d.nothing, contains = [d.contains("gain"), d.contains("gainDefaultValue")],
                names = [d.getDefaultValueName("gainDefaultValue"), d.getDefaultValueName("gain")]};)"),
              json::parse(R"({"created": [3, true, false], "fired": ["changed 4"], "gain": 4, "level": 2, "def": 1,
                              "missing": null, "contains": [true, false], "names": ["gain", ""]})"));
}

TEST_F(DataTest, LoadAppliesDefaultsFlowAndTheGuiFlags)
{
    // First load: a is absent and takes its default 10, firing once, b and c take the given
    // values, flow x arrives, and the given table keeps its 3 entries. Second load, with
    // loadingDataFromGui set: only b, flagged LoadsFromGui, takes 6, and a stays 10 and does not
    // fire again. The flow is then absent, so save writes flow as null.
    EXPECT_EQ(run(R"(
        var d = ::Data();
        d.a = 1; d.b = 2; d.c = 3;
        d.bLoadsFromGui = true;
        d.aDefaultValue = 10;
        d.cDefaultValue = null;
        d.on_aChanged += function() { ::testLog.append("a " + ::testData.a); };
        ::testData := d;
        var given = {b = 20, c = 30, flow = {x = 1}};
        d.load(given);
        var first = {a = d.a, b = d.b, c = d.c, flow = d.getFlowData().x, given = given.len()};
        ::loadingDataFromGui = true;
        d.load({a = 5, b = 6});
        ::loadingDataFromGui = false;
        return {first = first, second = [d.a, d.b, d.c, d.hasFlowData()], fired = ::testLog, saved = d.save()};)"),
              json::parse(R"({"first": {"a": 10, "b": 20, "c": 30, "flow": 1, "given": 3},
                              "second": [10, 6, 30, false], "fired": ["a 10"],
                              "saved": {"a": 10, "b": 6, "c": 30, "flow": null}})"));
}

// What comes from outside never replaces a signal, a flag or a default, and a flow is a table; once names
// are declared, only those load, each with a value of its kind.
TEST_F(DataTest, LoadTakesOnlyPlainNamesAndDeclaredKinds)
{
    // In the open load only c = 3 is taken: the signal and flag keep their values, no default and
    // no on_bChanged appear, and flow 5 is no table. After the declarations a takes 2.5, s rejects
    // 4, c stays 3 and d is not created. Then a rejects x and s takes text.
    EXPECT_EQ(run(R"(
        var d = ::Data();
        d.a = 1;
        d.load({on_aChanged = null, aLoadsFromGui = true, aDefaultValue = 7, on_bChanged = 2, flow = 5, c = 3});
        var open = [d.on_aChanged instanceof ::FunctionList, d.aLoadsFromGui, d.aDefaultValue, d.contains("on_bChanged"),
                    d.hasFlowData(), d.c];
        d.acceptOnLoad("a", "number");
        d.acceptOnLoad("s", "string");
        d.load({a = 2.5, s = 4, c = 9, d = 1});
        var declared = [d.a, d.contains("s"), d.c, d.contains("d")];
        d.load({a = "x", s = "text"});
        return {open = open, declared = declared, last = [d.a, d.s]};)"),
              json::parse(R"({"open": [true, false, null, false, false, 3], "declared": [2.5, false, 3, false],
                              "last": [2.5, "text"]})"));
}

TEST_F(DataTest, GuiDataSurvivesClosingAndReopeningTheEditor)
{
    // A plain name and a flow entry are written before the bench closes and reopens the editor.
    run("::data.fwRoundTrip = 42; ::data.getFlowData().page := \"mixer\"; return null");
    h().close();
    ASSERT_TRUE(h().open());
    EXPECT_EQ(run("return [::data.fwRoundTrip, ::data.getFlowData().page]"), json::array({42, "mixer"}));
}

class ObjectTest : public FrameworkTest {};

TEST_F(ObjectTest, PropertiesCallTheirSetterOrChangeHandler)
{
    // Only the change to false is logged, so the write of true left no trace. size logs its setter
    // and reads back 6, not the 3 written.
    EXPECT_EQ(run(R"(
        var o = ::PropertyProbe();
        o.visible = true;
        o.visible = false;
        o.size = 3;
        return [::testLog, o.visible, o.size];)"),
              json::parse(R"([["visible_changed false", "set_size 3"], false, 6])"));
    // Undeclared names fail both to read and to write, and the message names the member.
    EXPECT_NE(fails("::PropertyProbe().undeclared").find("undeclared"), std::string::npos);
    EXPECT_NE(fails("::PropertyProbe().undeclared = 1").find("undeclared"), std::string::npos);
}

TEST_F(ObjectTest, EverySignalMemberGetsItsOwnList)
{
    // Each probe gets its own on_toggled list. A member named just on_ stays null and on_kept
    // keeps 5, so not every name that starts with on_ becomes a list.
    EXPECT_EQ(run(R"(
        var a = ::PropertyProbe(), b = ::PropertyProbe();
        return [a.on_toggled instanceof ::FunctionList, a.on_toggled != b.on_toggled,
                a.on_destroy instanceof ::FunctionList, a.on_ == null, a.on_kept];)"),
              json::array({true, true, true, true, 5}));
}

TEST_F(ObjectTest, NotificationRegistrationsAreKeptOncePerObjectAndCallback)
{
    // cb connected twice counts once, so with the other callback the id has 2 entries. cb runs
    // with the probe as this and logs its objectName. Removing cb leaves 1, and disconnecting the
    // id without a callback then removes every entry and the id itself from observers.
    EXPECT_EQ(run(R"(
        var o = ::PropertyProbe();
        o.objectName = "probe";
        var cb = function() { ::testLog.append("cb " + objectName); };
        o.connectNotificationId(77, cb);
        o.connectNotificationId(77, cb);
        o.connectNotificationId(77, function() { ::testLog.append("other"); });
        var count = ::observers[77].len();
        ::sendNotification(77);
        o.disconnectNotificationId(77, cb);
        var afterOne = ::observers[77].len();
        o.connectNotificationId(77, cb);
        o.disconnectNotificationId(77);
        return [count, ::testLog, afterOne, 77 in ::observers];)"),
              json::parse(R"([2, ["cb probe", "other"], 1, false])"));
}

TEST_F(ObjectTest, AFailingCallbackEndsTheNotificationAndReachesTheHost)
{
    run(R"(
        var o = ::PropertyProbe();
        o.connectNotificationId(78, function() { throw "first callback failed"; });
        o.connectNotificationId(78, function() { ::testLog.append("not reached"); });
        ::failingProbe := o;
        return null;)");
    // The first callback's throw ends the notification and reaches fails before the second
    // callback runs, as the empty log below shows.
    EXPECT_NE(fails("::sendNotification(78)").find("first callback failed"), std::string::npos);
    EXPECT_EQ(run("::failingProbe.destroy(); return ::testLog"), json::array());
}

TEST_F(ObjectTest, CoreNotificationsReachConnectedObjects)
{
    // A posted notification and both parameter events are connected, then triggered through
    // postNotification and writes on the params proxy.
    run(R"(
        var o = ::PropertyProbe();
        var index = ::params["dryWet"].index;
        o.connectNotification(5, function() { ::testLog.append("posted"); });
        o.connectParameterValueChanged(index, function() { ::testLog.append("value"); });
        o.connectParameterEditingChanged(index, function() { ::testLog.append("editing"); });
        ::notifierProbe := o;
        ::postNotification(5);
        ::params["dryWet"].editing = true;
        ::params["dryWet"].value = 0.3;
        ::params["dryWet"].editing = false;
        return null;)");
    // One tick flushes queued deliveries before the log is copied.
    h().tick(1);
    const json result = run(R"(
        var log = clone ::testLog;
        ::notifierProbe.destroy();
        ::testLog.clear();
        ::postNotification(5);
        ::params["dryWet"].editing = true;
        ::params["dryWet"].editing = false;
        return [log, ((256 << 16) | 5) in ::observers];)");
    // Delivered at once or through the queue at the tick (then each id once): every kind arrived.
    ASSERT_EQ(result.size(), 2u);
    for (const char* kind : {"posted", "value", "editing"})
        EXPECT_NE(std::find(result[0].begin(), result[0].end(), kind), result[0].end()) << kind << result.dump();
    // After destroy, the probe's observers entry for notification 5 is gone.
    EXPECT_EQ(result[1], false);
    h().tick(1);
    // The destroyed probe received nothing, neither at once nor at this tick.
    EXPECT_EQ(run("return ::testLog"), json::array());
}

TEST_F(ObjectTest, ChangesFromAnotherThreadArriveAtTheNextTickOncePerIdInOrder)
{
    run(R"(
        var o = ::PropertyProbe();
        o.connectParameterValueChanged(::params["reverbTime"].index, function() { ::testLog.append("reverbTime"); });
        o.connectParameterValueChanged(::params["dryWet"].index, function() { ::testLog.append("dryWet"); });
        ::threadProbe := o;
        return null;)");
    auto* core = h().core();
    const int dryWet = core->getParameterIndex("dryWet");
    const int reverbTime = core->getParameterIndex("reverbTime");
    // The writes come from another thread: reverbTime changes twice and dryWet once.
    std::thread([&] {
        core->setParameterValue(reverbTime, 0.2f);
        core->setParameterValue(dryWet, 0.7f);
        core->setParameterValue(reverbTime, 0.3f);
    }).join();
    // Nothing arrives before the tick.
    EXPECT_EQ(run("return ::testLog.len()"), 0);
    h().tick(1);
    // reverbTime, changed twice, is reported once and after dryWet.
    EXPECT_EQ(run("::threadProbe.destroy(); return ::testLog"), json::array({"dryWet", "reverbTime"}));
}

TEST_F(ObjectTest, DestroyUndoesConnectionsAndRegistrationsAndFiresOnDestroy)
{
    // connect does not merge duplicates, so connecting f twice gives the list 2 entries, and one
    // disconnect leaves 1 in the list and 1 in the probe's record. destroy then empties the list,
    // drops id 79, takes the probe off the tick and modifier lists, and fires on_destroy.
    EXPECT_EQ(run(R"(
        var o = ::PropertyProbe();
        var list = ::FunctionList();
        var f = function() {};
        o.connect(list, f);
        o.connect(list, f);
        var connected = list.len();
        o.disconnect(list, f);
        var afterDisconnect = [list.len(), o.functionListConnections[list].len()];
        o.connectNotificationId(79, function() {});
        o.enableTick();
        o.enableModifiersChanged();
        o.on_destroy += function() { ::testLog.append("destroyed"); };
        o.destroy();
        return [connected, afterDisconnect, list.len(), 79 in ::observers, ::indexOf(o, ::tickObjects),
                ::indexOf(o, ::modifiersChangedObjects), ::testLog];)"),
              json::parse(R"([2, [1, 1], 0, false, -1, -1, ["destroyed"]])"));
    // A non-function is refused with a printed warning, and run still completes.
    run("::PropertyProbe().connect(::FunctionList(), 3); return null");
    EXPECT_NE(h().output().find("WARNING: Trying to connect a non-function to a functionlist"), std::string::npos);
}

class TickTest : public FrameworkTest {};

TEST_F(TickTest, OnceEntriesRunFirstIncludingThoseTheyAddThenTheTickList)
{
    // Two enableTick calls are expected to register once, so two ticks log tick probe twice, not
    // four times. executeLater(null) adds nothing.
    run(R"(
        ::tickProbe := ::PropertyProbe();
        ::tickProbe.objectName = "probe";
        ::tickProbe.enableTick();
        ::tickProbe.enableTick();
        ::executeLater(function() { ::testLog.append("once"); ::executeLater(function() { ::testLog.append("nested"); }); });
        ::executeLater(null);
        ::counterBefore := ::tickCounter;
        return null;)");
    // In the first tick the once entry and the entry it adds both run before the probe is ticked.
    h().tick(2);
    EXPECT_EQ(run("var r = [::testLog, ::tickCounter - ::counterBefore]; ::tickProbe.destroyLater(); return r"),
              json::parse(R"([["once", "nested", "tick probe", "tick probe"], 2])"));
    // After destroyLater and two more ticks, the log stays at 4 and the probe is off the tick
    // list.
    h().tick(2);
    EXPECT_EQ(run("return [::testLog.len(), ::indexOf(::tickProbe, ::tickObjects)]"), json::parse(R"([4, -1])"));
}

TEST_F(TickTest, EntriesChangedDuringATickAreTickedOnlyWhileRegistered)
{
    // tickSwitcher is registered before secondProbe, so it runs first in each tick and disables
    // secondProbe, which is never ticked. lateProbe, enabled during the first tick, is ticked only
    // in the second, which gives switch, switch, tick late.
    run(R"(
        ::secondProbe := ::PropertyProbe();
        ::secondProbe.objectName = "second";
        ::lateProbe := ::PropertyProbe();
        ::lateProbe.objectName = "late";
        ::tickSwitcher := function() { ::testLog.append("switch"); ::secondProbe.disableTick(); ::lateProbe.enableTick(); };
        ::enableTick(::tickSwitcher);
        ::secondProbe.enableTick();
        return null;)");
    h().tick(2);
    EXPECT_EQ(run("::disableTick(::tickSwitcher); ::lateProbe.disableTick(); return ::testLog"),
              json::array({"switch", "switch", "tick late"}));
}

TEST_F(TickTest, AnErrorEndsTheTickAndKeepsTheRemainingOnceEntries)
{
    run(R"(
        ::executeLater(function() { throw "tick entry failed"; });
        ::executeLater(function() { ::testLog.append("kept"); });
        ::counterBefore := ::tickCounter;
        return null;)");
    // The first entry throws: the error is printed, the second entry waits, and tickCounter does
    // not advance.
    h().tick(1);
    EXPECT_NE(h().output().find("tick entry failed"), std::string::npos);
    EXPECT_EQ(run("return [::testLog, ::tickCounter - ::counterBefore]"), json::parse(R"([[], 0])"));
    // The next tick runs the kept entry and counts 1.
    h().tick(1);
    EXPECT_EQ(run("return [::testLog, ::tickCounter - ::counterBefore]"), json::parse(R"([["kept"], 1])"));
}

TEST_F(TickTest, ModifierChangesGoToObjectsOfThatWindowOrWithoutOne)
{
    EXPECT_EQ(run(R"(
        var make = function(name, window) {
            var o = ::PropertyProbe();
            o.objectName = name;
            o.window = window;
            o.enableModifiersChanged();
            return o;
        };
        make("none", null);
        make("first", {windowId = 1});
        make("second", {windowId = 2});
        ::enableModifiersChanged(function() { ::testLog.append("function"); });
        return null;)"),
              nullptr);
    // Window 1 reaches the probe with no window, then the probe of window 1, then the plain
    // function, in that order. The probe of window 2 is skipped.
    h().gui().modifiersChanged(1);
    EXPECT_EQ(run("::modifiersChangedObjects.clear(); return ::testLog"),
              json::array({"modifiers none", "modifiers first", "function"}));
}

TEST_F(TickTest, ParameterFilterSmoothsTowardsTheTarget)
{
    // similar is used in place of exact equality. From rest, the first step toward 1.0 gives about
    // 0.283469, 17 steps run while filtering, and the output then settles at exactly 1.0. Writing
    // value sets y1 to 0.5 and stops filtering. A filter made with 0.0 returns its input, 0.7, at
    // once.
    EXPECT_TRUE(similar(run(R"(
        var f = ::ParameterFilter();
        var first = f.process(1.0);
        var steps = 1;
        while (f.filtering && steps < 100) { f.process(1.0); ++steps; }
        var settled = f.process(1.0);
        f.value = 0.5;
        var quick = ::ParameterFilter(0.0);
        return [first, steps, settled, f.y1, f.filtering, quick.process(0.7)];)"),
                        json::parse(R"([0.283469, 17, 1.0, 0.5, false, 0.7])")));
}

class ParameterTest : public FrameworkTest {};

TEST_F(ParameterTest, MembersReadAndWriteTheCoresParameter)
{
    // Both gestures are opened first, so none of the writes below may warn, as the output check at
    // the end requires.
    run(R"(::params["dryWet"].editing = true; ::params["reverbTime"].editing = true; return null)");
    // editString 40 gives 0.4. For reverbTime, mappedValue 2.0 comes back as 2.0 through
    // format.mapValue of the stored value.
    expectCases({
        {R"([::params["dryWet"].id, ::params["dryWet"].name, ::params["dryWet"].automatable])",
         json::array({"dryWet", "Dry/Wet", true})},
        {R"(::params["dryWet"].value = 0.25)", 0.25},
        {R"(::params["dryWet"].value)", 0.25},
        {R"(::getParameterValue(::params["dryWet"].index))", 0.25},
        {R"(::params["dryWet"].displayString.find("25") != null)", true},
        {R"((function() { ::params["dryWet"].editString = "40"; return ::params["dryWet"].value; })())", 0.4},
        // a text the format cannot read leaves the value as it was
        {R"((function() { ::params["dryWet"].editString = "loud"; return ::params["dryWet"].value; })())", 0.4},
        {R"(::params["reverbTime"].mappedValue = 2.0)", 2.0},
        {R"(::params["reverbTime"].displaySuffix)", "s"},
        {R"(::params["reverbTime"].format.mapValue(::params["reverbTime"].value))", 2.0},
        {R"(::params["eq0type"].enumStrings)",
         json::array({"Peak", "Lowshelf", "Highshelf", "HighCut", "LowCut", "BandPass", "Notch"})},
        {R"(::params["dryWet"].editing = false)", false},
    });
    EXPECT_EQ(h().output().find("Script warning"), std::string::npos) << h().output();
}

TEST_F(ParameterTest, WritingOutsideAGestureWarnsAndStillWrites)
{
    // Each member is written while sourceWidth has no gesture open. Value 0.1 and editString 10
    // both end at 0.1, and each write prints its warning.
    for (const char* member : {"value", "mappedValue", "editString"}) {
        h().clearOutput();
        const std::string value = std::string(member) == "editString" ? "\"10\"" : "0.1";
        EXPECT_TRUE(similar(run(std::string("::params[\"sourceWidth\"].") + member + " = " + value +
                                "; return ::params[\"sourceWidth\"].value"),
                            0.1))
            << member;
        EXPECT_NE(h().output().find(std::string("Script warning: Setting params[\"sourceWidth\"].") + member +
                                    " with params[\"sourceWidth\"].editing == false."),
                  std::string::npos)
            << h().output();
    }
}

TEST_F(ParameterTest, UnknownMembersFailAndSayWhy)
{
    // A read and a write of an unknown name both fail, and so does a write to id, which reads fine
    // above. The output names whether getting or setting failed.
    EXPECT_NE(fails(R"(::params["dryWet"].volume)").find("volume"), std::string::npos);
    EXPECT_NE(fails(R"(::params["dryWet"].volume = 1)").find("volume"), std::string::npos);
    EXPECT_NE(fails(R"(::params["dryWet"].id = "other")").find("id"), std::string::npos);
    const std::string out = h().output();
    for (const char* text : {"Script error: params[\"dryWet\"].volume not found for getting\n",
                             "Script error: params[\"dryWet\"].volume not found for setting\n",
                             "Script error: params[\"dryWet\"].id not found for setting\n"})
        EXPECT_NE(out.find(text), std::string::npos) << text << out;
    // The methods of every instance are still found.
    h().clearOutput();
    // getclass is still found, and no error is printed.
    EXPECT_EQ(run(R"(return ::params["dryWet"].getclass() == ::Parameter)"), true);
    EXPECT_EQ(h().output(), "");
}

} // namespace
} // namespace gui_framework_test
