// The instance's support of the host's project comparison: specific comparison stamps (not
// supported) and the version entries of the object with their data and online stamps.
#include <array>
#include <cstring>

#include "bo/bo/to_instance.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "co/version_stamp.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/taskmem.h"

namespace {

// The contents whose container versions are recalculated first.
constexpr DWORD kCmpContents =
    ESDataContents_Configuration | ESDataContents_Unit | ESDataContents_SysVar | ESDataContents_CfgVar;
// Stamp kinds: the data or structure signature of the online data.
constexpr DWORD kStampData = VF_DATA | VF_ONLINE | VF_SIGNATURE;      // 0x90000001
constexpr DWORD kStampStruct = VF_STRUCT | VF_ONLINE | VF_SIGNATURE;  // 0x90000002
// Both flags of PmStateFlags together: the object is loaded to the device.
constexpr DWORD kPmLoaded = 0x2 | 0x4;

// One version entry: where its stamp comes from, its name, and how a failure is traced.
struct EntrySource {
  DWORD contents;
  DWORD kind;
  const char* name;
  // A format string for traceAt that takes the HRESULT, its text and the return code, in this
  // order. A new row must keep these three conversions, since getVersionEntries passes the same
  // arguments for each row.
  const char* call;
};
// The row order is the order of the entries the caller receives. SysVar has two rows, one for the
// structure and one for the data, so four contents give up to five entries. The contents of a new
// row belong in kCmpContents too, or its version would be read without being recalculated first.
constexpr std::array<EntrySource, 5> kEntrySources{{
    {ESDataContents_Configuration, kStampData, "SIGNATURE_OBJ:Header",
     "error calling getContainerVersion(ESProtectObject, ESDataContents_Configuration, ESDataStamp_Data | "
     "ESDataStamp_Online | ESDataStamp_Signature, &gSigHeader, &dwRet) hr = 0x%X (%s), ret=0x%X"},
    {ESDataContents_Unit, kStampData, "SIGNATURE_OBJ:Units",
     "error calling getContainerVersion(ESProtectObject, ESDataContents_Unit, ESDataStamp_Data | "
     "ESDataStamp_Online | ESDataStamp_Signature, &gSigUnits, &dwRet) hr = 0x%X (%s), ret=0x%X"},
    {ESDataContents_SysVar, kStampStruct, "SIGNATURE_OBJ:StructLoadValues",
     "error calling getContainerVersion(ESProtectObject, ESDataContents_SysVar, ESDataStamp_Struct | "
     "ESDataStamp_Online | ESDataStamp_Signature, &gSigStruct, &dwRet) hr = 0x%X (%s), ret=0x%X"},
    {ESDataContents_SysVar, kStampData, "SIGNATURE_OBJ:LoadValues",
     "error calling getContainerVersion(ESProtectObject, ESDataContents_SysVar, ESDataStamp_Data | "
     "ESDataStamp_Online | ESDataStamp_Signature, &gSigValues, &dwRet) hr = 0x%X (%s), ret=0x%X"},
    {ESDataContents_CfgVar, kStampData, "SIGNATURE_OBJ:KonfigValues",
     "error calling getContainerVersion(ESProtectObject, ESDataContents_CfgVar, ESDataStamp_Data | "
     "ESDataStamp_Online | ESDataStamp_Signature, &gSigCfgValues, &dwRet) hr = 0x%X (%s), ret=0x%X"},
}};

// Copies the text with its terminating null, so "abc" takes 4 bytes. Returns null when the
// allocation fails; otherwise the receiver frees the copy with CoTaskMemFree.
LPSTR taskMemText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(CoTaskMemAlloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// An array of entries in task memory; on failure everything allocated is freed.
class EntryArray {
 public:
  // The caller must add at most count entries, as the capacity is not kept. The elements stay raw
  // memory until add fills them, which is why the destructor goes by m_filled.
  explicit EntryArray(size_t count)
      : m_entries(static_cast<ESVersionEntry*>(CoTaskMemAlloc(count * sizeof(ESVersionEntry)))) {}
  ~EntryArray() {
    if (m_entries == nullptr) return;
    for (size_t i = 0; i < m_filled; ++i) CoTaskMemFree(m_entries[i].name);
    CoTaskMemFree(m_entries);
  }
  EntryArray(const EntryArray&) = delete;
  EntryArray& operator=(const EntryArray&) = delete;

  bool valid() const { return m_entries != nullptr; }
  bool add(const char* name, const QVX_VersionStamp& data, const QVX_VersionStamp& online) {
    // The name is copied before a slot is taken, so a failed allocation leaves m_filled as it was
    // and the destructor frees just the finished entries.
    LPSTR copy = taskMemText(name);
    if (copy == nullptr) return false;
    m_entries[m_filled++] = ESVersionEntry{copy, data, online};
    return true;
  }
  // Passes the array and its names to the caller. The destructor then finds a null pointer and
  // frees nothing.
  ESVersionEntry* release() {
    m_filled = 0;
    return std::exchange(m_entries, nullptr);
  }

 private:
  ESVersionEntry* m_entries;
  size_t m_filled = 0;
};

}  // namespace

// The answer is in *pdwRet while the lambda returns S_OK: kTOState when GA_Use is not allowed,
// otherwise kTONotSupported.
HRESULT CTOInstance::specificCmpStamp(const char* fn, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) {
  return comFrame(this, {.function = fn, .result = pdwRet, .outputs = {pStamp1, pStamp2}}, [&](TraceCtx& ctx) {
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error!");
      *pdwRet = kTOState;
      return S_OK;
    }
    *pdwRet = kTONotSupported;
    return S_OK;
  });
}

