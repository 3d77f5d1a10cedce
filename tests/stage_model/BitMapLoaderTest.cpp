// Picture loading with a stand-in decoder: decodes run on the picture pool, deliveries on this thread
// (the test pumps its own dispatcher).

#include "products/stage/BitMapLoader.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using hqz::stage::BitMapLoader;
using BitmapRef = Toolkit::SharedPtr<Toolkit::Bitmap>;

namespace {

// Counts decodes and holds each one until the test opens the gate.
struct GatedDecoder {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<int> decodes{0};

    bool decode(Toolkit::Bitmap& bitmap, const std::string& path, float scale)
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
        ++decodes;
        if (path.ends_with("missing.png"))
            return false;
        return bitmap.init(2, 1, Toolkit::Bitmap::ColorType_ARGB32, Toolkit::Bitmap::AlphaType_Premul, scale);
    }
    void setOpen(bool value)
    {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        opened.notify_all();
    }
};

struct Delivery {
    int request;
    std::uint64_t id;
    BitmapRef bitmap;
};

struct BitMapLoaderTest : ::testing::Test {
    BitMapLoaderTest()
    {
        BitMapLoader::setDecoder([this](Toolkit::Bitmap& b, const std::string& p, float s) { return decoder.decode(b, p, s); });
    }
    ~BitMapLoaderTest() override
    {
        decoder.setOpen(true);
        pumpUntil([] { return false; }, 20);
        BitMapLoader::setDecoder(nullptr);
    }
    BitMapLoader::Callback record(int request)
    {
        return [this, request](std::uint64_t id, BitmapRef bitmap) { deliveries.push_back({request, id, bitmap}); };
    }
    // Pumps the dispatcher until the condition holds; bounded in time (generous: a loaded machine may
    // keep the picture pool waiting for seconds).
    template <typename Condition>
    bool pumpUntil(Condition done, int milliseconds = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            dispatcher->pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    GatedDecoder decoder;
    std::shared_ptr<hqz::utils::DispatchMain> dispatcher = std::make_shared<hqz::utils::DispatchMain>();
    BitMapLoader loader{dispatcher};
    std::vector<Delivery> deliveries;
};

} // namespace

TEST_F(BitMapLoaderTest, TwoRequestsMakeOneDecodeAndTwoOrderedDeliveries)
{
    decoder.setOpen(false);
    loader.loadBitMapAsync("/pictures/stage.png", 11, record(1), 2.0f);
    loader.loadBitMapAsync("/pictures/stage.png", 11, record(2), 2.0f);
    decoder.setOpen(true);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(decoder.decodes, 1);
    EXPECT_EQ(deliveries[0].request, 1);
    EXPECT_EQ(deliveries[1].request, 2);
    EXPECT_EQ(deliveries[0].bitmap, deliveries[1].bitmap);
    EXPECT_EQ(deliveries[0].id, 11u);
    EXPECT_EQ(deliveries[0].bitmap->scale(), 2.0f);
}

TEST_F(BitMapLoaderTest, AHeldBitmapAnswersAtOnceAndAgainAfterANewLoad)
{
    loader.loadBitMapAsync("/pictures/a.png", 12, record(1), 1.0f);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
    const BitmapRef held = deliveries[0].bitmap; // the script keeps it
    deliveries.clear();

    loader.loadBitMapAsync("/pictures/a.png", 12, record(2), 1.0f);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bitmap, held);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2; }));
    EXPECT_NE(deliveries[1].bitmap, held);
    EXPECT_EQ(decoder.decodes, 2);
}

TEST_F(BitMapLoaderTest, AReleasedBitmapIsLoadedAgainAndDeliveredOnce)
{
    loader.loadBitMapAsync("/pictures/b.png", 13, record(1), 1.0f);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
    // Released everywhere: the loading task may still hold its copy for a moment after the delivery.
    const Toolkit::WeakPtr<Toolkit::Bitmap> released(deliveries[0].bitmap);
    deliveries.clear();
    ASSERT_TRUE(pumpUntil([&] { return !released.lock(); }));
    loader.loadBitMapAsync("/pictures/b.png", 13, record(2), 1.0f);
    EXPECT_TRUE(deliveries.empty());
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
    EXPECT_EQ(decoder.decodes, 2);
}

TEST_F(BitMapLoaderTest, AFileThatCannotBeDecodedArrivesEmpty)
{
    loader.loadBitMapAsync("/pictures/missing.png", 14, record(1), 1.0f);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
    ASSERT_TRUE(deliveries[0].bitmap);
    EXPECT_TRUE(deliveries[0].bitmap->isEmpty());
}

TEST_F(BitMapLoaderTest, ADroppedDeliveryDoesNotBlockLaterRequests)
{
    // Fill the dispatcher's queue so that the load's delivery is dropped.
    for (std::size_t i = 0; i < hqz::utils::DispatchMain::ringCapacity; ++i)
        dispatcher->dispatch([] {}, true);
    const auto droppedBefore = dispatcher->droppedRequests();
    loader.loadBitMapAsync("/pictures/c.png", 15, record(1), 1.0f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dispatcher->droppedRequests() == droppedBefore && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(dispatcher->droppedRequests(), droppedBefore);
    dispatcher->pump();
    EXPECT_TRUE(deliveries.empty());

    // The next request finds the finished load: the first request is answered, the picture is cached
    // (held by the first answer) and a new load starts for the second.
    loader.loadBitMapAsync("/pictures/c.png", 15, record(2), 1.0f);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].request, 1);
    EXPECT_EQ(deliveries[1].request, 2);
    EXPECT_EQ(deliveries[1].bitmap, deliveries[0].bitmap);
    ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 3; }));
    EXPECT_EQ(deliveries[2].request, 2);
}

TEST(PicturePath, UnderTheProductsPictureFolder)
{
    setenv("HQZ_COMMON_DATA_DIR", "/data/common", 1);
    EXPECT_EQ(BitMapLoader::picturePath("Stage", "hall.png"), "/data/common/HQZ/Stage/PZQ_Pictures/hall.png");
    unsetenv("HQZ_COMMON_DATA_DIR");
    EXPECT_EQ(BitMapLoader::pictureId(-1), UINT64_MAX);
    EXPECT_EQ(BitMapLoader::pictureId(7), 7u);
}
