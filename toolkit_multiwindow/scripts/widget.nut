// The widget base: tree, geometry, anchors, painting and grabs.
//
// A widget is a rectangle in its parent's coordinates (GUI units) with its children painted on top. Some
// widgets are windows (flag 1, see window.nut); every other widget paints into the window that holds it.
// A window's bitmap has (window scale x ::scaleFactor) device pixels per unit.

// Layers of at least this many device pixels are laid down only where no opaque descendant covers them
// (smaller ones cost less to lay down than to look for covers).
::minCoveredLayerArea := 262144

// The scale a new widget starts with: the system's scale when the OS interface is there.
function widgetStartScale()
{
    if (("os" in getroottable()) && ::os != null)
        return ::getSystemScale();
    return 1.0;
}

// A rectangle given as a Rect instance or as an array [x, y, width, height], as an array.
function widgetRectArray(r)
{
    if (typeof r == "array")
        return r;
    return [r.x, r.y, r.width, r.height];
}

// One anchor: the master widget, the master's edge (1 left, 2 right, 4 top, 8 bottom, 16 horizontal
// centre, 32 vertical centre) and a margin in units.
class AnchorSource {
    master = null
    anchor = 0
    margin = 0

    constructor(master, anchor, margin = 0)
    {
        this.master = master;
        this.anchor = anchor;
        this.margin = margin;
    }
}

class Widget extends Object {
    x = 0
    y = 0
    width = 0
    height = 0
    _minWidth = 0
    _maxWidth = 65535
    _minHeight = 0
    _maxHeight = 65535

    parentWidget = null
    childWidgets = null
    topLevel = false

    _visible = true
    _enabled = true
    _alpha = 1.0
    _pressed = 0
    _hovered = false
    _entered = false
    _style = null
    _statusText = null

    paintMargins = [0, 0, 0, 0]
    isCached = true
    // An opaque widget covers its paint extents with opaque colour: its cache is opaque (never cleared),
    // and without a cache its paint promises as much. Layers under it are not laid down where it lies.
    isOpaque = false
    // A flat widget's paint begins with an opaque fill of its extents, on whole units. At a whole device
    // scale, with its extents on whole device pixels and at full alpha, it is opaque and painted straight
    // into the window without a layer (the same pixels; elsewhere its edges are cut in parts, or its alpha
    // is to be laid over the whole, and it keeps its layer).
    isFlat = false
    autoGrabMouse = true
    autoGrabKeyboard = false
    clickOnce = true
    includedInScreenshot = false
    clickOnceState = null
    cacheBitmap = null
    cachePainter = null
    needsPaint = true
    mouseGrabCounter = 0
    keyboardGrabCounter = 0
    hasPressGrab = 0
    blocksMouse = false
    anchorSources = null
    anchoredWidgets = null
    flags = 0
    window = null
    _scale = widgetStartScale()
    widgetDestroyed = false

    // Window members (window.nut).
    windowId = -1
    bitmap = null
    painter = null
    paintRegion = null
    windowMouseX = -1
    windowMouseY = -1
    windowCreated = false
    title = null
    windowX = 0
    windowY = 0
    lastMouseHandlerStack = null
    lastClickPoint = null
    windowHasMouseGrab = 0
    windowHasKeyboardGrab = 0
    dragData = null
    dragWidget = null
    cachedAcceptedDragData = false
    dragDropEnabled = false
    allowSystemDragDrop = false
    systemDragMode = false
    systemDragDropPending = false

    on_show = null
    on_hide = null
    on_xChanged = null
    on_yChanged = null
    on_widthChanged = null
    on_heightChanged = null
    on_positionChanged = null
    on_sizeChanged = null
    on_geometryChanged = null
    on_scaleChanged = null
    on_close = null

    constructor(parentWidget = null, flags = 0, title = null)
    {
        ::Object["constructor"].call(this);
        this.flags = flags;
        if (flags & 256)
            ::modalWidget.push(this);
        if (parentWidget == null && !(flags & 1)) {
            if (::windows.len() == 0)
                this.flags = this.flags | 1;
            else if (0 in ::windows)
                parentWidget = ::windows[0];
        } else if (parentWidget == null && (flags & 1) && (0 in ::windows)) {
            parentWidget = ::windows[0];
        }
        childWidgets = [];
        anchorSources = {};
        anchoredWidgets = [];
        if (this.flags & 1)
            initWindow(title);
        setParentWidget(parentWidget);
    }

    // ---- tree ----

    function setParentWidget(p)
    {
        if (p == parentWidget && (p != null || window != null))
            return;
        var old = parentWidget;
        if (old != null) {
            var i = ::indexOf(this, old.childWidgets);
            if (i >= 0)
                old.childWidgets.remove(i);
            old.update();
        }
        parentWidget = p == null ? null : p.weakref();
        updateWindowReference();
        if (p == null)
            return;
        p.childWidgets.push(this);
        var normal = [];
        var top = [];
        foreach (c in p.childWidgets)
            (c.topLevel ? top : normal).push(c);
        if (top.len() > 0) {
            normal.extend(top);
            p.childWidgets = normal;
        }
        setDragDropEnabled(p.dragDropEnabled, p.allowSystemDragDrop);
        p.update();
    }

