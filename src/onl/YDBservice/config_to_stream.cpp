/*
 * Builds the download and activation containers for one object, sends them through the transport
 * and evaluates what the device answers. A download step checks that a container exists, nests a
 * section, a data block and mostly a configuration block, writes its values and closes them in
 * reverse order before sendAndCheck sends and releases the container. The caller must therefore
 * provide a container, with its type set, before each download step; activateConfig sets the type
 * itself, and ConfigData also makes its own container. The id of the section opened last is shared
 * state: it decides the file name of an activation. Replies are kept through setReply, so the
 * caller can still ask for the refusal after the container is gone.
 */
#include "onl/YDBservice/config_to_stream.h"

#include <string>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_text.h"

namespace {

// SendSync results from this value up mean that the transfer itself failed. Below it the container
// counts as sent, though activation still looks at the low 16 bits: 0x10005 is a failed send,
// 0x0005 a sent container with a non-zero low word.
constexpr DWORD kSendFailed = 0x10000;
constexpr WORD kFirstAddressPairWord = 0;

// Download sections.
constexpr WORD kHeaderSection = 0xC300;
constexpr WORD kMachineSection = 0x2100;
constexpr WORD kUnitSection = 0xC400;
constexpr WORD kUnitCopySection = 0xC401;
constexpr WORD kUnitPairSection = 0xCF00;
constexpr WORD kSvsSection = 0x8100;
constexpr WORD kTelegramSection = 0xC500;
constexpr WORD kTelegramIdSection = 0xC900;
// Activation sections: the phases' requests and the reply sections of "actv1"/"actv2".
constexpr WORD kActivateSection = 0x0100;
constexpr WORD kActivateStartSection = 0x0300;
constexpr WORD kActivateEndSection = 0x0400;
constexpr WORD kActivateV1Section = 0x0401;
constexpr WORD kActivateV2Section = 0x0402;
constexpr WORD kCfgActivateSection = 0xCB00;

// Data block kinds.
constexpr SHORT kBlockData = 1;
constexpr SHORT kBlockConfig = 3;
constexpr SHORT kBlockClosing = 4;
constexpr SHORT kBlockTelegramIds = 12;
// Base of three consecutive kinds: ConfigData adds its cfgMask, so masks 0, 1 and 2 give 13, 14
// and 15.
constexpr SHORT kBlockToRam = 13;
// Configuration block kinds.
constexpr WORD kCfgHeader = 1;
constexpr WORD kCfgUnits = 2;
constexpr WORD kCfgEmpty = 3;
constexpr WORD kCfgTelegram = 5;

// Configuration-data requests.
constexpr DWORD kCfgDataService = 19;
// Indexed by cfgMask, so the order of the entries is part of the request: mask 1 selects 0xCB00.
// ConfigData checks the mask before it indexes.
constexpr WORD kCfgDataSections[] = {0xCA00, 0xCB00, 0xCC00};

// A machine-configuration mask of one bit set.
constexpr DWORD kMachineMask = 1;

// SVS element types and widths (addresses advance by the type's element width).
constexpr DWORD kSvsByte = 0, kSvsShort = 1, kSvsLong = 2, kSvsUByte = 4, kSvsUShort = 5, kSvsULong = 6,
                kSvsFloat = 8, kSvsDouble = 9;
// Types 3 and 7 have a width here although svsSupported refuses them, and an unknown type falls to
// 4, so a width is no sign that the type can be written.
LONG svsElementWidth(DWORD type) {
  switch (type) {
    case 0:
    case 4: return 1;
    case 1:
    case 5: return 2;
    case 3:
    case 7:
    case 9: return 8;
    default: return 4;
  }
}
bool svsSupported(DWORD type) {
  return type == kSvsByte || type == kSvsShort || type == kSvsLong || type == kSvsUByte || type == kSvsUShort ||
         type == kSvsULong || type == kSvsFloat || type == kSvsDouble;
}

// The record sizes come from the object's section: a negative size would make the element
// count disagree with the elements, one whose elements pass the 32-bit address space would
// wrap their addresses, and a sum the section's 32-bit length cannot hold would be cut.
bool svsSizesFit(const std::vector<FsSecDataValue>& records) {
  // Sums are done in 64 bits so that the tests themselves cannot wrap. The test takes the start
  // address of the last element: a double record at 0xFFFFFFF8 passes with size 1, but with size 2
  // its second element would start at 0x100000000 and the records are refused.
  constexpr ULONGLONG kLastAddress = 0xFFFFFFFF;
  // Type, address and the widest value of the typed layout.
  constexpr ULONGLONG kMaxElementBytes = 2 + 4 + 8;
  // Counts the elements of all records together, because they share one section. At 14 bytes each,
  // at most 306783378 elements pass; the typed layout's widest element is assumed whatever mode is
  // used later.
  ULONGLONG elements = 0;
  for (const FsSecDataValue& record : records) {
    if (record.size < 0) return false;
    const auto address = static_cast<ULONGLONG>(static_cast<ULONG>(record.address));
    const auto last = static_cast<ULONGLONG>(record.size > 0 ? record.size - 1 : 0);
    if (address + last * static_cast<ULONGLONG>(svsElementWidth(record.type)) > kLastAddress) return false;
    elements += static_cast<ULONGLONG>(record.size);
  }
  return elements * kMaxElementBytes <= kLastAddress;
}

// The casts fix how many bytes go into the stream, so each must match the width svsElementWidth
// gives for the type. The default branch stands for double only because writeSvsElements has
// already refused unsupported types.
void writeSvsValue(Gen_ExStream& out, const FsSecDataValue& record) {
  switch (record.type) {
    case kSvsByte: out << static_cast<signed char>(record.getLong()); break;
    case kSvsShort: out << static_cast<SHORT>(record.getLong()); break;
    case kSvsLong: out << static_cast<LONG>(record.getLong()); break;
    case kSvsUByte: out << static_cast<BYTE>(record.getULong()); break;
    case kSvsUShort: out << static_cast<USHORT>(record.getULong()); break;
    case kSvsULong: out << static_cast<ULONG>(record.getULong()); break;
    case kSvsFloat: out << record.getFloat(); break;
    default: out << record.getDouble(); break;
  }
}

// Each value is written in its own width without a type mark or length. A TEL_STRING is its bare
// characters, so an empty one adds nothing, while TEL_STRING2 takes exactly one byte: the first
// character, or 0 when the text is empty. An unknown type writes nothing.
void writeTelegramValue(Gen_ExStream& out, const CTelConstVal& value) {
  String text;
  switch (value.getType()) {
    case TEL_SCHAR: { signed char v = 0; value.getSChar(v); out << static_cast<BYTE>(v); break; }
    case TEL_CHAR: { char v = 0; value.getChar(v); out << static_cast<signed char>(v); break; }
    case TEL_SHORT: { SHORT v = 0; value.getShort(v); out << v; break; }
    case TEL_LONG: { LONG v = 0; value.getLong(v); out << v; break; }
    case TEL_UCHAR: { BYTE v = 0; value.getUChar(v); out << v; break; }
    case TEL_USHORT: { USHORT v = 0; value.getUShort(v); out << v; break; }
    case TEL_ULONG: { ULONG v = 0; value.getULong(v); out << v; break; }
    case TEL_FLOAT: { float v = 0; value.getFloat(v); out << v; break; }
    case TEL_DOUBLE: { double v = 0; value.getDouble(v); out << v; break; }
    case TEL_STRING:
      value.getString(text);
      for (int i = 0; i < text.length(); ++i) out << static_cast<signed char>(text.chars()[i]);
      break;
    case TEL_STRING2:
      value.getString2(text);
      out << static_cast<signed char>(text.length() > 0 ? text.chars()[0] : 0);
      break;
    default: break;
  }
}

// The error text of a refused service by its servicehandle.
const char* refusedText(DWORD service) {
  switch (service) {
    case YDB_CFG_HEADER: return "addHeader failed: replycode %d";
    case YDB_UNITS: return "addUnitTabel failed: replycode %d";
    case YDB_SYSVAR: return "addSVSDataSection failed: replycode %d";
    case YDB_ALMCFG: return "alarmConfig failed: replycode %d";
    case YDB_CFGVAR_STRUCT: return "addConfig failed: replycode %d";
    case YDB_ACTIVATE: return "activateConfig failed: replycode %d";
    default: return "undefined servicehandle: replycode %d";
  }
}

// The caller passes reply code, parameter and index for each of these formats. The default text
// uses only the first, and the surplus arguments are ignored.
const char* refusedElementText(DWORD service) {
  switch (service) {
    case YDB_CFG_HEADER: return "addHeader failed: replycode %d, parameter %d, index %d";
    case YDB_UNITS: return "addUnitTabel failed: replycode %d, parameter %d, index %d";
    case YDB_SYSVAR: return "addSVSDataSection failed: replycode %d, parameter %d, index %d";
    default: return "undefined servicehandle: replycode %d";
  }
}

}  // namespace

