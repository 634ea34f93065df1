// The upload side of ConfigTOStream: the object's file from the device's answer to an inquiry
// or through remote file access, its sections parsed back into the object's data.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "co/trace/trace.h"
#include "onl/YDBservice/config_to_stream.h"
#include "onl/YDBservice/ydb_text.h"

namespace {

// sendInquiry results from this value up count as failures in InquireTO_Data. A smaller nonzero
// result is accepted there, while getConfigData accepts nothing but 0.
constexpr DWORD kUploadSendFailed = 0x10000;
constexpr DWORD kToInquiryService = 17;
constexpr WORD kToInquirySection = 0x0200;
constexpr WORD kToInquiryRecord = 0xFFFF;
constexpr WORD kUpHeaderSection = 0xC300;
constexpr WORD kUpMachineSection = 0x2100;
constexpr WORD kUpUnitCopySection = 0xC401;
constexpr WORD kUpUnitPairSection = 0xCF00;
constexpr WORD kUpSvsSection = 0x8100;
constexpr DWORD kUpMachineMask = 1;
constexpr WORD kUpTelegramSection = 0xC500;
constexpr WORD kUpTelegramIdSection = 0xC900;
constexpr SHORT kUpClosingBlock = 4;
constexpr DWORD kRemoteReadService = 0;
constexpr WORD kRemoteReadKind = 5;
constexpr WORD kRemoteReadSection = 0x0100;
constexpr ULONG kNoTelegramId = 0xFFFFFFFF;
// The data block and configuration block heads in front of a section's contents.
constexpr DWORD kDataBlockHeadSize = 10;
// In readTelegrams a block's length counts these 17 bytes but not the 10 of the data block head,
// because the block's start is taken after that head.
constexpr DWORD kConfigBlockHeadSize = 17;
// The reply stored for a non-finite real, so that the report names the variable.
constexpr WORD kNotFiniteReplyCode = 5;
constexpr WORD kNotFiniteReplyDetail = 0xFFFE;

// A float is infinite or not a number exactly when its eight exponent bits are all set. 1.0 is
// 0x3F800000 and passes; infinity, 0x7F800000, does not. The bits are copied with memcpy because
// reading a float through a DWORD pointer would break the aliasing rules.
bool finiteReal(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7F800000u) != 0x7F800000u;
}

}  // namespace

// The file name comes from the container's type, so setYDBType has to run first. An empty name
// leaves the transport's file name as it was. A null transport or container gives the failure
// value, so the caller needs no check of its own.
DWORD ConfigTOStream::sendInquiry() {
  if (transport() == nullptr || ydb() == nullptr) return kUploadSendFailed;
  transport()->SetPath(ydb_text::toString(ydb_text::str(objectFolder()) + "\\get"));
  const String name = getYDBFileName(getYDBType());
  if (name.length() > 0) transport()->SetFileName(name);
  return transport()->SendSync(ydb());
}

bool ConfigTOStream::InquireTO_Data(BYTE type, WORD& value) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::InquireTO_Data");
  value = 0;
  if (transport() == nullptr) return false;
  // On such a medium nothing is sent and value stays 0. upload() reads that as nothing held and
  // succeeds with the caller's data unchanged.
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  if (!createYDB(kToInquiryService, 1, 0, 0, 0, kToInquirySection)) return false;
  *stream() << static_cast<USHORT>(kToInquiryRecord) << type << static_cast<USHORT>(getObjLogAddr().getSecond())
            << static_cast<USHORT>(0);
  CloseDataSection();
  // Must come before sendInquiry, which derives the requested file's name from this type.
  setYDBType(type);
  const DWORD sent = sendInquiry();
  if (sent >= kUploadSendFailed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getHeader failed");
    return false;
  }
  value = GetDataSectionHdr(kToInquirySection, false);
  // An answer without the reply section is still a success here. The caller has to look at value
  // before it reads on, since the reply header has been evaluated only when value is the reply
  // section's.
  if (value != kYdbReplySection) return true;
  return inquiryReply(ctx, sent);
}

