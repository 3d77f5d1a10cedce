// MultiLineEditBox: a text field of several lines (split at line feeds, no word wrap). Its owner is told of
// everything through callbacks.

class MultiLineEditBox extends Widget
{
    _text = ""
    _emptyText = ""
    disableChars = null
    enableChars = null
    maxLength = null            // the most bytes typing and pasting make of the text (null: no limit)
    editingChanged = false
    hasBeenDoubleClicked = false
    _bkColor = 0xFFFFFFFF
    _textColor = 0xFF000000
    _cursorColor = 0xFF000000
    _selectionColor = 0xFF99BBFF
    _edgeRadius = 0
    _textSize = 12
    _font = "Open Sans"
    _preferredHeight = 0
    _preferredWidth = 0
    exitFunc = null
    enterFunc = null
    escapeFunc = null
    clickFunc = null
    changeFunc = null
    onPreferredHeightChanged = null
    onPreferredWidthChanged = null
    textAlign = null
    isEditing = false
    offsets = null
    offsets2 = null
    lines = null
    selection = null
    scroll = 0
    centerText = false
    xpad = 2
    ypad = 2
    verticalSpacing = 3
    blinkCounter = 0
    lastLocalClickTick = -1000
    allowMultiline = true
    measureBitmap = null
    measurePainter = null

    constructor(parentWidget = null, allowMultiline = true)
    {
        ::Widget["constructor"].call(this, parentWidget)
        this.allowMultiline = allowMultiline
        blocksMouse = true
        var nothing = function(obj) {}
        exitFunc = nothing
        escapeFunc = function(obj) { return true }
        clickFunc = nothing
        changeFunc = nothing
        onPreferredHeightChanged = function() {}
        onPreferredWidthChanged = function() {}
        textAlign = [0.0, 0.5]
        selection = [0, 0]
        measureBitmap = ::Bitmap()
        measureBitmap.init(640, 480, ::Bitmap.ColorType_ARGB32, ::Bitmap.AlphaType_Premul)
        measurePainter = ::Painter()
        measurePainter.init(measureBitmap)
        setSize(200, 14)
        updateOffsets()
    }

    function set_text(t)
    {
        _text = t == null ? "" : t.tostring()
        selection = [0, 0]
        updateOffsets()
        update()
        return _text
    }

    function textColor_changed() { update() }
    function bkColor_changed() { update() }
    function cursorColor_changed() { update() }
    function selectionColor_changed() { update() }
    function textSize_changed() { update() }
    function font_changed() { update() }
    function preferredHeight_changed() { onPreferredHeightChanged() }
    function preferredWidth_changed() { onPreferredWidthChanged() }

    function lineHeight() { return _textSize + verticalSpacing }

    // Measures the caret positions of every line and of the whole text; widens the box to its widest line.
    function updateOffsets()
    {
        var p = measurePainter
        p.setFont(_font)
        p.setTextSize(_textSize)
        lines = ::splitLines(_text)
        offsets = ::measurePrefixes(p, _text)
        offsets2 = []
        foreach (line in lines) {
            var o = ::measurePrefixes(p, line)
            offsets2.append(o)
            var lw = o[o.len() - 1]
            if (lw > width) setSize(ceil(lw), height)
        }
    }

    function caret() { return selection[0] + selection[1] }
    function selectionStart() { return ::min(selection[0], selection[0] + selection[1]) }
    function selectionEnd() { return ::max(selection[0], selection[0] + selection[1]) }

    // [row, column] of a position of the whole text.
    function rowColumnOf(pos)
    {
        var start = 0
        foreach (i, line in lines) {
            if (pos <= start + line.len() || i == lines.len() - 1) return [i, ::min(pos - start, line.len())]
            start += line.len() + 1
        }
        return [0, 0]
    }

    function rowStart(row)
    {
        var start = 0
        for (var i = 0; i < row; ++i) start += lines[i].len() + 1
        return start
    }

    function alignment() { return centerText ? 0.5 : textAlign[0] }

    function alignPadding()
    {
        var w = offsets[offsets.len() - 1]
        var free = width - 2 * xpad - w
        return free > 0 ? free * alignment() : 0.0
    }

    // The position for a local point: the row under y, and in it the first position right of x.
    function findPos2(x, y)
    {
        var h = lineHeight()
        var row = lines.len() - 1
        for (var i = 0; i < lines.len(); ++i)
            if (y < 6 + (i + 1) * h) { row = i; break }
        var o = offsets2[row]
        var col = ::min(::firstOffsetRightOf(o, x, xpad + alignPadding()), lines[row].len())
        col = ::utf8Floor(lines[row], col)
        return rowStart(row) + col
    }

