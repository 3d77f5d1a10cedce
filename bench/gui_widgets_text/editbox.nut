// One edit box of 200 x 20 in a 320 x 60 window, holding the keyboard, and the operations the benchmark
// times on it. ::longText is the text of the current size: words of ASCII letters with a two-byte letter
// in each, so that the caret steps over multi-byte characters too.
embedFont("Open Sans", embed "OpenSans-Regular.ttf")
embedFont("Open Sans Italic", embed "OpenSans-Italic.ttf")

::box := null
::longText := ""

function init()
{
    var window = Widget(null, 1)
    window.setGeometry(0, 0, 320, 60)
    ::box = EditBox(window)
    box.setGeometry(10, 20, 200, 20)
    box.grabKeyboardExclusive()
    box.startEditing()
}

// A text of exactly n bytes.
::makeLongText := function(n)
{
    var unit = "Hall caf\xC3\xA9 "
    var t = unit
    while (t.len() < n) t += t
    ::longText = ::utf8Floor(t, n) == n ? t.slice(0, n) : t.slice(0, n - 1) + "x"
}

// The text set as a whole (what opening a field on a value does), caret at its end.
::setLongText := function()
{
    box.text = ""
    box.text = ::longText
    box.selection = [::longText.len(), 0]
}

// The clipboard pasted into the empty field (Control+V).
::pasteLongText := function()
{
    box.text = ""
    box.paste()
}
