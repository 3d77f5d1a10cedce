// The stage gallery on the headless bench: the ten pictures come from the plug-in's picture folder through
// the core's picture loader, each into its own slot; keys and buttons step through them; any other press
// closes the gallery.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_editor_stage/StageScriptErrors.h"
#include "tests/stage_plugin/PluginFixture.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using gui_harness::Harness;
using nlohmann::json;

constexpr int kRight = 0x27, kLeft = 0x25, kEscape = 0x1B;

fs::path pictureFolder()
{
    return stage_plugin_test::testRoot() / "common" / "HQZ" / "Tessaran Stage Reverb Lite" / "PZQ_Pictures";
}

// Ticks until every slot is settled (a picture, or a failed load) or five seconds have passed.
json waitForPictures(Harness& h, int expected)
{
    json widths;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        h.tick(1);
        widths = h.run("return ::galleryWidths()");
        int arrived = 0;
        for (const json& w : widths)
            arrived += !w.is_null();
        if (arrived >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return widths;
}

// The colour in the middle of the gallery's picture area.
std::uint32_t pictureCentre(Harness& h)
{
    const json r = h.run("var g = ::stageGallery; return [g.globalX() + g.width / 2, g.globalY() + 40 + (g.height - 40) / 2]");
    return h.paint(0).at(r[0].get<int>(), r[1].get<int>());
}

TEST(StageGallery, PicturesFromThePictureFolderFillTheirSlots)
{
    fs::remove_all(pictureFolder());
    {
        // No pictures installed: ten empty slots and the background only.
        Harness h;
        ASSERT_TRUE(h.open());
        h.run("::openGallery()");
        h.tick(12);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        h.tick(2);
        EXPECT_EQ(h.run("return ::galleryWidths()"), json(std::vector<json>(10, nullptr)));
        EXPECT_EQ(h.os.callsStartingWith("grabMouse").size(), 1u);
        EXPECT_EQ(pictureCentre(h), 0xFF010D21u);
    }

    fs::create_directories(pictureFolder());
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "TQ-Stage-Reverb-" + std::to_string(i) + ".jpg";
        fs::copy_file(fs::path(STAGE_PICTURES_DIR) / name, pictureFolder() / name, fs::copy_options::overwrite_existing);
    }
    Harness h;
    ASSERT_TRUE(h.open());
    h.run("::openGallery()");
    const json widths = waitForPictures(h, 10);
    EXPECT_EQ(widths, json(std::vector<json>(10, 1004 / 4.0)));
    h.tick(12);
    EXPECT_NE(pictureCentre(h), 0xFF010D21u);
    const json g = h.run("var g = ::stageGallery; return [g.globalX() - 5, g.globalY() - 5, g.width + 10, g.height + 10]");
    EXPECT_TRUE(gui_harness::matchesReference(
        h.paint(0).crop(g[0].get<int>(), g[1].get<int>(), g[2].get<int>(), g[3].get<int>()),
        "tests/stage_editor_stage/ref/gallery.png"));

    // Keys step round the ten slots; escape closes and gives the grabs back.
    struct Step {
        int key;
        int index;
    };
    for (const Step& s : {Step{kRight, 1}, Step{kLeft, 0}, Step{kLeft, 9}, Step{kRight, 0}}) {
        EXPECT_TRUE(h.gui().keyDown(0, s.key));
        EXPECT_EQ(h.run("return ::stageGallery.index"), s.index);
    }
    EXPECT_FALSE(h.gui().keyDown(0, 0x41)) << "other keys are not taken";
    EXPECT_TRUE(h.gui().keyDown(0, kEscape));
    h.tick(2);
    EXPECT_TRUE(h.run("return ::stageGallery == null"));
    EXPECT_EQ(h.os.callsStartingWith("releaseMouse").size(), h.os.callsStartingWith("grabMouse").size());
    EXPECT_TRUE(noStageScriptErrors(h));
}

TEST(StageGallery, OutOfOrderPicturesAndTheButtons)
{
    fs::remove_all(pictureFolder());
    Harness h;
    ASSERT_TRUE(h.open());
    // The pictures arrive only as this test hands them over.
    h.run("::loadBitmapAsync = function(id, name, scale) {}");
    h.run("::openGallery()");
    h.tick(12);
    EXPECT_EQ(h.run("return ::stageGallery.pictures.len()"), 10);
    // A picture that arrives for slot 2 alone.
    h.run("var b = Bitmap(); b.init(8, 8); b.fillColor(0xFFFF0000); ::stageGallery.setLoadedBitmap(2, b)");
    h.run("::stageGallery.setLoadedBitmap(12, null)"); // not a slot: ignored
    const auto clickOn = [&](const char* button) {
        const json c = h.run(std::string("return ::widgetCentre(::stageGallery.") + button + ")");
        h.gui().mouseMove(0, c[0].get<int>(), c[1].get<int>());
        h.gui().mouseDown(0, c[0].get<int>(), c[1].get<int>(), 1);
        h.gui().mouseUp(0, c[0].get<int>(), c[1].get<int>(), 1);
        h.tick(12);
    };
    clickOn("btForward");
    clickOn("btForward");
    EXPECT_EQ(h.run("return ::stageGallery.index"), 2);
    EXPECT_EQ(pictureCentre(h), 0xFFFF0000u);
    clickOn("btForward");
    EXPECT_EQ(pictureCentre(h), 0xFF010D21u) << "a slot without its picture shows the background";
    clickOn("btBack");
    EXPECT_EQ(h.run("return ::stageGallery.index"), 2);

    // A press anywhere else, inside the gallery or outside it, closes it.
    h.gui().mouseMove(0, 5, 5);
    h.gui().mouseDown(0, 5, 5, 1);
    h.gui().mouseUp(0, 5, 5, 1);
    h.tick(2);
    EXPECT_TRUE(h.run("return ::stageGallery == null"));
    h.run("::openGallery()");
    h.tick(2);
    clickOn("btClose");
    EXPECT_TRUE(h.run("return ::stageGallery == null"));
    EXPECT_EQ(h.os.callsStartingWith("releaseMouse").size(), h.os.callsStartingWith("grabMouse").size());
    EXPECT_TRUE(noStageScriptErrors(h));
}

} // namespace