    // Sets `window` of this widget and of its non-window descendants to the nearest window above.
    function updateWindowReference()
    {
        if (flags & 1)
            return;
        var w = parentWidget;
        while (w != null && !(w.flags & 1))
            w = w.parentWidget;
        window = w == null ? null : w.weakref();
        foreach (c in childWidgets)
            c.updateWindowReference();
    }

    function destroy()
    {
        if (widgetDestroyed)
            return;
        widgetDestroyed = true;
        if (_hovered)
            internalMouseOut();
        if (_entered)
            internalMouseLeave();
        var i = ::indexOf(this, ::modalWidget);
        while (i >= 0) {
            ::modalWidget.remove(i);
            i = ::indexOf(this, ::modalWidget);
        }
        while (mouseGrabCounter > 0 && releaseMouse())
            ;
        while (keyboardGrabCounter > 0 && releaseKeyboard())
            ;
        foreach (c in clone childWidgets)
            c.destroy();
        this.visible = false;
        this.enabled = false;
        foreach (edge in [1, 2, 4, 8, 16, 32])
            removeAnchor(edge);
        var w = window;
        if (w != null && w.lastMouseHandlerStack != null) {
            i = ::indexOf(this, w.lastMouseHandlerStack);
            if (i >= 0)
                w.lastMouseHandlerStack.resize(i);
        }
        var p = parentWidget;
        if (p != null) {
            i = ::indexOf(this, p.childWidgets);
            if (i >= 0)
                p.childWidgets.remove(i);
        }
        if (flags & 1) {
            if (dragWidget != null)
                dragWidget.destroy();
            ::destroyWindow(windowId);
            if (windowId in ::windows)
                delete ::windows[windowId];
        }
        parentWidget = null;
        painter = null;
        bitmap = null;
        cacheBitmap = null;
        cachePainter = null;
        anchoredWidgets = [];
        ::Object.destroy.call(this);
    }

    function destroyLater()
    {
        this.enabled = false;
        this.visible = false;
        var self = this;
        ::executeLater(function() : (self) { self.destroy(); });
    }

    function close()
    {
        on_close();
        this.visible = false;
        if (flags & 8)
            destroyLater();
    }

    function raise()
    {
        if (flags & 1) {
            ::raiseWindow(windowId);
            return;
        }
        var p = parentWidget;
        if (p == null)
            return;
        var i = ::indexOf(this, p.childWidgets);
        if (i >= 0 && i != p.childWidgets.len() - 1) {
            p.childWidgets.remove(i);
            p.childWidgets.push(this);
            update();
        }
    }

    function raiseRecursive()
    {
        var w = this;
        while (w != null) {
            w.raise();
            if (w.flags & 1)
                break;
            w = w.parentWidget;
        }
    }

    function widgetStack()
    {
        var s = [];
        var w = this;
        while (w != null) {
            s.push(w);
            if (w.flags & 1)
                break;
            w = w.parentWidget;
        }
        s.reverse();
        return s;
    }

    // ---- properties ----

    function visible_changed(...)
    {
        if (flags & 1)
            ::windowVisibleChanged(windowId);
        if (flags & 1)
            update();
        else
            forceUpdate();
        if (_visible)
            on_show();
        else
            on_hide();
    }

    function enabled_changed(...)
    {
        update();
    }

    function alpha_changed(...)
    {
        var a = _alpha < 0 ? 0.0 : (_alpha > 1 ? 1.0 : _alpha);
        if (a != _alpha)
            _alpha = a;
        if (flags & 1)
            ::setWindowAlpha(windowId, _alpha);
        else
            update();
    }

    function pressed_changed(...)
    {
        update();
    }

    function style_changed(...)
    {
        var s = _style;
        if (s != null && ("widgets" in s) && s.widgets != null && ::indexOf(this, s.widgets) < 0) {
            s.widgets.push(this);
            var self = this;
            on_destroy += function() : (s, self) {
                var i = ::indexOf(self, s.widgets);
                if (i >= 0)
                    s.widgets.remove(i);
            };
        }
        update();
    }

    // Whether a status text says something: a non-empty string or an array with a non-empty entry.
    function hasStatusText()
    {
        var t = _statusText;
        if (typeof t == "string")
            return t.len() > 0;
        if (typeof t == "array")
            foreach (e in t)
                if (e != null && e.tostring().len() > 0)
                    return true;
        return false;
    }

    function showStatusText()
    {
        if (::status == null || !hasStatusText())
            return;
        ::status.text = typeof _statusText == "array" ? clone _statusText : _statusText;
    }

    function statusText_changed(...)
    {
        if (_hovered)
            showStatusText();
    }

    function minWidth_changed(...) { setSize(width, height); }
    function maxWidth_changed(...) { setSize(width, height); }
    function minHeight_changed(...) { setSize(width, height); }
    function maxHeight_changed(...) { setSize(width, height); }

    // ---- geometry ----

    function globalX()
    {
        var gx = 0;
        var w = this;
        while (w != null && !(w.flags & 1)) {
            gx += w.x;
            w = w.parentWidget;
        }
        return gx;
    }

    function globalY()
    {
        var gy = 0;
        var w = this;
        while (w != null && !(w.flags & 1)) {
            gy += w.y;
            w = w.parentWidget;
        }
        return gy;
    }

    function translateX(px) { return px - globalX(); }
    function translateY(py) { return py - globalY(); }
    function right() { return x + width; }
    function bottom() { return y + height; }

