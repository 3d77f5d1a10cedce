// The stage controls at the right of the editor: the "Source" and "Reverb" panels with the pan knob and
// its source width handles, the balance and reverb-time sliders, the shelf knob, the wide-mics knob and
// the dry/wet knob. Dry/wet and reverb time reach every instance of the process while Alt is held.

// Angle of a point about the centre of a w x h widget, degrees clockwise from straight up, in (-180, 180].
::stageKnobAngle := function(x, y, w, h)
{
    var a = 90.0 + atan2(y - h / 2.0, x - w / 2.0) * 180.0 / PI;
    if (a > 180.0)
        a -= 360.0;
    return a;
}

// A knob, slider or pan control on a plug-in parameter, in the stage's look.
class StageKnob extends ParamKnob
{
    _bipolar = false;
    _spreading = false;
    _halfArc = false;
    _slider = false;
    _sliderBipolar = false;
    _halfArcPan = false;
    _dots = false;
    _followsAngle = false;
    _fadeOutWhenPressed = false;
    _enableBroadCastMode = false;
    _paramSpread = null;
    broadCastMode = false;
    broadCastPress = false;
    // Called when broadcasting starts in the middle of a drag, before the next edit, while the knob's
    // own gesture is open (null: nothing to do).
    onBroadCastBegin = null;
    secondaryParameterValue = 0.3;
    secondaryDefaultValue = 0.3;
    _colorTrackHandles = 0;
    valueColor = 0;

    pressPart = null;
    pressCursorX = 0;
    pressCursorY = 0;
    lastCursorX = 0;
    lastCursorY = 0;
    pressAngle = 0.0;
    pressSpread = 0.0;
    editOpen = false;
    pointerInside = false;

    constructor(parentWidget = null, param = null)
    {
        ::ParamKnob["constructor"].call(this, parentWidget, param);
        paintMargins = [3, 3, 3, 3];
        setColors(::mainBGColor, ::mainBGColor);
        colorTrack = ::primaryControlColorShadeDark;
        _colorTrackHandles = ::primaryControlColorShadeMid;
        colorTrackOn = ::primaryControlColor;
        colorText = ::secondaryControlColor;
        valueColor = colorTrackOn;
    }

    // Outer and inner colours with their hover and press variants.
    function setColors(outer, inner)
    {
        colorOuter = outer;
        colorOuterHovered = colorGamma(outer, 0.9);
        colorOuterPressed = colorGamma(outer, 0.8);
        colorInner = inner;
        colorInnerHovered = colorGamma(inner, 0.9);
        colorInnerPressed = colorGamma(inner, 0.8);
    }

    function bipolar_changed() { update(); }
    function spreading_changed() { update(); }
    function halfArc_changed() { update(); }
    function slider_changed() { update(); }
    function sliderBipolar_changed() { update(); }
    function halfArcPan_changed() { update(); }
    function dots_changed() { update(); }
    function followsAngle_changed() { update(); }
    function fadeOutWhenPressed_changed() { update(); }
    function colorTrackHandles_changed() { update(); }

    function colorTrackOn_changed()
    {
        valueColor = _colorTrackOn;
        update();
    }

    function enableBroadCastMode_changed()
    {
        if (_enableBroadCastMode)
            enableTick();
        else
            disableTick();
        updateBroadCastMode();
    }

    function paramSpread_changed()
    {
        if (_paramSpread != null) {
            secondaryParameterValue = _paramSpread.value;
            secondaryDefaultValue = _paramSpread.defaultValue;
            connectParameterValueChanged(_paramSpread.index, function() {
                if (_paramSpread != null)
                    secondaryParameterValue = _paramSpread.value;
                update();
            });
        }
        update();
    }

    function isSliderMode() { return _slider || _sliderBipolar; }
    function isHalfArcMode() { return _halfArc || _halfArcPan; }

    // Linked edits of a drag that began without Alt start when Alt goes down during it (the pointer may
    // have left the knob by then); once begun they last until the release, with or without Alt.
    function updateBroadCastMode()
    {
        var dragging = editOpen && pressPart != null;
        var mode = _enableBroadCastMode
                   && (broadCastPress || ((getModifiers() & 2) != 0 && (pointerInside || dragging)));
        if (mode != broadCastMode) {
            broadCastMode = mode;
            if (mode && dragging) {
                broadCastPress = true;
                if (onBroadCastBegin != null)
                    onBroadCastBegin();
            }
            update();
        }
    }

