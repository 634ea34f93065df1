/*
 * Keeps the per-instance state of a frame object's variables: current configuration, version
 * stamps and symbol table. Questions about symbols, texts and units are forwarded to the type's
 * container, mostly together with m_currentCfg, so the same address can answer differently after
 * setConfiguration. Changing the configuration or the units renews their stamps and then those of
 * the system variables. Uploaded values travel from readDefVal through applyUploadRecord to
 * setActVal. The symbol table is either the instance's own or one shared read-only, and the own
 * one takes precedence.
 */
#include "bo/boframe/frame_inst_var_cont.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "bo/boframe/units_section.h"
#include "bo/boframe/var_value_tables.h"
#include "co/tools/co_crypthash.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kNoType = "m_pBOFrameTypeVarCont is invalid";
// Both halves of the logical address unset (-1).
constexpr DWORD kUnsetLogicalAddress = 0xFFFFFFFF;

// Stores an uploaded raw value by its record code; false for codes without a 32-bit or
// floating form, or when the value's type refuses it.
bool storeRaw(StStdConstantVal& value, const FsSecDataValue& record, DWORD code) {
  // This test has no lower bound, so every code up to FS_DATA_LONG_LAST is read as signed. The
  // chain relies on the unsigned, float and double codes lying above it.
  if (code <= FS_DATA_LONG_LAST) return value.setIntValue(record.getLong());
  if (code >= FS_DATA_ULONG_FIRST && code <= FS_DATA_ULONG_LAST) return value.setUIntValue(record.getULong());
  if (code == FS_DATA_FLOAT) return value.setRealValue(record.getFloat());
  if (code == FS_DATA_DOUBLE) return value.setLRealValue(record.getDouble());
  return false;
}

}  // namespace

// The type container may be null: the methods check it before use. All three kinds start as both
// changed and modified, as if each had just been edited.
CBOFrameInstVarCont::CBOFrameInstVarCont(CBOFrameTypeVarCont* typeVarCont) : m_pBOFrameTypeVarCont(typeVarCont) {
  for (CVersionStamp* stamp : {&m_cfgVersion, &m_cfgSignature, &m_unitVersion, &m_unitSignature,
                               &m_sysVarOfflineVersion, &m_sysVarOnlineDataVersion, &m_sysVarOnlineDataSignature,
                               &m_sysVarOnlineStructVersion})
    stamp->renew();
  m_changedKinds = KIND_CFG | KIND_UNITS | KIND_SYSVAR;
  m_modifyFlags = KIND_CFG | KIND_UNITS | KIND_SYSVAR;
}

CBOFrameInstVarCont::~CBOFrameInstVarCont() = default;