// ---- common steps ----

bool ConfigTOStream::haveContainer(TraceCtx& ctx) {
  if (ydb() != nullptr && stream() != nullptr && transport() != nullptr) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "no valid ydb for download");
  return false;
}

// Sections go through here rather than straight to SetDataSectionHdr when their id must be
// remembered: fileNameOf reads it at send time. With several sections in one container the last
// one opened counts.
void ConfigTOStream::openSection(WORD id) {
  m_lastSectionId = id;
  SetDataSectionHdr(id);
}

void ConfigTOStream::closeSection() { CloseDataSection(); }

// The first address word is passed twice, once on its own and once as part of the address pair.
// The block must be closed with endConfigBlock before the data block around it is closed.
void ConfigTOStream::openConfigBlock(WORD kind) {
  const auto first = static_cast<WORD>(getObjLogAddr().getFirst());
  const auto second = static_cast<WORD>(getObjLogAddr().getSecond());
  beginConfigBlock(kind, 1, 0, first, kFirstAddressPairWord, first, second, 0);
}

// Only activations are named by section; other types have a fixed name. Phase 3 opens 0x0400 and
// then 0x0401, so it is sent as "actv1.ydb", not "actend.ydb". With activationAsFile both 0x0401
// and 0x0402 become "activate.ydb".
String ConfigTOStream::fileNameOf(BYTE type, bool activationAsFile) const {
  if (type != YDB_ACTIVATE) return getYDBFileName(type);
  switch (m_lastSectionId) {
    case kActivateStartSection: return String("actbegin.ydb");
    case kActivateEndSection: return String("actend.ydb");
    case kActivateV1Section: return String(activationAsFile ? "activate.ydb" : "actv1.ydb");
    case kActivateV2Section: return String(activationAsFile ? "activate.ydb" : "actv2.ydb");
    default: return String("activate.ydb");
  }
}

