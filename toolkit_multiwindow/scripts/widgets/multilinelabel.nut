// MultiLineLabel: word-wrapped text with clickable links and pluggable inline markup.

class MultiLineLabel extends Widget
{
    _text = ""
    _font = "Open Sans"
    _color = 0xFFFFFFFF
    _linkColor = 0xFFAFAFFF
    _linkHoverColor = 0xFFFFFFFF
    _textSize = 10
    _horizontalAlign = 1
    _verticalSpacing = 4
    onTextChanged = null
    parsers = null
    textLines = null     // the wrapped lines
    lineStarts = null    // position of each line's first character in the displayed text
    displayText = ""     // the text after parsing, without markup
    links = null
    hoverLink = null

    constructor(parentWidget = null, text = "")
    {
        ::Widget["constructor"].call(this, parentWidget)
        isCached = false
        parsers = []
        textLines = []
        lineStarts = []
        links = []
        _text = text == null ? "" : text
        on_sizeChanged += function() { rewrap() }.bindenv(this)
        rewrap()
    }

    function text_changed() { rewrap() }
    function font_changed() { rewrap() }
    function textSize_changed() { rewrap() }
    function color_changed() { update() }
    function linkColor_changed() { update() }
    function linkHoverColor_changed() { update() }
    function horizontalAlign_changed() { update() }
    function verticalSpacing_changed() { rewrap() }

    function lineHeight() { return _textSize + _verticalSpacing }

    function getPreferredHeight() { return textLines.len() * lineHeight() }

    // Replaces every complete link element by its label and records the link.
    function extractLinks(t)
    {
        links = []
        while (true) {
            var s = t.find("<a href=")
            if (s == null) break
            var g = s + 8 < t.len() ? t.find(">", s + 8) : null
            if (g == null) break
            var e = g + 1 < t.len() ? t.find("</a>", g + 1) : null
            if (e == null) break
            var label = t.slice(g + 1, e)
            var start = s - 1
            links.append({ x = 0, y = 0, width = 0, height = 0, url = t.slice(s + 8, g),
                           startPos = start, endPos = start + label.len() })
            t = t.slice(0, s) + label + t.slice(e + 4)
        }
        return t
    }

    // Splits the displayed text into lines that fit the width (see wrapLines).
    function rewrap()
    {
        hoverLink = null
        var t = _text == null ? "" : _text.tostring()
        foreach (parser in parsers) {
            var r = parser.parse(t)
            t = r == null ? "" : r
        }
        t = extractLinks(t)
        displayText = t
        var p = ::makeTextPainter(_font, _textSize)
        var wrapped = ::wrapTextLines(t, width, function(s) : (p) { return p.textWidth(s) })
        textLines = wrapped[0]
        lineStarts = wrapped[1]
        var h = lineHeight()
        foreach (i, line in textLines) {
            var ls = lineStarts[i]
            foreach (link in links) {
                // The label's first character follows the recorded start position.
                var first = link.startPos + 1
                if (first < ls || first > ls + line.len()) continue
                var label = t.slice(first, min(link.endPos + 1, t.len()))
                link.x = p.textWidth(line.slice(0, first - ls))
                link.y = i * h
                link.width = p.textWidth(label)
                link.height = h
            }
        }
        update()
        if (onTextChanged != null) onTextChanged()
    }

    function linkAt(x, y)
    {
        foreach (link in links)
            if (x >= link.x && x < link.x + link.width && y >= link.y && y < link.y + link.height) return link
        return null
    }

    function mouseDown(x, y, button)
    {
        var link = linkAt(x, y)
        if (link == null) return false
        ::openUrl(link.url)
        return true
    }

    function mouseMove(x, y)
    {
        var link = linkAt(x, y)
        if (link != null) {
            if (hoverLink != link) {
                hoverLink = link
                update()
            }
            return true
        }
        if (hoverLink != null) {
            hoverLink = null
            update()
        }
        return null
    }

    function mouseLeave()
    {
        if (hoverLink != null) {
            hoverLink = null
            update()
        }
    }

    function paint(p)
    {
        p.setFont(_font)
        p.setTextSize(_textSize)
        p.setColor(_color)
        var h = lineHeight()
        foreach (i, line in textLines) {
            var x = 0.0
            if (_horizontalAlign & 2) x = width - p.textWidth(line)
            else if (_horizontalAlign & 4) x = (width - p.textWidth(line)) / 2.0
            p.fillText(line, x, i * h + _textSize)
        }
        foreach (link in links) {
            if (link.width <= 0) continue
            p.setColor(link == hoverLink ? _linkHoverColor : _linkColor)
            p.rect(link.x, link.y + _textSize + _textSize / 6, link.width, 1)
            p.fill()
        }
    }
}

// Word wrapping for MultiLineLabel. measure(s) gives the width of s. Returns [lines, starts], starts
// holding the position of each line's first character in t.
// The width is tested only at a line end (on the text before it), at a blank (on the text before the blank)
// and at the last character (on the text including it). A line that is too wide is cut at its last blank, or
// at the current position when it holds none, so a word wider than the width stands alone on its line.
::wrapTextLines := function(t, width, measure)
{
    var lines = [], starts = []
    var n = t.len()
    var lineStart = 0
    var i = 0
    while (i < n) {
        var c = t[i]
        var isBreak = c == '\r' || c == '\n'
        var end = -1
        if (isBreak || c == ' ') end = i
        else if (i == n - 1) end = n
        if (end >= 0 && end > lineStart && measure(t.slice(lineStart, end)) > width) {
            var tested = t.slice(lineStart, end)
            var cut = -1
            for (var k = tested.len() - 1; k >= 0; --k)
                if (tested[k] == ' ') { cut = lineStart + k; break }
            if (cut >= 0) {
                lines.append(t.slice(lineStart, cut))
                starts.append(lineStart)
                lineStart = cut + 1
                i = cut + 1
                continue
            }
            if (end == i) {
                // No blank: the word stands alone; the line ends at the current position.
                lines.append(t.slice(lineStart, i))
                starts.append(lineStart)
                lineStart = i + 1
                i++
                continue
            }
        }
        if (isBreak) {
            lines.append(t.slice(lineStart, i))
            starts.append(lineStart)
            lineStart = i + 1
        }
        i++
    }
    if (n > 0 && lineStart <= n) {
        lines.append(t.slice(lineStart))
        starts.append(lineStart)
    }
    return [lines, starts]
}
