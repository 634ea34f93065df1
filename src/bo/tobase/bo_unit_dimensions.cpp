/*
 * Answers the host's unit queries from the unit table and the instance data part. Each query body
 * runs in comFrame and does its work through inState, which brackets it with the object state's
 * GA_Use action. The text and list queries first pass unitBase, so they need setUnitReference
 * called beforehand; getConversionFactor reads the unit table alone and works without it. Failures
 * found while a query runs go into the result word and leave the HRESULT at S_OK, except a failed
 * array allocation, which becomes E_OUTOFMEMORY.
 */
#include "bo/tobase/bo_unit_dimensions.h"

#include <algorithm>
#include <list>
#include <vector>

#include "bo/boframe/frame/frame_codes.h"
#include "bo/tobase/base_object_instance.h"
#include "bo/unitdim/unit_table.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/resource.h"
#include "platform/taskmem.h"

namespace {

// The unit data the queries need loaded: configuration and units.
constexpr DWORD kUnitLoadFlags = 0x71;
constexpr int kFirstTextBuffer = 256;

// A task-memory copy of the list; false when it cannot be allocated.
bool handOut(const std::list<LONG>& values, LONG* count, LONG** array) {
  // An empty list counts as success and leaves count and array as the caller had them, so a false
  // return means just one thing, a failed allocation.
  if (values.empty()) return true;
  auto* copy = static_cast<LONG*>(CoTaskMemAlloc(values.size() * sizeof(LONG)));
  if (copy == nullptr) return false;
  std::copy(values.begin(), values.end(), copy);
  *array = copy;
  *count = static_cast<LONG>(values.size());
  return true;
}

}  // namespace

// The pointer is borrowed: nothing here deletes it. Changing to another instance takes two calls,
// null first and then the new one; even the pointer already held is refused while one is set.
bool BoUnitDimensions::setUnitReference(BaseObjectInstance* base) {
  if (m_pUnitBase != nullptr && base != nullptr) {
    TraceCtx ctx(__FILE__, "BoUnitDimensions::setUnitReference");
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pUnitBase already set");
    return false;
  }
  m_pUnitBase = base;
  return true;
}

// The load is requested on every query, and a load that fails is treated like a missing reference.
// Callers turn the null into E_FAIL before the state is asked.
BaseObjectInstance* BoUnitDimensions::unitBase(TraceCtx& ctx) {
  if (m_pUnitBase == nullptr || m_pUnitBase->loadData(kUnitLoadFlags, 0, static_cast<IStorage*>(nullptr)) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pUnitBase is invalid");
    return nullptr;
  }
  return m_pUnitBase;
}

// The query runs synchronously, so its lambda may capture the caller's locals by reference.
// doAction follows even when the query recorded a failure, but not when canDo refused; the
// caller's hr then keeps its S_OK.
template <class F>
void BoUnitDimensions::inState(TraceCtx& ctx, DWORD* result, F&& query) {
  if (!canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    *result = UD_STATE_ERROR;
    return;
  }
  query();
  doAction(GA_Use);
}

// The smaller size wins, so a type reporting more rows than the table has cannot push an index
// past its end.
LONG BoUnitDimensions::unitCount(BaseObjectInstance& base) { return std::min(base.getUnitSize(), kUnitTableSize); }

// bufferSize counts characters with the terminator and must be at least 1 on entry, since
// LoadStringW treats a size of 0 as a request for a pointer to the resource.
BSTR BoUnitDimensions::loadUnitText(HINSTANCE library, LONG row, int& bufferSize) {
  std::vector<WCHAR> buffer;
  int length = 0;
  for (;;) {
    buffer.assign(static_cast<size_t>(bufferSize), u'\0');
    length = LoadStringW(library, static_cast<UINT>(row), buffer.data(), bufferSize);
    // LoadStringW cuts silently and returns the length without the terminator, so a full buffer is
    // the one sign of a cut. With 256, a result of 255 is loaded again at 512, even if the text
    // was exactly that long; 254 ends the loop.
    if (length + 1 != bufferSize) break;
    bufferSize *= 2;  // cut: the larger buffer stays for the later indices of the call
  }
  return length > 0 ? SysAllocStringLen(buffer.data(), static_cast<UINT>(length)) : nullptr;
}

