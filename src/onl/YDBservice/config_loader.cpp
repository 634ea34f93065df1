/*
 * Creates, connects and destroys objects on a device and asks it which objects, connections and
 * machines it has, through containers that the transport sends and answers. The add methods write
 * sections into a container that must already be open; endConfigTO sends and releases it, and
 * destroyTO does so unless it is told to collect. The queries make a container of their own, send
 * it and read the reply from the same stream, most of them through inquire. The getRemoteData
 * methods read uploaded files with walkRemoteFile instead. Reply headers go to setReply, and most
 * refusals also set the transport's last error.
 */
#include "onl/YDBservice/config_loader.h"

#include <algorithm>
#include <string>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_text.h"

namespace {

// The border between two kinds of nonzero send result: from here on there is no reply to evaluate,
// below it the reply says what happened.
constexpr DWORD kLoaderSendFailed = 0x10000;
// The data block head in front of a block's contents: value, kind, length.
constexpr DWORD kLoaderDataBlockHeadSize = 10;
constexpr DWORD kLoaderInquiryService = 17;
constexpr WORD kLoaderInquirySection = 0x0200;
constexpr WORD kLoaderInquiryRecord = 0xFFFF;
constexpr WORD kCreationSection = 0xC100;
constexpr SHORT kCreationBlock = 1;
constexpr SHORT kDestructionBlock = 2;
constexpr WORD kConnectionSection = 0xC200;
constexpr SHORT kConnectionBlock = 9;
constexpr SHORT kConnectionNoTypeBlock = 10;
constexpr WORD kDeviceInfoSection = 0xC800;
constexpr SHORT kDeviceInfoBlock = 11;
constexpr WORD kVersionSection = 0xC201;
constexpr DWORD kMachineListService = 19;
constexpr WORD kMachineListSection = 0xCD00;
constexpr SHORT kMachineListBlock = 16;
constexpr ULONG kMachineConfigured = 1;
constexpr DWORD kRequestService = 128;
constexpr DWORD kRequestMode = 2;
constexpr DWORD kGuidSize = 16;
// Bit 7 of the record header's kind byte: a system header follows.
constexpr BYTE kRecordWithSysHeader = 0x80;
// A device info entry: four words.
constexpr DWORD kDeviceInfoSize = 16;

// The GUID's device form: its first three fields big-endian, as in version stamps.
void guidToWire(const GUID& id, BYTE out[kGuidSize]) {
  // Borrows the conversion of version stamps, with zeros in the stamp's other two fields; just the
  // 16 GUID bytes are taken from the result.
  Ydb_VersionStamp wire;
  toYdbVersionStamp(QVX_VersionStamp{id, 0, 0}, wire, false);
  std::copy(wire.guid, wire.guid + kGuidSize, out);
}

GUID guidFromWire(const BYTE in[kGuidSize]) {
  // The way back by the same conversion: the GUID alone is filled in and handed on, and the
  // stamp's other fields are dropped.
  Ydb_VersionStamp wire;
  std::copy(in, in + kGuidSize, wire.guid);
  QVX_VersionStamp stamp{};
  fromYdbVersionStamp(wire, stamp, false);
  return stamp.guid;
}

}  // namespace

bool ConfigLoader::setTOIdentity(const ConfigLoaderIdentity& identity) {
  // The identity and the object's logical address are set together, so that both name the same
  // object.
  m_identity = identity;
  setObjLogAddr(identity.addr);
  return true;
}

// The key is the address and the GUID. The endpoint is not part of it: connection records write it
// after the key, creation and destruction records go without.
void ConfigLoader::writeObjectKey(const ConfigLoaderIdentity& identity) {
  BYTE id[kGuidSize];
  guidToWire(identity.id, id);
  *stream() << static_cast<USHORT>(identity.addr.getFirst()) << static_cast<USHORT>(identity.addr.getSecond());
  stream()->writeArray(id, kGuidSize, YDB_TC_UCHAR);
}