// A missing transport or container gives the same value as a failed transfer, so callers need a
// single comparison. Path and name are set before the transfer, and an empty name leaves the
// transport's file name unset here.
DWORD ConfigTOStream::sendYDB() {
  if (transport() == nullptr || ydb() == nullptr) return kSendFailed;
  transport()->SetPath(objectFolder());
  const String name = fileNameOf(getYDBType(), false);
  if (name.length() > 0) transport()->SetFileName(name);
  return transport()->SendSync(ydb());
}

// Counterpart of sendYDB that reads into the current container, from the object's folder or its
// ERRORS subfolder. It asks for the file form of the activation names, so after 0x0402 it fetches
// "activate.ydb" where sendYDB wrote "actv2.ydb".
DWORD ConfigTOStream::fetchYDB(bool errorsFolder) {
  if (transport() == nullptr || ydb() == nullptr) return kSendFailed;
  const std::string folder = ydb_text::str(objectFolder()) + (errorsFolder ? "\\ERRORS" : "");
  transport()->SetPath(ydb_text::toString(folder));
  const String name = fileNameOf(getYDBType(), true);
  if (name.length() > 0) transport()->SetFileName(name);
  return transport()->UploadSync(ydb());
}

// Common end of the download steps. False means either a failed transfer or a reply code other
// than 0; the reply stored by setReply belongs to the second case only.
bool ConfigTOStream::sendAndCheck(TraceCtx& ctx, const char* failure) {
  const DWORD sent = sendYDB();
  if (sent >= kSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s", failure);
    return false;
  }
  bool ok = true;
  // Only the online transport can answer. For other media, and when no reply section follows, a
  // completed send counts as success. The medium is tested first so that the search for a reply
  // section runs only online.
  if (transport()->GetMediumKind() == kMediumOnline &&
      GetDataSectionHdr(kYdbAnyKnownSection, true) == kYdbReplySection) {
    Ydb_ReplyHeader reply;
    *stream() >> reply;
    setReply(reply, 0, 0);
    if (reply.code != 0) {
      ok = false;
      transport()->setLastError(reply.result);
    }
  }
  // A refused container is released as well, so a following step needs a new one in either case.
  releaseYDB();
  return ok;
}