    function tick()
    {
        updateBroadCastMode();
    }

    // A change of the modifiers during a drag takes the current cursor and value as the new reference,
    // so that fine adjustment does not make the value jump; Alt also switches broadcasting at once.
    function modifiersChanged()
    {
        if (pressPart != null) {
            pressCursorX = getCursorX();
            pressCursorY = getCursorY();
            lastCursorX = pressCursorX;
            lastCursorY = pressCursorY;
            pressValue = value;
            pressSpread = secondaryParameterValue;
        }
        updateBroadCastMode();
    }

    function mouseEnter()
    {
        ::ParamKnob.mouseEnter.call(this);
        pointerInside = true;
        updateBroadCastMode();
    }

    function mouseLeave()
    {
        ::ParamKnob.mouseLeave.call(this);
        pointerInside = false;
        updateBroadCastMode();
    }

    // Handle angles: the main value and the two spread edges, degrees clockwise from straight up.
    function extremeAngle() { return isHalfArcMode() ? 90.0 : 140.0; }
    function mainAngle() { var e = extremeAngle(); return -e + 2.0 * e * value; }
    function leftHandleAngle() { return mainAngle() - 90.0 * secondaryParameterValue; }
    function rightHandleAngle() { return mainAngle() + 90.0 * secondaryParameterValue; }
    function getAngle(x, y) { return ::stageKnobAngle(x, y, width, height); }
    function getValueFromAngle(a) { return (a + 140.0) / 280.0; }

    function handlePoint(a)
    {
        var r = height / 2.0 - 6.0;
        var rad = a * PI / 180.0;
        return [width / 2.0 + r * sin(rad), height / 2.0 - r * cos(rad)];
    }

    // "left", "right" or "body".
    function partAt(x, y)
    {
        if (_paramSpread != null) {
            var reach = 0.08 * height;
            foreach (part in ["left", "right"]) {
                var pt = handlePoint(part == "left" ? leftHandleAngle() : rightHandleAngle());
                if (fabs(x - pt[0]) <= reach && fabs(y - pt[1]) <= reach)
                    return part;
            }
        }
        return "body";
    }

    function getParameterIndexAt(x, y)
    {
        if (_paramSpread != null && partAt(x, y) != "body")
            return _paramSpread.index;
        return param != null ? param.index : -1;
    }

    function arcPath(p, start, sweep)
    {
        var sw = 0.05 * width;
        var st = 0.75 * width;
        var o = sw + st / 2.0;
        p.setStyle(1);
        p.setStrokeWidth(st);
        p.setStrokeCap(0);
        p.arc(o, o, width - 2.0 * o, height - 2.0 * o, start, sweep);
        p.stroke();
        p.setStyle(0);
    }

    function line(p, x0, y0, x1, y1, w)
    {
        p.setStyle(1);
        p.setStrokeWidth(w);
        p.setStrokeCap(0);
        p.moveTo(x0, y0);
        p.lineTo(x1, y1);
        p.stroke();
        p.setStyle(0);
    }

