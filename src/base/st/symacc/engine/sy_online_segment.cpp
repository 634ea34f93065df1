// SySegmentOperations: segment layout, segment reads and writes in blocks.

#include "base/st/symacc/engine/sy_online_segment.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

// A segment address packs two things in 32 bits: 0x05000510 is offset 0x510 in the segment whose
// byte is 0x05. The two masks split it, and they must stay complementary, since the write loop
// joins its address again from both halves.
constexpr DWORD kSegmentByteMask = 0xFF000000;
constexpr DWORD kSegmentOffsetMask = 0x00FFFFFF;
// The access class that a description from makeSegmentAddress must carry. With another class a
// read answers length 0 and a write does nothing, both leaving the table's own code in the result.
constexpr DWORD kSegmentAccessKind = 10;

// One block of raw bytes as the back-end's value list: its buffer holds the bytes to write, or
// takes those read. segmentByte: the segment the block counts in (top byte).
MCVarVariantList blockList(DWORD length, DWORD segmentByte, const BYTE* bytes) {
  // The buffer is given its full length for a read too, so the item states how many bytes are
  // expected before the back-end is called.
  MCVarVariant item(MCVarVariant::kBlock, segmentByte);
  item.buffer().assign(length, 0);
  if (bytes != nullptr) std::memcpy(item.buffer().data(), bytes, length);
  item.setBufferSize(length);
  return {std::move(item)};
}

// The description of one block: the segment's access kind, the block's address and length.
SyAddrDescr blockDescr(const SyAddrDescr& segment, DWORD address, DWORD length, DWORD form, const std::string& name) {
  SyAddrDescr block;
  block.valClass = segment.valClass;
  block.address = address;
  block.word1 = length;
  block.word5 = form;
  // The name goes in for the unit form only. Both block loops get here with that form only after
  // addressByName has accepted the name as shorter than kUnitNameSize, so the copy never cuts it.
  if (form == SySegmentOperations::kFormUnit) {
    std::strncpy(block.unitName, name.c_str(), SyAddrDescr::kUnitNameSize - 1);
  }
  return block;
}

// Name addressing: the segment's description by the unit's name, when the name fits.
void addressByName(SyAddrDescr& descr, const std::string& name, DWORD address, DWORD length) {
  // A name that does not fit leaves descr in the segment form. Nothing is reported here: the block
  // loops compare the form with the one they expect and answer kFailed before the first block is
  // transferred.
  if (name.size() >= SyAddrDescr::kUnitNameSize) return;
  descr = blockDescr(descr, address, length, SySegmentOperations::kFormUnit, name);
}

}  // namespace

// A null return always comes with a nonzero result, and the callers then answer S_OK: the failure
// travels in the result, not in the HRESULT. A table returned from here also proves that
// instance() was not null, which the callers rely on when they create the back-end without asking
// again.
SyStSymbTable* SySegmentOperations::beginRequest(const char* operation, DWORD flags, DWORD& result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::beginRequest");
  if (instance() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s not supported for types", operation);
    result = kFailed;
    return nullptr;
  }
  const LONG index = (flags & kFlagDevice) != 0 ? kDeviceStab : SyStabCont::kStandardStab;
  SyStSymbTable* table = m_engine.stabs().getStab(index);
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting stab");
    result = kFailed;
    return nullptr;
  }
  // Checked last because it needs the chosen table to exist. The owner's code is passed on
  // unchanged, so a caller can tell an inconsistency from the general kFailed.
  if (const DWORD consistency = m_engine.owner().isOnlConsistent(index); consistency != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stab %lu is not online consistent", static_cast<unsigned long>(index));
    result = consistency;
    return nullptr;
  }
  return table;
}

