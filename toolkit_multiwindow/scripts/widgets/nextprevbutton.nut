// NextPrevButton: a capsule whose left half steps back and whose right half steps forward.

class NextPrevButton extends Widget
{
    on_previous = null
    on_next = null
    _bgColor = ::toolkitHsv(200, 0.21, 0.22)
    _hoverBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _pressBgColor = ::toolkitHsv(200, 0.21, 0.27)
    _handleColor = ::toolkitHsv(200, 0.2, 0.36)
    _hoverHandleColor = ::toolkitHsv(200, 0.2, 0.41)
    _pressHandleColor = ::toolkitHsv(200, 0.2, 0.31)
    _arrowColor = ::toolkitHsv(200, 0.02, 0.78)
    _hoverArrowColor = ::toolkitHsv(200, 0.02, 0.92)
    _pressArrowColor = ::toolkitHsv(200, 0.02, 1.0)
    _pressIdx = -1
    _hoverIdx = -1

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
        if (i >= 0 && i == pressedHalf) {
            if (i == 0) on_previous()
            else on_next()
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
        var colors = [], arrows = []
        for (var i = 0; i < 2; ++i) {
            colors.append(i == _pressIdx ? _pressHandleColor : (i == _hoverIdx ? _hoverHandleColor : _handleColor))
            arrows.append(i == _pressIdx ? _pressArrowColor : (i == _hoverIdx ? _hoverArrowColor : _arrowColor))
        }
        ::paintCapsuleHalves(p, width, height, bg, colors[0], colors[1])
        var th = height / 2.0, tw = th * 0.8
        var cy = height / 2.0
        var lx = 0.8 * height, rx = width - 0.8 * height
        p.setColor(arrows[0])
        p.moveTo(lx - tw / 2, cy)
        p.lineTo(lx + tw / 2, cy - th / 2)
        p.lineTo(lx + tw / 2, cy + th / 2)
        p.closePath()
        p.fill()
        p.setColor(arrows[1])
        p.moveTo(rx + tw / 2, cy)
        p.lineTo(rx - tw / 2, cy - th / 2)
        p.lineTo(rx - tw / 2, cy + th / 2)
        p.closePath()
        p.fill()
    }
}
::repaintOnChange(NextPrevButton)
