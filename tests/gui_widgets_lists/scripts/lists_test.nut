// A 480 x 360 window and the fixtures the list, tree and dialog tests build in it. Hooks and signals
// write what they saw into `events` as text lines.
embedFont("Open Sans", embed "OpenSans-Regular.ttf")
embedFont("Open Sans Semibold", embed "OpenSans-Semibold.ttf")
embedFont("Open Sans Bold", embed "OpenSans-Bold.ttf")
embedFont("Open Sans Italic", embed "OpenSans-Italic.ttf")

class TestWindow extends Widget {
    function paint(p) {
        p.setColor(0xFF202428)
        p.rect(0, 0, width, height)
        p.fill()
    }
}

::testWindow := null
::events := []

function note(text) { ::events.push(text) }

function takeEvents() {
    var e = ::events
    ::events = []
    return e
}

function init() {
    ::testWindow = TestWindow()
    ::testWindow.setGeometry(0, 0, 480, 360)
}

// A list at (10, 10), 300 x 120, with three columns and rowCount rows ("row 0", "1", "a0"; ...).
function makeList(rowCount = 3) {
    var rows = []
    for (var i = 0; i < rowCount; i++) rows.push(["row " + i, "" + i, "a" + i])
    ::testList := ListWidget(["Name", "Size", "Kind"], rows, ::testWindow)
    ::testList.setGeometry(10, 10, 300, 120)
    ::testList.on_currentItemChanged += function() { note("current " + ::testList.currentIndex()) }
    return ::testList
}

function columnWidths(l) {
    var result = []
    foreach (label in l.header.columnWidgets) result.push(label.width)
    return result
}

function cellWidths(l, row) {
    var result = []
    foreach (cell in l.content.items[row].columnWidgets) result.push(cell.width)
    return result
}

// A tree at (10, 10), 200 x 160, without animation unless asked; its hooks note what reaches them.
function makeTree(items, animate = false) {
    ::testTree := TreeWidget(::testWindow)
    ::testTree.animate = animate
    ::testTree.setGeometry(10, 10, 200, 160)
    ::testTree.onItemMouseDown = function(item, button) { note("down " + item.getPath() + " " + button) }
    ::testTree.onItemMouseDoubleClick = function(item, button) { note("double " + item.getPath() + " " + button) }
    ::testTree.onItemDrag = function(item, x, y) { note("drag " + item.getPath()) }
    ::testTree.onMouseDown = function(x, y, button) {
        note("background " + button)
        return false
    }
    ::testTree.on_currentItemChanged += function() {
        note("current " + (::testTree.currentItem != null ? ::testTree.currentItem.getPath() : "null"))
    }
    ::testTree.addItems(items)
    return ::testTree
}

function pathOf(item) { return item == null ? null : item.getPath() }

// The paths the walk meets from getFirst(skipFolders) until it comes back (at most 20 steps).
function walkForward(t, skipFolders) {
    var result = []
    var first = t.getFirst(skipFolders)
    var item = first
    while (item != null && result.len() < 20) {
        result.push(item.getPath())
        item = item.getNext(skipFolders)
        if (item == first) break
    }
    return result
}

function walkBackward(t) {
    var result = []
    var last = t.getLast(true)
    var item = last
    while (item != null && result.len() < 20) {
        result.push(item.getPath())
        item = item.getPrevious(true)
        if (item == last) break
    }
    return result
}

// Top-left corner of an item in window coordinates.
function itemPos(item) { return [item.globalX(), item.globalY()] }

function modalTop() { return ::modalWidget.len() > 0 ? ::modalWidget[::modalWidget.len() - 1] : null }

// A button behind the dialogs, at (20, 320).
function makeBehindButton() {
    ::behind := ParamButton(::testWindow, "Behind")
    ::behind.setGeometry(20, 320, 100, 20)
    ::behind.on_click += function(...) { note("behind clicked") }
}

function openMessage(buttons, rememberKey = "") {
    ::dlg := MessageDialog(::testWindow, "Proceed with the test?", buttons, 300, rememberKey)
    ::dlg.on_accept += function(...) { note("accept") }
    ::dlg.on_reject += function(...) { note("reject") }
    return ::dlg
}

function openInput() {
    ::dlg := InputDialog(::testWindow, "Name:")
    ::dlg.on_accept += function(...) { note("accept " + ::dlg.getInputText()) }
    ::dlg.on_reject += function(...) { note("reject") }
    return ::dlg
}

// The dialog's buttons from left to right: [text, x, y, width, height].
function buttonRow(d) {
    var row = []
    foreach (b in [d.btYes, d.btOk, d.btNo, d.btCancel]) if (b != null) row.push([b.text, b.x, b.y, b.width, b.height])
    row.sort(function(a, b) { return a[1] - b[1] })
    return row
}

function countFadeOuts() {
    var n = 0
    foreach (c in ::testWindow.childWidgets) if (c instanceof ::FadeOut) n++
    return n
}
