// One of each toolkit widget in a 600 x 400 window, in a fixed state, for pictures and timing.
embedFont("Open Sans", embed "OpenSans-Regular.ttf")
embedFont("Open Sans Semibold", embed "OpenSans-Semibold.ttf")
embedFont("Open Sans Bold", embed "OpenSans-Bold.ttf")
embedFont("Open Sans Italic", embed "OpenSans-Italic.ttf")

class GalleryWindow extends Widget {
    function paint(p) {
        p.setColor(0xFF1E2226)
        p.rect(0, 0, width, height)
        p.fill()
    }
}

::gallery := null

// What the benchmark asks for before each tick: 0 nothing, 1 the window's area again from the widgets'
// caches, 2 every widget painted afresh.
::galleryRepaint := 0

::galleryIcon := "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>" +
                 "<circle cx='12' cy='12' r='10' fill='#57AAD6'/><path d='M7 12 L11 16 L17 8' stroke='#FFFFFF' " +
                 "stroke-width='2' fill='none'/></svg>"

function place(w, x, y, width, height) {
    w.setGeometry(x, y, width, height)
    return w
}

function buildTextWidgets(g) {
    var title = ::Label("Label", g)
    title.setPosition(10, 10)
    place(::MultiLineLabel(g, "A multi-line label wraps its text and shows <a href=https://example.com>a link</a>."),
          10, 30, 180, 40)
    var svg = ::SVG()
    svg.initFromString(::galleryIcon)
    place(::SVGLabel(g, svg), 10, 78, 32, 32)
    place(::ImageView(g), 50, 75, 140, 60)
    var edit = place(::EditBox(g), 10, 145, 180, 20)
    edit.text = "Edit box"
    var spin = place(::SpinBox(g), 10, 175, 85, 20)
    spin.text = "0.50"
}

function buildButtons(g) {
    place(::Button("Button", -1, g), 10, 205, 85, 22)
    var toggle = place(::ParamButton(g, "Toggle"), 105, 205, 85, 22)
    toggle.checkable = true
    toggle.checked = true
    var check = place(::ParamCheckBox(g, null, "Check box"), 10, 237, 90, 20)
    check.checked = true
    place(::ParamCheckBox(g, null, "Off"), 110, 237, 80, 20)
    place(::ButtonRow(g, ["One", "Two", "Three"]), 10, 265, 180, 20)
    place(::ABButton(g), 10, 295, 80, 20)
    place(::NextPrevButton(g), 100, 295, 90, 20)
}

function buildControls(g) {
    place(::MenuBar(g, [["File", ["Open", "Save"]], ["Edit", ["Copy", "Paste"]], ["View", ["Zoom"]]]), 200, 10, 190, 24)
    var combo = place(::ParamCombo(g), 200, 44, 190, 20)
    combo.text = "Large Hall"
    var knob = place(::ParamKnob(g), 200, 74, 48, 48)
    knob.value = 0.6
    var bipolar = place(::ParamKnob(g), 256, 74, 48, 48)
    bipolar.bipolar = true
    bipolar.value = 0.3
    var spin = place(::ParamSpin(g), 312, 88, 78, 20)
    spin.value = 0.25
    var slider = place(::Slider(g), 200, 132, 190, 24)
    slider.value = 0.7
    var text = ::MultiLineLabel(null, "A scroll area shows part of a larger widget and scrolls the rest into view " +
                                      "with its two bars. This text is wider and taller than the area.")
    text.setSize(300, 160)
    var area = place(::ScrollArea(g, text), 200, 165, 190, 80)
    area.backgroundColor = 0xFF2A3036
    var bar = place(::ScrollBar(g), 200, 250, 150, 8)
    bar.step = 0.25
    bar.value = 0.3
}

function buildListAndTree(g) {
    var rows = [["Hall", "48k", "Wide"], ["Studio", "44k", "Dry"], ["Church", "96k", "Long"], ["Room", "48k", "Small"]]
    var list = place(::ListWidget(["Name", "Rate", "Kind"], rows, g), 200, 266, 150, 124)
    list.setColumnWidth(0, 70)
    list.setColumnWidth(1, 50)
    list.content.currentIndex = 1
    list.content.currentItem = list.content.items[1]

    var tree = place(::TreeWidget(g), 400, 10, 190, 200)
    tree.animate = false
    tree.addItems([{text = "Factory Presets", expanded = true, items = ["Large Hall", "Small Room",
                   {text = "Scoring", expanded = true, items = ["Strings", "Brass"]}, {text = "Vocals", items = ["Lead"]}]},
                   {text = "User Presets", items = ["Mine"]}, "Init"])
    tree.currentItem = tree.getItemFromPath("Factory Presets/Large Hall", false)
    tree.selectedItem = tree.getItemFromPath("Factory Presets/Scoring/Brass", false)
    tree.getItemFromPath("Init").enabled = false
}

function buildDialog(g) {
    var d = ::MessageDialog(g, "Replace the preset \"Large Hall\"?", ::MessageDialog.Yes | ::MessageDialog.No, 235)
    d.setPosition(360, 250)
}

function init() {
    ::gallery = GalleryWindow()
    ::gallery.setGeometry(0, 0, 600, 400)
    buildTextWidgets(::gallery)
    buildButtons(::gallery)
    buildControls(::gallery)
    buildListAndTree(::gallery)
    buildDialog(::gallery)
    ::enableTick(function() {
        if (::galleryRepaint == 2) ::gallery.updateRecursive()
        else if (::galleryRepaint == 1) ::gallery.update(false)
    })
}