// Leaves the stream at the first section and keeps both stamps in members, where getSVSDataSection
// picks them up. The object number is read only to move past it and is not compared with the
// object's own.
bool ConfigTOStream::readFileHead(bool withRecordHeader) {
  if (withRecordHeader) {
    Ydb_RecordHeader record;
    *stream() >> record;
  }
  Ydb_SysHeader header;
  USHORT object = 0;
  *stream() >> header >> object >> m_secondStamp;
  m_fileStamp = header.stamp;
  return stream()->good();
}

// Both modes end in the same section walk; they differ in how the container is filled and in
// whether a record header can precede the system header. The container is released after the walk,
// so a parser has to copy out what it needs while it runs.
bool ConfigTOStream::upload(TraceCtx& ctx, BYTE type, DWORD mode, std::initializer_list<WORD> ids,
                            const SectionParser& parser) {
  bool ok = false;
  if (mode == kUploadOnline) {
    WORD value = 0;
    if (!InquireTO_Data(type, value)) return false;
    // Reply 7: the device holds no such file, so there is nothing to read.
    const bool nothingHeld = value != kYdbReplySection || lastReply().code == kReplyNotFound;
    // When nothing is held the file head and the walk are skipped and the result is true. A
    // successful upload therefore does not prove that the parser ran or that the caller's outputs
    // were set.
    ok = nothingHeld || (readFileHead(false) && walkSections(ctx, ids, parser));
  } else if (mode == kUploadFile) {
    // The comma expression releases the container first and then yields false.
    if (!uploadFile(ctx, type)) return releaseYDB(), false;
    if (!readFileHead(fileHasRecordHeader())) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Stream error reading sysheader");
      return releaseYDB(), false;
    }
    ok = walkSections(ctx, ids, parser);
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid mask");
    return false;
  }
  releaseYDB();
  return ok;
}

// Moves 10 bytes on, or 27 when a configuration block head follows the data block head. The
// contents of the heads are dropped.
bool ConfigTOStream::skipBlockHeaders(bool withConfigBlock) {
  BYTE heads[kDataBlockHeadSize + kConfigBlockHeadSize];
  return stream()->readBytes(heads, withConfigBlock ? sizeof heads : kDataBlockHeadSize);
}

// The outputs are written only when the header section turns up. If its block heads cannot be
// read, they take the values of a default-constructed Cfg_Header.
bool ConfigTOStream::getHeader(LONG& first, LONG& second, DWORD mode) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getHeader");
  return upload(ctx, YDB_CFG_HEADER, mode, {kUpHeaderSection}, [&](const Ydb_SectionHeader&, DWORD) {
    Cfg_Header header;
    if (skipBlockHeaders(true)) header.read(*stream());
    first = header.first();
    second = header.second();
    return true;
  });
}

// File mode only; the online mode is refused before a container is created. activate changes only
// when the mask is 1 and the set holds exactly one bit.
bool ConfigTOStream::getMachineCfg(bool& activate, DWORD mode) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getMachineCfg");
  if (mode != kUploadFile) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid mask");
    return false;
  }
  bool ok = true;
  const bool walked = upload(ctx, YDB_ACTIVATION, mode, {kUpMachineSection}, [&](const Ydb_SectionHeader&, DWORD) {
    ULONG mask = 0;
    Pch_BitSet bits;
    if (skipBlockHeaders(false)) *stream() >> mask;
    bits.read(*stream());
    // An empty set is reported as an invalid mode, not as a bad count: mask 1 with 0 bits becomes
    // mask 0 and fails the first test, while mask 1 with 3 bits gets past it and fails the second.
    if (bits.count() == 0) mask = 0;
    if (mask != kUpMachineMask) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid mode");
      ok = false;
    } else if (bits.count() != 1) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "invalid bit count");
      ok = false;
    } else {
      activate = bits.bit(0);
    }
    // True even after a bad mask or count: that failure travels in ok and is joined with the
    // walk's result at the end.
    return true;
  });
  return walked && ok;
}

