#pragma once
// The plug-in's diagnostic log: one process-wide logger "plugin" (also the logging library's default
// logger) writing to a rotating file (5 MiB, 3 old files) in the user's application-data folder below
// HQZ/<product>/logs. Every plug-in instance holds a reference; the first one creates it.
//
// Threads: setupLogging may be called from any thread; the first-use set-up is serialised. Logging itself is
// thread-safe, but never done on the audio thread's block path.
#include <memory>
#include <string>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

namespace hqz::stage {

inline constexpr std::size_t kLogFileSize = 5242880;
inline constexpr std::size_t kLogFileCount = 3;
inline constexpr int kLogFileAttempts = 256;

// The log folder: per-user application data + "/HQZ/" + product name without a final " Surround" +
// "/logs".
std::string logFolder();

struct LogSink {
    std::shared_ptr<spdlog::sinks::sink> sink; // null when every attempt failed
    std::string fileName;                      // the file that was opened
};
// Opens the rotating file in folder: "log.txt", then "log1.txt", "log2.txt"... for up to 256 attempts.
// A name that holds anything but a regular file (a FIFO, a device, a folder, a link to one) is passed over
// without being opened for writing, and the log says so. No attempt at all when folder is not an existing
// folder. Never throws.
LogSink openLogSink(const std::string& folder);

// Returns the process-wide logger, creating and registering it on first use. A folder that cannot be
// created or files that cannot be opened give a logger without a sink (it drops every line). Never throws
// for file-system reasons. The logger also takes the lines of files refused by readers without a log
// (utils::reportRefusedFile), those refused before it existed included.
std::shared_ptr<spdlog::logger> setupLogging();

} // namespace hqz::stage