// Reads in the order of writeObjectKey and leaves the endpoint as it was. It does not test the
// stream, so the caller has to.
void ConfigLoader::readObjectKey(ConfigLoaderIdentity& identity) {
  USHORT addrFirst = 0;
  USHORT addrSecond = 0;
  BYTE id[kGuidSize] = {};
  *stream() >> addrFirst >> addrSecond;
  stream()->readArray(id, kGuidSize, YDB_TC_UCHAR);
  // The halves travel unsigned and are signed in the address: 0xFFFF read here becomes -1 again.
  identity.addr = CLogAddr(static_cast<SHORT>(addrFirst), static_cast<SHORT>(addrSecond));
  identity.id = guidFromWire(id);
}

// The first stamp comes in device form and is written as it is, while the second is converted
// here. readCreationRecord expects this order: two stamps, key, name. Nothing is sent yet.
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
  // The container's type is read before the send; it selects the file name and the section in
  // which replies are expected.
  const BYTE type = getYDBType();
  const bool creation = type == YDB_CREATION;
  transport()->SetPath(ydb_text::toString(ydb_text::str(transport()->GetRoot()) + "\\RT_DIR\\CFG"));
  transport()->SetFileName(String(creation ? "creation.ydb" : type == YDB_CONNECT ? "connect.ydb" : "hudac.ydb"));
  const DWORD sent = transport()->SendSync(ydb());
  bool ok = sent == 0;
  // A nonzero result below the limit is not yet a failure when online. The reply sections decide,
  // and ok stays true unless one of them holds a refusal.
  if (sent != 0 && transport()->GetMediumKind() == kMediumOnline && sent < kLoaderSendFailed) {
    ok = true;
    DWORD acknowledged = 0;
    // A creation is answered in its own section; for the other types a reply in any known section
    // is accepted.
    const WORD replyId = creation ? kCreationSection : kYdbAnyKnownSection;
    // Looks for as many replies as data blocks were written and stops at the first refusal. A
    // section that is no reply uses up a turn without being counted.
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
      // For a creation the upper half of the error word tells how many replies were good before
      // the refusal: after three of them it is 0x30000 | reply.result. Other types store the plain
      // result.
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
  // Reached on success and failure alike: the container is gone afterwards, and the next add call
  // needs a new one.
  setDataBlockCount(0);
  releaseYDB();
  return ok;
}

