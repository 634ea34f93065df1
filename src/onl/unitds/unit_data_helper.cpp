// Unit data sets in the DAT format, the listing of a unit's data sets and the question whether
// the device's type keeps several value sections.
#include "onl/unitds/unit_data_helper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/str/ansi_text.h"
#include "base/str/string_regex.h"
#include "co/trace/host_call.h"
#include "hostif/context.h"
#include "hostif/project_services.h"
#include "onl/YDBservice/rem_file_access.h"
#include "onl/YDBservice/szl_helper.h"
#include "onl/YDBservice/ydb_contents.h"
#include "onl/YDBservice/ydb_records.h"
#include "onl/unitds/unit_ds_common.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"

namespace {

// Builds and reads unit data sets in the DAT format. Writing assembles the whole set in an
// in-memory YDB_Contents container, then copies its bytes through a stream to the device file.
// Reading loads the file into such a container and walks it section by section, decoding each
// block into its segment's variables. The container's byte order must be set before any multi-byte
// value passes through its stream, and sections must come in the order header, blocks, end. The
// kHasSegmentList flag in the header selects the layout of both header and blocks. Two further
// operations query a unit's folder and the device type.
constexpr char kSource[] = "onl/unitds/unitdatahelper";


// Header flags: a segment list follows; the device's byte order is swapped.
constexpr LONG kHasSegmentList = 0x20000000;
// Set beside the segment list flag, so a set with a list for a swapped device carries 0x30000000.
// The reader here takes the order from the start record's byte, since this flag is itself stored
// in that order.
constexpr LONG kSwappedDevice = 0x10000000;
// Leads a block only in a set with a segment list. The cast is needed because the value does not
// fit a positive LONG.
constexpr LONG kBlockFlags = static_cast<LONG>(0x80000000);
constexpr BYTE kSwappedOrderByte = 1;
constexpr LONG kFormatNumber = 1;
// A zip archive's first four bytes read in the swapped order.
constexpr ULONG kZipSignature = 0x504B0304;
// Drops the low byte of a list entry's kind code before it is compared with a block's: 0x0401
// compares as 0x0400, which is 1024.
constexpr DWORD kKindCodeMask = 0xFF00;
// The kind code a single-segment set's block stands for.
constexpr DWORD kSingleBlockKindCode = 1024;
constexpr DWORD kGuidSize = 16;
// A segment list entry: id, kind code, length, further word, GUID.
constexpr DWORD kSegmentEntrySize = 4 * 4 + kGuidSize;
constexpr char kValueSectionsKey[] = "BI_VALUESECT_DOWNLOAD";

// The GUID of a stamp in the runtime database's wire order.
struct WireGuid {
  BYTE bytes[kGuidSize] = {};
};
// Goes through a whole version stamp because the conversion works on stamps. The two zeros fill
// the stamp's other fields, which are dropped again, as only the GUID bytes are copied out.
WireGuid wireGuid(const GUID& guid) {
  Ydb_VersionStamp wire;
  toYdbVersionStamp(QVX_VersionStamp{guid, 0, 0}, wire, false);
  WireGuid out;
  std::memcpy(out.bytes, wire.guid, kGuidSize);
  return out;
}
// The inverse of wireGuid, so that stamps are compared as GUID values and not as stored bytes.
GUID guidOf(const WireGuid& wire) {
  Ydb_VersionStamp stamp;
  std::memcpy(stamp.guid, wire.bytes, kGuidSize);
  QVX_VersionStamp out{};
  fromYdbVersionStamp(stamp, out, false);
  return out.guid;
}

// The fields are streamed one by one in this order, so the layout in the file does not depend on
// the compiler's padding.
struct SegmentEntry {
  DWORD id = 0;
  DWORD kindCode = 0;
  DWORD length = 0;
  DWORD further = 0;
  WireGuid guid;
};

// Shared by writer and reader. Exactly one of `segments` and `guid` is used, as multiple() tells;
// the flags must therefore be set or read before anything behind the unit name is handled.
struct DataSetHeader {
  LONG flags = 0;
  String unit;
  std::vector<SegmentEntry> segments;  // with kHasSegmentList
  WireGuid guid;                       // without it
  bool multiple() const { return (flags & kHasSegmentList) != 0; }
};

// A block of a single-segment set stores neither id nor kind code, so these defaults stand for it
// after readBlock.
struct BlockHeader {
  DWORD id = 0;
  DWORD kindCode = kSingleBlockKindCode;
  DWORD length = 0;
};

// ---- writing ----

void writeGuid(Gen_ExStream& out, const WireGuid& guid) { out.writeArray(guid.bytes, kGuidSize, YDB_TC_UCHAR); }

// Must mirror readHeader field for field. For a single-segment set of unit "ABC" this gives 4
// bytes of flags, 4 of length, 3 of text and 16 of GUID, 27 in all; the text has no terminating
// zero.
void writeHeader(Gen_ExStream& out, const DataSetHeader& header) {
  out << header.flags << static_cast<ULONG>(header.unit.length());
  if (header.unit.length() != 0) out.writeArray(header.unit.chars(), static_cast<DWORD>(header.unit.length()), YDB_TC_UCHAR);
  if (!header.multiple()) {
    writeGuid(out, header.guid);
    return;
  }
  out << static_cast<ULONG>(header.segments.size());
  for (const SegmentEntry& e : header.segments) {
    out << static_cast<ULONG>(e.id) << static_cast<LONG>(e.kindCode) << static_cast<ULONG>(e.length)
        << static_cast<ULONG>(e.further);
    writeGuid(out, e.guid);
  }
}

// The header of the set and the segments whose blocks it holds; 141 when a single-segment set
// finds no segment of kind 0 or 3.
WORD planHeader(TraceCtx& ctx, const String& unit, const UnitDsSegmentList& segments, bool multiple, bool swap,
                DataSetHeader& header, std::vector<const UnitDsSegment*>& blocks, bool& allConsidered) {
  // The order of `blocks` is the order of the list entries, and the writer emits the blocks in
  // that order. The pointers lead into the caller's list, which must stay unchanged until the
  // blocks are written.
  header.unit = unit;
  header.flags = (multiple ? kHasSegmentList : 0) | (swap ? kSwappedDevice : 0);
  if (multiple) {
    for (const UnitDsSegment& s : segments) {
      header.segments.push_back(SegmentEntry{s.id, unitDsKindCode(s.kind), s.dataLength, s.further, wireGuid(s.stamp.guid)});
      blocks.push_back(&s);
    }
    return 0;
  }
  // The first segment of kind 0 or 3 wins and ends the search. Each segment ahead of it clears
  // `allConsidered`, so a list of kinds 1, 3 writes the second segment and reports false.
  for (const UnitDsSegment& s : segments) {
    if (s.kind == 0 || s.kind == 3) {
      header.guid = wireGuid(s.stamp.guid);
      blocks.push_back(&s);
      return 0;
    }
    allConsidered = false;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "no segment to import - only noretain interface is possible");
  return kUdsNoSingleSegment;
}

// One block section: header and the segment's bytes as its variables give them.
WORD writeBlock(YDB_Contents& ydb, IUnknown* host, const UnitDsSegment& segment, bool multiple, IUnknown* context,
                IUnknown* device) {
  ydb.SetDataSectionHdr(kUdsBlockSection);
  // The buffer is sized and zeroed before encoding, so bytes that no variable covers go to the
  // device as zero.
  std::vector<BYTE> buffer(segment.dataLength, 0);
  if (const WORD code = CUnitDataHelper::writeVarListToBuffer(host, segment, buffer, context, device)) return code;
  Gen_ExStream& out = *ydb.stream();
  // With a segment list the block starts with 20 bytes (flags, id, kind code, a zero word,
  // length); without one only the last two are written, 8 bytes. readBlock depends on the same
  // split.
  if (multiple) out << kBlockFlags << static_cast<ULONG>(segment.id) << static_cast<LONG>(unitDsKindCode(segment.kind));
  out << static_cast<ULONG>(0) << static_cast<ULONG>(segment.dataLength);
  if (!buffer.empty()) out.writeArray(buffer.data(), static_cast<DWORD>(buffer.size()), YDB_TC_UCHAR);
  if (!out.good() || !ydb.CloseDataSection()) return kUdsWriteError;
  return 0;
}

// The container's bytes as the device file.
WORD storeFile(YDB_Contents& ydb, IUnknown* host, DWORD flags, const String& unit, const String& file) {
  DWORD length = 0;
  BYTE* raw = nullptr;
  // The container hands out a task-memory copy that this function must free, which is why the
  // bytes move into a vector first.
  if (FAILED(ydb.ydb()->getRawData(&length, &raw))) return kUdsWriteError;
  std::vector<BYTE> bytes(raw, raw + length);
  CoTaskMemFree(raw);
  CComPtr<IStream> stream = unitds::memoryStream();
  ULONG written = 0;
  // A short write counts as a failure too, so a truncated set is not sent to the device.
  if (!stream || FAILED(stream->Write(bytes.data(), length, &written)) || written != length) return kUdsWriteError;
  // Writing left the stream position at the end; it goes back to the start so that the file
  // transfer begins with the first byte.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  RemFileAccess files(host);
  String root;
  if (!unitds::selectRoot(flags, root)) return kUdsNoRoot;
  return files.WriteFile(unitds::devicePath(root, unit, file), stream, false) ? 0 : kUdsWriteError;
}

// ---- reading ----

bool readGuid(Gen_ExStream& in, WireGuid& guid) {
  return in.bytesLeft() >= kGuidSize && in.readArray(guid.bytes, kGuidSize, YDB_TC_UCHAR).good();
}

// A counted text; false when the count claims more than the container holds.
bool readText(Gen_ExStream& in, String& text) {
  ULONG length = 0;
  in >> length;
  // The count is checked before the string is allocated, so a damaged length cannot ask for up to
  // 4 GB.
  if (!in.good() || length > in.bytesLeft()) return false;
  std::string chars(length, '\0');
  if (length != 0) in.readArray(chars.data(), length, YDB_TC_UCHAR);
  // Taken as a zero-terminated text: a zero byte inside the counted characters ends the name
  // there, though the stream has moved past all of them.
  text = chars.c_str();
  return in.good();
}

bool readHeader(Gen_ExStream& in, DataSetHeader& header) {
  in >> header.flags;
  if (!in.good() || !readText(in, header.unit)) return false;
  // Without a segment list the one GUID follows the unit name directly, and the header ends there.
  if (!header.multiple()) return readGuid(in, header.guid);
  ULONG count = 0;
  in >> count;
  // Dividing the bytes left, not multiplying the count, keeps a huge count from overflowing. With
  // 100 bytes left and 32 per entry at most 3 entries pass; 4 are refused before the vector grows.
  if (!in.good() || count > in.bytesLeft() / kSegmentEntrySize) return false;
  header.segments.resize(count);
  for (SegmentEntry& e : header.segments) {
    LONG kindCode = 0;
    in >> e.id >> kindCode >> e.length >> e.further;
    e.kindCode = static_cast<DWORD>(kindCode);
    if (!in.good() || !readGuid(in, e.guid)) return false;
  }
  return true;
}

bool readBlock(Gen_ExStream& in, bool multiple, BlockHeader& block, std::vector<BYTE>& data) {
  if (multiple) {
    LONG flags = 0;
    LONG kindCode = 0;
    in >> flags >> block.id >> kindCode;
    block.kindCode = static_cast<DWORD>(kindCode);
  }
  ULONG reserved = 0;
  in >> reserved >> block.length;
  // The length must fit into what is left of the container before memory is taken for it. A length
  // of 0 is valid and gives empty data.
  if (!in.good() || block.length > in.bytesLeft()) return false;
  data.assign(block.length, 0);
  if (block.length != 0) in.readArray(data.data(), block.length, YDB_TC_UCHAR);
  return in.good();
}

// The segment of a block: from the caller's list, else from the resolver (then added).
WORD segmentOf(TraceCtx& ctx, const BlockHeader& block, bool multiple, UnitDsSegmentList& segments,
               UnitDsSegmentResolver& resolver, UnitDsSegment*& found) {
  // With a segment list the id decides. Without one the file holds no id, so the segment with key
  // 0 is taken.
  const auto match = [&](const UnitDsSegment& s) { return multiple ? s.id == block.id : s.key == 0; };
  const auto it = std::find_if(segments.begin(), segments.end(), match);
  if (it != segments.end()) {
    found = &*it;
    return 0;
  }
  const DWORD kind = multiple ? unitDsKindOfCode(block.kindCode) : 0;
  UnitDsSegmentList resolved;
  if (const DWORD code = resolver.resolveSegment(kind, multiple ? block.id : 0, resolved))
    return static_cast<WORD>(code);
  // The resolver must deliver exactly one segment; none or several would leave it open which one
  // the block belongs to.
  if (resolved.size() != 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting segment");
    return kUdsInternal;
  }
  // The resolved segment takes its length from the block, and its key from the kind. A
  // single-segment set thus gets key 0, so a second read with the same list finds it without the
  // resolver.
  resolved.front().dataLength = block.length;
  resolved.front().key = kind;
  // Splicing moves the list node itself, so the address handed back in `found` stays good while
  // later blocks append more segments.
  segments.splice(segments.end(), resolved);
  found = &segments.back();
  return 0;
}

// Guards against loading values into an interface that has changed since the set was written. In a
// set with a list, one entry must carry both the block's kind code and the segment's GUID; the id
// is not compared.
bool stampsMatch(const DataSetHeader& header, const BlockHeader& block, const UnitDsSegment& segment) {
  if (!header.multiple()) return guidOf(header.guid) == segment.stamp.guid;
  return std::any_of(header.segments.begin(), header.segments.end(), [&](const SegmentEntry& e) {
    return (e.kindCode & kKindCodeMask) == block.kindCode && guidOf(e.guid) == segment.stamp.guid;
  });
}

// The first section of a file that is no DAT data set: a zip archive (138) or anything else (27).
WORD notADataSet(TraceCtx& ctx, YDB_Contents& ydb, WORD sectionId) {
  // Back to the first byte, which readStartRecord had taken as the order byte. A zip archive
  // begins with 0x50, which is not 0, so the container was switched to big-endian and the bytes 50
  // 4B 03 04 now read as 0x504B0304, the value compared here.
  ydb.ydb()->Seek(0, YDB_SEEK_SET, nullptr);
  Gen_ExStream& in = *ydb.stream();
  ULONG signature = 0;
  in >> signature;
  if (in.good() && signature == kZipSignature) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "zip archive detected");
    return kUdsZipArchive;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid section 0x%08X, QVX_UNIT_DS_HDR expected",
          static_cast<unsigned>(sectionId));
  return kUdsReadError;
}

