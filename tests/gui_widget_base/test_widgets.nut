// Test widgets: a filled box that records the events it gets.
class TestBox extends Widget {
    color = 0xFF808080
    events = null
    answer = true

    constructor(parent, x, y, w, h, color = 0xFF808080)
    {
        base.constructor(parent);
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