HRESULT SySegmentOperations::getSegmentLayout(DWORD flags, const ESSegment& segment, DWORD* count,
                                              ESSegmentLayout** list, DWORD* result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::getSegmentLayout");
  if (count == nullptr || list == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *count = 0;
  *list = nullptr;
  SyStSymbTable* table = beginRequest("getSegmentLayout", flags, *result);
  if (table == nullptr) return S_OK;
  const LONG start = static_cast<LONG>(segment.words[kWordStart]);
  const LONG size = static_cast<LONG>(segment.words[kWordSize]);
  SyMemoryMap map;
  // The map takes size before start, the reverse of the usual order; both are LONG, so a swap
  // would compile unnoticed.
  if (!table->getMemMappingOfSegment(map, size, start)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getMemMappingOfSegment");
    *result = kFailed;
    return S_OK;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "vars: %d, buffsize %d, offset %d", static_cast<int>(map.size()),
          static_cast<int>(size), static_cast<int>(start));
  // A segment without variables is a success: result 0, count 0 and a null list, with nothing for
  // the caller to free.
  if (map.empty()) return S_OK;
  auto* records = static_cast<ESSegmentLayout*>(CoTaskMemAlloc(map.size() * sizeof(ESSegmentLayout)));
  if (records == nullptr) return E_OUTOFMEMORY;
  // Zeroed before the list is handed out: when a copy fails halfway, count still covers all
  // records, and those not reached must read as empty rather than as random pointers. The list
  // stays with the caller in that case too.
  std::memset(static_cast<void*>(records), 0, map.size() * sizeof(ESSegmentLayout));
  *list = records;
  *count = static_cast<DWORD>(map.size());
  for (const auto& [offset, entry] : map) {
    // The local pointer moves on while *list keeps the start of the block, which is the address
    // the caller has to free.
    ESSegmentLayout& record = *records++;
    record.offset = offset;
    if (const HRESULT hr = entry.copyToLayout(record); FAILED(hr)) return hr;
    traceAt(ctx, TRACE_NOTE, __LINE__, "%d, %s, %s", static_cast<int>(offset), typeSpecToName(entry.typeWord()),
            entry.path().chars());
  }
  return S_OK;
}

// The name is changed only on success. A missing instance or identity gives E_NOINTERFACE, an
// exception from the host E_FAIL, and so does a success that delivers no text, so S_OK guarantees
// that a name was received.
HRESULT SySegmentOperations::objectName(std::string& name) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::objectName");
  CComPtr<IMC_Ident> ident = instance() != nullptr ? instance()->getIdent() : nullptr;
  LPSTR text = nullptr;
  HRESULT hr = E_NOINTERFACE;
  try {
    if (ident != nullptr) hr = ident->getName(&text);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling spIIdent->getName(&spIName)");
    hr = E_FAIL;
  }
  if (FAILED(hr) || text == nullptr) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIIdent->getName(&spIName) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    // Reached with a null text as well, which CoTaskMemFree accepts; a text delivered along with a
    // failure code is released here instead of leaking.
    CoTaskMemFree(text);
    return hr;
  }
  name = text;
  CoTaskMemFree(text);
  // The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S_OK;
}

HRESULT SySegmentOperations::readSegment(DWORD flags, const ESSegment& segment, DWORD* length, BYTE** data,
                                         DWORD* result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::readSegment");
  if (length == nullptr || data == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *length = 0;
  *data = nullptr;
  SyStSymbTable* table = beginRequest("readSegment", flags, *result);
  if (table == nullptr) return S_OK;
  SyAddrDescr descr;
  *result = table->makeSegmentAddress(segment.words[kWordStart], segment.words[kWordSize], descr);
  // The length comes from the table's description, not from the request. It is reported at once
  // and taken back to 0 on each later failure, so length and data always agree.
  const DWORD total = descr.valClass == kSegmentAccessKind ? descr.word1 : 0;
  *length = total;
  if (total == 0) return S_OK;
  // The request's words size the buffer: a range past the offsets a segment address carries
  // lies in no segment, and would have the buffer (and the reads) as large as the words say.
  if (ULONGLONG{segment.words[kWordStart]} + total > ULONGLONG{kSegmentOffsetMask} + 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "segment range [%u, size %u] beyond the segment",
            static_cast<unsigned>(segment.words[kWordStart]), static_cast<unsigned>(total));
    *length = 0;
    *result = kFailed;
    return S_OK;
  }

  const bool byName = (flags & kFlagDevice) == 0;
  std::string name;
  if (byName) {
    if (descr.word5 != kFormSegment) {
      *result = kFailed;
      return S_OK;
    }
    if (const HRESULT hr = objectName(name); FAILED(hr)) return hr;
    addressByName(descr, name, descr.address, descr.word1);
  }
  // Blocks are gathered in a local buffer and copied to task memory only after the last one
  // succeeded, so a failure midway has no caller memory to release.
  std::vector<BYTE> buffer(total, 0);
  OnlVarServicesPtr backEnd = instance()->createOnlVarServices(false);
  const HRESULT hr = readBlocks(backEnd.get(), byName, descr, name, segment, buffer, *result);
  if (FAILED(hr) || *result != 0) {
    *length = 0;
    // A call that failed without setting a code still gets a nonzero result; a back-end code that
    // came with S_OK is returned as it is, with S_OK.
    if (*result == 0) *result = kFailed;
    return hr;
  }
  *data = static_cast<BYTE*>(CoTaskMemAlloc(total));
  if (*data == nullptr) {
    *length = 0;
    return E_OUTOFMEMORY;
  }
  std::memcpy(*data, buffer.data(), total);
  return S_OK;
}