    function screenX()
    {
        var w = window;
        if (w == null)
            return globalX();
        return ::getWindowScreenX(w.windowId) / ::scaleFactor + globalX();
    }

    function screenY()
    {
        var w = window;
        if (w == null)
            return globalY();
        return ::getWindowScreenY(w.windowId) / ::scaleFactor + globalY();
    }

    function geometry()
    {
        var r = ::Rect();
        r.x = x;
        r.y = y;
        r.width = width;
        r.height = height;
        return r;
    }

    function rect()
    {
        var r = ::Rect();
        r.width = width;
        r.height = height;
        return r;
    }

    function contains(px, py)
    {
        return px >= 0 && py >= 0 && px < width && py < height;
    }

    function setGeometry(nx, ny, nw, nh)
    {
        nx = nx.tointeger();
        ny = ny.tointeger();
        nw = nw.tointeger();
        nh = nh.tointeger();
        if (nw > _maxWidth)
            nw = _maxWidth;
        if (nw < _minWidth)
            nw = _minWidth;
        if (nh > _maxHeight)
            nh = _maxHeight;
        if (nh < _minHeight)
            nh = _minHeight;
        var isWindow = (flags & 1) != 0;
        var xChanged = nx != (isWindow ? windowX : x);
        var yChanged = ny != (isWindow ? windowY : y);
        var widthChanged = nw != width;
        var heightChanged = nh != height;
        var sizeChanged = widthChanged || heightChanged;
        if (!xChanged && !yChanged && !sizeChanged)
            return;
        if (!isWindow && _visible)
            updateRegion(paintRect());
        if (isWindow) {
            windowX = nx;
            windowY = ny;
        } else {
            x = nx;
            y = ny;
        }
        width = nw;
        height = nh;
        if (isWindow && sizeChanged)
            makeWindowBitmap();
        updateAnchoredWidgets();
        if (xChanged)
            on_xChanged();
        if (yChanged)
            on_yChanged();
        if (widthChanged)
            on_widthChanged();
        if (heightChanged)
            on_heightChanged();
        if (xChanged || yChanged)
            on_positionChanged();
        if (sizeChanged)
            on_sizeChanged();
        on_geometryChanged();
        if (isWindow) {
            if (sizeChanged)
                update();
            if (!windowCreated) {
                windowCreated = true;
                ::createWindow(windowId);
                ::setDragDropEnabled(windowId, dragDropEnabled);
            } else {
                ::windowGeometryChanged(windowId);
            }
        } else {
            update(sizeChanged);
        }
    }

    function setPosition(nx, ny) { setGeometry(nx, ny, width, height); }
    function setSize(w, h) { setGeometry((flags & 1) ? windowX : x, (flags & 1) ? windowY : y, w, h); }
    function setX(nx) { setGeometry(nx, (flags & 1) ? windowY : y, width, height); }
    function setY(ny) { setGeometry((flags & 1) ? windowX : x, ny, width, height); }
    function setWidth(w) { setSize(w, height); }
    function setHeight(h) { setSize(width, h); }
    function setRect(r) { setGeometry(r.x, r.y, r.width, r.height); }

    function setGlobalGeometry(gx, gy, w, h)
    {
        var p = parentWidget;
        if ((flags & 1) || p == null)
            setGeometry(gx, gy, w, h);
        else
            setGeometry(gx - p.globalX(), gy - p.globalY(), w, h);
    }

    function setFixedSize(w, h)
    {
        _minWidth = w.tointeger();
        _maxWidth = _minWidth;
        _minHeight = h.tointeger();
        _maxHeight = _minHeight;
        setSize(w, h);
    }

    function setFixedWidth(w)
    {
        _minWidth = w.tointeger();
        _maxWidth = _minWidth;
        setSize(w, height);
    }

    function setFixedHeight(h)
    {
        _minHeight = h.tointeger();
        _maxHeight = _minHeight;
        setSize(width, h);
    }

    function centerOn(other = null)
    {
        if (other == null)
            other = window;
        if (other == null)
            return;
        var dx = (other.width - width) / 2;
        var dy = (other.height - height) / 2;
        if (flags & 1) {
            var ox = (other.flags & 1) ? other.windowX : other.window.windowX + other.globalX();
            var oy = (other.flags & 1) ? other.windowY : other.window.windowY + other.globalY();
            setPosition(ox + dx, oy + dy);
        } else {
            setGlobalGeometry(other.globalX() + dx, other.globalY() + dy, width, height);
        }
    }

    // ---- anchors ----

    // Whether the anchors of w lead, directly or through other masters, to target.
    function anchorsLeadTo(w, target, seen = null)
    {
        if (seen == null)
            seen = [];
        if (::indexOf(w, seen) >= 0)
            return false;
        seen.push(w);
        if (w.anchorSources == null)
            return false;
        foreach (edge, src in w.anchorSources) {
            if (src.master == target)
                return true;
            if (src.master != w && anchorsLeadTo(src.master, target, seen))
                return true;
        }
        return false;
    }

