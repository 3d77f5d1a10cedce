// ScrollBar: a thumb that covers [value, value + step] of the range min..max along the bar's longer side.
// Pressing the thumb drags it; pressing before or after it pages by one step. When the step covers the
// whole range the bar refuses every event and paints nothing.

class ScrollBar extends Widget {
    _min = 0.0;
    _max = 1.0;
    _step = 0.1;
    _value = 0.0;
    _padding = 1;
    _color = 0x607F7F7F;
    _pressedColor = 0xE07F7F7F;
    _hoverColor = 0xB07F7F7F;
    _backgroundColor = 0x00FFFFFF;
    on_valueChanged = null;
    pressX = 0;
    pressY = 0;
    pressValue = null;  // the value at the press on the thumb; null when no drag is running

    constructor(parentWidget = null) {
        ::Widget["constructor"](parentWidget);
    }

    function range() {
        var r = (_max - _min).tofloat();
        return r == 0 ? 1.0 : r;
    }

    function coversRange() { return _step >= _max - _min; }

    function isHorizontal() { return width > height; }

    // The value kept within min..max - step (min when the page covers the whole range).
    function limited(v) {
        if (coversRange())
            return _min.tofloat();
        return ::clamp(v.tofloat(), _min.tofloat(), (_max - _step).tofloat());
    }

    function set_value(v) {
        v = limited(v);
        if (v == _value)
            return _value;
        _value = v;
        update();
        on_valueChanged();
        return _value;
    }

    function set_min(v) {
        setRange(v, _max, _step);
        return _min;
    }

    function set_max(v) {
        setRange(_min, v, _step);
        return _max;
    }

    function set_step(v) {
        setRange(_min, _max, v);
        return _step;
    }

    // Sets the three limits at once and applies them to the value once.
    function setRange(min, max, step) {
        _min = min;
        _max = max;
        _step = step;
        update();
        value = _value;
    }

    // [offset, length] of the thumb along the bar, inside the padding.
    function thumbSpan() {
        var length = (isHorizontal() ? width : height) - 2 * _padding;
        var r = range();
        return [_padding + (_value - _min) / r * length, _step / r * length];
    }

    function mouseDown(x, y, button) {
        if (coversRange())
            return false;
        var pos = isHorizontal() ? x : y;
        var t = thumbSpan();
        if (pos < t[0]) {
            value = _value - _step;
        } else if (pos >= t[0] + t[1]) {
            value = _value + _step;
        } else {
            pressX = x;
            pressY = y;
            pressValue = _value;
        }
        update();
        return true;
    }

    function mouseMove(x, y) {
        if (coversRange())
            return false;
        if (pressValue == null || _pressed == 0)
            return blocksMouse;
        var travel = isHorizontal() ? x - pressX : y - pressY;
        var length = (isHorizontal() ? width : height).tofloat();
        if (length > 0)
            value = pressValue + travel / length * range();
        return true;
    }

    function mouseUp(x, y, button) {
        if (coversRange())
            return false;
        pressValue = null;
        update();
        return true;
    }

    function mouseWheel(x, y, dx, dy) {
        if (coversRange())
            return false;
        return blocksMouse;
    }

    function mouseEnter() { update(); }
    function mouseLeave() { update(); }

    function paint(p) {
        if (coversRange())
            return;
        if (((_backgroundColor >> 24) & 255) != 0) {
            p.setColor(_backgroundColor);
            p.rect(0, 0, width, height);
            p.fill();
        }
        var t = thumbSpan();
        var offset = (t[0] + 0.5).tointeger();
        var length = (t[1] + 0.5).tointeger();
        var thickness = (isHorizontal() ? height : width) - 2 * _padding;
        var radius = (isHorizontal() ? height : width) * 0.5;
        p.setColor(_pressed != 0 ? _pressedColor : (_hovered || _entered) ? _hoverColor : _color);
        if (isHorizontal())
            p.roundRect(offset, _padding, length, thickness, radius, radius);
        else
            p.roundRect(_padding, offset, thickness, length, radius, radius);
        p.fill();
    }
}

::addRepaintOnChange(ScrollBar, ["padding", "color", "pressedColor", "hoverColor", "backgroundColor"]);
