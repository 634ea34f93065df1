/*
 * Reads and changes the settings of alarms through pointers to members, so that one private helper
 * serves a whole group of public getters or setters. Getters of actual values look in the alarm
 * set, getters of possible values in the alarm types. A setter needs both: the type decides
 * whether the value is allowed, the alarm in the set holds it, and a real change is reported
 * through changeAlmCfgVersion. createAlarms or loadAlarmSet fills the set; readAlarms comes after
 * them, because it updates alarms that are already there and adds none.
 */
#include "bo/alc/alarm_cont.h"

#include "co/tools/co_crypthash.h"
#include "co/trace/trace.h"

namespace {

// An empty list contains nothing, so a setting whose type lists no possible values refuses every
// value, even the one it already has.
bool contains(const CBoValueList& list, LONG value) {
  for (LONG v : list) {
    if (v == value) return true;
  }
  return false;
}

// The digest takes every number as a 32-bit little-endian word.
void addWord(CCoBufferedHash& hash, DWORD word) {
  // Shifting instead of copying memory keeps the digest independent of the host's byte order:
  // 0x12345678 goes in as 78 56 34 12.
  const BYTE bytes[4] = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), static_cast<BYTE>(word >> 16),
                         static_cast<BYTE>(word >> 24)};
  hash.addData(bytes, sizeof bytes);
}

// The map yields its pairs in ascending index, so equal maps feed equal bytes however they were
// filled. Another order, or an added count, would change the stamp of an unchanged set.
void addIndexMap(CCoBufferedHash& hash, const CBoIndexMap& map) {
  for (const auto& [index, value] : map) {
    addWord(hash, static_cast<DWORD>(index));
    addWord(hash, static_cast<DWORD>(value));
  }
}

// Names of a global setting in the traces of readAlarms.
struct GlobalSetter {
  const char* failure;
  // Called on the container itself, so an uploaded value passes the same check against the type as
  // a single set call.
  DWORD (CBoAlmCont::*set)(ULONG, LONG);
  LONG CBoGlobalAlarm::*value;
};

// applyGlobals works through the table from top to bottom and stops at the first refusal, so the
// order decides which settings are already stored by then. Each text takes the alarm id first and
// the value second.
const GlobalSetter kGlobalSetters[] = {
    {"setActGlobalReaction failed for alarm 0x%08X with value %i", &CBoAlmCont::setActGlobalReaction,
     &CBoGlobalAlarm::m_reaction},
    {"setActGlobalConfirm failed for alarm 0x%08X with value %i", &CBoAlmCont::setActGlobalConfirm,
     &CBoGlobalAlarm::m_confirm},
    {"setActGlobalType failed for alarm 0x%08X with value %i", &CBoAlmCont::setActGlobalType, &CBoGlobalAlarm::m_type},
    {"setActGlobalDiagBufferEntry failed for alarm 0x%08X with value %i", &CBoAlmCont::setActGlobalDiagBufferEntry,
     &CBoGlobalAlarm::m_diagBufferEntry},
};

// The traces of one local part in readAlarms.
struct LocalTexts {
  // Filled with the alarm id, the number of indices in the type's props and the number read; "act"
  // is the type's side here, not the alarm's.
  const char* sizeMismatch;
  const char* indexMismatch;
  const char* failure;
};

const LocalTexts kReactionTexts = {"mismatch of local reaction size for alarm 0x%08X with act(%i) and read(%i)",
                                   "mismatch of local reaction index for alarm 0x%08X with act(%i) and read(%i)",
                                   "setActLocalReaction failed for alarm 0x%08X with index %i and value %i"};
const LocalTexts kParamTexts = {"mismatch of local param size for alarm 0x%08X with act(%i) and read(%i)",
                                "mismatch of local param index for alarm 0x%08X with act(%i) and read(%i)",
                                "setActLocalParam failed for alarm 0x%08X with index %i and value %i"};

}  // namespace

// The body replaces the invalid stamp of the member initializer, so a new container has a renewed
// stamp although its set is still empty and not loaded.
CBoAlmCont::CBoAlmCont(const CBoAlmTypeCont* typeCont) : m_pTypeCont(typeCont) { m_almCfgVersion.renew(); }