    function removeAnchor(edge)
    {
        if (anchorSources == null || !(edge in anchorSources))
            return;
        var master = anchorSources[edge].master;
        delete anchorSources[edge];
        foreach (e, src in anchorSources)
            if (src.master == master)
                return;
        if (master != null && master.anchoredWidgets != null) {
            var i = ::indexOf(this, master.anchoredWidgets);
            if (i >= 0)
                master.anchoredWidgets.remove(i);
        }
    }

    function anchor(edge, master, masterEdge = 0, margin = 0)
    {
        if (master == null) {
            removeAnchor(edge);
            return;
        }
        if (master != this && anchorsLeadTo(master, this))
            throw "Recursive anchors are not allowed!";
        removeAnchor(edge);
        if (edge == 1 || edge == 2)
            removeAnchor(16);
        else if (edge == 4 || edge == 8)
            removeAnchor(32);
        else if (edge == 16) {
            removeAnchor(1);
            removeAnchor(2);
        } else if (edge == 32) {
            removeAnchor(4);
            removeAnchor(8);
        }
        anchorSources[edge] := ::AnchorSource(master, masterEdge, margin);
        if (::indexOf(this, master.anchoredWidgets) < 0)
            master.anchoredWidgets.push(this);
        updateAnchors();
    }

    function anchorLeft(master, masterEdge = 2, margin = 0) { anchor(1, master, masterEdge, margin); }
    function anchorRight(master, masterEdge = 1, margin = 0) { anchor(2, master, masterEdge, margin); }
    function anchorTop(master, masterEdge = 8, margin = 0) { anchor(4, master, masterEdge, margin); }
    function anchorBottom(master, masterEdge = 4, margin = 0) { anchor(8, master, masterEdge, margin); }
    function anchorHCenter(master, masterEdge = 16, margin = 0) { anchor(16, master, masterEdge, margin); }
    function anchorVCenter(master, masterEdge = 32, margin = 0) { anchor(32, master, masterEdge, margin); }

    function anchorCenter(master, margin = 0)
    {
        anchor(4, master, 4, margin);
        anchor(8, master, 8, -margin);
        anchor(1, master, 1, margin);
        anchor(2, master, 2, -margin);
    }

    function anchorAll(master, margin = 0, left = null, right = null, top = null, bottom = null)
    {
        if (left != null)
            anchor(1, master, left, margin);
        if (right != null)
            anchor(2, master, right, -margin);
        if (top != null)
            anchor(4, master, top, margin);
        if (bottom != null)
            anchor(8, master, bottom, -margin);
    }

    function updateAnchoredWidgets()
    {
        if (anchoredWidgets == null || anchoredWidgets.len() == 0)
            return;
        foreach (w in clone anchoredWidgets)
            if (w != this)
                w.updateAnchors();
    }

    // The target of an edge anchor in window coordinates: the master's edge (start g, size s) plus the
    // margin; current when the master's edge is not one of the three.
    function anchorTarget(src, start, size, near, far, centre, current)
    {
        if (src.anchor == near)
            return start + src.margin;
        if (src.anchor == far)
            return start + size + src.margin;
        if (src.anchor == centre)
            return start + size / 2.0 + src.margin;
        return current;
    }

    // One axis of the anchored geometry: [position, size] in window coordinates.
    function anchorAxis(pos, size, lowEdge, highEdge, centreEdge, horizontal)
    {
        var low = lowEdge in anchorSources ? anchorSources[lowEdge] : null;
        var high = highEdge in anchorSources ? anchorSources[highEdge] : null;
        var centre = centreEdge in anchorSources ? anchorSources[centreEdge] : null;
        if (centre != null) {
            var m = centre.master;
            var g = horizontal ? m.globalX() : m.globalY();
            var s = horizontal ? m.width : m.height;
            if (centre.anchor == centreEdge)
                pos = g + s / 2.0 + centre.margin - size / 2.0;
            else if (centre.anchor == lowEdge)
                pos = g + centre.margin - size / 2.0;
            else if (centre.anchor == highEdge)
                pos = g + s + centre.margin - size / 2.0;
            return [pos, size];
        }
        if (low != null) {
            var m = low.master;
            pos = anchorTarget(low, horizontal ? m.globalX() : m.globalY(), horizontal ? m.width : m.height,
                               lowEdge, highEdge, centreEdge, pos);
        }
        if (high != null) {
            var m = high.master;
            var target = anchorTarget(high, horizontal ? m.globalX() : m.globalY(), horizontal ? m.width : m.height,
                                      lowEdge, highEdge, centreEdge, pos + size);
            if (low != null) {
                size = target - pos;
                if (size < 0) {
                    pos += size;
                    size = -size;
                }
            } else {
                pos = target - size;
            }
        }
        return [pos, size];
    }

    function updateAnchors()
    {
        if (anchorSources == null || anchorSources.len() == 0)
            return;
        var h = anchorAxis(globalX(), width, 1, 2, 16, true);
        var v = anchorAxis(globalY(), height, 4, 8, 32, false);
        setGlobalGeometry(h[0], v[0], h[1], v[1]);
    }

    // ---- lookup ----

    function widgetAt(px, py)
    {
        if (!_visible || !_enabled || !contains(px, py))
            return null;
        var drag = window != null ? window.dragWidget : null;
        for (var i = childWidgets.len() - 1; i >= 0; i -= 1) {
            var c = childWidgets[i];
            if (c == null || (c.flags & 1) || c == drag)
                continue;
            var w = c.widgetAt(px - c.x, py - c.y);
            if (w != null)
                return w;
        }
        return this;
    }