// ---- download steps ----

bool ConfigTOStream::addHeader(LONG first, LONG second) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::addHeader");
  if (!haveContainer(ctx)) return false;
  openSection(kHeaderSection);
  beginDataBlock(0, kBlockConfig, getYDBType());
  openConfigBlock(kCfgHeader);
  Cfg_Header header;
  header.setValue(first);
  header.setSecond(second);
  header.write(*stream());
  endConfigBlock();
  endDataBlock();
  closeSection();
  return sendAndCheck(ctx, "addHeader failed");
}

// The mask precedes the bit set and marks bit 0 as the one meant; the bit itself carries activate.
// Switching off thus sends mask 1 with a cleared bit, not an empty set.
bool ConfigTOStream::setMachineCfg(bool activate) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::setMachineCfg");
  if (!haveContainer(ctx)) return false;
  openSection(kMachineSection);
  beginDataBlock(0, kBlockData, getYDBType());
  *stream() << static_cast<ULONG>(kMachineMask);
  Pch_BitSet bits(1);
  bits.setBit(0, activate);
  bits.write(*stream());
  endDataBlock();
  closeSection();
  return sendAndCheck(ctx, "setMachineCfg failed");
}

// Sends the unit list twice, in 0xC400 and 0xC401, and the pairs in 0xCF00, all in one container
// with one reply. Empty lists still produce their blocks.
bool ConfigTOStream::addUnitTabel(const YdbUnitInfoList& units, const YdbUnitPairMap& pairs) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::addUnitTabel");
  if (!haveContainer(ctx)) return false;
  // Shared by both unit sections so that their contents stay equal. The block has no element
  // count, unlike the pair block below.
  auto unitBlock = [this, &units] {
    beginDataBlock(0, kBlockConfig, getYDBType());
    openConfigBlock(kCfgUnits);
    for (const YdbUnitInfo& unit : units) *stream() << unit.key << unit.first << unit.second;
    endConfigBlock();
    endDataBlock();
  };
  openSection(kUnitSection);
  unitBlock();
  // The first section carries an extra block of kind 3 without contents after the units; the copy
  // in 0xC401 does not.
  beginDataBlock(0, kBlockConfig, getYDBType());
  openConfigBlock(kCfgEmpty);
  endConfigBlock();
  endDataBlock();
  closeSection();
  openSection(kUnitCopySection);
  unitBlock();
  closeSection();
  openSection(kUnitPairSection);
  beginDataBlock(0, kBlockConfig, getYDBType());
  openConfigBlock(kCfgUnits);
  *stream() << static_cast<ULONG>(pairs.size());
  // Follows the count written just before: a single pair 3 to 9 gives the words 1, 3, 9.
  for (const auto& [key, value] : pairs) *stream() << static_cast<ULONG>(key) << static_cast<ULONG>(value);
  endConfigBlock();
  endDataBlock();
  closeSection();
  return sendAndCheck(ctx, "addUnitTabel failed");
}