void CBOFrameInstVarCont::traceObj(int level, int line, const char* function, const char* format, ...) const {
  // The context carries the caller's name, so a message appears under the method that met the
  // problem and not under this helper. The arguments must match format, as they are passed on as a
  // va_list.
  TraceCtx ctx(__FILE__, function);
  String name;
  // The name walks the host's project; a message the trace does not write never shows it.
  if (getTraceClient().isTraceReleased(level)) getObjName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

// Gives null after tracing when there is no type container. Each caller then answers with its own
// neutral value, such as false, 0, -1, an empty string or BO_VC_MISSING.
CBOFrameTypeVarCont* CBOFrameInstVarCont::requireType(const char* function) const {
  if (m_pBOFrameTypeVarCont == nullptr) traceObj(TRACE_ERROR, __LINE__, function, kNoType);
  return m_pBOFrameTypeVarCont;
}

// ---- symbol access ----

StConstantVal* CBOFrameInstVarCont::getActVal(LONG adr, bool& flag) {
  // Cleared whether or not a value exists, so flag says nothing about success; test the returned
  // pointer instead.
  flag = false;
  return getActStdVal(adr);
}

// These three overloads answer null for a locked address without a trace. The overloads with an
// explicit cfg do not ask isLockedEntry, and they trace a value that is not found.
StConstantValPtr CBOFrameInstVarCont::getMinVal(LONG adr) {
  return isLockedEntry(adr) ? nullptr : getMinVal(adr, m_currentCfg);
}
StConstantValPtr CBOFrameInstVarCont::getStdVal(LONG adr) {
  return isLockedEntry(adr) ? nullptr : getStdVal(adr, m_currentCfg);
}
StConstantValPtr CBOFrameInstVarCont::getMaxVal(LONG adr) {
  return isLockedEntry(adr) ? nullptr : getMaxVal(adr, m_currentCfg);
}

StConstantValPtr CBOFrameInstVarCont::getMinVal(LONG adr, ULONG cfg) {
  return typeValue(adr, cfg, "CBOFrameInstVarCont::getMinVal", &CBOFrameTypeVarCont::getMinVal);
}
StConstantValPtr CBOFrameInstVarCont::getStdVal(LONG adr, ULONG cfg) {
  return typeValue(adr, cfg, "CBOFrameInstVarCont::getStdVal", &CBOFrameTypeVarCont::getStdVal);
}
StConstantValPtr CBOFrameInstVarCont::getMaxVal(LONG adr, ULONG cfg) {
  return typeValue(adr, cfg, "CBOFrameInstVarCont::getMaxVal", &CBOFrameTypeVarCont::getMaxVal);
}

// Shared body of the three limit and default getters, which differ only in the member function
// they pass. A missing type container is treated like a missing value and gives the same trace, so
// requireType is not used.
StConstantValPtr CBOFrameInstVarCont::typeValue(LONG adr, ULONG cfg, const char* function,
                                                StStdConstantVal* (CBOFrameTypeVarCont::*getter)(LONG, ULONG) const) {
  const StStdConstantVal* value = m_pBOFrameTypeVarCont ? (m_pBOFrameTypeVarCont->*getter)(adr, cfg) : nullptr;
  if (value == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, "no Value found for Adr(0x%08X)", static_cast<DWORD>(adr));
    return nullptr;
  }
  // Type values are kept in the type's unit; the instance shows them in its current one.
  return convertVal(adr, *value, true, false, cfg);
}

bool CBOFrameInstVarCont::getText(const String& typeName, String& text) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getText");
  return type != nullptr && type->getText(typeName, m_currentCfg, text);
}

bool CBOFrameInstVarCont::getText(LONG adr, String& text) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getText");
  return type != nullptr && type->getText(adr, m_currentCfg, text);
}

LONG CBOFrameInstVarCont::getDefaultUnit(LONG physGr) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getDefaultUnit");
  return type != nullptr ? type->getDefaultUnit(physGr) : -1;
}

bool CBOFrameInstVarCont::isBitField(LONG adr) {
  // The lock test comes before requireType, so a locked address is answered quietly even when
  // there is no type container.
  if (isLockedEntry(adr)) return false;
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::isBitField");
  return type != nullptr && type->isBitField(adr, m_currentCfg);
}

LONG CBOFrameInstVarCont::getBitEntries(LONG adr, std::list<BitEntryText>& entries) {
  // Returns with entries untouched, so what the list held before the call is still in it.
  if (isLockedEntry(adr)) return 0;
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getBitEntries");
  return type != nullptr ? type->getBitEntries(adr, m_currentCfg, entries) : 0;
}

String CBOFrameInstVarCont::loadResString(LONG id) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::loadResString");
  return type != nullptr ? type->loadResString(id) : String();
}

StConstantValPtr CBOFrameInstVarCont::getZeroVal(LONG adr) {
  if (isLockedEntry(adr)) return nullptr;
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getZeroVal");
  // The explicit StConstantValPtr gives both arms of the conditional a common type; the caller
  // owns the result.
  return type != nullptr ? StConstantValPtr(type->getZeroVal(adr, m_currentCfg)) : nullptr;
}

StConstantValPtr CBOFrameInstVarCont::getAllOnesVal(LONG adr) {
  if (isLockedEntry(adr)) return nullptr;
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getAllOnesVal");
  return type != nullptr ? StConstantValPtr(type->getAllOnesVal(adr, m_currentCfg)) : nullptr;
}

LONG CBOFrameInstVarCont::getVarHookByAdr(LONG adr) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getVarHookByAdr");
  return type != nullptr ? type->getVarHookByAdr(adr, m_currentCfg) : 0;
}
LONG CBOFrameInstVarCont::getVarHookByAdr2(LONG adr) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getVarHookByAdr2");
  return type != nullptr ? type->getVarHookByAdr2(adr, m_currentCfg) : 0;
}
LONG CBOFrameInstVarCont::getVarHookById(LONG id) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getVarHookById");
  return type != nullptr ? type->getVarHookById(id) : 0;
}
String CBOFrameInstVarCont::getEmptyText() {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getEmptyText");
  return type != nullptr ? type->getEmptyText() : String();
}