// The device file into a new container of `ydb`, positioned at its start.
WORD loadFile(TraceCtx& ctx, IUnknown* host, const String& path, YDB_Contents& ydb) {
  RemFileAccess files(host);
  CComPtr<IStream> stream = unitds::memoryStream();
  std::vector<BYTE> bytes;
  if (!stream || !files.ReadFile(path, stream)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ReadFile");
    return kUdsReadError;
  }
  if (!ydb.attachYDB(nullptr)) return kUdsInternal;
  // attachYDB must come first, since the stream tested here belongs to the container it creates.
  if (!unitds::streamBytes(stream, bytes) || !ydb.stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error isOk/good");
    return kUdsReadError;
  }
  return SUCCEEDED(ydb.ydb()->setRawData(static_cast<DWORD>(bytes.size()), bytes.data())) ? 0 : kUdsReadError;
}

// The start record: its byte-order byte sets the order of everything after it.
void readStartRecord(YDB_Contents& ydb) {
  Gen_ExStream& in = *ydb.stream();
  BYTE order = 0;
  in >> order;
  // Set before the format number is read, because that is already a multi-byte value in the file's
  // order. Any byte other than 0 means big-endian, not just 1.
  ydb.ydb()->setByteOrder(order != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  LONG format = 0;
  in >> format;
}

// The blocks of a read set, each into its segment's variables.
WORD readBlocks(TraceCtx& ctx, YDB_Contents& ydb, const DataSetHeader& header, IUnknown* host, IUnknown* context,
                IUnknown* device, UnitDsSegmentList& segments, UnitDsSegmentResolver& resolver, bool& empty) {
  Gen_ExStream& in = *ydb.stream();
  // At least one section is read even when the segment list is empty. The writer puts the end
  // section right behind such a header, and the loop then meets it in its first round and reports
  // an empty set.
  const size_t count = header.multiple() && !header.segments.empty() ? header.segments.size() : 1;
  for (size_t i = 0; i < count; ++i) {
    Ydb_SectionHeader section;
    in >> section;
    // An end section in place of a block is no error: the read stops with 0, and `empty` tells the
    // caller that the end section is already consumed.
    if (in.good() && section.id == kUdsEndSection) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "Empty data set encountered - skipping import");
      empty = true;
      return 0;
    }
    BlockHeader block;
    std::vector<BYTE> data;
    if (!in.good() || section.id != kUdsBlockSection || !readBlock(in, header.multiple(), block, data)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid section 0x%08X, QVX_UNIT_DS_BLOCK expected",
              static_cast<unsigned>(section.id));
      return kUdsReadError;
    }
    UnitDsSegment* segment = nullptr;
    if (const WORD code = segmentOf(ctx, block, header.multiple(), segments, resolver, segment)) return code;
    // The check stands before the decoding, so a segment with a foreign stamp keeps its values. A
    // segment the resolver has just added stays in the caller's list even when the check fails.
    if (!stampsMatch(header, block, *segment)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error version mismatch of interface stamps, cannot export");
      return kUdsVersionMismatch;
    }
    if (const WORD code = CUnitDataHelper::readBufferToVarList(host, *segment, data, context, device)) return code;
  }
  return 0;
}

