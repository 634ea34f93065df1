// The file upload frame of yconfigx: an object's file read from the device through remote
// file access into a new container, and the walk over its data sections.
#include <algorithm>
#include <vector>

#include "co/trace/trace.h"
#include "onl/YDBservice/rem_file_access.h"
#include "onl/YDBservice/yconfigx.h"
#include "platform/storage.h"

bool yconfigx::walkSections(TraceCtx& ctx, std::initializer_list<WORD> ids, const SectionParser& parser) {
  const DWORD total = stream()->getLength();
  Ydb_SectionHeader header;
  bool ok = true;
  while (ok && GetNextDataSectionHdr(header, total)) {
    const DWORD start = stream()->tell();
    if (header.length > total - start) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "section passes the end of the data");
      return false;
    }
    const DWORD end = start + header.length;
    if (std::find(ids.begin(), ids.end(), header.id) == ids.end()) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "skipping data section with id 0x%04X (dez: %d)",
              static_cast<unsigned>(header.id), static_cast<int>(header.id));
      if (!SkipData(header.length, total)) break;
      continue;
    }
    ok = parser(header, end);
    if (ok && FAILED(ydb()->Seek(static_cast<LONG>(end), YDB_SEEK_SET, nullptr))) break;
  }
  return ok;
}

bool yconfigx::uploadFile(TraceCtx& ctx, BYTE type) {
  if (transport() == nullptr || transport()->GetMediumKind() != kMediumOnline) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid mode");
    return false;
  }
  setYDBType(type);
  String path;
  getRTpath(path);
  CComPtr<IStream> bytes;
  CreateStreamOnHGlobal(nullptr, TRUE, &bytes);
  RemFileAccess files(transport()->GetInterfaceRef());
  files.stopSendingWhen(transport()->sendStop());  // the job's file access stops with it
  if (!bytes || !files.ReadFile(path, bytes)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "file %s does not exist", path.chars());
    return false;
  }
  if (!attachYDB(nullptr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error initStreamMember");
    return false;
  }
  STATSTG stat{};
  LARGE_INTEGER zero{};
  std::vector<BYTE> data;
  ULONG read = 0;
  if (SUCCEEDED(bytes->Stat(&stat, STATFLAG_NONAME))) data.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  if (FAILED(bytes->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
      FAILED(bytes->Read(data.data(), static_cast<ULONG>(data.size()), &read)) || read != data.size() ||
      !stream()->writeBytes(data.data(), static_cast<DWORD>(data.size())).good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "write failed");
    return false;
  }
  if (!stream()->flush()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "reset failed");
    return false;
  }
  // Files written through the runtime database start with their system header; files that
  // carry their own version information with the record header.
  m_fileHasRecordHeader = data.size() >= 2 && (data[0] << 8 | data[1]) == Ydb_RecordHeader::kTag;
  return true;
}

