// Buttons: the styled Button, the parameter-bound ParamButton and the icon-only SVGButton.

class Button extends Widget
{
    on_press = null
    on_click = null
    _text = "Button"
    _checkable = false
    _checked = false
    _icon = null
    _scaleIcon = true
    iconBitmap = null
    parameterIndex = -1

    constructor(text = "Button", parameterIndex = -1, parentWidget = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
        _text = text
        this.parameterIndex = parameterIndex
        style = ::buttonStyle
        if (parameterIndex >= 0) connectParameterValueChanged(parameterIndex, parameterValueChanged)
        on_geometryChanged += function() { pickIconBitmap() }.bindenv(this)
    }

    function parameterValueChanged()
    {
        if (_checkable && parameterIndex >= 0) checked = ::mapBool(::getParameterValue(parameterIndex))
    }

    function pickIconBitmap()
    {
        var old = iconBitmap
        iconBitmap = _icon != null && _style != null ? _style.getIconBitmap(_icon, width, height) : null
        if (old != iconBitmap) update()
    }

    function text_changed() { update() }
    function checked_changed() { update() }
    function scaleIcon_changed() { update() }
    function icon_changed() { pickIconBitmap(); update() }

    function checkable_changed()
    {
        parameterValueChanged()
        update()
    }

    function style_changed()
    {
        if ("style_changed" in ::Widget) ::Widget.style_changed.call(this)
        if (_style != null) {
            var m = _style.paintMargins
            paintMargins = [m[0], m[1], m[2], m[3]]
        }
        pickIconBitmap()
        update()
    }

    function mouseEnter() { update() }
    function mouseLeave() { update() }

    function writeParameter(v)
    {
        ::setParameterEditing(parameterIndex, true)
        ::setParameterValue(parameterIndex, v)
        ::setParameterEditing(parameterIndex, false)
    }

    function mouseDown(x, y, button)
    {
        if (!_checkable && parameterIndex >= 0) {
            ::setParameterEditing(parameterIndex, true)
            ::setParameterValue(parameterIndex, 1.0)
        }
        on_press()
        update()
        return true
    }

    function mouseUp(x, y, button)
    {
        if (!_checkable && parameterIndex >= 0) {
            ::setParameterValue(parameterIndex, 0.0)
            ::setParameterEditing(parameterIndex, false)
        }
        if (contains(x, y)) {
            if (_checkable) {
                checked = !_checked
                if (parameterIndex >= 0) writeParameter(::unmapBool(_checked))
            }
            on_click()
        }
        update()
        return true
    }

    function paint(p)
    {
        if (_style == null) return
        _style.paint(p, width, height, _text, _hovered, _pressed != 0, _checkable, _checked, iconBitmap, _scaleIcon)
    }
}

// The toolkit's own Button, kept under a second name: a product may replace the root `Button` with a class
// whose constructor takes other arguments.
::ToolkitButton := Button

// Builds a text button whatever class the root `Button` holds at the time: the toolkit's
// (text, parameterIndex, parent) or a product's ParamButton-like (parent, text).
::makeTextButton := function(parentWidget, text)
{
    if (::Button == ::ToolkitButton) return ::Button(text, -1, parentWidget)
    return ::Button(parentWidget, text)
}

// The colours of the toolkit's flat buttons and selectors (hue 200).
::toolkitHsv := function(h, s, v) { return ::Hsv(h, s, v).toColor() }

class ParamButton extends Widget
{
    on_click = null
    on_ctrlClick = null
    on_press = null
    on_check = null
    on_checkedChanged = null
    _font = "Open Sans Semibold"
    _checkedFont = "Open Sans Bold"
    _textSize = 10
    _text = "Button"
    _checkable = false
    _checked = false
    _roundRadius = 3
    _textAlign = 1          // centred
    _baselineShift = 0
    _padding = 0
    _roundRadiusTopLeft = -1
    _roundRadiusTopRight = -1
    _roundRadiusBottomLeft = -1
    _roundRadiusBottomRight = -1
    _borderWidth = 0.5
    _hoverBorderWidth = 0.5
    _checkBorderWidth = 0.5
    _hoverCheckBorderWidth = 0.5
    _bgColor = ::toolkitHsv(200, 0.21, 0.22)
    _hoverBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _pressBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _color = ::toolkitHsv(200, 0.2, 0.36)
    _hoverColor = ::toolkitHsv(200, 0.2, 0.41)
    _pressColor = ::toolkitHsv(200, 0.2, 0.31)
    _checkColor = ::toolkitHsv(200, 0.68, 0.87)
    _hoverCheckColor = ::toolkitHsv(200, 0.68, 1.0)
    _pressCheckColor = ::toolkitHsv(200, 0.68, 1.0)
    _textColor = ::toolkitHsv(200, 0, 1)
    _hoverTextColor = ::toolkitHsv(200, 0, 1)
    _checkTextColor = ::toolkitHsv(200, 0.21, 0.22)
    _hoverCheckTextColor = ::toolkitHsv(200, 0.21, 0.22)
    _shaded = false
    _shadeColorLeft = ::toolkitHsv(260, 0.61, 1.0)
    _shadeColorRight = ::toolkitHsv(205, 0.69, 0.97)
    _param = null

