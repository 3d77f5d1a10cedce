// Multi-column list: a header whose column borders can be dragged, rows of cell widgets, scroll bars.
//
// ListWidget
//   headerViewport -> ListWidgetHeader (ListWidgetHeaderLabel per column)
//   viewport       -> ListWidgetContent (ListWidgetItem per row, one cell widget per column)
//   verticalScrollBar, horizontalScrollBar (over the viewport's right and bottom edges)
// Column widths live in the header labels; the rows' cells copy them.

// One row: its cells laid side by side; as wide as their sum and as tall as the tallest.
class ListWidgetItem extends Widget {
    _columnWidgets = null
    data = null
    on_press = null
    on_click = null
    on_doubleClick = null

    constructor(parentWidget = null, columnWidgets = null) {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        _columnWidgets = []
        if (columnWidgets != null) this.columnWidgets = columnWidgets
    }

    function columnWidgets_changed() {
        foreach (w in _columnWidgets) w.setParentWidget(this)
        layoutColumns()
    }

    function layoutColumns() {
        var x = 0, h = 0
        foreach (w in _columnWidgets) {
            w.setPosition(x, 0)
            x += w.width
            if (w.height > h) h = w.height
        }
        setSize(x, h)
    }

    function setCellWidth(index, w) {
        if (index < 0 || index >= _columnWidgets.len()) return
        _columnWidgets[index].setWidth(w)
        layoutColumns()
    }

    function mouseDown(x, y, button) {
        on_press(x, y, button)
        return true
    }

    function mouseDoubleClick(x, y, button) {
        on_press(x, y, button)
        on_doubleClick(x, y, button)
        return true
    }

    function mouseUp(x, y, button) {
        if ((this.pressed & button) != 0 && contains(x, y)) on_click(x, y, button)
        return true
    }
}

// The rows, stacked top to bottom; painted by the list that owns it.
class ListWidgetContent extends Widget {
    _items = null
    _currentItem = null
    currentIndex = -1
    defaultColumnWidth = 100
    listWidget = null
    hadRows = false
    pressHandlers = null
    on_currentChanged = null

    constructor(parentWidget = null) {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        _items = []
        pressHandlers = {}
    }

    function items_changed() {
        foreach (row in _items) {
            row.setParentWidget(this)
            if (!(row in pressHandlers)) {
                pressHandlers[row] := makePressHandler(row)
                connect(row.on_press, pressHandlers[row])
            }
        }
        if (!hadRows && _items.len() > 0) {
            hadRows = true
            var first = _items[0]
            for (var c = 0; c < first.columnWidgets.len(); c++) setColumnWidth(c, defaultColumnWidth)
        }
        stackRows()
        foreach (row, handler in clone pressHandlers) {
            if (::indexOf(row, _items) < 0) {
                disconnect(row.on_press, handler)
                delete pressHandlers[row]
            }
        }
        if (_currentItem != null && ::indexOf(_currentItem, _items) < 0) {
            currentIndex = -1
            this.currentItem = null
        }
        update()
    }

    function makePressHandler(row) {
        return function(x, y, button) : (row) {
            currentIndex = ::indexOf(row, _items)
            this.currentItem = row
        }.bindenv(this)
    }

    function currentItem_changed() {
        on_currentChanged()
        update()
    }

    function stackRows() {
        var y = 0
        foreach (row in _items) {
            row.setPosition(0, y)
            y += row.height
        }
        setSize(_items.len() > 0 ? _items[0].width : width, y)
    }

    function setColumnWidth(index, w) {
        foreach (row in _items) row.setCellWidth(index, w)
        if (_items.len() > 0) setWidth(_items[0].width)
    }

    function paint(p) {
        if (listWidget != null) listWidget.paintContent(p)
    }
}