STDMETHODIMP CTOInstance::getSpecificCmpStamp(DWORD /*dwInput*/, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) {
  return specificCmpStamp("CTOInstance::getSpecificCmpStamp", pStamp1, pStamp2, pdwRet);
}

STDMETHODIMP CTOInstance::getSpecificCmpStampByObjID(GUID /*objIdent*/, GUID* pStamp1, GUID* pStamp2,
                                                     DWORD* pdwRet) {
  return specificCmpStamp("CTOInstance::getSpecificCmpStampByObjID", pStamp1, pStamp2, pdwRet);
}

// A missing interface or a failed query counts as not loaded. The caller then still returns the
// entries, with g_stampNull as their online stamp.
bool CTOInstance::loadedToDevice(TraceCtx& ctx) {
  CComQIPtr<IMC_PmObjectData> spIObjData(getIContext());
  if (!spIObjData) return false;
  DWORD dwFlg = 0;
  DWORD dwRet = 0;
  const HRESULT hr = spIObjData->getFlagsByID(getObjectID(), PmStateFlags, &dwFlg, &dwRet);
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIObjData->getFlagsByID(getObjectID()(),PmStateFlags,&dwFlg,&dwRet) hr = 0x%X (%s), "
            "ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
    return false;
  }
  // Comparing with the whole mask demands both bits: 0x6 and 0x7 give true, 0x2 or 0x4 alone gives
  // false.
  return (dwFlg & kPmLoaded) == kPmLoaded;
}

STDMETHODIMP CTOInstance::getVersionEntries(DWORD* pdwCount, ESVersionEntry** ppEntries, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CTOInstance::getVersionEntries", .result = pdwRet, .outputs = {pdwCount, ppEntries}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error!");
      *pdwRet = kTOState;
      return S_OK;
    }
    *pdwRet = kTOInternal;
    // The calls below report into this local, so the kTOInternal set above stays in *pdwRet for
    // the E_FAIL returns.
    DWORD dwRet = 0;
    HRESULT hr = calculateContainerVersion(ESProtectObject, kCmpContents, &dwRet);
    if (FAILED(hr) || dwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__,
              "error calling calculateContainerVersion(ESProtectObject, ESDataContents_Configuration|"
              "ESDataContents_Unit|ESDataContents_CfgVar|ESDataContents_SysVar,&dwRet) hr = 0x%X (%s), ret=0x%X",
              static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
      *pdwRet = kTONotSupported;
      return S_OK;
    }
    std::array<QVX_VersionStamp, kEntrySources.size()> stamps{};
    size_t present = 0;
    for (size_t i = 0; i < kEntrySources.size(); ++i) {
      const EntrySource& source = kEntrySources[i];
      hr = getContainerVersion(ESProtectObject, source.contents, source.kind, &stamps[i], &dwRet);
      if (FAILED(hr) || dwRet != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, source.call, static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
        // A failed read does not end the call. Whatever it left in the slot is overwritten, and
        // the loop goes on with the next row.
        stamps[i] = g_stampNull;
      }
      // Counts with the same GUID test by which the filling loop skips rows, so the array size and
      // the number of adds agree: with rows 0, 1 and 4 set, present is 3 and add runs three times.
      if (stamps[i].guid != GUID{}) ++present;
    }
    if (present == 0) {
      *pdwRet = kTONotSupported;
      return S_OK;
    }
    const bool loaded = loadedToDevice(ctx);
    EntryArray entries(present);
    if (!entries.valid()) return E_FAIL;
    for (size_t i = 0; i < kEntrySources.size(); ++i) {
      if (stamps[i].guid == GUID{}) continue;
      // A loaded object gets its data stamp as the online stamp too. If a name cannot be
      // allocated, the destructor of entries frees what was added, and neither output has been
      // written yet.
      if (!entries.add(kEntrySources[i].name, stamps[i], loaded ? stamps[i] : g_stampNull)) return E_FAIL;
    }
    *ppEntries = entries.release();
    *pdwCount = static_cast<DWORD>(present);
    *pdwRet = 0;
    return S_OK;
  });
}
