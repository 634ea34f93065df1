// SymAccess over the device runtime's debug services: synchronous reads and writes of
// variables as telegrams in runtime-database containers, their values built from and decoded
// into the runtime value lists of the engine.
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "co/trace/trace.h"
#include "onl/IVarService/sym_access.h"
#include "onl/IVarService/sym_access_telegrams.h"
#include "onl/YDBservice/rt_error_decoder.h"
#include "platform/variant.h"

namespace {

using namespace sym_telegram;

// Address kinds of the engine's descriptions.
constexpr DWORD kBaseArea = 0;
constexpr DWORD kBaseDirect = 1;
constexpr DWORD kBaseUnit = 2;
constexpr DWORD kBaseTwoWords = 3;
constexpr DWORD kBaseTwoWordsSwapped = 4;
constexpr DWORD kBaseTwoParts = 6;
// Upper limit of the capacity sent with a counted string; singleValue cuts larger buffers down to
// it.
constexpr DWORD kMaxStringCapacity = 254;
// singleValue and packedValue turn both 64-bit codes away, although scalarSize knows their 8
// bytes.
constexpr LONG kCodeInt64 = 3;
constexpr LONG kCodeUInt64 = 7;

void reverseBytes(BYTE* data, DWORD size) { std::reverse(data, data + size); }

// Bytes of a scalar code (1, 2, 4 or 8); 0 for the others.
DWORD scalarSize(LONG code) {
  // Indexed by type code: code 2 gives 4 bytes, code 7 gives 8, and code 10 lies past the table
  // and gives 0. Callers read the 0 as the mark of an item that is no plain scalar.
  static constexpr DWORD kSizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  return code >= 0 && code < static_cast<LONG>(std::size(kSizes)) ? kSizes[code] : 0;
}

// Positions are compared and added through this mask, since the bits outside kOffsetMask do not
// belong to the offset.
DWORD offsetOf(const MCVarVariant& item) { return item.getOffset() & MCVarVariant::kOffsetMask; }

// The bytes of a block or string item that count (a string's buffer has a spare byte).
USHORT storageSize(const MCVarVariant& item) {
  // Takes the smaller of the declared size and the bytes really held, so a declared size beyond
  // the buffer does not lead to a read past its end. The second cap keeps the cast from wrapping:
  // 70000 becomes 65535, not 4464.
  const size_t size = std::min<size_t>(item.getBufferSize(), item.buffer().size());
  return static_cast<USHORT>(std::min<size_t>(size, 0xFFFF));
}

// The address of the description in the telegram's form; false for a kind it cannot carry.
bool addressOf(const SyAddrDescr& addr, Upp_AddrVariant& out) {
  switch (addr.word5) {
    case kBaseArea:
      out.kind = Upp_AddrVariant::kAreaOffset;
      out.wordB = addr.address;
      out.setHighA(static_cast<USHORT>(addr.word4));
      out.setLowA(0);
      return true;
    case kBaseDirect:
      out.kind = Upp_AddrVariant::kDirect;
      out.wordA = addr.address;
      return true;
    case kBaseUnit:
      out.kind = Upp_AddrVariant::kUnitName;
      out.wordA = addr.address;
      // strnlen stops at the fixed array's size, so a name that fills it without a terminator is
      // taken whole and nothing behind it is read.
      out.name = Gen_ExString(addr.unitName, static_cast<DWORD>(strnlen(addr.unitName, SyAddrDescr::kUnitNameSize)));
      return true;
    case kBaseTwoWords:
      out.kind = Upp_AddrVariant::kTwoWordsSwapped;
      out.wordA = addr.address;
      out.wordB = addr.word4;
      return true;
    case kBaseTwoWordsSwapped:
      out.kind = Upp_AddrVariant::kTwoWords;
      out.wordA = addr.address;
      out.wordB = addr.word4;
      return true;
    case kBaseTwoParts:
      out.kind = Upp_AddrVariant::kTwoParts;
      // The halves of word4 change places: 0x00120034 gives a high part of 0x0034 and a low part
      // of 0x0012.
      out.setHighA(static_cast<USHORT>(addr.word4));
      out.setLowA(static_cast<USHORT>(addr.word4 >> 16));
      out.wordB = addr.address;
      return true;
    default:
      return false;
  }
}

// The value of one item as the data variant; false for a code the telegram cannot carry.
bool singleValue(const MCVarVariant& item, bool stringsAsBlocks, Upp_DataVariant& data) {
  switch (item.getTypeCode()) {
    case kCodeInt64:
    case kCodeUInt64:
      return false;
    case MCVarVariant::kBlock:
      return data.setBlock(item.buffer().data(), storageSize(item));
    case MCVarVariant::kString: {
      // The capacity and length bytes must be there before byte 1 is read. The check also keeps
      // the subtraction for the capacity from going below zero.
      if (storageSize(item) < Upp_DataVariant::kStringHead) return false;
      // As a block the string travels with its head bytes, exactly as the item stores it.
      if (stringsAsBlocks) return data.setBlock(item.buffer().data(), storageSize(item));
      const DWORD capacity = std::min<DWORD>(storageSize(item) - Upp_DataVariant::kStringHead,
                                             kMaxStringCapacity);
      // The item's length byte may claim more than its buffer holds. With 12 stored bytes and a
      // head of 2 the capacity is 10, so a length of 40 is cut to 10.
      const BYTE length = static_cast<BYTE>(std::min<DWORD>(item.buffer()[1], capacity));
      return data.setCountedString(reinterpret_cast<const char*>(item.buffer().data() + Upp_DataVariant::kStringHead),
                                   static_cast<BYTE>(capacity), length);
    }
    case MCVarVariant::kTwoWords:
      // Low half first: 0x0000000200000001 is sent as 1 and 2. takeScalar joins the words in the
      // same order.
      data.setTwoWords(static_cast<DWORD>(item.getValueBits()), static_cast<DWORD>(item.getValueBits() >> 32));
      return true;
    default:
      if (scalarSize(item.getTypeCode()) == 0) return false;
      data.setScalar(item.getTypeCode(), item.getValueBits());
      return true;
  }
}

// The items of a structure or array packed at their offsets into one block; false when an
// item cannot be packed (the others still are).
bool packedValue(const MCVarVariantList& items, bool reverse, bool stringsAsBlocks, Upp_DataVariant& data) {
  // The list must not be empty; setTypAndValue comes here with two or more items.
  const MCVarVariant& last = items.back();
  if (last.getTypeCode() == kCodeInt64) return false;
  // The last item alone fixes the block's size: 2 bytes at offset 6 make 8 bytes. The list
  // therefore has to be in offset order. Gaps between items are sent as zeros.
  std::vector<BYTE> buffer(offsetOf(last) + scalarSize(last.getTypeCode()), 0);
  bool packed = true;
  for (const MCVarVariant& item : items) {
    if (item.getTypeCode() == MCVarVariant::kBlock ||
        (item.getTypeCode() == MCVarVariant::kString && stringsAsBlocks)) {
      // Such an item is the whole value.
      return data.setBlock(item.buffer().data(), storageSize(item)) && packed;
    }
    const DWORD size = scalarSize(item.getTypeCode());
    if (item.getTypeCode() == kCodeInt64 || item.getTypeCode() == kCodeUInt64) {
      // Packing goes on, but the false result becomes kRetCannotCarry in setTypAndValue, and the
      // variable is then not appended to the request.
      packed = false;
      continue;
    }
    if (size == 0 || offsetOf(item) + size > buffer.size()) continue;
    BYTE* at = buffer.data() + offsetOf(item);
    const ULONGLONG bits = item.getValueBits();
    // Copies the low bytes of the value, which relies on a little-endian host. The 2-byte value
    // 0x0102 is stored as 02 01, and the reversal makes it 01 02 for a device of the other order.
    std::memcpy(at, &bits, size);
    if (reverse) reverseBytes(at, size);
  }
  return data.setBlock(buffer.data(), static_cast<USHORT>(buffer.size())) && packed;
}

// One item from a scalar element of the reply.
void takeScalar(const Upp_DebVar& element, MCVarVariant& item, DWORD& ret) {
  // Stored before any early return, so the caller can see for each item how the device answered.
  item.setAccessResult(static_cast<LONG>(element.accessResult));
  if (element.accessResult != Upp_DataVariant::kAccessed) {
    CRTErrorDecoder::mapUPPAccResultOnESError(static_cast<int>(element.accessResult));  // traces the reason
    // Zeroed so that an old value cannot pass for a fresh one. An earlier code in ret is kept, and
    // takeValues goes on with the next element.
    item.setValueBits(0);
    if (ret == 0) ret = SymAccess::kRetServiceFailed;
    return;
  }
  // A scalar element cannot fill these items. Unlike a failed access, this leaves the item's value
  // as it was.
  if (item.getTypeCode() == kCodeInt64 || item.getTypeCode() == MCVarVariant::kString) {
    if (ret == 0) ret = SymAccess::kRetCannotCarry;
    return;
  }
  if (item.getTypeCode() == MCVarVariant::kTwoWords) {
    item.setValueBits(element.words[0] | (static_cast<ULONGLONG>(element.words[1]) << 32));
    return;
  }
  const DWORD size = scalarSize(item.getTypeCode());
  // Shifting by 64 bits would be undefined, so 8-byte codes skip the mask. A 2-byte code keeps the
  // bits under 0xFFFF; an unknown code has size 0, hence mask 0 and value 0.
  item.setValueBits(size >= sizeof(ULONGLONG) ? element.scalar : element.scalar & ((1ULL << (8 * size)) - 1));
}

// The items at offsets inside a block element, from `it` on; answers the item after the last.
MCVarVariantList::iterator takeBlock(const Upp_DebVar& element, MCVarVariantList::iterator it, MCVarVariantList::iterator end,
                              bool reverse, DWORD& ret) {
  const DWORD length = element.blockLength();
  DWORD previousEnd = 0;
  // One block can serve several items, as long as their offsets rise without overlap and lie
  // inside it. In a block of 8 bytes, items of 4, 2 and 2 bytes at 0, 4 and 6 are taken together;
  // a following item at offset 0 belongs to the next element.
  for (bool first = true; it != end; ++it, first = false) {
    MCVarVariant& item = *it;
    const DWORD size = scalarSize(item.getTypeCode());
    const bool whole = item.getTypeCode() == MCVarVariant::kBlock || item.getTypeCode() == MCVarVariant::kString;
    // The first item is taken without this test, so each element uses up at least one item and the
    // two lists stay in step.
    if (!first && (offsetOf(item) < previousEnd || offsetOf(item) >= length)) break;
    item.setAccessResult(static_cast<LONG>(element.accessResult));
    if (whole) {
      if (element.accessResult == Upp_DataVariant::kAccessed && element.buffer() != nullptr)
      {
        item.buffer().assign(element.buffer(), element.buffer() + length);
        item.setBufferSize(length);
      }
      // Claims the entire block: the next item's offset is then either below previousEnd or not
      // below length, and the loop ends there.
      previousEnd = length;
      continue;
    }
    previousEnd = offsetOf(item) + size;
    if (element.accessResult != Upp_DataVariant::kAccessed) continue;
    if (size == 0 || element.buffer() == nullptr || offsetOf(item) + size > length) {
      // Data the element does not hold: the item stays as it was.
      if (ret == 0) ret = SymAccess::kRetCannotCarry;
      continue;
    }
    // Starts zeroed, so the upper bytes of a shorter value are zero. The reversal covers the
    // item's own bytes and leaves that padding in place.
    BYTE bytes[sizeof(ULONGLONG)] = {};
    std::memcpy(bytes, element.buffer() + offsetOf(item), size);
    if (reverse) reverseBytes(bytes, size);
    ULONGLONG bits = 0;
    std::memcpy(&bits, bytes, size);
    item.setValueBits(bits);
  }
  return it;
}

// One item from a counted-string element.
void takeString(const Upp_DebVar& element, MCVarVariant& item) {
  item.setAccessResult(static_cast<LONG>(element.accessResult));
  // On a failed access the item keeps its former text; the access result stored above tells the
  // two apart.
  if (element.accessResult != Upp_DataVariant::kAccessed || element.buffer() == nullptr) return;
  const BYTE length = element.buffer()[1];
  // Room for the head, the text and one zero byte behind it. Five characters give a buffer of 8
  // bytes, while the buffer size set below is 7, so storageSize does not count the spare byte.
  item.buffer().assign(static_cast<size_t>(length) + 3, 0);
  item.buffer()[0] = element.capacity();
  item.buffer()[1] = length;
  item.setBufferSize(static_cast<DWORD>(length) + Upp_DataVariant::kStringHead);
  std::memcpy(item.buffer().data() + Upp_DataVariant::kStringHead, element.buffer() + Upp_DataVariant::kStringHead,
              length);
}

void clearOutputs(VARIANT* a, VARIANT* b) {
  // VariantInit treats the output as raw memory and frees nothing, so a caller must not pass a
  // VARIANT that still owns a string or an object.
  if (a != nullptr) VariantInit(a);
  if (b != nullptr) VariantInit(b);
}

}  // namespace

