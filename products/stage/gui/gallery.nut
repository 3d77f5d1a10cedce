// The picture gallery of the stage, opened from the logo in the header: ten views of the hall that the
// plug-in loads from its picture folder, stepped through with two buttons or the arrow keys.

// A button that shows only its picture.
class GalleryButon extends ParamButton
{
    picture = null;

    constructor(parentWidget, picture)
    {
        ::ParamButton["constructor"].call(this, parentWidget, "");
        this.picture = picture;
    }

    function paint(p)
    {
        if (picture == null)
            return;
        var inset = min(width, height) * 2.0 / 5.0;
        p.setAlpha(pressed != 0 ? 255 : (hovered ? 230 : 170));
        p.drawBitmapRect(picture, 0, 0, width - inset, height - inset, 1);
        p.setAlpha(255);
    }
}

class StageGallery extends Widget
{
    pictures = null;
    index = 0;
    previousIndex = -1;
    fade = 1.0;
    animation = null;
    btClose = null;
    btForward = null;
    btBack = null;
    galleryTitle = "Tessaran Stage Dunmere";
    closing = false;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget, 2 | 4, galleryTitle);
        pictures = [];
        autoGrabMouse = false;
        paintMargins = [5, 5, 5, 5];
        var viewport = window != null && ("viewport" in window) && window.viewport != null ? window.viewport : window;
        var vw = viewport != null ? viewport.width : 669;
        var vh = viewport != null ? viewport.height : 467;
        setGlobalGeometry(((vw - 669) / 2 - 70).tointeger(), ((vh - 467) / 2 + 15).tointeger(), 669, 467);

        animation = Animation(0);
        animation.onTick = function(v) { fade = v; update(); }.bindenv(this);

        btClose = GalleryButon(this, BitmapCache.get("gallery_close"));
        btClose.setGeometry(15, 15, 20, 20);
        btClose.on_click += function() { close(); }.bindenv(this);
        btForward = GalleryButon(this, BitmapCache.get("gallery_forward"));
        btForward.setGeometry((width / 2 + 50 - 10).tointeger(), height - 3 - 20, 20, 20);
        btForward.on_click += function() { step(1); }.bindenv(this);
        btBack = GalleryButon(this, BitmapCache.get("gallery_back"));
        btBack.setGeometry((width / 2 - 50 - 10).tointeger(), height - 3 - 20, 20, 20);
        btBack.on_click += function() { step(-1); }.bindenv(this);

        ::stageGallery := this;
        grabKeyboard();
        grabMouse();
        loadData();
        startFade();
    }

    // Asks the plug-in for the ten pictures; each arrives in its own slot through setLoadedBitmap.
    function loadData()
    {
        pictures = [];
        for (var i = 0; i < 10; ++i) {
            pictures.append(null);
            ::loadBitmapAsync(i, "TQ-Stage-Reverb-" + (i + 1) + ".jpg", 4.0);
        }
    }

    function setLoadedBitmap(id, bitmap)
    {
        if (typeof id != "integer" || id < 0 || id >= pictures.len())
            return;
        pictures[id] = bitmap;
        update();
    }

    function startFade()
    {
        animation.stop();
        fade = 0.0;
        animation.startValue = 0.0;
        animation.endValue = 1.0;
        animation.start(10);
    }

    function step(direction)
    {
        if (pictures.len() == 0)
            return;
        previousIndex = index;
        index = (index + direction + pictures.len()) % pictures.len();
        startFade();
    }

    // Closing ends the gallery: it gives its grabs back and is destroyed on the next tick.
    function close()
    {
        if (closing)
            return;
        closing = true;
        if (::stageGallery == this)
            ::stageGallery = null;
        animation.stop();
        while (releaseMouse() == true) {}
        while (releaseKeyboard() == true) {}
        ::Widget.close.call(this);
        destroyLater();
    }

    function destroy()
    {
        if (animation != null)
            animation.stop();
        if (::stageGallery == this)
            ::stageGallery = null;
        ::Widget.destroy.call(this);
    }

    function keyDown(key)
    {
        if (key == "right")
            step(1);
        else if (key == "left")
            step(-1);
        else if (key == "escape")
            close();
        else
            return false;
        return true;
    }

    // Every press that no button takes closes the gallery, wherever it lands.
    function mouseDown(x, y, button)
    {
        close();
        return true;
    }

    function mouseMove(x, y)
    {
        return true;
    }

    function drawPicture(p, bitmap, alpha)
    {
        if (bitmap == null || alpha <= 0.0)
            return;
        p.setAlpha((alpha * 255).tointeger());
        p.drawBitmapRect(bitmap, 0, 40, width, height - 40, 1);
    }

    function paint(p)
    {
        p.setColor(::mainBGColor);
        p.roundRect(0, 0, width, height, 10, 10);
        p.fill();
        p.save();
        p.roundRect(0, 0, width, height, 10, 10);
        p.clip();
        if (previousIndex >= 0 && previousIndex < pictures.len())
            drawPicture(p, pictures[previousIndex], 1.0 - fade);
        if (index < pictures.len())
            drawPicture(p, pictures[index], fade);
        p.restore();
        p.setAlpha(255);
        p.setFont("Manrope-Light");
        p.setTextSize(16);
        p.setColor(::brightBGColor);
        p.setTextAlign(1);
        p.drawTextRect(galleryTitle, 0, 0, width, 40);
        p.setStyle(1);
        p.setStrokeWidth(2);
        p.setColor(::brightBGColor);
        p.roundRect(1, 1, width - 2, height - 2, 10, 10);
        p.stroke();
        p.setStyle(0);
    }
}