// Expands each record into size elements. The same record is written each time and only the
// address moves on: type 5, address 0x100 and size 3 give 0x100, 0x102 and 0x104. The mode decides
// whether the type word precedes each address.
bool ConfigTOStream::writeSvsElements(const std::vector<FsSecDataValue>& records, DWORD mode) {
  for (const FsSecDataValue& record : records) {
    for (LONG i = 0; i < record.size; ++i) {
      // The test sits inside the element loop, so a record of size 0 passes whatever its type.
      // m_svsFlag lets the caller tell this failure from others.
      if (!svsSupported(record.type)) {
        m_svsFlag = true;
        return false;
      }
      const ULONG offset = static_cast<ULONG>(i) * static_cast<ULONG>(svsElementWidth(record.type));
      const ULONG address = static_cast<ULONG>(record.address) + offset;
      if (mode == kSvsTyped) *stream() << static_cast<USHORT>(record.type);
      *stream() << address;
      writeSvsValue(*stream(), record);
    }
  }
  return true;
}

// Reads and checks all records before it opens the section, so unreadable data or sizes that do
// not fit leave the container untouched. The total reported by readAll goes ahead of the elements.
bool ConfigTOStream::addSVSDataSection(FsSecData& section, DWORD mode) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::addSVSDataSection");
  if (!haveContainer(ctx)) return false;
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  if (section.readAll(records, total) != 0) return false;
  if (!svsSizesFit(records)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid data for download");
    return false;
  }
  openSection(kSvsSection);
  beginDataBlock(0, kBlockData, getYDBType());
  *stream() << static_cast<ULONG>(total);
  // Cleared before the elements are written, so that a flag left by an earlier section is not
  // taken for an unsupported type in this one.
  m_svsFlag = false;
  if (!writeSvsElements(records, mode)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid data for download");
    return false;
  }
  endDataBlock();
  closeSection();
  return sendAndCheck(ctx, "addSVSDataSection failed");
}

// Writes one telegram as a data block of its own: code, the word 1, then the values in list order.
void ConfigTOStream::writeTelegram(FsBootTel& telegram) {
  beginDataBlock(0, kBlockConfig, getYDBType());
  openConfigBlock(kCfgTelegram);
  *stream() << telegram.getCode() << static_cast<USHORT>(1);
  const size_t count = telegram.valueCount();
  // True starts the telegram's own cursor at the first value and false moves it on. The loop stops
  // at the count or at a null value, whichever comes first.
  CTelConstVal* value = telegram.getNextVal(true);
  for (size_t i = 0; i < count && value != nullptr; ++i, value = telegram.getNextVal(false))
    writeTelegramValue(*stream(), *value);
  endConfigBlock();
  endDataBlock();
}

// Writes two sections that belong together: the telegrams in 0xC500 and their instance ids in
// 0xC900. Without telegrams the first holds only the closing block and the second a count of 0.
bool ConfigTOStream::addConfig(FsSecBootTels& telegrams) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::addConfig");
  if (!haveContainer(ctx)) return false;
  openSection(kTelegramSection);
  const size_t count = telegrams.telCount();
  std::vector<ULONG> ids;
  FsBootTel* telegram = telegrams.getNextTel(true);
  for (size_t i = 0; i < count && telegram != nullptr; ++i, telegram = telegrams.getNextTel(false)) {
    writeTelegram(*telegram);
    // Ids are gathered as the telegrams are written, so both sections have the same order and the
    // count matches the telegrams really written, even if the list ends before telCount. Ids 4 and
    // 9 become 2, 4, 9.
    ids.push_back(telegram->getInstanceId());
  }
  // The closing block's length stays 0: the device reads it as the end mark.
  beginDataBlock(0, kBlockClosing, 0);
  closeSection();
  openSection(kTelegramIdSection);
  beginDataBlock(0, kBlockTelegramIds, getYDBType());
  *stream() << static_cast<ULONG>(ids.size());
  for (ULONG id : ids) *stream() << id;
  endDataBlock();
  closeSection();
  return sendAndCheck(ctx, "addConfig failed");
}

