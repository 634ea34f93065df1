#include "onl/YDBservice/config_loader.h"

#include <string>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_text.h"

namespace {

constexpr DWORD kLoaderSendFailed = 0x10000;
constexpr DWORD kLoaderInquiryService = 17;
constexpr WORD kLoaderInquirySection = 0x0200;
constexpr WORD kLoaderInquiryRecord = 0xFFFF;
constexpr WORD kCreationSection = 0xC100;
constexpr SHORT kCreationBlock = 1;
constexpr DWORD kGuidSize = 16;

// The GUID's device form: its first three fields big-endian, as in version stamps.
void guidToWire(const GUID& id, BYTE out[kGuidSize]) {
  Ydb_VersionStamp wire;
  toYdbVersionStamp(QVX_VersionStamp{id, 0, 0}, wire, false);
  std::copy(wire.guid, wire.guid + kGuidSize, out);
}

GUID guidFromWire(const BYTE in[kGuidSize]) {
  Ydb_VersionStamp wire;
  std::copy(in, in + kGuidSize, wire.guid);
  QVX_VersionStamp stamp{};
  fromYdbVersionStamp(wire, stamp, false);
  return stamp.guid;
}

}  // namespace

bool ConfigLoader::setTOIdentity(const ConfigLoaderIdentity& identity) {
  m_identity = identity;
  setObjLogAddr(identity.addr);
  return true;
}

void ConfigLoader::writeObjectKey(const ConfigLoaderIdentity& identity) {
  BYTE id[kGuidSize];
  guidToWire(identity.id, id);
  *stream() << static_cast<USHORT>(identity.addr.getFirst()) << static_cast<USHORT>(identity.addr.getSecond());
  stream()->writeArray(id, kGuidSize, YDB_TC_UCHAR);
}

bool ConfigLoader::addCreateRecord(const Ydb_VersionStamp& first, const QVX_VersionStamp& second,
                                   const ConfigLoaderIdentity& identity, const char* name) {
  if (stream() == nullptr) return false;
  SetDataSectionHdr(kCreationSection);
  beginDataBlock(0, kCreationBlock, getYDBType());
  Ydb_VersionStamp wire;
  toYdbVersionStamp(second, wire, false);
  *stream() << first << wire;
  writeObjectKey(identity);
  *stream() << Gen_ExString(name != nullptr ? name : "");
  endDataBlock();
  CloseDataSection();
  return true;
}

bool ConfigLoader::endConfigTO() {
  TraceCtx ctx(__FILE__, "ConfigLoader::endConfigTO");
  if (transport() == nullptr || ydb() == nullptr) return false;
  const BYTE type = getYDBType();
  const bool creation = type == YDB_CREATION;
  transport()->SetPath(ydb_text::toString(ydb_text::str(transport()->GetRoot()) + "\\RT_DIR\\CFG"));
  transport()->SetFileName(String(creation ? "creation.ydb" : type == YDB_CONNECT ? "connect.ydb" : "hudac.ydb"));
  const DWORD sent = transport()->SendSync(ydb());
  bool ok = sent == 0;
  if (sent != 0 && transport()->GetMediumKind() == kMediumOnline && sent < kLoaderSendFailed) {
    ok = true;
    DWORD acknowledged = 0;
    const WORD replyId = creation ? kCreationSection : kYdbAnyKnownSection;
    for (DWORD i = 0; i < dataBlockCount() && ok; ++i) {
      if (GetDataSectionHdr(replyId, true) != kYdbReplySection) continue;
      Ydb_ReplyHeader reply;
      *stream() >> reply;
      setReply(reply, 0, 0);
      if (reply.code == 0) {
        if (reply.result == 0 || reply.result == YDB_CREATION) ++acknowledged;
        continue;
      }
      if ((sent & 0xFFFF) == 0) traceAt(ctx, TRACE_WARNING, __LINE__, "illegal protocol");
      transport()->setLastError(reply.result == YDB_CREATION ? (acknowledged << 16) | reply.result : reply.result);
      const char* text = reply.result == YDB_CREATION  ? "createTo failed: replycode %d"
                         : reply.result == YDB_CONNECT ? "connectTO failed: replycode %d"
                                                       : "undefined servicehandle: replycode %d";
      traceAt(ctx, TRACE_ERROR, __LINE__, text, static_cast<int>(reply.code));
      ok = false;
    }
  } else if (sent != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create/connect failed");
    setReplyDetail(sent);
  }
  setDataBlockCount(0);
  releaseYDB();
  return ok;
}

