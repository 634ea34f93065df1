// The stand-alone version file and the system headers of several device files.
#include <string>
#include <vector>

#include "co/trace/trace.h"
#include "onl/YDBservice/rem_file_access.h"
#include "onl/YDBservice/ydb_contents.h"
#include "onl/YDBservice/ydb_text.h"
#include "platform/hglobal.h"
#include "platform/storage.h"

using ydb_text::str;

namespace {

constexpr DWORD kWriteFailed = 21;
constexpr DWORD kNoTransport = 0xFFFF;
constexpr DWORD kVersionFileTrailer = 6;
constexpr WORD kReadHeaderSection = 0x0100;
// The value word GetDataSectionHdr must give for a reply to count; it gives 0 when the section was
// not found.
constexpr WORD kReplyValue = 1;
constexpr char kRfaErrorText[] = "RFA_ERROR";

// Appends the n lowest bytes of value, low byte first: 0x0102 with n = 2 adds 02 01. Higher bytes
// are dropped.
void appendLittle(std::vector<BYTE>& out, DWORD value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

DWORD YDB_Contents::sendExtraVersionYDB(const String& path, const QVX_VersionStamp& stamp,
                                        const std::vector<BYTE>& types, IStream* input, BYTE kind) {
  TraceCtx ctx(__FILE__, "YDB_Contents::sendExtraVersionYDB");
  if (!m_transport) return kNoTransport;
  Ydb_RecordHeader header;
  header.kind = kind;
  // Reserves the record header's room as zero bytes. The header goes in last, because its total
  // length is known only when everything else has been appended.
  std::vector<BYTE> file(Ydb_RecordHeader::kSize);
  Ydb_VersionStamp device;
  toYdbVersionStamp(stamp, device, false);
  file.insert(file.end(), device.guid, device.guid + sizeof device.guid);
  appendLittle(file, device.major, 2);
  appendLittle(file, device.minor, 2);
  appendLittle(file, static_cast<DWORD>(types.size()), 2);
  // A type without a file name still gets an entry, with length 0 and no characters, so the
  // entries keep matching the count written before them.
  for (BYTE type : types) {
    const String name = getYDBFileName(type);
    appendLittle(file, static_cast<DWORD>(name.length()), 4);
    file.insert(file.end(), name.chars(), name.chars() + name.length());
  }
  BYTE block[4096];
  ULONG got = 0;
  while (input != nullptr && SUCCEEDED(input->Read(block, sizeof block, &got)) && got != 0)
    file.insert(file.end(), block, block + got);
  file.insert(file.end(), kVersionFileTrailer, 0);
  // Pads to an even size before the total length is taken, so the length covers the pad byte: 101
  // bytes become 102.
  if (file.size() % 2 != 0) file.push_back(0);
  header.totalLength = static_cast<DWORD>(file.size());
  header.toBytes(file.data());

  CComPtr<IStream> bytes;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &bytes)) ||
      FAILED(bytes->Write(file.data(), static_cast<ULONG>(file.size()), nullptr)))
    return kWriteFailed;
  // The write left the position at the end of the memory stream, so it is rewound before the
  // stream is handed over.
  LARGE_INTEGER start{};
  bytes->Seek(start, STREAM_SEEK_SET, nullptr);
  RemFileAccess files(m_transport->GetInterfaceRef());
  files.stopSendingWhen(m_transport->sendStop());  // the job's file access stops with it
  if (!files.WriteFile(path, bytes, false)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "fatal error WriteFile");
    return kWriteFailed;
  }
  return 0;
}

