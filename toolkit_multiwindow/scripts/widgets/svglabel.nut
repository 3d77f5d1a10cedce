// SVGLabel: an SVG icon fitted into the widget, optionally tinted with one colour.

class SVGLabel extends Widget
{
    _icon = null
    _iconPadding = 2
    _color = 0
    iconBitmap = null
    iconBitmapDirty = true
    onHoveredChanged = null

    constructor(parentWidget = null, icon = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
        onHoveredChanged = function() {}
        _icon = icon
    }

    function icon_changed() { iconBitmapDirty = true; update() }
    function iconPadding_changed() { iconBitmapDirty = true; update() }
    function color_changed() { iconBitmapDirty = true; update() }

    function hovered_changed()
    {
        if (onHoveredChanged != null) onHoveredChanged()
        update()
    }

    // [x, y, width, height] of the icon fitted into the padded widget, aspect ratio kept; null without icon.
    function iconRect()
    {
        if (_icon == null) return null
        var iw = _icon.width().tofloat(), ih = _icon.height().tofloat()
        if (iw <= 0 || ih <= 0) return null
        var aw = width - 2.0 * _iconPadding, ah = height - 2.0 * _iconPadding
        if (aw <= 0 || ah <= 0) return null
        var aspect = ih / iw
        if (iw / ih >= aw / ah) return [_iconPadding, _iconPadding + (ah - aw * aspect) / 2.0, aw, aw * aspect]
        return [_iconPadding + (aw - ah / aspect) / 2.0, _iconPadding, ah / aspect, ah]
    }

    function deviceScale()
    {
        var w = window
        var s = w != null ? w._scale : 1.0
        return s * ::scaleFactor
    }

    function paint(p)
    {
        var r = iconRect()
        if (r == null) return
        if (_color == 0) {
            p.drawSVGRect(_icon, r[0], r[1], r[2], r[3])
            return
        }
        var s = deviceScale()
        var pw = ceil(r[2] * s).tointeger(), ph = ceil(r[3] * s).tointeger()
        if (pw <= 0 || ph <= 0) return
        if (iconBitmapDirty || iconBitmap == null || iconBitmap.width() != pw || iconBitmap.height() != ph) {
            iconBitmap = ::Bitmap()
            iconBitmap.init(pw, ph, ::Bitmap.ColorType_ARGB32, ::Bitmap.AlphaType_Premul)
            var bp = ::Painter()
            bp.init(iconBitmap)
            bp.drawSVGRect(_icon, 0, 0, pw, ph)
            bp.setXferMode(::Painter.XFERMODE_SrcIn)
            bp.setColor(_color)
            bp.rect(0, 0, pw, ph)
            bp.fill()
            iconBitmapDirty = false
        }
        p.save()
        p.translate(r[0], r[1])
        p.scale(1.0 / s, 1.0 / s)
        p.drawBitmap(iconBitmap, 0, 0)
        p.restore()
    }
}
