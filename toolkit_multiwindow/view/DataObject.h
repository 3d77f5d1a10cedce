#pragma once
// What an outgoing drag or the clipboard carries: one UTF-8 text from the GUI, either a list of file paths
// ('|' between paths) or plain text, and the X selection targets it is offered as.
//
// - A file list goes out as "text/uri-list": one percent-encoded file:// address per path, lines ended by
//   CR LF. The list ends at the first empty path.
// - Text goes out as UTF8_STRING, "text/plain;charset=utf-8", "text/plain", TEXT and STRING (ISO 8859-1,
//   '?' for what it cannot hold). Text that is not valid UTF-8 is taken byte by byte as ISO 8859-1.
//
// Also the reverse for incoming drops: the local paths of a "text/uri-list" and text in the targets above.
// Pure data and functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace Toolkit {

class DataObject
{
  public:
    // isFileList: 1 for a file list, otherwise text.
    DataObject(std::string text, int isFileList);

    bool isFileList() const { return fileList; }
    // The targets offered, best first.
    const std::vector<std::string>& formats() const { return offered; }
    // The bytes of one target; false for a target that is not offered.
    bool getData(std::string_view format, std::string& out) const;

  private:
    std::string utf8;
    bool fileList = false;
    std::vector<std::string> offered;
};

// "file://" followed by the path's bytes, percent-encoded except letters, digits, "-._~/".
std::string fileUri(std::string_view path);
// The local paths of a text/uri-list, in order: comment lines and addresses that are not local files
// (another host, another scheme, a bad escape, an encoded zero byte) are left out. No length limit.
std::vector<std::string> localPathsOfUriList(std::string_view list);
// ISO 8859-1 bytes as UTF-8, and UTF-8 as ISO 8859-1 ('?' for characters beyond U+00FF).
std::string latin1ToUtf8(std::string_view text);
std::string utf8ToLatin1(std::string_view text);

} // namespace Toolkit
