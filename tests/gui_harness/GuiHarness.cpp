/*
 * Implements the headless GUI bench declared in GuiHarness.h: the fake OS turns each
 * state-changing call into one text line, Picture copies, crops, saves and loads 32-bit pixel
 * blocks, and the comparison helpers check pictures against each other or against reference PNGs.
 * Harness owns the core plugin and the GUI object, and redirects the default spdlog logger into a
 * string buffer while the GUI is open. It also keeps the scripts' clock() tied to a counter that
 * only tick() advances. Calls go in the order open(), then tick(), run() or paint(), then close()
 * or the destructor, which must release the GUI object before the core it was initialised with.
 */
#include "tests/gui_harness/GuiHarness.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqVM.h"
#include "toolkit_multiwindow/gui/PictureCodec.h"
#include "toolkit_multiwindow/gui/ScriptValues.h"
#include "toolkit_multiwindow/view/DispatchMain.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
// Weak references: when the test program links no embedded script, these symbols resolve to null
// addresses instead of failing the link.
__attribute__((weak)) extern const unsigned char hqzGuiScript_start[];
__attribute__((weak)) extern const unsigned long long hqzGuiScript_size;
}

#ifndef HQZ_SOURCE_DIR
#error "HQZ_SOURCE_DIR must name the repository root"
#endif

