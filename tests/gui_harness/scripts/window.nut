// One opaque 40 x 30 window, painted blue with a red square, for the bench's own tests.
win := Bitmap();
win.init(40, 30, 6, 1);
ticks := 0;
function getPixels(id) { return win.pixels(); }
function getWidth(id) { return win.width(); }
function getHeight(id) { return win.height(); }
function getBytesPerRow(id) { return win.rowBytes(); }
function getWindowFlags(id) { return 0; }
function paint(id)
{
    win.fillColor(0xFF2040C0);
    var p = Painter();
    p.init(win);
    p.setColor(0xFFFF0000);
    p.rect(10, 5, 20, 20);
    p.fill();
}
function tick() { ++ticks; }
function init() { createWindow(0); }
class Parameter { index = 0; constructor(i) { index = i; } }
function loadData(data) {}
function saveData() { return {}; }
function setScaleFactor(f) {}
function sendNotification(v) {}