void SymAccess::setRuntimeVersion(const char* text) {
  // "x.4.0" and later: the second dotted part is the major version.
  const char* dot = text != nullptr ? std::strchr(text, '.') : nullptr;
  // For "x.3.1" atoi starts at "3.1" and stops at the next dot, so 3 marks an old runtime. A null
  // text or one without a dot counts as new.
  m_oldRuntime = dot != nullptr && std::atoi(dot + 1) < 4;
}

// Settles the form of strings for singleValue and packedValue alike: old runtimes get plain
// blocks, later ones counted strings.
bool SymAccess::countedStringsAsBlocks() const { return m_oldRuntime; }

HRESULT SymAccess::beginRequest(LONG direction, DWORD headerValue, WORD section) {
  // Replacing the pointer also drops a list that an earlier request began but did not send.
  m_pending.reset(new (std::nothrow) Upp_DebVarService(direction));
  m_results.clear();
  if (m_pending == nullptr) return E_OUTOFMEMORY;
  // The container object is made at the first request and kept; each request then creates its own
  // container content through createYDB.
  if (m_ydb == nullptr) m_ydb = std::make_unique<YDB_Contents>(m_online.p);
  if (m_ydb->transport() != nullptr && m_ydb->createYDB(headerValue, kRequestWord, 0, 0, 0, section) &&
      m_ydb->stream() != nullptr) {
    return S_OK;
  }
  // Without a container nothing can be gathered: later calls of this request fail too.
  m_pending.reset();
  return E_FAIL;
}