    function paint(p)
    {
        var w2 = width / 2.0, h2 = height / 2.0;
        var r1 = 0.95 * min(w2, h2);
        var r2 = 0.83 * r1;
        var sw = 0.05 * width;
        var isPressed = (_pressed & 1) != 0;
        var outer = isPressed ? colorOuterPressed : (_hovered ? colorOuterHovered : colorInner);
        var inner = isPressed ? colorInnerPressed : (_hovered ? colorInnerHovered : colorInner);
        var v = value;

        // Track.
        p.setColor(colorTrack);
        if (isHalfArcMode()) {
            arcPath(p, -180, 180);
        } else if (isSliderMode()) {
            line(p, 0, 10, width, 10, sw);
        } else {
            p.circle(w2, h2, r1);
            p.fill();
            p.setColor(outer);
            p.setStyle(1);
            p.setStrokeWidth(sw);
            p.circle(w2, h2, r1);
            p.stroke();
            p.setStyle(0);
        }

        // Value.
        p.setColor(broadCastMode ? ::brightBGColor : valueColor);
        if (_bipolar) {
            arcPath(p, -90, 280.0 * (v - 0.5));
        } else if (_spreading) {
            arcPath(p, -90 - 140.0 * v, 280.0 * v);
        } else if (_halfArc) {
            arcPath(p, -180, 180.0 * v);
        } else if (_halfArcPan) {
            var spread = secondaryParameterValue;
            var sweep = 180.0 * spread;
            var start = -180.0 + 180.0 * v - 90.0 * spread;
            if (start < -180.0)
                start = -180.0;
            if (start + sweep > 0.0)
                start = -180.0 * spread;
            arcPath(p, start, sweep);
        } else if (_slider) {
            line(p, 0, 2.5, width * v, 2.5, sw);
            if (_dots) {
                p.circle(width * v, 2.5, 5);
                p.fill();
            }
        } else if (_sliderBipolar) {
            line(p, width / 2.0, 10, width * v, 10, sw);
            if (_dots) {
                p.circle(width * v, 10, 5);
                p.fill();
            }
        } else if (_dots) {
            var shift = (1.0 - v) * (w2 - h2);
            p.circle(h2 + shift, h2, h2);
            p.fill();
            p.circle(width - h2 - shift, h2, h2);
            p.fill();
        } else {
            arcPath(p, -230 + startValue, 280.0 * v);
        }

        // Inner disc.
        if (!isSliderMode() && !_dots) {
            p.setColor(inner);
            p.circle(w2, h2, r2);
            p.fill();
        }

        // Spread handles.
        if (_paramSpread != null) {
            p.setColor(_colorTrackHandles);
            foreach (a in [leftHandleAngle(), mainAngle(), rightHandleAngle()]) {
                var pt = handlePoint(a);
                p.circle(pt[0], pt[1], 5);
                p.fill();
            }
        }

        // Value text.
        if (param != null) {
            p.setFont("Manrope-SemiBold");
            p.setTextSize(12);
            p.setColor(colorText);
            p.setTextAlign(1);
            var top = isSliderMode() ? height - 20.0 : h2 - 10.0;
            p.drawTextRect(onDisplayStringFromValue(v), 0.1 * width, top, 0.8 * width, 20);
        }
    }

    function setSpread(s)
    {
        secondaryParameterValue = s;
        if (_paramSpread != null)
            _paramSpread.value = s;
        update();
    }

    // Moves one spread edge (or, with part null, both) by d from the press state.
    function spreadChange(d, part)
    {
        if (part == "left")
            value = max(clamp01(pressValue + d / 2.0), (pressValue + pressSpread / 2.0) / 2.0);
        else if (part == "right")
            value = min(clamp01(pressValue - d / 2.0), (1.0 + pressValue - pressSpread / 2.0) / 2.0);
        var s = clamp01(pressSpread - d);
        s = min(s, min(2.0 * value, 2.0 * (1.0 - value)));
        setSpread(s);
        onEdit();
    }

    function mouseDown(x, y, button)
    {
        if (button != 1)
            return false;
        if (_enableBroadCastMode && broadCastMode)
            broadCastPress = true;
        onBeginEdit();
        editOpen = true;
        if (_fadeOutWhenPressed)
            valueColor = ::primaryControlColorShadeMid;
        if ((getModifiers() & 8) != 0) {
            if (_paramSpread != null) {
                _paramSpread.editing = true;
                setSpread(secondaryDefaultValue);
                _paramSpread.editing = false;
            }
            value = defaultValue;
            onEdit();
            onEndEdit();
            editOpen = false;
            pressPart = null;
            update();
            return true;
        }
        pressCursorX = getCursorX();
        pressCursorY = getCursorY();
        lastCursorX = pressCursorX;
        lastCursorY = pressCursorY;
        pressPart = partAt(x, y);
        pressAngle = pressPart == "left" ? leftHandleAngle() : (pressPart == "right" ? rightHandleAngle() : mainAngle());
        if (pressPart != "body" && _paramSpread != null)
            _paramSpread.editing = true;
        pressValue = value;
        pressSpread = secondaryParameterValue;
        setCursor(19);
        grabMouse();
        update();
        return true;
    }

