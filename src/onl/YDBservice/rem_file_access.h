// RemFileAccess: files and folders on the device through the runtime's remote file access.
// Every operation sends one command line ("rm", "mv", "rd", "wr", ...) in a request container
// and evaluates the answer: a response text that fails the command when it holds "RFA_ERROR",
// or the data asked for. A failed send keeps its low 16 bits as the last error. An empty
// argument, and one holding a blank or a control character, is refused before anything is
// sent: the device would run the command without it or split the line there.
//
// Threads: one accessor, one thread.
#pragma once

#include <optional>
#include <string>

#include "onl/YDBservice/ydb_contents.h"

struct IStream;
class CmMessageHandler;

// A command line for the device, or none when an argument was empty or held a blank or a
// control character.
using CommandLine = std::optional<std::string>;

class RemFileAccess : public YDB_Contents {
 public:
  // Parts of a segmented write.
  static constexpr DWORD kSegmentSize = 0x100000;
  // The most a segmented read takes: a device that keeps sending segments is cut off there.
  static constexpr ULONGLONG kMaxSegmentedRead = 64ULL << 20;

  explicit RemFileAccess(IUnknown* host) : YDB_Contents(host) {}
  ~RemFileAccess() override = default;

  bool DelFile(const String& path);
  bool MoveFile(const String& source, const String& target);
  bool RenameFile(const String& oldName, const String& newName);
  bool CopyFile(const String& source, const String& target);
  bool RemoveDir(const String& path);
  bool RemoveDirRec(const String& path);
  bool SetSegSize(DWORD size, bool& supported);
  bool ReadFile(const String& path, IStream* output);
  // The segments until the device marks the last; false past kMaxSegmentedRead bytes.
  bool ReadFileSeg(const String& path, IStream* output);
  // The listing, ended with a zero byte.
  bool Dir(const String& path, IStream* output);
  bool WriteFile(const String& path, IStream* input, bool folderForm);
  bool WriteFilePart(const String& path, IStream* input, DWORD n, bool first);
  bool WriteFileSeg(const String& path, IStream* input);
  bool WriteFileSeg(const String& path, const GUID& guid, DWORD offset, DWORD length, IStream* input);
  bool Ram2Rom(DWORD ignored);

  // The transport's error, else the kept remote-file error; answers the decoder's result.
  DWORD reportLastError(CmMessageHandler* handler);

 private:
  // A request with one command line; false when the container cannot be made.
  bool request(const CommandLine& line, WORD section = 0x0100);
  // Sends the request; a nonzero result becomes the last error.
  bool send(DWORD& result);
  // The reply's response text decides.
  bool ReadResponse();
  // The reply section's data into output; false when short.
  // With `total`, the bytes read so far are counted there and more than kMaxSegmentedRead
  // fail (traced).
  bool readData(IStream* output, ULONGLONG* total = nullptr);
  bool command(const char* name, const CommandLine& line);
  bool online();
};