// Callers must look at ret before they use the result, since a failed query ends in the same
// comparison.
bool SymAccess::deviceOrderDiffers(DWORD& ret) {
  TraceCtx ctx(__FILE__, "SymAccess::deviceOrderDiffers");
  DWORD order = YDB_ORDER_LITTLE;
  const DWORD answer = m_ydb != nullptr && m_ydb->transport() != nullptr
                           ? m_ydb->transport()->GetRemoteEndian(&order)
                           : static_cast<DWORD>(E_FAIL);
  if (answer != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "setSynchValOnline failed: 0x%X", static_cast<unsigned>(answer));
    ret = kRetServiceFailed;
  }
  return order != YDB_ORDER_LITTLE;
}

// The outcome is in ret: the function returns true on every path, and var may be appended only
// while ret is 0.
bool SymAccess::setTypAndValue(const SyAddrDescr& addr, const MCVarVariantList& values, bool write, Upp_DebVar& var,
                               DWORD& ret) {
  ret = 0;
  const bool reverse = deviceOrderDiffers(ret);
  // Leaves early so that the service failure is not replaced by kRetCannotCarry further down.
  if (ret != 0) return true;
  if (!addressOf(addr, var)) ret = kRetCannotCarry;
  if (values.empty()) {
    ret = kRetCannotCarry;
    return true;
  }
  // Only the packed form needs the byte order here, because it lays out raw bytes; singleValue
  // hands scalars over as numbers.
  const bool fits = values.size() == 1 ? singleValue(values.front(), countedStringsAsBlocks(), var)
                                       : packedValue(values, reverse, countedStringsAsBlocks(), var);
  if (!fits) ret = kRetCannotCarry;
  // A read sends only the data header: the value is the device's to fill.
  if (!write) var.accessResult = Upp_DataVariant::kNotAccessed;
  return true;
}