    function mouseMove(x, y)
    {
        if (pressPart == null || (_pressed & 1) == 0)
            return false;
        var cx = getCursorX(), cy = getCursorY();
        if (cx == lastCursorX && cy == lastCursorY && !_followsAngle)
            return true;
        lastCursorX = cx;
        lastCursorY = cy;
        var diff = 0.0;
        if (_followsAngle) {
            diff = getAngle(x, y) - pressAngle;
        } else {
            diff = isHorizontal ? (cx - pressCursorX) / sliderLength : (pressCursorY - cy) / sliderLength;
            if (isSliderMode())
                diff *= 4.0;
            if ((getModifiers() & 1) != 0)
                diff /= 3.6;
            if (reversed)
                diff = -diff;
        }
        if (pressPart != "body") {
            if (pressPart == "right")
                diff = -diff;
            spreadChange(diff / 180.0, pressPart);
            return true;
        }
        var v = 0.0;
        if (_followsAngle) {
            var e = extremeAngle();
            v = (pressAngle + diff + e) / (2.0 * e);
        } else {
            v = pressValue + diff;
        }
        v = clamp01(v);
        if (_paramSpread != null)
            v = clamp(v, secondaryParameterValue / 2.0, 1.0 - secondaryParameterValue / 2.0);
        value = v;
        onEdit();
        return true;
    }

    function mouseUp(x, y, button)
    {
        if (button != 1)
            return false;
        broadCastPress = false;
        pressAngle = 0.0;
        valueColor = _colorTrackOn;
        if (editOpen)
            onEndEdit();
        editOpen = false;
        if (pressPart != null && pressPart != "body" && _paramSpread != null)
            _paramSpread.editing = false;
        if (pressPart != null)
            releaseMouse();
        pressPart = null;
        updateBroadCastMode();
        setCursor(18);
        update();
        return true;
    }

    function mouseWheel(x, y, dx, dy)
    {
        if (!enableWheel)
            return false;
        var fine = (getModifiers() & 1) != 0;
        if (_paramSpread != null) {
            var part = x < width / 2.0 ? "left" : "right";
            var cx = x - width / 2.0, cy = y - height / 2.0;
            if (sqrt(cx * cx + cy * cy) < 0.3 * width)
                part = null;
            pressValue = value;
            pressSpread = secondaryParameterValue;
            var d = fine ? dy / 10.0 : dy / 5.0;
            if (param != null)
                param.editing = true;
            _paramSpread.editing = true;
            spreadChange(d, part);
            _paramSpread.editing = false;
            if (param != null)
                param.editing = false;
            return false;
        }
        var v = clamp01(value + (fine ? dy / 100.0 : dy / 20.0));
        if (v != value) {
            onBeginEdit();
            value = v;
            onEdit();
            onEndEdit();
        }
        return true;
    }
}

// Two parameters on one knob: the left one in the left half, the right one mirrored in the right half.
class DualStageKnob extends Widget
{
    paramLeft = null;
    paramRight = null;
    _colorTrack = 0;
    _colorInner = 0;
    _colorText = 0;
    pressParam = null;
    pressDiff = 0.0;
    editBox = null;

    constructor(owner, paramLeft, paramRight)
    {
        ::Widget["constructor"].call(this, owner);
        this.paramLeft = paramLeft;
        this.paramRight = paramRight;
        _colorTrack = ::primaryControlColorShadeDark;
        _colorInner = ::secondaryBGColor;
        _colorText = ::secondaryControlColor;
        paintMargins = [5, 5, 5, 5];
        foreach (p in [paramLeft, paramRight])
            if (p != null)
                connectParameterValueChanged(p.index, function() { update(); });
    }

    function colorTrack_changed() { update(); }
    function colorInner_changed() { update(); }
    function colorText_changed() { update(); }

    function paramAt(x) { return x < width / 2.0 ? paramLeft : paramRight; }

    function getParameterIndexAt(x, y)
    {
        var p = paramAt(x);
        return p != null ? p.index : -1;
    }

    function dotAngle(v) { return 150.0 * v - 165.0; }

    // The pointer angle in the half of a parameter (the right half mirrored), clockwise from the top.
    function pointerAngle(x, y, param)
    {
        if (param == paramRight)
            x = width - x;
        var a = ::stageKnobAngle(x, y, width, height);
        if (a > 0.0 && a <= 90.0)
            a = 0.0;
        else if (a > 90.0)
            a = -180.0;
        return a;
    }

