// The editor's look: embedded fonts, icons and pictures, layout globals, colours and theme colours.

// Fonts. The first four are also the families the toolkit's styles name.
::embedFont("Open Sans", embed "OpenSans-Regular.ttf");
::embedFont("Open Sans Italic", embed "OpenSans-Italic.ttf");
::embedFont("Open Sans Semibold", embed "OpenSans-Semibold.ttf");
::embedFont("Open Sans Bold", embed "OpenSans-Bold.ttf");
::embedFont("Manrope-Regular", embed "Manrope-Regular.ttf");
::embedFont("Manrope-SemiBold", embed "Manrope-SemiBold.ttf");
::embedFont("Manrope-Medium", embed "Manrope-Medium.ttf");
::embedFont("Manrope-Light", embed "Manrope-Light.ttf");
::embedFont("Manrope-ExtraLight", embed "Manrope-ExtraLight.ttf");

// Icons (our own drawings) and the product picture (drawn at four times its size in GUI units).
::embedSVG("logo", embed "logo.svg");
::embedSVG("copy", embed "copy.svg");
::embedSVG("floppy", embed "floppy.svg");
::embedSVG("folder", embed "folder.svg");
::embedSVG("recyclebin", embed "recyclebin.svg");
::embedSVG("meters", embed "meters.svg");
::embedSVG("save", embed "save.svg");
::embedSVG("load", embed "load.svg");
::embedSVG("scale", embed "scale.svg");
::embedSVG("help", embed "help.svg");
::embedBitmap("tessaran_stage_logo", embed "tessaran_stage_logo.png", 4.0);

// Layout globals. The minimum size starts at the stored size's default; main.nut raises it.
::MinWidth := 100;
::MinHeight := 100;
::spacing := 5;
::spacing2 := 10;
::spacing_2 := 2.5;
::themeHue := 205;

// Shared editor objects, set when the editor starts.
::widget := null;
::presets := null;
::peakLevels := [];
::rmsLevels := [];
::stageGallery := null;
::urlManual := "https://tessaran.example/stage-reverb-lite/manual";

// Brackets around every load the editor starts itself (a preset load, an A/B switch).
::startLoadingDataFromGui := function() {}
::endLoadingDataFromGui := function() {}

// Runs f with the framework's loadingDataFromGui set, between the two hooks; gives the flag back
// whatever f does.
::runLoadingDataFromGui := function(f)
{
    ::startLoadingDataFromGui();
    var was = ::loadingDataFromGui;
    ::loadingDataFromGui = true;
    var result = null;
    try {
        result = f();
    } catch (e) {
        ::loadingDataFromGui = was;
        ::endLoadingDataFromGui();
        throw e;
    }
    ::loadingDataFromGui = was;
    ::endLoadingDataFromGui();
    return result;
}

// Colours.
::mainBGColor := 0xFF010D21;
::lightBGColor := 0xFF172C42;
::brightBGColor := 0xFFBBDAFF;
::secondaryBGColor := 0xFF172C42;
::separatorColor := 0xFF25334D;
::primaryControlColor := 0xFFF90047;
::primaryControlColorShadeMid := 0xFFBF1F49;
::primaryControlColorShadeDark := 0xFF370E2C;
::secondaryControlColor := 0xFFBBDAFF;
::meterBarPeakColor := 0xFFBBDAFF;
::stringsColor := 0xFFF90047;
::brassColor := 0xFFF9C432;
::percussionColor := 0xFF05E0A7;
::woodwindColor := 0xFF3869FF;
::harpColor := 0xFFFFA261;
::pianoColor := 0xFFFFFFFF;
::vocalColor := 0xFF67CCFA;
::meterColor := 0xFFCCCCCC;
::meterBarRMSColor := 0xFFABCAEF;
::meterBarOverColor := 0xFFF9C432;

// Theme colours, read by the toolkit's widgets and styles as well.
::onColor := ::Hsv(::themeHue, 0.67, 0.99).toColor();
::bgColor := ::mainBGColor;
::midColor := ::mainBGColor;
::fgColor := ::mainBGColor;
::areaColor := ::mainBGColor;
::headerFooterColor := ::mainBGColor;
::boxBgColor := ::mainBGColor;
::headerBoxBgColor := ::mainBGColor;
::boxHoverBgColor := ::colorGamma(::boxBgColor, 1.1);
::headerBoxHoverBgColor := ::colorGamma(::boxBgColor, 1.1);
::boxPressBgColor := ::colorGamma(::boxBgColor, 1.2);
::headerBoxPressBgColor := ::colorGamma(::boxBgColor, 1.2);
::boxHandleColor := ::Hsv(::themeHue, 0.13, 0.4).toColor();
::boxHoverHandleColor := ::Hsv(::themeHue, 0.13, 0.45).toColor();
::boxPressHandleColor := ::Hsv(::themeHue, 0.13, 0.5).toColor();
::boxArrowColor := ::Hsv(::themeHue, 0.02, 0.78).toColor();
::boxHoverArrowColor := ::Hsv(::themeHue, 0.02, 0.92).toColor();
::boxPressArrowColor := ::Hsv(::themeHue, 0.02, 1.0).toColor();
::headerBoxArrowColor := ::boxArrowColor;
::headerBoxHoverArrowColor := ::boxHoverArrowColor;
::headerBoxPressArrowColor := ::boxPressArrowColor;
::headerBoxHandleColor := ::lightBGColor;
::headerBoxHoverHandleColor := ::primaryControlColorShadeMid;
::headerBoxPressHandleColor := ::Hsv(::themeHue, 0.16, 0.45).toColor();

// The GUI data fields of the editor with their defaults ("scale" stays absent until the editor starts).
::data.width = 100;
::data.height = 100;
::data.showPresetBrowser = false;
::data.showMeter = true;
::data.lastPresetPath = "";
::data.ab = 0;
// What a state or a preset may give of them; any other name, or a value of another kind, is ignored.
foreach (name, kind in {width = "number", height = "number", showPresetBrowser = "bool", showMeter = "bool",
                        lastPresetPath = "string", ab = "integer", scale = "number"})
    ::data.acceptOnLoad(name, kind);

// Limits for sizes and scales that arrive from outside (a host state, a shared project).
::MinScale := 0.75;
::MaxScale := 2.0;
::MaxBitmapSide := 8192; // device pixels

// A scale as the editor may use it: null when v is not a number, else clamped to MinScale..MaxScale.
::sanitizeScale := function(v)
{
    var t = typeof v;
    if (t != "integer" && t != "float")
        return null;
    v = v.tofloat();
    if (!(v == v)) // NaN
        return null;
    return v < ::MinScale ? ::MinScale : v > ::MaxScale ? ::MaxScale : v;
}

// A window side in GUI units: null when v is not a number, else at least 1 and at most what a bitmap of
// MaxBitmapSide device pixels holds at the device scale p.
::sanitizeSide := function(v, p)
{
    var t = typeof v;
    if (t != "integer" && t != "float")
        return null;
    var f = v.tofloat();
    if (!(f == f))
        return null;
    if (!(p > 0))
        p = 1.0;
    var limit = (::MaxBitmapSide / p).tointeger();
    return f < 1 ? 1 : f > limit ? limit : f.tointeger();
}