// Header cell: grey with a light top-left and a dark bottom-right edge.
class ListWidgetHeaderLabel extends Label {
    constructor(text, parentWidget = null) {
        ::Label["constructor"].call(this, text, parentWidget)
        this.padding = 4
        this.backgroundColor = 0xFF999999
        this.textColor = 0xFF000000
        this.hasShadow = false
        setOptimalSize()
    }

    function paint(p) {
        ::Label.paint.call(this, p)
        p.setStrokeWidth(1)
        p.setColor(0x44FFFFFF)
        p.line(0, 0.5, width, 0.5)
        p.line(0.5, 0, 0.5, height)
        p.stroke()
        p.setColor(0x44000000)
        p.line(width - 0.5, 0, width - 0.5, height)
        p.line(0, height - 0.5, width, height - 0.5)
        p.stroke()
    }
}

// Row cell text: black, no elision.
class ListWidgetLabel extends Label {
    constructor(text, parentWidget = null) {
        ::Label["constructor"].call(this, text, parentWidget)
        this.padding = 4
        this.textColor = 0xFF000000
        this.elide = false
        this.hasShadow = false
        setOptimalSize()
    }
}

// The column labels side by side; a press near a column's right border drags that border.
class ListWidgetHeader extends Widget {
    _columnWidgets = null
    _minColumnWidth = 15
    on_columnWidthChanged = null
    viewPort = null
    dragIndex = -1
    pressOffset = 0
    lastColumnWidth = 0
    defaultColumnWidth = 100
    pendingDragX = null
    hadColumns = false
    cursorShown = false

    static borderReach = 2
    static resizeCursor = 13

    constructor(parentWidget = null) {
        ::Widget["constructor"].call(this, parentWidget)
        _columnWidgets = []
        enableTick()
    }

    function columnWidgets_changed() {
        var first = !hadColumns && _columnWidgets.len() > 0
        if (first) hadColumns = true
        foreach (i, label in _columnWidgets) {
            label.setParentWidget(this)
            if (first) label.setWidth(defaultColumnWidth)
            label.on_widthChanged += makeWidthHandler(i)
            label.on_heightChanged += layoutColumns.bindenv(this)
        }
        layoutColumns()
    }

    function makeWidthHandler(index) {
        return function() : (index) {
            layoutColumns()
            on_columnWidthChanged(index)
        }.bindenv(this)
    }

    function minColumnWidth_changed() {
        foreach (label in _columnWidgets) {
            if (label.width < _minColumnWidth) label.setWidth(_minColumnWidth)
        }
    }

    function layoutColumns() {
        var x = 0, h = 0
        foreach (label in _columnWidgets) if (label.height > h) h = label.height
        foreach (label in _columnWidgets) {
            label.setGeometry(x, 0, label.width, h)
            x += label.width
        }
        setSize(x, h)
    }

    function columnRight(index) {
        var c = _columnWidgets[index]
        return c.x + c.width
    }

    function borderAt(x) {
        for (var i = 0; i < _columnWidgets.len(); i++) {
            var d = x - columnRight(i)
            if (d >= -borderReach && d <= borderReach) return i
        }
        return -1
    }

    function mouseDown(x, y, button) {
        if (button != 1) return false
        var index = borderAt(x)
        if (index < 0) return false
        dragIndex = index
        pressOffset = x - columnRight(index)
        pendingDragX = null
        return true
    }

    function mouseMove(x, y) {
        if (dragIndex >= 0) {
            pendingDragX = x
            return true
        }
        if (borderAt(x) >= 0) {
            setCursor(resizeCursor)
            cursorShown = true
        } else if (cursorShown) {
            resetCursor()
            cursorShown = false
        }
        return false
    }

    function mouseUp(x, y, button) {
        if (dragIndex < 0) return false
        if (pendingDragX != null) applyDrag()
        dragIndex = -1
        resetCursor()
        cursorShown = false
        return true
    }

    function mouseLeave() {
        if (dragIndex < 0 && cursorShown) {
            resetCursor()
            cursorShown = false
        }
    }

