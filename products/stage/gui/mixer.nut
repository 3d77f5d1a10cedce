// The preset-creation view: a grid of stage positions (one button each, and "ADD"), and for each position
// an editor window that mixes the nine microphone signals into the output channels per input channel,
// with delays, direct-signal cut-offs, solo and mute, the position's gain, its source position and angle
// and the equaliser. Every edit goes to the core as a position description through impulse_vm.

::angles := [0, 60, 120, 180, 240, 300]
::stripOrdering := [["L", "R"], ["C"], ["SL", "SR"], ["WA", "WB"], ["MLL", "MLR"]]
::possibleChannelPairs := [["L", "R"], ["C", "C"], ["LS", "RS"], ["SL", "SR"], ["LC", "RC"]]
::channelPairs := null
::currentOutputPairIndex := 0

// The five equaliser bands' parameters.
function getEQParams() {
    var bands = []
    for (var n = 0; n < 5; n++) {
        var id = "eq" + n
        bands.append({ on = params[id + "enabled"], type = params[id + "type"], gain = params[id + "gain"],
                       freq = params[id + "frequency"], q = params[id + "q"] })
    }
    return bands
}

// A number typed by the user; null when the text is not one (the field then changes nothing).
function mixerParseNumber(text) { return ::numberFromText(text) }

// The position's gain as text: the dB value of the linear gain.
function GAIN_toDisplayValue(v) { return ::formatNumber("%.2f", toDb(fabs(v))) }
function GAIN_fromValueToEdit(v) { return ::formatNumber("%.2f", toDb(fabs(v))) }
function GAIN_fromEditToValue(text) {
    var db = mixerParseNumber(text)
    return db == null ? null : fromDb(db)
}
// A typed gain as a fader position (the volume mapping of 0 to 2), or null.
function GAIN_fromEditToFader(text) {
    var gain = GAIN_fromEditToValue(text)
    return gain == null ? null : unmapVol(gain, 0, 2)
}

// A strip's gains (one per output) as one fader level and a pan position, and back.
function mapToGain(g) {
    return g.len() == 1 ? g[0] : max(g[0], g[1])
}

function mapToPan(g) {
    if (g.len() < 2 || g[0] == g[1])
        return 0.5
    var n = max(g[0], g[1])
    return g[0] < g[1] ? 0.5 + 0.5 * (1.0 - g[0] / n) : 0.5 * g[1] / n
}

function mapFromPanAndGain(f, p) {
    return [f * min(1.0, 2.0 * (1.0 - p)), f * min(1.0, 2.0 * p)]
}

// A parameter-like value that the toolkit's parameter widgets can drive, for values that are not plug-in
// parameters. The end of an edit (editing going from true to false) calls onSet(value, Alt held).
class ParamWrapper extends Object {
    _value = 0.0
    _editing = false
    defaultValue = 0.0
    index = -1
    displaySuffix = ""
    format = null
    onValueChanged = null
    onSet = null

    constructor(defaultValue, onSet) {
        Object["constructor"].call(this)
        this.defaultValue = defaultValue
        this.onSet = onSet
        onValueChanged = function(value) {}
        format = {
            toEditString = function(v) { return "" },
            fromEditString = function(s) { return null },
            toDisplayString = function(v) { return "" }
        }
    }

    function value_changed() { onValueChanged(_value) }

    function editing_changed() {
        if (!_editing)
            onSet(_value, (getModifiers() & 2) != 0)
    }

    // Text forms as a Parameter offers them.
    function editText() { return format.toEditString(_value) }
    function displayText() { return format.toDisplayString(_value) }
}

// The pan knob of a strip: a right click flips the strip's two microphones.
class PresetPanKnob extends ParamKnob {
    _flippable = true
    _flipped = false
    onFlippedChanged = null

    static flippedTrackColor = 0xFFFFA500

    constructor(parentWidget, param) {
        ParamKnob["constructor"].call(this, parentWidget, param)
        onFlippedChanged = function(flipped) {}
    }

    function flipped_changed() {
        this.colorTrackOn = _flipped ? flippedTrackColor : Hsv(200, 0.68, 0.97).toColor()
        update()
    }

    function mouseDown(x, y, button) {
        if (button == 2) {
            if (!_flippable)
                return false
            this.flipped = !_flipped
            onFlippedChanged(_flipped)
            return true
        }
        return ParamKnob.mouseDown.call(this, x, y, button)
    }
}

// Copy and paste of a widget's data through the clipboard, offered by a right click anywhere on it.
class CopyPasteDecorator extends Widget {
    id = ""
    saveData = null
    loadData = null
    menu = null

