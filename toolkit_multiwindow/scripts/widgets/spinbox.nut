// SpinBox: a number edited by dragging up and down, with the wheel or by typing.

class SpinBox extends EditLabel
{
    _value = 0.0
    on_press = null
    on_move = null
    on_release = null
    cursorPosition = null   // screen cursor position at the press
    dragOffset = null       // local press point
    valueOffset = 0.0       // value at the press
    dragging = false

    constructor(parentWidget = null)
    {
        ::EditLabel["constructor"].call(this, "", parentWidget)
        maxLength = ::numberFieldLength
        _textAlign = 2 | 128
        cursorPosition = [0, 0]
        dragOffset = [0, 0]
        on_sizeChanged += function() { padding = height / 3 }.bindenv(this)
    }

    function set_value(v)
    {
        v = ::clamp(v.tofloat(), 0.0, 1.0)
        if (v == _value) return _value
        _value = v
        update()
        return _value
    }

    function mouseDown(x, y, button)
    {
        cursorPosition = [::getCursorX(), ::getCursorY()]
        dragOffset = [x, y]
        valueOffset = _value
        dragging = true
        setCursor(23)
        on_press()
        grabMouse()
        return true
    }

    function mouseMove(x, y)
    {
        if (!dragging) return null
        if (x == dragOffset[0] && y == dragOffset[1]) return true
        var d = (y - dragOffset[1]) / 400.0
        if (::getModifiers() & 1) d /= 4.0
        value = _value - d
        on_move()
        ::setCursorPosition(cursorPosition[0], cursorPosition[1])
        return true
    }

    function mouseUp(x, y, button)
    {
        if (!dragging) return true
        dragging = false
        ::setCursorPosition(cursorPosition[0], cursorPosition[1])
        resetCursor()
        releaseMouse()
        on_release()
        return true
    }

    function mouseWheel(x, y, dx, dy)
    {
        var old = _value
        value = _value + dy / ((::getModifiers() & 1) ? 100.0 : 20.0)
        if (_value != old) {
            on_press()
            on_move()
            on_release()
        }
        return true
    }

    function mouseDoubleClick(x, y, button)
    {
        pressed = 0
        if (dragging) {
            dragging = false
            resetCursor()
            releaseMouse()
        }
        startEditing()
        return true
    }

    function paint(p)
    {
        ::Label.paint.call(this, p)
        var x = width - height / 3.0 - 3
        var cy = height / 2.0
        p.setColor(0xFFA0A0A0)
        p.moveTo(x - 2.5, cy - 1)
        p.lineTo(x + 2.5, cy - 1)
        p.lineTo(x, cy - 4)
        p.closePath()
        p.moveTo(x - 2.5, cy + 1)
        p.lineTo(x + 2.5, cy + 1)
        p.lineTo(x, cy + 4)
        p.closePath()
        p.fill()
    }
}