    function paint(p)
    {
        var w2 = width / 2.0, h2 = height / 2.0;
        var r1 = 0.95 * min(w2, h2);
        var r2 = 0.83 * r1;
        var sw = 0.05 * width;
        var st = 0.75 * width;
        var o = sw + st / 2.0;

        p.setColor(_colorTrack);
        p.setStyle(1);
        p.setStrokeWidth(sw);
        p.circle(w2, h2, r2 + sw / 2.0);
        p.stroke();

        p.setColor(::primaryControlColor);
        p.setStrokeWidth(st);
        p.setStrokeCap(0);
        foreach (i, param in [paramLeft, paramRight]) {
            if (param == null)
                continue;
            p.save();
            if (i == 1) {
                p.translate(width, 0);
                p.scale(-1, 1);
            }
            p.arc(o, o, width - 2.0 * o, height - 2.0 * o, -180, (param.value - 0.5) * 150.0);
            p.stroke();
            p.restore();
        }
        p.setStyle(0);

        p.setColor(_colorInner);
        p.circle(w2, h2, r2);
        p.fill();

        p.setColor(::primaryControlColor);
        var r = width / 2.0 - sw - 2.5;
        foreach (i, param in [paramLeft, paramRight]) {
            if (param == null)
                continue;
            var a = dotAngle(param.value) * PI / 180.0;
            var dx = r * sin(a);
            p.circle(i == 0 ? w2 + dx : w2 - dx, h2 - r * cos(a), 5);
            p.fill();
        }

        p.setFont("Manrope-SemiBold");
        p.setTextSize(12);
        p.setColor(_colorText);
        p.setTextAlign(1);
        var x = 0.1 * width, y = 0.1 * height, w = 0.8 * width, h = 0.8 * height;
        if (paramLeft != null) {
            p.drawTextRect(paramLeft.displayString, x - 15, y, w, h);
            p.drawTextRect(paramLeft.displaySuffix, x, y, w, h);
        }
        if (paramRight != null)
            p.drawTextRect(paramRight.displayString, x + 18, y, w, h);
    }

    function mouseEnter() { setCursor(18); }
    function mouseLeave() { resetCursor(); }

    function mouseDown(x, y, button)
    {
        var param = paramAt(x);
        if (button != 1 || param == null)
            return false;
        pressParam = param;
        pressDiff = pointerAngle(x, y, param) - dotAngle(param.value);
        param.editing = true;
        grabMouse();
        if ((getModifiers() & 8) != 0) {
            param.value = param.defaultValue;
            param.editing = false;
            pressParam = null;
            return true;
        }
        setCursor(19);
        return true;
    }

    function mouseMove(x, y)
    {
        if (pressParam == null || (_pressed & 1) == 0)
            return false;
        pressParam.value = clamp01((pointerAngle(x, y, pressParam) - pressDiff + 165.0) / 150.0);
        return true;
    }

    function mouseUp(x, y, button)
    {
        if (button != 1)
            return false;
        if (pressParam != null)
            pressParam.editing = false;
        pressParam = null;
        releaseMouse();
        setCursor(18);
        return true;
    }

    function mouseWheel(x, y, dx, dy)
    {
        var param = paramAt(x);
        if (param == null)
            return false;
        var step = (getModifiers() & 1) != 0 ? dy / 100.0 : dy / 20.0;
        param.editing = true;
        param.value = clamp01(param.value + step);
        param.editing = false;
        return true;
    }

    function mouseDoubleClick(x, y, button)
    {
        var param = paramAt(x);
        var owner = parentWidget;
        if (param == null || owner == null || editBox != null)
            return mouseDown(x, y, button);
        if (pressParam != null) {
            pressParam.editing = false;
            pressParam = null;
        }
        var box = EditBox(owner);
        editBox = box;
        box.setGeometry(this.x + (param == paramLeft ? 0 : width / 2), this.y + height / 2 - 11, width, 22);
        box.maxLength = ::numberFieldLength;
        box.text = param.editString;
        box.selectAll();
        box.grabKeyboardExclusive();
        box.startEditing();
        var apply = function() : (param, box) {
            param.editing = true;
            param.editString = box.text;
            param.editing = false;
            closeEditBox(box);
        }.bindenv(this);
        box.on_accept += apply;
        box.on_leave += apply;
        box.on_reject += function() : (box) { closeEditBox(box); }.bindenv(this);
        return true;
    }

    function closeEditBox(box)
    {
        if (editBox == box)
            editBox = null;
        box.destroyLater();
    }
}

// A panel of the controls column: a title and a rounded background.
class ControlBackground extends Widget
{
    title = null;