    constructor(decoratedWidget, id, saveData, loadData) {
        Widget["constructor"].call(this, decoratedWidget)
        this.id = id
        this.saveData = saveData
        this.loadData = loadData
        isCached = false
        autoGrabMouse = false
        // Beneath every other child, so that the decorated widget's own right clicks (the equaliser's band
        // menu) come first.
        var siblings = decoratedWidget.childWidgets
        var i = indexOf(this, siblings)
        if (i > 0) {
            siblings.remove(i)
            siblings.insert(0, this)
        }
        anchorCenter(decoratedWidget)
    }

    // The clipboard's node when it carries data of this decorator's kind, else null.
    function clipboardNode() {
        var text = getClipboardText()
        if (text == null || text == "")
            return null
        var node = null
        try {
            node = stringToNode(text)
        } catch (e) {
            return null
        }
        if (typeof node != "table" || !("id" in node) || node.id != id || !("data" in node))
            return null
        return node
    }

    function mouseDown(x, y, button) {
        if (button != 2)
            return false
        var items = [MenuItem("Copy", true, "copy")]
        var node = clipboardNode()
        if (node != null)
            items.append(MenuItem("Paste", true, "paste"))
        if (menu != null)
            menu.destroy()
        var m = Menu(screenX() + x, screenY() + y, items, this)
        menu = m
        var owner = this
        m.on_select += function(...) : (m) {
            var item = m.currentItem
            if (item != null)
                m.statusText = item.data == "copy" ? "Copy settings" : "Paste settings"
        }
        m.on_click += function(...) : (m, owner) {
            var item = m.currentItem
            if (item != null)
                owner.run(item.data)
        }
        m.on_close += function(...) : (m, owner) {
            if (owner.menu == m)
                owner.menu = null
            m.destroyLater()
        }
        return true
    }

    function run(action) {
        if (action == "copy") {
            copy()
        } else if (action == "paste") {
            paste()
        }
    }

    function copy() {
        setClipboardText(nodeToString({ id = id, data = saveData() }, true))
    }

    // Pastes when the clipboard holds data of this kind; false otherwise.
    function paste() {
        var node = clipboardNode()
        if (node == null)
            return false
        loadData(node.data)
        return true
    }
}

// One strip of the mixer: fader and gain, pan, delay, the two direct-signal cut-offs, solo, mute and the
// names of its inputs. Its data: gains (one per output), solo, delay, cutOff ([left, right]) and, when
// present, flipped and mute.
class ImpulseMixerStrip extends Widget {
    gainSpinWrapper = null
    sliderWrapper = null
    panWrapper = null
    delayWrapper = null
    cutOffWrappers = null
    gainSpin = null
    slider = null
    knPan = null
    delaySpin = null
    cutOffSpins = null
    btSolo = null
    btMute = null
    lbName = null
    data = null
    inputNames = null
    onSet = null
    linked = null // the other input's strip: its gain, pan and delay wrappers and two setters

