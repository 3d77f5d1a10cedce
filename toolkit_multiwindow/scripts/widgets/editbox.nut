// EditBox: a one-line text field with selection, clipboard and a blinking caret.
// Positions are byte positions of the UTF-8 text; the caret never stops inside a character.

// The number of bytes of the UTF-8 character that starts with byte b.
::utf8Length := function(b)
{
    b = b & 255
    if (b >= 0xF0) return 4
    if (b >= 0xE0) return 3
    if (b >= 0xC0) return 2
    return 1
}

::utf8IsContinuation := function(t, i) { return i > 0 && i < t.len() && (t[i] & 0xC0) == 0x80 }

// The character boundary at or before pos.
::utf8Floor := function(t, pos)
{
    while (::utf8IsContinuation(t, pos)) pos--
    return pos
}

// The boundary of the character before pos, and of the one after it.
::utf8Previous := function(t, pos) { return pos <= 0 ? 0 : ::utf8Floor(t, pos - 1) }

::utf8Next := function(t, pos)
{
    if (pos >= t.len()) return t.len()
    return ::min(pos + ::utf8Length(t[pos]), t.len())
}

// The characters of t as [text, code point] pairs.
::utf8Characters := function(t)
{
    var out = []
    var i = 0
    var n = t.len()
    while (i < n) {
        var b = t[i] & 255
        var len = ::min(::utf8Length(b), n - i)
        var cp = len == 1 ? b : (len == 2 ? b & 0x1F : (len == 3 ? b & 0x0F : b & 0x07))
        for (var k = 1; k < len; ++k) cp = (cp << 6) | (t[i + k] & 0x3F)
        out.append([t.slice(i, i + len), cp])
        i += len
    }
    return out
}

// Caret x positions for every byte position of t: the width of each prefix. Inside a character the
// position of its start is repeated.
::measurePrefixes := function(p, t)
{
    var offsets = [0.0]
    var last = 0.0
    for (var i = 1; i <= t.len(); ++i) {
        if (!::utf8IsContinuation(t, i)) last = p.textWidth(t.slice(0, i))
        offsets.append(last)
    }
    return offsets
}

class EditBox extends Widget
{
    _text = ""
    _font = "Open Sans"
    _textSize = 11
    _textAlign = 0          // the painter's left alignment
    _cornerRadius = 1
    _color = 0xFFFFFFFF
    _borderColor = 0x7F000000
    _selectedColor = 0xFF57AAD6
    _textColor = 0xFF000000
    _selectedTextColor = 0xFFFFFFFF
    _cursorColor = 0xFF000000
    _shadow = false
    _emptyTextColor = 0x99000000
    _emptyText = ""
    textMargin = 3
    on_accept = null
    on_reject = null
    on_leave = null
    on_click = null
    on_change = null
    disableChars = null
    enableChars = null
    offsets = null
    selection = null
    scroll = 0
    blinkCounter = 0
    lastLocalClickTick = -1000
    editing = false
    pressedSinceTick = false    // a press on the field since the last tick: re-read the root lastClickTick
    clickTickAtStart = -1000
    growOffset = 0              // how far the field was moved up to grow to the height of a line
    askedHeight = 14            // the height asked last, before growing

    constructor(parentWidget = null)
    {
        ::Widget["constructor"].call(this, parentWidget)
        selection = [0, 0]
        offsets = [0.0]
        setSize(200, 14)
        updateOffsets()
    }


    function text_changed()
    {
        if (_text == null) _text = ""
        var n = _text.len()
        var a = ::utf8Floor(_text, ::clamp(selection[0], 0, n))
        var c = ::utf8Floor(_text, ::clamp(selection[0] + selection[1], 0, n))
        selection = [a, c - a]
        updateOffsets()
        update()
    }

    function textSize_changed() { updateOffsets(); keepLineHeight(); update() }
    function font_changed() { updateOffsets(); keepLineHeight(); update() }

    // The lowest height that shows a whole line of the font inside the border: the text is centred on
    // its capitals, so the larger of the part above them and the part below the baseline goes on both
    // sides.
    function lineHeight()
    {
        var p = ::makeTextPainter(_font, _textSize)
        var m = p.fontMetrics()
        var cap = p.textHeight()
        return ::ceil(cap + 2 * ::max(m.descent, -m.ascent - cap)) + 2
    }

    // A field asked to be lower than a line grows about the middle of the asked rectangle, so that its
    // text is never cut at the top or the bottom. A call that keeps the position (setSize) keeps the
    // position asked before, so that repeated calls do not move the field.
    function setGeometry(nx, ny, nw, nh)
    {
        if (ny.tointeger() == y)
            ny = y + growOffset
        var need = lineHeight()
        askedHeight = nh
        growOffset = nh < need ? ((need - nh) / 2.0).tointeger() : 0
        ::Widget.setGeometry.call(this, nx, ny - growOffset, nw, ::max(nh, need))
    }