    constructor(parentWidget = null, text = "Button", param = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
        _text = text
        if (param != null) set_param(param)
    }


    function set_param(p)
    {
        if (_param != null) disconnectParameterValueChanged(_param.index, parameterValueChanged)
        _param = p
        if (p != null) {
            checked = ::mapBool(p.value)
            connectParameterValueChanged(p.index, parameterValueChanged)
        }
        update()
    }

    function parameterValueChanged()
    {
        if (_param != null) checked = ::mapBool(_param.value)
    }

    function checked_changed()
    {
        on_checkedChanged()
        update()
    }

    function setPaintMarginDependingOnBorder()
    {
        var m = ::max(::max(_borderWidth, _hoverBorderWidth), ::max(_checkBorderWidth, _hoverCheckBorderWidth)) / 2.0
        paintMargins = [m, m, m, m]
        update()
    }

    function mouseEnter() { update() }
    function mouseLeave() { update() }

    function mouseDown(x, y, button)
    {
        if (!_checkable && _param != null) {
            _param.editing = true
            _param.value = 1.0
        }
        on_press()
        update()
        return true
    }

    function mouseUp(x, y, button)
    {
        if (!_checkable && _param != null) {
            _param.value = 0.0
            _param.editing = false
        }
        if (contains(x, y)) {
            if (_pressed != 0) {
                if (::getModifiers() & 8) on_ctrlClick()
                else on_click()
            }
            if (_checkable) {
                checked = !_checked
                if (_param != null) {
                    _param.editing = true
                    _param.value = ::unmapBool(_checked)
                    _param.editing = false
                }
                on_check()
            }
        }
        update()
        return true
    }

    function faded(c)
    {
        if (_enabled) return c
        return ((((c >> 24) & 255) / 2) << 24) | (c & 0xFFFFFF)
    }

    function cornerRadius(r, h)
    {
        if (r >= 0) return r
        return _roundRadius < 0 ? h / 2.0 : _roundRadius
    }

    function buttonPath(p, x, y, w, h)
    {
        var tl = cornerRadius(_roundRadiusTopLeft, h), tr = cornerRadius(_roundRadiusTopRight, h)
        var bl = cornerRadius(_roundRadiusBottomLeft, h), br = cornerRadius(_roundRadiusBottomRight, h)
        p.roundRect(x, y, w, h, tl, tl, tr, tr, bl, bl, br, br, ::Painter.DIRECTION_CW)
    }

    function paint(p)
    {
        var pressed = _pressed != 0
        var hovered = _hovered
        var x = _padding + 0.5, y = _padding + 0.5
        var w = width - 1 - 2 * _padding, h = height - 1 - 2 * _padding
        var fillColor, borderColor, border
        if (_checked) {
            fillColor = pressed ? _pressCheckColor : (hovered ? _hoverCheckColor : _checkColor)
            border = pressed || hovered ? _hoverCheckBorderWidth : _checkBorderWidth
        } else {
            fillColor = pressed ? _pressColor : (hovered ? _hoverColor : _color)
            border = pressed || hovered ? _hoverBorderWidth : _borderWidth
        }
        borderColor = pressed ? _pressBgColor : (hovered ? _hoverBgColor : _bgColor)
        p.setColor(faded(fillColor))
        buttonPath(p, x, y, w, h)
        p.fillPreserve()
        p.setColor(faded(borderColor))
        p.setStrokeWidth(2 * border)
        p.stroke()
        if (_shaded && _checked) {
            var shader = ::Shader()
            shader.addColor(0.0, faded(_shadeColorLeft))
            shader.addColor(1.0, faded(_shadeColorRight))
            shader.createRadial(0, 0.2 * height, 1.7 * height)
            p.setShader(shader)
            buttonPath(p, x, y, w, h)
            p.fill()
            p.setColor(0xFF000000)
        }
        paintText(p)
    }

    function paintText(p)
    {
        if (_text == null || _text == "") return
        p.setFont(_checked ? _checkedFont : _font)
        p.setTextSize(_textSize)
        var c = _checked ? (_hovered ? _hoverCheckTextColor : _checkTextColor) : (_hovered ? _hoverTextColor : _textColor)
        p.setColor(faded(c))
        p.setTextAlign(_textAlign)
        p.fillTextRect(_text, _padding, _padding + _baselineShift, width - 2 * _padding, height - 2 * _padding)
        p.setTextAlign(::Painter.ALIGN_Left)
    }
}
::repaintOnChange(ParamButton)

class SVGButton extends ParamButton
{
    icon = null

    constructor(parentWidget = null, icon = null, param = null)
    {
        ::ParamButton["constructor"].call(this, parentWidget, "", param)
        this.icon = icon
    }

    function paint(p)
    {
        ::ParamButton.paint.call(this, p)
        if (icon == null) return
        var inset = ::min(width, height) / 5.0
        var alpha = _pressed != 0 ? 1.0 : (_hovered || _checked ? 0.75 : 0.5)
        p.drawSVGRect(icon, inset, inset, width - 2 * inset, height - 2 * inset, alpha)
    }
}
