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

// The code point of the len bytes at t[i] (a sequence cut short or malformed gives what its bits say).
::utf8CodePoint := function(t, i, len)
{
    var b = t[i] & 255
    var cp = len == 1 ? b : (len == 2 ? b & 0x1F : (len == 3 ? b & 0x0F : b & 0x07))
    for (var k = 1; k < len; ++k) cp = (cp << 6) | (t[i + k] & 0x3F)
    return cp
}

// Caret x positions for every byte position of t: the width of each prefix. Inside a character the
// position of its start is repeated. One layout of the whole text gives them all (the painter's
// caretOffsets), so a long text costs in proportion to its length.
::measurePrefixes := function(p, t) { return p.caretOffsets(t) }

// The first index of the rising caret positions whose x + shift lies right of x; offsets.len() when none
// does.
::firstOffsetRightOf := function(offsets, x, shift = 0.0)
{
    var low = 0, high = offsets.len()
    while (low < high) {
        var middle = (low + high) / 2
        if (offsets[middle] + shift > x) high = middle
        else low = middle + 1
    }
    return low
}

// The most bytes a field for a number (a knob's or a spin's value, a gain) takes by typing or pasting:
// room for any number with its unit.
::numberFieldLength := 40

// str, or its longest start of whole characters that fits into room bytes (null: no limit).
::cutToLength := function(str, room)
{
    if (room == null || str.len() <= room) return str
    return room <= 0 ? "" : str.slice(0, ::utf8Floor(str, room))
}

// The length of the well-formed UTF-8 sequence at t[i]; 0 when the byte there starts none (a bad lead or
// continuation byte, a sequence cut short, an overlong form, a surrogate, a code point above U+10FFFF).
::utf8SequenceAt := function(t, i)
{
    var b = t[i] & 255
    if (b < 0x80) return 1
    var extra = 0, cp = 0, least = 0
    if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; least = 0x80 }
    else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; least = 0x800 }
    else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; least = 0x10000 }
    else return 0
    if (t.len() - i - 1 < extra) return 0
    for (var k = 1; k <= extra; ++k) {
        var c = t[i + k] & 255
        if ((c & 0xC0) != 0x80) return 0
        cp = (cp << 6) | (c & 0x3F)
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0
    return extra + 1
}

// The pieces joined in pairs, round after round (a long list costs n log n, not n squared).
::concatPieces := function(pieces)
{
    if (pieces.len() == 0) return ""
    while (pieces.len() > 1) {
        var next = []
        for (var i = 0; i < pieces.len(); i += 2)
            next.append(i + 1 < pieces.len() ? pieces[i] + pieces[i + 1] : pieces[i])
        pieces = next
    }
    return pieces[0]
}

// t as the plug-in keeps text (a title, a name): up to its first zero byte, and every byte that starts no
// well-formed UTF-8 sequence replaced by U+FFFD (three bytes). A field holds its text in this form, so
// that what it shows, and counts against its limit, is what is stored.
::storedText := function(t)
{
    var pieces = null
    var run = 0, i = 0, n = t.len()
    while (i < n) {
        var b = t[i] & 255
        if (b == 0) {
            n = i
            break
        }
        if (b < 0x80) {
            ++i
            continue
        }
        var len = ::utf8SequenceAt(t, i)
        if (len > 0) {
            i += len
            continue
        }
        if (pieces == null) pieces = []
        if (run < i) pieces.append(t.slice(run, i))
        pieces.append(::encodeUtf8(0xFFFD))
        run = ++i
    }
    if (pieces == null) return n == t.len() ? t : t.slice(0, n)
    if (run < n) pieces.append(t.slice(run, n))
    return ::concatPieces(pieces)
}

// str as a field inserts it with room bytes left (null: no limit): in its stored form, then cut between
// characters. Only the start of str that can fit is looked at (a character never takes fewer bytes stored
// than given, and the longest starts 3 bytes before its end), so a long paste costs no more than the room.
::fitText := function(str, room)
{
    if (room != null) {
        if (room <= 0) return ""
        if (str.len() > room + 3) str = str.slice(0, room + 3)
    }
    return ::cutToLength(::storedText(str), room)
}

// Control with a, v, x or c in a field: select all, paste, cut or copy.
::runEditCommand := function(field, letter)
{
    if (letter == 'a') field.selectAll()
    else if (letter == 'v') field.paste()
    else if (letter == 'x') field.cut()
    else field.copy()
}

// Typed text as an edit field takes it. With Shift the letters a to z become capitals; with Control the
// letters a, v, x and c (either case) are commands: command('a') and so on. Every other character that
// accepts(code point, character text) takes goes to insert(text), consecutive characters in one call.
// Without Control the text stops where what is pending fills room() bytes (null: no limit), so a long
// text costs no more than the room. True when something was inserted or a command run.
::typeText := function(str, modifiers, accepts, insert, command, room)
{
    if (modifiers & 1) str = str.toupper() // ASCII letters only
    var control = (modifiers & 8) != 0
    var taken = false
    var run = 0, i = 0, n = str.len()
    while (i < n) {
        if (!control) {
            var r = room()
            if (r != null && i - run >= r) { taken = true; break }
        }
        var len = ::min(::utf8Length(str[i]), n - i)
        var cp = ::utf8CodePoint(str, i, len)
        var lower = cp | 0x20
        var letter = control && (lower == 'a' || lower == 'v' || lower == 'x' || lower == 'c') ? lower : null
        if (letter != null || !accepts(cp, str.slice(i, i + len))) {
            if (run < i) insert(str.slice(run, i))
            run = i + len
            if (letter != null) { command(letter); taken = true }
        } else {
            taken = true
        }
        i += len
    }
    if (run < i) insert(str.slice(run, i))
    return taken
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
    maxLength = null            // the most bytes typing and pasting make of the text (null: no limit)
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
        var i = ::firstOffsetRightOf(offsets, x - textMargin - scroll - alignPadding())
        return i == offsets.len() ? _text.len() : ::utf8Floor(_text, ::max(i - 1, 0))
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
        var runCommand = function(letter) { ::runEditCommand(this, letter) }.bindenv(this)
        var accepts = function(cp, ch) { return cp >= 32 && isCharacterAllowed(cp) }.bindenv(this)
        var taken = ::typeText(str, ::getModifiers(), accepts, insertText.bindenv(this), runCommand,
                               roomLeft.bindenv(this))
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
            // Only the characters in view are laid out and drawn; a line's height on either side takes in
            // glyphs that reach beyond their advance.
            var first = ::utf8Floor(_text, ::max(::firstOffsetRightOf(offsets, -tx - _textSize) - 1, 0))
            var last = ::min(::firstOffsetRightOf(offsets, w - tx + _textSize), _text.len())
            var draw = function(from, to) : (p, tx, baseline, first, last) {
                from = ::max(from, first)
                to = ::min(to, last)
                if (from < to) p.fillText(_text.slice(from, to), tx + offsets[from], baseline)
            }.bindenv(this)
            var s = selectionStart(), e = selectionEnd()
            if (!focused || s == e) {
                p.setColor(_textColor)
                draw(0, _text.len())
            } else {
                var left = tx + offsets[s], span = offsets[e] - offsets[s]
                if (left < -1) { span -= -1 - left; left = -1.0 }
                if (left + span > w + 1) span = w + 1 - left
                p.setColor(_selectedColor)
                p.rect(left, 2, ::max(span, 0.0), h - 4)
                p.fill()
                p.setColor(_textColor)
                draw(0, s)
                draw(e, _text.len())
                p.setColor(_selectedTextColor)
                draw(s, e)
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
