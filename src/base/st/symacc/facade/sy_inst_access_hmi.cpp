// The instance facade's set-up of a table before HMI addresses are built: the object's logical
// address as the table's address context, and whether the device takes STRING addresses.
#include <cctype>
#include <string_view>

#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/facade/sy_inst_access.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "platform/com_ptr.h"
#include "platform/combstr.h"

namespace {

// The device type's attribute that tells whether its HMI takes STRING addresses.
constexpr const char* kBubStringAttribute = "BI_SUPPORTS_BUBSTRINGS";
// A table whose addresses follow the drive variable service is never asked about strings.
constexpr LONG kTableModeIVar = 2;

// The comparison ignores case but not length: "yes" and "Yes" pass, while "YES " with a trailing
// blank, "Y" and a null BSTR all give false.
bool isYes(const BSTR value) {
  if (value == nullptr) return false;
  constexpr std::string_view kYes = "YES";
  const std::u16string_view text(value);
  if (text.size() != kYes.size()) return false;
  for (size_t i = 0; i < kYes.size(); ++i) {
    // The range test must come before toupper, which is defined only for values that fit an
    // unsigned char (and EOF); a wider UTF-16 unit ends the comparison first.
    if (text[i] > 0x7F || std::toupper(static_cast<int>(text[i])) != kYes[i]) return false;
  }
  return true;
}

}  // namespace

// Gets the object's ID from its identity interface and asks the project data for the address
// stored under that ID. The address parameter is written only on success; a context without
// IMC_PmObjectData gives kRetSymBase, and a missing identity or a failed getID gives
// kHostCallFailed.
DWORD SymbolAccessBase::objectLogAddr(TraceCtx& ctx, CLogAddr& address) {
  CComPtr<IMC_PmObjectData> objectData = CComQIPtr<IMC_PmObjectData>(hostContext());
  if (!objectData) return kRetSymBase;
  CComPtr<IMC_Ident> ident = objectIdent();
  GUID id{};
  // getID has no result word of its own, so a constant zero stands in for it in the hostCall.
  const DWORD noResult = 0;
  if (!ident || hostCall(ctx, __LINE__, "getID(&objID)", noResult, [&] { return ident->getID(&id); }) != 0)
    return kHostCallFailed;
  DWORD logAddr = 0, ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIOD->getInstAddrByID(objID, &logAddr, &dwRet)", ret,
                                  [&] { return objectData->getInstAddrByID(id, &logAddr, &ret); }))
    return code;
  // The low word becomes the first part and the high word the second. For example, 0x0003012C is
  // stored as 300 and 3. The shift works on an unsigned DWORD, so both parts lie between 0 and
  // 65535.
  address.set(static_cast<LONG>(logAddr & 0xFFFF), static_cast<LONG>(logAddr >> 16));
  return 0;
}

// Fetches the address before the table, so an object without an address fails with that code even
// when the table number is wrong too. The branches below are tried in order and the first match
// wins; a table that matches none of them gets no address, but still goes on to the STRING
// question.
DWORD SymbolAccessBase::setAddressAndContext(LONG stabNo) {
  TraceCtx ctx(kSymSource, "SymbolAccessBase::setAddressAndContext");
  CLogAddr address;
  if (const DWORD code = objectLogAddr(ctx, address)) return code;
  SyStSymbTable* table = getStab(stabNo);
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting stab %u", static_cast<unsigned>(stabNo));
    return kRetSymBase;
  }
  // The table's addressing variant decides who keeps the address.
  if (table->isAddressContext()) {
    setObjLogAddr(address);
  } else if (table->isZeroAddressContext()) {
    logAddrNotify();
  } else if (table->isHmiContext()) {
    // Here the table itself keeps a context word, and it takes just the second part of the
    // address: with 0x0003012C that is 3.
    table->setContextWord(static_cast<USHORT>(address.getSecond()));
  } else if (table->getTableMode() != 0) {
    logAddrNotifyEx(&address);
  }
  return setStringHmiSupport(stabNo);
}

// m_bubStrings remembers the device's answer for the facade: NotAsked leads to the question, Asked
// counts as "no", Supported as "yes". The first call settles the state, and later calls reuse it
// for further tables without going to the host again.
DWORD SymbolAccessBase::setStringHmiSupport(LONG stabNo) {
  TraceCtx ctx(kSymSource, "SymbolAccessBase::setStringHmiSupport");
  SyStSymbTable* table = getStab(stabNo);
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting stab %u", static_cast<unsigned>(stabNo));
    return kRetSymBase;
  }
  if (m_bubStrings == BubStrings::NotAsked) {
    // Asked is set before the early return and before the host call, so each way out of this block
    // leaves a settled state, with "no" as the default.
    m_bubStrings = BubStrings::Asked;
    if (table->isBubStringDecided()) return 0;
    // Both conditions must hold: no mode bit set in the table's flags, and a table mode other than
    // 2. A table that fails either is decided below with the default "no".
    const bool askable = (table->getFlags() & StSymbTable::kFlagModeMask) == 0 &&
                         table->getTableMode() != kTableModeIVar;
    if (askable) m_bubStrings = askBubStringSupport(ctx);
  }
  // A decision the table already carries is kept; this fills in just a missing one.
  if (!table->isBubStringDecided()) table->decideBubStrings(m_bubStrings == BubStrings::Supported);
  return 0;
}

// A failure is no error: the device is taken to refuse STRING addresses.
SymbolAccessBase::BubStrings SymbolAccessBase::askBubStringSupport(TraceCtx& ctx) {
  // The type ID is found through the device that owns this symbol access, and the attribute is
  // then looked up by that type ID. The accessor is an output that getDevIdentIF demands and is
  // not used further here.
  CComPtr<IMC_InstallationDetails> details = CComQIPtr<IMC_InstallationDetails>(hostContext());
  CComPtr<IMC_Ident> device;
  CComPtr<IMC_PmObjectAccessor> accessor;
  GUID typeId{};
  // The tests are chained so that each step runs only after the one before it succeeded: the
  // device is used after getDevIdentIF has returned 0, and typeId is read only once getTypeId has
  // filled it.
  if (!details ||
      CSyDecodeHelper::getDevIdentIF(static_cast<IMC_Symbol*>(this), hostContext(), device, accessor) != 0 ||
      !device || FAILED(device->getTypeId(&typeId)))
    return BubStrings::Asked;
  CComBSTR name(kBubStringAttribute);
  CComBSTR value;
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__,
               "spIInstDet->getAttributeByTypeID(esTypeId, _bstr_t(\"BI_SUPPORTS_BUBSTRINGS\"), &bstrBubAttrib, "
               "&dwTemp)",
               ret, [&] { return details->getAttributeByTypeID(typeId, name, &value, &ret); }) != 0) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "Bub-Attribute not available!!; Default assumed!");
    return BubStrings::Asked;
  }
  // An attribute that is present but empty, or holds anything other than "YES", ends as Asked, the
  // same state a failed lookup gives, so the caller needs no third case.
  return isYes(value.m_str) ? BubStrings::Supported : BubStrings::Asked;
}