// The unit a folder name the device takes, the file a DAT data set's name as a whole.
bool namesArePlain(TraceCtx& ctx, const String& unit, const String& file) {
  return unitds::isPlainName(ctx, unit) && unitds::isDataSetName(ctx, file, unitds::datNamePattern());
}

}  // namespace

bool CUnitDataHelper::isDatName(const String& name) { return name.hasRegexMatch(unitds::datNamePattern()); }

bool CUnitDataHelper::isXmlName(const String& name) { return name.hasRegexMatch(unitds::xmlNamePattern()); }

WORD CUnitDataHelper::uploadUnitDataSetList(IUnknown* host, const String& unit, DWORD flags, DWORD start) {
  TraceCtx ctx(kSource, "CUnitDataHelper::uploadUnitDataSetList");
  if (host == nullptr) return kUdsNoHost;
  if (!unitds::isPlainName(ctx, unit)) return kUdsInvalidName;
  String root;
  // The flags are reduced to one card, so without kUdsCardA the listing goes to card B, even for
  // flags of 0. Reading and writing pass their flags on as they are and can end with kUdsNoRoot.
  unitds::selectRoot((flags & kUdsCardA) != 0 ? kUdsCardA : kUdsCardB, root);
  const String folder = root + "\\" + unit;
  RemFileAccess files(host);
  CComPtr<IStream> stream = unitds::memoryStream();
  std::vector<BYTE> bytes;
  // A folder that cannot be listed is traced and still gives 0, so the caller cannot tell it from
  // a unit without data sets.
  if (!stream || !files.Dir(folder, stream) || !unitds::streamBytes(stream, bytes)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "dir does not exist (%s)", folder.chars());
    return 0;
  }
  String listing;
  for (BYTE c : bytes) {
    // The listing is text and ends at the first zero byte; what follows in the stream is ignored.
    if (c == 0) break;
    listing += static_cast<char>(c);
  }
  int matchLength = 0;
  // A start beyond the listing skips the search, and so does one from 0x80000000 on, which turns
  // negative as an int. An empty listing fails the second test for every start.
  if (static_cast<int>(start) >= 0 && static_cast<int>(start) < listing.length())
    listing.searchRegex(static_cast<int>(start), static_cast<int>(listing.length()), unitds::datNamePattern(), matchLength);
  return 0;
}