    constructor(parentWidget, inputNames, onSet) {
        Widget["constructor"].call(this, parentWidget)
        this.inputNames = inputNames
        this.onSet = onSet
        data = { gains = [0.0], solo = false, delay = 0.0, cutOff = [-1, -1] }

        var gainFormat = {
            toEditString = function(v) { return ::formatNumber("%.1f", toDb(mapVol(v, 0, 2))) },
            fromEditString = function(s) { return GAIN_fromEditToFader(s) },
            toDisplayString = function(v) { return ::formatNumber("%.1f", toDb(mapVol(v, 0, 2))) }
        }
        gainSpinWrapper = ParamWrapper(unmapVol(1, 0, 2), function(v, broadcast) { gainSet(v, broadcast) }.bindenv(this))
        gainSpinWrapper.format = gainFormat
        sliderWrapper = ParamWrapper(gainSpinWrapper.defaultValue, gainSpinWrapper.onSet)
        sliderWrapper.format = gainFormat
        gainSpin = ParamSpin(this, gainSpinWrapper)
        gainSpin.statusText = "Set volume in dB"
        slider = Slider(this, sliderWrapper)
        slider.handleLength = 40
        gainSpinWrapper.onValueChanged = function(v) { showGain(v) }.bindenv(this)
        sliderWrapper.onValueChanged = function(v) { showGain(v) }.bindenv(this)

        panWrapper = ParamWrapper(0.5, function(v, broadcast) { panSet(v, broadcast) }.bindenv(this))
        panWrapper.format = {
            toEditString = function(v) { return ::formatNumber("%.0f", (v - 0.5) * 200) },
            fromEditString = function(s) {
                var pan = mixerParseNumber(s)
                return pan == null ? null : pan / 200 + 0.5
            },
            toDisplayString = function(v) { return ::formatNumber("%.0f", (v - 0.5) * 200) }
        }
        knPan = PresetPanKnob(this, panWrapper)
        knPan.onFlippedChanged = function(flipped) { flippedSet(flipped) }.bindenv(this)
        panWrapper.onValueChanged = function(v) { knPan.value = v }.bindenv(this)

        var msFormat = {
            toEditString = function(v) { return format("%.0f", v * 1000) },
            fromEditString = function(s) {
                var ms = mixerParseNumber(s)
                return ms == null ? null : ms / 1000
            },
            toDisplayString = function(v) { return format("%.0f", v * 1000) }
        }
        delayWrapper = ParamWrapper(0.0, function(v, broadcast) { delaySet(v, broadcast) }.bindenv(this))
        delayWrapper.format = msFormat
        delaySpin = ParamSpin(this, delayWrapper)
        delaySpin.statusText = "Set delay time in ms"
        delayWrapper.onValueChanged = function(v) { delaySpin.value = v }.bindenv(this)

        cutOffWrappers = []
        cutOffSpins = []
        foreach (side, text in ["Direct Signal Cutoff Left in ms", "Direct Signal Cutoff Right in ms"]) {
            var wrapper = ParamWrapper(0.0, function(v, broadcast) : (side) { cutOffSet(side, v) }.bindenv(this))
            wrapper.format = msFormat
            var spin = ParamSpin(this, wrapper)
            spin.statusText = text
            wrapper.onValueChanged = function(v) : (spin) { spin.value = v }
            cutOffWrappers.append(wrapper)
            cutOffSpins.append(spin)
        }

        btSolo = ParamButton(this, "Solo")
        btSolo.checkable = true
        btSolo.on_check += function(...) { soloSet(btSolo.checked, (getModifiers() & 2) != 0) }.bindenv(this)
        btMute = ParamButton(this, "Mute")
        btMute.checkable = true
        btMute.visible = false
        btMute.on_check += function(...) { muteSet(btMute.checked) }.bindenv(this)

        lbName = Label(joined(inputNames, " "), this)
        lbName.textAlign = 4 | 128

        on_sizeChanged += function() { layout() }.bindenv(this)
    }

    function showGain(v) {
        if (gainSpinWrapper.value != v)
            gainSpinWrapper.value = v
        if (sliderWrapper.value != v)
            sliderWrapper.value = v
        gainSpin.value = v
        slider.value = v
    }

    function gainSet(v, broadcast) {
        showGain(v)
        if (broadcast && linked != null)
            linked.volume.onSet(v, false)
        data.gains = mapFromPanAndGain(mapVol(v, 0, 2), panWrapper.value)
        onSet(data)
    }

    function panSet(v, broadcast) {
        panWrapper.value = v
        if (broadcast && linked != null)
            linked.pan.onSet(v, false)
        data.gains = mapFromPanAndGain(mapVol(gainSpinWrapper.value, 0, 2), v)
        onSet(data)
    }

    function delaySet(v, broadcast) {
        delayWrapper.value = v
        if (broadcast && linked != null)
            linked.delay.onSet(v, false)
        data.delay = v
        onSet(data)
    }

    function cutOffSet(side, v) {
        cutOffWrappers[side].value = v
        data.cutOff[side] = v
        onSet(data)
    }

    function soloSet(solo, broadcast) {
        data.solo = solo
        onSet(data)
        if (broadcast && linked != null)
            linked.setSolo(solo)
    }

    function muteSet(mute) {
        if ("mute" in data)
            data.mute = mute
        onSet(data)
    }

    function flippedSet(flipped) {
        data.flipped := flipped
        onSet(data)
        if ((getModifiers() & 2) != 0 && linked != null)
            linked.setFlipped(flipped)
    }

    function setOtherInputParams(volume, pan, delay, setSolo, setFlipped) {
        linked = { volume = volume, pan = pan, delay = delay, setSolo = setSolo, setFlipped = setFlipped }
    }

    function setData(d) {
        data = d
        var gains = d.gains
        knPan.visible = gains.len() >= 2
        var fader = unmapVol(mapToGain(gains), 0, 2)
        gainSpinWrapper.value = fader
        sliderWrapper.value = fader
        showGain(fader)
        panWrapper.value = mapToPan(gains)
        knPan.value = panWrapper.value
        knPan.flippable = "flipped" in d
        knPan.flipped = ("flipped" in d) && d.flipped
        delayWrapper.value = d.delay
        delaySpin.value = d.delay
        foreach (side, wrapper in cutOffWrappers) {
            wrapper.value = d.cutOff[side]
            cutOffSpins[side].value = d.cutOff[side]
        }
        btSolo.checked = d.solo
        if ("mute" in d)
            btMute.checked = d.mute
    }

