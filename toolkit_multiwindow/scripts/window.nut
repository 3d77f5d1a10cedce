// Windows, the host event functions and drag and drop.
//
// The host sees the GUI as numbered windows: it copies their pixels and forwards input to the root
// functions below, which route it to grabbing, modal or hovered widgets. Coordinates from the host are
// divided by ::scaleFactor first; inside, units are GUI units.

::windows := {}
::status := null
::windowIdCounter := 0
::mouseGrabber := []
::mousePressedGlobal := false
::modalWidget := []
::keyGrabber := []
::lastClickTick := -1000
::scaleFactor := 1.0
::debugColors := false
::debugGeometry := false
::debugPaint := false
::screenshotPath := null

// Snaps a coordinate to the device grid of ::scaleFactor.
function ix(v) { return (v * ::scaleFactor).tointeger() / ::scaleFactor; }
function iy(v) { return (v * ::scaleFactor).tointeger() / ::scaleFactor; }

// What a drop or paste of text from outside the GUI means: the table or array it holds as JSON, or else
// {"type": "text", "data": text}. Text that is not JSON is not an error.
function dragDataFromText(text)
{
    if (typeof text != "string")
        return text;
    var node = null;
    try {
        node = ::stringToNode(text);
    } catch (e) {
        node = null;
    }
    if ((typeof node == "table" || typeof node == "array") && node.len() > 0)
        return node;
    return {type = "text", data = text};
}

// ---- window members of Widget ----

Widget.dragEnter := null;
Widget.dragLeave := null;
Widget.dragOver := null;
Widget.dragOut := null;
Widget.dragMove := null;
Widget.dragDrop := null;
Widget.screenshotExclusive := false;

Widget.initWindow := function(title)
{
    windowId = ::windowIdCounter;
    ::windowIdCounter += 1;
    this.title = title != null ? title : "Window " + windowId;
    window = this.weakref();
    paintRegion = ::Region();
    lastMouseHandlerStack = [];
    lastClickPoint = [-1000, -1000, -1000];
    ::windows[windowId] := this;
}

// Makes the window's bitmap and painter again for its size and device scale. premultiplied forces a
// bitmap that can hold transparency.
Widget.makeWindowBitmap := function(premultiplied = false)
{
    var p = _scale * ::scaleFactor;
    var bw = ::ceil(p * width).tointeger();
    var bh = ::ceil(p * height).tointeger();
    bitmap = ::Bitmap();
    bitmap.init(bw, bh, ::Bitmap.ColorType_ARGB32,
                (premultiplied || (flags & 64)) ? ::Bitmap.AlphaType_Premul : ::Bitmap.AlphaType_Opaque);
    painter = ::Painter();
    painter.init(bitmap);
    painter.scale(p, p);
    if (paintRegion != null)
        paintRegion.addRect(0, 0, bw, bh);
}

Widget.scale_changed := function(...)
{
    if (flags & 1)
        makeWindowBitmap();
    foreach (c in childWidgets)
        if (!(c.flags & 1)) {
            c._scale = _scale;
            c.scale_changed();
        }
    on_scaleChanged();
    update();
    if (flags & 1)
        ::windowGeometryChanged(windowId);
}

Widget.windowPaint := function()
{
    if (bitmap == null || painter == null)
        return;
    var shot = ::screenshotPath;
    if (shot != null) {
        makeWindowBitmap(true);
        bitmap.fillColor(0);
    }
    painter.save();
    painter.clipRegion(paintRegion);
    internalPaint(painter);
    painter.restore();
    paintRegion.reset();
    if (shot != null) {
        ::screenshotPath = null;
        var saved = screenshotExclusive ? bitmap.saveToFile(shot, true) : bitmap.saveToFile(shot);
        screenshotExclusive = false;
        if (!saved)
            ::printWarning("Could not write the screenshot \"" + shot + "\".", false);
        makeWindowBitmap();
        updateRecursive();
        return saved;
    }
    return true;
}