namespace gui_harness {

namespace fs = std::filesystem;

std::string embeddedGuiScript()
{
    // Both addresses are tested before the size is read, because an unlinked weak symbol has
    // address zero and dereferencing it would crash.
    const unsigned char* start = hqzGuiScript_start;
    const unsigned long long* size = &hqzGuiScript_size;
    if (start == nullptr || size == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(*size));
}

std::string sourcePath(const std::string& relative)
{
    // The root comes from HQZ_SOURCE_DIR at compile time; by std::filesystem's rules an absolute
    // `relative` replaces the root instead of being appended to it.
    return (fs::path(HQZ_SOURCE_DIR) / relative).string();
}

// ---- FakeOs ----

std::vector<std::string> FakeOs::callsStartingWith(const std::string& prefix) const
{
    // A line shorter than the prefix compares unequal, and an empty prefix matches every recorded
    // line.
    std::vector<std::string> found;
    for (const auto& line : calls)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

namespace {
// Each value gets a leading space, so "updateWindow" + joined({0, 1, 2, 30, 40}) gives
// "updateWindow 0 1 2 30 40"; a bool argument becomes 0 or 1.
std::string joined(std::initializer_list<long long> values)
{
    std::string text;
    for (long long v : values)
        text += " " + std::to_string(v);
    return text;
}
} // namespace

void FakeOs::setCursorPosition(int x, int y)
{
    // Stored so that getCursorX/getCursorY answer the position the scripts last set.
    cursorX = x;
    cursorY = y;
    note("setCursorPosition" + joined({x, y}));
}
void FakeOs::setCursor(int windowId, int kind) { note("setCursor" + joined({windowId, kind})); }
void FakeOs::setCursorImage(int windowId, const char*, int width, int height, int hotX, int hotY)
{
    note("setCursorImage" + joined({windowId, width, height, hotX, hotY}));
}
void FakeOs::setDragDropEnabled(int windowId, bool enabled) { note("setDragDropEnabled" + joined({windowId, enabled})); }
void FakeOs::startDrag(int windowId, int kind, const char* text, const void* imagePixels, int imageWidth,
                       int imageHeight, int hotSpotX, int hotSpotY)
{
    // Only whether image pixels were passed is recorded (" image" or " none"), never their
    // contents; a null text contributes an empty string.
    note("startDrag" + joined({windowId, kind}) + " " + (text ? text : "") + (imagePixels ? " image" : " none") +
         joined({imageWidth, imageHeight, hotSpotX, hotSpotY}));
}
void FakeOs::updateWindow(int windowId, int x, int y, int width, int height)
{
    note("updateWindow" + joined({windowId, x, y, width, height}));
}
bool FakeOs::createWindow(int windowId)
{
    note("createWindow" + joined({windowId}));
    // The call is recorded whatever the answer, so a test can set createWindowResult to false to
    // play a failing window creation.
    return createWindowResult;
}
void FakeOs::destroyWindow(int windowId) { note("destroyWindow" + joined({windowId})); }
void FakeOs::windowGeometryChanged(int windowId) { note("windowGeometryChanged" + joined({windowId})); }
void FakeOs::windowVisibleChanged(int windowId) { note("windowVisibleChanged" + joined({windowId})); }
void FakeOs::grabMouse(int windowId) { note("grabMouse" + joined({windowId})); }
void FakeOs::releaseMouse(int windowId) { note("releaseMouse" + joined({windowId})); }
void FakeOs::grabKeyboard(int windowId) { note("grabKeyboard" + joined({windowId})); }
void FakeOs::releaseKeyboard(int windowId) { note("releaseKeyboard" + joined({windowId})); }
int FakeOs::getWindowScreenX(int windowId)
{
    // Windows the test has not placed in windowScreenPositions answer 100 for both coordinates.
    const auto it = windowScreenPositions.find(windowId);
    return it == windowScreenPositions.end() ? 100 : it->second.first;
}
int FakeOs::getWindowScreenY(int windowId)
{
    const auto it = windowScreenPositions.find(windowId);
    return it == windowScreenPositions.end() ? 100 : it->second.second;
}
void FakeOs::raiseWindow(int windowId) { note("raiseWindow" + joined({windowId})); }
void FakeOs::setWindowAlpha(int windowId, float alpha)
{
    // std::to_string prints six decimals, so an alpha of 0.5 is recorded as "setWindowAlpha 0
    // 0.500000".
    note("setWindowAlpha" + joined({windowId}) + " " + std::to_string(alpha));
}
void FakeOs::setClipboardText(const char* text)
{
    // A null text is stored as empty, so getClipboardText never hands back a dangling pointer from
    // a caller's buffer.
    clipboard = text ? text : "";
    note("setClipboardText " + clipboard);
}
void FakeOs::openUrl(const char* url) { note(std::string("openUrl ") + (url ? url : "")); }

// ---- Picture ----

Picture Picture::crop(int x, int y, int width, int height) const
{
    Picture part;
    // The rectangle is clamped to the picture: on a 100 x 50 picture, crop(-5, 10, 20, 30) gives
    // x0 = 0, x1 = 15, y0 = 10, y1 = 40, a 15 x 30 part.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(this->width(), x + width), y1 = std::min(this->height(), y + height);
    // No source block or no overlap answers an empty Picture, whose width() and height() are 0.
    if (!block || x1 <= x0 || y1 <= y0)
        return part;
    part.block = Toolkit::PixelBlock::allocate(x1 - x0, y1 - y0, Toolkit::PixelBlock::kARGB32,
                                               Toolkit::PixelBlock::kPremul);
    for (int row = y0; row < y1; ++row)
        std::memcpy(part.block->row32(row - y0), block->row32(row) + x0, static_cast<std::size_t>(x1 - x0) * 4);
    return part;
}

bool Picture::savePng(const std::string& path) const
{
    if (!block)
        return false;
    const auto bytes = Toolkit::PictureCodec::encodePng(*block);
    if (bytes.empty())
        return false;
    std::error_code ignored;
    // Failure to create folders is ignored here; the stream check at the end reports whether the
    // file was written.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Picture Picture::loadPng(const std::string& path)
{
    Picture picture;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return picture;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The block is whatever PictureCodec::decode answers for the file's bytes; callers test block
    // to learn whether anything loaded.
    picture.block = Toolkit::PictureCodec::decode(bytes);
    return picture;
}

namespace {

std::string tempFolder()
{
    const char* testTmp = std::getenv("HQZ_TEST_TMP");
    // A set but empty HQZ_TEST_TMP falls back to the system temporary folder.
    return testTmp && *testTmp ? testTmp : fs::temp_directory_path().string();
}

bool updatingReferences()
{
    const char* flag = std::getenv("HQZ_UPDATE_REFERENCES");
    // Only the exact value "1" turns updating on; "true" or "yes" do not.
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

} // namespace

::testing::AssertionResult samePixels(const Picture& a, const Picture& b)
{
    // Unlike matchesReference, raw premultiplied words are compared exactly, with no tolerance and
    // no special case for transparent pixels.
    if (!a.block || !b.block || a.width() != b.width() || a.height() != b.height())
        return ::testing::AssertionFailure() << "sizes differ: " << a.width() << " x " << a.height() << " and "
                                             << b.width() << " x " << b.height();
    for (int y = 0; y < a.height(); ++y) {
        const std::uint32_t* ra = a.block->row32(y);
        const std::uint32_t* rb = b.block->row32(y);
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x])
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << ra[x]
                                                     << " and " << rb[x];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesReference(const Picture& actual, const std::string& reference, int tolerance,
                                            double maxMismatchFraction)
{
    if (!actual.block)
        return ::testing::AssertionFailure() << "no picture to compare with " << reference;
    const std::string path = sourcePath(reference);
    const Picture expected = Picture::loadPng(path);
    // The actual picture lands in <temp>/pictures/<reference file name>, so two references with
    // the same file name in different folders overwrite each other's output.
    auto writeActual = [&] {
        const std::string out = (fs::path(tempFolder()) / "pictures" / fs::path(reference).filename()).string();
        actual.savePng(out);
        return out;
    };
    // A missing reference either becomes the actual picture in update mode or fails with the path
    // of the written actual picture.
    if (!expected.block) {
        if (updatingReferences() && actual.savePng(path))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "reference " << reference << " is missing (actual picture written to "
                                             << writeActual() << "; HQZ_UPDATE_REFERENCES=1 writes references)";
    }
    long long mismatched = 0;
    int worst = 0;
    if (expected.width() == actual.width() && expected.height() == actual.height()) {
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const std::uint32_t a = actual.at(x, y), e = expected.at(x, y);
                // Pixels transparent in both pictures are skipped, because unpremultiplied colour
                // is meaningless at zero alpha.
                if ((a >> 24) == 0 && (e >> 24) == 0)
                    continue;
                int difference = 0;
                // The difference is the largest absolute change over the four bytes, alpha
                // included: 0xFF102030 against 0xFF122030 differs by 2, within the default
                // tolerance of 3.
                for (int shift = 0; shift < 32; shift += 8)
                    difference = std::max(difference, std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)));
                worst = std::max(worst, difference);
                if (difference > tolerance)
                    ++mismatched;
            }
        }
        // With the default fraction 0.002, a 200 x 100 picture may have up to 40 pixels beyond
        // tolerance and still pass.
        const double allowed = maxMismatchFraction * double(actual.width()) * double(actual.height());
        if (double(mismatched) <= allowed)
            return ::testing::AssertionSuccess();
    }
    // Reached on a size mismatch or too many differing pixels; update mode overwrites the
    // reference instead of failing.
    if (updatingReferences() && actual.savePng(path))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (expected.width() != actual.width() || expected.height() != actual.height())
        failure << "size " << actual.width() << "x" << actual.height() << " differs from the reference's "
                << expected.width() << "x" << expected.height();
    else
        failure << mismatched << " pixels differ by more than " << tolerance << " (largest difference " << worst
                << ")";
    return failure << " from " << reference << "; actual picture written to " << writeActual();
}