WORD CUnitDataHelper::hasMultipleSegments(IUnknown* host, IUnknown* context, bool& multiple) {
  TraceCtx ctx(kSource, "CUnitDataHelper::hasMultipleSegments");
  // Set before the first call that can fail, so the caller has a defined value on every return.
  multiple = false;
  QVX_VersionStamp stamp{};
  if (const WORD code = SZLHelper(host).getRtDeviceType(stamp)) return code;
  // The context is asked for two interfaces in turn: this one turns the runtime stamp into a type
  // id, the other looks up that type's attribute.
  CComQIPtr<IMC_InstallNavigate> navigate(context);
  if (!navigate) return kUdsInternal;
  GUID typeID{};
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIInstNav->getTypeIDByRTID(verStamp, &typeID, &dwRet)", ret,
                                  [&] { return navigate->getTypeIDByRTID(stamp, &typeID, &ret); }))
    return static_cast<WORD>(code);
  CComQIPtr<IMC_InstallationDetails> details(context);
  if (!details) return kUdsInternal;
  CComBSTR key(kValueSectionsKey);
  CComBSTR value;
  ret = 0;
  // A failed query is not passed on: the answer stays false with result 0, so a type without the
  // attribute is handled as having a single segment. The comparison ignores case.
  if (hostCall(ctx, __LINE__, "spIInstDetails->getAttributeByTypeID(typeID, key, &bstrTmp, &dwRet)", ret,
               [&] { return details->getAttributeByTypeID(typeID, key.m_str, &value.m_str, &ret); }) == 0) {
    multiple = compareNoCase(String(toAnsi(value.m_str).c_str()), String("yes")) == 0;
  }
  return 0;
}