    constructor(owner, titleText)
    {
        ::Widget["constructor"].call(this, owner);
        title = Label(titleText, this);
        title.font = "Manrope-SemiBold";
        title.textSize = 12;
        title.textColor = ::brightBGColor;
        title.setPosition(10, 5);
        title.anchorLeft(this, 1, 10);
        title.anchorRight(this, 2, 0);
    }

    function paint(p)
    {
        p.setColor(::secondaryBGColor);
        p.roundRect(0, 0, width, height, 10, 10);
        p.fill();
    }
}

::prepareKnob := function(owner, paramId)
{
    var knob = StageKnob(owner, ::params[paramId]);
    foreach (name in ["colorOuter", "colorOuterHovered", "colorOuterPressed", "colorInner", "colorInnerHovered", "colorInnerPressed"])
        knob[name] = ::secondaryBGColor;
    return knob;
}

::prepareLabel := function(owner, text)
{
    var label = Label(text, owner);
    label.textAlign = 4 | 128;
    label.font = "Manrope-Medium";
    label.textSize = 12;
    label.setFixedHeight(20);
    label.textColor = ::secondaryControlColor;
    return label;
}

// Edits of the knob go to the linked instances while it broadcasts, to its own parameter otherwise.
::linkKnob := function(knob, editingFunction, valueFunction)
{
    knob.onBeginEdit = function() : (editingFunction) {
        if (broadCastMode)
            editingFunction(true);
        else if (param != null)
            param.editing = true;
    }.bindenv(knob);
    knob.onEndEdit = function() : (editingFunction) {
        if (broadCastMode)
            editingFunction(false);
        else if (param != null)
            param.editing = false;
    }.bindenv(knob);
    knob.onEdit = function() : (valueFunction) {
        if (broadCastMode)
            valueFunction(value);
        else if (param != null)
            param.value = value;
    }.bindenv(knob);
    // Alt pressed during a drag: every instance takes its starting point now, so that each moves by the
    // change from here on. The knob's own gesture is handed over to the linked one (gestures count, so
    // the host sees one gesture that the linked end closes).
    knob.onBroadCastBegin = function() : (editingFunction) {
        editingFunction(true);
        if (param != null)
            param.editing = false;
    }.bindenv(knob);
}

// A knob above its label: the knob square (sliders keep their own height), the label 15 high.
::knobLabelLayout := function(knob, label, knobRowHeight = -1)
{
    var grid = Grid();
    var item = GridItem(knob, 0, 0);
    if (knobRowHeight < 0)
        item.withWidthToHeight(1.0).withAlignment(4);
    grid.addItem(item);
    if (label != null) {
        grid.addItem(GridItem(label, 1, 0));
        grid.setFixedSize(Grid.COLUMNDIRECTION, 1, 15);
    }
    if (knobRowHeight >= 0)
        grid.setFixedSize(Grid.COLUMNDIRECTION, 0, knobRowHeight);
    return grid;
}

// The controls column: "Source" (pan, balance) above "Reverb" (reverb time, colour, wide mics, amount).
class ControlsContainer extends Widget
{
    source = null;
    reverb = null;
    pan = null;
    balance = null;
    reverbTime = null;
    color = null;
    wideMics = null;
    amount = null;
    grid = null;
    sourceGrid = null;
    reverbGrid = null;

