// ParamCombo: a capsule showing a text (for a bound parameter its display string) with a drop-down
// handle; a press opens a menu of the choices with the current one ticked, and the wheel steps through
// them. Unbound, the owner supplies the choices through the hooks onGetItems, onGetCurrentItem and
// onSetCurrentItem.

class ParamCombo extends Widget {
    _font = "Open Sans Semibold";
    _textSize = 10;
    _text = "";
    _textAlign = 0;
    _param = null;
    _bgColor = 0;
    _hoverBgColor = 0;
    _pressBgColor = 0;
    _handleColor = 0;
    _hoverHandleColor = 0;
    _pressHandleColor = 0;
    _textColor = 0;
    _hoverTextColor = 0;
    _pressTextColor = 0;
    _arrowColor = 0;
    _hoverArrowColor = 0;
    _pressArrowColor = 0;
    onGetItems = null;
    onGetCurrentItem = null;
    onSetCurrentItem = null;
    onClose = null;
    menu = null;

    constructor(parentWidget = null, param = null) {
        ::Widget["constructor"](parentWidget);
        autoGrabMouse = false;
        _textAlign = ::Painter.ALIGN_Center;
        _bgColor = ::Hsv(200.0, 0.21, 0.22).toColor();
        _hoverBgColor = ::Hsv(200.0, 0.21, 0.27).toColor();
        _pressBgColor = _hoverBgColor;
        _handleColor = ::Hsv(200.0, 0.2, 0.36).toColor();
        _hoverHandleColor = ::Hsv(200.0, 0.2, 0.41).toColor();
        _pressHandleColor = _hoverHandleColor;
        _textColor = ::Hsv(200.0, 0.0, 0.93).toColor();
        _hoverTextColor = ::Hsv(200.0, 0.0, 1.0).toColor();
        _pressTextColor = _hoverTextColor;
        _arrowColor = ::Hsv(200.0, 0.02, 0.78).toColor();
        _hoverArrowColor = ::Hsv(200.0, 0.02, 0.92).toColor();
        _pressArrowColor = ::Hsv(200.0, 0.02, 1.0).toColor();
        installUnboundHooks();
        onClose = function() {};
        if (param != null)
            this.param = param;
    }

    function installUnboundHooks() {
        onGetItems = function() { return []; };
        onGetCurrentItem = function() { return 0; };
        onSetCurrentItem = function(index) {};
    }

    // ---- Parameter binding ----

    function set_param(p) {
        if (_param == p)
            return _param;
        ::BaseKnob.followParameter(_param, p);
        _param = p;
        if (p == null) {
            installUnboundHooks();
        } else {
            onGetItems = function() { return _param.enumStrings; };
            onGetCurrentItem = function() { return _param.mappedValue.tointeger(); };
            onSetCurrentItem = function(index) {
                if (index == onGetCurrentItem())
                    return;
                _param.editing = true;
                _param.mappedValue = index.tofloat();
                _param.editing = false;
            };
            text = p.displayString;
        }
        update();
        return _param;
    }

    function parameterValueChanged() {
        if (_param != null)
            text = _param.displayString;
    }

    // ---- Menu ----

    function closeMenu() {
        if (menu == null)
            return;
        var m = menu;
        menu = null;
        m.close();
        m.destroyLater();
    }

    function mouseDown(x, y, button) {
        closeMenu();
        var choices = onGetItems();
        if (choices.len() == 0)
            return;
        var shown = clone choices;
        var current = onGetCurrentItem();
        if (typeof current == "integer" && current >= 0 && current < shown.len() && typeof shown[current] == "string")
            shown[current] = "#" + shown[current];
        var m = ::Menu(screenX(), screenY() + height - 1, shown, this, width);
        m.on_click += function() : (m, choices) {
            if (m.currentItem != null) {
                // Compared with the unmarked choices, so that choosing the current entry finds it again.
                var index = ::indexOf(m.currentItem.text, choices);
                if (index >= 0)
                    onSetCurrentItem(index);
            }
            pressed = 0;
            hovered = false;
            update();
        }.bindenv(this);
        m.on_close += function() : (m) {
            pressed = 0;
            onClose();
            if (menu == m) {
                menu = null;
                m.destroyLater();
            }
        }.bindenv(this);
        menu = m;
    }

    function mouseWheel(x, y, dx, dy) {
        var count = onGetItems().len();
        var current = onGetCurrentItem();
        if (dy > 0.1 && current < count - 1)
            onSetCurrentItem(current + 1);
        else if (dy < -0.1 && current > 0)
            onSetCurrentItem(current - 1);
        return true;
    }

    function mouseEnter() { update(); }
    function mouseLeave() { update(); }

    // ---- Painting ----

    function stateColor(plain, hover, press) { return ::BaseKnob.stateColor(plain, hover, press); }

    function paint(p) {
        var h = height.tofloat();
        p.setColor(stateColor(_bgColor, _hoverBgColor, _pressBgColor));
        p.roundRect(0, 0, width, h, h * 0.5, h * 0.5);
        p.fill();

        p.save();
        var clipX = (width - 1.25 * h).tointeger();
        p.clipRect(clipX, 0, width - clipX, h);
        p.setColor(stateColor(_handleColor, _hoverHandleColor, _pressHandleColor));
        p.roundRect(1, 1, width - 2, h - 2, (h - 2) * 0.5, (h - 2) * 0.5);
        p.fill();
        p.restore();

        var a = 0.4 * h;
        var x0 = (width - 0.45 * h).tointeger();
        var y0 = (0.35 * h + 0.15 * a).tointeger();
        p.setColor(stateColor(_arrowColor, _hoverArrowColor, _pressArrowColor));
        p.moveTo(x0 - a, y0);
        p.lineTo(x0 - 0.6 * a, y0 + 0.6 * a);
        p.lineTo(x0 - 0.2 * a, y0);
        p.closePath();
        p.fill();

        p.setFont(_font);
        p.setTextSize(_textSize);
        p.setTextAlign(_textAlign);
        p.setColor(stateColor(_textColor, _hoverTextColor, _pressTextColor));
        p.fillTextRect(_text, 0.25 * h, 0, width - 1.5 * h, h);
    }
}

::addRepaintOnChange(ParamCombo, ["font", "textSize", "text", "textAlign", "bgColor", "hoverBgColor",
                                  "pressBgColor", "handleColor", "hoverHandleColor", "pressHandleColor",
                                  "textColor", "hoverTextColor", "pressTextColor", "arrowColor",
                                  "hoverArrowColor", "pressArrowColor"]);