LONG CBoAlmCont::loadData(DWORD, DWORD, IStorage*) {
  TraceCtx ctx(__FILE__, "CBoAlmCont::loadData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "loadData must be overwritten");
  return ALM_FAILED;
}

void CBoAlmCont::calculateAlmCfgVersion() {
  TraceCtx ctx(__FILE__, "CBoAlmCont::calculateAlmCfgVersion");
  // Set before hashing, so that the early return below cannot leave the stamp of an earlier state
  // of the set.
  m_almCfgVersion = g_stampInvalid;
  CCoBufferedHash hash;
  // Both the ascending ids and the fixed order of the fields are part of the result: two
  // containers with the same alarms and values get the same digest, whatever order the alarms were
  // added in.
  for (const auto& [id, alarm] : m_alarms) {
    addWord(hash, id);
    addWord(hash, static_cast<DWORD>(alarm.m_reaction));
    addWord(hash, static_cast<DWORD>(alarm.m_confirm));
    addWord(hash, static_cast<DWORD>(alarm.m_type));
    addWord(hash, static_cast<DWORD>(alarm.m_diagBufferEntry));
    addIndexMap(hash, alarm.m_reactions);
    addIndexMap(hash, alarm.m_params);
  }
  GUID digest{};
  if (!hash.getHashAsGUID(&digest)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getHashAsGUID failed");
    return;
  }
  m_almCfgVersion = CVersionStamp(digest, 0, 0);
}

// Unlike calculateAlmCfgVersion this does not look at the alarms, and this base ignores the flags.
void CBoAlmCont::changeAlmCfgVersion(DWORD) { m_almCfgVersion.renew(); }

void CBoAlmCont::setAlmCfgVersion(const QVX_VersionStamp& stamp) { m_almCfgVersion = stamp; }

void CBoAlmCont::createAlarms() {
  if (m_pTypeCont == nullptr) return;
  for (const auto& [id, type] : m_pTypeCont->alarmTypes()) {
    // try_emplace builds an alarm only for a new id, so a second call does not reset values that
    // were set in the meantime. The version stamp is not touched here.
    m_alarms.try_emplace(id, type.m_defReaction, type.m_defConfirm, type.m_defType, type.m_defDiagBufferEntry,
                         type.m_initReactions, type.m_initParams);
  }
  m_loaded = true;
}

// The version stamp stays as it was; a caller that needs it to match the empty set has to renew or
// recalculate it.
void CBoAlmCont::clear() {
  m_alarms.clear();
  m_loaded = false;
}

// The pointer leads into the map and holds until that alarm is removed, for example by clear;
// adding other alarms does not move it.
const CBoAlarm* CBoAlmCont::findAlarm(ULONG id) const {
  const auto it = m_alarms.find(id);
  return it != m_alarms.end() ? &it->second : nullptr;
}

// Merges "no container" and "no such type" into null, which is enough for the getters. The setters
// test the two cases themselves because they answer with different codes.
const CBoAlarmType* CBoAlmCont::findType(ULONG id) const {
  return m_pTypeCont != nullptr ? m_pTypeCont->getAlarmType(id) : nullptr;
}

// The member pointer picks the setting. Only the set is asked, so an alarm type whose alarm has
// not been created yet still gives ALM_NO_VALUE.
LONG CBoAlmCont::actGlobal(ULONG id, LONG CBoGlobalAlarm::*actual) const {
  const CBoAlarm* alarm = findAlarm(id);
  return alarm != nullptr ? alarm->*actual : ALM_NO_VALUE;
}

// Returns a copy, so a setter called later does not change what the caller holds.
CBoIndexMap CBoAlmCont::actLocal(ULONG id, CBoIndexMap CBoLocalAlarm::*actual) const {
  const CBoAlarm* alarm = findAlarm(id);
  return alarm != nullptr ? alarm->*actual : CBoIndexMap();
}

// Depends on the type alone: the possible values are available even before createAlarms has put
// the alarm into the set.
CBoValueList CBoAlmCont::possibleGlobal(ULONG id, CBoValueList CBoGlobAlarmType::*possible) const {
  const CBoAlarmType* type = findType(id);
  return type != nullptr ? type->*possible : CBoValueList();
}

// The keys of these maps are the indices that applyLocals expects in an uploaded alarm.
CBoIndexMap CBoAlmCont::localProps(ULONG id, CBoIndexMap CBoLocalAlarmType::*props) const {
  const CBoAlarmType* type = findType(id);
  return type != nullptr ? type->*props : CBoIndexMap();
}

// An index the type does not know and an index with an empty list give the same empty answer.
CBoValueList CBoAlmCont::possibleLocal(ULONG id, LONG index, CBoListMap CBoLocalAlarmType::*possible) const {
  const CBoAlarmType* type = findType(id);
  if (type == nullptr) return {};
  const CBoListMap& lists = type->*possible;
  const auto it = lists.find(index);
  return it != lists.end() ? it->second : CBoValueList();
}

LONG CBoAlmCont::getActGlobalReaction(ULONG id) const { return actGlobal(id, &CBoGlobalAlarm::m_reaction); }
LONG CBoAlmCont::getActGlobalConfirm(ULONG id) const { return actGlobal(id, &CBoGlobalAlarm::m_confirm); }
LONG CBoAlmCont::getActGlobalType(ULONG id) const { return actGlobal(id, &CBoGlobalAlarm::m_type); }
LONG CBoAlmCont::getActGlobalDiagBufferEntry(ULONG id) const {
  return actGlobal(id, &CBoGlobalAlarm::m_diagBufferEntry);
}

CBoIndexMap CBoAlmCont::getActLocalReactions(ULONG id) const { return actLocal(id, &CBoLocalAlarm::m_reactions); }
CBoIndexMap CBoAlmCont::getActLocalParams(ULONG id) const { return actLocal(id, &CBoLocalAlarm::m_params); }

CBoValueList CBoAlmCont::getPossibleGlobalReactions(ULONG id) const {
  return possibleGlobal(id, &CBoGlobAlarmType::m_possibleReactions);
}
CBoValueList CBoAlmCont::getPossibleGlobalConfirms(ULONG id) const {
  return possibleGlobal(id, &CBoGlobAlarmType::m_possibleConfirms);
}
CBoValueList CBoAlmCont::getPossibleGlobalTypes(ULONG id) const {
  return possibleGlobal(id, &CBoGlobAlarmType::m_possibleTypes);
}
CBoValueList CBoAlmCont::getPossibleGlobalDiagBufferEntries(ULONG id) const {
  return possibleGlobal(id, &CBoGlobAlarmType::m_possibleDiagBufferEntries);
}

CBoIndexMap CBoAlmCont::getLocalReactionProps(ULONG id) const {
  return localProps(id, &CBoLocalAlarmType::m_reactionProps);
}
CBoIndexMap CBoAlmCont::getLocalParamProps(ULONG id) const { return localProps(id, &CBoLocalAlarmType::m_paramProps); }

CBoValueList CBoAlmCont::getPossibleLocalReactions(ULONG id, LONG index) const {
  return possibleLocal(id, index, &CBoLocalAlarmType::m_possibleReactions);
}
CBoValueList CBoAlmCont::getPossibleLocalParams(ULONG id, LONG index) const {
  return possibleLocal(id, index, &CBoLocalAlarmType::m_possibleParams);
}

std::map<ULONG, String> CBoAlmCont::getAlarmNames() const {
  return m_pTypeCont != nullptr ? m_pTypeCont->getAlarmNames() : std::map<ULONG, String>();
}

String CBoAlmCont::getStringTableText(LONG index) const {
  return m_pTypeCont != nullptr ? m_pTypeCont->getStringTableText(index) : String();
}

// The order of the checks decides the code. A value that is not allowed gives
// ALM_VALUE_NOT_ALLOWED even when the alarm is also missing from the set; ALM_FAILED for a missing
// alarm appears only once type and value have passed.
DWORD CBoAlmCont::setActGlobal(ULONG id, LONG value, LONG CBoGlobalAlarm::*actual,
                               CBoValueList CBoGlobAlarmType::*possible) {
  if (m_pTypeCont == nullptr) return ALM_FAILED;
  const CBoAlarmType* type = m_pTypeCont->getAlarmType(id);
  if (type == nullptr) return ALM_NO_ALARM_TYPE;
  if (!contains(type->*possible, value)) return ALM_VALUE_NOT_ALLOWED;
  auto it = m_alarms.find(id);
  if (it == m_alarms.end()) return ALM_FAILED;
  // An equal value is a success without a new version, so uploading an identical configuration
  // again keeps the stamp.
  if (it->second.*actual != value) {
    it->second.*actual = value;
    // Called after the value is stored, so that an override finds the new state in the set.
    changeAlmCfgVersion(ALM_CHANGE_FLAGS);
  }
  return ALM_OK;
}

DWORD CBoAlmCont::setActGlobalReaction(ULONG id, LONG value) {
  return setActGlobal(id, value, &CBoGlobalAlarm::m_reaction, &CBoGlobAlarmType::m_possibleReactions);
}

DWORD CBoAlmCont::setActGlobalConfirm(ULONG id, LONG value) {
  return setActGlobal(id, value, &CBoGlobalAlarm::m_confirm, &CBoGlobAlarmType::m_possibleConfirms);
}

DWORD CBoAlmCont::setActGlobalType(ULONG id, LONG value) {
  return setActGlobal(id, value, &CBoGlobalAlarm::m_type, &CBoGlobAlarmType::m_possibleTypes);
}

DWORD CBoAlmCont::setActGlobalDiagBufferEntry(ULONG id, LONG value) {
  return setActGlobal(id, value, &CBoGlobalAlarm::m_diagBufferEntry, &CBoGlobAlarmType::m_possibleDiagBufferEntries);
}

// Works like setActGlobal with one more level, the index. If the type allows 0 and 1 at index 3
// and the alarm lacks index 3, value 2 gives ALM_VALUE_NOT_ALLOWED and value 1 gives
// ALM_NOT_FOUND. The latter has the same number as ALM_NO_ALARM_TYPE, so a caller cannot tell
// these two apart by the code.
DWORD CBoAlmCont::setActLocal(ULONG id, LONG index, LONG value, CBoIndexMap CBoLocalAlarm::*actual,
                              CBoListMap CBoLocalAlarmType::*possible) {
  if (m_pTypeCont == nullptr) return ALM_FAILED;
  const CBoAlarmType* type = m_pTypeCont->getAlarmType(id);
  if (type == nullptr) return ALM_NO_ALARM_TYPE;
  const CBoListMap& allowed = type->*possible;
  auto values = allowed.find(index);
  if (values == allowed.end() || !contains(values->second, value)) return ALM_VALUE_NOT_ALLOWED;
  auto it = m_alarms.find(id);
  if (it == m_alarms.end()) return ALM_FAILED;
  CBoIndexMap& current = it->second.*actual;
  // find, not operator[], which would add the index to the alarm and so change which local values
  // it has.
  auto entry = current.find(index);
  // The alarm lacks the index: nothing can be stored, so neither success nor a new version.
  if (entry == current.end()) return ALM_NOT_FOUND;
  if (entry->second != value) {
    entry->second = value;
    changeAlmCfgVersion(ALM_CHANGE_FLAGS);
  }
  return ALM_OK;
}

DWORD CBoAlmCont::setActLocalReaction(ULONG id, LONG index, LONG value) {
  return setActLocal(id, index, value, &CBoLocalAlarm::m_reactions, &CBoLocalAlarmType::m_possibleReactions);
}

DWORD CBoAlmCont::setActLocalParam(ULONG id, LONG index, LONG value) {
  return setActLocal(id, index, value, &CBoLocalAlarm::m_params, &CBoLocalAlarmType::m_possibleParams);
}

bool CBoAlmCont::saveAlarmSet(FsSecCl& s) const {
  // Without this, the tail of a longer earlier set could remain behind the new one.
  if (s.setSize(0) != FS_OK) return false;
  s << static_cast<ULONG>(m_alarms.size());
  for (const auto& [id, alarm] : m_alarms) {
    if (s.getError() != FS_SEC_OK) break;
    // These are plain blank characters and not fsBlank because they belong to the binary encoding
    // too, where loadAlarmSet reads each one back with readAlmBlank. Changing one side alone
    // breaks the form.
    s << ' ' << id << ' ' << alarm;
  }
  return s.getError() == FS_SEC_OK;
}

bool CBoAlmCont::loadAlarmSet(FsSecCl& s) {
  clear();
  const ULONG count = readAlmCount(s);
  // A failed count also arrives as 0, so only the error state separates it from a real 0, which is
  // an empty set that counts as loaded.
  if (s.getError() != FS_SEC_OK) return false;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    CBoAlarm alarm;
    readAlmBlank(s) >> id;
    readAlmBlank(s) >> alarm;
    // Tested before the insertion, so a half-read alarm never enters the set.
    if (s.getError() != FS_SEC_OK) break;
    // The section itself has no error in this case, hence the direct return. m_loaded is still
    // false from clear, while the alarms read so far remain in the set.
    if (!m_alarms.emplace(id, alarm).second) return false;
  }
  m_loaded = s.getError() == FS_SEC_OK;
  return m_loaded;
}

