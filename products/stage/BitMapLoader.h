#pragma once
// hqz::stage::BitMapLoader: loads GUI pictures in the background and hands them back on the main thread.
//
// Process-wide state, shared by every loader and kept until process exit: a cache of weak references by
// picture id, the callbacks waiting for each id's load, and the picture pool (one thread per hardware
// thread, created on first use). For one id at most one load runs at a time; requests made meanwhile join
// it and are answered with the same bitmap, in request order. A request for an id whose bitmap is still
// alive is answered at once from the cache and again when the new load finishes. A file that cannot be
// decoded, or is not a regular file of at most 64 MB (a FIFO never holds a loading thread), is delivered
// as an empty bitmap.
//
// Deliveries go through the main-thread dispatcher. A delivery the dispatcher drops (full queue, no
// wake-up) stays with the finished load and is made by the next request on the main thread, so a dropped
// delivery never blocks later requests for that picture.
//
// Threads: loadBitMapAsync and every callback run on the main thread; decoding runs on the pool threads and
// touches only its own bitmap. The shared state is guarded by one mutex, never held while a callback or
// the decoder runs.

#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/view/DispatchMain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hqz::stage {

class BitMapLoader {
public:
    using Callback = std::function<void(std::uint64_t id, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap)>;
    // Fills the bitmap from the file for the scale factor; false (or an exception) leaves it empty.
    using Decoder = std::function<bool(Toolkit::Bitmap& bitmap, const std::string& path, float scale)>;

    // dispatcher: null takes the process-wide one.
    explicit BitMapLoader(std::shared_ptr<hqz::utils::DispatchMain> dispatcher = nullptr);

    // Main thread. Answers the callback (see above). Throws std::system_error when the pool cannot start
    // its threads; the request is then forgotten.
    void loadBitMapAsync(const std::string& path, std::uint64_t id, Callback callback, float scale);

    // Main thread: makes the deliveries of finished loads that the dispatcher has not run yet.
    static void deliverFinishedLoads();

    // The process-wide decoder (any thread; loads already running keep the one they started with). The
    // default is Toolkit::Bitmap::initFromFile (PNG, JPEG or WebP); tests set their own.
    static void setDecoder(Decoder decoder);

    // The loader's id of a script's picture id: widened with its sign (-1 becomes 2^64 - 1).
    static std::uint64_t pictureId(int scriptId) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(scriptId)); }

    // The file of a picture: the all-users data folder, "/HQZ/", the product, "/PZQ_Pictures/", the name.
    static std::string picturePath(const std::string& productText, const std::string& fileName);

private:
    static void deliverLoadedBitmap(std::uint64_t id);

    std::shared_ptr<hqz::utils::DispatchMain> dispatcher;
};

} // namespace hqz::stage