// Sends an inquiry and leaves the stream behind the reply header, at the first record. After true
// the container is still open and the caller must release it; once the inquiry was sent, false
// means it is already released. Callers read records while the stream's position is below
// sectionEnd.
bool ConfigLoader::inquire(TraceCtx& ctx, BYTE type, WORD toNumber, const char* failure, DWORD& sectionEnd,
                           bool connectionList) {
  if (!createYDB(kLoaderInquiryService, 1, 0, 0, 0, kLoaderInquirySection)) return false;
  *stream() << static_cast<USHORT>(kLoaderInquiryRecord) << type << toNumber << static_cast<USHORT>(0);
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
  // The section's length comes from the reply and is cut to what the stream holds. With total 100
  // and start 40, a length of 80 gives 100 and a length of 30 gives 70. Comparing with the rest,
  // not with the sum, keeps a huge length from overflowing.
  sectionEnd = currentSectionHeader().length > total - start ? total : start + currentSectionHeader().length;
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  setReply(reply, 0, 0);
  // Must come before the general test of the code: "not found" is a valid answer with no records.
  // The end of 0 keeps the callers' loops from starting.
  if (reply.code == kReplyNotFound) {
    if (connectionList)
      traceAt(ctx, TRACE_NOTE, __LINE__, "inquire replied 'not exist'");
    else
      traceAt(ctx, TRACE_NOTE, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
    sectionEnd = 0;
    return true;
  }
  if (reply.code == 0 && stream()->good()) return true;
  // The send reported success, yet the reply refuses or could not be read: the two contradict each
  // other.
  if (sent == 0) traceAt(ctx, TRACE_WARNING, __LINE__, "illegal protocol");
  traceAt(ctx, TRACE_ERROR, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
  // The connection list is a survey: its refusal leaves the error word to the services.
  if (!connectionList) transport()->setLastError(reply.result);
  releaseYDB();
  return false;
}

// Reads what addCreateRecord writes. The object is filled after the stream has been tested, so a
// record cut short leaves it unchanged.
bool ConfigLoader::readCreationRecord(ConfigLoaderObject& object) {
  Ydb_VersionStamp first;
  Ydb_VersionStamp second;
  ConfigLoaderIdentity key;
  Gen_ExString name;
  *stream() >> first >> second;
  readObjectKey(key);
  *stream() >> name;
  if (!stream()->good()) return false;
  object.addr = key.addr;
  object.id = key.id;
  fromYdbVersionStamp(first, object.first, false);
  fromYdbVersionStamp(second, object.second, false);
  object.name = String(name.chars());
  return true;
}

bool ConfigLoader::getTOList(std::vector<ConfigLoaderObject>& objects) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getTOList");
  if (transport() == nullptr) return false;
  // Media of a higher kind are not asked: the call succeeds and adds nothing.
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  if (!inquire(ctx, YDB_CREATION, 0, "getTOList failed", end)) return false;
  ConfigLoaderObject object;
  // Both conditions are needed: the position ends the loop after the last record, the stream's
  // state ends it after one cut short. That record is dropped and the earlier ones stay. New
  // objects are appended to what the caller's list already holds.
  while (stream()->tell() < end && stream()->good())
    if (readCreationRecord(object)) objects.push_back(object);
  releaseYDB();
  return true;
}

bool ConfigLoader::existTO(const ConfigLoaderIdentity& identity, ConfigLoaderObject& found, bool& exists) {
  TraceCtx ctx(__FILE__, "ConfigLoader::existTO");
  // Cleared first, so that true with exists false means either that the object was not reported or
  // that the medium is not asked.
  exists = false;
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  if (!inquire(ctx, YDB_CREATION, static_cast<WORD>(identity.addr.getSecond()), "existTO failed", end)) return false;
  ConfigLoaderObject object;
  while (!exists && stream()->tell() < end && stream()->good()) {
    // The inquiry carries the second half of the address alone, so both halves are compared here.
    // The GUID is not compared; the caller finds it in the object returned. After a failed read
    // the loop condition ends the search.
    if (!readCreationRecord(object) || object.addr.getFirst() != identity.addr.getFirst() ||
        object.addr.getSecond() != identity.addr.getSecond())
      continue;
    found = object;
    exists = true;
  }
  releaseYDB();
  return true;
}

// ---- connections ----

namespace {

// Stricter than sameAddress: the GUID and the endpoint must agree too.
bool sameEndpoint(const ConfigLoaderIdentity& a, const ConfigLoaderIdentity& b) {
  return a.addr.getFirst() == b.addr.getFirst() && a.addr.getSecond() == b.addr.getSecond() && a.id == b.id &&
         a.endpoint == b.endpoint;
}

bool sameAddress(const CLogAddr& a, const CLogAddr& b) {
  return a.getFirst() == b.getFirst() && a.getSecond() == b.getSecond();
}

}  // namespace

// A connection has no direction here: A to B equals B to A. The value it carries is not compared.
bool sameConnection(const ConfigLoaderConnection& a, const ConfigLoaderConnection& b) {
  return (sameEndpoint(a.first, b.first) && sameEndpoint(a.second, b.second)) ||
         (sameEndpoint(a.first, b.second) && sameEndpoint(a.second, b.first));
}

// The common layout of both connection blocks, read back by readConnectionRecord: key and endpoint
// of the first side, the same for the second, then the word. The two callers differ in the block's
// kind and value.
void ConfigLoader::writeConnection(SHORT kind, DWORD value, const ConfigLoaderIdentity& first,
                                   const ConfigLoaderIdentity& second, ULONG word) {
  SetDataSectionHdr(kConnectionSection);
  beginDataBlock(0, kind, value);
  writeObjectKey(first);
  *stream() << first.endpoint;
  writeObjectKey(second);
  *stream() << second.endpoint << word;
  endDataBlock();
  CloseDataSection();
}

bool ConfigLoader::addConnectRecord(const ConfigLoaderIdentity& first, const ConfigLoaderIdentity& second,
                                    ULONG value) {
  if (stream() == nullptr) return false;
  writeConnection(kConnectionBlock, getYDBType(), first, second, value);
  return true;
}

// Same record as addConnectRecord, but the block carries 0 where that one puts the container's
// type.
bool ConfigLoader::addConnectRecordNoType(const ConfigLoaderIdentity& first, const ConfigLoaderIdentity& second,
                                          ULONG value) {
  if (stream() == nullptr) return false;
  writeConnection(kConnectionNoTypeBlock, 0, first, second, value);
  return true;
}

// Reads straight into the caller's connection, so after false it may be partly overwritten and
// must not be used.
bool ConfigLoader::readConnectionRecord(ConfigLoaderConnection& connection) {
  readObjectKey(connection.first);
  *stream() >> connection.first.endpoint;
  readObjectKey(connection.second);
  *stream() >> connection.second.endpoint >> connection.value;
  return stream()->good();
}

bool ConfigLoader::getTOConnections(std::vector<ConfigLoaderConnection>& connections) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getTOConnections");
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  // The last argument marks the survey: a refusal is traced but does not touch the transport's
  // last error.
  if (!inquire(ctx, YDB_CONNECT, 0, "getTOConnections failed", end, true)) return false;
  ConfigLoaderConnection connection;
  while (stream()->tell() < end && stream()->good()) {
    if (!readConnectionRecord(connection)) break;
    // A link reported once from either end is kept once: after 1.5 to 2.7, a record 2.7 to 1.5
    // with the same GUIDs and endpoints is skipped. Entries the caller passed in count as well.
    // The skipped record has been read in full, so the loop still moves on.
    if (std::any_of(connections.begin(), connections.end(),
                    [&](const ConfigLoaderConnection& c) { return sameConnection(c, connection); }))
      continue;
    connections.push_back(connection);
    traceAt(ctx, TRACE_NOTE, __LINE__, "RT info of connected TOs: %d.%d.%d - %d.%d.%d",
            static_cast<int>(connection.first.addr.getFirst()), static_cast<int>(connection.first.addr.getSecond()),
            static_cast<int>(connection.first.endpoint), static_cast<int>(connection.second.addr.getFirst()),
            static_cast<int>(connection.second.addr.getSecond()), static_cast<int>(connection.second.endpoint));
  }
  releaseYDB();
  return true;
}

