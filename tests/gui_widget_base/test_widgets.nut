// Test widgets: a filled box that records the events it gets.
class TestBox extends Widget {
    color = 0xFF808080
    events = null
    answer = true

    constructor(parentWidget, x, y, w, h, color = 0xFF808080)
    {
        ::Widget["constructor"].call(this, parentWidget);
        events = [];
        this.color = color;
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
}

// The editor window: 100 x 80 units, light grey, opaque.
function init()
{
    ::mainWindow := TestBox(null, 0, 0, 100, 80, 0xFFE0E0E0);
}