    function globalVisible()
    {
        var w = this;
        while (w != null) {
            if (!w._visible)
                return false;
            if (w.flags & 1)
                break;
            w = w.parentWidget;
        }
        return true;
    }

    // ---- painting ----

    function paint(painter) {}

    function paintExtents()
    {
        var m = paintMargins;
        return [-m[0], -m[1], width + m[0] + m[2], height + m[1] + m[3]];
    }

    function paintRect()
    {
        var e = paintExtents();
        return [x + e[0], y + e[1], e[2], e[3]];
    }

    // The device scale of the window this widget paints into.
    function deviceScale()
    {
        var w = (flags & 1) ? this : window;
        return (w != null ? w._scale : _scale) * ::scaleFactor;
    }

    function update(needsPaint = true)
    {
        if (needsPaint)
            this.needsPaint = true;
        if (_visible)
            updateRegion(paintRect());
    }

    // Repaints the area even when the widget is hidden now (it was shown before).
    function forceUpdate()
    {
        needsPaint = true;
        updateRegion(paintRect());
    }

    function updateRect(r, needsPaint = true)
    {
        if (needsPaint)
            this.needsPaint = true;
        if (_visible) {
            r = ::widgetRectArray(r);
            updateRegion([r[0] + x, r[1] + y, r[2], r[3]]);
        }
    }

    function updateRecursive(needsPaint = true)
    {
        update(needsPaint);
        foreach (c in childWidgets)
            if (!(c.flags & 1))
                c.updateRecursive(needsPaint);
    }

    // Takes a rectangle in this widget's parent's coordinates up to the window's dirty region.
    function updateRegion(r)
    {
        r = ::widgetRectArray(r);
        if (!(flags & 1)) {
            var p = parentWidget;
            if (p == null)
                return;
            if (p.flags & 1)
                p.updateRegion(r);
            else
                p.updateRegion([r[0] + p.x, r[1] + p.y, r[2], r[3]]);
            return;
        }
        if (paintRegion == null || r[2] <= 0 || r[3] <= 0)
            return;
        var s = _scale * ::scaleFactor;
        var left = ::floor(s * r[0]).tointeger();
        var top = ::floor(s * r[1]).tointeger();
        var right = ::ceil(s * (r[0] + r[2])).tointeger();
        var bottom = ::ceil(s * (r[1] + r[3])).tointeger();
        paintRegion.addRect(left, top, right - left, bottom - top);
        var l = ::floor(left / _scale).tointeger();
        var t = ::floor(top / _scale).tointeger();
        ::updateWindow(windowId, l, t, ::ceil(right / _scale).tointeger() - l, ::ceil(bottom / _scale).tointeger() - t);
    }

    // The whole device pixels (s per unit) inside the rectangle (x, y, w, h) of window units, as [left,
    // top, right, bottom] cut by the clip c (the same form). An edge within a small fraction of a pixel
    // of a whole pixel is taken to lie on it, as the rasteriser's fixed point does.
    function wholePixelsInside(s, x, y, w, h, c)
    {
        var l = ::ceil(s * x - 0.001).tointeger();
        var t = ::ceil(s * y - 0.001).tointeger();
        var r = ::floor(s * (x + w) + 0.001).tointeger();
        var b = ::floor(s * (y + h) + 0.001).tointeger();
        return [l > c[0] ? l : c[0], t > c[1] ? t : c[1], r < c[2] ? r : c[2], b < c[3] ? b : c[3]];
    }

    // Adds to region the device pixels that this widget's descendants are sure to paint over entirely
    // once this widget is drawn: those of each visible opaque descendant at full alpha (an opaque cache,
    // or, without a cache, a paint that covers its extents with opaque colour; a flat one on whole pixels)
    // inside the whole pixels of every clip on the way down to it. (ox, oy): this widget's origin in the window; clip: the whole
    // pixels of the clips so far, as [left, top, right, bottom].
    function addOpaqueCover(region, s, ox, oy, clip)
    {
        foreach (c in childWidgets) {
            if (!c._visible || (c.flags & 1) || c._alpha < 1.0 || (!c.isOpaque && !c.isFlat && c.childWidgets.len() == 0))
                continue;
            var cx = ox + c.x, cy = oy + c.y;
            var e = c.paintExtents();
            var inside = wholePixelsInside(s, cx + e[0], cy + e[1], e[2], e[3], clip);
            if (inside[0] >= inside[2] || inside[1] >= inside[3])
                continue;
            if (c.isOpaque || c.flatAt(s, cx + e[0], cy + e[1], e))
                region.addRect(inside[0], inside[1], inside[2] - inside[0], inside[3] - inside[1]);
            else
                c.addOpaqueCover(region, s, cx, cy, inside);
        }
    }