// Paints the window of this widget into a PNG file at once (only widgets included in screenshots). Without
// a path a new file "/tmp/screenshot_squirrel_<number>.png" is made; an existing file or link of that name
// is never written through. Returns the path written, or null.
Widget.takeScreenshot := function(path = null)
{
    var w = (flags & 1) ? this : window;
    if (w == null)
        return null;
    var tries = path == null ? 16 : 1;
    for (var i = 0; i < tries; i += 1) {
        ::screenshotPath = path != null ? path : "/tmp/screenshot_squirrel_" + ::rand() + ".png";
        var written = ::screenshotPath;
        w.screenshotExclusive = path == null;
        w.updateRecursive();
        if (w.windowPaint())
            return written;
    }
    return null;
}

Widget.setIncludedInScreenshot := function(value, recursive = false)
{
    includedInScreenshot = value;
    if (recursive)
        foreach (c in childWidgets)
            c.setIncludedInScreenshot(value, true);
}

// ---- routing ----

// The widget that gets a press, move, wheel or release: the topmost mouse grabber, else the topmost modal
// widget, else the window.
Widget.windowEventTarget := function()
{
    if (::mouseGrabber.len() > 0)
        return ::mouseGrabber.top();
    if (::modalWidget.len() > 0)
        return ::modalWidget.top();
    return this;
}

// A window point in the local coordinates of target (which may live in another window).
Widget.windowPointIn := function(target, px, py)
{
    var tw = (target.flags & 1) ? target : target.window;
    if (tw != null && tw != this) {
        px -= ::getWindowScreenX(tw.windowId) / ::scaleFactor - ::getWindowScreenX(windowId) / ::scaleFactor;
        py -= ::getWindowScreenY(tw.windowId) / ::scaleFactor - ::getWindowScreenY(windowId) / ::scaleFactor;
    }
    return [target.translateX(px), target.translateY(py)];
}

Widget.windowMouseDown := function(px, py, button)
{
    ::mousePressedGlobal = true;
    windowMouseX = px;
    windowMouseY = py;
    windowCallMouseEnterLeaveXY(px, py);
    var target = windowEventTarget();
    var p = windowPointIn(target, px, py);
    var last = lastClickPoint;
    var dx = px - last[0];
    var dy = py - last[1];
    var r = null;
    if (button == last[2] && dx <= 5 && dx >= -5 && dy <= 5 && dy >= -5 && ::tickCounter - ::lastClickTick <= 24) {
        ::lastClickTick = -1000;
        lastClickPoint = [-1000, -1000, -1000];
        r = target.internalDoubleClick(p[0], p[1], button);
    } else {
        ::lastClickTick = ::tickCounter;
        lastClickPoint = [px, py, button];
        r = target.internalMouseDown(p[0], p[1], button);
    }
    windowCallMouseEnterLeaveXY(px, py);
    return r != null;
}

Widget.windowMouseUp := function(px, py, button)
{
    ::mousePressedGlobal = false;
    windowMouseX = px;
    windowMouseY = py;
    windowCallMouseEnterLeaveXY(px, py);
    var r = null;
    if (dragData != null) {
        windowGivePressGrabsBack();
        r = internalDragDrop(px, py);
        windowStopDrag();
    } else {
        var target = windowEventTarget();
        var p = windowPointIn(target, px, py);
        r = target.internalMouseUp(p[0], p[1], button);
    }
    windowCallMouseEnterLeaveXY(px, py);
    return r != null;
}

// A release that ends a drag inside the GUI: the widgets that took the press give back their press grabs.
Widget.windowGivePressGrabsBack := function()
{
    if (systemDragMode)
        return;
    foreach (g in clone ::mouseGrabber)
        if (g.hasPressGrab > 0) {
            g.hasPressGrab -= 1;
            g.clickOnceState = null;
            g.releaseMouse();
        }
}

Widget.windowMouseMove := function(px, py)
{
    if (px == windowMouseX && py == windowMouseY)
        return dragData != null ? cachedAcceptedDragData : false;
    windowMouseX = px;
    windowMouseY = py;
    windowCallMouseEnterLeaveXY(px, py);
    if (dragData != null) {
        var accepted = internalDragMove(px, py) != null;
        windowCallMouseEnterLeaveXY(px, py);
        cachedAcceptedDragData = accepted;
        if (dragWidget != null)
            dragWidget.setPosition(px - dragWidget.hotSpotX, py - dragWidget.hotSpotY);
        return accepted;
    }
    var target = windowEventTarget();
    var p = windowPointIn(target, px, py);
    var r = target.internalMouseMove(p[0], p[1]);
    windowCallMouseEnterLeaveXY(px, py);
    return windowId == 0 ? true : r != null;
}