    // Top to bottom: pan knob, the two cut-offs, delay, gain, fader, solo, mute, names.
    function layout() {
        var pad = 5
        var x = pad, w = width - 2 * pad
        var y = pad
        var knob = min(45, w - 20)
        knPan.setGeometry(x + (w - knob) / 2, y, knob, knob)
        y += 45 + 5
        foreach (spin in [cutOffSpins[0], cutOffSpins[1], delaySpin, gainSpin]) {
            spin.setGeometry(x, y + 5, w, 25)
            y += 35
        }
        var bottomRows = 3 * 25
        var faderHeight = max(0, height - pad - bottomRows - y)
        slider.setGeometry(x, y, w, faderHeight)
        y += faderHeight
        btSolo.setGeometry(x, y, w, 25)
        btMute.setGeometry(x, y + 25, w, 25)
        lbName.setGeometry(x, y + 50, w, 25)
    }
}

// The mixer of one input channel: source position and angle, export, the dry strip and one wet strip per
// microphone group.
class ImpulseInputEditor extends Widget {
    data = null
    outputIndices = null
    microphoneNames = null
    inputSpeakerName = ""
    strips = null // dry strip first
    stripMicrophones = null // per wet strip: the microphone indices
    lbPosition = null
    cbPosition = null
    lbAngle = null
    cbAngle = null
    btExport = null
    decorator = null
    onSet = null
    onExport = null

    constructor(parentWidget, inputData, outputIndices, inputSpeakerName, microphoneNames) {
        Widget["constructor"].call(this, parentWidget)
        data = inputData
        this.outputIndices = outputIndices
        this.inputSpeakerName = inputSpeakerName
        this.microphoneNames = microphoneNames
        onSet = function(d) {}
        onExport = function() {}

        decorator = CopyPasteDecorator(this, "stage_impulse_input", function() { return data }.bindenv(this),
                                       function(d) { setData(d); onSet(data) }.bindenv(this))

        lbPosition = Label("Source Position", this)
        cbPosition = ParamCombo(this)
        cbPosition.onGetItems = function() {
            var items = []
            for (var i = 1; i <= 55; i++)
                items.append(i.tostring())
            return items
        }
        cbPosition.onGetCurrentItem = function() { return data.positionIndex - 1 }.bindenv(this)
        cbPosition.onSetCurrentItem = function(i) {
            data.positionIndex = i + 1
            cbPosition.text = (i + 1).tostring()
            onSet(data)
        }.bindenv(this)

        lbAngle = Label("Source Angle", this)
        cbAngle = ParamCombo(this)
        cbAngle.onGetItems = function() { return map(angles, function(a) { return a.tostring() }) }
        cbAngle.onGetCurrentItem = function() { return indexOf(data.angle, angles) }.bindenv(this)
        cbAngle.onSetCurrentItem = function(i) {
            data.angle = angles[i]
            cbAngle.text = angles[i].tostring()
            onSet(data)
        }.bindenv(this)

        btExport = ParamButton(this, "Export Impulse")
        btExport.on_click += function(...) { onExport() }.bindenv(this)

        strips = []
        stripMicrophones = []
        var dry = ImpulseMixerStrip(this, ["Dry"], function(d) { drySet(d) }.bindenv(this))
        dry.btMute.visible = true
        strips.append(dry)
        foreach (group in stripOrdering) {
            var mics = []
            foreach (name in group)
                mics.append(indexOf(name, microphoneNames))
            var k = stripMicrophones.len()
            strips.append(ImpulseMixerStrip(this, group, function(d) : (k) { wetSet(k, d) }.bindenv(this)))
            stripMicrophones.append(mics)
        }
        on_sizeChanged += function() { layout() }.bindenv(this)
        setData(inputData)
    }

    function drySet(d) {
        data.dryGainVector = d.gains
        data.drySolo = d.solo
        data.dryMute = d.mute
        data.dryDelay = d.delay
        onSet(data)
    }

    // Whether the current outputs are two distinct channels.
    function twoOutputs() {
        return outputIndices.len() == 2 && outputIndices[0] != outputIndices[1]
    }

    function wetSet(k, d) {
        var mics = stripMicrophones[k]
        var gain = data.wetGainMatrix, delay = data.delayMatrix
        if (mics.len() == 1) {
            var m = mics[0]
            data.wetSolos[m] = d.solo
            foreach (o in outputIndices) {
                gain[m][o] = d.gains[0]
                delay[m][o] = d.delay
            }
            data.cutOffOverrides[m] = d.cutOff[0]
        } else {
            var two = twoOutputs()
            var flipped = ("flipped" in d) && d.flipped
            foreach (pos, o in outputIndices) {
                if (pos > 1)
                    break
                var mk = mics[pos], other = mics[1 - pos]
                var g = pos < d.gains.len() ? d.gains[pos] : d.gains[0]
                if (flipped) {
                    if (two)
                        gain[other][o] = g
                    gain[mk][o] = 0.0
                } else {
                    gain[mk][o] = g
                    if (two)
                        gain[other][o] = 0.0
                }
                data.cutOffOverrides[mk] = d.cutOff[pos]
                delay[mk][o] = d.delay
                data.wetSolos[mk] = d.solo
            }
        }
        onSet(data)
    }