    function setCaret(pos, extend)
    {
        if (extend) selection = [selection[0], pos - selection[0]]
        else selection = [pos, 0]
        update()
    }

    function beginEditing()
    {
        if (!isEditing) {
            grabMouse()
            isEditing = true
        }
        editingChanged = true
        enableTick()
        if (!hasKeyboardGrab()) grabKeyboard()
        blinkCounter = 0
        update()
    }

    function endEditing()
    {
        isEditing = false
        while (releaseKeyboard()) {}
        disableTick()
        update()
    }

    function mouseDown(x, y, button)
    {
        var hadGrab = hasMouseGrab()
        setCaret(findPos2(x, y), (::getModifiers() & 1) != 0)
        beginEditing()
        if (!hadGrab) clickFunc(this)
        return true
    }

    function mouseMove(x, y)
    {
        if (_pressed == 0) return null
        var pos = findPos2(x, y)
        if (pos != caret()) setCaret(pos, true)
        return true
    }

    function mouseUp(x, y, button)
    {
        releaseMouse()
        return true
    }

    function isBlank(c) { return c == ' ' || c == '\n' }

    function mouseDoubleClick(x, y, button)
    {
        hasBeenDoubleClicked = true
        if (!isEditing) beginEditing()
        var n = _text.len()
        if (n == 0) return true
        var pos = ::min(findPos2(x, y), n - 1)
        if (isBlank(_text[pos])) {
            selection = [pos, 1]
        } else {
            var s = pos
            while (s > 0 && !isBlank(_text[s - 1])) s--
            var e = pos
            while (e < n && !isBlank(_text[e])) e++
            selection = [s, e - s]
        }
        update()
        return true
    }

    function replaceRange(from, to, str)
    {
        _text = _text.slice(0, from) + str + _text.slice(to)
        selection = [from + str.len(), 0]
        updateOffsets()
        update()
        changeFunc(this)
    }

    function wipeSelection()
    {
        if (selection[1] != 0) replaceRange(selectionStart(), selectionEnd(), "")
    }

    // The bytes an insertion may add in place of the selection (null: no limit).
    function roomLeft()
    {
        return maxLength == null ? null : maxLength - (_text.len() - (selectionEnd() - selectionStart()))
    }

    // Inserts as much of str as the room left takes, in its stored form (see storedText), cut between
    // characters.
    function insertText(str)
    {
        if (str == null || str == "") return
        str = ::fitText(str, roomLeft())
        if (str != "") replaceRange(selectionStart(), selectionEnd(), str)
    }

    function selectAll() { selection = [0, _text.len()]; update() }
    function selectedText() { return _text.slice(selectionStart(), selectionEnd()) }
    function copy() { ::setClipboardText(selectedText()) }
    function cut() { copy(); wipeSelection() }

    function paste()
    {
        var t = ::getClipboardText()
        if (t != null && t != "") insertText(t)
    }

    function isCharacterAllowed(ch)
    {
        if (enableChars != null && ::indexOf(ch, enableChars) < 0) return false
        if (disableChars != null && ::indexOf(ch, disableChars) >= 0) return false
        return true
    }

    function textInput(str)
    {
        if (str == null) return false
        var runCommand = function(letter) { ::runEditCommand(this, letter) }.bindenv(this)
        var accepts = function(cp, ch) { return (cp >= 32 || cp == '\n') && isCharacterAllowed(ch) }.bindenv(this)
        var taken = ::typeText(str, ::getModifiers(), accepts, insertText.bindenv(this), runCommand,
                               roomLeft.bindenv(this))
        blinkCounter = 0
        return taken
    }

    function moveVertically(delta, extend)
    {
        var rc = rowColumnOf(caret())
        var row = rc[0] + delta
        var pos
        if (row < 0) pos = 0
        else if (row >= lines.len()) pos = _text.len()
        else pos = rowStart(row) + ::utf8Floor(lines[row], ::min(rc[1], lines[row].len()))
        setCaret(pos, extend)
    }

