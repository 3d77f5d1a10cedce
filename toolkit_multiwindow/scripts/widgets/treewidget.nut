// Tree of leaves and folders with animated expansion, walking in display order, save and restore.
//
// TreeWidget
//   itemsWidget: TreeItemsWidget (one level: its entries stacked top to bottom)
//     TreeItemWidget (a leaf) or SubTreeItemWidget (a folder; while expanded its own TreeItemsWidget
//     lies one item height below its row)
//   scrollBar
// Entries given to the tree are strings (leaves), arrays (each element) or tables with "text", "data",
// "enabled" and, for folders, "items" and "expanded".

class TreeItemWidget extends Widget {
    _text = ""
    data = null
    pressPosition = null
    treeWidget = null

    constructor(parentWidget, tree, text = "", data = null) {
        ::Widget["constructor"].call(this, parentWidget)
        treeWidget = tree
        this.data = data
        _text = text
        this.statusText = "'" + text + "'"
        setHeight(tree.itemHeight)
    }

    function text_changed() {
        this.statusText = "'" + _text + "'"
        update()
    }

    function isFolder() { return false }

    function depth() { return parentWidget != null ? parentWidget.depth : 0 }

    // The folder whose list holds this entry, or null at the top level.
    function parentFolder() {
        var level = parentWidget
        if (level == null) return null
        var folder = level.parentWidget
        return folder instanceof ::SubTreeItemWidget ? folder : null
    }

    function getPath() {
        var path = _text
        for (var f = parentFolder(); f != null; f = f.parentFolder()) path = f.text + "/" + path
        return path
    }

    function getNext(skipFolders = true) {
        if (!skipFolders && isFolder() && hasShownItems()) {
            var inside = itemsWidget.firstFrom(0, false)
            if (inside != null) return inside
        }
        var level = parentWidget, index = ::indexOf(this, level.itemWidgets)
        while (true) {
            var found = level.firstFrom(index + 1, skipFolders)
            if (found != null) return found
            var folder = level.parentWidget
            if (!(folder instanceof ::SubTreeItemWidget)) return level.firstFrom(0, skipFolders)
            level = folder.parentWidget
            index = ::indexOf(folder, level.itemWidgets)
        }
    }

    function getPrevious(skipFolders = true) {
        if (!skipFolders) return null
        var level = parentWidget, index = ::indexOf(this, level.itemWidgets)
        while (true) {
            var found = level.lastFrom(index - 1)
            if (found != null) return found
            var folder = level.parentWidget
            if (!(folder instanceof ::SubTreeItemWidget)) return level.lastFrom(level.itemWidgets.len() - 1)
            level = folder.parentWidget
            index = ::indexOf(folder, level.itemWidgets)
        }
    }

    // Entry form as getItems gives it.
    function toEntry() { return {text = _text, data = data} }

    function mouseDown(x, y, button) {
        pressPosition = [x, y]
        treeWidget.onItemMouseDown(this, button)
        return true
    }

    function mouseDoubleClick(x, y, button) {
        if (button != 1) return mouseDown(x, y, button)
        pressPosition = [x, y]
        treeWidget.onItemMouseDoubleClick(this, button)
        return true
    }

    function mouseMove(x, y) {
        if (pressPosition != null && this.pressed != 0) {
            var dx = x - pressPosition[0], dy = y - pressPosition[1]
            if (dx > 3 || dx < -3 || dy > 3 || dy < -3) {
                pressPosition = null
                this.pressed = 0
                this.hovered = false
                treeWidget.onItemDrag(this, x, y)
            }
            return true
        }
        return false
    }

    function mouseUp(x, y, button) {
        pressPosition = null
        return true
    }

    function mouseOver() {
        treeWidget.selectedItem = this
    }

    function destroy() {
        var tree = treeWidget
        if (tree != null) {
            if (tree.currentItem == this) tree.currentItem = null
            if (tree.selectedItem == this) tree.selectedItem = null
        }
        ::Widget.destroy.call(this)
    }