    function setData(d) {
        data = d
        cbPosition.text = d.positionIndex.tostring()
        cbAngle.text = d.angle.tostring()
        strips[0].setData({ gains = d.dryGainVector, solo = d.drySolo, mute = d.dryMute, delay = d.dryDelay,
                            cutOff = [-1, -1] })
        if (outputIndices.len() == 0)
            return
        var o0 = outputIndices[0]
        var gain = d.wetGainMatrix
        foreach (k, mics in stripMicrophones) {
            var m0 = mics[0]
            var sd = { solo = d.wetSolos[m0], delay = d.delayMatrix[m0][o0] }
            if (mics.len() == 1) {
                sd.gains := [gain[m0][o0]]
                sd.flipped := false
                sd.cutOff := [d.cutOffOverrides[m0], d.cutOffOverrides[m0]]
            } else {
                var m1 = mics[1]
                sd.cutOff := [d.cutOffOverrides[m0], d.cutOffOverrides[m1]]
                var flipped = twoOutputs() && (gain[m0][1] > 0 || gain[m1][0] > 0)
                sd.flipped := flipped
                var gains = []
                foreach (pos, o in outputIndices) {
                    if (pos > 1)
                        break
                    gains.append(flipped ? gain[mics[1 - pos]][o] : gain[mics[pos]][o])
                }
                sd.gains := gains
            }
            strips[k + 1].setData(sd)
        }
    }

    function setOutputIndices(indices) {
        outputIndices = indices
        setData(data)
    }

    function linkToOtherInput(other) {
        foreach (i, strip in strips) {
            var peer = other.strips[i]
            strip.setOtherInputParams(peer.gainSpinWrapper, peer.panWrapper, peer.delayWrapper,
                                      function(solo) : (peer) {
                                          peer.data.solo = solo
                                          peer.setData(peer.data)
                                          peer.onSet(peer.data)
                                      },
                                      function(flipped) : (peer) {
                                          peer.data.flipped := flipped
                                          peer.setData(peer.data)
                                          peer.onSet(peer.data)
                                      })
        }
    }

    // Rows of 25: position (0), angle (1), export (2, second column); the strips side by side below.
    function layout() {
        var half = width / 2
        lbPosition.setGeometry(5, 2.5, half - 10, 20)
        cbPosition.setGeometry(half, 2.5, half - 5, 20)
        lbAngle.setGeometry(5, 27.5, half - 10, 20)
        cbAngle.setGeometry(half, 27.5, half - 5, 20)
        btExport.setGeometry(half, 52.5, half - 5, 20)
        var n = strips.len()
        var stripWidth = width / n
        foreach (i, strip in strips)
            strip.setGeometry(i * stripWidth, 75, stripWidth, height - 75)
    }

    function paint(p) {
        p.setColor(0xFF222222)
        p.rect(0, 0, width, height)
        p.fill()
    }
}

// The editor window of one position: one input editor per input channel, the output pair, the position's
// gain and the equaliser.
class ImpulseEditor extends Widget {
    data = null
    outputSpeakerNames = null
    inputSpeakerNames = null
    microphoneNames = null
    inputLabels = null
    inputEditors = null
    lbOutput = null
    cbOutput = null
    lbGain = null
    spGain = null
    eqWidget = null
    decorator = null
    eqDecorator = null
    onSet = null
    onExport = null