HRESULT SySegmentOperations::readBlocks(OnlVarServices* backEnd, bool byName, SyAddrDescr& descr,
                                        const std::string& name, const ESSegment& segment, std::vector<BYTE>& buffer,
                                        DWORD& result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::readBlocks");
  const DWORD segmentByte = descr.address & kSegmentByteMask;
  const DWORD expectedForm = byName ? kFormUnit : kFormSegment;
  // Offsets count in 64 bits: a segment near the top of the 32-bit range must not wrap.
  const ULONGLONG first = segment.words[kWordStart];
  // The last block is the remainder: 2500 bytes are read as 1024, 1024 and 452, at positions 0,
  // 1024 and 2048.
  for (ULONGLONG position = 0; position < buffer.size(); position += kBlockSize) {
    const DWORD block = static_cast<DWORD>(std::min<ULONGLONG>(buffer.size() - position, kBlockSize));
    const DWORD offset = static_cast<DWORD>(first + position);
    // descr does not change in the loop, so a wrong form shows at the first block. This is where a
    // unit name too long for name addressing ends.
    if (descr.word5 != expectedForm) {
      result = kFailed;
      return S_OK;
    }
    SyAddrDescr blockAddr;
    if (byName) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "reading memblock at %d, size %d, unit %s", static_cast<int>(offset),
              static_cast<int>(block), name.c_str());
      blockAddr = blockDescr(descr, offset, block, kFormUnit, name);
    } else {
      traceAt(ctx, TRACE_NOTE, __LINE__, "reading memblock at %d, size %d, _device", static_cast<int>(offset),
              static_cast<int>(block));
      // The offset alone lacks the segment, so the segment byte is put back for the device form.
      // With the name form the offset goes out without it.
      blockAddr = blockDescr(descr, offset | segmentByte, block, kFormSegment, name);
    }
    MCVarVariantList values = blockList(block, segmentByte, nullptr);
    const HRESULT hr = backEnd != nullptr
                           ? backEnd->getSynchValOnline(blockAddr, values, &result, 1, 1, nullptr, nullptr)
                           : E_NOINTERFACE;
    if (FAILED(hr) || result != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getSynchValOnline offset %d, size %d", static_cast<int>(offset),
              static_cast<int>(block));
      return hr;
    }
    // The back-end may return fewer bytes than asked, or no value. Copying the smaller count keeps
    // the read inside its buffer and the write inside this block; bytes not delivered keep the
    // zeros the buffer started with.
    if (!values.empty()) {
      const std::vector<BYTE>& bytes = values.front().buffer();
      std::memcpy(buffer.data() + position, bytes.data(), std::min<size_t>(bytes.size(), block));
    }
  }
  return S_OK;
}

