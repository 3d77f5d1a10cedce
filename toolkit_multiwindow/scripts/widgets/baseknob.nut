// BaseKnob: a control holding a normalised value 0..1, dragged with the mouse (relative to the screen
// cursor, so the gesture does not depend on the widget's size), reset with Control-click, moved with
// the wheel and edited as text on a double click. Every change made by the user is reported through
// three hooks (onBeginEdit, onEdit, onEndEdit); a knob bound to a Parameter wraps each change in the
// parameter's edit gesture through them.
//
// The hooks are plain members, so a subclass or an owner may replace them; binding a parameter installs
// the bound set and unbinding puts the unbound set back.

class BaseKnob extends Widget {
    _value = 0.0;
    defaultValue = 0.0;
    stepCount = 0;

    onBeginEdit = null;
    onEdit = null;
    onEndEdit = null;
    onEditStringFromValue = null;
    onValueFromEditString = null;  // the value of a typed text, or null when the text reads as none
    onDisplayStringFromValue = null;
    onSanitizeValue = null;

    on_valueChanged = null;

    sliderLength = 500.0;  // units of mouse travel for the full range
    pressValue = 0.0;
    downPosition = null;   // screen cursor [x, y] the drag is measured from
    pressPosition = null;  // local [x, y] of the press
    defaultPress = false;  // the press reset the value; no drag follows
    editBox = null;
    editBoxMinWidth = 0;
    savedPaintMargins = null;  // the knob's own paint margins while an edit box widens them

    _suffix = null;
    _param = null;

    isHorizontal = false;
    reversed = false;
    enableWheel = true;

    lastCursorX = null;
    lastCursorY = null;
    gestureOpen = false;   // a press began an edit that its release must end

    constructor(parentWidget = null, param = null, suffix = null) {
        ::Widget["constructor"](parentWidget);
        installUnboundHooks();
        _suffix = suffix;
        enableModifiersChanged();
        if (param != null)
            this.param = param;
    }

    // ---- Value ----

    function set_value(v) {
        v = onSanitizeValue(::clamp01(v.tofloat()));
        if (v == _value)
            return _value;
        _value = v;
        on_valueChanged();
        update();
        return _value;
    }

    function suffix_changed() { update(); }

    // The suffix shown after the display text: the own suffix, else the parameter's unit, else nothing.
    function displaySuffix() {
        if (_suffix != null)
            return _suffix;
        if (_param != null) {
            var s = _param.displaySuffix;
            if (s != null)
                return s;
        }
        return "";
    }

    // ---- Parameter binding ----

    function set_param(p) {
        if (_param == p)
            return _param;
        followParameter(_param, p);
        _param = p;
        if (p == null) {
            installUnboundHooks();
        } else {
            installBoundHooks();
            defaultValue = p.defaultValue;
            value = p.value;
        }
        update();
        return _param;
    }

    // Moves the value-notification registration from one bound parameter to the next. Only the core's
    // parameters (Parameter proxies) send notifications; another object standing in for a parameter is
    // read when it is bound.
    function followParameter(oldParam, newParam) {
        if (typeof oldParam == "instance" && oldParam instanceof ::Parameter)
            disconnectParameterValueChanged(oldParam.index, parameterValueChanged);
        if (typeof newParam == "instance" && newParam instanceof ::Parameter)
            connectParameterValueChanged(newParam.index, parameterValueChanged);
    }

    // Called for the bound parameter's value notifications: the knob follows the parameter.
    function parameterValueChanged() {
        if (_param != null)
            value = _param.value;
    }

    function installUnboundHooks() {
        onBeginEdit = unboundNothing;
        onEdit = unboundNothing;
        onEndEdit = unboundNothing;
        onEditStringFromValue = unboundEditString;
        onValueFromEditString = unboundValueFromEditString;
        onDisplayStringFromValue = unboundDisplayString;
        onSanitizeValue = unboundSanitize;
    }

    function installBoundHooks() {
        onBeginEdit = boundBeginEdit;
        onEdit = boundEdit;
        onEndEdit = boundEndEdit;
        onEditStringFromValue = boundEditString;
        onValueFromEditString = boundValueFromEditString;
        onDisplayStringFromValue = boundDisplayString;
        onSanitizeValue = unboundSanitize;
    }

    function unboundNothing() {}
    function unboundEditString(v) { return ::format("%.1f", v * 100.0); }
    function unboundDisplayString(v) { return ::format("%.1f%%", v * 100.0) + displaySuffix(); }
    function unboundSanitize(v) { return v; }
    // A typed percentage; null for a text that is no number.
    function unboundValueFromEditString(s) {
        var n = ::numberFromText(s);
        return n == null ? null : n / 100.0;
    }

    function boundBeginEdit() { _param.editing = true; }
    function boundEdit() { _param.value = _value; }
    function boundEndEdit() { _param.editing = false; }
    function boundEditString(v) { return _param.format.toEditString(v); }
    // A format answers null for a text it cannot read (the core's formats through their script binding,
    // and the stand-ins' formats alike).
    function boundValueFromEditString(s) { return _param.format.fromEditString(s); }
    function boundDisplayString(v) { return _param.format.toDisplayString(v) + displaySuffix(); }

