// ScrollArea: shows part of a larger content widget, with a horizontal and a vertical ScrollBar that
// appear only when the content is larger than the area. Content smaller than the area is aligned by
// `align` (1 left, 2 right, 32 top, 64 bottom; centred otherwise).

class ScrollArea extends Widget {
    _widget = null;
    _backgroundColor = 0;
    align = 132;
    _roundRadius = 0;
    paddingTop = 0;
    paddingLeft = 0;
    horizontalScrollBar = null;
    verticalScrollBar = null;
    updateGeometry = null;  // the layout, bound to this area

    static barThickness = 10;

    constructor(parentWidget, widget = null, flags = 0, title = "") {
        ::Widget["constructor"](parentWidget, flags, title == "" ? null : title);
        isCached = false;
        updateGeometry = layout.bindenv(this);
        horizontalScrollBar = ::ScrollBar(this);
        horizontalScrollBar.setGeometry(0, 0, 2 * barThickness, barThickness);
        horizontalScrollBar.on_valueChanged += function() {
            if (_widget != null)
                _widget.setX(-horizontalScrollBar.value);
        }.bindenv(this);
        verticalScrollBar = ::ScrollBar(this);
        verticalScrollBar.setGeometry(0, 0, barThickness, 2 * barThickness);
        verticalScrollBar.on_valueChanged += function() {
            if (_widget != null)
                _widget.setY(-verticalScrollBar.value);
        }.bindenv(this);
        on_sizeChanged += updateGeometry;
        if (widget != null)
            this.widget = widget;
        else
            layout();
    }

    function set_widget(w) {
        if (_widget == w)
            return _widget;
        if (_widget != null)
            disconnect(_widget.on_sizeChanged, updateGeometry);
        _widget = w;
        if (w != null) {
            w.setParentWidget(this);
            horizontalScrollBar.raise();
            verticalScrollBar.raise();
            connect(w.on_sizeChanged, updateGeometry);
        }
        layout();
        return _widget;
    }

    function backgroundColor_changed() { update(); }
    function roundRadius_changed() { update(); }

    function layout() {
        var h = horizontalScrollBar;
        var v = verticalScrollBar;
        if (_widget == null) {
            h.visible = false;
            v.visible = false;
            return;
        }
        var needH = _widget.width > width;
        var needV = _widget.height > height;
        var t = barThickness;

        if (needH) {
            h.setGeometry(0, height - t, width - (needV ? t : 0), t);
            h.setRange(0, _widget.width, width);
            h.visible = true;
            _widget.setX(-h.value);
        } else {
            h.visible = false;
            h.setRange(0, 1, 1);
            if (align & 1)
                _widget.setX(paddingLeft);
            else if (align & 2)
                _widget.setX(width - _widget.width);
            else
                _widget.setX(((width - _widget.width) / 2).tointeger());
        }

        if (needV) {
            v.setGeometry(width - t, 0, t, height - (needH ? t : 0));
            v.setRange(0, _widget.height, height);
            v.visible = true;
            _widget.setY(-v.value);
        } else {
            v.visible = false;
            v.setRange(0, 1, 1);
            if (align & 32)
                _widget.setY(paddingTop);
            else if (align & 64)
                _widget.setY(height - _widget.height);
            else
                _widget.setY(((height - _widget.height) / 2).tointeger());
        }
    }

    // Scrolls so that the content point (x, y) is at the top left, as far as the content allows.
    function scrollToPosition(x, y) {
        if (horizontalScrollBar.visible)
            horizontalScrollBar.value = x;
        if (verticalScrollBar.visible)
            verticalScrollBar.value = y;
    }

    // Scrolls only along the axes on which the content point lies outside the visible part.
    function ensureVisible(x, y) {
        var h = horizontalScrollBar;
        var v = verticalScrollBar;
        var sx = h.visible ? h.value : 0;
        var sy = v.visible ? v.value : 0;
        var outsideX = x < sx || x >= sx + (h.visible ? h.step : width);
        var outsideY = y < sy || y >= sy + (v.visible ? v.step : height);
        if (outsideX || outsideY)
            scrollToPosition(outsideX ? x : sx, outsideY ? y : sy);
    }

    function mouseWheel(x, y, dx, dy) {
        if (horizontalScrollBar.visible)
            horizontalScrollBar.value = horizontalScrollBar.value - 15 * dx;
        if (verticalScrollBar.visible)
            verticalScrollBar.value = verticalScrollBar.value - 15 * dy;
        return false;
    }

    function paint(p) {
        if (((_backgroundColor >> 24) & 255) == 0)
            return;
        p.setColor(_backgroundColor);
        if (_roundRadius > 0)
            p.roundRect(0, 0, width, height, _roundRadius, _roundRadius);
        else
            p.rect(0, 0, width, height);
        p.fill();
    }
}