// Derives the version file from the container's own system header: its stamp, and the type of each
// file it lists, in entry order. It therefore needs a container whose system header has already
// been written.
bool ConfigTOStream::addConfigStamp() {
  if (stream() == nullptr || !stream()->flush()) return false;
  String path;
  getRTpath(path);
  // The host's container keeps no record header of its own: the system header that
  // setSysHeader wrote starts the data; a file's image starts with its record header.
  skipRecordHeader();
  Ydb_SysHeader header;
  *stream() >> header;
  // A header that could not be read gives no stamp: sending one would replace the device's
  // version file with a zero stamp.
  if (!stream()->good()) return false;
  std::vector<BYTE> types;
  for (const Ydb_SysHeaderEntry& entry : header.entries) {
    std::string name = entry.path.chars();
    // The type is looked up by bare file name, so the folder part is cut: "a\b.ydb" becomes
    // "b.ydb". A path without a backslash stays whole.
    const size_t at = name.rfind('\\');
    if (at != std::string::npos) name.erase(0, at + 1);
    types.push_back(getYDBTypeOfFile(ydb_text::toString(name)));
  }
  QVX_VersionStamp stamp{};
  fromYdbVersionStamp(header.stamp, stamp, false);
  return sendExtraVersionYDB(path, stamp, types, nullptr, YDB_CFGVAR) == 0;
}

// ---- activation ----

bool ConfigTOStream::activateConfig(DWORD phase, CmMessageHandler* target, CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::activateConfig");
  if (!haveContainer(ctx)) return false;
  // Must precede sendYDB: fileNameOf chooses a name by section only for this type.
  setYDBType(YDB_ACTIVATE);
  const auto own = static_cast<USHORT>(getObjLogAddr().getSecond());
  auto section = [this, own](WORD id) {
    openSection(id);
    *stream() << own;
    closeSection();
  };
  switch (phase) {
    case 2: section(kActivateStartSection); break;
    // The order matters, since the section opened last gives the file its name. A phase not listed
    // here falls to the plain activation section.
    case 3: section(kActivateEndSection), section(kActivateV1Section); break;
    case 5: section(kCfgActivateSection); break;
    case 6: section(kActivateV2Section); break;
    default: section(kActivateSection); break;
  }
  const DWORD sent = sendYDB();
  if (sent >= kSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "activateConfig failed");
    setReplyDetail(sent);
    if (target != nullptr) reportLastError(target, handler);
    return false;
  }
  // Other media give no reply to evaluate, so the written file is the whole result.
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  const bool ok = activationReply(phase, sent, target, handler);
  setDataBlockCount(0);
  releaseYDB();
  return ok;
}

bool ConfigTOStream::activationReply(DWORD phase, DWORD sent, CmMessageHandler* target, CmMessageHandler* handler) {
  if (GetDataSectionHdr(kYdbAnyKnownSection, true) != kYdbReplySection) return true;
  m_replySectionId = currentSectionHeader().id;
  // Taken before the reply header is read, because the section length counts that header too. With
  // the stream at 100 and a length of 40 the replies end at 140, and both reply readers stop
  // there.
  const DWORD end = stream()->tell() + currentSectionHeader().length;
  const bool listPhase = phase == 2 || phase == 3 || phase == 6;
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  // With a target, the list phases overwrite the received result before it is stored, so the kept
  // reply and the transport's last error both carry YDB_SYSVAR.
  if (listPhase && target != nullptr) reply.result = YDB_SYSVAR;
  setReply(reply, 0, 0);
  if (reply.code != 0) {
    transport()->setLastError(reply.result);
    if (listPhase && target != nullptr) reportLastError(target, handler);
    return false;
  }
  if (phase == kActivate) return activationReplyHeaders(end);
  return activationReplyLists(sent, end, target, handler);
}

// Reads the remaining headers one after another up to end and stops at the first refusal, which
// stays as the last reply. The header's result selects the error text.
bool ConfigTOStream::activationReplyHeaders(DWORD end) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::activateConfig");
  while (stream()->tell() < end && stream()->good()) {
    Ydb_ReplyHeader reply;
    *stream() >> reply;
    // Tested before setReply so that a header cut off by the end of the data does not replace the
    // last complete reply.
    if (!stream()->good()) return false;
    setReply(reply, 0, 0);
    if (reply.code != 0) {
      transport()->setLastError(reply.result);
      traceAt(ctx, TRACE_ERROR, __LINE__, refusedText(reply.result), static_cast<int>(reply.code));
      return false;
    }
  }
  return true;
}

