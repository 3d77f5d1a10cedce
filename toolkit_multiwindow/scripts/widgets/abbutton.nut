// ABButton: two segments "A" and "B" for comparing two settings.

// Paints a capsule of two halves: the background capsule and, per half (clipped at the middle), an inner
// capsule inset by one unit in that half's handle colour.
::paintCapsuleHalves := function(p, width, height, bg, leftColor, rightColor)
{
    var r = height / 2.0
    p.setColor(bg)
    p.roundRect(0, 0, width, height, r, r)
    p.fill()
    var half = width / 2.0
    foreach (i, c in [leftColor, rightColor]) {
        p.save()
        p.clipRect(i * half, 0, half, height)
        p.setColor(c)
        p.roundRect(1, 1, width - 2, height - 2, r - 1, r - 1)
        p.fill()
        p.restore()
    }
}

class ABButton extends Widget
{
    on_change = null
    _bgColor = ::toolkitHsv(200, 0.21, 0.22)
    _hoverBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _pressBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _handleColor = ::toolkitHsv(200, 0.2, 0.36)
    _hoverHandleColor = ::toolkitHsv(200, 0.2, 0.41)
    _pressHandleColor = ::toolkitHsv(200, 0.2, 0.31)
    _textColor = ::toolkitHsv(200, 0.02, 0.5)
    _hoverTextColor = ::toolkitHsv(200, 0.02, 0.92)
    _pressTextColor = ::toolkitHsv(200, 0.02, 1.0)
    _pressIdx = -1
    _hoverIdx = -1
    _checkIdx = 0
    _textA = "A"
    _textB = "B"

    constructor(parentWidget = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
    }


    function halfAt(x, y)
    {
        if (!contains(x, y)) return -1
        return x < width / 2.0 ? 0 : 1
    }

    function mouseDown(x, y, button)
    {
        pressIdx = halfAt(x, y)
        return true
    }

    function mouseMove(x, y)
    {
        hoverIdx = halfAt(x, y)
        return _hoverIdx >= 0
    }

    function mouseUp(x, y, button)
    {
        var i = halfAt(x, y)
        var pressedHalf = _pressIdx
        pressIdx = -1
        if (i >= 0 && i == pressedHalf && i != _checkIdx) {
            checkIdx = i
            on_change(i)
        }
        return true
    }

    function mouseLeave()
    {
        pressIdx = -1
        hoverIdx = -1
    }

    function paint(p)
    {
        var bg = _pressed != 0 ? _pressBgColor : (_entered ? _hoverBgColor : _bgColor)
        var colors = []
        var textColors = []
        for (var i = 0; i < 2; ++i) {
            colors.append(i == _pressIdx ? _pressHandleColor : (i == _hoverIdx || i == _checkIdx ? _hoverHandleColor : _handleColor))
            textColors.append(i == _pressIdx || i == _checkIdx ? _pressTextColor : (i == _hoverIdx ? _hoverTextColor : _textColor))
        }
        ::paintCapsuleHalves(p, width, height, bg, colors[0], colors[1])
        var inset = 0.1 * height
        var half = width / 2.0
        p.setFont("Open Sans Semibold")
        p.setTextSize(10)
        p.setTextAlign(::Painter.ALIGN_Center)
        p.setColor(textColors[0])
        p.fillTextRect(_textA, inset, 0, half - inset, height)
        p.setColor(textColors[1])
        p.fillTextRect(_textB, half, 0, half - inset, height)
        p.setTextAlign(::Painter.ALIGN_Left)
    }
}
::repaintOnChange(ABButton)