    // After a change of the font: the height asked last, grown again for the new font.
    function keepLineHeight() { setGeometry(x, y, width, askedHeight) }

    function shadow_changed()
    {
        paintMargins = _shadow ? [10, 10, 10, 50] : [0, 0, 0, 0]
        update()
    }

    function updateOffsets()
    {
        offsets = ::measurePrefixes(::makeTextPainter(_font, _textSize), _text)
    }

    function caret() { return selection[0] + selection[1] }
    function selectionStart() { return ::min(selection[0], selection[0] + selection[1]) }
    function selectionEnd() { return ::max(selection[0], selection[0] + selection[1]) }

    function setCaret(pos, extend)
    {
        if (extend) selection = [selection[0], pos - selection[0]]
        else selection = [pos, 0]
        update()
    }

    function startEditing()
    {
        update()
        enableTick()
        blinkCounter = 0
        editing = true
        clickTickAtStart = ::lastClickTick
        pressedSinceTick = true
    }

    function stopEditing()
    {
        while (releaseKeyboard()) {}
        editing = false
        disableTick()
        update()
    }

    function selectAll() { selection = [0, _text.len()]; update() }
    function selectNone() { selection = [caret(), 0]; update() }
    function selectedText() { return _text.slice(selectionStart(), selectionEnd()) }

    // Replaces the bytes from..to with str and puts the caret after the insertion.
    function replaceRange(from, to, str)
    {
        _text = _text.slice(0, from) + str + _text.slice(to)
        selection = [from + str.len(), 0]
        updateOffsets()
        update()
        on_change()
    }

    function wipeSelection()
    {
        if (selection[1] == 0) return
        replaceRange(selectionStart(), selectionEnd(), "")
    }

    function insertText(str)
    {
        if (str == null || str == "") return
        replaceRange(selectionStart(), selectionEnd(), str)
    }

    function copy()
    {
        var t = selectedText()
        if (t != "") ::setClipboardText(t)
    }

    function cut()
    {
        if (selection[1] == 0) return
        copy()
        wipeSelection()
    }

    function paste()
    {
        var t = ::getClipboardText()
        if (t != null && t != "") insertText(t)
    }

    function alignPadding()
    {
        var free = width - 2 * textMargin - offsets[offsets.len() - 1]
        if (free <= 0) return 0.0
        if (_textAlign == ::Painter.ALIGN_Center) return free * 0.5
        if (_textAlign == ::Painter.ALIGN_Right) return free
        return 0.0
    }

    // The caret position for a local x: the first position right of x, minus one.
    function findPos(x)
    {
        var tx = x - textMargin - scroll - alignPadding()
        for (var i = 0; i < offsets.len(); ++i)
            if (offsets[i] > tx) return ::utf8Floor(_text, ::max(i - 1, 0))
        return _text.len()
    }

    function mouseEnter() { setCursor(5) }
    function mouseLeave() { resetCursor() }

    function mouseDown(x, y, button)
    {
        setCaret(findPos(x), (::getModifiers() & 1) != 0)
        lastLocalClickTick = ::tickCounter
        if (!hasKeyboardGrab()) grabKeyboardExclusive()
        startEditing()
        on_click()
        return true
    }

    function mouseMove(x, y)
    {
        if (_pressed == 0) return null
        var pos = findPos(x)
        if (pos != caret()) setCaret(pos, true)
        return true
    }

    function mouseUp(x, y, button) { return true }

    function isCharacterAllowed(cp)
    {
        if (enableChars != null && ::indexOf(cp, enableChars) < 0) return false
        if (disableChars != null && ::indexOf(cp, disableChars) >= 0) return false
        return true
    }

    function textInput(str)
    {
        if (str == null) return false
        var mods = ::getModifiers()
        var taken = false
        foreach (c in ::utf8Characters(str)) {
            var ch = c[0], cp = c[1]
            if (cp < 32) continue
            if ((mods & 1) && cp >= 'a' && cp <= 'z') { cp -= 32; ch = cp.tochar() }
            if (mods & 8) {
                if (cp == 'a' || cp == 'A') { selectAll(); taken = true; continue }
                if (cp == 'v' || cp == 'V') { paste(); taken = true; continue }
                if (cp == 'x' || cp == 'X') { cut(); taken = true; continue }
                if (cp == 'c' || cp == 'C') { copy(); taken = true; continue }
            }
            if (!isCharacterAllowed(cp)) continue
            insertText(ch)
            taken = true
        }
        blinkCounter = 0
        return taken
    }