    function paintHighlight(p, alpha) {
        var t = treeWidget
        p.setColor(alpha, t.fgColor)
        p.roundRect(0, 0, width, t.itemHeight, t.roundRadius, t.roundRadius)
        p.fill()
    }

    function paintText(p, color, font) {
        var t = treeWidget, ih = t.itemHeight
        var x0 = ih + depth() * ih / 2.0
        p.setColor(color)
        p.setFont(font)
        p.setTextSize(t.textSize)
        p.setTextAlign(0)
        p.drawTextRect(_text, x0, 0, width - x0, ih)
    }

    function paint(p) {
        var t = treeWidget
        if (t.selectedItem == this) paintHighlight(p, 16)
        else if (t.currentItem == this) paintHighlight(p, 32)
        if (this.enabled) paintText(p, t.textColor, t.currentItem == this ? t.fontCurrent : t.font)
        else paintText(p, t.textColorDisabled, t.fontDisabled)
    }
}

class SubTreeItemWidget extends TreeItemWidget {
    _expanded = false
    _current = false
    items = null
    itemsWidget = null
    heightAnim = null
    arrowAnim = null
    arrowAngle = -45
    animateExpand = true

    static animationTicks = 10

    constructor(parentWidget, tree, text = "", data = null, items = null, expanded = false) {
        ::TreeItemWidget["constructor"].call(this, parentWidget, tree, text, data)
        this.items = items != null ? items : []
        heightAnim = ::Animation(2)
        heightAnim.onTick = function(v) { setHeight(v) }.bindenv(this)
        heightAnim.onEnd = finishAnimation.bindenv(this)
        on_widthChanged += function() { if (itemsWidget != null) itemsWidget.setWidth(width) }.bindenv(this)
        arrowAnim = ::Animation(2)
        arrowAnim.onTick = function(v) {
            arrowAngle = v
            update()
        }.bindenv(this)
        if (expanded) {
            _expanded = true
            applyExpanded(false)
        }
    }

    function isFolder() { return true }

    function hasShownItems() { return _expanded && itemsWidget != null }

    function expanded_changed() {
        applyExpanded(animateExpand && treeWidget.animate)
    }

    function createItemsWidget() {
        var ih = treeWidget.itemHeight
        itemsWidget = ::TreeItemsWidget(this, treeWidget, depth() + 1)
        itemsWidget.setGeometry(0, ih, width, 0)
        itemsWidget.addItems(items)
        items = null
        itemsWidget.on_heightChanged += followItems.bindenv(this)
    }

    function followItems() {
        if (_expanded && heightAnim.startFrame == -1) setHeight(treeWidget.itemHeight + itemsWidget.height)
    }

    function targetHeight() {
        return treeWidget.itemHeight + (_expanded && itemsWidget != null ? itemsWidget.height : 0)
    }

    function applyExpanded(animate) {
        if (_expanded && itemsWidget == null) createItemsWidget()
        var angle = _expanded ? 0 : -45
        if (animate) {
            heightAnim.startValue = height
            heightAnim.endValue = targetHeight()
            heightAnim.start(animationTicks)
            arrowAnim.startValue = arrowAngle
            arrowAnim.endValue = angle
            arrowAnim.start(animationTicks)
        } else {
            if (heightAnim.startFrame != -1) heightAnim.stop()
            if (arrowAnim.startFrame != -1) arrowAnim.stop()
            arrowAngle = angle
            setHeight(targetHeight())
            if (!_expanded && !animateExpand) dropItemsWidget()
            update()
        }
    }

    function finishAnimation() {
        setHeight(targetHeight())
        if (!_expanded) dropItemsWidget()
    }

    // A collapsed folder keeps its entries as plain tables and lets its list go.
    function dropItemsWidget() {
        if (itemsWidget == null) return
        items = itemsWidget.getItems()
        var list = itemsWidget
        itemsWidget = null
        list.destroy()
    }

    function current_changed() { update() }