// Appends to units without clearing it, unlike parsePairs with its map, so a caller that wants
// just the file's units passes an empty list.
bool ConfigTOStream::parseUnits(DWORD end, YdbUnitInfoList& units) {
  skipBlockHeaders(true);
  while (stream()->tell() < end && stream()->good()) {
    YdbUnitInfo unit;
    *stream() >> unit.key >> unit.first >> unit.second;
    // A unit cut off by the end of the stream is dropped; the units read before it stay.
    if (stream()->good()) units.push_back(unit);
  }
  return true;
}

bool ConfigTOStream::parsePairs(TraceCtx& ctx, DWORD end, YdbUnitPairMap& pairs) {
  skipBlockHeaders(true);
  // A section that ends after its heads leaves the map as it was, whereas a stored count of 0 goes
  // on and clears it.
  if (stream()->tell() >= end) return true;
  ULONG count = 0;
  *stream() >> count;
  // Eight bytes a pair: a count the section cannot hold is damage, not a list.
  if (stream()->good() && count > bytesLeftBefore(end) / 8) stream()->setBad();
  // The count is bounded before memory is taken for it: with 20 bytes left, 20 / 8 allows 2 pairs,
  // so a count of 3 marks the stream bad and the list is made empty.
  std::vector<std::pair<ULONG, ULONG>> read(stream()->good() ? count : 0);
  for (auto& [key, value] : read) *stream() >> key >> value;
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error in unitInfolist");
    return false;
  }
  // Cleared only once the whole list has been read, so a truncated section leaves the caller's map
  // intact.
  pairs.clear();
  for (const auto& [key, value] : read) {
    // A repeated key fails the upload. By then the map has lost its old contents and holds the
    // pairs that came before the repeat.
    if (!pairs.emplace(key, value).second) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error in unitInfolist");
      return false;
    }
  }
  return true;
}

bool ConfigTOStream::getUnitTabel(YdbUnitInfoList& units, YdbUnitPairMap& pairs, DWORD mode) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getUnitTabel");
  bool ok = true;
  const bool walked = upload(ctx, YDB_UNITS, mode, {kUpUnitCopySection, kUpUnitPairSection},
                             [&](const Ydb_SectionHeader& header, DWORD end) {
                               if (header.id == kUpUnitCopySection) return parseUnits(end, units);
                               if (!parsePairs(ctx, end, pairs)) ok = false;
                               return true;
                             });
  return walked && ok;
}

// False means a non-finite real and nothing else. A failed read still answers true, so callers
// have to test the stream themselves.
bool ConfigTOStream::readSvsValue(TraceCtx& ctx, FsSecDataValue& record, DWORD address) {
  const char* notFinite = nullptr;
  switch (record.type) {
    case 0: { signed char v = 0; *stream() >> v; record.setLong(v); break; }
    case 1: { SHORT v = 0; *stream() >> v; record.setLong(v); break; }
    case 2: { LONG v = 0; *stream() >> v; record.setLong(v); break; }
    case 4: { BYTE v = 0; *stream() >> v; record.setULong(v); break; }
    case 5: { USHORT v = 0; *stream() >> v; record.setULong(v); break; }
    case 6: { ULONG v = 0; *stream() >> v; record.setULong(v); break; }
    case 8: {
      float v = 0;
      *stream() >> v;
      record.setFloat(v);
      if (!finiteReal(v)) notFinite = "Not finite Floating Point Value (REAL) reported for P%d[%d]";
      break;
    }
    case 9: {
      double v = 0;
      *stream() >> v;
      record.setDouble(v);
      if (!std::isfinite(v)) notFinite = "Not finite Floating Point Value (LREAL) reported for P%d[%d]";
      break;
    }
    // Reads nothing from the stream and records the unknown type in the flag that svsFlag()
    // reports. parseSvsPlain refuses such types beforehand; parseSvsTyped passes on the type found
    // in the stream.
    default: m_svsFlag = true; return true;
  }
  // After a failed read the value means nothing, so it is not reported as non-finite; the stream's
  // state carries that failure.
  if (notFinite == nullptr || !stream()->good()) return true;
  // The address packs two 16-bit numbers: 0x000A0002 splits into 10 and 2 and is traced as P10[2].
  const auto high = static_cast<SHORT>(address >> 16);
  const auto low = static_cast<SHORT>(address & 0xFFFF);
  setReply(Ydb_ReplyHeader{YDB_SYSVAR, 0, kNotFiniteReplyCode, kNotFiniteReplyDetail}, high, low);
  traceAt(ctx, TRACE_ERROR, __LINE__, notFinite, static_cast<int>(address >> 16), static_cast<int>(address & 0xFFFF));
  return false;
}