    // The part of this widget's layer (device rectangle dl, dt, pw, ph) that its descendants do not paint
    // over entirely afterwards, as a Region: null when they cover none of it, false when they cover all.
    function layerPartShown(s, dl, dt, pw, ph)
    {
        // The whole pixels of the clips the descendants are drawn through: this widget's paint extents
        // and those of every widget above it in the window.
        var clip = [dl, dt, dl + pw, dt + ph];
        var ox = globalX(), oy = globalY();
        for (var w = this; w != null; w = w.parentWidget) {
            var e = w.paintExtents();
            clip = wholePixelsInside(s, ox + e[0], oy + e[1], e[2], e[3], clip);
            if (w.flags & 1)
                break;
            ox -= w.x;
            oy -= w.y;
        }
        if (clip[0] >= clip[2] || clip[1] >= clip[3])
            return null;
        var cover = ::Region();
        addOpaqueCover(cover, s, globalX(), globalY(), clip);
        if (cover.boundsWidth() == 0)
            return null;
        var shown = ::Region();
        shown.addRect(dl, dt, pw, ph);
        return shown.op(cover, ::Region.OP_Difference) ? shown : false;
    }

    // layerPartShown for the device rectangle (dl, dt)-(dr, db) of window win (s device pixels per
    // unit), looked for only where much of a big area is dirty: null (all of it is shown) otherwise.
    function bigPartShown(win, s, dl, dt, dr, db)
    {
        var pw = dr - dl, ph = db - dt;
        var dirty = win.paintRegion;
        if (pw * ph < ::minCoveredLayerArea || dirty.boundsWidth() <= 0)
            return null;
        var l = dirty.boundsX() > dl ? dirty.boundsX() : dl;
        var t = dirty.boundsY() > dt ? dirty.boundsY() : dt;
        var r = dirty.boundsX() + dirty.boundsWidth() < dr ? dirty.boundsX() + dirty.boundsWidth() : dr;
        var b = dirty.boundsY() + dirty.boundsHeight() < db ? dirty.boundsY() + dirty.boundsHeight() : db;
        if (r <= l || b <= t || (r - l) * (b - t) < ::minCoveredLayerArea)
            return null;
        return layerPartShown(s, dl, dt, pw, ph);
    }

    // Whether this is a flat widget on whole device pixels (s per unit) with paint extents e from (gx, gy)
    // in the window.
    function flatAt(s, gx, gy, e)
    {
        return isFlat && _alpha >= 1.0 && s == ::floor(s) && gx == ::floor(gx) && gy == ::floor(gy)
               && e[2] == ::floor(e[2]) && e[3] == ::floor(e[3]);
    }

    // Whether this widget is painted without a layer as a flat one; its layer goes.
    function paintsStraight(s, gx, gy, e)
    {
        if (!flatAt(s, gx, gy, e))
            return false;
        cacheBitmap = null;
        cachePainter = null;
        return true;
    }

    function internalPaint(painter)
    {
        if (!_visible)
            return;
        var win = (flags & 1) ? this : window;
        if (win == null || win.paintRegion == null)
            return;
        // The device rectangle of the painted area; nothing to do where the window is not dirty.
        var e = paintExtents();
        var s = win._scale * ::scaleFactor;
        var gx = globalX() + e[0];
        var gy = globalY() + e[1];
        var dl = ::floor(gx * s).tointeger();
        var dt = ::floor(gy * s).tointeger();
        var dr = ::ceil((gx + e[2]) * s).tointeger();
        var db = ::ceil((gy + e[3]) * s).tointeger();
        if (!win.paintRegion.intersects(dl, dt, dr - dl, db - dt))
            return;
        painter.save();
        painter.translate(x, y);
        painter.clipRect(e[0], e[1], e[2], e[3]);
        if (!(flags & 1) && _alpha < 1.0)
            painter.setAlpha((_alpha * 255).tointeger());
        if ((flags & 1) && (flags & 64)) {
            painter.save();
            painter.setXferMode(::Painter.XFERMODE_Clear);
            painter.rect(e[0], e[1], e[2], e[3]);
            painter.fill();
            painter.restore();
        }
        var screenshot = ::screenshotPath != null;
        // A see-through widget without a paint of its own (a plain container) draws nothing: no layer
        // to clear and lay over the window, only its children.
        if (!isOpaque && paint == ::Widget.paint) {
            cacheBitmap = null;
            cachePainter = null;
        } else if (isCached && !(screenshot && !includedInScreenshot) && !paintsStraight(s, gx, gy, e)) {
            var pw = dr - dl;
            var ph = db - dt;
            if (pw > 0 && ph > 0) {
                if (cacheBitmap == null || cacheBitmap.width() != pw || cacheBitmap.height() != ph) {
                    cacheBitmap = ::Bitmap();
                    cacheBitmap.init(pw, ph, ::Bitmap.ColorType_ARGB32,
                                     isOpaque ? ::Bitmap.AlphaType_Opaque : ::Bitmap.AlphaType_Premul);
                    cachePainter = ::Painter();
                    cachePainter.init(cacheBitmap);
                    cachePainter.scale(s, s);
                    cachePainter.translate(-e[0], -e[1]);
                    needsPaint = true;
                }
                var ox = gx - dl / s;
                var oy = gy - dt / s;
                if (needsPaint) {
                    if (!isOpaque)
                        cacheBitmap.fillColor(0);
                    cachePainter.save();
                    cachePainter.translate(ox, oy);
                    paint(cachePainter);
                    cachePainter.restore();
                    needsPaint = false;
                }
                // Where much of a big layer is to be laid down, it is laid down only where no opaque
                // descendant paints over it afterwards.
                var shown = screenshot ? null : bigPartShown(win, s, dl, dt, dr, db);
                if (shown == null) {
                    painter.drawBitmapRect(cacheBitmap, e[0] - ox, e[1] - oy, pw / s, ph / s);
                } else if (shown != false) {
                    painter.save();
                    painter.clipRegion(shown);
                    painter.drawBitmapRect(cacheBitmap, e[0] - ox, e[1] - oy, pw / s, ph / s);
                    painter.restore();
                }
            }
        } else if (!screenshot || includedInScreenshot) {
            // An opaque paint over a big area goes only where no opaque descendant paints over it.
            var shown = (screenshot || !(isOpaque || isFlat)) ? null : bigPartShown(win, s, dl, dt, dr, db);
            if (shown != false) {
                painter.save();
                if (shown != null)
                    painter.clipRegion(shown);
                paint(painter);
                painter.restore();
            }
        }
        if (::debugPaint || ::debugGeometry) {
            painter.save();
            painter.setStyle(::Painter.STYLE_Stroke);
            painter.setStrokeWidth(1.0);
            painter.setColor(::debugGeometry ? 0xAAFF0000 : (0xFF000000 | (::rand() & 0xFFFFFF)));
            painter.rect(0.5, 0.5, width - 1, height - 1);
            painter.stroke();
            painter.restore();
        }
        painter.setAlpha(255);
        // By index: a paint handler that changes the tree does not break the walk.
        for (var i = 0; i < childWidgets.len(); i += 1) {
            var c = childWidgets[i];
            if (!(c.flags & 1))
                c.internalPaint(painter);
        }
        painter.restore();
    }