bool ConfigLoader::existTOConnection(const ConfigLoaderIdentity& identity, const ConfigLoaderIdentity& other,
                                     bool& found) {
  TraceCtx ctx(__FILE__, "ConfigLoader::existTOConnection");
  found = false;
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  DWORD end = 0;
  if (!inquire(ctx, YDB_CONNECT, static_cast<WORD>(identity.addr.getSecond()), "getTOConnections failed", end))
    return false;
  ConfigLoaderConnection connection;
  while (!found && stream()->tell() < end && stream()->good()) {
    if (!readConnectionRecord(connection)) break;
    // Compares the addresses in one direction, identity as first and other as second, unlike
    // sameConnection. GUIDs and endpoints do not matter, so any link between the two objects in
    // that order will do.
    if (!sameAddress(connection.first.addr, identity.addr) || !sameAddress(connection.second.addr, other.addr))
      continue;
    found = true;
    traceAt(ctx, TRACE_NOTE, __LINE__, "getTOConnections found %d to %d",
            static_cast<int>(connection.first.addr.getSecond()), static_cast<int>(connection.second.addr.getSecond()));
  }
  releaseYDB();
  return true;
}

// ---- destruction, device info, versions, requests ----

bool ConfigLoader::destroyTO(const ConfigLoaderIdentity& identity, bool collectOnly) {
  TraceCtx ctx(__FILE__, "ConfigLoader::destroyTO");
  if (transport() == nullptr || stream() == nullptr) return false;
  SetDataSectionHdr(kCreationSection);
  beginDataBlock(0, kDestructionBlock, 0);
  writeObjectKey(identity);
  endDataBlock();
  CloseDataSection();
  // The finished section stays in the open container, for the caller to add more and send it
  // later; nothing is released on this path.
  if (collectOnly) return true;
  transport()->SetPath(objectFolder(static_cast<WORD>(identity.addr.getSecond())));
  transport()->SetFileName(String("destruction.ydb"));
  const DWORD sent = transport()->SendSync(ydb());
  // The send result alone decides the return value. The reply read below supplies the error code
  // and the trace, but cannot turn a failure into success as it can in endConfigTO.
  const bool ok = sent == 0;
  if (!ok && transport()->GetMediumKind() == kMediumOnline && sent < kLoaderSendFailed &&
      GetDataSectionHdr(kCreationSection, true) == kYdbReplySection) {
    Ydb_ReplyHeader reply;
    *stream() >> reply;
    setReply(reply, 0, 0);
    if (reply.code != 0) {
      transport()->setLastError(reply.result);
      traceAt(ctx, TRACE_ERROR, __LINE__, "destroy To failed: replycode %d", static_cast<int>(reply.code));
    }
  }
  releaseYDB();
  return ok;
}