// Here the stream names the type of each value, so the section's own records are not needed as a
// layout; reading them merely checks that the section can be read. Values are written one by one
// into the existing section, so a failure midway leaves the earlier ones in place.
bool ConfigTOStream::parseSvsTyped(TraceCtx& ctx, FsSecData& section) {
  ULONG count = 0;
  if (skipBlockHeaders(false)) *stream() >> count;
  std::vector<FsSecDataValue> existing;
  LONG total = 0;
  if (section.readAll(existing, total) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getSVSDataSection failed");
    return false;
  }
  // The count is not checked against the section's length; the stream test ends the loop when the
  // data runs out.
  for (ULONG i = 0; i < count && stream()->good(); ++i) {
    USHORT type = 0;
    ULONG address = 0;
    *stream() >> type >> address;
    FsSecDataValue record;
    record.type = type;
    record.address = static_cast<LONG>(address);
    record.size = 1;
    if (!readSvsValue(ctx, record, address)) return false;
    if (stream()->good() && !storeSvsRecord(ctx, section, record)) return false;
  }
  return true;
}

// A value the section could not take fails the upload: the object would keep stale values.
bool ConfigTOStream::storeSvsRecord(TraceCtx& ctx, FsSecData& section, const FsSecDataValue& record) {
  // writeValue answers nonzero on failure, like readAll and setSize in the parsers.
  if (!section.writeValue(record)) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "write to SysVar section failed");
  return false;
}

// The plain layout stores no types, so the section's present records supply them. They are copied
// out, the section is emptied and then refilled in the same order, which requires the file to list
// its addresses in the order of the records.
bool ConfigTOStream::parseSvsPlain(TraceCtx& ctx, FsSecData& section) {
  ULONG count = 0;
  if (skipBlockHeaders(false)) *stream() >> count;
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  // Once the size is 0 the local records are the sole copy of the layout. A later failure returns
  // with the section empty or partly refilled.
  if (section.readAll(records, total) != 0 || section.setSize(0) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getSVSDataSection failed");
    return false;
  }
  if (static_cast<ULONG>(total) != count) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "sysvar count mismatch");
    return false;
  }
  ULONG done = 0;
  for (FsSecDataValue& record : records) {
    // done runs on across the records, so no more than count elements are read, whatever the
    // record sizes add up to.
    for (LONG i = 0; i < record.size && done < count; ++i, ++done) {
      ULONG address = 0;
      *stream() >> address;
      if (static_cast<LONG>(address) != record.address) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid offset");
        return false;
      }
      // These types have no case in readSvsValue, which would take no bytes for them and leave the
      // stream standing at the value.
      if (record.type == 3 || record.type == 7 || record.type > 9) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid type");
        return false;
      }
      if (!readSvsValue(ctx, record, address)) return false;
      if (!storeSvsRecord(ctx, section, record)) return false;
    }
  }
  return stream()->good();
}

bool ConfigTOStream::getSVSDataSection(FsSecData& section, DWORD mode, QVX_VersionStamp* fileStamp,
                                       QVX_VersionStamp* secondStamp) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getSVSDataSection");
  return upload(ctx, YDB_SYSVAR, mode, {kUpSvsSection}, [&](const Ydb_SectionHeader&, DWORD) {
    // The stamps are set before the values are parsed, so they can be filled even when the upload
    // then fails. They stay untouched when the section does not occur.
    if (fileStamp != nullptr) fromYdbVersionStamp(m_fileStamp, *fileStamp, false);
    if (secondStamp != nullptr) fromYdbVersionStamp(m_secondStamp, *secondStamp, false);
    return mode == kUploadOnline ? parseSvsTyped(ctx, section) : parseSvsPlain(ctx, section);
  });
}

