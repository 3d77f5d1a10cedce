// Styles: fonts, sizes, colours and the drawing code of one kind of widget, shared by every widget that uses
// them. A widget whose `style` is set registers in the style's `widgets`; update() repaints them all.

class Style {
    widgets = null

    constructor() {
        widgets = [];
    }

    function update() {
        foreach (w in clone widgets) {
            if (w != null && w.style == this)
                w.update();
        }
    }

    // A painter set to a font and size, for measuring.
    static function _measuringPainter(font, textSize) {
        var p = ::Painter();
        p.setFont(font);
        p.setTextSize(textSize);
        return p;
    }
}

class LabelStyle extends Style {
    font = "Open Sans"
    textSize = 11
    cornerRadius = 2
    paintMargins = null

    constructor() {
        ::Style["constructor"].call(this);
        paintMargins = [0, 0, 0, 0];
    }

    function getTextWidth(text) {
        return ::Style._measuringPainter(font, textSize).textWidth(text);
    }

    function getTextHeight() {
        return ::Style._measuringPainter(font, textSize).fontMetrics().height();
    }

    // The text's origin (left end of the baseline) for an alignment made of the bits 1 left, 2 right,
    // 4 horizontal centre, 64 bottom and 128 vertical centre (top otherwise).
    function textOrigin(metrics, textWidth, width, height, textAlign, padding) {
        var x = 0.0;
        if (textAlign & 2)
            x = width - textWidth - padding;
        else if (textAlign & 4)
            x = (width - textWidth) / 2.0;
        else if (textAlign & 1)
            x = padding;
        var y;
        if (textAlign & 128)
            y = (height - (metrics.ascent + metrics.descent)) / 2.0;
        else if (textAlign & 64)
            y = height - metrics.descent;
        else
            y = -metrics.top;
        return [x, y];
    }

    function paint(p, width, height, text, textAlign, textColor, backgroundColor, padding, hasShadow, elide) {
        if (((backgroundColor >> 24) & 255) != 0) {
            p.setColor(backgroundColor);
            if (cornerRadius > 0)
                p.roundRect(0, 0, width, height, cornerRadius, cornerRadius);
            else
                p.rect(0, 0, width, height);
            p.fill();
        }
        if (text == null || text == "")
            return;
        p.setFont(font);
        p.setTextSize(textSize);
        if (elide)
            text = p.elidedText(text, (width - padding).tointeger());
        var origin = textOrigin(p.fontMetrics(), p.textWidth(text), width, height, textAlign, padding);
        p.setColor(textColor);
        if (hasShadow)
            p.setShadow(0, 1, 1, 0x3F000000);
        p.fillText(text, origin[0], origin[1]);
        if (hasShadow)
            p.resetShadow();
    }
}

class MenuLabelStyle extends LabelStyle {
    font = "Open Sans Semibold"
    textSize = 13
}

class ButtonStyle extends Style {
    font = "Open Sans Semibold"
    textSize = 10
    textAlign = 1
    cornerRadius = 4
    colors = null
    hoveredColors = null
    pressedColors = null
    checkedColors = null
    hoveredCheckedColors = null
    pressedCheckedColors = null
    textColor = 0xFFEFEFEF
    hoveredTextColor = 0xFFEFEFEF
    pressedTextColor = 0xFFEFEFEF
    checkedTextColor = 0xFFEFEFEF
    hoveredCheckedTextColor = 0xFFEFEFEF
    pressedCheckedTextColor = 0xFFEFEFEF
    paintMargins = null

    constructor() {
        ::Style["constructor"].call(this);
        textAlign = ::Painter.ALIGN_Center;
        colors = [0xFF6B6B6B, 0xFF5B5B5B];
        hoveredColors = ::map(colors, function(c) { return ::colorProc(c, 0.8); });
        pressedColors = [0xFF5B5B5B, 0xFF6B6B6B];
        checkedColors = [0xFF57AAD6, 0xFF2F7BB9];
        hoveredCheckedColors = ::map(checkedColors, function(c) { return ::colorProc(c, 0.8); });
        pressedCheckedColors = [0xFF2F7BB9, 0xFF57AAD6];
        paintMargins = [0, 0, 0, 0];
    }