    function tick() {
        if (dragIndex >= 0 && pendingDragX != null) applyDrag()
    }

    function applyDrag() {
        var x = pendingDragX
        pendingDragX = null
        var label = _columnWidgets[dragIndex]
        var w = ::max(_minColumnWidth, x - pressOffset - label.x)
        var last = _columnWidgets.len() - 1
        if (dragIndex == last) lastColumnWidth = w
        label.setWidth(w)
        fillViewport()
    }

    // The last column takes whatever the other columns leave of the viewport (never less than its own width).
    function fillViewport() {
        var last = _columnWidgets.len() - 1
        if (last < 0 || viewPort == null) return
        var before = 0
        for (var i = 0; i < last; i++) before += _columnWidgets[i].width
        if (before + lastColumnWidth < viewPort.width) _columnWidgets[last].setWidth(viewPort.width - before)
        else _columnWidgets[last].setWidth(::max(_minColumnWidth, lastColumnWidth))
    }
}

class ListWidget extends Widget {
    content = null
    header = null
    verticalScrollBar = null
    horizontalScrollBar = null
    viewport = null
    headerViewport = null
    on_currentItemChanged = null
    backgroundColor = 0xFFFFFFFF
    borderColor = 0xFF000000
    rowColors = [0, 0x12000000]
    selectedColors = [0x6657AAD6, 0x662F7BB9]

    static barSize = 10
    static wheelStep = 15

    constructor(headers = null, rows = null, parentWidget = null) {
        ::Widget["constructor"].call(this, parentWidget)

        headerViewport = ::Widget(this)
        viewport = ::Widget(this)
        header = ::ListWidgetHeader(headerViewport)
        header.viewPort = viewport
        content = ::ListWidgetContent(viewport)
        content.listWidget = this
        verticalScrollBar = ::ScrollBar(this)
        horizontalScrollBar = ::ScrollBar(this)

        headerViewport.anchorLeft(this, 1, 1)
        headerViewport.anchorRight(this, 2, -1)
        headerViewport.anchorTop(this, 4, 1)
        viewport.anchorLeft(this, 1, 1)
        viewport.anchorRight(this, 2, -1)
        viewport.anchorTop(headerViewport, 8, 0)
        viewport.anchorBottom(this, 8, -1)
        verticalScrollBar.setWidth(barSize)
        verticalScrollBar.anchorRight(viewport, 2, 0)
        verticalScrollBar.anchorTop(viewport, 4, 0)
        verticalScrollBar.anchorBottom(viewport, 8, 0)
        horizontalScrollBar.setHeight(barSize)
        horizontalScrollBar.anchorLeft(viewport, 1, 0)
        horizontalScrollBar.anchorRight(viewport, 2, 0)
        horizontalScrollBar.anchorBottom(viewport, 8, 0)

        header.on_heightChanged += function() { headerViewport.setHeight(header.height) }.bindenv(this)
        header.on_widthChanged += function() {
            fitColumns()
            updateScrollBars()
        }.bindenv(this)
        header.on_columnWidthChanged += copyColumnWidth.bindenv(this)
        headerViewport.on_widthChanged += fitColumns.bindenv(this)
        viewport.on_sizeChanged += function() {
            fitColumns()
            updateScrollBars()
        }.bindenv(this)
        content.on_sizeChanged += updateScrollBars.bindenv(this)
        content.on_currentChanged += function() { on_currentItemChanged() }.bindenv(this)
        verticalScrollBar.on_valueChanged += scrolled.bindenv(this)
        horizontalScrollBar.on_valueChanged += scrolled.bindenv(this)

        if (headers != null) {
            var labels = []
            foreach (h in headers) labels.push(typeof h == "string" ? ::ListWidgetHeaderLabel(h) : h)
            header.columnWidgets = labels
            headerViewport.setHeight(header.height)
        }
        if (rows != null) content.items = buildRows(rows)
        for (var i = 0; i < header.columnWidgets.len(); i++) setColumnWidth(i, 100)
        layoutContent()
    }