Widget.windowMouseWheel := function(px, py, dx, dy)
{
    windowMouseX = px;
    windowMouseY = py;
    windowCallMouseEnterLeaveXY(px, py);
    var target = windowEventTarget();
    var p = windowPointIn(target, px, py);
    var r = target.internalMouseWheel(p[0], p[1], dx, dy);
    windowCallMouseEnterLeaveXY(px, py);
    return r != null;
}

Widget.windowMouseLeave := function()
{
    windowCallMouseEnterLeave(null);
}

// ---- hover ----

Widget.windowCallMouseEnterLeaveXY := function(px, py)
{
    var w = null;
    if (::mouseGrabber.len() > 0 && dragData == null) {
        var g = ::mouseGrabber.top();
        var p = windowPointIn(g, px, py);
        w = g.widgetAt(p[0], p[1]);
        if (w == null)
            w = g;
    } else {
        w = widgetAt(px, py);
    }
    windowCallMouseEnterLeave(w);
}

Widget.windowCallMouseEnterLeave := function(w)
{
    var old = lastMouseHandlerStack != null ? lastMouseHandlerStack : [];
    var oldTop = old.len() > 0 ? old.top() : null;
    if (w == oldTop)
        return;
    var stack = w != null ? w.widgetStack() : [];
    var drag = dragData != null;
    if (oldTop != null && !oldTop.widgetDestroyed)
        drag ? oldTop.internalDragOut() : oldTop.internalMouseOut();
    for (var i = old.len() - 1; i >= 0; i -= 1) {
        if (i < stack.len() && stack[i] == old[i])
            break;
        if (!old[i].widgetDestroyed)
            drag ? old[i].internalDragLeave() : old[i].internalMouseLeave();
    }
    for (var i = stack.len() - 1; i >= 0; i -= 1) {
        if (i < old.len() && old[i] == stack[i])
            break;
        drag ? stack[i].internalDragEnter() : stack[i].internalMouseEnter();
    }
    if (w != null)
        drag ? w.internalDragOver() : w.internalMouseOver();
    lastMouseHandlerStack = stack;
}

// ---- drag and drop ----

// The data of the drag running in this widget's window.
Widget.currentDragData := function()
{
    var w = (flags & 1) ? this : window;
    return w != null ? w.dragData : null;
}

Widget.internalDragEnter := function() { if (dragEnter != null) dragEnter(currentDragData()); }
Widget.internalDragLeave := function() { if (dragLeave != null) dragLeave(); }
Widget.internalDragOver := function() { if (dragOver != null) dragOver(currentDragData()); }
Widget.internalDragOut := function() { if (dragOut != null) dragOut(); }

// Drag moves and drops go down the tree like mouse events; a widget without the handler refuses.
Widget.dispatchDrag := function(drop, px, py, data)
{
    if (!_enabled || !_visible)
        return null;
    var drag = window != null ? window.dragWidget : null;
    for (var i = childWidgets.len() - 1; i >= 0; i -= 1) {
        if (i >= childWidgets.len())
            continue;
        var c = childWidgets[i];
        if (c == null || (c.flags & 1) || c == drag || !c.contains(px - c.x, py - c.y))
            continue;
        var r = c.dispatchDrag(drop, px - c.x, py - c.y, data);
        if (r != null)
            return r;
    }
    var handler = drop ? dragDrop : dragMove;
    if (handler == null)
        return null;
    return handlerTakes(drop ? dragDrop(px, py, data) : dragMove(px, py, data)) ? this : null;
}

Widget.internalDragMove := function(px, py)
{
    return dispatchDrag(false, px, py, currentDragData());
}