// ---- Harness ----

Harness::Harness(std::string scriptBytes, bool withCore) : script(std::move(scriptBytes))
{
    ::setenv("HOME", (stage_plugin_test::testRoot() / "home").c_str(), 1);
    // Without the core, plugin stays null, so openWithGuiData answers false and init receives a
    // null core.
    if (withCore)
        plugin = stage_plugin_test::makePlugin();
}

Harness::~Harness()
{
    // The GUI object was initialised with a pointer to the core, so it is released before the core
    // is destroyed.
    close();
    plugin.reset();
}

bool Harness::open(float scale)
{
    // Closing first restores the original logger, so previousLogger below saves that one and not
    // the harness's own logger from an earlier open.
    close();
    os.systemScale = scale;
    printed = std::make_shared<std::ostringstream>();
    previousLogger = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*printed);
    // "%v" keeps only the message text, so output() holds exactly what was logged, with no
    // timestamps or levels.
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("gui-harness", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    guiObject = new Toolkit::PluginGuiSquirrel(script.data(), static_cast<int>(script.size()), false);
    const bool started = guiObject->init(plugin.get(), &os);
    // The clock is set even when init fails; setClock returns at once if there is no script
    // machine.
    setClock();
    return started;
}

std::int64_t Harness::scriptBlocks() const
{
    HSQUIRRELVM v = vm();
    if (v == nullptr || v->_sharedstate->_alloc_ctx == nullptr)
        return 0;
    // Reads the live-block counter from the machine's allocation context; a machine without such a
    // context also answers 0.
    return v->_sharedstate->_alloc_ctx->liveBlocks;
}

bool Harness::openWithGuiData(const nlohmann::json& gui, bool whileOpen)
{
    if (!plugin)
        return false;
    // The data goes into the core either before open(), as a state restored while the editor is
    // closed, or after it, as a state restored while it is open.
    if (!whileOpen)
        plugin->setGuiData({{"gui", gui}});
    if (!open())
        return false;
    if (whileOpen)
        plugin->setGuiData({{"gui", gui}});
    tick(2);
    return true;
}

void Harness::close()
{
    if (guiObject) {
        guiObject->release();
        // printed is kept after closing, so output() can still be read once the GUI is gone.
        guiObject = nullptr;
    }
    if (previousLogger) {
        spdlog::set_default_logger(previousLogger);
        previousLogger.reset();
    }
}