bool ConfigLoader::addDeviceInfoList(const std::vector<ConfigLoaderDeviceInfo>& list) {
  if (stream() == nullptr) return false;
  SetDataSectionHdr(kDeviceInfoSection);
  beginDataBlock(0, kDeviceInfoBlock, 0);
  *stream() << static_cast<ULONG>(list.size());
  for (const ConfigLoaderDeviceInfo& entry : list)
    for (const ULONG word : entry) *stream() << word;
  endDataBlock();
  CloseDataSection();
  return true;
}

bool ConfigLoader::addVersionSection(const QVX_VersionStamp& first, const QVX_VersionStamp& second,
                                     const QVX_VersionStamp& third) {
  if (stream() == nullptr) return false;
  // The stamps follow the section header directly, without a data block around them. Their order
  // is the one thing that tells them apart when they are read back.
  SetDataSectionHdr(kVersionSection);
  for (const QVX_VersionStamp* stamp : {&first, &second, &third}) {
    Ydb_VersionStamp wire;
    toYdbVersionStamp(*stamp, wire, false);
    *stream() << wire;
  }
  CloseDataSection();
  return true;
}

bool ConfigLoader::newRequest() {
  if (transport() == nullptr) return false;
  // An open container is dropped first, so sections collected but not yet sent are lost with a new
  // request.
  releaseYDB();
  return initYDBEx(kRequestService, 1, 0, 0, kRequestMode);
}

bool ConfigLoader::sendEmptyRequest() {
  if (!newRequest()) return false;
  bool ok = transport()->SendSync(ydb()) == 0;
  // An answer without a reply section leaves the send's success standing; a reply with a nonzero
  // code or a broken stream overturns it.
  if (ok && GetDataSectionHdr(kYdbAnyKnownSection, true) == kYdbReplySection) {
    Ydb_ReplyHeader reply;
    *stream() >> reply;
    setReply(reply, 0, 0);
    if (reply.code != 0 || !stream()->good()) {
      transport()->setLastError(reply.result);
      ok = false;
    }
  }
  releaseYDB();
  return ok;
}

bool ConfigLoader::sendValueRequest(ULONG value) {
  if (!newRequest()) return false;
  // The value is not written to the stream but set through an interface of the container. The
  // pointer is null when the container does not offer it; the chain below then ends before
  // anything is sent.
  CComQIPtr<IJ6YDBRequestValue> request(ydb());
  const bool ok = request && SUCCEEDED(request->setRequestValue(value)) && transport()->SendSync(ydb()) == 0;
  releaseYDB();
  return ok;
}

// ---- machines ----

bool ConfigLoader::getMachineCfg(std::vector<ConfigLoaderMachine>& machines) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getMachineCfg");
  // With no transport, or on any medium but the online one, there is nothing to ask: the call
  // succeeds and the list stays as it was.
  if (transport() == nullptr || transport()->GetMediumKind() != kMediumOnline) return true;
  if (!createYDB(kMachineListService, 1, 0, 0, 0, kMachineListSection)) return false;
  beginDataBlock(0, kMachineListBlock, getYDBType());
  endDataBlock();
  CloseDataSection();
  // Nonzero results below the limit pass on purpose: the reply then holds the code, which
  // readMachines evaluates.
  if (transport()->SendSync(ydb()) >= kLoaderSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getMachineCfg failed");
    releaseYDB();
    return false;
  }
  bool ok = false;
  // No reply section in the answer is taken to mean that the device does not know the service.
  if (GetDataSectionHdr(kMachineListSection, true) != kYdbReplySection) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getMachineCfg not implemented");
  } else {
    ok = readMachines(ctx, machines);
  }
  releaseYDB();
  return ok;
}

