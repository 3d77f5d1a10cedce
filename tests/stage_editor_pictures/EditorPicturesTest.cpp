// The product editor's built-in pictures, over the product's GUI stream and the real stage core: opening
// the editor and painting its first frame decodes the pictures that frame shows and no others (the other
// layouts' backgrounds, the gallery's buttons, the sections not highlighted), and a decoded picture is held
// once, in the form it is drawn from.
#include "tests/gui_harness/GuiHarness.h"
#include "toolkit_multiwindow/gui/BitmapCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui_harness::Harness;

TEST(StageEditorPictures, FirstFrameDecodesOnlyWhatItShowsAndHoldsItOnce)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    h.paint(0);
    ASSERT_FALSE(h.hasScriptErrors()) << h.output();

    auto decoded = [](const std::string& name) {
        const auto bitmap = Toolkit::BitmapCache::get(name);
        EXPECT_TRUE(bitmap && !bitmap->isEmpty()) << name;
        return bitmap && !bitmap->isEmpty() && bitmap->block()->hasPixels();
    };
    // One layout is shown: its background only.
    int backgrounds = 0;
    for (const char* name : {"general_bg", "orchestra_bg", "drums_vocals_bg"})
        backgrounds += decoded(name) ? 1 : 0;
    EXPECT_EQ(backgrounds, 1);
    for (const char* name : {"gallery_close", "gallery_forward", "gallery_back"})
        EXPECT_FALSE(decoded(name)) << name;
    const std::vector<std::string> sections = {
        "violin_I", "violin_II", "viola", "cello", "double_bass", "woodwinds", "horns_front", "horns_back",
        "brass", "percussion", "timpani", "mallets", "harp_1", "harp_2", "piano_1", "piano_2", "front",
        "middle", "back_", "soprano", "alto", "tenor", "bass", "big-choir", "small-choir", "solo-vox1",
        "solo-vox2", "solo-left", "solo-right", "drumset-1", "drumset-2"};
    int shownSections = 0;
    for (const std::string& name : sections)
        shownSections += decoded(name) ? 1 : 0;
    EXPECT_LE(shownSections, 1); // the current position's section, when its layout is shown

    // Every decoded picture draws from its own pixels: no second, premultiplied copy beside them.
    for (const char* name : {"general_bg", "orchestra_bg", "drums_vocals_bg", "tessaran_stage_logo"}) {
        const auto bitmap = Toolkit::BitmapCache::get(name);
        if (!bitmap || bitmap->isEmpty() || !bitmap->block()->hasPixels())
            continue;
        cairo_surface_t* drawn = bitmap->block()->sourceSurface();
        ASSERT_NE(drawn, nullptr) << name;
        EXPECT_EQ(static_cast<void*>(cairo_image_surface_get_data(drawn)), bitmap->pixels()) << name;
    }
}

} // namespace
