// The version list and the consistency entries of the instance class over its fixed list of
// version kinds.
#include <algorithm>
#include <utility>

#include "bo/bo/bo_instance.h"
#include "co/tools/co_globtools.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

constexpr DWORD kVfOnlineData = 0x50000001;
constexpr DWORD kVfOnlineStructure = 0x50000002;
constexpr DWORD kVfOfflineData = 0x60000001;
// Modify flags that make the next calculation renew every kind (without and with activation).
constexpr DWORD kRecalcKinds = 0x1F;
// Contains every bit of kRecalcKinds plus 0x40 (0x1F | 0x40 = 0x5F), so the activation variant
// still renews all the plain kinds.
constexpr DWORD kRecalcKindsActivation = 0x5F;
// The entries every instance has, and one each for activation and the configuration
// variables' data stamp.
constexpr DWORD kBaseEntryCount = 6;

}  // namespace

// Shared by the listing, creation and check of the entries. Six entries are unconditional and two
// depend on the version constant's bits, giving 6 to 8. getConsistencyEntryCount works the number
// out separately, so a kind added here must be added there too. createOrder only swaps the last
// two entries.
std::vector<CBOInstance::ConsKind> CBOInstance::consistencyKinds(bool createOrder) {
  const DWORD constant = versionConstantBits();
  std::vector<ConsKind> kinds{{KIND_CFG, kVfOnlineData}};
  if ((constant & kVcActivation) != 0) kinds.push_back({KIND_ACTIVATION, kVfOnlineData});
  kinds.push_back({KIND_UNITS, kVfOnlineData});
  kinds.push_back({KIND_SYSVAR, kVfOnlineData});
  // KIND_CFGVAR can occur twice, so an entry is identified by kind and flags together, not by kind
  // alone.
  if ((constant & kVcCfgVarDataStamp) != 0) kinds.push_back({KIND_CFGVAR, kVfOnlineData});
  kinds.push_back({KIND_CFGVAR, kVfOnlineStructure});
  if (createOrder) {
    kinds.push_back({KIND_HMI, kVfOfflineData});
    kinds.push_back({KIND_ALMCFG, kVfOnlineData});
  } else {
    kinds.push_back({KIND_ALMCFG, kVfOnlineData});
    kinds.push_back({KIND_HMI, kVfOfflineData});
  }
  return kinds;
}

// The list is emptied before the checks: a missing base instance yields an error with an empty
// list, a proxy yields success with an empty list.
DWORD CBOInstance::getVersionList(BOVersionList& list) {
  list.clear();
  BaseObjectInstance* base = getBOFrameBaseInst();
  if (base == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, "CBOInstance::getVersionList", "m_pBOFrameBaseInst is invalid");
    return kInstInternal;
  }
  if (isProxy()) return 0;
  for (const ConsKind& k : consistencyKinds(true)) list.push_back({k.kind, k.flags, base->getVersion(k.kind, k.flags)});
  std::sort(list.begin(), list.end(), [](const BOVersionEntry& a, const BOVersionEntry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.flags < b.flags;
  });
  return 0;
}

// A failure does not end the loop: the remaining entries are still handled, and the first non-zero
// code is returned.
DWORD CBOInstance::createConsistencyEntries() {
  DWORD first = 0;
  const auto keep = [&first](DWORD code) {
    if (first == 0) first = code;
  };
  for (const ConsKind& k : consistencyKinds(true)) {
    keep(onChangedVersion(k.kind, k.flags));
    // calculateVersion takes only the kind, so KIND_CFGVAR is calculated once, with its structure
    // entry. With both optional bits set, onChangedVersion runs eight times and calculateVersion
    // six.
    const bool dataStampOfCfgVar = k.kind == KIND_CFGVAR && k.flags == kVfOnlineData;
    if (!dataStampOfCfgVar && k.kind != KIND_HMI) keep(calculateVersion(k.kind));
  }
  return first;
}

DWORD CBOInstance::recalculateConsistencyEntries() {
  BaseObjectInstance* base = getBOFrameBaseInst();
  if (base == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, "CBOInstance::checkConsistencyEntries", "m_pBOFrameBaseInst is invalid");
    return kInstInternal;
  }
  base->setModifyFlag((versionConstantBits() & kVcActivation) != 0 ? kRecalcKindsActivation : kRecalcKinds);
  return 0;
}

DWORD CBOInstance::checkConsistencyEntries() {
  BaseObjectInstance* base = getBOFrameBaseInst();
  if (base == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, "CBOInstance::checkConsistencyEntries", "m_pBOFrameBaseInst is invalid");
    return kInstInternal;
  }
  if (isProxy()) return 0;
  const FILETIME noTime{};
  for (const ConsKind& k : consistencyKinds(false)) {
    const QVX_VersionStamp stamp = base->getVersion(k.kind, k.flags);
    const String name = getConsistencyEntryName(k.kind, k.flags);
    // Unlike the creation, the check stops at the first non-zero code, so later entries stay
    // unchecked.
    if (const DWORD code = checkConsistencyEntry(name.chars(), &stamp, &noTime); code != 0) return code;
  }
  return 0;
}

DWORD CBOInstance::getConsistencyEntryCount() {
  if (isProxy()) return 0;
  const DWORD constant = versionConstantBits();
  // With both optional bits set this gives 6 + 1 + 1 = 8, the length of consistencyKinds.
  return kBaseEntryCount + ((constant & kVcActivation) != 0 ? 1 : 0) + ((constant & kVcCfgVarDataStamp) != 0 ? 1 : 0);
}

// The names the host keeps the device's configuration header and units under.
bool CBOInstance::getOnlVersionEntryNames(String& header, String& units) {
  // Each name is written only once its path is known. If the units' path fails, header is already
  // set, so the outputs count only when the result is true.
  for (auto [type, name] : {std::pair<BYTE, String*>{YDB_CFG_HEADER, &header}, {YDB_UNITS, &units}}) {
    ConfigTOStream stream;
    stream.setYDBType(type);
    String path;
    if (!stream.getabsRTpathTemplate(path)) return false;
    *name = kOnlineYdbPrefix;
    *name += path;
  }
  return true;
}
