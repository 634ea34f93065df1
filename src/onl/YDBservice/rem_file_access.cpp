/*
 * Runs file operations on a device by sending text command lines in a data section and judging the
 * answer. The usual path is line, request, CloseDataSection, send and then ReadResponse for a
 * status text or readData for file contents; there, a step runs only when the one before it
 * succeeded. The writing methods put file data behind the command line in the same section, and
 * WriteFile can also place the plain file through the transport. A failed send leaves its code as
 * the last error, which reportLastError turns to when the transport has nothing to report.
 */
#include "onl/YDBservice/rem_file_access.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/rt_error_decoder.h"
#include "onl/YDBservice/ydb_text.h"
#include "platform/storage.h"

using ydb_text::str;

namespace {

constexpr DWORD kRfaService = 0;
constexpr WORD kRfaKind = 5;
constexpr WORD kRfaSection = 0x0100;
constexpr WORD kRamToRomSection = 0x0200;
constexpr DWORD kBlockSize = 4096;
constexpr char kRfaErrorMark[] = "RFA_ERROR";
// Send results of a segmented read: more segments follow, this was the last one.
constexpr DWORD kMoreSegments = 0;
constexpr DWORD kLastSegment = 12;
constexpr DWORD kSegSizeUnsupported = 1;
// Checked for the error mark every that many bytes.
constexpr size_t kResponseCheckEvery = 10;
constexpr unsigned char kDelete = 0x7F;
constexpr char kRfaTraceSource[] = "onl/YDBservice/yRemFileAccess";

// Why the device would not take `text` as one argument; null when it would. It splits a
// command line at blanks and ends it at a control character: an argument holding either
// would reach it as other arguments or commands. An empty one leaves the command without it
// ("rm" alone) or shifts the next into its place.
const char* argumentFault(const String& text) {
  if (text.length() == 0) return "empty";
  for (int i = 0; i < text.length(); ++i) {
    // Unsigned, because a signed char above 0x7F would be negative and count as a control
    // character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == kDelete) return "a blank or control character would split the command line";
  }
  return nullptr;
}

bool isArgument(const String& text) {
  const char* fault = argumentFault(text);
  if (fault == nullptr) return true;
  TraceCtx ctx(kRfaTraceSource, "RemFileAccess");
  traceAt(ctx, TRACE_ERROR, __LINE__, "argument refused: %s", fault);
  return false;
}

// The one place command lines are built; empty when an argument is refused.
CommandLine line(const char* word, const String& a) {
  if (!isArgument(a)) return std::nullopt;
  return std::string(word) + " " + str(a);
}
// For example "mv" with "a" and "b" gives "mv a b"; one refused argument drops the whole command.
CommandLine line(const char* word, const String& a, const String& b) {
  CommandLine first = line(word, a);
  if (!first || !isArgument(b)) return std::nullopt;
  return *first + " " + str(b);
}

// The size of an IStream and its position set to `from`.
ULONGLONG sizeFrom(IStream* stream, ULONGLONG from) {
  STATSTG stat{};
  if (stream == nullptr || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return 0;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(from);
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  return stat.cbSize.QuadPart;
}

}  // namespace

// False without a transport too; ReadResponse, DelFile and ReadFile then answer true without
// asking a device.
bool RemFileAccess::online() { return transport() != nullptr && transport()->GetMediumKind() < kMediumFiles; }

bool RemFileAccess::request(const CommandLine& commandLine, WORD section) {
  // A refused argument arrives as an empty commandLine and ends here, before a container is
  // created.
  if (!commandLine || !createYDB(kRfaService, kRfaKind, 0, 0, 0, section) || stream() == nullptr) return false;
  const std::string text = *commandLine + "\n";
  stream()->writeBytes(text.data(), static_cast<DWORD>(text.size()));
  return stream()->good();
}

bool RemFileAccess::send(DWORD& result) {
  // Without a transport the result is E_FAIL, 0x80004005, of which the last error keeps 0x4005.
  result = transport() != nullptr ? transport()->SendSync(ydb()) : static_cast<DWORD>(E_FAIL);
  if (result != 0) setLastError(static_cast<SHORT>(result & 0xFFFF));
  return result == 0;
}

bool RemFileAccess::ReadResponse() {
  if (!online()) return true;
  if (GetDataSectionHdr(kYdbAnyKnownSection, true) == 0) return false;
  std::string text;
  const DWORD length = currentSectionHeader().length;
  for (DWORD i = 0; i < length; ++i) {
    char c = 0;
    *stream() >> c;
    if (!stream()->good() || c == 0) break;
    text += c;
    // The text is searched whole, so a mark spanning two checks is found. The 9 characters of the
    // mark at the start are seen at size 10; the search after the loop covers text that ends
    // between two checks.
    if (text.size() % kResponseCheckEvery == 0 && text.find(kRfaErrorMark) != std::string::npos) return false;
  }
  return text.find(kRfaErrorMark) == std::string::npos;
}

bool RemFileAccess::readData(IStream* output, ULONGLONG* total) {
  if (GetDataSectionHdr(kYdbAnyKnownSection, true) == 0) return false;
  const DWORD length = currentSectionHeader().length;
  if (stream()->getLength() < length) return false;
  // Passed by ReadFileSeg alone, which adds up its segments here. The limit is tested before this
  // segment is written, but earlier segments are already in output.
  if (total != nullptr) {
    *total += length;
    if (*total > kMaxSegmentedRead) {
      TraceCtx ctx(kRfaTraceSource, "RemFileAccess::ReadFileSeg");
      traceAt(ctx, TRACE_ERROR, __LINE__, "file larger than %u bytes: segmented read refused",
              static_cast<unsigned>(kMaxSegmentedRead));
      return false;
    }
  }
  std::vector<BYTE> block(kBlockSize);
  for (DWORD done = 0; done < length;) {
    const DWORD n = std::min(kBlockSize, length - done);
    stream()->readArray(block.data(), n, YDB_TC_UCHAR);
    ULONG written = 0;
    if (!stream()->good() || output == nullptr || FAILED(output->Write(block.data(), n, &written)) || written != n)
      return false;
    done += n;
  }
  return true;
}

bool RemFileAccess::command(const char* name, const CommandLine& commandLine) {
  RTMMTraceScope scope("1", name);
  DWORD result = 0;
  // The chain stops at the first failure, so a command that was refused or not written completely
  // is never sent, and a response is read only after a successful send.
  if (!request(commandLine) || !CloseDataSection() || !send(result)) return false;
  return ReadResponse();
}

bool RemFileAccess::DelFile(const String& path) {
  if (!online()) return true;
  return command("RemFileAccess::DelFile", line("rm", path));
}

bool RemFileAccess::MoveFile(const String& source, const String& target) {
  return command("RemFileAccess::MoveFile", line("mv", source, target));
}

bool RemFileAccess::RenameFile(const String& oldName, const String& newName) {
  return command("RemFileAccess::RenameFile", line("ren", oldName, newName));
}

bool RemFileAccess::CopyFile(const String& source, const String& target) {
  return command("RemFileAccess::CopyFile", line("cp", source, target));
}

bool RemFileAccess::RemoveDir(const String& path) { return command("RemFileAccess::RemoveDir", line("rmdir", path)); }

bool RemFileAccess::RemoveDirRec(const String& path) {
  return command("RemFileAccess::RemoveDirRec", line("rmdir_r", path));
}

bool RemFileAccess::SetSegSize(DWORD size, bool& supported) {
  RTMMTraceScope scope("1", "RemFileAccess::SetSegSize");
  DWORD result = 0;
  supported = true;
  // A number holds neither blank nor control character, so it skips the check in line.
  if (!request("set_seg_size " + std::to_string(size)) || !CloseDataSection()) return false;
  if (!send(result)) {
    // Result 1 alone clears supported; after other failures it stays true, so the caller has to
    // look at both answers.
    supported = result != kSegSizeUnsupported;
    return false;
  }
  return ReadResponse();
}

bool RemFileAccess::ReadFile(const String& path, IStream* output) {
  RTMMTraceScope scope("1", "RemFileAccess::ReadFile");
  if (!online()) return true;
  DWORD result = 0;
  if (!request(line("rd", path)) || !CloseDataSection() || !send(result)) return false;
  return readData(output);
}

bool RemFileAccess::ReadFileSeg(const String& path, IStream* output) {
  RTMMTraceScope scope("1", "RemFileAccess::ReadFileSeg");
  ULONGLONG total = 0;
  for (;;) {
    // The same command goes out in each round and carries no offset, so the place in the file is
    // kept on the device's side.
    if (!request(line("rd_seg", path)) || !CloseDataSection()) return false;
    // Not through send, which would take the last-segment value 12 for a failure and store it as
    // the last error.
    const DWORD result = transport() != nullptr ? transport()->SendSync(ydb()) : static_cast<DWORD>(E_FAIL);
    // Results that do not fit 16 bits, E_FAIL among them, end the read without a new last error.
    if (result >= 0x10000) return false;
    if (result != kMoreSegments && result != kLastSegment) {
      setLastError(static_cast<SHORT>(result));
      return false;
    }
    if (!readData(output, &total)) return false;
    if (result == kLastSegment) return true;
  }
}

bool RemFileAccess::Dir(const String& path, IStream* output) {
  RTMMTraceScope scope("1", "RemFileAccess::Dir");
  DWORD result = 0;
  if (!request(line("ls", path)) || !CloseDataSection() || !send(result)) return false;
  const bool read = readData(output);
  const BYTE zero = 0;
  // Ends the listing with a zero byte, so it can be read as text; this happens after a failed read
  // as well.
  if (output != nullptr) output->Write(&zero, 1, nullptr);
  return read;
}

bool RemFileAccess::WriteFile(const String& path, IStream* input, bool folderForm) {
  RTMMTraceScope scope("1", "RemFileAccess::WriteFile");
  TraceCtx ctx(kRfaTraceSource, "RemFileAccess::WriteFile");
  // Narrower than online(), which takes in every medium kind below kMediumFiles. Here
  // kMediumOnline alone gets a command line with the data behind it; otherwise the container takes
  // just the file bytes and the transport is told where to put them.
  const bool isOnline = transport() != nullptr && transport()->GetMediumKind() == kMediumOnline;
  if (isOnline) {
    if (!request(line("wr", path))) return false;
  } else {
    if (!createYDB(kRfaService, kRfaKind, 0, 0, 0, kRfaSection) || ydb()->commit() != S_OK) return false;
    ydb()->setSize(0);
    if (transport() != nullptr) transport()->SetWriteFlags(2);
  }
  std::vector<BYTE> block(kBlockSize);
  ULONG got = kBlockSize;
  bool bad = false;
  // A full block means more may follow. An input of 8192 bytes takes a third read, which gives 0
  // and ends the loop.
  while (got == kBlockSize) {
    got = 0;
    if (input == nullptr || FAILED(input->Read(block.data(), kBlockSize, &got))) {
      bad = true;
      break;
    }
    stream()->writeArray(block.data(), got, YDB_TC_UCHAR);
  }
  if (bad) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error after writing to file %s", path.chars());
    return false;
  }
  if (isOnline) CloseDataSection();
  std::string full = str(path);
  // One kind of separator makes one search enough: "\dir\a.txt" splits into folder "/dir" and name
  // "a.txt".
  std::replace(full.begin(), full.end(), '\\', '/');
  const size_t slash = full.rfind('/');
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash);
  // The root is taken off if the folder already starts with it and then put in front, so it
  // appears once: with root "C:\card", both "C:/card/x" and "/x" become "C:\card\x".
  if (!folderForm && transport() != nullptr) {
    std::string root = str(transport()->GetRoot());
    std::string back = folder;
    std::replace(back.begin(), back.end(), '/', '\\');
    if (!root.empty() && back.compare(0, root.size(), root) == 0) back.erase(0, root.size());
    folder = root + back;
  }
  if (transport() != nullptr) {
    transport()->SetPath(String(folder.c_str()));
    transport()->SetFileName(String(name.c_str()));
  }
  DWORD result = 0;
  const bool sent = send(result);
  // Set back before sent is looked at, so a failed send does not leave the flags at 2.
  if (transport() != nullptr) transport()->SetWriteFlags(1);
  if (!sent) return false;
  return !isOnline || ReadResponse();
}

