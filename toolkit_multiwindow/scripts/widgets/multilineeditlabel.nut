// MultiLineEditLabel: a multi-line label that shows the first <button> element of its text as a button.

class MultiLineEditLabel extends MultiLineLabel
{
    on_accept = null
    onMouseDown = null
    onMouseDoubleClick = null
    onMouseEnter = null
    button = null
    buttonLink = ""
    buttonParser = null
    _editBoxShadow = false

    constructor(parentWidget = null, text = "")
    {
        buttonParser = ::ButtonParser()
        ::MultiLineLabel["constructor"].call(this, parentWidget, "")
        parsers = [buttonParser]
        this.text = text == null ? "" : text
    }

    function rewrap()
    {
        ::MultiLineLabel.rewrap.call(this)
        updateButton()
    }

    function updateButton()
    {
        if (buttonParser == null) return
        var found = buttonParser.getButtons()
        if (found.len() == 0) {
            if (button != null) {
                button.destroy()
                button = null
            }
            return
        }
        var b = found[0]
        if (button == null) {
            button = ::ParamButton(this, b.text)
            button.on_click += function() { ::openUrl(buttonLink) }.bindenv(this)
        }
        var c = b.color == null ? 0xFF4A90E2 : b.color
        buttonLink = b.link
        button.text = b.text
        button.color = c
        button.hoverColor = ::colorGamma(c, 1.2)
        button.pressColor = ::colorGamma(c, 1.3)
        button.setGeometry(0, height - 22, 110, 16)
    }

    function mouseDown(x, y, b)
    {
        if (::MultiLineLabel.mouseDown.call(this, x, y, b) == true) return true
        if (onMouseDown != null) return onMouseDown(x, y, b)
        return null
    }

    function mouseDoubleClick(x, y, b)
    {
        if (onMouseDoubleClick != null) return onMouseDoubleClick(x, y, b)
        return mouseDown(x, y, b)
    }

    function mouseEnter()
    {
        if (onMouseEnter != null) onMouseEnter()
    }
}