Widget.internalDragDrop := function(px, py, tableData = null)
{
    var r = dispatchDrag(true, px, py, tableData != null ? tableData : currentDragData());
    var w = (flags & 1) ? this : window;
    if (w != null && w.systemDragMode && w.dragData != null)
        w.windowStopDrag();
    return r;
}

// The text a system drag carries for data, and its kind (0 file paths, 1 text).
function dragPayload(data)
{
    if (typeof data == "string")
        return [1, data];
    if (typeof data == "table" && ("type" in data) && data.type == "file" && ("data" in data))
        return [0, data.data.tostring()];
    if (typeof data == "table" || typeof data == "array")
        return [1, ::nodeToString(data, false)];
    return [1, data == null ? "" : data.tostring()];
}

Widget.windowStartDrag := function(px, py, data, b, hotSpotX, hotSpotY, callSystem, allowSystem)
{
    if (allowSystem) {
        var payload = ::dragPayload(data);
        var pixels = null;
        var bw = 0;
        var bh = 0;
        if (b != null) {
            pixels = b.pixels();
            bw = (b.width() * b.scale() + 0.5).tointeger();
            bh = (b.height() * b.scale() + 0.5).tointeger();
        }
        dragData = data;
        systemDragMode = true;
        windowDispatchDragStart(px, py);
        if (callSystem) {
            ::startDrag(windowId, payload[0], payload[1], pixels, bw, bh, hotSpotX, hotSpotY);
            dragData = null;
            systemDragMode = false;
        }
        return;
    }
    if (dragData != null || !::mousePressedGlobal)
        return;
    dragData = data;
    systemDragMode = false;
    if (b != null) {
        dragWidget = ::DragWidget(this, b, hotSpotX, hotSpotY);
        dragWidget.setPosition(px - hotSpotX, py - hotSpotY);
    }
    windowDispatchDragStart(px, py);
    ::grabMouse(windowId);
}

Widget.windowDispatchDragStart := function(px, py)
{
    windowMouseX = px;
    windowMouseY = py;
    windowCallMouseEnterLeaveXY(px, py);
    cachedAcceptedDragData = internalDragMove(px, py) != null;
}

Widget.windowStopDrag := function()
{
    if (dragData == null && !systemDragMode && dragWidget == null)
        return; // no drag: the mouse grabs of the widgets stay as they are
    if (systemDragMode) {
        // Leave and out reach the widgets as drag events while the data is still there.
        windowCallMouseEnterLeave(null);
        dragData = null;
        systemDragMode = false;
        return;
    }
    dragData = null;
    ::releaseMouse(windowId);
    if (dragWidget != null) {
        dragWidget.destroy();
        dragWidget = null;
    }
}

Widget.startDrag := function(px, py, data, b = null, hotSpotX = 0, hotSpotY = 0)
{
    var w = (flags & 1) ? this : window;
    if (w != null)
        w.windowStartDrag(globalX() + px, globalY() + py, data, b, hotSpotX, hotSpotY, true, allowSystemDragDrop);
}

Widget.setDragDropEnabled := function(value, allowSystem = false)
{
    applyDragDropFlags(value, allowSystem);
    var w = (flags & 1) ? this : window;
    if (w == null)
        return;
    if (value)
        w.dragDropEnabled = true;
    if (allowSystem) {
        w.allowSystemDragDrop = true;
        // The system hears of it once, at the next tick, with the window's setting then.
        if (!w.systemDragDropPending) {
            w.systemDragDropPending = true;
            ::executeLater(function() : (w) {
                if (w != null && !w.widgetDestroyed) {
                    w.systemDragDropPending = false;
                    ::setDragDropEnabled(w.windowId, w.dragDropEnabled);
                }
            });
        }
    }
}

Widget.applyDragDropFlags := function(value, allowSystem)
{
    dragDropEnabled = value;
    allowSystemDragDrop = allowSystem;
    foreach (c in childWidgets)
        if (!(c.flags & 1))
            c.applyDragDropFlags(value, allowSystem);
}