    function getItems() {
        if (itemsWidget != null) return itemsWidget.getItems()
        var result = []
        foreach (e in items) ::TreeItemsWidget.entryForms(e, result)
        return result
    }

    function toEntry() {
        return {text = _text, items = getItems(), expanded = _expanded, data = data}
    }

    function mouseDown(x, y, button) {
        pressPosition = [x, y]
        if (y >= treeWidget.itemHeight) return true
        if (button == 1) this.expanded = !_expanded
        else treeWidget.onItemMouseDown(this, button)
        return true
    }

    function mouseDoubleClick(x, y, button) { return mouseDown(x, y, button) }

    function destroy() {
        heightAnim.onEnd = function() {}
        if (heightAnim.startFrame != -1) heightAnim.stop()
        if (arrowAnim.startFrame != -1) arrowAnim.stop()
        ::TreeItemWidget.destroy.call(this)
    }

    function paint(p) {
        var t = treeWidget, ih = t.itemHeight
        var s = ih / 2.0
        var cx = depth() * ih / 2.0 + ih / 2.0, cy = ih / 2.0
        p.save()
        p.translate(cx, cy)
        p.rotate(arrowAngle)
        p.setColor(t.fgColor)
        p.moveTo(0.35 * s, 0.35 * s)
        p.lineTo(0.35 * s, -0.65 * s)
        p.lineTo(-0.65 * s, 0.35 * s)
        p.closePath()
        p.fill()
        p.restore()
        if (t.selectedItem == this) paintHighlight(p, 32)
        paintText(p, t.textColor, _current ? t.fontCurrent : t.font)
    }
}

// One level of the tree.
class TreeItemsWidget extends Widget {
    treeWidget = null
    depth = 0
    itemWidgets = null
    nextPreviousProtect = false

    constructor(parentWidget, tree, depth = 0) {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        treeWidget = tree
        this.depth = depth
        itemWidgets = []
        on_widthChanged += layoutItems.bindenv(this)
    }

    // Appends the forms getItems gives for entry e to result.
    function entryForms(e, result) {
        if (e == null) return
        if (typeof e == "string") {
            result.push({text = e, data = null})
        } else if (typeof e == "array") {
            foreach (x in e) ::TreeItemsWidget.entryForms(x, result)
        } else if (typeof e == "table") {
            var text = "text" in e ? e.text : ""
            var data = "data" in e ? e.data : null
            if ("items" in e) {
                var inner = []
                ::TreeItemsWidget.entryForms(e.items, inner)
                result.push({text = text, items = inner, expanded = "expanded" in e ? e.expanded : false, data = data})
            } else {
                result.push({text = text, data = data})
            }
        }
    }

    // Makes the widgets of entry e (one for a string or table, each element of an array); returns the
    // last one made.
    function makeItems(e, made) {
        if (e == null) return
        if (typeof e == "array") {
            foreach (x in e) makeItems(x, made)
            return
        }
        var item = null
        if (typeof e == "string") {
            item = ::TreeItemWidget(this, treeWidget, e)
        } else if (typeof e == "table") {
            var text = "text" in e ? e.text : ""
            var data = "data" in e ? e.data : null
            if ("items" in e) {
                item = ::SubTreeItemWidget(this, treeWidget, text, data, e.items,
                                           "expanded" in e ? e.expanded : false)
            } else {
                item = ::TreeItemWidget(this, treeWidget, text, data)
            }
            if ("enabled" in e && !e.enabled) item.enabled = false
        } else {
            return
        }
        item.setWidth(width)
        item.on_heightChanged += layoutItems.bindenv(this)
        item.on_destroy += makeForget(item)
        itemWidgets.push(item)
        made.push(item)
    }

    function makeForget(item) {
        return function() : (item) {
            var i = ::indexOf(item, itemWidgets)
            if (i >= 0) {
                itemWidgets.remove(i)
                layoutItems()
            }
        }.bindenv(this)
    }