    function deleteBackward()
    {
        if (selection[1] != 0) wipeSelection()
        else if (caret() > 0) replaceRange(::utf8Previous(_text, caret()), caret(), "")
    }

    function deleteForward()
    {
        if (selection[1] != 0) wipeSelection()
        else if (caret() < _text.len()) replaceRange(caret(), ::utf8Next(_text, caret()), "")
    }

    function keyDown(key)
    {
        var mods = ::getModifiers()
        var ctrl = (mods & 8) != 0, shift = (mods & 1) != 0
        blinkCounter = 0
        update()
        switch (key) {
        case "a": case "A":
            if (!ctrl) return false
            selectAll()
            return true
        case "c": case "C":
            if (!ctrl) return false
            copy()
            return true
        case "x": case "X":
            if (!ctrl) return false
            cut()
            return true
        case "v": case "V":
            if (!ctrl) return false
            paste()
            return true
        case "backspace":
            deleteBackward()
            return true
        case "insert":
            if (ctrl) copy()
            else if (shift) paste()
            return true
        case "delete":
            if (shift) cut()
            else deleteForward()
            return true
        case "return": case "enter":
            stopEditing()
            on_accept()
            return true
        case "escape":
            stopEditing()
            on_reject()
            return true
        case "left":
            if (shift) { if (caret() > 0) setCaret(::utf8Previous(_text, caret()), true) }
            else setCaret(::utf8Previous(_text, caret()), false)
            return true
        case "right":
            if (shift) { if (caret() < _text.len()) setCaret(::utf8Next(_text, caret()), true) }
            else setCaret(::utf8Next(_text, caret()), false)
            return true
        case "home":
            setCaret(0, shift)
            return true
        case "end":
            setCaret(_text.len(), shift)
            return true
        }
        return false
    }

    function tick()
    {
        if (!editing) {
            disableTick()
            return
        }
        if (pressedSinceTick) {
            pressedSinceTick = false
            clickTickAtStart = ::lastClickTick
        } else if (::lastClickTick != clickTickAtStart) {
            while (releaseKeyboard()) {}
        }
        if (keyboardGrabCounter > 0) {
            blinkCounter++
            if ((blinkCounter & 31) == 0) update()
            return
        }
        editing = false
        disableTick()
        update()
        on_leave()
    }

    function paint(p)
    {
        var w = width, h = height, m = textMargin
        if (_borderColor != 0) {
            if (_shadow) p.setShadow(3, 0, 3, 0x33000000)
            p.setColor(_borderColor)
            p.roundRect(0, 0, w, h, _cornerRadius + 1, _cornerRadius + 1)
            p.fill()
            if (_shadow) p.resetShadow()
        } else if (_shadow) {
            p.setShadow(3, 0, 3, 0x33000000)
        }
        p.save()
        p.setColor(_color)
        p.roundRect(1, 1, w - 2, h - 2, _cornerRadius, _cornerRadius)
        p.fillPreserve()
        if (_shadow) p.resetShadow()
        p.clip()

        var cx = offsets[caret()]
        var endX = offsets[offsets.len() - 1]
        if (cx + m + scroll > w - m) scroll = w - m - (cx + m)
        else if (cx + scroll < 0) scroll = -cx
        if (_text.len() > 0 && endX + m + scroll < w - m) scroll = w - m - (cx + m)
        if (scroll > 0) scroll = 0

        var tx = m + scroll + alignPadding()
        p.setFont(_text == "" ? "Open Sans Italic" : _font)
        p.setTextSize(_textSize)
        var th = p.textHeight()
        var baseline = (h - th) / 2.0 + th
        var focused = editing && hasKeyboardGrab()
        if (_text == "") {
            if (_emptyText != "") {
                p.setColor(_emptyTextColor)
                p.fillText(_emptyText, tx, baseline)
            }
        } else {
            var s = selectionStart(), e = selectionEnd()
            if (!focused || s == e) {
                p.setColor(_textColor)
                p.fillText(_text, tx, baseline)
            } else {
                p.setColor(_selectedColor)
                p.rect(tx + offsets[s], 2, offsets[e] - offsets[s], h - 4)
                p.fill()
                p.setColor(_textColor)
                if (s > 0) p.fillText(_text.slice(0, s), tx, baseline)
                if (e < _text.len()) p.fillText(_text.slice(e), tx + offsets[e], baseline)
                p.setColor(_selectedTextColor)
                p.fillText(_text.slice(s, e), tx + offsets[s], baseline)
            }
        }
        if (focused && (blinkCounter & 32) == 0) {
            p.setColor(_cursorColor)
            p.rect(tx + cx, 2, 1, h - 4)
            p.fill()
        }
        p.restore()
    }
}
::repaintOnChange(EditBox)
