// EditLabel: a label that opens an EditBox over itself for editing its text.

class EditLabel extends Label
{
    on_accept = null
    onStartEditing = null
    editBox = null
    editOnDoubleClick = false
    maxLength = null        // the edit box's limit for typing and pasting (null: no limit)
    _editBoxShadow = false

    constructor(text = "", parentWidget = null)
    {
        ::Label["constructor"].call(this, text, parentWidget)
        onStartEditing = function() {}
    }

    function editBoxShadow_changed()
    {
        if (editBox != null) editBox.shadow = _editBoxShadow
    }

    function startEditing()
    {
        if (editBox != null) return
        onStartEditing()
        var box = ::EditBox(this)
        editBox = box
        box.setGeometry(0, 0, width, height)
        box.font = _font
        box.textSize = _textSize
        box.text = _text
        box.maxLength = maxLength
        box.shadow = _editBoxShadow
        var accept = function() : (box) { acceptEdit(box) }.bindenv(this)
        box.on_accept += accept
        box.on_leave += accept
        box.on_reject += function() : (box) { closeEditBox(box) }.bindenv(this)
        box.selectAll()
        box.grabKeyboardExclusive()
        box.startEditing()
    }

    function acceptEdit(box)
    {
        if (box != editBox) return
        text = box._text
        on_accept()
        closeEditBox(box)
    }

    function closeEditBox(box)
    {
        if (box != editBox) return
        editBox = null
        box.destroyLater()
        update()
    }

    function mouseDown(x, y, button)
    {
        if (!editOnDoubleClick) startEditing()
        return true
    }

    function mouseDoubleClick(x, y, button)
    {
        startEditing()
        return true
    }
}
