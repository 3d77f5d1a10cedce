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