// A list is read by calls with curr from 1 to currLast on the same object. The earlier calls just
// gather; the last one sends the telegram and gets the items of all calls back in values, in the
// order they were added.
HRESULT SymAccess::getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                     DWORD currLast, VARIANT* qualities, VARIANT* valuesOut) {
  TraceCtx ctx(__FILE__, "SymAccess::getSynchValOnline");
  clearOutputs(qualities, valuesOut);
  DWORD ret = 0;
  // A curr of 0 starts a new request just as 1 does. Later calls rely on the request and container
  // made here.
  const HRESULT begun = curr <= 1 ? beginRequest(Upp_DebVarService::kRead, kReadRequest, kUppReadSection) : S_OK;
  if (FAILED(begun)) return begun;
  if (m_pending == nullptr) return E_OUTOFMEMORY;
  Upp_DebVar var;
  if (!setTypAndValue(addr, values, false, var, ret) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of read service: 0x%08X",
            static_cast<unsigned>(ret));
    // Preparation errors travel through pRet while the HRESULT stays S_OK, so a caller has to
    // check both.
    if (pRet != nullptr) *pRet = ret != 0 ? ret : kRetServiceFailed;
    return S_OK;
  }
  m_pending->appendVar(var);
  // Copied, because values belongs to this one call, while the reply is matched by position
  // against the joined list.
  m_results.insert(m_results.end(), values.begin(), values.end());
  if (curr < currLast) return S_OK;
  // Moved out of the member, so a failed send leaves no request behind and a later call with curr
  // above 1 is turned away.
  std::unique_ptr<Upp_DebVarService> pending = std::move(m_pending);
  pending->write(*m_ydb->stream());
  // The section is closed after the telegram is written and before the container is sent.
  m_ydb->CloseDataSection();
  if (m_ydb->transport()->SendSync(m_ydb->ydb()) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getSynchValOnline failed:0x%X", static_cast<unsigned>(kRetServiceFailed));
    if (pRet != nullptr) *pRet = kRetServiceFailed;
    return S_OK;
  }
  // getTypAndValue reads the reply into the same object that held the request.
  m_pending = std::move(pending);
  HRESULT hr = S_OK;
  // Any other answer carries no telegram to decode, so values keeps what the caller passed in.
  if (m_ydb->GetDataSectionHdr(kUppReadSection, true) == kReplyWithTelegram) {
    hr = getTypAndValue(m_results, ret, *m_pending);
    values = m_results;
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing variable.");
    if (ret == 0) ret = kRetServiceFailed;
  }
  m_pending.reset();
  if (pRet != nullptr) *pRet = ret;
  return hr;
}