bool RemFileAccess::WriteFilePart(const String& path, IStream* input, DWORD n, bool first) {
  RTMMTraceScope scope("1", "RemFileAccess::WriteFilePart");
  TraceCtx ctx(kRfaTraceSource, "RemFileAccess::WriteFilePart");
  // The first part goes as "wr", later ones as "wr_seg" without an offset, so they have to be sent
  // in file order.
  const CommandLine commandLine = line(first ? "wr" : "wr_seg", path);
  if (!commandLine || !createYDB(kRfaService, kRfaKind, 0, 0, 0, kRfaSection)) return false;
  DWORD granted = 0;
  if (FAILED(ydb()->setStreamBufferSize(n, &granted)) || granted == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SetStreamBufferSize");
    return false;
  }
  const std::string text = *commandLine + "\n";
  stream()->writeBytes(text.data(), static_cast<DWORD>(text.size()));
  std::vector<BYTE> block(kBlockSize);
  bool inputBad = false;
  for (DWORD done = 0; done < n;) {
    ULONG got = 0;
    if (input == nullptr || FAILED(input->Read(block.data(), std::min(kBlockSize, n - done), &got))) {
      inputBad = true;
      break;
    }
    if (got == 0) break;
    stream()->writeBytes(block.data(), got);
    done += got;
  }
  if (inputBad) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error after writing to file %s", path.chars());
    return false;
  }
  // One test covers the command and all blocks, since the flag does not rise again between them.
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error after writing to exstream");
    return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "write %ld bytes to file %s", static_cast<long>(n), path.chars());
  CloseDataSection();
  DWORD result = 0;
  return send(result) && ReadResponse();
}