    function keyDown(key)
    {
        var mods = ::getModifiers()
        var ctrl = (mods & 8) != 0, shift = (mods & 1) != 0
        blinkCounter = 0
        update()
        switch (key) {
        case "A":
            if (!ctrl) return false
            selectAll()
            return true
        case "X":
            if (!ctrl) return false
            cut()
            return true
        case "V":
            if (!ctrl) return false
            paste()
            return true
        case "C":
            if (!ctrl) return false
            if (selection[1] != 0) copy()
            return true
        case "backspace":
            if (selection[1] != 0) wipeSelection()
            else if (caret() > 0) replaceRange(::utf8Previous(_text, caret()), caret(), "")
            return true
        case "insert":
            if (ctrl) copy()
            else if (shift) paste()
            return true
        case "delete":
            if (shift) cut()
            else if (selection[1] != 0) wipeSelection()
            else if (caret() < _text.len()) replaceRange(caret(), ::utf8Next(_text, caret()), "")
            return true
        case "return":
            if (allowMultiline) insertText("\n")
            return enterPressed()
        case "enter":
            return enterPressed()
        case "escape":
            if (escapeFunc(this)) {
                endEditing()
                exitFunc(this)
            }
            return true
        case "up":
            moveVertically(-1, shift)
            return true
        case "down":
            moveVertically(1, shift)
            return true
        case "left":
            if (!shift || caret() > 0) setCaret(::utf8Previous(_text, caret()), shift)
            return true
        case "right":
            if (!shift || caret() < _text.len()) setCaret(::utf8Next(_text, caret()), shift)
            return true
        case "home":
            setCaret(rowStart(rowColumnOf(caret())[0]), shift)
            return true
        case "end":
            var row = rowColumnOf(caret())[0]
            setCaret(rowStart(row) + lines[row].len(), shift)
            return true
        }
        return false
    }

    function enterPressed()
    {
        if (enterFunc != null) {
            endEditing()
            enterFunc(this)
            exitFunc(this)
        }
        return true
    }

    function tick()
    {
        if (editingChanged || hasBeenDoubleClicked) {
            editingChanged = false
            hasBeenDoubleClicked = false
            lastLocalClickTick = ::lastClickTick
        } else if (::lastClickTick != lastLocalClickTick) {
            while (releaseKeyboard()) {}
            isEditing = false
            disableTick()
            update()
            exitFunc(this)
            return
        }
        if (!isEditing) {
            disableTick()
            return
        }
        if ((blinkCounter & 31) == 0) update()
        blinkCounter++
    }

    function paint(p)
    {
        var h = lineHeight()
        var widest = 0.0
        foreach (o in offsets2) if (o[o.len() - 1] > widest) widest = o[o.len() - 1]
        preferredHeight = 2 * ypad + lines.len() * h
        preferredWidth = widest
        p.setColor(_bkColor)
        p.rect(0, 0, width, height)
        p.fill()
        var pad = alignPadding()
        if (isEditing && selection[1] != 0) {
            var s = rowColumnOf(selectionStart()), e = rowColumnOf(selectionEnd())
            p.setColor(_selectionColor)
            for (var row = s[0]; row <= e[0]; ++row) {
                var y = 2 * ypad + row * h
                if (row == s[0]) {
                    var x0 = xpad + offsets2[row][s[1]]
                    if (e[0] == row) p.rect(x0, y, offsets2[row][e[1]] - offsets2[row][s[1]], h)
                    else p.rect(x0, y, width - xpad, h)
                } else if (row < e[0]) {
                    p.rect(xpad, y, width - xpad, h)
                } else {
                    p.rect(xpad, y, offsets2[row][e[1]], h)
                }
                p.fill()
            }
        }
        p.setFont(_font)
        p.setTextSize(_textSize)
        p.setColor(_textColor)
        foreach (row, line in lines)
            if (line != "") p.fillText(line, xpad + pad, _textSize + 2 * ypad + row * h)
        if (isEditing && (blinkCounter & 32) == 0) {
            var rc = rowColumnOf(caret())
            p.setColor(_cursorColor)
            p.rect(xpad + offsets2[rc[0]][rc[1]] + pad, 2 * ypad + rc[0] * h, 1, _textSize)
            p.fill()
        }
    }
}

// t split at line feeds, empty lines kept: "a\n" gives ["a", ""].
::splitLines := function(t)
{
    var out = []
    var start = 0
    while (true) {
        var i = start < t.len() ? t.find("\n", start) : null
        if (i == null) break
        out.append(t.slice(start, i))
        start = i + 1
    }
    out.append(t.slice(start))
    return out
}