VarExt* CBOFrameInstVarCont::getVarExt(LONG adr) {
  if (isLockedEntry(adr)) return nullptr;
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getVarExt");
  return type != nullptr ? type->getVarExt(adr, m_currentCfg) : nullptr;
}

LONG CBOFrameInstVarCont::findAddrByAttr(const AttrQuery& query, std::list<LONG>& addresses, DWORD control) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::findAddrByAttr");
  if (type == nullptr) return 0;
  type->findAddrByAttr(query, addresses, m_currentCfg, control);
  // The type knows only the configuration, not the locks of this instance, so locked addresses are
  // filtered out afterwards. The count is taken from the filtered list: with an empty list on
  // entry, five hits of which two are locked give 3.
  addresses.remove_if([this](LONG adr) { return isLockedEntry(adr); });
  return static_cast<LONG>(addresses.size());
}

bool CBOFrameInstVarCont::getVarDscRecord(LONG adr, DWORD (&words)[4]) {
  // Goes through getVarExt, so a locked address gives false here too. On false the words are left
  // as they were.
  const VarExt* ext = getVarExt(adr);
  if (ext == nullptr) return false;
  words[0] = ext->A;
  words[1] = ext->ATO1;
  words[2] = ext->ATO2;
  // Two fields share the last word, G in the lower half and TE in the upper: G 0x0012 and TE
  // 0x0003 give 0x00030012. TE is widened before the shift, so the shift is done in 32 bits.
  words[3] = static_cast<DWORD>(ext->G) | static_cast<DWORD>(ext->TE) << 16;
  return true;
}

LONG CBOFrameInstVarCont::findVarAddrByAttr(const DWORD (&filters)[7], std::list<LONG>& addresses, DWORD control) {
  // The filters alternate between p and n fields, and the seventh has no partner. It is cut to its
  // lower 16 bits: 0x00010002 becomes 0x0002.
  AttrQuery query;
  query.p1 = filters[0];
  query.n1 = filters[1];
  query.p2 = filters[2];
  query.n2 = filters[3];
  query.p3 = filters[4];
  query.n3 = filters[5];
  query.p4 = static_cast<USHORT>(filters[6]);
  return findAddrByAttr(query, addresses, control);
}

bool CBOFrameInstVarCont::checkForAttr(LONG first, LONG last, const AttrQuery& query, DWORD control) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::checkForAttr");
  return type != nullptr && type->checkForAttr(first, last, m_currentCfg, query, control);
}

// ---- configuration ----

LONG CBOFrameInstVarCont::setConfiguration(ULONG cfg) {
  // A refused configuration changes nothing. Without a type container no configuration is valid,
  // so that case ends here as well.
  if (!isValidConfiguration(cfg)) {
    traceObj(TRACE_WARNING, __LINE__, "CBOFrameInstVarCont::setConfiguration", "configuration 0x%08X is not valid", cfg);
    return BO_VC_INVALID_CFG;
  }
  // Setting the current configuration again is a success without new stamps and without a
  // notification.
  if (cfg != m_currentCfg) {
    const ULONG old = m_currentCfg;
    // The new value and the stamps are in place before onConfigurationChanged runs, so a handler
    // that reads them back sees the new state. The old value is saved first because the handler
    // gets both.
    m_currentCfg = cfg;
    changeConfigurationVersion(VF_ONLINE | VF_DATA);
    onConfigurationChanged(old, cfg);
  }
  return BO_VC_OK;
}

bool CBOFrameInstVarCont::isValidConfiguration(ULONG cfg) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::isValidConfiguration");
  return type != nullptr && type->isValidConfiguration(cfg);
}

std::list<ULONG> CBOFrameInstVarCont::getConfigurationEntrys() {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getConfigurationEntrys");
  return type != nullptr ? type->getConfigurationEntrys() : std::list<ULONG>{};
}

std::list<ULONG> CBOFrameInstVarCont::getConfigurationGroups() {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getConfigurationGroups");
  return type != nullptr ? type->getConfigurationGroups() : std::list<ULONG>{};
}

std::list<ULONG> CBOFrameInstVarCont::getConfigurationGroupEntrys(ULONG group) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getConfigurationGroupEntrys");
  return type != nullptr ? type->getConfigurationGroupEntrys(group) : std::list<ULONG>{};
}