// A refusal comes in two shapes: as the service code itself, or as a cycle reply whose cycle byte
// says so.
bool SymAccess::isRefusal(const Upp_DebVarService& reply) {
  return reply.serviceCode() == kCodeRefused ||
         (reply.serviceCode() == kCodeCycleReply && reply.replyCycleByte == kCycleRefused);
}

HRESULT SymAccess::getTypAndValue(MCVarVariantList& items, DWORD& ret, Upp_DebVarService& reply) {
  // Asked again for the reply, since block elements hold raw bytes in the device's order.
  const bool reverse = deviceOrderDiffers(ret);
  if (ret != 0) return S_OK;
  Gen_ExStream& in = *m_ydb->stream();
  reply.read(in);
  // The stream state is checked after the whole telegram is read and before any item is filled
  // from it.
  if (!in.good()) return E_FAIL;
  takeValues(items, reverse, reply, ret);
  return S_OK;
}

void SymAccess::takeValues(MCVarVariantList& items, bool reverse, const Upp_DebVarService& reply, DWORD& ret) {
  if (isRefusal(reply)) {
    ret = kRetRefused;
    return;
  }
  // Without this, an empty reply would look like success while the items still hold their old
  // contents.
  if (reply.vars().count() == 0) ret = kRetServiceFailed;
  auto it = items.begin();
  // Walks elements and items side by side: a block may use up several items, other elements
  // exactly one. Surplus elements are ignored, and surplus items stay as they were.
  for (const Gen_ExListElem* e = reply.vars().head(); e != nullptr && it != items.end(); e = e->next()) {
    const auto& element = *static_cast<const Upp_DebVar*>(e);
    // The element's type decides how it is decoded, not the item's, so each helper has to cope
    // with an item of another type.
    if (element.typeCode == Upp_DataVariant::kBlock) {
      it = takeBlock(element, it, items.end(), reverse, ret);
    } else if (element.typeCode == Upp_DataVariant::kCountedString) {
      takeString(element, *it++);
    } else {
      takeScalar(element, *it++, ret);
    }
  }
}