    constructor(owner)
    {
        ::Widget["constructor"].call(this, owner);
        source = ControlBackground(this, "Source");
        reverb = ControlBackground(this, "Reverb");
        grid = Grid();
        grid.addItem(GridItem(source, 0, 0).withPadding(0, 0, 0, 5));
        grid.addItem(GridItem(reverb, 1, 0).withPadding(0, 0, 10, 5));
        grid.setStretch(Grid.COLUMNDIRECTION, 1, 2.5);

        pan = ::prepareKnob(source, "sourceCenter");
        pan.halfArcPan = true;
        pan.paramSpread = ::params["sourceWidth"];
        pan.followsAngle = true;
        pan.statusText = "Modify Source's Width and Center Position";

        balance = ::prepareKnob(source, "dryBalance");
        balance.sliderBipolar = true;
        balance.isHorizontal = true;
        balance.dots = true;
        balance.paintMargins = [5, 5, 5, 5];
        balance.statusText = "Adjust Source's balance between Left and Right";

        sourceGrid = Grid();
        sourceGrid.addItem(GridItem(null, 0, 1));
        sourceGrid.addItem(GridItem(::knobLabelLayout(pan, ::prepareLabel(source, "Pan")), 1, 1));
        sourceGrid.addItem(GridItem(null, 2, 1));
        sourceGrid.addItem(GridItem(::knobLabelLayout(balance, ::prepareLabel(source, "Balance"), 40), 3, 1));
        sourceGrid.addItem(GridItem(null, 4, 2));
        sourceGrid.setFixedSize(Grid.ROWDIRECTION, 1, 80);
        sourceGrid.setFixedSize(Grid.COLUMNDIRECTION, 1, 60);
        sourceGrid.setFixedSize(Grid.COLUMNDIRECTION, 3, 50);

        reverbTime = ::prepareKnob(reverb, "reverbTime");
        reverbTime.sliderBipolar = true;
        reverbTime.isHorizontal = true;
        reverbTime.dots = true;
        reverbTime.paintMargins = [5, 5, 5, 5];
        reverbTime.enableBroadCastMode = true;
        reverbTime.statusText = "Scale the room's reverb time. Hold Alt to apply to all instances";
        ::linkKnob(reverbTime, function(editing) { ::interplugin_vm.setReverbTailTimeEditing(editing); },
                   function(v) { ::interplugin_vm.setReverbTailTimeValue(v); });

        color = DualStageKnob(reverb, ::params["lowShelf"], ::params["highShelf"]);
        color.statusText = "Adjust Color by applying a High Shelf or Low Shelf Filter";
        var ls = SVGLabel(reverb, SVGCache.get("ls"));
        ls.color = 0xFF405870;
        ls.paintMargins = [50, 50, 50, 50];
        var hs = SVGLabel(reverb, SVGCache.get("hs"));
        hs.color = 0xFF405870;
        var icons = Grid();
        icons.addItem(GridItem(ls, 0, 0));
        icons.addItem(GridItem(::prepareLabel(reverb, "Color"), 0, 1));
        icons.addItem(GridItem(hs, 0, 2));
        icons.setFixedSize(Grid.ROWDIRECTION, 1, 45);
        var colorCell = Grid();
        colorCell.addItem(GridItem(color, 0, 0).withWidthToHeight(1.0).withAlignment(4));
        colorCell.addItem(GridItem(icons, 1, 0));
        colorCell.setFixedSize(Grid.COLUMNDIRECTION, 1, 20);

        wideMics = ::prepareKnob(reverb, "width");
        wideMics.spreading = true;
        wideMics.fadeOutWhenPressed = true;
        wideMics.statusText = "Modify the Width of the Wet Signal";

        amount = ::prepareKnob(reverb, "dryWet");
        amount.enableBroadCastMode = true;
        amount.statusText = "Mix between Dry and Wet Signal. Hold Alt to apply to all instances.";
        ::linkKnob(amount, function(editing) { ::interplugin_vm.setDryWetEditing(editing); },
                   function(v) { ::interplugin_vm.setDryWetValue(v); });

        reverbGrid = Grid();
        reverbGrid.addItem(GridItem(null, 0, 1));
        reverbGrid.addItem(GridItem(reverbTime, 1, 1));
        reverbGrid.addItem(GridItem(null, 2, 1));
        reverbGrid.addItem(GridItem(colorCell, 3, 1));
        reverbGrid.addItem(GridItem(null, 4, 1));
        reverbGrid.addItem(GridItem(::knobLabelLayout(wideMics, ::prepareLabel(reverb, "Wide Mics")), 5, 1));
        reverbGrid.addItem(GridItem(null, 6, 1));
        reverbGrid.addItem(GridItem(::knobLabelLayout(amount, ::prepareLabel(reverb, "Amount")), 7, 1));
        reverbGrid.addItem(GridItem(null, 8, 2));
        reverbGrid.setFixedSize(Grid.ROWDIRECTION, 1, 80);
        foreach (row, size in {[0] = 35, [1] = 30, [2] = 5, [3] = 90, [5] = 90, [7] = 90})
            reverbGrid.setFixedSize(Grid.COLUMNDIRECTION, row, size);

        on_sizeChanged += function() { grid.setGeometry(0, 0, width, height); }.bindenv(this);
        source.on_sizeChanged += function() { sourceGrid.setGeometry(0, 0, source.width, source.height); }.bindenv(this);
        reverb.on_sizeChanged += function() { reverbGrid.setGeometry(0, 0, reverb.width, reverb.height); }.bindenv(this);
        grid.setGeometry(0, 0, width, height);
    }
}