bool ConfigLoader::inquireCreations(TraceCtx& ctx, WORD toNumber, const char* failure, DWORD& sectionEnd) {
  if (!createYDB(kLoaderInquiryService, 1, 0, 0, 0, kLoaderInquirySection)) return false;
  *stream() << static_cast<USHORT>(kLoaderInquiryRecord) << static_cast<BYTE>(YDB_CREATION) << toNumber
            << static_cast<USHORT>(0);
  CloseDataSection();
  const DWORD sent = transport()->SendSync(ydb());
  if (sent >= kLoaderSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, failure);
    releaseYDB();
    return false;
  }
  GetDataSectionHdr(kLoaderInquirySection, true);
  const DWORD total = stream()->getLength();
  const DWORD start = stream()->tell();
  sectionEnd = currentSectionHeader().length > total - start ? total : start + currentSectionHeader().length;
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  setReply(reply, 0, 0);
  if (reply.code == kReplyNotFound) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
    sectionEnd = 0;
    return true;
  }
  if (reply.code == 0 && stream()->good()) return true;
  if (sent == 0) traceAt(ctx, TRACE_WARNING, __LINE__, "illegal protocol");
  traceAt(ctx, TRACE_ERROR, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
  transport()->setLastError(reply.result);
  releaseYDB();
  return false;
}

bool ConfigLoader::readCreationRecord(ConfigLoaderObject& object) {
  Ydb_VersionStamp first;
  Ydb_VersionStamp second;
  USHORT addrFirst = 0;
  USHORT addrSecond = 0;
  BYTE id[kGuidSize] = {};
  Gen_ExString name;
  *stream() >> first >> second >> addrFirst >> addrSecond;
  stream()->readArray(id, kGuidSize, YDB_TC_UCHAR);
  *stream() >> name;
  if (!stream()->good()) return false;
  object.addr = CLogAddr(static_cast<SHORT>(addrFirst), static_cast<SHORT>(addrSecond));
  object.id = guidFromWire(id);
  fromYdbVersionStamp(first, object.first, false);
  fromYdbVersionStamp(second, object.second, false);
  object.name = String(name.chars());
  return true;
}

bool ConfigLoader::getTOList(std::vector<ConfigLoaderObject>& objects) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getTOList");
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  if (!inquireCreations(ctx, 0, "getTOList failed", end)) return false;
  ConfigLoaderObject object;
  while (stream()->tell() < end && stream()->good())
    if (readCreationRecord(object)) objects.push_back(object);
  releaseYDB();
  return true;
}

bool ConfigLoader::existTO(const ConfigLoaderIdentity& identity, ConfigLoaderObject& found, bool& exists) {
  TraceCtx ctx(__FILE__, "ConfigLoader::existTO");
  exists = false;
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  if (!inquireCreations(ctx, static_cast<WORD>(identity.addr.getSecond()), "existTO failed", end)) return false;
  ConfigLoaderObject object;
  while (!exists && stream()->tell() < end && stream()->good()) {
    if (!readCreationRecord(object) || object.addr.getFirst() != identity.addr.getFirst() ||
        object.addr.getSecond() != identity.addr.getSecond())
      continue;
    found = object;
    exists = true;
  }
  releaseYDB();
  return true;
}