// Peeks at two bytes, high byte first, so 0x12 0x34 compares as 0x1234. The seek is needed in both
// cases: without a tag it goes back over the bytes just read.
void ConfigTOStream::skipRecordHeader() {
  const DWORD at = stream()->tell();
  BYTE tag[2] = {};
  const bool tagged = stream()->readBytes(tag, 2) && (tag[0] << 8 | tag[1]) == Ydb_RecordHeader::kTag;
  ydb()->Seek(static_cast<LONG>(tagged ? at + Ydb_RecordHeader::kSize : at), YDB_SEEK_SET, nullptr);
}

namespace {

// Reads one telegram value of the template's type into the new value.
void readTelegramValue(Gen_ExStream& in, CTelConstVal& value) {
  switch (value.getType()) {
    // Read as an unsigned byte and then converted, so 0xFF becomes -1.
    case TEL_SCHAR: { BYTE v = 0; in >> v; value.setSChar(static_cast<signed char>(v)); break; }
    case TEL_CHAR: { signed char v = 0; in >> v; value.setChar(static_cast<char>(v)); break; }
    case TEL_SHORT: { SHORT v = 0; in >> v; value.setShort(v); break; }
    case TEL_LONG: { LONG v = 0; in >> v; value.setLong(v); break; }
    case TEL_UCHAR: { BYTE v = 0; in >> v; value.setUChar(v); break; }
    case TEL_USHORT: { USHORT v = 0; in >> v; value.setUShort(v); break; }
    case TEL_ULONG: { ULONG v = 0; in >> v; value.setULong(v); break; }
    case TEL_FLOAT: { float v = 0; in >> v; value.setFloat(v); break; }
    case TEL_DOUBLE: { double v = 0; in >> v; value.setDouble(v); break; }
    case TEL_STRING2: {
      // One character is read; the second byte stays 0 and ends the text.
      char text[2] = {};
      in >> text[0];
      value.setString2(String(text));
      break;
    }
    default: value.setString(String("")); break;  // a text's length is not in the stream
  }
}

}  // namespace

// The stream holds bare values without types or a count, so the template's telegram of the same
// code decides how many are read and how. The template has to match the configuration on the
// device.
bool ConfigTOStream::readTelegram(TraceCtx& ctx, FsSecBootTels& output, FsSecBootTels& templ, DWORD blockEnd) {
  SHORT code = 0;
  USHORT one = 0;
  *stream() >> code >> one;
  FsBootTel* model = templ.getNextTel(true);
  // The search is bounded by the telegram count as well as by null, so it ends even for a code the
  // template lacks.
  for (size_t i = 0; model != nullptr && model->getCode() != code && i < templ.telCount(); ++i)
    model = templ.getNextTel(false);
  if (model == nullptr || model->getCode() != code) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong CS telegram typ");
    return false;
  }
  // The id is a placeholder until readTelegrams reads the id section, which follows the telegrams.
  FsBootTel* made = output.addTel(code, kNoTelegramId);
  CTelConstVal* value = model->getNextVal(true);
  for (size_t i = 0; i < model->valueCount() && value != nullptr; ++i, value = model->getNextVal(false)) {
    CTelConstVal* copy = made->addVal(value->getType());
    if (copy != nullptr) readTelegramValue(*stream(), *copy);
  }
  // The next telegram starts where the block ends, whatever this one's values took.
  return stream()->good() && SUCCEEDED(ydb()->Seek(static_cast<LONG>(blockEnd), YDB_SEEK_SET, nullptr));
}

