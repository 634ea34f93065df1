#include "bo/alm/err_msg_cont.h"

#include <string>

#include "base/cm/msg_out.h"
#include "bo/alm/alm_msg.h"
#include "co/settings/cached_settings.h"
#include "co/settings/language.h"
#include "co/trace/trace.h"

namespace {
// The handler shows prefix, severity, number and text.
constexpr int kHandlerMsgMode = 2;

// The host's kinds of a message text and the handler's modes they stand for.
constexpr int kModeSeverity = 0;
constexpr int kModePrefixSeverity = 1;
constexpr int kModeFull = 2;
constexpr int kModeText = 3;
constexpr int kModeTextJoined = 4;
}  // namespace

CBoErrorMsgCont::CBoErrorMsgCont(const String& msgLibName, bool useIdMap)
    : m_msgLibName(msgLibName), m_useIdMap(useIdMap), m_pMsgHandler(std::make_unique<CmMessageHandler>(nullptr, cmDefaultMsgOut())) {
  m_pMsgHandler->setMsgMode(CmMsgMode{kHandlerMsgMode, false});
}

CBoErrorMsgCont::~CBoErrorMsgCont() {
  // The table belongs to the type data; the handler must not outlive our view of it.
  if (m_pMsgHandler) m_pMsgHandler->clearMsgTable();
}

LONG CBoErrorMsgCont::loadData(DWORD /*dataFlags*/, DWORD /*mode*/) {
  TraceCtx ctx(__FILE__, "CBoErrorMsgCont::loadData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "loadData must be overwritten");
  return kErrMsgNoLoader;
}

// ---- texts ----

int CBoErrorMsgCont::handlerKind(DWORD kind) {
  switch (kind) {
    case 1: return kModePrefixSeverity;
    case 2: return kModeFull;
    case 3: return kModeTextJoined;
    case 4: return kModeText;
    default: return kModeSeverity;
  }
}

DWORD CBoErrorMsgCont::msgNumber(DWORD msgId, DWORD& number) const {
  if (!m_useIdMap) {
    number = msgId;
    return 0;
  }
  const auto found = find(msgId);
  if (found == end()) return kErrMsgNotFound;
  number = static_cast<DWORD>(found->second);
  return 0;
}

DWORD CBoErrorMsgCont::lookupText(CmMsgTable* table, DWORD msgId, WString& text, int& msgClass) const {
  text = WString();
  msgClass = 0;
  if (table == nullptr) return kErrMsgNoTable;
  DWORD number = 0;
  if (const DWORD rc = msgNumber(msgId, number); rc != 0) return rc;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  text = table->findMsg(number, msgClass, group, helpId, helpFile);
  if (!text.empty()) return 0;
  msgClass = 0;
  return kErrMsgNotFound;
}

DWORD CBoErrorMsgCont::getErrorText(DWORD msgId, DWORD kind, const VARIANT& params, WString& text) {
  text = WString();
  if (!m_pMsgHandler) return kErrMsgNoTable;
  DWORD number = 0;
  if (const DWORD rc = msgNumber(msgId, number); rc != 0) return rc;
  CBoAlmMsg msg(number, msgId, params);
  return m_pMsgHandler->formatRtMsg(text, handlerKind(kind), &msg) ? 0 : kErrMsgNotFound;
}

std::vector<DWORD> CBoErrorMsgCont::getMsgIDList() const {
  std::vector<DWORD> ids;
  if (m_pMsgTab == nullptr || !m_useIdMap) return ids;
  ids.reserve(size());
  for (const auto& entry : *this) ids.push_back(entry.first);
  return ids;
}

DWORD CBoErrorMsgCont::getRawText(DWORD msgId, WString& text, int& msgClass) const {
  return lookupText(m_pMsgTab, msgId, text, msgClass);
}

DWORD CBoErrorMsgCont::getRawTextByLangExt(DWORD msgId, const WCHAR* language, WString& text) {
  text = WString();
  std::unique_ptr<CmMsgTable> table;
  if (const DWORD rc = createMsgTab(language, table); rc != 0) return rc;
  int msgClass = 0;
  return lookupText(table.get(), msgId, text, msgClass);
}

DWORD CBoErrorMsgCont::getRawTextByLangExt(const WCHAR* language, std::vector<CBoMsgText>& texts) {
  std::unique_ptr<CmMsgTable> table;
  if (const DWORD rc = createMsgTab(language, table); rc != 0) return rc;
  DWORD result = 0;
  for (CBoMsgText& entry : texts) {
    int msgClass = 0;
    if (lookupText(table.get(), entry.id, entry.text, msgClass) != 0) result = kErrMsgTextMissing;
  }
  return result;
}

DWORD CBoErrorMsgCont::createMsgTab(const WCHAR* language, std::unique_ptr<CmMsgTable>& table) {
  table.reset();
  if (language == nullptr || language[0] == 0) return kErrMsgNoTable;
  const WCHAR letter = language[0];
  // The letter becomes part of a file name: anything but a letter or digit (a separator, a dot)
  // would name another file than the language's library.
  if (!isLanguageLetter(letter)) return kErrMsgNoTable;
  if (m_failedLangs.count(letter) != 0) return kErrMsgLibraryFailed;
  String name = m_msgLibName;
  makeConfigDirPath(name, true);
  std::string path(name.chars());
  // The letter stands before ".dll" in the file's own name, never in a folder of its path.
  const size_t nameStart = path.find_last_of("/\\") + 1;
  const size_t dll = path.find(".dll", nameStart);
  if (dll == std::string::npos || dll == nameStart) return kErrMsgNoTable;
  path[dll - 1] = static_cast<char>(letter);
  // The table reads the library's resource file only, never code of the name.
  auto made = std::make_unique<CmResourceTable>(path.c_str(), nullptr, 0);
  if (made->library() == nullptr) {
    TraceCtx ctx(__FILE__, "CBoErrorMsgCont::createMsgTab");
    traceAt(ctx, TRACE_ERROR, __LINE__, "LoadLibrary failed for %s", path.c_str());
    m_failedLangs.insert(letter);
    return kErrMsgLibraryFailed;
  }
  table = std::move(made);
  return 0;
}

// ---- section "errmsg" ----

bool CBoErrorMsgCont::saveErrMsg(FsSecCl& s) const {
  // A shorter map must not leave the tail of a longer one behind.
  if (s.setSize(0) != FS_OK) return false;
  s << static_cast<ULONG>(size()) << ' ';
  for (const auto& [id, number] : *this) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << ' ' << number << ' ';
  }
  return s.getError() == FS_SEC_OK;
}

bool CBoErrorMsgCont::loadErrMsg(FsSecCl& s) {
  clearErrMsg();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    LONG number = 0;
    s >> id >> number;
    if (s.getError() != FS_SEC_OK) break;
    (*this)[id] = number;
  }
  if (s.getError() == FS_SEC_OK && size() != count) s.setFormatError();
  return s.getError() == FS_SEC_OK;
}

void CBoErrorMsgCont::setMsgTab(CmResourceTable* table) {
  m_pMsgTab = table;
  if (!m_pMsgHandler) return;
  if (table != nullptr) {
    m_pMsgHandler->setMsgTable(table);
  } else {
    m_pMsgHandler->clearMsgTable();
  }
}