nlohmann::json Harness::run(const std::string& code, bool expectError)
{
    HSQUIRRELVM v = vm();
    EXPECT_NE(v, nullptr) << "the GUI is not open";
    if (v == nullptr)
        return nullptr;
    // The stack top is saved and restored at the end so that neither the result nor an error
    // string stays on the machine's stack.
    const SQInteger top = sq_gettop(v);
    const int status = Toolkit::PluginGuiSquirrel::runScriptBuffer(v, code.data(), static_cast<int>(code.size()), true,
                                                                   !expectError);
    nlohmann::json result;
    if (status == 0) {
        // On success the value at the top of the stack is converted to JSON; on failure the last
        // error is pushed and converted as a string.
        result = Toolkit::jsonFromSquirrel(v, -1);
        EXPECT_FALSE(expectError) << "expected a script error from: " << code;
    } else {
        sq_getlasterror(v);
        result = Toolkit::stringFromSquirrel(v, -1);
        EXPECT_TRUE(expectError) << code << "\nfailed: " << result.dump() << "\n" << output();
    }
    sq_settop(v, top);
    return result;
}

// The scripts' clock() answers the injected clock: a root function over the root slot "harnessClock".
void Harness::setClock()
{
    HSQUIRRELVM v = vm();
    if (v == nullptr)
        return;
    const SQInteger top = sq_gettop(v);
    // Creates or replaces the root slot harnessClock with the current seconds; index -3 refers to
    // the root table below the pushed key and value.
    sq_pushroottable(v);
    sq_pushstring(v, "harnessClock", -1);
    sq_pushfloat(v, SQFloat(seconds));
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
    static const std::string clockFunction = "::clock := function() { return ::harnessClock; }";
    // The function is compiled only while seconds is still 0, before the harness has ticked; later
    // calls only update the slot, which the function reads on each call.
    if (seconds == 0.0)
        Toolkit::PluginGuiSquirrel::runScriptBuffer(v, clockFunction.data(), static_cast<int>(clockFunction.size()),
                                                    false, true);
    sq_settop(v, top);
}

void Harness::tick(int count)
{
    for (int i = 0; i < count && guiObject; ++i) {
        // Work queued for the main thread runs first, then the clock moves on by 1/60 s (three
        // ticks give 0.05 s), and only then does the GUI tick see the new time.
        hqz::utils::DispatchMain::getInstance()->pump();
        seconds += 1.0 / 60.0;
        setClock();
        guiObject->tick();
    }
}

void Harness::paintInPlace(int windowId)
{
    if (guiObject)
        guiObject->paint(windowId);
}

Picture Harness::paint(int windowId)
{
    Picture picture;
    if (!guiObject)
        return picture;
    guiObject->paint(windowId);
    const int width = guiObject->getWidth(windowId);
    const int height = guiObject->getHeight(windowId);
    const int rowBytes = guiObject->getBytesPerRow(windowId);
    const auto* pixels = static_cast<const std::uint8_t*>(guiObject->getPixels(windowId));
    // rowBytes may exceed width * 4 when rows are padded, so each row is read at its own offset
    // below.
    if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes < width * 4)
        return picture;
    // The last copy's memory is used again when no picture holds it any more (a bench painting in a loop),
    // so copying touches no fresh pages.
    if (!lastCopy || lastCopy.use_count() > 1 || lastCopy->width() != width || lastCopy->height() != height)
        lastCopy = Toolkit::PixelBlock::allocate(width, height, Toolkit::PixelBlock::kARGB32, Toolkit::PixelBlock::kPremul);
    picture.block = lastCopy;
    if (!picture.block)
        return picture;
    // Windows without per-pixel alpha (flag 64) are opaque: their alpha bytes mean nothing.
    const bool opaque = (guiObject->getWindowFlags(windowId) & 64) == 0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = picture.block->row32(y);
        const auto* from = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * rowBytes);
        if (opaque)
            for (int x = 0; x < width; ++x)
                row[x] = from[x] | 0xFF000000u;
        else
            std::memcpy(row, from, static_cast<std::size_t>(width) * 4);
    }
    // Called after all rows are written, because the pixels were changed directly through row32().
    picture.block->contentChanged();
    return picture;
}

std::string Harness::output() const { return printed ? printed->str() : std::string(); }

bool Harness::hasScriptErrors() const
{
    const std::string text = output();
    // Any of the three marker strings anywhere in the captured output counts as a script error,
    // warnings included if they contain one.
    return text.find("AN ERROR HAS OCCURED") != std::string::npos || text.find("Script error") != std::string::npos ||
           text.find(" : error ") != std::string::npos;
}

void Harness::clearOutput()
{
    // Only the buffer is emptied; the logger keeps writing into the same stream.
    if (printed)
        printed->str({});
}

} // namespace gui_harness