    constructor(parentWidget, data, outputSpeakerNames, inputSpeakerNames, microphoneNames) {
        Widget["constructor"].call(this, parentWidget, 2 | 1 | 8, "Impulse Editor")
        this.data = data
        this.outputSpeakerNames = outputSpeakerNames
        this.inputSpeakerNames = inputSpeakerNames
        this.microphoneNames = microphoneNames
        onSet = function(d) {}
        onExport = function(k) {}

        decorator = CopyPasteDecorator(this, "stage_impulse", function() { return this.data }.bindenv(this),
                                       function(d) { onSet(d) }.bindenv(this))

        if (::channelPairs == null) {
            ::channelPairs = []
            foreach (pair in possibleChannelPairs)
                if (indexOf(pair[0], outputSpeakerNames) >= 0)
                    ::channelPairs.append(pair)
        }
        ::currentOutputPairIndex = 0

        lbOutput = Label("Output", this)
        cbOutput = ParamCombo(this)
        cbOutput.onGetItems = function() { return map(::channelPairs, function(p) { return joined(p, ", ") }) }
        cbOutput.onGetCurrentItem = function() { return ::currentOutputPairIndex }
        cbOutput.onSetCurrentItem = function(i) { chooseOutputPair(i) }.bindenv(this)
        cbOutput.text = channelPairs.len() > 0 ? joined(channelPairs[0], ", ") : ""

        inputLabels = []
        inputEditors = []
        var outputs = currentOutputIndices()
        foreach (k, input in data.impulses) {
            var name = k < inputSpeakerNames.len() ? inputSpeakerNames[k] : ""
            var label = Label("INPUT " + name, this)
            label.textAlign = 4 | 128
            inputLabels.append(label)
            var editor = ImpulseInputEditor(this, input, outputs, name, microphoneNames)
            editor.onSet = function(d) : (k) {
                this.data.impulses[k] = d
                onSet(this.data)
            }.bindenv(this)
            editor.onExport = function() : (k) { onExport(k) }.bindenv(this)
            inputEditors.append(editor)
        }
        if (inputEditors.len() == 2) {
            inputEditors[0].linkToOtherInput(inputEditors[1])
            inputEditors[1].linkToOtherInput(inputEditors[0])
        }

        // A spin holds 0..1: the position's gain (linear, 0 to 2) is held through the faders' volume mapping,
        // so that gains above 0 dB show and survive an edit.
        lbGain = Label("Gain", this)
        spGain = ParamSpin(this)
        spGain.onDisplayStringFromValue = function(v) { return GAIN_toDisplayValue(mapVol(v, 0, 2)) }
        spGain.onEditStringFromValue = function(v) { return GAIN_fromValueToEdit(mapVol(v, 0, 2)) }
        spGain.onValueFromEditString = function(text) { return GAIN_fromEditToFader(text) }
        spGain.onEndEdit = function() {
            this.data.gain = mapVol(spGain.value, 0, 2)
            onSet(this.data)
        }.bindenv(this)
        spGain.value = unmapVol(data.gain, 0, 2)

        eqWidget = EqWidget(this, getEQParams(), params["eqEnabled"])
        eqDecorator = CopyPasteDecorator(eqWidget, "stage_eq", function() { return this.data.eq }.bindenv(this),
                                         function(eq) {
                                             this.data.eq = eq
                                             onSet(this.data)
                                         }.bindenv(this))

        on_sizeChanged += function() { layout() }.bindenv(this)
        setGeometry(0, 0, 1000, 800)
    }

    // The output channel indices of the chosen pair.
    function currentOutputIndices() {
        if (::channelPairs == null || ::channelPairs.len() == 0)
            return []
        var pair = ::channelPairs[min(::currentOutputPairIndex, ::channelPairs.len() - 1)]
        return [getSpeakerIndexForOutputConfig(pair[0]), getSpeakerIndexForOutputConfig(pair[1])]
    }

    function chooseOutputPair(i) {
        if (i < 0 || i >= ::channelPairs.len())
            return
        ::currentOutputPairIndex = i
        cbOutput.text = joined(::channelPairs[i], ", ")
        var outputs = currentOutputIndices()
        foreach (editor in inputEditors)
            editor.setOutputIndices(outputs)
    }

    function setData(d) {
        data = d
        spGain.value = unmapVol(d.gain, 0, 2)
        foreach (k, editor in inputEditors)
            if (k < d.impulses.len())
                editor.setData(d.impulses[k])
    }

    function paint(p) {
        p.setColor(mainBGColor)
        p.rect(0, 0, width, height)
        p.fill()
    }

    function layout() {
        var pad = 10
        var n = max(1, inputEditors.len())
        var columnWidth = (width - 2 * pad) / n
        var eqHeight = 270
        var bottom = height - pad - eqHeight - 25 - 25
        foreach (k, editor in inputEditors) {
            var x = pad + k * columnWidth
            inputLabels[k].setGeometry(x, pad, columnWidth, 25)
            editor.setGeometry(x + 5, pad + 25 + 5, columnWidth - 10, bottom - pad - 25 - 5)
        }
        lbOutput.setGeometry(pad, bottom, 60, 25)
        cbOutput.setGeometry(pad + 60, bottom + 2.5, 100, 20)
        lbGain.setGeometry(pad, bottom + 25, 60, 25)
        spGain.setGeometry(pad + 60, bottom + 25, 100, 25)
        var eqWidth = min(500, width - 2 * pad)
        eqWidget.setGeometry((width - eqWidth) / 2, height - pad - eqHeight, eqWidth, eqHeight)
    }
}