    function buildRows(rows) {
        var result = []
        foreach (r in rows) {
            if (typeof r == "array") {
                var cells = []
                foreach (c in r) cells.push(typeof c == "string" ? ::ListWidgetLabel(c) : c)
                result.push(::ListWidgetItem(null, cells))
            } else {
                result.push(r)
            }
        }
        return result
    }

    function currentIndex() { return content.currentIndex }
    function currentItem() { return content.currentItem }

    function clearItems() {
        var old = content.items
        content.currentIndex = -1
        content.items = []
        foreach (row in old) row.destroy()
        update()
    }

    function setItems(rows) {
        clearItems()
        content.items = buildRows(rows)
        layoutContent()
    }

    function getItem(row, column) {
        var items = content.items
        if (row < 0 || row >= items.len()) return null
        var cells = items[row].columnWidgets
        if (column < 0 || column >= cells.len()) return null
        return cells[column]
    }

    function setColumnWidth(index, w) {
        var labels = header.columnWidgets
        if (index < 0 || index >= labels.len()) return
        if (index == labels.len() - 1) header.lastColumnWidth = w
        labels[index].setWidth(w)
        // The label may have been widened again to fill the viewport.
        content.setColumnWidth(index, labels[index].width)
    }

    function layoutContent() {
        foreach (i, label in header.columnWidgets) content.setColumnWidth(i, label.width)
        content.stackRows()
        updateScrollBars()
    }

    function copyColumnWidth(index) {
        content.setColumnWidth(index, header.columnWidgets[index].width)
    }

    // Columns narrower than the viewport: the last one widens by the difference.
    function fitColumns() {
        var labels = header.columnWidgets
        if (labels.len() == 0) return
        var total = 0
        foreach (label in labels) total += label.width
        if (total < viewport.width) {
            var last = labels[labels.len() - 1]
            last.setWidth(last.width + viewport.width - total)
        }
    }

    function updateScrollBars() {
        verticalScrollBar.step = viewport.height
        verticalScrollBar.max = content.height
        horizontalScrollBar.step = viewport.width
        horizontalScrollBar.max = ::max(content.width, header.width)
        scrolled()
    }

    function scrolled() {
        var sx = -(horizontalScrollBar.value.tointeger())
        var sy = -(verticalScrollBar.value.tointeger())
        content.setPosition(sx, sy)
        header.setX(sx)
    }

    function mouseWheel(x, y, dx, dy) {
        verticalScrollBar.value = verticalScrollBar.value - wheelStep * dy
        horizontalScrollBar.value = horizontalScrollBar.value + wheelStep * dx
        scrolled()
        return true
    }

    function paint(p) {
        p.setColor(backgroundColor)
        p.rect(1, 1, width - 2, height - 2)
        p.fill()
        p.setStrokeWidth(1)
        p.setColor(borderColor)
        p.rect(0.5, 0.5, width - 1, height - 1)
        p.stroke()
    }

    // Row shading and the current row's gradient, drawn under the rows' cells.
    function paintContent(p) {
        var items = content.items
        var n = rowColors.len()
        var w = content.width
        foreach (i, row in items) {
            if (row == content.currentItem) {
                var s = ::Shader()
                var last = selectedColors.len() - 1
                foreach (k, c in selectedColors) s.addColor(last > 0 ? k.tofloat() / last : 0.0, c)
                s.createLinear(0, row.y, 0, row.y + row.height)
                p.setColor(0xFF000000) // the shader is drawn with the paint's alpha: make it opaque
                p.setShader(s)
                p.rect(0, row.y, w, row.height)
                p.fill()
                p.setShader(null)
            } else if (n > 0) {
                var c = rowColors[i % n]
                if (((c >> 24) & 255) != 0) {
                    p.setColor(c)
                    p.rect(0, row.y, w, row.height)
                    p.fill()
                }
            }
        }
    }
}
