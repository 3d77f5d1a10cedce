// Helpers of the stage view tests: the stage view and the controls of the open editor, in window units.
::stageView := function() { return ::widget.currentWidget; }
::stageControls := function() { return ::widget.controls; }
::stageViewRect := function() { var v = ::stageView(); return [v.globalX(), v.globalY(), v.width, v.height]; }
// The layout widget a stage view shows, or null.
::shownLayout := function()
{
    foreach (view, layout in ::stageView().sections)
        if (layout.visible)
            return view;
    return null;
}
// The positions of the sections shown as current in the shown layout.
::activeSections := function()
{
    var active = [];
    var layout = ::stageView().sections[::shownLayout()];
    foreach (child in layout.childWidgets)
        if (child.active)
            active.append(child.labelName);
    return active;
}
// The centre of a widget in window units.
::widgetCentre := function(w) { return [w.globalX() + w.width / 2.0, w.globalY() + w.height / 2.0]; }
// Opens the gallery over the editor window.
::openGallery := function() { ::stageGallery = ::StageGallery(::widget.window); }
// The gallery's slots: the logical width of each arrived picture, null for the others.
::galleryWidths := function()
{
    var widths = [];
    foreach (p in ::stageGallery.pictures)
        widths.append(p != null && p.width() > 0 ? p.width() : null);
    return widths;
}
// Window point of a knob's handle (-1 left, 0 main, 1 right).
::panHandle := function(which)
{
    var k = ::stageControls().pan;
    var a = which < 0 ? k.leftHandleAngle() : (which > 0 ? k.rightHandleAngle() : k.mainAngle());
    var p = k.handlePoint(a);
    return [k.globalX() + p[0], k.globalY() + p[1]];
}
// What keeps the shown layout from looking whole, as texts (none when it is whole): its platform and every
// section picture lie in the stage view above the instrument label, and every section's label (its text
// width along the label's direction, a capital's height across it) lies on its own picture.
::layoutProblems := function()
{
    var problems = [];
    var view = ::stageView();
    var layout = view.sections[::shownLayout()];
    var left = view.globalX(), top = view.globalY();
    var right = left + view.width, bottom = ::instrumentLabel.globalY();
    var inside = function(what, x, y, w, h) : (problems, left, top, right, bottom) {
        if (x < left || y < top || x + w > right || y + h > bottom)
            problems.append(what + " at " + x + ", " + y + ", " + w + " x " + h + " leaves the stage area");
    };
    var pl = "platform" in layout ? layout.platform : null;
    if (pl == null)
        problems.append("the layout knows no platform");
    else
        inside("the platform", layout.globalX() + pl[0], layout.globalY() + pl[1], pl[2], pl[3]);
    var p = ::Painter();
    p.setFont("Manrope-SemiBold");
    p.setTextSize(10);
    foreach (s in layout.childWidgets) {
        inside(s.labelName, s.globalX(), s.globalY(), s.width, s.height);
        var half = p.textWidth(s.labelName) / 2.0, cap = p.textHeight() / 2.0;
        var a = s.labelAngle * ::PI / 180.0;
        var ux = ::cos(a), uy = ::sin(a);
        var cx = s.width / 2.0 + s.labelOffset[0], cy = s.height / 2.0 + s.labelOffset[1];
        var off = 0;
        foreach (along in [-1.0, -0.5, 0.0, 0.5, 1.0])
            foreach (across in [-1.0, 0.0, 1.0])
                if (!s.isAboveImage(cx + along * half * ux - across * cap * uy, cy + along * half * uy + across * cap * ux))
                    off++;
        if (off > 0)
            problems.append("the label of " + s.labelName + " leaves its picture at " + off + " of 15 points");
    }
    return problems;
}
// The window rectangle of a section of a layout, by its name: [x, y, w, h].
::sectionRect := function(view, name)
{
    foreach (s in ::stageView().sections[view].childWidgets)
        if (s.labelName == name)
            return [s.globalX(), s.globalY(), s.width, s.height];
    return null;
}
