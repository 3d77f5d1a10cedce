// Test windows: window 0 shows one of the mixer, equaliser or meter views at a time, in place of the
// editor's frame, with the output levels refreshed at every tick by the frame's own refresh.

// The window paints the editor's background under the view, as the editor's frame does.
class TestWindow extends Widget {
    function paint(p) {
        p.setColor(mainBGColor)
        p.rect(0, 0, width, height)
        p.fill()
    }
}

::testWindow := null
::testView := null

function init() {
    ::peakLevels := array(getChannelCount(), -500.0)
    ::rmsLevels := array(getChannelCount(), -500.0)
    enableTick(::refreshOutputLevels)
    ::testWindow = TestWindow(null)
    testWindow.setGeometry(0, 0, 200, 200)
}

// Replaces the shown view with a new one of the kind, filling a window of that size.
function showView(kind, width, height) {
    if (testView != null)
        testView.destroy()
    testWindow.setGeometry(0, 0, width, height)
    if (kind == "meter")
        ::testView = Meter(testWindow, peakLevels, rmsLevels, true)
    else if (kind == "eq")
        ::testView = EqWidget(testWindow, getEQParams(), params["eqEnabled"])
    else if (kind == "creator")
        ::testView = PresetCreatorWidget(testWindow)
    else if (kind == "input")
        ::testView = ImpulseInputEditor(testWindow, getPositionDTO(0).impulses[0], [0, 1],
                                        getInputSpeakerNames()[0], getMicrophoneNames())
    testView.setGeometry(0, 0, width, height)
    return testView
}

// A parameter set inside an edit gesture, as a control sets it.
function setPlain(id, value) {
    var p = params[id]
    p.editing = true
    p.mappedValue = value
    p.editing = false
}

function setNormalised(id, value) {
    var p = params[id]
    p.editing = true
    p.value = value
    p.editing = false
}

// The equaliser's own shelf icons (the cache keeps the first icon registered under a name).
::testShelfIcons := {}
foreach (name, data in { ls = embed "eq_ls.svg", hs = embed "eq_hs.svg" }) {
    var svg = SVG()
    svg.initFromData(userDataPointer(data), userDataSize(data))
    testShelfIcons[name] := svg
}

// A shelf icon tinted as the stage view tints it, 64 x 40 at the window's top left.
function showTintedShelf(name, color) {
    if (testView != null)
        testView.destroy()
    testWindow.setGeometry(0, 0, 64, 40)
    ::testView = SVGLabel(testWindow, testShelfIcons[name])
    testView.color = color
    testView.setGeometry(0, 0, 64, 40)
    return testView
}