String CBOFrameInstVarCont::getConfigurationDsc(ULONG cfg) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::getConfigurationDsc";
  CBOFrameTypeVarCont* type = requireType(kFunction);
  String text;
  if (type != nullptr && type->getConfigurationDsc(cfg, text) != 0) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "getConfigurationDsc failed");
    // A fresh string is returned so that nothing the failed call may have left in text reaches the
    // caller. The two group variants below do the same.
    return String();
  }
  return text;
}

String CBOFrameInstVarCont::getConfigurationGroupDsc(ULONG group) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::getConfigurationGroupDsc";
  CBOFrameTypeVarCont* type = requireType(kFunction);
  String text;
  if (type != nullptr && type->getConfigurationGroupDsc(group, text) != 0) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "getConfigurationGroupDsc failed");
    return String();
  }
  return text;
}

String CBOFrameInstVarCont::getConfigurationGroupEntryDsc(ULONG group, ULONG entry) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::getConfigurationGroupEntryDsc";
  CBOFrameTypeVarCont* type = requireType(kFunction);
  String text;
  if (type != nullptr && type->getConfigurationGroupEntryDsc(group, entry, text) != 0) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "getConfigurationGroupEntryDsc failed");
    return String();
  }
  return text;
}

void CBOFrameInstVarCont::resetConfiguration() {
  // Without a type container there is no default to ask for, so m_currentCfg keeps its value and
  // only the loaded mark is cleared.
  if (m_pBOFrameTypeVarCont != nullptr) m_currentCfg = m_pBOFrameTypeVarCont->getDefaultConfiguration();
  m_cfgLoaded = 0;
}

LONG CBOFrameInstVarCont::saveConfiguration(FsSecCl& s) {
  // Emptied first: a shorter rewrite must not leave the old tail behind.
  if (!positionSectionAtStart(s)) return BO_VC_WRITE_ERROR;
  s << m_currentCfg;
  return s.getError() == FS_SEC_OK ? BO_VC_OK : BO_VC_WRITE_ERROR;
}

LONG CBOFrameInstVarCont::loadConfiguration(FsSecCl& s) {
  // The default is set first and then read over. Loading renews no stamps and does not call
  // onConfigurationChanged; setConfiguration is the way that does both.
  resetConfiguration();
  s >> m_currentCfg;
  const bool ok = s.getError() == FS_SEC_OK;
  m_cfgLoaded = ok ? 1 : 0;
  return ok ? BO_VC_OK : BO_VC_READ_ERROR;
}

LONG CBOFrameInstVarCont::initConfiguration() {
  // Unlike resetConfiguration, this counts the default as loaded, and without a type container it
  // fails and leaves the state alone.
  if (m_pBOFrameTypeVarCont == nullptr) return BO_VC_MISSING;
  m_currentCfg = m_pBOFrameTypeVarCont->getDefaultConfiguration();
  m_cfgLoaded = 1;
  return BO_VC_OK;
}

// ---- versions ----

bool CBOFrameInstVarCont::checkVersionFlags(DWORD flags, DWORD allowed) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::checkVersionFlags";
  struct Rule {
    DWORD first;
    DWORD second;
    bool both;  // refused when both are set; else when neither is
    const char* text;
  };
  // Together the rules demand exactly one of VF_DATA and VF_STRUCT and exactly one of VF_ONLINE
  // and VF_OFFLINE. VF_VERSION and VF_SIGNATURE exclude each other, but both may be absent.
  // VF_ONLINE | VF_DATA passes; VF_ONLINE alone breaks the second rule.
  static constexpr Rule kRules[] = {
      {VF_DATA, VF_STRUCT, true, "data & struct"},
      {VF_DATA, VF_STRUCT, false, "!data & !struct"},
      {VF_ONLINE, VF_OFFLINE, true, "online & offline"},
      {VF_ONLINE, VF_OFFLINE, false, "!online & !offline"},
      {VF_VERSION, VF_SIGNATURE, true, "version & signature"},
  };
  // The loop does not stop at the first violation, so one call traces everything that is wrong
  // with the flags.
  bool ok = true;
  for (const Rule& rule : kRules) {
    const bool first = (flags & rule.first) != 0;
    const bool second = (flags & rule.second) != 0;
    if (rule.both ? (first && second) : (!first && !second)) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid versionflags 0x%08X: %s", flags, rule.text);
      ok = false;
    }
  }
  // The rules judge the combination; this judges the single bits against what the calling method
  // supports.
  if ((flags & ~allowed) != 0) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "versionflag(0x%08X) is not supported(0x%08X)", flags, allowed);
    ok = false;
  }
  return ok;
}

