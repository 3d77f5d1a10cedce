// ParamCheckBox: a check box with a text, optionally bound to a parameter.

class ParamCheckBox extends Widget
{
    on_checkedChanged = null
    _font = "Open Sans"
    _textSize = 11
    _checked = false
    _cornerRadius = 3
    _spacing = 5
    _paddingTextTop = 2
    _paddingTextBottom = 2
    _text = ""
    colorBackground = ::toolkitHsv(200, 0.21, 0.22)
    colorBackgroundPressed = ::toolkitHsv(200, 0.81, 0.42)
    colorChecked = ::toolkitHsv(200, 0.77, 0.81)
    colorCheckedPressed = ::toolkitHsv(200, 0.68, 0.97)
    colorText = ::toolkitHsv(200, 0.08, 0.82)
    colorRingHover = 0x22FFFFFF
    colorCheck = 0xFFFFFFFF
    colorBorder = 0
    hoverAlpha = 0.0
    param = null
    animHoverIn = null
    animHoverOut = null
    checkEnabled = true

    constructor(parentWidget = null, param = null, text = "")
    {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        paintMargins = [5, 5, 5, 5]
        _text = text
        var tick = function(v) { hoverAlpha = v; update() }.bindenv(this)
        animHoverIn = ::Animation(2)
        animHoverIn.onTick = tick
        animHoverOut = ::Animation(1)
        animHoverOut.onTick = tick
        this.param = param
        if (param != null) {
            _checked = ::mapBool(param.value)
            connectParameterValueChanged(param.index, parameterValueChanged)
        }
    }

    function parameterValueChanged()
    {
        if (param != null) checked = ::mapBool(param.value)
    }

    function checked_changed()
    {
        on_checkedChanged()
        update()
    }

    function text_changed() { update() }
    function font_changed() { update() }
    function textSize_changed() { update() }
    function cornerRadius_changed() { update() }
    function spacing_changed() { update() }

    function fadeHover(anim, other)
    {
        other.stop()
        anim.startValue = hoverAlpha
        anim.endValue = anim == animHoverIn ? 1.0 : 0.0
        anim.start(6)
    }

    function mouseEnter() { fadeHover(animHoverIn, animHoverOut) }
    function mouseLeave() { fadeHover(animHoverOut, animHoverIn) }

    function mouseDown(x, y, button)
    {
        update()
        return true
    }

    function mouseUp(x, y, button)
    {
        if (checkEnabled && contains(x, y)) {
            checked = !_checked
            if (param != null) {
                var wasOn = ::mapBool(param.value)
                param.editing = true
                param.value = wasOn ? 0.0 : 1.0
                param.editing = false
            }
        }
        update()
        return true
    }

    function paint(p)
    {
        var side = ::min(width, height)
        var pressed = _pressed != 0
        if (hoverAlpha > 0) {
            p.setColor(colorRingHover)
            p.setAlpha((((colorRingHover >> 24) & 255) * hoverAlpha).tointeger())
            p.roundRect(-3, -3, side + 6, side + 6, _cornerRadius + 3, _cornerRadius + 3)
            p.fill()
        }
        var bg = _checked ? (pressed ? colorCheckedPressed : colorChecked) : (pressed ? colorBackgroundPressed : colorBackground)
        p.setColor(bg)
        p.roundRect(0, 0, side, side, _cornerRadius, _cornerRadius)
        p.fill()
        if (colorBorder != 0) {
            p.setColor(colorBorder)
            p.setStrokeWidth(1)
            p.roundRecti(0, 0, side, side, _cornerRadius, _cornerRadius)
            p.stroke()
        }
        if (_checked) {
            p.setColor(colorCheck)
            p.setStrokeWidth(2)
            p.setStrokeCap(::Painter.CAP_Round)
            p.setStrokeJoin(::Painter.JOIN_Round)
            p.moveTo(0.25 * side, 0.55 * side)
            p.lineTo(0.4 * side, 0.73 * side)
            p.lineTo(0.73 * side, 0.28 * side)
            p.stroke()
            p.setStrokeCap(::Painter.CAP_Butt)
            p.setStrokeJoin(::Painter.JOIN_Miter)
        }
        var t = param != null ? param.name : _text
        if (t == null || t == "") return
        var x = side + _spacing
        p.setFont(_font)
        p.setTextSize(_textSize)
        p.setColor(colorText)
        p.setTextAlign(::Painter.ALIGN_Left)
        p.fillTextRect(t, x, _paddingTextTop, width - x, height - _paddingTextTop - _paddingTextBottom)
    }
}