WORD CUnitDataHelper::writeUnitDataSet(IUnknown* host, const String& unit, DWORD flags, const String& file,
                                       IUnknown* context, IUnknown* device, const UnitDsSegmentList& segments,
                                       bool& allConsidered) {
  TraceCtx ctx(kSource, "CUnitDataHelper::writeUnitDataSet");
  if (host == nullptr) return kUdsNoHost;
  // Set ahead of the name check, so even a refused call leaves it true; only planHeader clears it.
  allConsidered = true;
  if (!namesArePlain(ctx, unit, file)) return kUdsInvalidName;
  YDB_Contents ydb(host);
  if (!ydb.attachYDB(nullptr)) return kUdsWriteError;
  // The order is settled before the start record, whose byte tells the reader the order of
  // everything behind it.
  bool swap = false;
  if (const WORD code = mustSwap(host, swap)) return code;
  ydb.ydb()->setByteOrder(swap ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  *ydb.stream() << static_cast<BYTE>(swap ? kSwappedOrderByte : 0) << kFormatNumber;
  ydb.SetDataSectionHdr(kUdsHeaderSection);
  CComQIPtr<IMC_Context> hostContext(context);
  bool multiple = false;
  // The device's type decides the layout, not the number of segments passed: given three segments,
  // a type without several value sections still gets a set with one block.
  if (const WORD code = hasMultipleSegments(host, hostContext, multiple)) return code;
  DataSetHeader header;
  std::vector<const UnitDsSegment*> blocks;
  if (const WORD code = planHeader(ctx, unit, segments, multiple, swap, header, blocks, allConsidered)) return code;
  writeHeader(*ydb.stream(), header);
  // The header section must be closed before writeBlock opens the next one.
  if (!ydb.stream()->good() || !ydb.CloseDataSection()) return kUdsWriteError;
  for (const UnitDsSegment* segment : blocks)
    if (const WORD code = writeBlock(ydb, host, *segment, multiple, context, device)) return code;
  ydb.SetDataSectionHdr(kUdsEndSection);
  if (!ydb.CloseDataSection()) return kUdsWriteError;
  // The device file is first touched here. Any failure above leaves an existing data set of that
  // name as it was.
  if (const WORD code = storeFile(ydb, host, flags, unit, file)) return code;
  traceAt(ctx, TRACE_NOTE, __LINE__, "binary unit data set %s of unit %s sucessfully written", file.chars(),
          unit.chars());
  return 0;
}

WORD CUnitDataHelper::readUnitDataSet(IUnknown* host, const String& unit, DWORD flags, const String& file,
                                      IUnknown* context, IUnknown* device, UnitDsSegmentList& segments,
                                      UnitDsSegmentResolver& resolver) {
  TraceCtx ctx(kSource, "CUnitDataHelper::readUnitDataSet");
  if (host == nullptr) return kUdsNoHost;
  if (!namesArePlain(ctx, unit, file)) return kUdsInvalidName;
  String root;
  if (!unitds::selectRoot(flags, root)) return kUdsNoRoot;
  YDB_Contents ydb(host);
  // The container now holds the whole file, so the sections below are read from memory and the
  // device is not asked again for this file.
  if (const WORD code = loadFile(ctx, host, unitds::devicePath(root, unit, file), ydb)) return code;
  readStartRecord(ydb);
  Gen_ExStream& in = *ydb.stream();
  Ydb_SectionHeader section;
  in >> section;
  // The start record is accepted from any file, so the first section id is what separates a data
  // set from other content. notADataSet then rewinds and gives the zipped form its own result.
  if (!in.good() || section.id != kUdsHeaderSection) return notADataSet(ctx, ydb, section.id);
  DataSetHeader header;
  if (!readHeader(in, header)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error iostr.good");
    return kUdsReadError;
  }
  bool empty = false;
  // Blocks are decoded as they are met, so when a later block fails, the variables of the earlier
  // ones already hold the new values.
  if (const WORD code = readBlocks(ctx, ydb, header, host, context, device, segments, resolver, empty)) return code;
  // The end section has been read in place of a block; looking for another one would turn an empty
  // set into a read error.
  if (empty) return 0;
  in >> section;
  // Reached only after as many blocks as the header announces, so a set with surplus blocks ends
  // in a read error here, though its variables are filled by then.
  if (!in.good() || section.id != kUdsEndSection) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid section, QVX_END_OF_UNIT_DS expected");
    return kUdsReadError;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "binary unit data set %s of unit %s sucessfully read", file.chars(), unit.chars());
  return 0;
}