// The parameter under a window point: the widget's own answer, else the first parameter whose value
// changes it observes, else -1.
Widget.windowGetParameterIndexAt := function(px, py)
{
    var w = widgetAt(px, py);
    if (w == null)
        return -1;
    var r = w.getParameterIndexAt(w.translateX(px), w.translateY(py));
    if (r != null)
        return r;
    var found = -1;
    foreach (id, list in ::observers) {
        if ((id >> 16) != 2 || (found >= 0 && id >= found))
            continue;
        foreach (entry in list)
            if (entry[0] == w) {
                found = id;
                break;
            }
    }
    return found >= 0 ? found & 0xFFFF : -1;
}

// ---- root functions the host calls ----

function getPixels(id) { var b = ::windows[id].bitmap; return b != null ? b.pixels() : null; }
function getWidth(id) { var b = ::windows[id].bitmap; return b != null ? b.width().tointeger() : 0; }
function getHeight(id) { var b = ::windows[id].bitmap; return b != null ? b.height().tointeger() : 0; }
function getBytesPerRow(id) { return 4 * ::getWidth(id); }
function getMinWidth(id) { var w = ::windows[id]; return w._minWidth * w._scale * ::scaleFactor; }
function getMinHeight(id) { var w = ::windows[id]; return w._minHeight * w._scale * ::scaleFactor; }
function getMaxWidth(id) { var w = ::windows[id]; return w._maxWidth * w._scale * ::scaleFactor; }
function getMaxHeight(id) { var w = ::windows[id]; return w._maxHeight * w._scale * ::scaleFactor; }
function getWindowX(id) { return ::windows[id].windowX * ::scaleFactor; }
function getWindowY(id) { return ::windows[id].windowY * ::scaleFactor; }
function isWindowVisible(id) { return ::windows[id]._visible; }
function paint(id) { ::windows[id].windowPaint(); }

function mouseDown(id, x, y, button)
{
    return ::windows[id].windowMouseDown(x / ::scaleFactor, y / ::scaleFactor, button);
}

function mouseUp(id, x, y, button)
{
    return ::windows[id].windowMouseUp(x / ::scaleFactor, y / ::scaleFactor, button);
}

function mouseMove(id, x, y)
{
    return ::windows[id].windowMouseMove(x / ::scaleFactor, y / ::scaleFactor);
}

function mouseWheel(id, x, y, dx, dy)
{
    return ::windows[id].windowMouseWheel(x / ::scaleFactor, y / ::scaleFactor, dx, dy);
}

function mouseLeave(id) { ::windows[id].windowMouseLeave(); }

// Keys go to the topmost keyboard grabber, whatever the window.
function keyEventResult(r) { return typeof r == "bool" ? r : (r ? true : false); }

function keyDown(id, key)
{
    ::windows[id];
    return ::keyGrabber.len() > 0 ? ::keyEventResult(::keyGrabber.top().keyDown(key)) : false;
}

function keyUp(id, key)
{
    ::windows[id];
    return ::keyGrabber.len() > 0 ? ::keyEventResult(::keyGrabber.top().keyUp(key)) : false;
}

function textInput(id, text)
{
    ::windows[id];
    return ::keyGrabber.len() > 0 ? ::keyEventResult(::keyGrabber.top().textInput(text)) : false;
}

function getDragDropEnabled(id) { return ::windows[id].dragDropEnabled; }

function dragEnter(id, x, y, type, data)
{
    var w = ::windows[id];
    w.windowStartDrag(x / ::scaleFactor, y / ::scaleFactor, ::dragDataFromText(data), null, 0, 0, false,
                      w.allowSystemDragDrop);
    return true;
}

function dragMove(id, x, y) { return ::windows[id].windowMouseMove(x / ::scaleFactor, y / ::scaleFactor); }

function dragLeave(id)
{
    ::windows[id].windowStopDrag();
    return true;
}

function dragDrop(id, x, y, type, data)
{
    var w = ::windows[id];
    var d = ::dragDataFromText(data);
    w.dragData = d;
    w.systemDragMode = true;
    var r = w.internalDragDrop(x / ::scaleFactor, y / ::scaleFactor, d);
    if (w.dragData != null)
        w.windowStopDrag();
    return r != null;
}

