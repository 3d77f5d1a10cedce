/*
 * Gives each test a uniquely named temporary folder, removed with its contents when the object is
 * destroyed, plus helpers that write and read whole files. ScopedEnvironment records each
 * variable's previous value before changing it and, at the end of the scope, restores the values
 * in reverse order.
 */
#pragma once
// Test helpers: a fresh temporary folder, and environment variables set for one scope.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hqz::test {

class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("HQZ_TEST_TMP");
        // HQZ_TEST_TMP, when set and non-empty, chooses the parent folder; otherwise the system
        // temporary folder is used.
        std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "hqz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder; if it
        // fails, path_ stays empty.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Errors are ignored, so a folder that is already gone, or an empty path, does not make
        // the destructor throw.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    // Plain string joining with no normalising: temp / "a/b" gives path_ + "/a/b", and a trailing
    // slash in relative is kept.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    static void writeFile(const std::string& file, const std::string& content, bool executable = false)
    {
        std::ofstream(file, std::ios::binary) << content;
        if (executable)
            ::chmod(file.c_str(), 0755);
    }
    static std::string readFile(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) variables and restores the old values at the end of the scope.
class ScopedEnvironment {
public:
    void set(const std::string& name, std::optional<std::string> value)
    {
        const char* old = std::getenv(name.c_str());
        // Each call saves the value from before that call, so when a name is set twice the
        // reversed restore loop applies the older saved value last.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            apply(it->first, it->second);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace hqz::test