HRESULT BoUnitDimensions::getUnitStrings(LONG count, const LONG* indices, LONG* countOut, BSTR** texts,
                                         DWORD* result) {
  return comFrame(this,
                  {.function = "BoUnitDimensions::getUnitStrings",
                   .result = result,
                   .outputs = {countOut, texts},
                   .inputs = {{indices, count != 0}}},
                  [&](TraceCtx& ctx) -> HRESULT {
    BaseObjectInstance* base = unitBase(ctx);
    if (base == nullptr) return E_FAIL;
    HRESULT hr = S_OK;
    inState(ctx, result, [&] {
      const LONG n = unitCount(*base);
      // A count below 0 asks for nothing: the answer counts the texts given, never more.
      const LONG wanted = std::max<LONG>(count, 0);
      *countOut = wanted;
      if (wanted == 0) return;
      // One pointer per text: a BSTR is as wide as a pointer here.
      auto* array = static_cast<BSTR*>(CoTaskMemAlloc(static_cast<size_t>(wanted) * sizeof(BSTR)));
      if (array == nullptr) {
        *countOut = 0;
        hr = E_OUTOFMEMORY;
        return;
      }
      int bufferSize = kFirstTextBuffer;
      for (LONG i = 0; i < wanted; ++i) {
        // Set before any check, because CoTaskMemAlloc does not clear memory and the caller must
        // find a valid BSTR or null in each slot.
        array[i] = nullptr;
        const LONG row = indices[i];
        if (row >= 0 && row < n) {
          HINSTANCE library = base->getUnitResInst();
          if (library == nullptr) {
            traceAt(ctx, TRACE_ERROR, __LINE__, "no Dll-Handle");
            *result = UD_NO_LIBRARY;
            // Skips the length test below, which would replace UD_NO_LIBRARY with UD_EMPTY_TEXT
            // for this row.
            continue;
          }
          array[i] = loadUnitText(library, row, bufferSize);
        }
        // SysStringLen gives 0 for null, so an index outside 0 to n-1 ends here as well as a
        // missing text. The loop goes on, so the other texts are still delivered and the word
        // tells of the last failing row.
        if (SysStringLen(array[i]) == 0) *result = UD_EMPTY_TEXT;
      }
      *texts = array;
    });
    return hr;
  });
}

HRESULT BoUnitDimensions::getPossibleUnits(LONG physGr, LONG* count, LONG** units, DWORD* result) {
  return comFrame(this,
                  {.function = "BoUnitDimensions::getPossibleUnits", .result = result, .outputs = {count, units}},
                  [&](TraceCtx& ctx) -> HRESULT {
    BaseObjectInstance* base = unitBase(ctx);
    if (base == nullptr) return E_FAIL;
    if (physGr >= unitCount(*base)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "bad index");
      *result = UD_BAD_INDEX;
      return S_OK;
    }
    HRESULT hr = S_OK;
    inState(ctx, result, [&] {
      std::list<LONG> list;
      // The qualified name picks this base's implementation and bypasses virtual dispatch.
      const LONG code = base->CBOFrameInstVarCont::getPossibleUnits(physGr, list);
      if (code != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't get units");
        *result = frameResult(static_cast<DWORD>(code));
        return;
      }
      if (!handOut(list, count, units)) hr = E_OUTOFMEMORY;
    });
    return hr;
  });
}

HRESULT BoUnitDimensions::getPossiblePhysDimensions(LONG* count, LONG** dims, DWORD* result) {
  return comFrame(this,
                  {.function = "BoUnitDimensions::getPossiblePhysDimensions",
                   .result = result,
                   .outputs = {count, dims}},
                  [&](TraceCtx& ctx) -> HRESULT {
    BaseObjectInstance* base = unitBase(ctx);
    if (base == nullptr) return E_FAIL;
    HRESULT hr = S_OK;
    inState(ctx, result, [&] {
      std::list<LONG> list;
      const LONG code = base->CBOFrameInstVarCont::getPhysDims(list);
      if (code != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't get units");
        *result = frameResult(static_cast<DWORD>(code));
        return;
      }
      if (!handOut(list, count, dims)) hr = E_OUTOFMEMORY;
    });
    return hr;
  });
}

HRESULT BoUnitDimensions::getConversionFactor(LONG from, LONG to, double* factor, double* offset, DWORD* result) {
  return comFrame(this,
                  {.function = "BoUnitDimensions::getConversionFactor", .result = result, .outputs = {factor, offset}},
                  [&](TraceCtx& ctx) -> HRESULT {
    inState(ctx, result, [&] {
      // Example: from a row with factor 1 and offset -273.15 to one with factor 5/9 and offset
      // -459.67, factor is 5/9 and offset is -459.67 + 273.15 * 1.8 = 32, so 100 becomes 100 /
      // (5/9) + 32 = 212.
      const UnitTableEntry* source = findUnitRow(from);
      const UnitTableEntry* target = findUnitRow(to);
      if (source == nullptr || target == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "bad index");
        *result = UD_BAD_INDEX;
      } else if (source->physDim != target->physDim) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "physical dimension mismatch");
        *result = UD_DIMENSION_MISMATCH;
      } else if (!isUnitRow(from) || !isUnitRow(to)) {
        // Heading rows and row 0 are in the table but carry no usable factor; letting them through
        // would divide by 0 below.
        traceAt(ctx, TRACE_ERROR, __LINE__, "not a unit");
        *result = UD_NOT_A_UNIT;
      } else {
        // value(to) = value(from) / factor + offset, the unit rule of the table. The plain
        // difference of the offsets holds only for rows of equal factor (K and °C), not for °F.
        *factor = target->factor / source->factor;
        *offset = target->offset - source->offset / *factor;
      }
    });
    return S_OK;
  });
}