HRESULT SySegmentOperations::writeSegment(DWORD flags, const ESSegment& segment, LONG start, LONG size,
                                          const BYTE* data, DWORD* result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::writeSegment");
  if (result == nullptr) return E_POINTER;
  *result = 0;
  if (start < 0 || size < 0) {
    *result = kNegativeRange;
    return S_OK;
  }
  SyStSymbTable* table = beginRequest("writeSegment", flags, *result);
  if (table == nullptr) return S_OK;
  SyAddrDescr descr;
  *result = table->makeSegmentAddress(segment.words[kWordStart], segment.words[kWordSize], descr);
  // A segment that has no address or no length is not written, and the answer is the code
  // makeSegmentAddress gave.
  if (descr.valClass != kSegmentAccessKind || descr.word1 == 0) return S_OK;
  // In 64 bits: a 32-bit sum of start and size can wrap and pass a range beyond the segment.
  if (static_cast<LONGLONG>(start) + size > static_cast<LONGLONG>(segment.words[kWordSize])) {
    *result = kFailed;
    return S_OK;
  }
  // Null data is accepted for an empty write, which returns S_OK without calling the back-end.
  if (size > 0 && data == nullptr) return E_POINTER;
  OnlVarServicesPtr backEnd = instance()->createOnlVarServices(false);
  traceAt(ctx, TRACE_NOTE, __LINE__, "writing complete segment [start %d, size %d]", static_cast<int>(start),
          static_cast<int>(size));
  return writeSubSegment(backEnd.get(), (flags & kFlagDevice) == 0, descr, start, size, data, *result);
}

HRESULT SySegmentOperations::writeSubSegment(OnlVarServices* backEnd, bool byName, SyAddrDescr& descr, LONG start,
                                             LONG size, const BYTE* data, DWORD& result) {
  TraceCtx ctx(__FILE__, "SySegmentOperations::writeSubSegment");
  result = 0;
  if (size < 0) {
    result = kFailed;
    return S_OK;
  }
  if (size == 0) return S_OK;
  std::string name;
  if (byName) {
    if (descr.word5 != kFormSegment) {
      result = kFailed;
      return S_OK;
    }
    if (const HRESULT hr = objectName(name); FAILED(hr)) return hr;
    // For the name form the start is added here, once, and the loop then adds only the position.
    // The device form leaves descr alone and adds the start in the loop; adding it in both places
    // would shift the write.
    addressByName(descr, name, descr.address + static_cast<DWORD>(start), static_cast<DWORD>(size));
  }
  const DWORD expectedForm = byName ? kFormUnit : kFormSegment;
  // size is a positive LONG here, so position stays below 0x80000000 and the last step of 1024
  // cannot wrap the DWORD.
  for (DWORD position = 0; position < static_cast<DWORD>(size); position += kBlockSize) {
    const DWORD block = std::min<DWORD>(static_cast<DWORD>(size) - position, kBlockSize);
    if (descr.word5 != expectedForm) {
      result = kFailed;
      return S_OK;
    }
    SyAddrDescr blockAddr;
    if (byName) {
      const DWORD address = descr.address + position;
      traceAt(ctx, TRACE_NOTE, __LINE__, "writing memblock at %d, size %d, unit %s", static_cast<int>(address),
              static_cast<int>(block), name.c_str());
      blockAddr = blockDescr(descr, address, block, kFormUnit, name);
    } else {
      // The offset stays within the low 24 bits: it must not spill into the segment byte.
      const DWORD offset = (descr.address + position + static_cast<DWORD>(start)) & kSegmentOffsetMask;
      traceAt(ctx, TRACE_NOTE, __LINE__, "writing memblock at %d, size %d, _device", static_cast<int>(offset),
              static_cast<int>(block));
      // For descr.address 0x05000100, start 0x10 and position 0x400 the offset is 0x510 and the
      // block goes to 0x05000510.
      blockAddr = blockDescr(descr, (descr.address & kSegmentByteMask) | offset, block, kFormSegment, name);
    }
    const MCVarVariantList values = blockList(block, 0, data + position);
    const HRESULT hr = backEnd != nullptr ? backEnd->setSynchValOnline(blockAddr, values, &result, 1, 1, nullptr,
                                                                       nullptr, nullptr, nullptr)
                                          : E_NOINTERFACE;
    if (FAILED(hr) || result != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setSynchValOnline log-offset %d, size %d", static_cast<int>(start),
              static_cast<int>(block));
      if (result == 0) result = kFailed;
      return hr;
    }
  }
  return S_OK;
}