    // ---- Mouse ----

    function mouseEnter() {
        setCursor(18);
        update();
    }

    function mouseLeave() {
        resetCursor();
        update();
    }

    function mouseDown(x, y, button) {
        onBeginEdit();
        gestureOpen = true;
        pressPosition = [x, y];
        if (::getModifiers() & 8) {
            defaultPress = true;
            value = defaultValue;
            onEdit();
        } else {
            defaultPress = false;
            takeDragReference();
            setCursor(19);
        }
        update();
        return true;
    }

    function mouseMove(x, y) {
        if (_pressed == 0 || defaultPress || downPosition == null)
            return blocksMouse;
        var cx = ::getCursorX();
        var cy = ::getCursorY();
        if (cx == lastCursorX && cy == lastCursorY)
            return true;
        lastCursorX = cx;
        lastCursorY = cy;
        var diff = isHorizontal ? (cx - downPosition[0]).tofloat() / sliderLength
                                : (downPosition[1] - cy).tofloat() / sliderLength;
        if (::getModifiers() & 1)
            diff /= 3.6;
        if (reversed)
            diff = -diff;
        value = ::clamp01(pressValue + diff);
        onEdit();
        return true;
    }

    function mouseUp(x, y, button) {
        downPosition = null;
        defaultPress = false;
        if (gestureOpen) {
            gestureOpen = false;
            onEndEdit();
        }
        setCursor(18);
        update();
        return true;
    }

    // A change of Shift during a drag starts the measurement again from here, so the value does not jump.
    function modifiersChanged() {
        if (downPosition != null && _pressed != 0)
            takeDragReference();
    }

    function takeDragReference() {
        lastCursorX = ::getCursorX();
        lastCursorY = ::getCursorY();
        downPosition = [lastCursorX, lastCursorY];
        pressValue = _value;
    }

    function mouseWheel(x, y, dx, dy) {
        if (!enableWheel)
            return false;
        var v = ::clamp01(_value + dy / ((::getModifiers() & 1) ? 100.0 : 20.0));
        if (v != _value) {
            onBeginEdit();
            value = v;
            onEdit();
            onEndEdit();
        }
        return true;
    }

    function mouseDoubleClick(x, y, button) {
        pressed = 0;
        downPosition = null;
        startTextEditing();
        return true;
    }

    // ---- Text editing ----

    // [x, y, width, height] of the edit box in local units.
    function editBoxGeometry() {
        return [0, 0, ::max(editBoxMinWidth, width - 1.25 * height), height];
    }

    function startTextEditing() {
        if (editBox != null)
            return;
        var g = editBoxGeometry();
        var box = ::EditBox(this);
        editBox = box;
        box.setGeometry(g[0], g[1], g[2], g[3]);
        box.maxLength = ::numberFieldLength;
        configureEditBox(box);
        box.text = onEditStringFromValue(_value);
        box.selectAll();
        box.on_accept += function() : (box) { finishTextEditing(box, true); }.bindenv(this);
        box.on_leave += function() : (box) { finishTextEditing(box, true); }.bindenv(this);
        box.on_reject += function() : (box) { finishTextEditing(box, false); }.bindenv(this);
        box.grabKeyboardExclusive();
        box.startEditing();
    }

    // Subclasses adjust the box (alignment, font) here, and then call showWholeEditBox.
    function configureEditBox(box) { showWholeEditBox(box); }

    // A box is never lower than a line of its font, so it may reach beyond a low knob: the knob's paint
    // margins cover it while it is open, so that the knob does not cut it.
    function showWholeEditBox(box) {
        if (savedPaintMargins == null)
            savedPaintMargins = paintMargins;
        var m = savedPaintMargins;
        paintMargins = [::max(m[0], -box.x), ::max(m[1], -box.y),
                        ::max(m[2], box.x + box.width - width), ::max(m[3], box.y + box.height - height)];
        update();
    }

    // Applies the typed text inside one edit. onValueFromEditString answers null for a text that reads as
    // no value: then nothing is edited and the knob shows its value again.
    function finishTextEditing(box, apply) {
        if (editBox != box)
            return;
        editBox = null;
        var v = apply ? onValueFromEditString(box.text) : null;
        if (v != null) {
            onBeginEdit();
            value = v;
            onEdit();
            onEndEdit();
        }
        box.destroyLater();
        textEditingFinished();
    }

    function textEditingFinished() {
        if (savedPaintMargins != null) {
            update();
            paintMargins = savedPaintMargins;
            savedPaintMargins = null;
        }
        update();
    }

    // The colour of the current state: pressed, else hovered, else plain.
    function stateColor(plain, hover, press) {
        if (_pressed != 0)
            return press;
        if (_hovered || _entered)
            return hover;
        return plain;
    }
}

// Gives a class a "<name>_changed" method that repaints for each property name, so that setting any of
// those properties repaints the widget. Call it before a subclass of the class is defined.
::addRepaintOnChange := function(cls, names) {
    foreach (name in names)
        cls[name + "_changed"] := function() { update(); };
}
