// Test widgets: a filled box that records the events it gets, and a drop target.
class TestBox extends Widget {
    color = 0xFF808080
    events = null
    answer = true
    geometrySignals = 0

    constructor(parentWidget, x, y, w, h, color = 0xFF808080, flags = 0)
    {
        ::Widget["constructor"].call(this, parentWidget, flags);
        events = [];
        this.color = color;
        on_geometryChanged += function() { geometrySignals += 1; }.bindenv(this);
        setGeometry(x, y, w, h);
    }

    function paint(p)
    {
        p.setColor(color);
        p.rect(0, 0, width, height);
        p.fill();
    }

    function note(text) { events.push(text); }
    function mouseDown(x, y, button) { note("down " + x + " " + y + " " + button); return answer; }
    function mouseDoubleClick(x, y, button) { note("double " + x + " " + y + " " + button); return answer; }
    function mouseUp(x, y, button) { note("up " + x + " " + y + " " + button); return answer; }
    function mouseMove(x, y) { note("move " + x + " " + y); return answer; }
    function mouseEnter() { note("enter"); }
    function mouseLeave() { note("leave"); }
    function keyDown(key) { note("key " + key); return true; }
    function lostMouseGrab() { note("lost"); }
}

// Accepts drags over it and records what was dropped.
class DropBox extends TestBox {
    dropped = null

    function dragMove(x, y, data) { note("dragMove " + x + " " + y); return true; }
    function dragDrop(x, y, data) { dropped = data; note("drop " + x + " " + y); return true; }
    function dragEnter(data) { note("dragEnter"); }
    function dragLeave() { note("dragLeave"); }
}

// Starts a drag of {id = "x"} with a 4 x 4 green picture on a press.
class DragSource extends TestBox {
    function mouseDown(x, y, button)
    {
        startDrag(x, y, {id = "x"}, ::dragPicture, 2, 2);
        return true;
    }
}

// Paints beyond its geometry into its paint margins.
class MarginBox extends TestBox {
    function paint(p)
    {
        p.setColor(color);
        p.rect(-paintMargins[0], -paintMargins[1], width + paintMargins[0] + paintMargins[2],
               height + paintMargins[1] + paintMargins[3]);
        p.fill();
    }
}

// The events a widget got since the last call; hover events only when asked.
function takeEvents(w, hover = false)
{
    var e = [];
    foreach (text in w.events)
        if (hover || (text != "enter" && text != "leave"))
            e.push(text);
    w.events = [];
    return e;
}

// The place of a widget among its parent's children.
function indexOfChild(w)
{
    var list = w.parentWidget.childWidgets;
    for (var i = 0; i < list.len(); i += 1)
        if (list[i] == w)
            return i;
    return -1;
}

// The editor window: 100 x 80 units, light grey, opaque.
function init()
{
    ::mainWindow := TestBox(null, 0, 0, 100, 80, 0xFFE0E0E0);
    mainWindow.answer = false;
    ::dragPicture := Bitmap();
    dragPicture.init(4, 4);
    dragPicture.fillColor(0xFF00FF00);
}

// A widget with two colour properties and one that is not a colour.
class ColoredBox extends TestBox {
    _bgColor = 0xFFFF0000
    _textColor = 0x80808080
    _colorless = "red"
    _size = 3
}
