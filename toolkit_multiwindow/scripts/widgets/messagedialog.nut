// Message dialogs with a row of buttons at the bottom right (Yes, OK, No, Cancel from left to right), an
// optional "remember my choice" box, and two owners that build and destroy one themselves.

// A check box centred in the widget; when checked, the choice made is stored under the setting key.
class RememberChoiceCheckbox extends Widget {
    cbRemeber = null
    settingKey = "Remember Choice"

    static boxSize = 15

    constructor(parentWidget, settingKey = "Remember Choice") {
        ::Widget["constructor"].call(this, parentWidget)
        this.settingKey = settingKey
        cbRemeber = ::ParamCheckBox(this, null, settingKey)
        cbRemeber.colorText = ::dialogTextColor
        var measure = ::Painter()
        measure.setFont(cbRemeber.font)
        measure.setTextSize(cbRemeber.textSize)
        var textWidth = measure.textWidth(settingKey)
        cbRemeber.setSize((boxSize + cbRemeber.spacing + textWidth + 1).tointeger(), boxSize)
        cbRemeber.anchorHCenter(this)
        cbRemeber.anchorVCenter(this)
    }

    function accepted(value) {
        if (cbRemeber.checked && settingKey != "") ::setBoolSetting(settingKey, value)
    }
}

class MessageDialog extends Dialog {
    static Ok = 1
    static Cancel = 2
    static Yes = 4
    static No = 8

    buttons = 1
    btOk = null
    btCancel = null
    btYes = null
    btNo = null
    rememberChoiceCheckbox = null

    static buttonWidth = 100
    static buttonHeight = 20
    static rememberHeight = 15
    static rememberRoom = 20

    constructor(parentWidget = null, text = "Some message here", buttons = 1, width = 300,
                shouldAskToRememberChoiceSetting = "") {
        ::Dialog["constructor"].call(this, parentWidget, text, width)
        this.buttons = buttons
        var lift = 0
        if (shouldAskToRememberChoiceSetting != null && shouldAskToRememberChoiceSetting != "") {
            rememberChoiceCheckbox = ::RememberChoiceCheckbox(this, shouldAskToRememberChoiceSetting)
            rememberChoiceCheckbox.setHeight(rememberHeight)
            rememberChoiceCheckbox.anchorLeft(this, 1, spacing)
            rememberChoiceCheckbox.anchorRight(this, 2, -spacing)
            rememberChoiceCheckbox.anchorBottom(this, 8, -spacing)
            lift = rememberRoom
        }

        var previous = null
        if (buttons & Cancel) {
            btCancel = addButton("Cancel", previous, lift, reject)
            previous = btCancel
        }
        if (buttons & No) {
            btNo = addButton("No", previous, lift, function(...) {
                remember(false)
                reject()
            })
            previous = btNo
        }
        if (buttons & Ok) {
            btOk = addButton("OK", previous, lift, accept)
            previous = btOk
        }
        if (buttons & Yes) {
            btYes = addButton("Yes", previous, lift, function(...) {
                remember(true)
                accept()
            })
            previous = btYes
        }

        if (previous != null) {
            lbText.anchorTop(null)
            lbText.anchorBottom(previous, 4, -spacing)
        }
        initGeometry()
    }

    // The first button sits at the bottom right; every further one to the left of the previous one.
    function addButton(label, previous, lift, action) {
        var b = ::ParamButton(this, label)
        b.setSize(buttonWidth, buttonHeight)
        if (previous == null) b.anchorRight(this, 2, -spacing)
        else b.anchorRight(previous, 1, -spacing)
        b.anchorBottom(this, 8, -spacing - lift)
        b.on_click += action.bindenv(this)
        return b
    }

    function remember(value) {
        if (rememberChoiceCheckbox != null) rememberChoiceCheckbox.accepted(value)
    }

    function getPreferredHeight() {
        var h = spacing + lbText.height
        if (buttons & (Ok | Cancel | Yes | No)) h += spacing + buttonHeight
        if (rememberChoiceCheckbox != null) h += rememberRoom
        return h + spacing
    }
}

// A message with "OK" that goes away when answered.
class InformationDialog {
    dlg_ = null

    constructor(parentWidget, text) {
        dlg_ = ::MessageDialog(parentWidget, text, ::MessageDialog.Ok)
        dlg_.on_accept += close.bindenv(this)
        dlg_.on_reject += close.bindenv(this)
    }

    function close(...) { dlg_.destroyLater() }
}

// A question with "Yes" and "No"; either answer closes it and calls the matching callback.
class YesNoDialog {
    dlg_ = null
    yesCallback = null
    noCallback = null

    constructor(parentWidget, text, yesCallback, noCallback = null) {
        this.yesCallback = yesCallback
        this.noCallback = noCallback
        dlg_ = ::MessageDialog(parentWidget, text, ::MessageDialog.Yes | ::MessageDialog.No)
        dlg_.on_accept += function(...) {
            dlg_.destroyLater()
            this.yesCallback()
        }.bindenv(this)
        dlg_.on_reject += function(...) {
            dlg_.destroyLater()
            if (this.noCallback != null) this.noCallback()
        }.bindenv(this)
    }
}