// Works in two passes: the telegram section is read block by block into output, then the id
// section hands out the instance ids. A failure can leave output with part of the telegrams, or
// with placeholder ids.
bool ConfigTOStream::readTelegrams(TraceCtx& ctx, FsSecBootTels& output, FsSecBootTels& templ) {
  // Data sections carry value word 0: found is what the header names.
  GetDataSectionHdr(kUpTelegramSection, true);
  if (!stream()->good() || currentSectionHeader().id != kUpTelegramSection) return false;
  const DWORD total = stream()->getLength();
  const DWORD start = stream()->tell();
  const DWORD length = currentSectionHeader().length;
  // The lower bound keeps the subtraction for end from wrapping below start; the upper one keeps
  // the section inside the stream.
  if (length < kDataBlockHeadSize || length > total - start) return false;
  // The section's length includes the closing block's head. With start 100 and length 90 the
  // telegram blocks end at 180 and the closing head takes the last 10 bytes.
  const DWORD end = start + length - kDataBlockHeadSize;
  while (stream()->good() && stream()->tell() < end) {
    ULONG value = 0;
    SHORT kind = 0;
    ULONG blockLength = 0;
    *stream() >> value >> kind >> blockLength;
    if (kind == kUpClosingBlock) break;
    const DWORD blockStart = stream()->tell();
    if (!stream()->good() || blockLength > end - blockStart || blockLength < kConfigBlockHeadSize) return false;
    BYTE cfgHead[kConfigBlockHeadSize];
    stream()->readBytes(cfgHead, kConfigBlockHeadSize);
    // With blockStart 110 and blockLength 40 the telegram's code stands at 127, after the 17 head
    // bytes, and the next block starts at 150.
    if (!readTelegram(ctx, output, templ, blockStart + blockLength)) return false;
  }
  BYTE closing[kDataBlockHeadSize];
  if (!stream()->good() || !stream()->readBytes(closing, kDataBlockHeadSize)) return false;
  GetDataSectionHdr(kUpTelegramIdSection, true);
  if (currentSectionHeader().id != kUpTelegramIdSection || !skipBlockHeaders(false)) return false;
  ULONG count = 0;
  *stream() >> count;
  // Ids are matched by position, so output must hold its telegrams in the order of the id list and
  // should be empty before the upload. Telegrams beyond count keep the placeholder id, and surplus
  // ids are left unread.
  FsBootTel* telegram = output.getNextTel(true);
  for (ULONG i = 0; i < count && stream()->good() && telegram != nullptr; ++i, telegram = output.getNextTel(false)) {
    ULONG id = 0;
    *stream() >> id;
    if (stream()->good()) telegram->setInstanceId(id);
  }
  return stream()->good();
}

// Does not go through upload(): it sends a read command for the object's runtime path and parses
// the file from the answer in the same container. On a medium above kMediumOnline it succeeds
// without touching output.
bool ConfigTOStream::getConfigData(FsSecBootTels& output, FsSecBootTels& templ) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getConfigData");
  if (transport() == nullptr) return false;
  if (transport()->GetMediumKind() > kMediumOnline) return true;
  String path;
  getRTpath(path);
  if (!createYDB(kRemoteReadService, kRemoteReadKind, 0, 0, 0, kRemoteReadSection)) return false;
  // The command is plain text ended by a newline. It is written by its size, so no terminating
  // zero goes into the section.
  const std::string line = "rd " + ydb_text::str(path) + "\n";
  stream()->writeBytes(line.data(), static_cast<DWORD>(line.size()));
  CloseDataSection();
  if (transport()->SendSync(ydb()) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "read of files failed");
    releaseYDB();
    return false;
  }
  bool ok = true;
  // An answer other than the reply section counts as success and leaves output unchanged.
  if (GetDataSectionHdr(kRemoteReadSection, true) == kYdbReplySection) {
    // The file may start with a record header. It has to be passed here, because
    // readFileHead(false) expects the system header at once.
    skipRecordHeader();
    ok = readFileHead(false) && readTelegrams(ctx, output, templ);
    // An unknown telegram code has already been traced by readTelegram with the stream still good,
    // so this adds a message just for stream faults.
    if (!ok && !stream()->good()) traceAt(ctx, TRACE_ERROR, __LINE__, "stream error");
  }
  releaseYDB();
  return ok;
}