    function setCursor(cursor)
    {
        if (window != null)
            ::setCursor(window.windowId, cursor);
    }

    function setCursorBitmap(b, hotspotX = 0, hotspotY = 0)
    {
        if (window != null)
            ::setCursorImage(window.windowId, b.pixels(), (b.width() * b.scale() + 0.5).tointeger(),
                             (b.height() * b.scale() + 0.5).tointeger(), hotspotX, hotspotY);
    }

    function resetCursor() { setCursor(0); }

    // ---- event handlers (override) ----

    function mouseDown(x, y, button) { return blocksMouse; }
    function mouseDoubleClick(x, y, button) { return mouseDown(x, y, button); }
    function mouseUp(x, y, button) { return blocksMouse; }
    function mouseMove(x, y) { return blocksMouse; }
    function mouseWheel(x, y, dx, dy) { return blocksMouse; }
    function mouseEnter() {}
    function mouseLeave() {}
    function mouseOver() {}
    function mouseOut() {}
    function lostMouseGrab() {}
    function lostKeyboardGrab() {}
    function keyDown(key) {}
    function keyUp(key) {}
    function textInput(text) {}
    function getParameterIndexAt(x, y) { return null; }

    // A handler's answer as taken (true) or refused (false); anything but a bool is `blocksMouse`.
    function handlerTakes(r)
    {
        if (typeof r == "bool")
            return r;
        return blocksMouse ? true : false;
    }

    // ---- mouse dispatch ----

    // kind: 0 press, 1 double click, 2 release, 3 move, 4 wheel.
    function dispatchMouse(kind, px, py, a, b)
    {
        if (!_enabled || !_visible)
            return null;
        // Moves go to the grabber itself; so does the release of a press it took, even when a child
        // opened under the pointer meanwhile (a knob's edit box opened by its double click): the release
        // must give back the press grab, or the widget keeps the mouse.
        var ownRelease = kind == 2 && hasPressGrab > 0;
        if ((kind != 3 && !ownRelease) || !hasMouseGrab()) {
            for (var i = childWidgets.len() - 1; i >= 0; i -= 1) {
                if (i >= childWidgets.len())
                    continue;
                var c = childWidgets[i];
                if (c == null || (c.flags & 1) || !c.contains(px - c.x, py - c.y))
                    continue;
                var r = null;
                var cx = px - c.x;
                var cy = py - c.y;
                switch (kind) {
                case 0: r = c.internalMouseDown(cx, cy, a); break;
                case 1: r = c.internalDoubleClick(cx, cy, a); break;
                case 2: r = c.internalMouseUp(cx, cy, a); break;
                case 3: r = c.internalMouseMove(cx, cy); break;
                case 4: r = c.internalMouseWheel(cx, cy, a, b); break;
                }
                if (r != null)
                    return r;
            }
        }
        if (kind == 0) {
            if (clickOnce && clickOnceState != null && autoGrabMouse)
                return this;
            if (autoGrabKeyboard) {
                if (::keyGrabber.len() > 0)
                    ::keyGrabber.top().releaseKeyboard();
                grabKeyboard();
            }
        }
        if (kind == 0 || kind == 1)
            this.pressed = _pressed | a;
        if (kind == 0 && ::debugColors && (::getModifiers() & 11) == 11) {
            ::DebugColorsWidget(this);
            return this;
        }
        if (kind == 2) {
            // Another button let go while the first is still held: the press goes on, grab and all.
            if (clickOnce && clickOnceState != null && clickOnceState != a && autoGrabMouse)
                return this;
            if (hasPressGrab > 0) {
                hasPressGrab -= 1;
                releaseMouse();
            }
            clickOnceState = null;
        }
        var taken = false;
        switch (kind) {
        case 0: taken = handlerTakes(mouseDown(px, py, a)); break;
        case 1: taken = handlerTakes(mouseDoubleClick(px, py, a)); break;
        case 2: taken = handlerTakes(mouseUp(px, py, a)); break;
        case 3: taken = handlerTakes(mouseMove(px, py)); break;
        case 4: taken = handlerTakes(mouseWheel(px, py, a, b)); break;
        }
        if ((kind == 0 || kind == 1) && taken) {
            if (autoGrabMouse && !widgetDestroyed) {
                grabMouse();
                hasPressGrab += 1;
            }
            if (kind == 0)
                clickOnceState = a;
        }
        if (kind == 2)
            this.pressed = _pressed & ~a;
        return taken ? this : null;
    }