// The button of one stage position: notes, remove, edit, copy and paste of the whole description.
class ImpulseButton extends Button {
    data = null
    outputSpeakerNames = null
    inputSpeakerNames = null
    microphoneNames = null
    _isCurrent = false
    btRemove = null
    notes = null
    btEdit = null
    editor = null
    decorator = null
    onSet = null
    onExport = null
    onRemove = null

    constructor(parentWidget, data, outputSpeakerNames, inputSpeakerNames, microphoneNames) {
        Button["constructor"].call(this, parentWidget, "")
        this.text = ""
        this.data = data
        this.outputSpeakerNames = outputSpeakerNames
        this.inputSpeakerNames = inputSpeakerNames
        this.microphoneNames = microphoneNames
        onSet = function(d) {}
        onExport = function(k) {}
        onRemove = function() {}

        decorator = CopyPasteDecorator(this, "stage_impulse", function() { return this.data }.bindenv(this),
                                       function(d) {
                                           setData(d)
                                           onSet(d)
                                       }.bindenv(this))
        btRemove = Button(this, "x")
        btRemove.on_click += function(...) { onRemove() }.bindenv(this)
        notes = MultiLineEditBox(this)
        notes.textColor = 0xFFFFFFFF
        notes.bkColor = 0x99888888
        notes.maxLength = ::positionTitleLength
        notes.exitFunc = function(box) {
            this.data.impulseTitle = box.text
            onSet(this.data)
        }.bindenv(this)
        btEdit = Button(this, "Edit")
        btEdit.on_click += function(...) { openEditor() }.bindenv(this)
        on_sizeChanged += function() { layout() }.bindenv(this)
        setData(data)
    }

    function isCurrent_changed() { update() }

    // A title being typed stays in its box (the model may change meanwhile: another press, an edit in the
    // position's editor); leaving the box stores it into the data given last.
    function setData(d) {
        data = d
        if (!notes.isEditing)
            notes.text = ("impulseTitle" in d) ? d.impulseTitle : ""
        if (editor != null)
            editor.setData(d)
    }

    // Ends a title edit in progress and stores the title, as leaving the box does.
    function commitTitle() {
        if (!notes.isEditing)
            return
        notes.endEditing()
        notes.exitFunc(notes)
    }

    // Stores a title being typed when it differs from the stored one; the box goes on editing.
    function storeTitle() {
        var stored = ("impulseTitle" in data) ? data.impulseTitle : ""
        if (!notes.isEditing || notes.text == stored)
            return
        data.impulseTitle = notes.text
        onSet(data)
    }

    function openEditor() {
        if (editor != null) {
            editor.raise()
            return
        }
        var inputs = max(1, data.impulses.len())
        var e = ImpulseEditor(null, data, outputSpeakerNames, inputSpeakerNames, microphoneNames)
        e.onSet = function(d) { onSet(d) }.bindenv(this)
        e.onExport = function(k) { onExport(k) }.bindenv(this)
        var owner = this
        e.on_destroy += function(...) : (owner, e) {
            if (owner.editor == e)
                owner.editor = null
        }
        editor = e
        e.setGeometry(screenX(), screenY(), 370 * inputs, 800)
    }

    function destroy() {
        if (editor != null) {
            var e = editor
            editor = null
            e.close()
        }
        Button.destroy.call(this)
    }

    // Rows: remove (0, 30 high), free (1), notes (2), edit (3, 30 high); 5 pixels of padding.
    function layout() {
        var pad = 5
        btRemove.setGeometry(width - 20 - pad, pad, 20, 30 - 2 * pad)
        var notesTop = 30 + pad + (height - 60) / 3
        notes.setGeometry(pad, notesTop, width - 2 * pad, max(0, height - 30 - pad - notesTop))
        btEdit.setGeometry(pad, height - 30 + pad, width - 2 * pad, 30 - 2 * pad)
    }

    function paint(p) {
        Button.paint.call(this, p)
        var h = height
        var shader = Shader()
        shader.addColor(0.0, _isCurrent ? 0x8800FF00 : 0x11000000)
        shader.addColor(1.0, _isCurrent ? 0xFF00FF00 : 0x33000000)
        shader.createRadial(0, 0.2 * h, h)
        p.setShader(shader)
        var r = this.roundRadius
        if (r < 0)
            r = h / 2.0
        p.roundRect(0, 0, width, h, r, r)
        p.fill()
        p.setColor(0xFF000000)
    }
}

// The preset-creation view: one button per stage position and "ADD", in rows of eight.
class PresetCreatorWidget extends Widget {
    impulseButtons = null
    addButton = null
    impulseLayout = null

