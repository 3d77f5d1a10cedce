// Dialogs that ask for a text: one line (InputDialog) or several in a scroll area (MultiLineInputDialog).
// "OK" sits left of "Cancel" at the bottom right.

class InputDialog extends Dialog {
    ebInput = null
    btOk = null
    btCancel = null

    static buttonHeight = 20
    static fieldHeight = 20

    constructor(parentWidget = null, text = "Enter something here:", width = 300) {
        ::Dialog["constructor"].call(this, parentWidget, text, width)
        var buttons = makeOkCancel()
        btOk = buttons[0]
        btCancel = buttons[1]
        ebInput = ::EditBox(this)
        ebInput.setHeight(fieldHeight)
        ebInput.cornerRadius = 2
        ebInput.anchorLeft(this, 1, spacing)
        ebInput.anchorRight(this, 2, -spacing)
        ebInput.anchorBottom(btCancel, 4, -spacing)

        btOk.on_click += accept.bindenv(this)
        btCancel.on_click += reject.bindenv(this)
        ebInput.on_accept += accept.bindenv(this)
        ebInput.on_reject += reject.bindenv(this)
        initGeometry()
        ebInput.grabKeyboard()
    }

    function getInputText() { return ebInput.text }

    function getPreferredHeight() {
        return spacing + buttonHeight + spacing + fieldHeight + spacing + lbText.height + spacing
    }
}

class MultiLineInputDialog extends Dialog {
    ebInput = null
    btOk = null
    btCancel = null
    scrollArea = null
    fixedHeight = 600

    constructor(parentWidget = null, text = "Enter something here:", width = 300, height = 600) {
        fixedHeight = height
        ::Dialog["constructor"].call(this, parentWidget, text, width)
        var buttons = makeOkCancel()
        btOk = buttons[0]
        btCancel = buttons[1]

        scrollArea = ::ScrollArea(this)
        scrollArea.anchorLeft(this, 1, spacing)
        scrollArea.anchorRight(this, 2, -spacing)
        scrollArea.anchorTop(lbText, 8, spacing)
        scrollArea.anchorBottom(btCancel, 4, -spacing)
        ebInput = ::MultiLineEditBox(null)
        ebInput.onPreferredHeightChanged = fitField.bindenv(this)
        scrollArea.widget = ebInput
        scrollArea.on_sizeChanged += fitField.bindenv(this)

        btOk.on_click += function(...) { ebInput.exitFunc(ebInput) }.bindenv(this)
        btCancel.on_click += function(...) { ebInput.escapeFunc(ebInput) }.bindenv(this)
        initGeometry()
        fitField()
        ebInput.grabKeyboard()
    }

    // The field is as wide as the area and grows to its preferred height; the area scrolls the rest.
    function fitField() {
        if (ebInput == null) return
        ebInput.setSize(scrollArea.width, ::max(scrollArea.height, ebInput.preferredHeight))
    }

    function setText(t) { ebInput.text = t }
    function getInputText() { return ebInput.text }

    function getPreferredHeight() { return fixedHeight }
}