bool CBOFrameInstVarCont::versionFlagsOk(DWORD flags, DWORD allowed, const char* function) {
  if (checkVersionFlags(flags, allowed)) return true;
  // checkVersionFlags traces the cause under its own name; this second message names the method
  // that was called with the flags.
  traceObj(TRACE_ERROR, __LINE__, function, "checkVersionFlags failed");
  return false;
}

QVX_VersionStamp CBOFrameInstVarCont::getConfigurationVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfGetCfgUnit, "CBOFrameInstVarCont::getConfigurationVersion")) return g_stampNull;
  if ((flags & VF_VERSION) != 0) return m_cfgVersion;
  if ((flags & VF_SIGNATURE) != 0) return m_cfgSignature;
  // Flags with neither VF_VERSION nor VF_SIGNATURE can pass the check and end here. The null stamp
  // is also the answer to refused flags, so a caller cannot tell the two apart by the result.
  return g_stampNull;
}

void CBOFrameInstVarCont::changeConfigurationVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfChangeCfgUnit, "CBOFrameInstVarCont::changeConfigurationVersion")) return;
  m_changedKinds |= KIND_CFG;
  m_modifyFlags |= KIND_CFG;
  m_cfgVersion.renew();
  // Version and signature are equal after a change, until calculateConfigurationVersion replaces
  // the signature by a digest of the content.
  m_cfgSignature = m_cfgVersion;
  // The values shown for the system variables depend on the configuration, so their stamps must
  // move with it. The flags are fixed and not the caller's, because changeSysVarVersion checks
  // against its own allowed set.
  changeSysVarVersion(VF_ONLINE | VF_DATA);
}

void CBOFrameInstVarCont::setConfigurationVersion(const QVX_VersionStamp& stamp, DWORD flags) {
  if (!versionFlagsOk(flags, kVfSetCfgUnit, "CBOFrameInstVarCont::setConfigurationVersion")) return;
  // Takes over a given stamp: the kind counts as changed but no longer as modified. The signature
  // keeps its value and the system variables' stamps are not touched.
  m_changedKinds |= KIND_CFG;
  m_modifyFlags &= ~static_cast<DWORD>(KIND_CFG);
  m_cfgVersion = stamp;
}

void CBOFrameInstVarCont::calculateConfigurationVersion() {
  BYTE bytes[4];
  // The bytes are laid out low byte first, so the digest does not depend on the host's byte order:
  // configuration 0x00000102 is hashed as 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(m_currentCfg >> (8 * i));
  GUID digest = g_guidNull;
  CCoBufferedHash hash;
  hash.addData(bytes, sizeof bytes);
  if (!hash.getHashAsGUID(&digest)) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInstVarCont::calculateConfigurationVersion", "getHashAsGUID failed");
    // After a failed hash the null GUID is still stored as the signature below.
    digest = g_guidNull;
  }
  // Nothing but the configuration enters the stamp, so equal configurations get equal signatures,
  // unlike the renewed stamps.
  m_cfgSignature = QVX_VersionStamp{digest, 0, 0};
  // The version follows the signature only for a configuration that was modified here. A stamp
  // taken over by setConfigurationVersion, which clears the modify flag, is kept.
  if (!isModifyFlagClear(KIND_CFG)) m_cfgVersion = m_cfgSignature;
}

QVX_VersionStamp CBOFrameInstVarCont::getUnitVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfGetCfgUnit, "CBOFrameInstVarCont::getUnitVersion")) return g_stampNull;
  if ((flags & VF_VERSION) != 0) return m_unitVersion;
  if ((flags & VF_SIGNATURE) != 0) return m_unitSignature;
  return g_stampNull;
}

void CBOFrameInstVarCont::changeUnitVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfChangeCfgUnit, "CBOFrameInstVarCont::changeUnitVersion")) return;
  m_changedKinds |= KIND_UNITS;
  m_modifyFlags |= KIND_UNITS;
  m_unitVersion.renew();
  m_unitSignature = m_unitVersion;
  // The same cascade as for the configuration: a unit change alters how values are shown, so the
  // online data stamps and the offline stamp are renewed too.
  changeSysVarVersion(VF_ONLINE | VF_DATA);
}