    function getIconBitmap(icon, width, height) {
        return icon.getByWidthCeil(::min(width, height) - 4);
    }

    // The gradient pair of a state; pressed goes before hovered, checked buttons use the checked pairs.
    function colorsFor(hovered, pressed, checked) {
        if (checked)
            return pressed ? pressedCheckedColors : (hovered ? hoveredCheckedColors : checkedColors);
        return pressed ? pressedColors : (hovered ? hoveredColors : colors);
    }

    function textColorFor(hovered, pressed, checked) {
        if (checked)
            return pressed ? pressedCheckedTextColor : (hovered ? hoveredCheckedTextColor : checkedTextColor);
        return pressed ? pressedTextColor : (hovered ? hoveredTextColor : textColor);
    }

    function paint(p, width, height, text, hovered, pressed, checkable, checked, iconBitmap, scaleIcon) {
        var iconPos = 2;
        var iconSize = ::min(width, height) - 4;
        var radius = ::max(cornerRadius, 1);

        var pair = colorsFor(hovered, pressed, checked);
        var shader = ::Shader();
        var last = pair.len() - 1;
        foreach (i, c in pair)
            shader.addColor(last > 0 ? i.tofloat() / last : 0.0, c);
        shader.createLinear(0, 0, 0, height);
        p.setShader(shader);
        p.roundRect(0, 0, width, height, radius, radius);
        p.fill();

        p.setStrokeWidth(1);
        p.save();
        p.clipRect(0, 0, width, height / 2.0);
        p.setColor(pressed ? 0x1F000000 : 0x3FFFFFFF);
        p.roundRect(0, 1, width, height - 1, radius, radius);
        p.stroke();
        p.restore();
        p.save();
        p.clipRect(0, height / 2.0, width, height - height / 2.0);
        p.setColor(pressed ? 0x0FFFFFFF : 0x1F000000);
        p.roundRect(0, 0, width, height - 1, radius, radius);
        p.stroke();
        p.restore();

        var textX = 0;
        var textWidth = width;
        if (iconBitmap != null) {
            if (scaleIcon) {
                p.drawBitmapRect(iconBitmap, iconPos, iconPos, iconSize, iconSize);
            } else {
                // One bitmap pixel per device pixel, centred in the icon square.
                var s = ::scaleFactor;
                var pixelsW = iconBitmap.width() * iconBitmap.scale();
                var pixelsH = iconBitmap.height() * iconBitmap.scale();
                p.save();
                p.scale(1.0 / s, 1.0 / s);
                p.drawSprite(iconBitmap, ((iconPos + iconSize / 2.0) * s - pixelsW / 2.0).tointeger(),
                             ((iconPos + iconSize / 2.0) * s - pixelsH / 2.0).tointeger());
                p.restore();
            }
            textX = 2 * iconPos + iconSize;
            textWidth = width - (3 * iconPos + iconSize);
        }
        if (text == null || text == "")
            return;
        p.setColor(textColorFor(hovered, pressed, checked));
        p.setShadow(0, 0, 1, 0x7F000000);
        p.setFont(font);
        p.setTextSize(textSize);
        p.setTextAlign(textAlign);
        p.fillTextRect(text, textX, pressed ? 2 : 1, textWidth, height);
        p.resetShadow();
    }
}

// Menu items are tables or objects with text, enabled, highlight and optionally current, checked and items;
// a null item is a separator.
class MenuStyle extends Style {
    font = "Open Sans"
    fontHighlight = "Open Sans Bold"
    textSize = 10
    textAlign = 0
    backgroundColor = 0xEE000000
    borderColor = 0xFF8E8E8E
    separatorColor = 0x22FFFFFF
    selectedColor = 0xFF3096CF
    textColor = 0xFFB3B3B3
    disabledTextColor = 0xFF636363
    selectedTextColor = 0xFFFFFFFF
    highlightedTextColor = 0xFFFFFFFF
    itemHeight = 20
    separatorHeight = 10
    itemLeftSpace = 22
    fadeInTime = 60
    fadeOutTime = 60
    alpha = 0.95

