// Test bench: the toolkit's fonts, one 320 x 240 window with a plain background, and helpers that record
// signals and parameter gestures.
embedFont("Open Sans", embed "OpenSans-Regular.ttf")
embedFont("Open Sans Semibold", embed "OpenSans-Semibold.ttf")
embedFont("Open Sans Bold", embed "OpenSans-Bold.ttf")
embedFont("Open Sans Italic", embed "OpenSans-Italic.ttf")

class BenchBackground extends Widget
{
    color = 0xFF303840
    function paint(p)
    {
        p.setColor(color)
        p.rect(0, 0, width, height)
        p.fill()
    }
}

::benchWindow := null
::benchBackground := null

// Called by the host once the script has run: the window and its background.
function init()
{
    ::benchWindow = Widget(null, 1)
    benchWindow.setGeometry(0, 0, 320, 240)
    ::benchBackground = BenchBackground(benchWindow)
    benchBackground.setGeometry(0, 0, 320, 240)
}

// What the signals connected with record() fired, in order.
::events := []

// A handler that appends name (and the first argument, when there is one) to events.
::record := function(name)
{
    return function(...) : (name) {
        ::events.append(vargc > 0 ? name + ":" + vargv[0] : name)
    }
}

// Places a widget in the window.
::place := function(w, x, y, width, height)
{
    w.setGeometry(x, y, width, height)
    return w
}

// Records every edit gesture and value change of a parameter into events as "edit:true", "value:1.0", ...
class GestureRecorder extends Object
{
    index = -1
    constructor(index)
    {
        ::Object["constructor"].call(this)
        this.index = index
        connectParameterEditingChanged(index, function() {
            ::events.append("edit:" + ::isParameterEditing(this.index))
        })
        connectParameterValueChanged(index, function() {
            ::events.append(::format("value:%.2f", ::getParameterValue(this.index)))
        })
    }
}