void CBOFrameInstVarCont::setUnitVersion(const QVX_VersionStamp& stamp, DWORD flags) {
  if (!versionFlagsOk(flags, kVfSetCfgUnit, "CBOFrameInstVarCont::setUnitVersion")) return;
  // As in setConfigurationVersion, only the version is replaced; the signature stays and nothing
  // cascades.
  m_changedKinds |= KIND_UNITS;
  m_modifyFlags &= ~static_cast<DWORD>(KIND_UNITS);
  m_unitVersion = stamp;
}

QVX_VersionStamp CBOFrameInstVarCont::getSysVarVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfGetSysVar, "CBOFrameInstVarCont::getSysVarVersion")) return g_stampNull;
  // The order of the tests matters: the single offline stamp answers first, then the structure
  // stamp, and only then do VF_VERSION and VF_SIGNATURE choose between the data stamps. VF_ONLINE
  // | VF_DATA | VF_SIGNATURE gives the data signature; without the last flag the result is the
  // null stamp.
  if ((flags & VF_OFFLINE) != 0) return m_sysVarOfflineVersion;
  if ((flags & VF_STRUCT) != 0) return m_sysVarOnlineStructVersion;
  if ((flags & VF_VERSION) != 0) return m_sysVarOnlineDataVersion;
  if ((flags & VF_SIGNATURE) != 0) return m_sysVarOnlineDataSignature;
  return g_stampNull;
}

void CBOFrameInstVarCont::changeSysVarVersion(DWORD flags) {
  if (!versionFlagsOk(flags, kVfChangeSysVar, "CBOFrameInstVarCont::changeSysVarVersion")) return;
  if ((flags & VF_ONLINE) != 0) {
    // A structure change implies a data change, so the data stamps are renewed in both cases,
    // while a data change leaves the structure stamp alone.
    if ((flags & VF_STRUCT) != 0) m_sysVarOnlineStructVersion.renew();
    m_sysVarOnlineDataVersion.renew();
    m_sysVarOnlineDataSignature = m_sysVarOnlineDataVersion;
  }
  m_changedKinds |= KIND_SYSVAR;
  m_modifyFlags |= KIND_SYSVAR;
  // Renewed for every accepted change, online or offline. An offline change leaves all the online
  // stamps as they are.
  m_sysVarOfflineVersion.renew();
}

void CBOFrameInstVarCont::setSysVarVersion(const QVX_VersionStamp& stamp, DWORD flags) {
  if (!versionFlagsOk(flags, kVfSetSysVar, "CBOFrameInstVarCont::setSysVarVersion")) return;
  m_changedKinds |= KIND_SYSVAR;
  m_modifyFlags &= ~static_cast<DWORD>(KIND_SYSVAR);
  // Whatever the accepted flags say, only the online data version is replaced; the signature,
  // structure and offline stamps keep their values.
  m_sysVarOnlineDataVersion = stamp;
}

// ---- units ----

LONG CBOFrameInstVarCont::getCompatibleIdx(LONG idx) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getCompatibleIdx");
  return type != nullptr ? type->getCompatibleIdx(idx) : -1;
}

LONG CBOFrameInstVarCont::getPossibleUnits(LONG physGr, std::list<LONG>& units) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getPossibleUnits");
  return type != nullptr ? type->getPossibleUnits(physGr, units) : BO_VC_MISSING;
}

LONG CBOFrameInstVarCont::getPhysDims(std::list<LONG>& dims) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::getPhysDims");
  return type != nullptr ? type->getPhysDims(dims) : BO_VC_MISSING;
}

bool CBOFrameInstVarCont::matchUnit(LONG physGr, LONG unit) {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::matchUnit");
  return type != nullptr && type->matchUnit(physGr, unit);
}

LONG CBOFrameInstVarCont::readDefVal(FsSecCl& s) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::readDefVal";
  UnitConvList conversions;  // the device's conversions are not needed here
  CurrentUnitMap units;
  readUnitsSection(s, conversions, units);
  // The whole section is read and checked before the first setUnit, so an unreadable section
  // changes no unit.
  if (s.getError() != FS_SEC_OK) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "readUnits failed - streamerror");
    return BO_VC_INTERNAL;
  }
  for (const auto& [physGr, unit] : units) {
    const LONG result = setUnit(physGr, unit);
    // Stops at the first refused unit; the units set before it stay set.
    if (result != BO_VC_OK) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "setUnit failed");
      return result;
    }
  }
  return BO_VC_OK;
}