    constructor() {
        ::Style["constructor"].call(this);
        textAlign = ::Painter.ALIGN_Left;
    }

    static function _field(item, name, fallback) {
        return (name in item) ? item[name] : fallback;
    }

    function _slotHeight(item) {
        return item == null ? separatorHeight : itemHeight;
    }

    function getWidth(items) {
        var normal = ::Style._measuringPainter(font, textSize);
        var bold = ::Style._measuringPainter(fontHighlight, textSize);
        var widest = 0.0;
        foreach (item in items) {
            if (item == null)
                continue;
            var p = ::MenuStyle._field(item, "highlight", false) ? bold : normal;
            widest = ::max(widest, p.textWidth(item.text));
        }
        return (widest + 0.5).tointeger() + 2 * itemHeight + 4;
    }

    function getHeight(items) {
        var h = 2;
        foreach (item in items)
            h += _slotHeight(item);
        return h;
    }

    function getItemIndex(y, items) {
        var top = 0;
        foreach (i, item in items) {
            var h = _slotHeight(item);
            if (y >= top && y < top + h)
                return (item != null && ::MenuStyle._field(item, "enabled", true)) ? i : -1;
            top += h;
        }
        return -1;
    }

    function getItemY(index, items) {
        var y = 0;
        for (var i = 0; i < index && i < items.len(); ++i)
            y += _slotHeight(items[i]);
        return y;
    }

    function _background(p, width, height, isSubMenu, roundTopLeft) {
        if (isSubMenu && !roundTopLeft)
            p.roundRect(2, 2, width - 3, height - 3, 0, 0, 4, 4, 4, 4, 4, 4, 0);
        else
            p.roundRect(2, 2, width - 3, height - 3, 4, 4);
    }

    function _border(p, width, height) {
        p.roundRect(1.5, 1.5, width - 3, height - 3, 5, 5);
    }

    function _tick(p, cx, cy, color) {
        p.setColor(color);
        p.setStrokeWidth(1.5);
        p.moveTo(cx - 4, cy);
        p.lineTo(cx - 1, cy + 3);
        p.lineTo(cx + 4, cy - 4);
        p.stroke();
    }

    function paint(p, width, height, items, itemIndex, isSubMenu, roundTopLeft) {
        p.save();
        _background(p, width, height, isSubMenu, roundTopLeft);
        p.setColor(backgroundColor);
        p.fillPreserve();
        p.clip();

        var y = 0;
        foreach (i, item in items) {
            if (item == null) {
                p.setColor(separatorColor);
                p.rect(1, 1 + y + separatorHeight / 2, width - 2, 1);
                p.fill();
                y += separatorHeight;
                continue;
            }
            var enabled = ::MenuStyle._field(item, "enabled", true);
            var highlight = ::MenuStyle._field(item, "highlight", false);
            var color = textColor;
            if (i == itemIndex && enabled) {
                p.setColor(selectedColor);
                p.rect(1, 1 + y, width - 2, itemHeight);
                p.fill();
                color = selectedTextColor;
            } else if (!enabled) {
                color = disabledTextColor;
            } else if (highlight) {
                color = highlightedTextColor;
            }
            var cx = 1 + itemHeight / 2.0;
            var cy = 1 + y + itemHeight / 2.0;
            if (::MenuStyle._field(item, "current", false))
                _tick(p, cx, cy, color);
            if ("checked" in item) {
                var boxAlpha = ((color >> 24) & 255) / 4;
                p.setColor((boxAlpha << 24) | (color & 0xFFFFFF));
                p.setStrokeWidth(1);
                p.rect(cx - 4.5, cy - 4.5, 9, 9);
                p.stroke();
                if (item.checked)
                    _tick(p, cx, cy, color);
            }
            p.setColor(color);
            p.setFont(highlight ? fontHighlight : font);
            p.setTextSize(textSize);
            p.setTextAlign(textAlign);
            p.fillTextRect(item.text, itemHeight + 2, 1 + y, width - itemHeight - 2, itemHeight);
            if (::MenuStyle._field(item, "items", null) != null) {
                var ax = width - itemHeight / 2.0 + 3;
                p.moveTo(ax, cy);
                p.lineTo(ax - 4, cy - 4);
                p.lineTo(ax - 4, cy + 4);
                p.closePath();
                p.fill();
            }
            y += itemHeight;
        }
        p.restore();

        p.setColor(borderColor);
        p.setStrokeWidth(1);
        _border(p, width, height);
        p.stroke();
    }
}