    function addItems(entries) {
        var made = []
        makeItems(entries, made)
        if (treeWidget.autoSort) sortItems()
        layoutItems()
        return made.len() > 0 ? made[made.len() - 1] : null
    }

    function addItem(entry) { return addItems(entry) }

    function sortItems() {
        itemWidgets.sort(function(a, b) {
            var fa = a.isFolder(), fb = b.isFolder()
            if (fa != fb) return fa ? -1 : 1
            return a.text < b.text ? -1 : (a.text > b.text ? 1 : 0)
        })
    }

    function clearItems() {
        var old = itemWidgets
        itemWidgets = []
        foreach (item in old) item.destroy()
        layoutItems()
    }

    function getItems() {
        var result = []
        foreach (item in itemWidgets) result.push(item.toEntry())
        return result
    }

    function layoutItems() {
        var y = 0
        foreach (item in itemWidgets) {
            item.setGeometry(0, y, width, item.height)
            y += item.height
        }
        setHeight(y)
    }

    // The first returnable entry at or after index, entering shown folders when skipFolders is true.
    function firstFrom(index, skipFolders) {
        if (nextPreviousProtect) return null
        nextPreviousProtect = true
        var found = null
        for (var i = ::max(index, 0); i < itemWidgets.len() && found == null; i++) {
            var item = itemWidgets[i]
            if (skipFolders && item.isFolder() && item.hasShownItems()) found = item.itemsWidget.firstFrom(0, true)
            else found = item
        }
        nextPreviousProtect = false
        return found
    }

    // The last returnable entry at or before index (folders with a shown list are entered, never returned).
    function lastFrom(index) {
        if (nextPreviousProtect) return null
        nextPreviousProtect = true
        var found = null
        for (var i = ::min(index, itemWidgets.len() - 1); i >= 0 && found == null; i--) {
            var item = itemWidgets[i]
            if (item.isFolder() && item.hasShownItems()) found = item.itemsWidget.lastFrom(item.itemsWidget.itemWidgets.len() - 1)
            else found = item
        }
        nextPreviousProtect = false
        return found
    }

    function findByText(text) {
        foreach (item in itemWidgets) if (item.text == text) return item
        return null
    }
}

class TreeWidget extends Widget {
    _itemHeight = 16
    _textColor = 0xDDFFFFFF
    _textColorDisabled = 0x55FFFFFF
    _bgColor = ::Hsv(200, 0.2, 0.2).toColor()
    _fgColor = 0x40FFFFFF
    _font = "Open Sans"
    _fontDisabled = "Open Sans Italic"
    _fontCurrent = "Open Sans Bold"
    _textSize = 10
    _currentItem = null
    _selectedItem = null
    _roundRadius = 5
    _autoSort = true
    _animate = true
    on_currentItemChanged = null
    on_selectedItemChanged = null
    itemsWidget = null
    scrollBar = null
    // Hooks for the owner (fields, so that an owner may set them or a subclass may define them).
    onMouseDown = null
    onItemMouseDown = null
    onItemMouseDoubleClick = null
    onItemDrag = null

    static barSize = 10
    static wheelStep = 15

    constructor(parentWidget = null, items = null) {
        ::Widget["constructor"].call(this, parentWidget)
        if (onMouseDown == null) onMouseDown = function(x, y, button) { return false }
        if (onItemMouseDown == null) onItemMouseDown = function(item, button) {}
        if (onItemMouseDoubleClick == null) onItemMouseDoubleClick = function(item, button) {}
        if (onItemDrag == null) onItemDrag = function(item, x, y) {}
        itemsWidget = ::TreeItemsWidget(this, this, 0)
        scrollBar = ::ScrollBar(this)
        scrollBar.anchorTop(this, 4, 0)
        scrollBar.anchorBottom(this, 8, 0)
        scrollBar.anchorRight(this, 2, 0)
        scrollBar.setWidth(0)
        scrollBar.on_valueChanged += scrolled.bindenv(this)
        itemsWidget.on_heightChanged += updateScrollBar.bindenv(this)
        on_sizeChanged += updateScrollBar.bindenv(this)
        if (items != null) addItems(items)
        updateScrollBar()
    }

