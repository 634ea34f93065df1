/*
 * Finds the resource id for a variable or data type, loads that string from the resource module
 * and copies it to the caller. Both lookups share one growing buffer, so a text must be copied out
 * before the next load. Saving and loading move just the ids through a section, variables first,
 * then types; the strings themselves stay in the module.
 */
#include "bo/boframe/var_comments.h"

#include "bo/boframe/var_value_tables.h"
#include "co/trace/trace.h"
#include "platform/resource.h"

namespace {

bool commentsOk(const FsSecCl& s) { return s.getError() == FS_SEC_OK; }

// The first entry from (name, cfg) to (name, all bits set) with that name whose mask
// contains cfg.
std::map<TypeExtKey, int>::const_iterator findApplicableType(const std::map<TypeExtKey, int>& table,
                                                             const String& name, DWORD cfg) {
  const auto last = table.upper_bound(TypeExtKey(name, kAllConfigurations));
  // A mask containing cfg is never numerically below it, so starting at (name, cfg) skips no
  // match. For cfg 2 with masks 1, 4 and 6 the walk starts at 4, rejects it because 4 & 2 is 0,
  // and returns 6.
  for (auto it = table.lower_bound(TypeExtKey(name, cfg)); it != last; ++it) {
    if (it->first.name == name && (it->first.cfg & cfg) == cfg) return it;
  }
  return table.end();
}

}  // namespace

CBoVarComment::CBoVarComment(HINSTANCE resourceModule) : m_hResInst(resourceModule) {}

CBoVarComment::~CBoVarComment() = default;

int CBoVarComment::loadText(int id) {
  if (m_buffer.empty()) m_buffer.assign(static_cast<std::size_t>(m_bufferSize), '\0');
  int length = LoadStringA(m_hResInst, static_cast<UINT>(id), m_buffer.data(), m_bufferSize);
  // A text that fills the buffer may have been cut: load it again into a buffer twice as big.
  while (length + 1 == m_bufferSize) {
    // At size 256 a length of 255 may mean a complete text or a cut one, so it is loaded again at
    // 512. The bigger size is kept for later calls.
    m_bufferSize *= 2;
    m_buffer.assign(static_cast<std::size_t>(m_bufferSize), '\0');
    length = LoadStringA(m_hResInst, static_cast<UINT>(id), m_buffer.data(), m_bufferSize);
  }
  return length;
}

bool CBoVarComment::getText(LONG adr, DWORD cfg, String& text) {
  TraceCtx ctx(__FILE__, "CBoVarComment::getText");
  if (m_hResInst == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_hResInst is not valid");
    return false;
  }
  const auto it = findApplicableEntry(m_varTexts, adr, cfg);
  // No entry or a negative id is a normal answer and leaves no error trace; text stays untouched.
  if (it == m_varTexts.end() || it->second < 0) return false;
  if (loadText(it->second) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "LoadString failed for adr %i", static_cast<int>(adr));
    return false;
  }
  text = m_buffer.data();
  return true;
}

bool CBoVarComment::getText(const String& name, DWORD cfg, String& text) {
  TraceCtx ctx(__FILE__, "CBoVarComment::getText");
  if (m_hResInst == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_hResInst is not valid");
    return false;
  }
  const auto it = findApplicableType(m_typeTexts, name, cfg);
  if (it == m_typeTexts.end() || it->second < 0) return false;
  if (loadText(it->second) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "LoadString failed for type %s", name.chars());
    return false;
  }
  text = m_buffer.data();
  return true;
}

bool CBoVarComment::saveComments(FsSecCl& s) const {
  if (!positionSectionAtStart(s)) return false;
  s << static_cast<ULONG>(m_varTexts.size()) << fsBlank;
  for (const auto& [key, id] : m_varTexts) {
    if (!commentsOk(s)) break;
    writeVarExtKey(s, key);
    s << fsBlank << static_cast<LONG>(id) << fsBlank;
  }
  s << writeNewLine << static_cast<ULONG>(m_typeTexts.size()) << fsBlank;
  for (const auto& [key, id] : m_typeTexts) {
    if (!commentsOk(s)) break;
    s << key.name << fsBlank << static_cast<ULONG>(key.cfg) << fsBlank << static_cast<LONG>(id) << fsBlank;
  }
  return commentsOk(s);
}

bool CBoVarComment::loadComments(FsSecCl& s) {
  m_varTexts.clear();
  m_typeTexts.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && commentsOk(s); ++i) {
    VarExtKey key;
    LONG id = 0;
    readVarExtKey(s, key);
    s >> id;
    // emplace keeps the first id of a repeated key, so the map ends up smaller than count and the
    // check after the loop can notice it.
    if (commentsOk(s)) m_varTexts.emplace(key, id);
  }
  checkMapCount(s, m_varTexts.size(), count);
  s >> count;
  // After a failure in the first table count is unreliable here; the error test in the condition
  // keeps the loop from running on it.
  for (ULONG i = 0; i < count && commentsOk(s); ++i) {
    TypeExtKey key;
    ULONG cfg = 0;
    LONG id = 0;
    s >> key.name >> cfg >> id;
    key.cfg = cfg;
    if (commentsOk(s)) m_typeTexts.emplace(key, id);
  }
  checkMapCount(s, m_typeTexts.size(), count);
  return commentsOk(s);
}