HRESULT SymAccess::setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                     DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                     IUnknown* /*display*/) {
  TraceCtx ctx(__FILE__, "SymAccess::setSynchValOnline");
  clearOutputs(results, nullptr);
  if (textCount != nullptr) *textCount = 0;
  if (texts != nullptr) *texts = nullptr;
  // The access mode enters the header here, with the first call of a list; changing it later does
  // not affect a request already begun.
  const HRESULT begun = curr <= 1 ? beginRequest(Upp_DebVarService::kWrite, m_accessMode, kUppWriteSection) : S_OK;
  if (FAILED(begun)) return begun;
  if (m_pending == nullptr) return E_OUTOFMEMORY;
  // When the variable could not be added, appendWriteVar has already put the reason into pRet.
  if (!appendWriteVar(addr, values, pRet) || curr < currLast) return S_OK;
  std::unique_ptr<Upp_DebVarService> pending = std::move(m_pending);
  pending->write(*m_ydb->stream());
  m_ydb->CloseDataSection();
  const DWORD sent = m_ydb->transport()->SendSync(m_ydb->ydb());
  DWORD ret = 0;
  if (sent != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "setSynchValOnline failed: 0x%X", static_cast<unsigned>(sent));
    ret = kRetServiceFailed;
  } else {
    ret = writeReplyCode();
  }
  if (pRet != nullptr) *pRet = ret;
  // Codes above 0xFFFF are passed on as HRESULTs, smaller ones show only in pRet: 0x80004005 is
  // returned as it is, while 5 gives S_OK with kRetServiceFailed.
  return sent > 0xFFFF ? static_cast<HRESULT>(sent) : S_OK;
}

// Shared by the synchronous and asynchronous writes. False means nothing was appended and pRet
// holds the reason; on success pRet is left alone, so the caller has to set it.
bool SymAccess::appendWriteVar(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet) {
  DWORD ret = 0;
  Upp_DebVar var;
  if (!setTypAndValue(addr, values, true, var, ret) || ret != 0) {
    TraceCtx ctx(__FILE__, "SymAccess::appendWriteVar");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of write service: 0x%08X",
            static_cast<unsigned>(ret));
    if (pRet != nullptr) *pRet = ret != 0 ? ret : kRetServiceFailed;
    return false;
  }
  m_pending->appendVar(var);
  return true;
}

DWORD SymAccess::writeReplyCode() {
  m_ydb->GetDataSectionHdr(kUppWriteSection, true);
  Upp_DebVarService reply(Upp_DebVarService::kWrite);
  reply.read(*m_ydb->stream());
  DWORD ret = reply.serviceCode() == kCodeRefused ? kRetRefused : 0;
  // Goes through all elements so that each failed one is traced. A single failure is enough for
  // kRetServiceFailed, which then also replaces kRetRefused.
  for (const Gen_ExListElem* e = reply.vars().head(); e != nullptr; e = e->next()) {
    const auto& element = *static_cast<const Upp_DebVar*>(e);
    if (element.accessResult == Upp_DataVariant::kAccessed) continue;
    CRTErrorDecoder::mapUPPAccResultOnESError(static_cast<int>(element.accessResult));  // traces the reason
    ret = kRetServiceFailed;
  }
  return ret;
}

