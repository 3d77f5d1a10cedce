// Label: one line of text with an optional background and border.

// A painter without a canvas, set to a font and size, for measuring text outside of painting.
::makeTextPainter := function(font, size)
{
    var p = ::Painter()
    p.setFont(font)
    p.setTextSize(size)
    return p
}

// The font height a painter's font metrics give (bottom minus top).
::fontHeightOf := function(p)
{
    var m = p.fontMetrics()
    return m.bottom - m.top
}

// Gives every property a class declares beyond Widget's (members "_" + name) a change handler that
// repaints, unless the class already has one. Called right after the class definition, before any subclass
// or instance exists.
::repaintOnChange := function(cls)
{
    var names = []
    foreach (member, value in cls)
        if (typeof member == "string" && member.len() > 1 && member[0] == '_' && !(member in ::Widget))
            names.append(member.slice(1) + "_changed")
    foreach (name in names)
        if (!(name in cls)) cls[name] := function() { update() }
}

class Label extends Widget
{
    _text = ""
    _backgroundColor = 0
    _borderColor = 0
    _borderWidth = 2
    _textColor = 0xFFFEFEFE
    _textSize = 11
    _padding = 0
    _textAlign = 129        // left (1) | vertically centred (128)
    _hasShadow = false
    _elide = true
    _font = "Open Sans"
    _cornerRadius = 2
    _textBottom = 0

    constructor(text = "", parentWidget = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        autoGrabMouse = false
        _text = text == null ? "" : text
        setOptimalSize()
    }

    function getTextWidth()
    {
        return ::makeTextPainter(_font, _textSize).textWidth(_text)
    }

    function getTextHeight()
    {
        return ::fontHeightOf(::makeTextPainter(_font, _textSize))
    }

    function setOptimalSize()
    {
        setSize(ceil(getTextWidth()) + 2 * _padding, ceil(getTextHeight()))
    }

    function setOptimalWidth()
    {
        setSize(ceil(getTextWidth()) + 2 * _padding, height)
    }

    function text_changed()
    {
        if (_text == null) _text = ""
        update()
    }

    function backgroundColor_changed() { update() }
    function textColor_changed() { update() }
    function textSize_changed() { update() }
    function padding_changed() { update() }
    function textAlign_changed() { update() }
    function hasShadow_changed() { update() }
    function elide_changed() { update() }
    function font_changed() { update() }
    function textBottom_changed() { update() }

    function paint(p)
    {
        if ((_backgroundColor >> 24) & 255) {
            p.setColor(_backgroundColor)
            if (_cornerRadius > 0) p.roundRect(0, 0, width, height, _cornerRadius, _cornerRadius)
            else p.rect(0, 0, width, height)
            p.fill()
        }
        if ((_borderColor >> 24) & 255) {
            p.setColor(_borderColor)
            p.setStrokeWidth(_borderWidth)
            if (_cornerRadius > 0) p.roundRecti(0, 0, width, height, _cornerRadius, _cornerRadius)
            else p.recti(0, 0, width, height)
            p.stroke()
        }
        if (_text == "") return
        p.setFont(_font)
        p.setTextSize(_textSize)
        var w = width - _padding
        var t = _elide ? p.elidedText(_text, w.tointeger()) : _text
        var tw = p.textWidth(t)
        var x = 0.0
        if (_textAlign & 2) x = w - tw
        else if (_textAlign & 4) x = (w - tw) / 2.0
        if (_textAlign & 1) x += _padding
        else if (_textAlign & 2) x -= _padding
        var m = p.fontMetrics()
        var y
        if (_textAlign & 64) y = height - _textBottom
        else if (_textAlign & 128) y = (height - (m.bottom - m.top)) / 2.0 - m.top
        else y = -m.top
        if (_hasShadow) p.setShadow(0, 1, 1, 0x3F000000)
        p.setColor(_textColor)
        p.fillText(t, x, y)
        if (_hasShadow) p.resetShadow()
    }
}
