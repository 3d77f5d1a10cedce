// Slider: a fader with a groove and a cap (the SliderHandle child) that follows the value. A slider taller
// than wide is vertical. Dragging keeps the offset between the pointer and the cap's centre; with Shift
// the cap moves on a track three times as long (a third of the speed). Bound to a Parameter exactly like
// a knob.

class SliderHandle extends Widget {
    constructor(slider) {
        ::Widget["constructor"](slider);
        autoGrabMouse = false;
        paintMargins = slider.paintMargins;
    }

    function paint(p) { parentWidget.paintHandle(p, width, height); }
}

class Slider extends Widget {
    _value = 0.0;
    defaultValue = 0.0;
    _param = null;
    onBeginEdit = null;
    onEdit = null;
    onEndEdit = null;
    pressPosition = null;
    handle = null;
    color = 0xFF808080;
    lightColor = 0xFFE0E0E0;
    shadowColor = 0xFF505050;
    _onColor = 0xFF53C2FE;
    reduceGroove = false;
    grooveColor = 0x5F000000;
    handleLength = 53;
    slotWidth = 6;
    bipolar = false;
    startValue = 0.0;
    dragOffset = 0.0;
    lastX = 0;
    lastY = 0;
    widthHeightRatio = 0.5;
    gradientRatio = 0.6666667;
    cornerRadius = 1;
    gestureOpen = false;

    constructor(parentWidget = null, param = null) {
        ::Widget["constructor"](parentWidget);
        var m = handleLength * 0.5;
        paintMargins = [m, m, m, m];
        installUnboundHooks();
        handle = ::SliderHandle(this);
        on_sizeChanged += placeHandle.bindenv(this);
        enableModifiersChanged();
        if (param != null)
            this.param = param;
        placeHandle();
    }

    function isVertical() { return height > width; }

    // ---- Value and binding ----

    function set_value(v) {
        v = ::clamp01(v.tofloat());
        if (v == _value)
            return _value;
        _value = v;
        placeHandle();
        update();
        return _value;
    }

    function onColor_changed() { update(); }

    function set_param(p) {
        if (_param == p)
            return _param;
        ::BaseKnob.followParameter(_param, p);
        _param = p;
        if (p == null) {
            installUnboundHooks();
        } else {
            onBeginEdit = ::BaseKnob.boundBeginEdit;
            onEdit = ::BaseKnob.boundEdit;
            onEndEdit = ::BaseKnob.boundEndEdit;
            defaultValue = p.defaultValue;
            value = p.value;
        }
        return _param;
    }

    function parameterValueChanged() {
        if (_param != null)
            value = _param.value;
    }

    function installUnboundHooks() {
        onBeginEdit = ::BaseKnob.unboundNothing;
        onEdit = ::BaseKnob.unboundNothing;
        onEndEdit = ::BaseKnob.unboundNothing;
    }

    // ---- Geometry ----

    // The cap's rectangle for a slider of the given size at the given value (whole units).
    function getHandleRect(w, h, v) {
        var r = ::Rect();
        if (h > w) {
            r.width = ::min(w, handleLength * widthHeightRatio).tointeger();
            r.height = handleLength.tointeger();
            r.x = ((w - r.width) / 2).tointeger();
            r.y = ((1.0 - v) * (h - handleLength)).tointeger();
        } else {
            r.width = handleLength.tointeger();
            r.height = ::min(h, handleLength * widthHeightRatio).tointeger();
            r.x = (v * (w - handleLength)).tointeger();
            r.y = ((h - r.height) / 2).tointeger();
        }
        return r;
    }

    function placeHandle() {
        if (handle == null)
            return;
        var r = getHandleRect(width, height, _value);
        handle.setGeometry(r.x, r.y, r.width, r.height);
    }

    // Track length that one full value range spans: the usable length, three times it in fine mode.
    function trackLength(fine) {
        return ((isVertical() ? height : width) - handleLength).tofloat() * (fine ? 3.0 : 1.0);
    }

    // Position of the cap's centre along the slider for a value (vertical sliders count from the bottom).
    function centreFor(v, fine) {
        var t = trackLength(fine);
        return handleLength * 0.5 + (isVertical() ? (1.0 - v) * t : v * t);
    }

    function valueFor(centre, fine) {
        var t = trackLength(fine);
        if (t <= 0)
            return _value;
        var v = (centre - handleLength * 0.5) / t;
        return isVertical() ? 1.0 - v : v;
    }

    function pointerPosition() { return (isVertical() ? lastY : lastX).tofloat(); }

    function isFine() { return (::getModifiers() & 1) != 0; }

    // ---- Mouse ----

    function mouseEnter() {
        setCursor(18);
        handle.update();
    }

    function mouseLeave() {
        resetCursor();
        handle.update();
    }

    function mouseDown(x, y, button) {
        onBeginEdit();
        gestureOpen = true;
        setCursor(19);
        pressPosition = [x, y];
        lastX = x;
        lastY = y;
        if (::getModifiers() & 8) {
            value = defaultValue;
            onEdit();
            pressPosition = null;
        } else {
            dragOffset = pointerPosition() - centreFor(_value, isFine());
        }
        handle.update();
        return true;
    }

    function mouseMove(x, y) {
        if (_pressed == 0 || pressPosition == null)
            return blocksMouse;
        lastX = x;
        lastY = y;
        value = valueFor(pointerPosition() - dragOffset, isFine());
        onEdit();
        return true;
    }

