// ImageView: a picture box that crops its image to its own aspect ratio and accepts dropped images.

class ImageView extends Widget
{
    onClick = null
    onDragEnter = null
    onDragDrop = null
    onDragLeave = null
    hoverAlpha = 0.0
    animation = null
    dragAccepted = false
    _bgColor = 0x88000000
    _borderColor = 0xFFFFFFFF
    _hoverBorderColor = 0xFFFF44FF
    _image = null
    _fill = false
    _borderRadius = 3

    constructor(parentWidget = null, fill = false)
    {
        ::Widget["constructor"].call(this, parentWidget)
        _fill = fill
        onClick = function() {}
        onDragEnter = function(data) { return false }
        onDragDrop = function(data) { return false }
        onDragLeave = function() {}
        animation = ::Animation()
        animation.onTick = function(v) { hoverAlpha = v; update() }.bindenv(this)
    }

    function bgColor_changed() { update() }
    function borderColor_changed() { update() }
    function hoverBorderColor_changed() { update() }
    function image_changed() { update() }
    function fill_changed() { update() }
    function borderRadius_changed() { update() }

    function mouseDown(x, y, button)
    {
        onClick()
        return true
    }

    function fadeBorderTo(target)
    {
        animation.stop()
        animation.startValue = hoverAlpha
        animation.endValue = target
        animation.start(10)
    }

    function dragEnter(data)
    {
        dragAccepted = onDragEnter(data) == true
        if (dragAccepted) fadeBorderTo(1.0)
        return dragAccepted
    }

    function dragMove(x, y, data) { return dragAccepted }

    function dragLeave()
    {
        onDragLeave()
        if (dragAccepted) fadeBorderTo(0.0)
        dragAccepted = false
    }

    function dragDrop(x, y, data)
    {
        var r = onDragDrop(data)
        animation.stop()
        hoverAlpha = 0.0
        dragAccepted = false
        update()
        return r == true
    }

    function paint(p)
    {
        p.save()
        p.roundRect(0, 0, width, height, _borderRadius, _borderRadius)
        p.clip()
        p.setColor(_bgColor)
        p.rect(0, 0, width, height)
        p.fill()
        if (_image != null && width > 0 && height > 0) {
            var iw = _image.width().tofloat(), ih = _image.height().tofloat()
            if (iw > 0 && ih > 0) {
                var aspect = width.tofloat() / height
                var sx = 0.0, sy = 0.0, sw = iw, sh = ih
                if (iw / ih > aspect) { sw = ih * aspect; sx = (iw - sw) / 2.0 }
                else { sh = iw / aspect; sy = (ih - sh) / 2.0 }
                p.drawBitmapRectToRect(_image, sx, sy, sw, sh, 0, 0, width, height,
                                       ::Painter.FILTERMODE_Linear, ::Painter.MIPMAPMODE_Linear)
            }
        } else {
            p.setFont("Open Sans Bold")
            p.setTextSize(14)
            p.setColor(0x3FFFFFFF)
            p.setTextAlign(::Painter.ALIGN_Center)
            p.fillTextRect("DRAG IMAGE HERE", 0, 0, width, height)
            p.setTextAlign(::Painter.ALIGN_Left)
        }
        p.restore()
        if (hoverAlpha > 0) {
            p.setColor(_hoverBorderColor)
            p.setAlpha((hoverAlpha * 255).tointeger())
            p.setStrokeWidth(5)
            p.roundRecti(0, 0, width, height, 4, 4)
            p.stroke()
        }
    }
}