    function itemHeight_changed() { update() }
    function textColor_changed() { updateRecursive() }
    function textColorDisabled_changed() { updateRecursive() }
    function bgColor_changed() { update() }
    function fgColor_changed() { updateRecursive() }
    function font_changed() { updateRecursive() }
    function fontDisabled_changed() { updateRecursive() }
    function fontCurrent_changed() { updateRecursive() }
    function textSize_changed() { updateRecursive() }
    function roundRadius_changed() { updateRecursive() }

    function set_currentItem(item) {
        if (item == _currentItem) return _currentItem
        var old = _currentItem
        _currentItem = item
        if (old != null) old.update()
        if (item != null) item.update()
        on_currentItemChanged()
        return _currentItem
    }

    function set_selectedItem(item) {
        if (item == _selectedItem) return _selectedItem
        var old = _selectedItem
        _selectedItem = item
        if (old != null) old.update()
        if (item != null) item.update()
        on_selectedItemChanged()
        return _selectedItem
    }

    function mouseLeave() { this.selectedItem = null }

    function mouseDown(x, y, button) { return onMouseDown(x, y, button) }

    function mouseWheel(x, y, dx, dy) {
        scrollBar.value = scrollBar.value - wheelStep * dy
        scrolled()
        return true
    }

    function updateScrollBar() {
        var bar = itemsWidget.height > height ? barSize : 0
        scrollBar.setWidth(bar)
        itemsWidget.setWidth(width - bar)
        scrollBar.step = height
        scrollBar.max = itemsWidget.height
        scrolled()
    }

    function scrolled() {
        itemsWidget.setPosition(0, -(scrollBar.value.tointeger()))
    }

    // Entries.
    function setItems(items, retainState = false) {
        if (!retainState) {
            clearItems()
            addItems(items)
            return
        }
        var state = save()
        var selectedPath = _selectedItem != null ? _selectedItem.getPath() : null
        var scroll = scrollBar.value
        clearItems()
        addItems(items)
        var wasAnimating = _animate
        _animate = false
        foreach (entry in state.items) {
            var folder = getItemFromPath(entry.path, true)
            if (folder != null && folder.isFolder()) folder.expanded = entry.expanded
        }
        _animate = wasAnimating
        this.currentItem = state.currentPath != "" ? getItemFromPath(state.currentPath, false) : null
        this.selectedItem = selectedPath != null ? getItemFromPath(selectedPath, false) : null
        scrollBar.value = scroll
        scrolled()
    }

    function addItem(entry) { return itemsWidget.addItem(entry) }
    function addItems(entries) { return itemsWidget.addItems(entries) }

    function clearItems() {
        itemsWidget.clearItems()
        this.currentItem = null
        this.selectedItem = null
    }

    function getItems() { return itemsWidget.getItems() }
    function getItemsCount() { return itemsWidget.itemWidgets.len() }
    function getPreferredHeight() { return getItemsCount() * _itemHeight }

    function getPreferredWidth() {
        var p = ::Painter()
        p.setFont(_font)
        p.setTextSize(_textSize)
        var widest = 0.0
        var entries = []
        ::TreeItemsWidget.entryForms(getItems(), entries)
        var stack = entries
        while (stack.len() > 0) {
            var e = stack.pop()
            var w = p.textWidth(e.text)
            if (w > widest) widest = w
            if ("items" in e) foreach (x in e.items) stack.push(x)
        }
        return widest + 2 * _itemHeight
    }

    function getFolders() {
        var result = []
        foreach (item in itemsWidget.itemWidgets) if (item.isFolder()) result.push(item)
        return result
    }