HRESULT SymAccess::setASynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD client,
                                      DWORD* jobID, DWORD* pRet, DWORD curr, DWORD currLast, const OnlTrigger* trigger) {
  // Checked before any output or pending request is touched, so a bad trigger leaves a list
  // gathered so far intact.
  if (!validTrigger(trigger)) return E_INVALIDARG;
  // Preset because several exits further on, also in sendAsynchWrite, return S_OK without setting
  // pRet; the caller then still sees a nonzero code.
  if (pRet != nullptr) *pRet = kRetCannotCarry;
  if (curr <= 1) {
    const HRESULT begun = beginRequest(Upp_DebVarService::kWrite, kWriteRequest, kUppWriteSection);
    if (FAILED(begun)) return begun;
    // A write once (a cyclic trigger without period), or one registered for its trigger.
    m_pending->setServiceCode(trigger != nullptr ? kCodeTriggeredWrite : kCodeAsynchWrite);
    setTrigger(m_pending->trigger, trigger, 0);
  }
  if (m_pending == nullptr) return E_OUTOFMEMORY;
  if (!appendWriteVar(addr, values, pRet)) return S_OK;
  if (curr < currLast) {
    // Gathered: a caller that stops at a nonzero result would otherwise never send the list.
    if (pRet != nullptr) *pRet = 0;
    return S_OK;
  }
  // The service code was chosen by the first call's trigger, but this flag follows the last
  // call's. The calls of one list must therefore all pass a trigger or all pass none.
  return sendAsynchWrite(client, trigger != nullptr, jobID, pRet);
}

HRESULT SymAccess::sendAsynchWrite(DWORD client, bool triggered, DWORD* jobID, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::sendAsynchWrite");
  const std::unique_ptr<Upp_DebVarService> pending = std::move(m_pending);
  pending->write(*m_ydb->stream());
  m_ydb->CloseDataSection();
  const DWORD sent = m_ydb->transport()->SendSync(m_ydb->ydb());
  if (sent != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "setASynchValOnline failed: 0x%X", static_cast<unsigned>(sent));
    return sent > 0xFFFF ? static_cast<HRESULT>(sent) : S_OK;
  }
  // The reply word of the registration is the job's number, cut to 16 bits. It is read before
  // createYDB below sets up the next container.
  DWORD runtimeJob = static_cast<WORD>(m_ydb->transport()->GetReplyWord());
  // A variable the device did not write is no job that could still report it.
  if (const DWORD refused = writeReplyCode(); refused != 0) {
    if (pRet != nullptr) *pRet = refused;
    return S_OK;
  }
  // A triggered write needs no start: its registration carries the trigger, and the job's
  // asynchronous service is only prepared.
  if (!triggered) {
    // The start telegram gets a container of its own, tied to the job by runtimeJob. If that
    // fails, pRet still holds the code preset by setASynchValOnline.
    if (!m_ydb->createYDB(kWriteRequest, kRequestWord, 0, runtimeJob, 0, kUppWriteSection) ||
        m_ydb->stream() == nullptr)
      return S_OK;
    Upp_DebVarService(Upp_DebVarService::kWrite).request(*m_ydb->stream(), kCodeStart);
    m_ydb->CloseDataSection();
  }
  // For a triggered write the container is still the one from the registration; otherwise it is
  // the start telegram built above.
  const DWORD started =
      m_ydb->transport()->SendASync(m_ydb->ydb(), client, 0, 0, kServiceAsynchWrite, &runtimeJob, triggered);
  if (started != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "start of the asynchronous write failed: 0x%X", static_cast<unsigned>(started));
    return started > 0xFFFF ? static_cast<HRESULT>(started) : S_OK;
  }
  // Filled only once the job is under way, from runtimeJob, which SendASync received by address.
  // On the failing paths jobID is not written.
  if (jobID != nullptr) *jobID = runtimeJob;
  if (pRet != nullptr) *pRet = 0;
  return S_OK;
}

HRESULT SymAccess::setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                         DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                         IUnknown* display) {
  const BYTE previous = m_accessMode;
  // The mode takes effect in the call that begins the request, where it becomes the header value;
  // calls with a higher curr only add to that request.
  m_accessMode = kAccessExclusive;
  // This is the result when an exception is caught, since the assignment in the try block is then
  // not reached.
  HRESULT hr = E_FAIL;
  try {
    hr = setSynchValOnline(addr, values, pRet, curr, currLast, results, textCount, texts, display);
  } catch (...) {
    TraceCtx ctx(__FILE__, "SymAccess::setSynchValOnlineExcl");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  // Reached after an exception too, because the handler swallows it; otherwise later plain writes
  // on this object would stay exclusive.
  m_accessMode = previous;
  return hr;
}
