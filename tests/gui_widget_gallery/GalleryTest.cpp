// The widget gallery painted at scale 1 and 2 against reference pictures.
#include "tests/gui_harness/GuiHarness.h"

namespace {

class Gallery : public ::testing::TestWithParam<int> {};

TEST_P(Gallery, MatchesItsReferencePicture)
{
    const int scale = GetParam();
    gui_harness::Harness h;
    ASSERT_TRUE(h.open());
    h.gui().setScaleFactor(float(scale));
    h.tick(30); // the dialog's zoom and every hover fade have settled
    const gui_harness::Picture picture = h.paint(0);
    EXPECT_EQ(picture.width(), 600 * scale);
    EXPECT_EQ(picture.height(), 400 * scale);
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_widget_gallery/ref/gallery-x" +
                                                           std::to_string(scale) + ".png"));
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

INSTANTIATE_TEST_SUITE_P(Scales, Gallery, ::testing::Values(1, 2));

} // namespace