    function getItemFromPath(path, expand = true) {
        var names = ::split(path, "/")
        if (names.len() == 0) return null
        var level = itemsWidget
        for (var i = 0; i < names.len() - 1; i++) {
            var folder = level.findByText(names[i])
            if (folder == null || !folder.isFolder()) return null
            if (expand && !folder.expanded) folder.expanded = true
            if (folder.itemsWidget == null) return null
            level = folder.itemsWidget
        }
        return level.findByText(names[names.len() - 1])
    }

    // Walking in display order.
    function getFirst(skipFolders = true) { return itemsWidget.firstFrom(0, skipFolders) }

    function getLast(skipFolders = true) {
        if (!skipFolders) return null
        return itemsWidget.lastFrom(itemsWidget.itemWidgets.len() - 1)
    }

    function getFirstLeafItem() {
        var level = itemsWidget
        while (true) {
            if (level.itemWidgets.len() == 0) return null
            var first = level.itemWidgets[0]
            if (!first.isFolder() || !first.hasShownItems() || first.itemsWidget.itemWidgets.len() == 0) return first
            level = first.itemsWidget
        }
    }

    function expandAll() {
        foreach (folder in getFolders()) expandRecursively(folder)
    }

    function expandRecursively(item) {
        if (item == null || !item.isFolder()) return
        item.expanded = true
        if (item.itemsWidget == null) return
        foreach (entry in clone item.itemsWidget.itemWidgets) expandRecursively(entry)
    }

    function ensureVisible(item) {
        if (item == null) return
        var wasAnimating = _animate
        _animate = false
        for (var f = item.parentFolder(); f != null; f = f.parentFolder()) {
            if (!f.expanded) f.expanded = true
        }
        _animate = wasAnimating
        var y = 0
        for (var w = item; w != null && w != itemsWidget; w = w.parentWidget) y += w.y
        var ih = _itemHeight
        var top = scrollBar.value
        if (y < top) scrollBar.value = y
        else if (y + ih > top + height) scrollBar.value = y + ih - height
        scrolled()
    }

    function ensureCurrentItemIsVisible() { ensureVisible(_currentItem) }

    // State: the current path and the expansion of every folder the walk meets.
    function save() {
        var folders = []
        var first = getFirst(false)
        var item = first
        while (item != null) {
            if (item.isFolder()) folders.push({path = item.getPath(), expanded = item.expanded})
            item = item.getNext(false)
            if (item == first) break
        }
        return {currentPath = _currentItem != null ? _currentItem.getPath() : "", items = folders}
    }

    function load(t) {
        if (typeof t != "table") return
        if ("items" in t && typeof t.items == "array") {
            foreach (entry in t.items) {
                if (typeof entry != "table" || !("path" in entry) || typeof entry.path != "string") continue
                var folder = getItemFromPath(entry.path, true)
                if (folder != null && folder.isFolder()) folder.expanded = "expanded" in entry && entry.expanded
            }
        }
        if ("currentPath" in t) {
            this.currentItem = typeof t.currentPath == "string" ? getItemFromPath(t.currentPath, true) : null
        }
    }

    // Relative file paths ("a", "f/b") to tree entries: leaves in input order, then folders in order of
    // first appearance; names starting with "." are skipped.
    function pathsToTreeItems(paths) {
        var leaves = [], folderNames = [], folderPaths = {}
        foreach (path in paths) {
            var cut = path.find("/")
            if (cut == null) {
                if (path.len() > 0 && path[0] != '.') leaves.push(path)
                continue
            }
            var name = path.slice(0, cut)
            if (name.len() == 0 || name[0] == '.') continue
            if (!(name in folderPaths)) {
                folderNames.push(name)
                folderPaths[name] := []
            }
            var rest = path.slice(cut + 1)
            if (rest.len() > 0) folderPaths[name].push(rest)
        }
        var result = leaves
        foreach (name in folderNames) result.push({text = name, items = ::TreeWidget.pathsToTreeItems(folderPaths[name])})
        return result
    }

    function paint(p) {
        p.setColor(_bgColor)
        p.roundRect(0, 0, width, height, _roundRadius, _roundRadius)
        p.fill()
    }
}