// Puts one request section per file into a single container, sends it once, and reads the replies
// in the same order, so reply i belongs to files[i]. Without a transport, or on a file medium, it
// answers true and leaves the entries untouched.
bool YDB_Contents::getSysHeader(std::vector<YdbDeviceFile>& files) {
  TraceCtx ctx(__FILE__, "YDB_Contents::getSysHeader");
  if (!m_transport || m_transport->GetMediumKind() >= kMediumFiles) return true;
  if (!initYDBEx(0, 5, 0, 0, 0) || !m_stream) return false;
  std::string root = str(m_transport->GetRoot());
  for (const YdbDeviceFile& file : files) {
    SetDataSectionHdr(kReadHeaderSection);
    std::string path = str(file.path);
    // A path that already contains the root is left alone; otherwise its placeholder is swapped.
    // With root "B:\", "A:\RT_DIR\x" becomes "B:\RT_DIR\x".
    if (!root.empty() && path.find(root) == std::string::npos) ydb_text::replaceAll(path, "A:\\", root);
    const std::string text = "rdsyhd " + path + "\n";
    m_stream->writeBytes(text.data(), static_cast<DWORD>(text.size()));
    CloseDataSection();
  }
  const DWORD sent = m_transport->SendSync(m_pYDB);
  // Above 0xFFFF the exchange itself failed and the low 16 bits become the last error. A smaller
  // non-zero value does not stop the reading, but any reply may then hold an error text instead of
  // a header.
  if (sent > 0xFFFF) {
    setLastError(static_cast<SHORT>(sent & 0xFFFF));
    traceAt(ctx, TRACE_ERROR, __LINE__, "read of files failed");
    return false;
  }
  const bool mayHoldText = sent != 0;
  for (size_t i = 0; i < files.size(); ++i) {
    YdbDeviceFile& file = files[i];
    // A missing last section still counts as the whole list.
    if (GetDataSectionHdr(kReadHeaderSection, true) != kReplyValue) return i + 1 >= files.size();
    // Noted before the text check below, which consumes the bytes that the header is parsed from.
    const DWORD length = m_stream->getLength();
    const DWORD dataStart = m_stream->tell();
    if (mayHoldText) {
      std::string response;
      for (DWORD i = 0; i < m_section.length && m_stream->good(); ++i) {
        char c = 0;
        *m_stream >> c;
        response += c;
      }
      if (response.find(kRfaErrorText) != std::string::npos) {
        traceAt(ctx, TRACE_WARNING, __LINE__, "RFA response: %s", response.c_str());
        file.valid = false;
        // Only this file is marked invalid. Its text has been read, so the search for the next
        // section goes on behind it.
        continue;
      }
      // The check has used up the section's bytes. The container returns to the data start, gets
      // the noted length as its size, and is attached to the stream again, so that the header is
      // parsed from the same bytes.
      if (FAILED(m_pYDB->Seek(static_cast<LONG>(dataStart), YDB_SEEK_SET, nullptr))) {
        traceAt(ctx, TRACE_NOTE, __LINE__, "seek failed in YDB stream");
        return false;
      }
      if (FAILED(m_pYDB->setSize(length))) {
        traceAt(ctx, TRACE_NOTE, __LINE__, "setSize failed in YDB stream");
        return false;
      }
      m_stream->attach(m_pYDB);
      m_pYDB->Seek(static_cast<LONG>(dataStart), YDB_SEEK_SET, nullptr);
    }
    Ydb_SysHeader header;
    *m_stream >> header;
    file.valid = m_stream->good();
    file.files.clear();
    // A header that could not be read leaves an empty list and the old stamp, and the loop goes on
    // with the next file.
    if (!file.valid) continue;
    fromYdbVersionStamp(header.stamp, file.stamp, false);
    for (const Ydb_SysHeaderEntry& entry : header.entries) {
      YdbFileRef ref;
      fromYdbVersionStamp(entry.stamp, ref.stamp, false);
      std::string name = entry.path.chars();
      const size_t at = name.rfind('\\');
      ref.type = getYDBTypeOfFile(String(at == std::string::npos ? name.c_str() : name.c_str() + at + 1));
      file.files.push_back(ref);
    }
  }
  return true;
}