// ---- system variables ----

LONG CBOFrameInstVarCont::readDefVal(FsSecData& s, bool strict, SysVarReport& report, bool& changed) {
  std::vector<FsSecDataValue> records;
  LONG totalSize = 0;
  // All records are read before the first is applied, and report is cleared only after that, so a
  // failed read leaves both the values and the caller's report unchanged.
  if (s.readAll(records, totalSize) != 0) return BO_VC_INTERNAL;
  report.clear();
  for (const FsSecDataValue& record : records) {
    // The first failing record ends the upload, and values applied before it remain. changed is
    // only passed through to setActVal, so the caller must initialise it; with no records it is
    // never touched.
    const LONG result = applyUploadRecord(record, strict, report, changed);
    if (result != BO_VC_OK) return result;
  }
  return BO_VC_OK;
}

LONG CBOFrameInstVarCont::applyUploadRecord(const FsSecDataValue& record, bool strict, SysVarReport& report,
                                            bool& changed) {
  // Traces under the name of the public entry point, not of this helper.
  static constexpr const char* kFunction = "CBOFrameInstVarCont::readDefVal";
  const LONG adr = record.address;
  const DWORD hexAdr = static_cast<DWORD>(adr);
  const StConstantVal* actual = getActStdVal(adr);
  if (actual == nullptr) {
    // The report gets a pair of code and address: 5 here for an address without an actual value,
    // 10 below for a refused type. When strict is off the record is skipped with BO_VC_OK, so the
    // remaining records are still applied.
    report.emplace_back(5, adr);
    if (strict) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "cannot get value for the sysvar(0x%08X) after upload", hexAdr);
      return BO_VC_INTERNAL;
    }
    traceObj(TRACE_WARNING, __LINE__, kFunction, "cannot get value for the sysvar(0x%08X) after upload, ignored",
             hexAdr);
    return BO_VC_OK;
  }
  DWORD code = record.type;
  const LONG operandCode = stdTypeToValClass(actual->getStdType());
  if (static_cast<LONG>(code) != operandCode) {
    // Only a non-strict upload may cast, and only from ST_VC_UINT or ST_VC_SINT to an operand of
    // ST_VC_INT or ST_VC_DINT. Any other mismatch ends the upload. A cast is traced but not
    // entered in the report.
    const bool castable = !strict && (operandCode == ST_VC_INT || operandCode == ST_VC_DINT) &&
                          (code == ST_VC_UINT || code == ST_VC_SINT);
    if (!castable) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "type conflict for the sysvar(0x%08X) after upload", hexAdr);
      report.emplace_back(10, adr);
      return BO_VC_INTERNAL;
    }
    traceObj(TRACE_WARNING, __LINE__, kFunction, "type conflict for the sysvar(0x%08X) after upload, type casted",
             hexAdr);
    // From here on the operand's code decides how storeRaw reads the record: an ST_VC_UINT record
    // for an ST_VC_DINT operand is handled as ST_VC_DINT.
    code = static_cast<DWORD>(operandCode);
  }
  // Works on a clone, so the current value stays intact if storeRaw refuses the record; setActVal
  // then receives the finished value.
  StConstantValPtr copy = actual->clone();
  auto* value = dynamic_cast<StStdConstantVal*>(copy.get());
  if (value == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "bad ConstVal");
    return BO_VC_INTERNAL;
  }
  if (!storeRaw(*value, record, code)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "type not supported for uploaded sysvar(0x%08X)", hexAdr);
    return BO_VC_INTERNAL;
  }
  if (!setActVal(adr, *value, changed)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "cannot set actual value for var with address 0x%08X", hexAdr);
    return BO_VC_INTERNAL;
  }
  return BO_VC_OK;
}

void CBOFrameInstVarCont::freeSysVarTab() {
  m_sysVarTab.reset();
  m_sharedSysVarTab.reset();
  m_sysVarTabLoaded = 0;
}

