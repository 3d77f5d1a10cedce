// ParamSpin: a capsule showing the value as text with an up/down handle at its right end; dragged,
// wheeled and edited like every knob. ParamLabel: the same control drawn as a plain capsule of text.

class ParamSpin extends BaseKnob {
    _font = "Open Sans Semibold";
    _textSize = 10;
    _textOffset = 0;
    _borderWidth = 0;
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
    _borderColor = 0;

    constructor(parentWidget = null, param = null, suffix = null) {
        ::BaseKnob["constructor"](parentWidget, param, suffix);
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
        _borderColor = ::Hsv(200.0, 0.0, 0.93).toColor();
    }

    function capsule(p, x, y, w, h) {
        p.roundRect(x, y, w, h, h * 0.5, h * 0.5);
    }

    function paintText(p, text, x, w) {
        p.setFont(_font);
        p.setTextSize(_textSize);
        p.setTextAlign(::Painter.ALIGN_Center);
        p.setColor(stateColor(_textColor, _hoverTextColor, _pressTextColor));
        p.fillTextRect(text, x + _textOffset, 0, w, height);
    }

    function paintBorder(p) {
        if (_borderWidth <= 0)
            return;
        p.setStrokeWidth(_borderWidth);
        p.setColor(_borderColor);
        var b = _borderWidth * 0.5;
        capsule(p, b, b, width - _borderWidth, height - _borderWidth);
        p.stroke();
    }

    function paint(p) {
        var h = height.tofloat();
        p.setColor(stateColor(_bgColor, _hoverBgColor, _pressBgColor));
        capsule(p, 0, 0, width, h);
        p.fill();

        var handleX = width - 1.25 * h;
        p.save();
        p.clipRect(handleX, 0, width - handleX, h);
        p.setColor(stateColor(_handleColor, _hoverHandleColor, _pressHandleColor));
        capsule(p, 1, 1, width - 2, h - 2);
        p.fill();
        p.restore();

        // Two small triangles of side h / 3, one pointing up above the middle and one pointing down below it.
        var side = h / 3.0;
        var tall = side * 0.866;
        var cx = width - h * 0.5;
        var gap = h * 0.06;
        p.setColor(stateColor(_arrowColor, _hoverArrowColor, _pressArrowColor));
        p.moveTo(cx - side * 0.5, h * 0.5 - gap);
        p.lineTo(cx + side * 0.5, h * 0.5 - gap);
        p.lineTo(cx, h * 0.5 - gap - tall);
        p.closePath();
        p.moveTo(cx - side * 0.5, h * 0.5 + gap);
        p.lineTo(cx + side * 0.5, h * 0.5 + gap);
        p.lineTo(cx, h * 0.5 + gap + tall);
        p.closePath();
        p.fill();

        paintText(p, onDisplayStringFromValue(_value), 0, handleX);
        paintBorder(p);
    }
}

::addRepaintOnChange(ParamSpin, ["font", "textSize", "textOffset", "borderWidth", "bgColor", "hoverBgColor",
                                 "pressBgColor", "handleColor", "hoverHandleColor", "pressHandleColor", "textColor",
                                 "hoverTextColor", "pressTextColor", "arrowColor", "hoverArrowColor",
                                 "pressArrowColor", "borderColor"]);

class ParamLabel extends ParamSpin {
    _text = "";
    _editTextAlign = 0;

    constructor(parentWidget = null, param = null, suffix = null) {
        ::ParamSpin["constructor"](parentWidget, param, suffix);
        _editTextAlign = ::Painter.ALIGN_Left;
    }

    function text_changed() { update(); }
    function editTextAlign_changed() {}

    // The label repaints on every value notification of its parameter, even when the shown text is all
    // that changed.
    function parameterValueChanged() {
        ::ParamSpin.parameterValueChanged();
        update();
    }

    function editBoxGeometry() { return [0, 0, width, height]; }

    function configureEditBox(box) {
        box.textAlign = _editTextAlign;
        showWholeEditBox(box);
    }

    function paint(p) {
        var hover = _pressed != 0 || _hovered || _entered;
        p.setColor(hover ? _hoverBgColor : _bgColor);
        capsule(p, 0, 0, width, height.tofloat());
        p.fill();
        var text = _text != "" ? _text : onDisplayStringFromValue(_value);
        p.setFont(_font);
        p.setTextSize(_textSize);
        p.setTextAlign(::Painter.ALIGN_Center);
        p.setColor(hover ? _hoverTextColor : _textColor);
        p.fillTextRect(text, _textOffset, 0, width - _textOffset, height);
        paintBorder(p);
    }
}