bool ConfigTOStream::activationReplyLists(DWORD sent, DWORD end, CmMessageHandler* target, CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::activateConfig");
  // Taken from the header that activationReply stored; the replies built below from list elements
  // reuse it.
  const SHORT kind = lastReply().kind;
  bool ok = true;
  while (stream()->tell() < end && stream()->good()) {
    if (m_replySectionId == kActivateV1Section || m_replySectionId == kActivateV2Section) {
      // Here the low word of the send result alone decides success; the list's elements are kept
      // for the caller, not evaluated.
      if ((sent & 0xFFFF) != 0) ok = false;
      // Points to a member, not to the local list used below, so the list remains readable after
      // activateConfig has released the container.
      m_keptReply = &m_keptActivation;
      m_keptActivation.readReplyList(*stream());
      break;
    }
    m_keptReply = nullptr;
    Toc_SysServiceReplyExt list;
    list.readReplyList(*stream());
    if (!stream()->good()) return false;
    for (const Gen_ExListElem* e = list.head(); e != nullptr && list.status() == Gen_ExList::kOk; e = e->next()) {
      const auto& elem = static_cast<const CTocErrorElem&>(*e);
      // Elements with code 0 are accepted ones. Each other element is stored, reported and traced
      // in turn, so the last refusal remains as the last reply.
      if (elem.replyCode == 0) continue;
      setReply(Ydb_ReplyHeader{list.servicehandle(), kind, elem.replyCode, 0xFFFF}, static_cast<SHORT>(elem.parameter),
               static_cast<SHORT>(elem.index));
      if (target != nullptr) reportLastError(target, handler);
      traceAt(ctx, TRACE_ERROR, __LINE__, refusedElementText(list.servicehandle()), static_cast<int>(elem.replyCode),
              static_cast<int>(elem.parameter), static_cast<int>(elem.index));
      // A refused element fails the call only if the low word of the send result is set too. With
      // sent 0 and an element code of 5 the refusal is reported and traced, yet ok stays true.
      if ((sent & 0xFFFF) != 0) ok = false;
    }
  }
  return ok;
}

// ---- configuration data ----

bool ConfigTOStream::inquiryReply(TraceCtx& ctx, DWORD sent) {
  Ydb_ReplyHeader reply;
  *stream() >> reply;
  setReply(reply, 0, 0);
  if (reply.code == 0 && stream()->good()) return true;
  if (reply.code == kReplyNotFound) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
    return true;
  }
  // The transport saw no error although the answer is unusable, so the contradiction is traced
  // before the failure itself.
  if (sent == 0) traceAt(ctx, TRACE_WARNING, __LINE__, "illegal protocol");
  traceAt(ctx, TRACE_ERROR, __LINE__, "inquire failed: replycode %d", static_cast<int>(reply.code));
  transport()->setLastError(reply.result);
  return false;
}

// Only the online transport runs the request. Others return true before cfgMask is looked at, so
// an unknown mask is refused online only.
bool ConfigTOStream::ConfigData(DWORD cfgMask) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::ConfigData");
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  if (cfgMask > CFGDATA_CLEAN) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Unknown cfgMask");
    return false;
  }
  const WORD sectionId = kCfgDataSections[cfgMask];
  setYDBType(static_cast<BYTE>(kCfgDataService));
  if (!createYDB(kCfgDataService, 1, 0, 0, 0, sectionId)) return false;
  // Section and block kind both follow from the mask: mask 1 asks in 0xCB00 with kind 14.
  beginDataBlock(0, static_cast<SHORT>(kBlockToRam + cfgMask), kCfgDataService);
  *stream() << static_cast<USHORT>(getObjLogAddr().getSecond());
  endDataBlock();
  CloseDataSection();
  const DWORD sent = transport()->SendSync(ydb());
  if (sent >= kSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "existTO failed");
    return false;
  }
  // The answer is looked up under the id of the request, not under the general reply section as in
  // sendAndCheck. This must come before inquiryReply, which reads from the current stream
  // position.
  GetDataSectionHdr(sectionId, false);
  const bool ok = inquiryReply(ctx, sent);
  releaseYDB();
  return ok;
}