void CBOFrameInstVarCont::shareSysVarTab(std::shared_ptr<const CBOFrameSymbTable> table) {
  // The own table must go, because sysVarTab() prefers it and would hide the shared one. A null
  // table leaves the container with none and marked as not loaded.
  m_sysVarTab.reset();
  m_sharedSysVarTab = std::move(table);
  m_sysVarTabLoaded = m_sharedSysVarTab ? 1 : 0;
}

CBOFrameSymbTable* CBOFrameInstVarCont::getSysVarTab() {
  // The shared table is const, so a caller who wants to modify needs an own one, which is read on
  // first demand. Null can therefore mean that this read failed while sysVarTab() may still have a
  // table; code that only reads should use sysVarTab() and avoid the extra load.
  if (!m_sysVarTab && m_sharedSysVarTab && readOwnSysVarTab() != BO_VC_OK) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInstVarCont::getSysVarTab", "readOwnSysVarTab failed");
  }
  return m_sysVarTab.get();
}

const CBOFrameSymbTable* CBOFrameInstVarCont::sysVarTab() const {
  return m_sysVarTab ? m_sysVarTab.get() : m_sharedSysVarTab.get();
}

DWORDLONG CBOFrameInstVarCont::getTypeGeneration() const {
  const CBOFrameSymbTable* table = sysVarTab();
  return table != nullptr ? table->getVersion() : 0;
}

DWORD CBOFrameInstVarCont::sysVarTabChangeMark() const {
  // With a shared table, or none, the answer is the remembered mark and not one from the shared
  // table. loadSysVarTab gives the same remembered mark to a new table.
  return m_sysVarTab ? m_sysVarTab->getChangeMark() : m_sysVarTabTimeCode;
}

LONG CBOFrameInstVarCont::loadSysVarTab(FsSecCl& s) {
  // Dropped before the outcome is known: after a table error the container has neither a shared
  // nor an own table.
  m_sharedSysVarTab.reset();
  auto table = std::make_unique<CBOFrameSymbTable>();
  table->setChangeMark(m_sysVarTabTimeCode);
  // Read into a local table, which replaces the member only once its own status is good.
  s >> *table;
  if (table->hasError()) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameInstVarCont::loadSysVarTab", "bad stab status");
    m_sysVarTab.reset();
    m_sysVarTabLoaded = 0;
    return BO_VC_MISSING;
  }
  // As the type's table: its system variables are addressed through the object's logical
  // address, which the instance's symbol container gives it when it hands the table out.
  table->initAddressContext(kUnsetLogicalAddress);
  m_sysVarTab = std::move(table);
  // A stream error is weaker than a table error: the table is kept and reachable, but it is marked
  // as not loaded and the caller gets BO_VC_READ_ERROR.
  const bool ok = s.getError() == FS_SEC_OK;
  m_sysVarTabLoaded = ok ? 1 : 0;
  return ok ? BO_VC_OK : BO_VC_READ_ERROR;
}

bool CBOFrameInstVarCont::hasDynArrays() {
  CBOFrameTypeVarCont* type = requireType("CBOFrameInstVarCont::hasDynArrays");
  return type != nullptr && type->hasDynArrays();
}

StTypeID CBOFrameInstVarCont::getTypeIdByAdr(LONG adr) {
  static constexpr const char* kFunction = "CBOFrameInstVarCont::getTypeIdByAdr";
  const CBOFrameSymbTable* table = sysVarTab();
  // Without a table the id is invalid, and the isValid test in the next line then stops before
  // table is dereferenced.
  const StSymbEntryID id = table ? table->getSysVarNumber(static_cast<DWORD>(adr)) : StSymbEntryID::invalid;
  if (!id.isValid() || !table->entryExists(id)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "no operand found for ADR(0x%08X)", static_cast<DWORD>(adr));
    return StTypeID::invalid;
  }
  const StTypeID type = table->getEntryTypeID(id);
  // An invalid type is traced and returned as it is, so callers need only test the result for both
  // kinds of failure.
  if (!type.isValid())
    traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid type for adr: 0x%08X", static_cast<DWORD>(adr));
  return type;
}

void CBOFrameInstVarCont::freeVarData() {
  m_dynArrays.clear();
  resetConfiguration();
  clearUnits();
  clearActVals();
  // Only a type with dynamic arrays loses its symbol table here; otherwise the table and its
  // loaded mark survive the reset. Without a type container hasDynArrays gives false, so the table
  // stays then too.
  if (hasDynArrays()) freeSysVarTab();
}
