#include "toolkit_multiwindow/view/DataObject.h"

#include "common/utils/StringUtils.h"
#include "toolkit_multiwindow/view/TextConversion.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>

namespace Toolkit {

namespace {

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The percent-decoded path of a file address on this machine; false for anything else.
bool localPath(std::string_view uri, std::string& path)
{
    constexpr std::string_view scheme = "file:";
    // The scheme is matched without regard to case, so "FILE:/x" is accepted like "file:/x".
    if (uri.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i])
            return false;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        const std::string_view host = rest.substr(0, slash);
        // An empty host, "localhost" or this machine's own name counts as local. Any other host is
        // refused.
        if (!host.empty() && host != "localhost") {
            char name[HOST_NAME_MAX + 1] = {};
            // Passing one byte less than the buffer keeps its final zero, so name stays terminated
            // even if the host name is cut short.
            if (::gethostname(name, sizeof name - 1) != 0 || host != name)
                return false;
        }
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/')
        return false;
    path.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        // Query and fragment are not part of the path, so decoding stops at the first '?' or '#'.
        if (c == '?' || c == '#')
            break;
        if (c == '%') {
            // An escape needs two more characters: "%4" at the end of the text refuses the whole
            // address.
            if (i + 2 >= rest.size())
                return false;
            const int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // For example "%20" gives high 2 and low 0, which is 32, a space; i then skips the two
            // digits.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A zero byte, whether written literally or as "%00", refuses the address, since a path
        // cannot hold one.
        if (c == 0)
            return false;
        path.push_back(c);
    }
    return true;
}

} // namespace

std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        hqz::appendUtf8(out, c);
    return out;
}

std::string utf8ToLatin1(std::string_view text)
{
    const std::wstring wide = hqz::utils::utf8ToWide(std::string(text));
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide)
        out.push_back(static_cast<std::uint32_t>(c) <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string fileUri(std::string_view path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) != 0 && c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::vector<std::string> localPathsOfUriList(std::string_view list)
{
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find('\n', at);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(at, end - at);
        at = end + 1;
        // Trailing CR and spaces are removed, so lines ended by CR LF and padded lines read the
        // same as bare ones.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        std::string path;
        if (localPath(line, path))
            paths.push_back(std::move(path));
    }
    return paths;
}

// Only isFileList == 1 makes a file list; any other value means text.
DataObject::DataObject(std::string text, int isFileList) : utf8(std::move(text)), fileList(isFileList == 1)
{
    if (fileList)
        offered = {"text/uri-list"};
    else
        offered = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING"};
    // Text that is not UTF-8 is taken as single bytes, each one character.
    if (!fileList && !utf8.empty() && hqz::utils::utf8ToWide(utf8).empty())
        utf8 = latin1ToUtf8(utf8);
}

bool DataObject::getData(std::string_view format, std::string& out) const
{
    out.clear();
    if (fileList) {
        // A file list is offered only as "text/uri-list"; every other target is refused.
        if (format != "text/uri-list")
            return false;
        std::size_t at = 0;
        while (at < utf8.size()) {
            std::size_t end = utf8.find('|', at);
            if (end == std::string::npos)
                end = utf8.size();
            if (end == at)
                break; // an empty path ends the list
            out += fileUri(std::string_view(utf8).substr(at, end - at));
            out += "\r\n";
            at = end + 1;
        }
        return true;
    }
    // STRING is one of the offered targets but needs ISO 8859-1, so it is handled before the loop
    // that hands out the UTF-8 as it is.
    if (format == "STRING") {
        out = utf8ToLatin1(utf8);
        return true;
    }
    for (const std::string& f : offered)
        if (f == format) {
            out = utf8;
            return true;
        }
    return false;
}

} // namespace Toolkit