    function modifiersChanged() {
        if (_pressed != 0 && pressPosition != null)
            dragOffset = pointerPosition() - centreFor(_value, isFine());
    }

    function mouseUp(x, y, button) {
        pressPosition = null;
        if (gestureOpen) {
            gestureOpen = false;
            onEndEdit();
        }
        setCursor(18);
        handle.update();
        return true;
    }

    function mouseWheel(x, y, dx, dy) {
        var along = ::fabs(dx) > ::fabs(dy) ? dx : dy;
        var sign = along < 0 ? -1.0 : 1.0;
        var v = ::clamp01(_value + sign * ::sqrt(dx * dx + dy * dy) / (isFine() ? 100.0 : 20.0));
        if (v != _value) {
            onBeginEdit();
            value = v;
            onEdit();
            onEndEdit();
        }
        return true;
    }

    function statusText_changed() {
        ::Widget.statusText_changed();
        if (handle != null)
            handle.statusText = _statusText;
    }

    // ---- Painting ----

    function paint(p) {
        var vertical = isVertical();
        var length = (vertical ? height : width).tofloat();
        var across = (vertical ? width : height).tofloat();
        var start = reduceGroove ? handleLength * 0.5 : 0.0;
        var grooveLength = length - 2 * start;
        var g = (across - slotWidth) * 0.5;

        p.save();
        if (vertical)
            p.roundRect(g, start, slotWidth, grooveLength, slotWidth * 0.5, slotWidth * 0.5);
        else
            p.roundRect(start, g, grooveLength, slotWidth, slotWidth * 0.5, slotWidth * 0.5);
        p.setColor(grooveColor);
        p.fillPreserve();
        p.clip();

        var from = centreFor(bipolar ? 0.5 : startValue, false);
        var to = centreFor(_value, false);
        var lo = ::min(from, to);
        var hi = ::max(from, to);
        p.setColor(_onColor);
        if (vertical)
            p.rect(g, lo, slotWidth, hi - lo);
        else
            p.roundRect(lo, g + 1, hi - lo, slotWidth - 2, (slotWidth - 2) * 0.5, (slotWidth - 2) * 0.5);
        p.fill();
        p.restore();
    }

    // The fader cap, drawn into the handle: a vertical cap of w x h, or for a horizontal slider the same
    // cap turned by -90 degrees.
    function paintHandle(p, w, h) {
        var gamma = _pressed != 0 ? 0.75 : (_entered || handle._entered) ? 0.8 : 1.0;
        var base = gamma == 1.0 ? color : ::colorGamma(color, gamma);
        var light = gamma == 1.0 ? lightColor : ::colorGamma(lightColor, gamma);
        var dark = gamma == 1.0 ? shadowColor : ::colorGamma(shadowColor, gamma);
        p.save();
        if (!isVertical()) {
            p.translate(0, h);
            p.rotate(-90);
            var t = w;
            w = h;
            h = t;
        }
        p.setColor(0xCF444444);
        p.roundRect(0, 0, w, h, cornerRadius + 1, cornerRadius + 1);
        p.fill();

        var iw = w - 2;
        var hh = (h - 2).tointeger();
        var ul = (hh * (0.5 - 0.5 * gradientRatio)).tointeger();
        var c = (hh / 2).tointeger();
        var ch = (hh % 2 == 1) ? 1 : 2;

        p.translate(1, 1);
        p.save();
        p.setShadow(ul * 0.5, 0, ul * 0.5, 0x7F000000);
        p.setColor(base);
        p.roundRect(0, 0, iw, hh, cornerRadius, cornerRadius);
        p.fillPreserve();
        p.resetShadow();
        p.clip();

        var bands = [[0, ul, base, light], [ul, c, dark, base], [c + ch, hh - ul, base, light],
                     [hh - ul, hh, base, dark]];
        foreach (i, b in bands) {
            if (b[1] <= b[0])
                continue;
            fillGradient(p, 0, b[0], iw, b[1] - b[0], b[2], b[3]);
            // The side edges catch the light, alternating in direction from band to band.
            p.setXferMode(::Painter.XFERMODE_Screen);
            var c0 = (i % 2 == 0) ? 0x3FFFFFFF : 0x00FFFFFF;
            var c1 = (i % 2 == 0) ? 0x00FFFFFF : 0x3FFFFFFF;
            fillGradient(p, 0, b[0], 1, b[1] - b[0], c0, c1);
            fillGradient(p, iw - 1, b[0], 1, b[1] - b[0], c0, c1);
            p.resetXferMode();
        }

        p.setColor(0x0F000000);
        p.rect(0, c - 1, iw, 1);
        p.fill();
        p.setColor(0x7F000000);
        p.rect(0, c, iw, ch);
        p.fill();
        p.setColor(0x1FFFFFFF);
        p.rect(0, c + ch, iw, 1);
        p.fill();

        p.setColor(0x03000000);
        for (var y = c - 3; y >= 0; y -= 3)
            p.rect(0, y, iw, 1);
        for (var y = c + ch + 3; y < hh; y += 3)
            p.rect(0, y, iw, 1);
        p.fill();
        p.restore();
        p.restore();
    }

    function fillGradient(p, x, y, w, h, c0, c1) {
        var s = ::Shader();
        s.addColor(0.0, c0);
        s.addColor(1.0, c1);
        s.createLinear(0, y, 0, y + h);
        p.setShader(s);
        p.rect(x, y, w, h);
        p.fill();
        p.setShader(null);
    }
}
