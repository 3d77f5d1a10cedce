// In-window modal dialogs: a panel with a message that zooms in when shown, takes every press while it is
// open (pulsing when the press lands outside it) and leaves a fading snapshot when it goes.
// The owner connects to on_accept / on_reject and destroys the dialog (normally with destroyLater).

// Text colour of the dialogs' own check boxes (the remember-choice box of message dialogs).
::dialogTextColor := ::Hsv(200, 0.08, 0.82).toColor()

class Dialog extends Widget {
    _text = ""
    _bgColor = ::Hsv(200, 0.21, 0.32).toColor()
    _borderColor = ::Hsv(200, 0.3, 0.2).toColor()
    _roundRadius = 5
    spacing = 10
    lbText = null
    on_accept = null
    on_reject = null
    showAnim = null
    showValue = 0.0
    fadeLeft = false

    static showTicks = 10
    static modalFlag = 256

    constructor(parentWidget = null, text = "Some message here", width = 300, flags = 0, title = null) {
        ::Widget["constructor"].call(this, parentWidget, flags | modalFlag, title)
        paintMargins = [80, 80, 80, 80]
        _text = text
        lbText = ::MultiLineLabel(this, text)
        lbText.onTextChanged = fitLabel.bindenv(this)
        lbText.anchorLeft(this, 1, spacing)
        lbText.anchorRight(this, 2, -spacing)
        lbText.anchorTop(this, 4, spacing)
        setWidth(width)
        fitLabel()
        showAnim = ::Animation(2)
        showAnim.startValue = 1.0
        showAnim.endValue = 0.0
        showAnim.onTick = function(v) {
            showValue = v
            update()
        }.bindenv(this)
        showAnim.start(showTicks)
        initGeometry()
    }

    // A text button of whatever class the root `Button` holds (a product may replace it).
    function makeButton(text) {
        if ("makeTextButton" in ::getroottable()) return ::makeTextButton(this, text)
        return ::Button(text, -1, this)
    }

    // "OK" (left) and "Cancel" (right), 100 x 20, at the bottom right: [ok, cancel].
    function makeOkCancel() {
        var cancel = makeButton("Cancel")
        cancel.setSize(100, 20)
        cancel.anchorRight(this, 2, -spacing)
        cancel.anchorBottom(this, 8, -spacing)
        var ok = makeButton("OK")
        ok.setSize(100, 20)
        ok.anchorRight(cancel, 1, -spacing)
        ok.anchorBottom(this, 8, -spacing)
        return [ok, cancel]
    }

    function fitLabel() {
        lbText.setHeight(lbText.getPreferredHeight())
    }

    function getPreferredHeight() {
        return spacing + lbText.height + spacing
    }

    function initGeometry() {
        setHeight(getPreferredHeight())
        var p = parentWidget
        if (p != null) setPosition(((p.width - width) / 2).tointeger(), ((p.height - height) / 2).tointeger())
    }

    function text_changed() {
        lbText.text = _text
    }

    function bgColor_changed() { update() }
    function borderColor_changed() { update() }
    function roundRadius_changed() { update() }

    // Fire the signals (handlers for buttons' and fields' signals, whatever those pass).
    function accept(...) { on_accept() }
    function reject(...) { on_reject() }

    // Every press reaches the dialog while it is modal; one outside it replays the zoom.
    function mouseDown(x, y, button) {
        if (!contains(x, y)) showAnim.start(showTicks)
        return true
    }

    function mouseUp(x, y, button) { return true }

    // Snapshot of the dialog as last painted, taken while it still shows.
    function leaveFadeOut() {
        if (fadeLeft) return
        fadeLeft = true
        var p = parentWidget
        if (p != null && this.visible) ::FadeOut(p, x, y, width, height)
    }

    function destroyLater() {
        leaveFadeOut()
        ::Widget.destroyLater.call(this)
    }

    function destroy() {
        leaveFadeOut()
        if (showAnim != null && showAnim.startFrame != -1) showAnim.stop()
        ::Widget.destroy.call(this)
    }

    function paint(p) {
        var s = (10 * showValue).tointeger()
        var r = _roundRadius
        p.setShadow(20, 0, 10, 0xFF000000)
        p.setColor(_borderColor)
        p.roundRect(-s, -s, width + 2 * s, height + 2 * s, r, r)
        p.fill()
        p.resetShadow()
        p.setColor(_bgColor)
        p.roundRect(1 - s, 1 - s, width + 2 * s - 2, height + 2 * s - 2, r - 1, r - 1)
        p.fill()
    }
}
