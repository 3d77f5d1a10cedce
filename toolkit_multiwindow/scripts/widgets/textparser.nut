// Inline markup parsers for MultiLineLabel: a parser takes the text and returns the text to display.

class TextParser
{
    function parse(text) { return null }
    function getButtons() { return [] }
}

// One element found by a parser: its label, colour, link and position in the text.
class ParsedObject
{
    text = ""
    color = 0
    link = ""
    start = -1

    constructor(text = "", color = 0, link = "", start = -1)
    {
        this.text = text
        this.color = color
        this.link = link
        this.start = start
    }
}

// Takes <button href="..." color=...>label</button> elements out of the text.
class ButtonParser extends TextParser
{
    buttons = null

    constructor()
    {
        buttons = []
    }

    function getButtons() { return buttons }

    function textToColor(name)
    {
        switch (name) {
        case "yellow": return 0xFFFFFF00
        case "blue": return 0xFF0000FF
        case "green": return 0xFF00FF00
        case "red": return 0xFFFF0000
        }
        if (name.len() > 0 && name[0] == '#') return ::hexString2Int("0x" + name.slice(1))
        return null
    }

    // The value of an attribute: quoted up to the closing quote, else up to the next blank or the end.
    function attributeValue(attributes, name, quoted)
    {
        var i = attributes.find(name)
        if (i == null) return null
        var v = attributes.slice(i + name.len())
        if (quoted && v.len() > 0 && v[0] == '"') {
            var close = v.len() > 1 ? v.find("\"", 1) : null
            return close == null ? v.slice(1) : v.slice(1, close)
        }
        var blank = v.find(" ")
        return blank == null ? v : v.slice(0, blank)
    }

    function parse(text)
    {
        buttons = []
        if (text == null) return ""
        var out = ""
        var rest = text
        while (true) {
            var s = rest.find("<button ")
            if (s == null) break
            var g = rest.find(">", s + 8 < rest.len() ? s + 8 : s)
            if (g == null || g < s + 7) break
            var e = g + 1 < rest.len() ? rest.find("</button>", g + 1) : null
            if (e == null) break
            var attributes = rest.slice(s + 7, g)
            var link = attributeValue(attributes, "href=", true)
            var colorName = attributeValue(attributes, "color=", false)
            buttons.append(::ParsedObject(rest.slice(g + 1, e), colorName == null ? null : textToColor(colorName),
                                          link == null ? "" : link, s))
            out += rest.slice(0, s)
            rest = rest.slice(e + 9)
        }
        return out + rest
    }
}