DWORD CBoAlmCont::applyGlobals(ULONG id, const CBoAlarm& read) {
  // Traces under the name of readAlarms, the public call that this step belongs to.
  TraceCtx ctx(__FILE__, "CBoAlmCont::readAlarms");
  for (const GlobalSetter& setter : kGlobalSetters) {
    const LONG value = read.*setter.value;
    const DWORD ret = (this->*setter.set)(id, value);
    if (ret != ALM_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, setter.failure, id, value);
      return ret;
    }
  }
  return ALM_OK;
}

// Walks the read map and the type's props side by side. Both ascend by index, so with equal sizes
// they hold the same indices exactly when each pair matches. With props 1, 2, 3 and read 1, 2, 4,
// the first two values are set and the third step ends with ALM_SIZE_MISMATCH.
DWORD CBoAlmCont::applyLocals(ULONG id, const CBoIndexMap& read, const CBoIndexMap& props, bool reactions) {
  TraceCtx ctx(__FILE__, "CBoAlmCont::readAlarms");
  const LocalTexts& texts = reactions ? kReactionTexts : kParamTexts;
  // Equal sizes also keep prop from reaching the end while the loop still dereferences it.
  if (read.size() != props.size()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, texts.sizeMismatch, id, static_cast<int>(props.size()),
            static_cast<int>(read.size()));
    return ALM_SIZE_MISMATCH;
  }
  auto prop = props.begin();
  for (const auto& [index, value] : read) {
    if (prop->first != index) {
      traceAt(ctx, TRACE_ERROR, __LINE__, texts.indexMismatch, id, prop->first, index);
      return ALM_SIZE_MISMATCH;
    }
    const DWORD ret = reactions ? setActLocalReaction(id, index, value) : setActLocalParam(id, index, value);
    if (ret != ALM_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, texts.failure, id, index, value);
      return ret;
    }
    ++prop;
  }
  return ALM_OK;
}