    constructor(parentWidget) {
        Widget["constructor"].call(this, parentWidget)
        impulseButtons = []
        // Fills the parent as it is now; an owner that lays out its views places it from then on.
        setGeometry(0, 0, parentWidget.width, parentWidget.height)
        grabKeyboard()
        addButton = Button(this, "ADD")
        addButton.textSize = 15
        addButton.on_click += function(...) {
            commitTitles()
            addPosition()
        }.bindenv(this)
        connectNotification(Notification.ImpulseModelChanged, function() { updateFromModel() })
        on_sizeChanged += function() { layout() }.bindenv(this)
        updateFromModel()
        ::presetCreatorWidget = this
    }

    // The view keeps the keyboard while it shows (for its arrow keys). A field that took it exclusively
    // meanwhile (a knob's value) lets it go when its edit ends: the view takes it again then.
    function lostKeyboardGrab() {
        if (!widgetDestroyed)
            enableTick()
    }

    function tick() {
        if (widgetDestroyed || keyboardGrabCounter > 0) {
            disableTick()
            return
        }
        if (::keyGrabber.len() == 0) {
            grabKeyboard()
            disableTick()
        }
    }

    // An edit of a title in progress is committed before the model changes from here, so that the
    // buttons rebuilt after it show it (and a removal does not take it away).
    function commitTitles() {
        foreach (b in clone impulseButtons)
            if (!b.widgetDestroyed)
                b.commitTitle()
    }

    // A title being typed reaches the model without ending its edit (the editor's data are being saved:
    // the editor closes, or the host saves its state).
    function storeTitles() {
        foreach (b in clone impulseButtons)
            if (!b.widgetDestroyed)
                b.storeTitle()
    }

    // The view going (the stage view chosen, the editor closed) keeps a title being typed.
    function destroy() {
        if (widgetDestroyed)
            return
        commitTitles()
        if (::presetCreatorWidget == this)
            ::presetCreatorWidget = null
        Widget.destroy.call(this)
    }

    function getRowColumn(i) { return [i / 8, i % 8] }
    function getIndex(row, column) { return row * 8 + column }

    function updateFromModel() {
        var n = getNumberOfAvailablePositions()
        if (n < impulseButtons.len()) {
            foreach (b in impulseButtons)
                b.destroy()
            impulseButtons = []
        }
        foreach (i, b in impulseButtons)
            b.setData(getPositionDTO(i))
        var outputs = getOutputSpeakerNames(), inputs = getInputSpeakerNames(), mics = getMicrophoneNames()
        for (var i = impulseButtons.len(); i < n; i++) {
            var b = ImpulseButton(this, getPositionDTO(i), outputs, inputs, mics)
            b.on_click += function(...) : (i) {
                commitTitles()
                setCurrentPositionIndex(i)
            }.bindenv(this)
            b.onSet = function(d) : (i) { setPositionDTO(i, d) }
            b.onExport = function(k) : (i) {
                var note = exportImpulses(i, k)
                if (note != "" && ::status != null)
                    ::status.text = note
            }
            b.onRemove = function() : (i) {
                commitTitles()
                removePosition(i)
            }.bindenv(this)
            impulseButtons.append(b)
        }
        var current = getCurrentPositionIndex()
        foreach (i, b in impulseButtons)
            b.isCurrent = i == current
        layout()
    }

    // Button i in row i / 8, column i % 8; "ADD" in the next cell.
    function layout() {
        var n = impulseButtons.len()
        var rows = n / 8 + 1
        var cellWidth = width / 8.0, cellHeight = height / rows.tofloat()
        foreach (i, b in impulseButtons) {
            var rc = getRowColumn(i)
            b.setGeometry(rc[1] * cellWidth, rc[0] * cellHeight, cellWidth, cellHeight)
        }
        var rc = getRowColumn(n)
        addButton.setGeometry(rc[1] * cellWidth, rc[0] * cellHeight, cellWidth, cellHeight)
    }

    function keyDown(key) {
        var moves = { left = [0, -1], right = [0, 1], up = [-1, 0], down = [1, 0] }
        if (!(key in moves))
            return false
        var n = getNumberOfAvailablePositions()
        var rc = getRowColumn(getCurrentPositionIndex())
        var target = getIndex(rc[0] + moves[key][0], rc[1] + moves[key][1])
        if (target >= 0 && target < n) {
            commitTitles()
            setCurrentPositionIndex(target)
        }
        return true
    }
}

// The preset-creation view while it shows.
::presetCreatorWidget := null

// The editor's data are saved when the editor closes, and when the host saves its state: a title being
// typed reaches the model first.
::saveDataWithoutTitles := ::saveData
::saveData := function() {
    if (::presetCreatorWidget != null)
        ::presetCreatorWidget.storeTitles()
    return ::saveDataWithoutTitles()
}
