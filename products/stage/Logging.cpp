#include "products/stage/Logging.h"

#include "common/utils/FileReading.h"
#include "common/utils/ProcessResources.h"
#include "common/utils/ProductInfo.h"
#include "common/utils/SpecialFolders.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <mutex>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace hqz::stage {
namespace {

const std::string kSeparatorLine(61, '-');

std::string productFolderName()
{
    std::string name = ProductInfo::name();
    constexpr std::string_view surround = " Surround";
    if (name.size() >= surround.size() && name.compare(name.size() - surround.size(), surround.size(), surround) == 0)
        name.resize(name.size() - surround.size());
    return name;
}

// Runs before every open of the log file by the logging library, rotation included: its own open would wait
// for ever on a FIFO (for a reader) and would write into a device. Only a regular file, or none, is opened.
void refuseSpecialLogFile(const spdlog::filename_t& path)
{
    std::string why;
    const int fd = utils::openRegularFile(path, why);
    if (fd >= 0)
        ::close(fd);
    if (!why.empty()) {
        utils::reportRefusedFile("the log file is not written: " + why);
        throw spdlog::spdlog_ex(why);
    }
}

} // namespace

std::string logFolder()
{
    std::string base = utils::getUserAppDataFolder();
    utils::toForwardSlashes(base);
    const std::string tail = std::string(ProductInfo::makerFolder()) + "/" + productFolderName() + "/logs";
    return base.empty() ? tail : base + "/" + tail;
}

LogSink openLogSink(const std::string& folder)
{
    // Each failed open costs the logging library several timed retries: without a folder no name can
    // succeed, so the attempts are skipped.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::cerr << "No log folder at " << folder << std::endl;
        return {};
    }
    std::string fileName = "log.txt";
    for (int attempt = 1; attempt <= kLogFileAttempts; ++attempt) {
        const std::string path = folder + "/" + fileName;
        std::cout << kSeparatorLine << '\n' << "Trying to create log file " << fileName << '\n'
                  << "at path " << path << '\n' << kSeparatorLine << std::endl;
        try {
            spdlog::file_event_handlers checks;
            checks.before_open = refuseSpecialLogFile;
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kLogFileSize, kLogFileCount, false,
                                                                               checks);
            return {std::move(sink), fileName};
        } catch (const std::exception& e) {
            fileName = "log" + std::to_string(attempt) + ".txt";
            std::cout << "Encountered exception while initializing spdlog file sink:" << '\n'
                      << "Exception: " << e.what() << '\n'
                      << "Retrying with new file: " << folder + "/" + fileName << std::endl;
        }
    }
    return {};
}

std::shared_ptr<spdlog::logger> setupLogging()
{
    static std::mutex setupMutex;
    static KeptAtExit<std::weak_ptr<spdlog::logger>> shared;
    static bool releaseRegistered = false;
    std::lock_guard lock(setupMutex);
    if (auto existing = shared->lock())
        return existing;
    // At module exit the logging library lets go of the log (closing its file); what logs afterwards
    // reaches a logger without sinks.
    if (!releaseRegistered) {
        ProcessResources::add([] {
            std::lock_guard hold(setupMutex);
            releaseRegistered = false;
            utils::setRefusedFileReporter(nullptr);
            spdlog::drop("plugin");
            spdlog::set_default_logger(std::make_shared<spdlog::logger>(""));
        });
        releaseRegistered = true;
    }

    const std::string folder = logFolder();
    std::cout << "Creating logging directory at " << folder << std::endl;
    // A folder that cannot be made leaves the sink attempts to fail: the plug-in then runs without a log.
    utils::createDirectories(folder);
    LogSink opened = openLogSink(folder);

    std::shared_ptr<spdlog::logger> logger;
    if (opened.sink)
        logger = std::make_shared<spdlog::logger>("plugin", opened.sink);
    else
        logger = std::make_shared<spdlog::logger>("plugin");
    logger->set_level(spdlog::level::info);
    // A logger of that name left in the registry (by a module that did not finish its set-up) is replaced.
    spdlog::drop("plugin");
    spdlog::initialize_logger(logger);
    spdlog::set_default_logger(logger);
    logger->flush_on(spdlog::level::info);
    logger->info("Starting log session for {} {}.{}.{}", ProductInfo::name(), ProductInfo::versionMajor(),
                 ProductInfo::versionMinor(), ProductInfo::versionPatch());
    // Files refused so far (the settings are read before the log exists) and from now on. Reported to this
    // log itself, not through the logging library's registry: the settings cache's thread may report
    // while the process exits and the library's static objects are gone.
    utils::setRefusedFileReporter([log = std::weak_ptr<spdlog::logger>(logger)](const std::string& sentence) {
        if (auto alive = log.lock())
            alive->warn("{}", sentence);
    });
    *shared = logger;
    return logger;
}

} // namespace hqz::stage