DWORD CBoAlmCont::readAlarms(FsSecCl& s) {
  TraceCtx ctx(__FILE__, "CBoAlmCont::readAlarms");
  CBoAlarmMap read;
  // The whole block goes into a local map first, so a stream error or a repeated id leaves the set
  // unchanged.
  const CBoAlmReadResult result = readAlarmBlock(s, read);
  if (result == ALM_READ_REPEATED_ID) return ALM_REPEATED_ID;
  if (result != ALM_READ_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "StreamError");
    return ALM_STREAM_ERROR;
  }
  // The sizes alone do not prove the same ids; the setters find the rest. With alarms 1 and 2 in
  // the set and 1 and 3 read, alarm 1 is applied and alarm 3 is then refused by its first setter.
  if (m_alarms.size() != read.size()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "mismatch of alarm size with act(%i) and read(%i)",
            static_cast<int>(m_alarms.size()), static_cast<int>(read.size()));
    return ALM_SIZE_MISMATCH;
  }
  for (const auto& [id, alarm] : read) {
    DWORD ret = applyGlobals(id, alarm);
    if (ret != ALM_OK) return ret;
    // The globals were accepted, so the type exists.
    const CBoAlarmType* type = m_pTypeCont->getAlarmType(id);
    ret = applyLocals(id, alarm.m_reactions, type->m_reactionProps, true);
    if (ret != ALM_OK) return ret;
    ret = applyLocals(id, alarm.m_params, type->m_paramProps, false);
    if (ret != ALM_OK) return ret;
  }
  return ALM_OK;
}