function getParameterIndexAt(id, x, y)
{
    return ::windows[id].windowGetParameterIndexAt(x / ::scaleFactor, y / ::scaleFactor);
}

function windowDestroyed(id) { ::windows[id].destroy(); }
function closeWindow(id) { ::windows[id].close(); }

function getWindowIds()
{
    var ids = [];
    foreach (id, w in ::windows)
        ids.push(id);
    ids.sort();
    return ids;
}

function getParentWindowId(id)
{
    var p = ::windows[id].parentWidget;
    if (p == null)
        return -1;
    var w = (p.flags & 1) ? p : p.window;
    return w != null ? w.windowId : -1;
}

function getWindowFlags(id) { return ::windows[id].flags; }
function getWindowTitle(id) { return ::windows[id].title; }
function getWindowAlpha(id) { return ::windows[id]._alpha; }

function setWindowGeometry(id, x, y, width, height)
{
    var sf = ::scaleFactor;
    ::windows[id].setGeometry(x / sf, y / sf, width / sf, height / sf);
}

function setWindowScale(id, scale) { ::windows[id].scale = scale; }

function setScaleFactor(f)
{
    ::scaleFactor = f;
    foreach (id, w in ::windows)
        w.scale_changed();
}

// ---- small widgets of the window machinery ----

// The picture that follows the pointer during a drag inside the GUI. The bitmap holds device pixels.
class DragWidget extends Widget {
    hotSpotX = 0
    hotSpotY = 0

    constructor(parentWidget, b, hotSpotX = 0, hotSpotY = 0)
    {
        ::Widget["constructor"].call(this, parentWidget);
        bitmap = b;
        this.hotSpotX = hotSpotX;
        this.hotSpotY = hotSpotY;
        isCached = false;
        topLevel = true;
        raise();
        var p = deviceScale();
        setSize(b.width() * b.scale() / p, b.height() * b.scale() / p);
    }

    function paint(painter)
    {
        var p = deviceScale();
        painter.save();
        painter.scale(1.0 / (p * bitmap.scale()), 1.0 / (p * bitmap.scale()));
        painter.drawBitmap(bitmap, 0, 0);
        painter.restore();
    }
}

// A fading copy of what the window showed under a rectangle, left over changed content.
class FadeOut extends Widget {
    factor = 0.7

    constructor(parentWidget, x, y, width, height, factor = 0.7)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.factor = factor;
        if (width <= 0 || height <= 0) {
            var self = this;
            ::executeLater(function() : (self) { self.destroy(); });
            return;
        }
        this.enabled = false;
        isCached = false;
        setGeometry(x, y, width, height);
        var win = window;
        if (win != null && win.bitmap != null) {
            var p = deviceScale();
            var dl = ::floor(globalX() * p).tointeger();
            var dt = ::floor(globalY() * p).tointeger();
            bitmap = ::Bitmap();
            bitmap.init(::ceil((globalX() + this.width) * p).tointeger() - dl,
                        ::ceil((globalY() + this.height) * p).tointeger() - dt, ::Bitmap.ColorType_ARGB32,
                        ::Bitmap.AlphaType_Opaque);
            var copier = ::Painter();
            copier.init(bitmap);
            copier.drawBitmap(win.bitmap, -dl, -dt);
        }
        enableTick();
    }

    function tick()
    {
        this.alpha = _alpha * factor;
        if (_alpha <= 1.0 / 256)
            destroy();
    }

    function paint(painter)
    {
        if (bitmap == null)
            return;
        var p = deviceScale();
        var ox = globalX() - ::floor(globalX() * p) / p;
        var oy = globalY() - ::floor(globalY() * p) / p;
        painter.save();
        painter.translate(-ox, -oy);
        painter.scale(1.0 / p, 1.0 / p);
        painter.drawBitmap(bitmap, 0, 0);
        painter.restore();
    }
}

// A window for tuning a widget's colours by hue, saturation, value and alpha, opened by a press with
// ::debugColors on and Shift, Control and modifier bit 2 held. Closing it prints the colours as script.
class DebugColorsWidget extends Widget {
    target = null
    names = null
    labels = null
    spins = null
    h = null
    s = null
    v = null
    a = null
    spinBoxWidth = 60
    rowHeight = 16
    spacing = 4