class MenuStyleSquare extends MenuStyle {
    backgroundColor = 0xFF000000
    fadeInTime = 0
    fadeOutTime = 0
    alpha = 1.0

    function _background(p, width, height, isSubMenu, roundTopLeft) {
        p.rect(0, 0, width, height);
    }

    function _border(p, width, height) {
        p.rect(0.5, 0.5, width - 1, height - 1);
    }
}

class SpinBoxStyle extends Style {
    font = "Open Sans"
    textSize = 11
    textAlign = 0
    bgColor = 0
    hoverBgColor = 0
    handleColor = 0
    hoverHandleColor = 0
    textColor = 0
    paintMargins = null

    constructor() {
        ::Style["constructor"].call(this);
        textAlign = ::Painter.ALIGN_Left;
        bgColor = ::colorFromHSV(200, 0.15, 0.23);
        hoverBgColor = ::colorFromHSV(200, 0.15, 0.33);
        handleColor = ::colorFromHSV(200, 0.15, 0.43);
        hoverHandleColor = ::colorFromHSV(200, 0.15, 0.53);
        textColor = ::colorFromHSV(200, 0.15, 0.9);
        paintMargins = [0, 0, 0, 0];
    }

    // The width of every prefix of the text, from the empty one to the whole text, from one layout of the
    // text (a prefix that ends inside a character has the width before that character).
    function offsets(text) {
        return ::Style._measuringPainter(font, textSize).caretOffsets(text);
    }

    // The shift of centred or right-aligned text that is narrower than the room inside the margins.
    function alignPadding(width, textMargins, offsets) {
        var textWidth = offsets.len() > 0 ? offsets.top() : 0.0;
        var free = width - 2 * textMargins[0] - textWidth;
        if (free <= 0)
            return 0;
        if (textAlign == ::Painter.ALIGN_Center)
            return free / 2.0;
        if (textAlign == ::Painter.ALIGN_Right)
            return free;
        return 0;
    }

    function paint(p, width, height, text, pressed, hovered) {
        var r = height / 2.0;
        p.setColor((pressed || hovered) ? hoverBgColor : bgColor);
        p.roundRect(0, 0, width, height, r, r);
        p.fill();

        p.setColor((pressed || hovered) ? hoverHandleColor : handleColor);
        p.circle(width - r, r, r);
        p.rect(width - 1.25 * height, 0, 0.75 * height, height);
        p.fill();

        var side = height / 3.0;
        var ax = width - r;
        var gap = height / 12.0;
        p.setColor(0xFFC3C5C7);
        p.moveTo(ax - side / 2.0, r - gap);
        p.lineTo(ax + side / 2.0, r - gap);
        p.lineTo(ax, r - gap - side * 0.866);
        p.closePath();
        p.moveTo(ax - side / 2.0, r + gap);
        p.lineTo(ax + side / 2.0, r + gap);
        p.lineTo(ax, r + gap + side * 0.866);
        p.closePath();
        p.fill();

        if (text == null || text == "")
            return;
        p.setColor(textColor);
        p.setFont("Open Sans Semibold");
        p.setTextSize(10);
        p.setTextAlign(::Painter.ALIGN_Center);
        p.fillTextRect(text, r, 2, width - 1.75 * height, height - 2);
    }
}

::labelStyle := LabelStyle();
::menuLabelStyle := MenuLabelStyle();
::buttonStyle := ButtonStyle();
::menuStyle := MenuStyle();
::menuStyleSquare := MenuStyleSquare();
::spinBoxStyle := SpinBoxStyle();
