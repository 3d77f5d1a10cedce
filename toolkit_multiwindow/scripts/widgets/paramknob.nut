// ParamKnob: the round knob. A disc with a value arc around an inner disc and the value as text in the
// middle; hovering lights a soft ring around it. Text editing is offered only while bound to a parameter.

class ParamKnob extends BaseKnob {
    _bipolar = false;
    _colorOuter = 0;
    _colorOuterHovered = 0;
    _colorOuterPressed = 0;
    _colorInner = 0;
    _colorInnerHovered = 0;
    _colorInnerPressed = 0;
    _colorTrack = 0;
    _colorTrackOn = 0;
    _colorText = 0;
    _startValue = 0.0;  // degrees added to the start angle of the arc
    animHover = null;
    hoverAlpha = 0.0;

    constructor(parentWidget = null, param = null, suffix = null) {
        ::BaseKnob["constructor"](parentWidget, param, suffix);
        colorOuter = ::Hsv(200.0, 0.22, 0.15).toColor();
        colorInner = ::Hsv(200.0, 0.21, 0.19).toColor();
        _colorTrack = ::Hsv(200.0, 0.19, 0.33).toColor();
        _colorTrackOn = ::Hsv(200.0, 0.68, 0.97).toColor();
        _colorText = ::Hsv(200.0, 0.0, 0.9).toColor();
        paintMargins = [3, 3, 3, 3];
        animHover = ::Animation(2);
        animHover.onTick = function(v) { hoverAlpha = v; update(); }.bindenv(this);
    }

    // The hovered and pressed shades follow the base colours.
    function colorOuter_changed() {
        _colorOuterHovered = ::colorGamma(_colorOuter, 0.9);
        _colorOuterPressed = ::colorGamma(_colorOuter, 0.8);
        update();
    }
    function colorInner_changed() {
        _colorInnerHovered = ::colorGamma(_colorInner, 0.9);
        _colorInnerPressed = ::colorGamma(_colorInner, 0.8);
        update();
    }
    function mouseEnter() {
        ::BaseKnob.mouseEnter();
        fadeHover(1.0, 1, 2);
    }

    function mouseLeave() {
        ::BaseKnob.mouseLeave();
        fadeHover(0.0, 10, 1);
    }

    function fadeHover(target, ticks, curve) {
        animHover.type = curve;
        animHover.startValue = hoverAlpha;
        animHover.endValue = target;
        animHover.start(ticks);
    }

    // A running fade must not paint a destroyed knob. Destroying a hovered knob calls mouseLeave, which
    // starts the fade out, so the fade is stopped afterwards.
    function destroy() {
        ::BaseKnob.destroy();
        animHover.stop();
    }

    function mouseDoubleClick(x, y, button) {
        if (_param == null)
            return true;
        return ::BaseKnob.mouseDoubleClick(x, y, button);
    }

    function editBoxGeometry() {
        var h = ::min(22, height);
        return [0, ((height - h) / 2).tointeger(), width, h];
    }

    function paint(p) {
        var w2 = width * 0.5;
        var h2 = height * 0.5;
        var r1 = 0.95 * ::min(w2, h2);
        var r2 = 0.83 * r1;
        var swo = 0.05 * width;
        var swt = 0.75 * width;

        if (hoverAlpha > 0) {
            // A transparent ring that glows: the ring is drawn with its glow and then cut out again.
            p.save();
            p.setStrokeWidth(1);
            p.setColor(0xFFFFFFFF);
            p.setShadow(1, 0, 0, ::colorAlpha(0xFFFFFFFF, hoverAlpha));
            p.circle(w2, h2, r1 + 2);
            p.strokePreserve();
            p.resetShadow();
            p.setXferMode(::Painter.XFERMODE_Clear);
            p.stroke();
            p.restore();
        }

        p.setColor(_colorTrack);
        p.circle(w2, h2, r1);
        p.fillPreserve();
        p.setStrokeWidth(swo);
        p.setColor(stateColor(_colorOuter, _colorOuterHovered, _colorOuterPressed));
        p.stroke();

        var inset = swo + swt * 0.5;
        p.setStrokeWidth(swt);
        p.setStrokeCap(::Painter.CAP_Butt);
        p.setColor(_colorTrackOn);
        if (_bipolar)
            p.arc(inset, inset, width - 2 * inset, height - 2 * inset, -90.0, 280.0 * (_value - 0.5));
        else
            p.arc(inset, inset, width - 2 * inset, height - 2 * inset, -230.0 + _startValue, 280.0 * _value);
        p.stroke();

        p.setColor(stateColor(_colorInner, _colorInnerHovered, _colorInnerPressed));
        p.circle(w2, h2, r2);
        p.fill();

        p.setFont("Open Sans Semibold");
        p.setTextSize(10);
        p.setTextAlign(::Painter.ALIGN_Center);
        p.setColor(_colorText);
        p.fillTextRect(onDisplayStringFromValue(_value), 0.1 * width, 0.1 * height, 0.8 * width, 0.8 * height);
    }
}

::addRepaintOnChange(ParamKnob, ["bipolar", "colorOuterHovered", "colorOuterPressed", "colorInnerHovered",
                                 "colorInnerPressed", "colorTrack", "colorTrackOn", "colorText", "startValue"]);