    constructor(target)
    {
        ::Widget["constructor"].call(this, null, 1 | 2 | 8, "DebugColorsWidget");
        this.target = target;
        names = [];
        foreach (k, value in target.getclass())
            if (typeof k == "string" && k.len() >= 6 && k[0] == '_' && typeof target[k] == "integer"
                && k.slice(1).tolower().find("color") != null)
                names.push(k.slice(1));
        names.sort();
        labels = [];
        spins = [];
        h = [];
        s = [];
        v = [];
        a = [];
        var measure = ::Painter();
        measure.setTextSize(11);
        var labelWidth = 0;
        foreach (name in names) {
            var w = ::ceil(measure.textWidth(name)).tointeger() + 4;
            if (w > labelWidth)
                labelWidth = w;
        }
        for (var i = 0; i < names.len(); i += 1) {
            var c = target["_" + names[i]];
            var hsv = ::Hsv.fromColor(c);
            h.push(hsv.h);
            s.push(hsv.s);
            v.push(hsv.v);
            a.push(((c >> 24) & 255) / 255.0);
            var y = spacing + i * (rowHeight + spacing);
            var label = ::Label(this);
            label.text = names[i];
            label.textAlign = 2 | 128;
            label.setGeometry(spacing, y, labelWidth, rowHeight);
            labels.push(label);
            var row = [];
            var ranges = [[360.0, "%.1f"], [1.0, "%.3f"], [1.0, "%.3f"], [255.0, "%.0f"]];
            var values = [h[i] / 360.0, s[i], v[i], a[i]];
            for (var j = 0; j < 4; j += 1) {
                var spin = ::ParamSpin(this);
                ::debugColorSpinHooks(spin, ranges[j][0], ranges[j][1]);
                spin.setGeometry(2 * spacing + labelWidth + j * (spinBoxWidth + spacing), y, spinBoxWidth, rowHeight);
                spin.value = values[j];
                var self = this;
                var index = i;
                var part = j;
                spin.on_valueChanged += function(...) : (self, index, part) { self.edited(index, part); };
                row.push(spin);
            }
            spins.push(row);
        }
        var self = this;
        on_close += function(...) : (self) { self.printColors(); };
        setGeometry(target.screenX() + target.width, target.screenY() + target.height,
                    6 * spacing + labelWidth + 4 * spinBoxWidth, spacing + names.len() * (rowHeight + spacing));
    }

    // A spin of row i changed: the row's colour goes to the target; a hue edited with modifier bit 2 held
    // goes to every row.
    function edited(i, part)
    {
        var row = spins[i];
        h[i] = row[0].value * 360.0;
        s[i] = row[1].value;
        v[i] = row[2].value;
        a[i] = row[3].value;
        target[names[i]] = ::Hsv(h[i], s[i], v[i]).toColor(a[i]);
        if (part == 0 && (::getModifiers() & 2))
            for (var k = 0; k < spins.len(); k += 1)
                if (k != i && spins[k][0].value != row[0].value)
                    spins[k][0].value = row[0].value;
    }

    function printColors()
    {
        var text = "\n";
        for (var i = 0; i < names.len(); i += 1)
            text += names[i] + " = ::Hsv(" + h[i] + ", " + s[i] + ", " + v[i] + ").toColor(" + (a[i] < 1 ? a[i] : "")
                    + ");\n";
        ::print(text + "\n");
    }

    function paint(p)
    {
        p.setColor(0xFF000000);
        p.rect(0, 0, width, height);
        p.fill();
    }
}

// Makes a spin box of the colour editor show and edit its value 0..1 as 0..range with the number format.
function debugColorSpinHooks(spin, range, numberFormat)
{
    var show = function(value) : (range, numberFormat) { return ::format(numberFormat, value * range); };
    spin.onDisplayStringFromValue = show;
    spin.onEditStringFromValue = show;
    spin.onValueFromEditString = function(text) : (range) {
        try {
            return text.tofloat() / range;
        } catch (e) {
            return this.value; // not a number: the value stays
        }
    };
}
