// SySegmentOperations: a memory segment of an instance as one block for the host's tools: the
// variables that lie in it (the segment layout), all its bytes read from the device, and a byte
// range of it written back. Bytes travel through the instance's synchronous back-end
// (OnlVarServices) in blocks of at most 1024 bytes.
//
// Addressing: with kFlagDevice the stab at index 2 and blocks by segment address (address form
// 1); without it the standard stab and blocks by the object's name in lower case (address form
// 2). A type has no segments: every operation answers result 0xFFFF.
//
// Thread rules: those of the engine it works over.
#pragma once

#include <string>
#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/table/sy_segment_map.h"
#include "hostif/symbol_access.h"
#include "platform/types.h"

class SySegmentOperations {
 public:
  static constexpr DWORD kFlagDevice = 0x20000;
  static constexpr LONG kDeviceStab = 2;
  static constexpr DWORD kBlockSize = 1024;
  // Segment descriptor words.
  static constexpr size_t kWordStart = 7;
  static constexpr size_t kWordSize = 8;
  // Results besides the table's and the back-end's codes.
  static constexpr DWORD kFailed = 0xFFFF;
  static constexpr DWORD kNegativeRange = 12;
  // Address forms of the block descriptions.
  static constexpr DWORD kFormSegment = 1;
  static constexpr DWORD kFormUnit = 2;

  explicit SySegmentOperations(SymbolAccessImpl& engine) : m_engine(engine) {}

  // The variables of the segment in ascending offset order (task memory, count * record); a
  // record whose copy fails answers that HRESULT (the list is handed out as far as filled).
  HRESULT getSegmentLayout(DWORD flags, const ESSegment& segment, DWORD* count, ESSegmentLayout** list,
                           DWORD* result);
  // All bytes of the segment (task memory); after a failed block nothing is handed out, result
  // the back-end's code or 0xFFFF, the answer the back-end's.
  HRESULT readSegment(DWORD flags, const ESSegment& segment, DWORD* length, BYTE** data, DWORD* result);
  // Writes size bytes at start (relative to the segment start). A negative start or size gives
  // result 12 before anything is asked; a range that passes the segment's end 0xFFFF.
  HRESULT writeSegment(DWORD flags, const ESSegment& segment, LONG start, LONG size, const BYTE* data,
                       DWORD* result);
  // The block loop of a write, descr the segment's address description; the blocks before a
  // failing one stay written.
  HRESULT writeSubSegment(OnlVarServices* backEnd, bool byName, SyAddrDescr& descr, LONG start, LONG size,
                          const BYTE* data, DWORD& result);

 private:
  // The common start: the table to work on, or null with the result set.
  SyStSymbTable* beginRequest(const char* operation, DWORD flags, DWORD& result);
  // The instance's name in lower case: S_OK, or the host's failure (traced).
  HRESULT objectName(std::string& name);
  HRESULT readBlocks(OnlVarServices* backEnd, bool byName, SyAddrDescr& descr, const std::string& name,
                     const ESSegment& segment, std::vector<BYTE>& buffer, DWORD& result);
  ISyInstanceAccess* instance() { return m_engine.owner().getInstanceAccess(); }

  SymbolAccessImpl& m_engine;
};