bool RemFileAccess::WriteFileSeg(const String& path, IStream* input) {
  if (transport() != nullptr) transport()->SetRoute(path);
  const ULONGLONG total = sizeFrom(input, 0);
  // An empty input comes here as well; the loop below would make no round and answer false.
  if (total <= kSegmentSize) return WriteFilePart(path, input, static_cast<DWORD>(total), true);
  bool result = false;
  // Parts read on from where the last one left input, so nothing seeks in between. An input of two
  // and a half segments makes three parts, and a failed one ends the transfer with the earlier
  // parts already sent.
  for (ULONGLONG done = 0; done < total; done += kSegmentSize) {
    const auto n = static_cast<DWORD>(std::min<ULONGLONG>(kSegmentSize, total - done));
    result = WriteFilePart(path, input, n, done == 0);
    if (!result) break;
  }
  return result;
}

bool RemFileAccess::WriteFileSeg(const String& path, const GUID& guid, DWORD offset, DWORD length, IStream* input) {
  RTMMTraceScope scope("1", "RemFileAccess::WriteFileSeg");
  TraceCtx ctx(kRfaTraceSource, "RemFileAccess::WriteFileSeg");
  if (transport() != nullptr) transport()->SetRoute(path);
  const ULONGLONG total = sizeFrom(input, offset);
  // With 100 bytes of input, offset 30 and length 50 give 50, offset 90 gives 10 and offset 100
  // gives 0.
  const auto n = static_cast<DWORD>(std::min<ULONGLONG>(total > offset ? total - offset : 0, length));
  const CommandLine commandLine = line("wr_guid_offs", path);
  if (!commandLine || !createYDB(kRfaService, kRfaKind, 0, 0, 0, kRfaSection)) return false;
  char guidText[40];
  std::snprintf(guidText, sizeof guidText, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  // The offset serves twice: as the start in input and as the last argument of the command.
  const std::string text = *commandLine + " " + guidText + " " + std::to_string(offset) + "\n";
  DWORD granted = 0;
  if (FAILED(ydb()->setStreamBufferSize(n + static_cast<DWORD>(text.size()), &granted)) || granted == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SetStreamBufferSize");
    return false;
  }
  stream()->writeBytes(text.data(), static_cast<DWORD>(text.size()));
  std::vector<BYTE> block(kBlockSize);
  for (DWORD done = 0; done < n;) {
    ULONG got = 0;
    if (input == nullptr || FAILED(input->Read(block.data(), std::min(kBlockSize, n - done), &got))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "stream error after writing to file %s", path.chars());
      return false;
    }
    if (got == 0) break;
    stream()->writeBytes(block.data(), got);
    done += got;
  }
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error after writing to exstream");
    return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "write %ld bytes to file %s", static_cast<long>(n), path.chars());
  CloseDataSection();
  DWORD result = 0;
  return send(result) && ReadResponse();
}

bool RemFileAccess::Ram2Rom(DWORD) {
  RTMMTraceScope scope("3", "RemFileAccess::Ram2Rom");
  DWORD result = 0;
  if (!request("rtr_m", kRamToRomSection) || !CloseDataSection() || !send(result)) return false;
  // The header is fetched but does not change the answer; the result of send has decided.
  GetDataSectionHdr(kYdbAnyKnownSection, true);
  return true;
}

DWORD RemFileAccess::reportLastError(CmMessageHandler* handler) {
  const DWORD reported = transport() != nullptr ? transport()->reportError(handler) : 0;
  if (reported != 0) return reported;
  // Reached when there is no transport or it answered 0; the number is what setLastError kept,
  // such as the low word of a failed send.
  return CRTErrorDecoder::reportLastRFAError(handler, static_cast<WORD>(getLastError()));
}