bool ConfigLoader::readMachines(TraceCtx& ctx, std::vector<ConfigLoaderMachine>& machines) {
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  setReply(reply, 0, 0);
  if (reply.code != 0) {
    transport()->setLastError(reply.result);
    return false;
  }
  ULONG count = 0;
  *stream() >> count;
  // The machines are gathered here first, so a list that breaks off does not reach the caller in
  // part.
  std::vector<ConfigLoaderMachine> read;
  // The count comes from the device. Testing the stream on each turn ends the loop soon after the
  // data runs out, however large the count is.
  for (ULONG i = 0; i < count && stream()->good(); ++i) {
    USHORT first = 0;
    USHORT second = 0;
    ULONG flag = 0;
    *stream() >> first >> second >> flag;
    // A machine counts as configured for the flag value 1 exactly; any other value, 2 or 3 for
    // example, gives false.
    read.push_back(ConfigLoaderMachine{CLogAddr(static_cast<SHORT>(first), static_cast<SHORT>(second)),
                                       flag == kMachineConfigured});
  }
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error");
    return false;
  }
  machines.insert(machines.end(), read.begin(), read.end());
  return true;
}

// ---- the loader's files read by path ----

bool ConfigLoader::walkRemoteFile(TraceCtx& ctx, WORD id, bool forceSysHeader, const SectionParser& parser) {
  if (!uploadFile(ctx, getYDBType())) return releaseYDB(), false;
  // A file without a record header is taken to have a system header. With one, the kind byte
  // decides: 0x81 has bit 7 set and a system header follows, 0x01 has not, unless the caller
  // forces it. A wrong choice would shift everything read afterwards.
  bool sysHeader = true;
  if (fileHasRecordHeader()) {
    Ydb_RecordHeader record;
    *stream() >> record;
    sysHeader = forceSysHeader || (record.kind & kRecordWithSysHeader) != 0;
  }
  if (sysHeader) {
    Ydb_SysHeader header;
    *stream() >> header;
  }
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Stream error reading sysheader");
    return releaseYDB(), false;
  }
  const bool ok = walkSections(ctx, {id}, parser);
  releaseYDB();
  return ok;
}

bool ConfigLoader::getRemoteData(std::vector<ConfigLoaderDeviceInfo>& list) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getRemoteData");
  return walkRemoteFile(ctx, kDeviceInfoSection, false, [&](const Ydb_SectionHeader&, DWORD end) {
    // The head's bytes are read just to get past them; the count of entries comes next.
    BYTE head[kLoaderDataBlockHeadSize];
    ULONG count = 0;
    if (stream()->readBytes(head, sizeof head)) *stream() >> count;
    // Checks the count against the bytes left before looping: with 40 left, 40 / 16 allows 2
    // entries and a count of 3 is refused. Dividing avoids the overflow of count * 16, which for
    // 0x10000000 would wrap to 0 in 32 bits. Marking the stream bad lets the test below handle
    // both errors.
    if (stream()->good() && count > bytesLeftBefore(end) / kDeviceInfoSize) stream()->setBad();
    if (!stream()->good()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Stream error reading ydbSectionHeader");
      return false;
    }
    for (ULONG i = 0; i < count; ++i) {
      ConfigLoaderDeviceInfo entry{};
      for (ULONG& word : entry) *stream() >> word;
      list.push_back(entry);
    }
    if (stream()->good()) return true;
    traceAt(ctx, TRACE_ERROR, __LINE__, "Stream error reading DeviceInfo");
    // Empties the whole list, including entries it held before this call.
    list.clear();
    return false;
  });
}

bool ConfigLoader::getRemoteData(QVX_VersionStamp& first, QVX_VersionStamp& second, QVX_VersionStamp& third,
                                 bool& found) {
  TraceCtx ctx(__FILE__, "ConfigLoader::getRemoteData");
  // Set again only by the parser, so the caller can tell whether the stamps were really read. The
  // system header is forced here, whatever the record's kind byte says.
  found = false;
  return walkRemoteFile(ctx, kVersionSection, true, [&](const Ydb_SectionHeader&, DWORD) {
    Ydb_VersionStamp wire[3];
    *stream() >> wire[0] >> wire[1] >> wire[2];
    // The three stamps are read and tested together before the first output changes, so the caller
    // never gets a mix of old and new ones.
    if (!stream()->good()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Stream error reading ydbSectionHeader");
      return false;
    }
    found = true;
    fromYdbVersionStamp(wire[0], first, false);
    fromYdbVersionStamp(wire[1], second, false);
    fromYdbVersionStamp(wire[2], third, false);
    return true;
  });
}
