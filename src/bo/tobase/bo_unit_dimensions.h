// BoUnitDimensions: the physical dimensions and units of one instance as the host asks for them
// (IMC_PhysDimUnits): display texts of unit rows, the units a dimension offers, the list of
// dimensions, and factor and offset between two units. A base of the instance class, whose
// COM methods forward here; it works on the unit table and on the instance data part given
// once by setUnitReference.
//
// Unit texts are string resources of the unit-text library: the text of unit row i has id i.
//
// Every query answers S_OK once it ran (failures in *result), E_POINTER for a null
// out-pointer, E_OUTOFMEMORY, or E_FAIL (no instance data, or an exception). Arrays handed out
// come from CoTaskMemAlloc and belong to the caller; the texts of getUnitStrings too.
//
// Thread rules: those of the instance; the object state brackets each query.
#pragma once

#include "bo/boframe/glob_state_manager.h"
#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "platform/bstr.h"
#include "platform/types.h"

class BaseObjectInstance;

// Result words of the unit queries.
inline constexpr DWORD UD_STATE_ERROR = 0xBE13000E;
inline constexpr DWORD UD_EMPTY_TEXT = 0xBE13001E;
inline constexpr DWORD UD_BAD_INDEX = 0xBE130023;
inline constexpr DWORD UD_NOT_A_UNIT = 0xBE130024;
inline constexpr DWORD UD_DIMENSION_MISMATCH = 0xBE130026;
inline constexpr DWORD UD_NO_LIBRARY = 0xBE13FFFF;

class BoUnitDimensions : public virtual CContextHolder, public virtual CGlobStateManager {
 public:
  virtual ~BoUnitDimensions() = default;

  // One text per index (count out = count; a count below 0 asks for none); a negative index or
  // an empty text sets UD_EMPTY_TEXT, a missing library UD_NO_LIBRARY. Indices must be there
  // for any count but 0 (E_POINTER).
  HRESULT getUnitStrings(LONG count, const LONG* indices, LONG* countOut, BSTR** texts, DWORD* result);
  // The unit rows of dimension physGr (UD_BAD_INDEX at or above the type's unit table size).
  HRESULT getPossibleUnits(LONG physGr, LONG* count, LONG** units, DWORD* result);
  // The dimension rows the type uses.
  HRESULT getPossiblePhysDimensions(LONG* count, LONG** dims, DWORD* result);
  // factor := to.factor / from.factor, offset := to.offset - from.offset.
  HRESULT getConversionFactor(LONG from, LONG to, double* factor, double* offset, DWORD* result);
  // Sets the instance data part once; false (traced) when one is set and base is not null.
  // Null clears it.
  bool setUnitReference(BaseObjectInstance* base);

  BaseObjectInstance* getUnitReference() const { return m_pUnitBase; }

  // The unit text of a row of the resource library, whole: while a text fills the buffer it is
  // loaded again into one twice as big, and the larger size stays in bufferSize for the later
  // rows of a call. Null for a missing or empty text.
  static BSTR loadUnitText(HINSTANCE library, LONG row, int& bufferSize);

 private:
  // The instance data part with units loaded, or null after "m_pUnitBase is invalid".
  BaseObjectInstance* unitBase(TraceCtx& ctx);
  // Runs query under action GA_Use; UD_STATE_ERROR when the state refuses it.
  template <class F>
  void inState(TraceCtx& ctx, DWORD* result, F&& query);
  // The unit table size of the type, limited to the table's.
  LONG unitCount(BaseObjectInstance& base);

  BaseObjectInstance* m_pUnitBase = nullptr;
};
