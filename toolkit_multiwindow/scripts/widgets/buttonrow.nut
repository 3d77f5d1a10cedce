// ButtonRow: a row (or column) of mutually exclusive segments.

class ButtonRow extends Widget
{
    on_change = null
    sendChangeOnEveryPress = false
    isRow = true
    textItemColors = null
    hoverTextItemColors = null
    pressTextItemColors = null
    onStatusText = null
    onRightMouseClick = null
    _items = null
    _bgColor = ::toolkitHsv(200, 0.21, 0.22)
    _hoverBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _pressBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _handleColor = ::toolkitHsv(200, 0.2, 0.36)
    _hoverHandleColor = ::toolkitHsv(200, 0.2, 0.41)
    _pressHandleColor = ::toolkitHsv(200, 0.2, 0.31)
    _textColor = ::toolkitHsv(200, 0.02, 0.5)
    _hoverTextColor = ::toolkitHsv(200, 0.02, 0.92)
    _pressTextColor = ::toolkitHsv(200, 0.02, 1.0)
    _textHues = null
    _pressIdx = -1
    _hoverIdx = -1
    _checkIdx = 0
    _font = "Open Sans Semibold"
    _pressFont = "Open Sans Bold"
    _textSize = 10
    _roundRadius = -1
    _roundRadiusTopLeft = -1
    _roundRadiusTopRight = -1
    _roundRadiusBottomLeft = -1
    _roundRadiusBottomRight = -1
    _firstItemNoSaturation = false

    constructor(parentWidget = null, items = null, isCol = false)
    {
        ::Widget["constructor"].call(this, parentWidget)
        _items = items == null ? ["A", "B", "C"] : items
        isRow = !isCol
        textItemColors = []
        hoverTextItemColors = []
        pressTextItemColors = []
        onStatusText = function(index) { return "Select " + _items[index] }.bindenv(this)
        onRightMouseClick = function(x, y, index) {}
    }


    function items_changed()
    {
        var n = _items.len()
        if (_pressIdx >= n) _pressIdx = -1
        if (_hoverIdx >= n) _hoverIdx = -1
        if (_checkIdx >= n) {
            _checkIdx = 0
            on_change(0)
        }
        update()
    }

    function textHues_changed()
    {
        textItemColors = []
        hoverTextItemColors = []
        pressTextItemColors = []
        if (_textHues != null) {
            foreach (h in _textHues) {
                textItemColors.append(::toolkitHsv(h, 0.3, 0.7))
                hoverTextItemColors.append(::toolkitHsv(h, 0.3, 0.92))
                pressTextItemColors.append(::toolkitHsv(h, 0.3, 1.0))
            }
        }
        update()
    }

    function segmentSize()
    {
        var n = _items.len()
        if (n == 0) return 0.0
        return (isRow ? width : height).tofloat() / n
    }

    function indexAt(x, y)
    {
        if (!contains(x, y) || _items.len() == 0) return -1
        var i = ((isRow ? x : y) / segmentSize()).tointeger()
        return ::clamp(i, 0, _items.len() - 1)
    }

    function mouseDown(x, y, button)
    {
        if (button == 2) {
            onRightMouseClick(x, y, _hoverIdx)
            return true
        }
        if (button == 1) pressIdx = indexAt(x, y)
        return true
    }

    function mouseMove(x, y)
    {
        var i = indexAt(x, y)
        hoverIdx = i
        statusText = i >= 0 ? onStatusText(i) : ""
        return i >= 0
    }

    function mouseUp(x, y, button)
    {
        if (button != 1) return true
        var i = indexAt(x, y)
        pressIdx = -1
        if (i < 0) return true
        var old = _checkIdx
        checkIdx = i
        if (old != i || sendChangeOnEveryPress) on_change(i)
        return true
    }

    function mouseLeave()
    {
        pressIdx = -1
        hoverIdx = -1
    }

    function radius(r, size)
    {
        if (r >= 0) return r
        return _roundRadius < 0 ? size / 2.0 : _roundRadius
    }

    function capsule(p, x, y, w, h)
    {
        var s = isRow ? height : width
        var tl = radius(_roundRadiusTopLeft, s), tr = radius(_roundRadiusTopRight, s)
        var bl = radius(_roundRadiusBottomLeft, s), br = radius(_roundRadiusBottomRight, s)
        p.roundRect(x, y, w, h, tl, tl, tr, tr, bl, bl, br, br, ::Painter.DIRECTION_CW)
    }

    function paint(p)
    {
        var n = _items.len()
        var pressed = _pressed != 0
        var bg = pressed ? _pressBgColor : (_entered ? _hoverBgColor : _bgColor)
        p.setColor(bg)
        capsule(p, 0, 0, width, height)
        p.fill()
        if (n == 0) return
        var seg = segmentSize()
        var perItem = _textHues != null && textItemColors.len() >= n
        for (var i = 0; i < n; ++i) {
            var sx = isRow ? i * seg : 0.0, sy = isRow ? 0.0 : i * seg
            var sw = isRow ? seg : width.tofloat(), sh = isRow ? height.tofloat() : seg
            var c = i == _pressIdx || i == _checkIdx ? _pressHandleColor : (i == _hoverIdx ? _hoverHandleColor : _handleColor)
            if (i == 0 && _firstItemNoSaturation) c = ::colorProc(c, 1, 1, 0, 0)
            p.setColor(c)
            if (i == 0 || i == n - 1) {
                p.save()
                p.clipRect(sx, sy, sw, sh)
                capsule(p, 0, 0, width, height)
                p.fill()
                p.restore()
            } else {
                p.rect(sx, sy, sw, sh)
                p.fill()
            }
            if (i > 0) {
                p.setColor(bg)
                if (isRow) p.rect(sx - 0.5, 0, 1, height)
                else p.rect(0, sy - 0.5, width, 1)
                p.fill()
            }
            var tc
            if (perItem) tc = i == _pressIdx || i == _checkIdx ? pressTextItemColors[i] : (i == _hoverIdx ? hoverTextItemColors[i] : textItemColors[i])
            else tc = i == _pressIdx || i == _checkIdx ? _pressTextColor : (i == _hoverIdx ? _hoverTextColor : _textColor)
            p.setFont(i == _checkIdx ? _pressFont : _font)
            p.setTextSize(_textSize)
            p.setColor(tc)
            p.setTextAlign(::Painter.ALIGN_Center)
            p.fillTextRect(_items[i].tostring(), sx, sy, sw, sh)
        }
        p.setTextAlign(::Painter.ALIGN_Left)
    }
}
::repaintOnChange(ButtonRow)