    function internalMouseDown(px, py, button) { return dispatchMouse(0, px, py, button, 0); }
    function internalDoubleClick(px, py, button) { return dispatchMouse(1, px, py, button, 0); }
    function internalMouseUp(px, py, button) { return dispatchMouse(2, px, py, button, 0); }
    function internalMouseMove(px, py) { return dispatchMouse(3, px, py, 0, 0); }
    function internalMouseWheel(px, py, dx, dy) { return dispatchMouse(4, px, py, dx, dy); }

    // ---- hover ----

    function internalMouseEnter()
    {
        mouseEnter();
        this.entered = true;
    }

    function internalMouseLeave()
    {
        mouseLeave();
        this.entered = false;
    }

    function internalMouseOver()
    {
        mouseOver();
        this.hovered = true;
        showStatusText();
    }

    function internalMouseOut()
    {
        mouseOut();
        this.hovered = false;
        if (::status != null && hasStatusText())
            ::status.text = "";
    }

    // ---- grabs ----

    function grabMouse()
    {
        var w = window;
        if (w == null) {
            ::printWarning("grabMouse() called with window == null.");
            return;
        }
        if (w.windowHasMouseGrab == 0 || ::mouseGrabber.len() == 0)
            ::grabMouse(w.windowId);
        w.windowHasMouseGrab += 1;
        mouseGrabCounter += 1;
        ::mouseGrabber.push(this);
    }

    function releaseMouse()
    {
        if (mouseGrabCounter <= 0)
            return false;
        var i = ::lastIndexOf(this, ::mouseGrabber);
        if (i >= 0)
            ::mouseGrabber.remove(i);
        mouseGrabCounter -= 1;
        var w = window;
        if (w != null) {
            if (w.windowHasMouseGrab > 0)
                w.windowHasMouseGrab -= 1;
            if (w.windowHasMouseGrab == 0 || ::mouseGrabber.len() == 0)
                ::releaseMouse(w.windowId);
        }
        if (::mouseGrabber.len() > 0) {
            var tw = ::mouseGrabber.top().window;
            if (tw != null && tw != w)
                ::grabMouse(tw.windowId);
        }
        if (mouseGrabCounter == 0)
            lostMouseGrab();
        return true;
    }

    function grabMouseExclusive()
    {
        for (;;) {
            var other = null;
            for (var i = ::mouseGrabber.len() - 1; i >= 0; i -= 1)
                if (::mouseGrabber[i] != this) {
                    other = ::mouseGrabber[i];
                    break;
                }
            if (other == null)
                break;
            if (!other.releaseMouse())
                ::mouseGrabber.remove(::lastIndexOf(other, ::mouseGrabber));
        }
        grabMouse();
    }

    function hasMouseGrab()
    {
        return ::mouseGrabber.len() > 0 && ::mouseGrabber.top() == this;
    }

    function grabKeyboard()
    {
        var w = window;
        if (w != null) {
            if (w.windowHasKeyboardGrab == 0 || ::keyGrabber.len() == 0)
                ::grabKeyboard(w.windowId);
            w.windowHasKeyboardGrab += 1;
        }
        keyboardGrabCounter += 1;
        ::keyGrabber.push(this);
    }

    function releaseKeyboard()
    {
        if (keyboardGrabCounter <= 0)
            return false;
        var i = ::lastIndexOf(this, ::keyGrabber);
        if (i >= 0)
            ::keyGrabber.remove(i);
        keyboardGrabCounter -= 1;
        var w = window;
        if (w != null) {
            if (w.windowHasKeyboardGrab > 0)
                w.windowHasKeyboardGrab -= 1;
            if (w.windowHasKeyboardGrab == 0 || ::keyGrabber.len() == 0)
                ::releaseKeyboard(w.windowId);
        }
        if (::keyGrabber.len() > 0) {
            var tw = ::keyGrabber.top().window;
            if (tw != null && tw != w)
                ::grabKeyboard(tw.windowId);
        }
        if (keyboardGrabCounter == 0)
            lostKeyboardGrab();
        return true;
    }

    function grabKeyboardExclusive()
    {
        for (;;) {
            var other = null;
            for (var i = ::keyGrabber.len() - 1; i >= 0; i -= 1)
                if (::keyGrabber[i] != this) {
                    other = ::keyGrabber[i];
                    break;
                }
            if (other == null)
                break;
            if (!other.releaseKeyboard())
                ::keyGrabber.remove(::lastIndexOf(other, ::keyGrabber));
        }
        grabKeyboard();
    }

    function hasKeyboardGrab()
    {
        return ::keyGrabber.len() > 0 && ::keyGrabber.top() == this;
    }
}
