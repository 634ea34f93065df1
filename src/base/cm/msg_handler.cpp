/*
 * Turns message numbers and parameters into lines of text and reports them to an output. The entry
 * points fetch the text through lookup and start the line in composeHead; outputMsg and
 * outputMsgArgs also apply the filter first, then count and send, while formatMsg and formatRtMsg
 * just return the text. The message mode decides which parts a line gets, and an unlisted number
 * gives an internal error line. The exit calls report, then run the registered files and objects
 * once. CmStdMessageHandler owns its output and table and lends them to the base as plain
 * pointers.
 */
#include "base/cm/msg_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/cm/acx_msg_table.h"
#include "base/fs/fs_file.h"
#include "co/settings/co_settings.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/text.h"

namespace {

// Indexed by the same value that getHandlerText adds to kCmHandlerTextBase, so the order must
// match the text numbers and the count must match kHandlerTextCount.
const WCHAR* const kBuiltInTexts[] = {
    u"Interner Fehler",
    u"Info",
    u"Warnung",
    u"Fehler",
    u"Unbekannte Meldung",
    u"Interner Formatierungsfehler",
    u"Msg-Parameterfehler",
    u"Zeile ",
    u"Zuwenig Speicher",
    u"Spalte ",
    u"Sicherheitsrelevanter Fehler",
};
constexpr int kHandlerTextCount = 11;

const char kProductDirKey[] = "SOFTWARE\\Vantrel\\QVX\\4.1\\ProductDir";
const char kMessageLibrary[] = ".\\j6bx00tx.dll";
const char kFallbackMessageLibrary[] = ".\\j6bx00ta.dll";

// Null and empty texts both give an empty result. The extra slot holds the terminator, which the
// conversion does not write when it gets an explicit length.
WString wideOfAnsi(const char* text) {
  if (!text || !*text) return WString();
  const int length = static_cast<int>(std::strlen(text));
  std::vector<WCHAR> wide(static_cast<std::size_t>(length) + 1, 0);
  const int n = MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length);
  wide[n > 0 ? static_cast<std::size_t>(n) : 0] = 0;
  return WString(wide.data());
}

WString decimalText(DWORD number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(number));
  return wideOfAnsi(buffer);
}

// std::remove moves the values to keep to the front and erase cuts off the rest. Duplicates all
// go, and a value that is absent changes nothing.
template <class T>
void removeValue(std::vector<T>& list, T value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

template <class T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

int mapMsgType(int kind) { return kind == 1 || kind == 2 || kind == 3 ? kind : 0; }

int mapMsgKind(int kind) { return kind >= 0 && kind <= 3 ? kind : 4; }

// Small numbers read best in decimal, result codes in hex: 65535 gives "65535", 65536 gives
// "0x10000".
WString numberText(DWORD number) {
  if (number < 65536) return decimalText(number);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(number));
  return wideOfAnsi(buffer);
}

// ---- construction

CmMessageHandler::CmMessageHandler(CmMsgTable* table, CmMsgOut* out) : m_msgTable(table), m_msgOut(out) {}

CmMessageHandler::~CmMessageHandler() = default;

// exitMsg returns this result as its own, while errorExit ignores it. The base ignores the code
// and gives 0.
int CmMessageHandler::onExit(int) { return 0; }

// Null is refused and leaves the current table in place. The previous table is returned so that a
// caller can put it back; a null result can also mean that there was none.
CmMsgTable* CmMessageHandler::setMsgTable(CmMsgTable* table) {
  if (!table) return nullptr;
  CmMsgTable* previous = m_msgTable;
  m_msgTable = table;
  return previous;
}

// Null selects the default output and does not switch reporting off.
void CmMessageHandler::setMsgOut(CmMsgOut* out) { m_msgOut = out ? out : cmDefaultMsgOut(); }

void CmMessageHandler::setMsgMode(const CmMsgMode& mode) {
  m_msgMode = mode.first;
  m_extDisplay = mode.second;
}

DWORD CmMessageHandler::getMsgCount(int kind) const {
  switch (kind) {
    case 0:
      return m_infoCount;
    case 1:
      return m_warningCount;
    case 2:
    case 3:
      return m_errorCount;
    default:
      return 0;
  }
}

// ---- own texts

WString CmMessageHandler::ownLookup(CmMsgTable* table, DWORD number, DWORD& helpId, WString& helpFile) {
  // Kind and group are needed for the call and then dropped; the caller wants the text and its
  // help. The outputs are set before the first return, so they are defined even without a table.
  int kind = 4;
  int group = 0;
  helpId = kCmNoHelpId;
  helpFile = WString();
  if (!table) return WString();
  // Resource tables are asked for the plain string: the result-code table would otherwise
  // answer a missing own text with module information and "Unknown ErrorCode".
  if (auto* resources = dynamic_cast<CmResourceTable*>(table))
    return resources->CmResourceTable::findMsg(number, kind, group, helpId, helpFile);
  // The number is checked first, so that a missing text comes back empty and the caller can try
  // its next source.
  if (auto* acx = dynamic_cast<CmAcxMsgTable*>(table)) {
    if (!acx->messages().find(number)) return WString();
  }
  return table->findMsg(number, kind, group, helpId, helpFile);
}

// Tries the handler's own text library, then the message table, then the built-in texts, so a
// valid index gives a text even when no library can be read. An index out of range gives an empty
// one.
WString CmMessageHandler::getHandlerText(int index, DWORD& helpId, WString& helpFile) {
  helpId = kCmNoHelpId;
  helpFile = WString();
  if (index < 0 || index >= kHandlerTextCount) return WString();
  // The library is chosen on the first call and kept for the life of the handler.
  if (!m_handlerTexts) {
    _bstr_t productDir;
    // What counts is whether the setting can be read; its value is not used.
    if (CCoSettings::getString(1, _bstr_t(kProductDirKey), productDir) >= 0)
      m_handlerTexts = std::make_unique<CmBErrResTable>(kMessageLibrary, nullptr, 1);
    else
      m_handlerTexts = std::make_unique<CmBErrResTable>(kFallbackMessageLibrary, nullptr, 0);
  }
  const DWORD number = kCmHandlerTextBase + static_cast<DWORD>(index);
  WString text = ownLookup(m_handlerTexts.get(), number, helpId, helpFile);
  // ownLookup resets the help values on each call, so they belong to the table that supplied the
  // text.
  if (text.empty()) text = ownLookup(m_msgTable, number, helpId, helpFile);
  if (text.empty()) {
    // A table that found no text may still have written help values, and the built-in texts have
    // none.
    helpId = kCmNoHelpId;
    helpFile = WString();
    text = kBuiltInTexts[index];
  }
  return text;
}

WString CmMessageHandler::getHandlerText(int index) {
  DWORD helpId = 0;
  WString helpFile;
  return getHandlerText(index, helpId, helpFile);
}

// ---- report

WString CmMessageHandler::lookup(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) {
  // Set before the table is asked, so callers have defined values without one. An empty text is
  // the sign for an unlisted number, which composeHead acts on.
  kind = CM_KIND_UNCLASSIFIED;
  group = 0;
  helpId = kCmNoHelpId;
  helpFile = WString();
  if (!m_msgTable) return WString();
  return m_msgTable->findMsg(number, kind, group, helpId, helpFile);
}

// Writes word, number and a closing space, so that the message text can follow directly. A kind
// outside the four known ones gets the text for an unknown message.
void CmMessageHandler::appendSeverity(WString& line, int kind, DWORD number) {
  int index = CM_TEXT_UNKNOWN;
  switch (kind) {
    case CM_KIND_INFO:
      index = CM_TEXT_INFO;
      break;
    case CM_KIND_WARNING:
      index = CM_TEXT_WARNING;
      break;
    case CM_KIND_ERROR:
      index = CM_TEXT_ERROR;
      break;
    case CM_KIND_SAFETY:
      index = CM_TEXT_SAFETY;
      break;
    default:
      break;
  }
  line += getHandlerText(index);
  line += u' ';
  line += numberText(number);
  line += u' ';
}

// Returns the kind to send, which can differ from the one passed in: whatever is not info, warning
// or safety is counted and sent as an error.
int CmMessageHandler::countKind(int kind) {
  if (kind == CM_KIND_INFO) {
    ++m_infoCount;
    return kind;
  }
  if (kind == CM_KIND_WARNING || kind == CM_KIND_SAFETY) {
    ++m_warningCount;
    return kind;
  }
  ++m_errorCount;
  return CM_KIND_ERROR;
}

void CmMessageHandler::send(const WString& line, int kind, DWORD helpId, const WString& helpFile, DWORD number,
                            bool extended) {
  // Without an output the message is dropped here, but reportOwnError and the output methods have
  // already counted it.
  if (!m_msgOut) return;
  // The BSTR copies are freed when this method returns.
  CComBSTR text(line.chars());
  CComBSTR file(helpFile.chars());
  if (extended)
    m_msgOut->msgOutExt(text, kind, helpId, file, 0, number);
  else
    m_msgOut->msgOut(text, kind, helpId, file);
}

// Does not touch the counters, so errorExit has to set the error count itself.
void CmMessageHandler::sendNarrow(const char* text, int kind) {
  if (!m_msgOut) return;
  CComBSTR line(wideOfAnsi(text).chars());
  CComBSTR file(u"");
  m_msgOut->msgOut(line, kind, kCmNoHelpId, file);
}

void CmMessageHandler::startLine(WString& line, int mode, const LineRules& rules) const {
  // The two rules differ in modes outside 0 to 3. In mode 4, for instance, the prefix appears if
  // prefixOutsideMode0 is set and is left out otherwise.
  const bool prefixMode = rules.prefixOutsideMode0 ? mode != 0 : (mode >= 1 && mode <= 3);
  // Any earlier content is dropped, also when no prefix follows.
  line = WString();
  if (!prefixMode || m_msgPrefix.empty()) return;
  line = m_msgPrefix;
  line += u": ";
}

// The four entry points start their lines here and differ only in `rules`.
bool CmMessageHandler::composeHead(WString& line, int mode, const LineRules& rules, DWORD number, int kind,
                                   const WString& text, DWORD& ownHelp, WString& ownFile) {
  startLine(line, mode, rules);
  // True tells the caller to append the expanded text. False means that the line is already
  // complete as an internal error and nothing may be added.
  if (!text.empty()) {
    // Modes 0 to 2 show the severity word and number; in the others the line holds at most the
    // prefix so far.
    if (mode >= 0 && mode <= 2) appendSeverity(line, kind, number);
    return true;
  }
  if (line.empty() && rules.colonBeforeUnlisted) line += u": ";
  line += getHandlerText(CM_TEXT_INTERNAL_ERROR, ownHelp, ownFile);
  line += u' ';
  // 70000 is written as "70000" under the decimal rule and as "0x11170" otherwise.
  line += rules.decimalNumber ? decimalText(number) : numberText(number);
  return false;
}

// Takes the help of the internal error text, since the message that was asked for has none to
// offer.
void CmMessageHandler::reportOwnError(const WString& line, DWORD number, DWORD ownHelp, const WString& ownFile,
                                      bool extended) {
  countKind(CM_KIND_ERROR);
  send(line, CM_KIND_ERROR, ownHelp, ownFile, number, extended);
}

void CmMessageHandler::outputMsg(const DWORD& number, CmMsgParam* p1, CmMsgParam* p2, CmMsgParam* p3, CmMsgParam* p4,
                                 CmMsgParam* p5, CmMsgParam* p6, CmMsgParam* p7, CmMsgParam* p8, CmMsgParam* p9) {
  const std::vector<CmMsgParam*> params{p1, p2, p3, p4, p5, p6, p7, p8, p9};
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  const WString text = lookup(number, kind, group, helpId, helpFile);
  // Must run before the line is composed: a promoted number changes kind here, and the severity
  // word, the counter and the output all use the new one. An unlisted number passes through the
  // filter too and can be suppressed before it becomes an internal error.
  if (isFiltered(number, group, kind)) return;

  WString line;
  DWORD ownHelp = 0;
  WString ownFile;
  if (!composeHead(line, m_msgMode, kReportRules, number, kind, text, ownHelp, ownFile)) {
    reportOwnError(line, number, ownHelp, ownFile, m_extDisplay);
    return;
  }
  if (expandsText(m_msgMode)) {
    const WString expanded = expandMsgParams(text.chars(), params);
    // The extended output receives kind and number as values of their own, so the prefix and
    // severity word already in line are replaced by the bare text.
    if (m_extDisplay)
      line = expanded;
    else
      line += expanded;
  }
  const int sendKind = countKind(kind);
  send(line, sendKind, helpId, helpFile, number, m_extDisplay);
}

// Neither filters, counts nor sends, so a promotion does not show in the severity word. On false,
// out holds the internal error line.
bool CmMessageHandler::formatMsg(WString& out, const DWORD& number, CmMsgParam* p1, CmMsgParam* p2, CmMsgParam* p3,
                                 CmMsgParam* p4, CmMsgParam* p5, CmMsgParam* p6, CmMsgParam* p7, CmMsgParam* p8,
                                 CmMsgParam* p9) {
  const std::vector<CmMsgParam*> params{p1, p2, p3, p4, p5, p6, p7, p8, p9};
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  const WString text = lookup(number, kind, group, helpId, helpFile);
  DWORD ownHelp = 0;
  WString ownFile;
  if (!composeHead(out, m_msgMode, kLineRules, number, kind, text, ownHelp, ownFile)) return false;
  if (expandsText(m_msgMode)) out += expandMsgParams(text.chars(), params);
  return true;
}

// Uses the mode it is given, not the handler's own. A null message gives false and an empty out.
bool CmMessageHandler::formatRtMsg(WString& out, int mode, CmRtMsg* msg) {
  out = WString();
  if (!msg) return false;
  const CmRtMsgData block = msg->getMsgData();
  if (!m_msgTable) {
    // Without a table out gets the prefix alone, if the mode has one, and no internal error text.
    startLine(out, mode, kRtLineRules);
    return false;
  }
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  const WString text = lookup(block.number, kind, group, helpId, helpFile);
  DWORD ownHelp = 0;
  WString ownFile;
  if (!composeHead(out, mode, kRtLineRules, block.number, kind, text, ownHelp, ownFile)) return false;
  // In mode 4 nothing stands before the text, so the ": " separator is left out.
  if (expandsText(mode)) out += expandRtMsgParams(text.chars(), block, mode == 4);
  return true;
}

// Same path as outputMsg, but the parameters are printf arguments and the line goes out in the
// plain form even when the extended display is on.
void CmMessageHandler::outputMsgArgs(const DWORD& number, va_list args) {
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  const WString text = lookup(number, kind, group, helpId, helpFile);
  if (isFiltered(number, group, kind)) return;

  WString line;
  DWORD ownHelp = 0;
  WString ownFile;
  if (!composeHead(line, m_msgMode, kLineRules, number, kind, text, ownHelp, ownFile)) {
    reportOwnError(line, number, ownHelp, ownFile, false);
    return;
  }
  if (expandsText(m_msgMode)) {
    try {
      line += expandPrintf(text.ansiChars(), args);
    } catch (const std::bad_alloc&) {
      // The failed expansion added nothing, so line still holds just its head. The unexpanded
      // text, the no-memory text and the number follow, and the message counts as an error
      // whatever its kind was.
      line += text;
      line += getHandlerText(CM_TEXT_NO_MEMORY, ownHelp, ownFile);
      line += u' ';
      line += numberText(number);
      reportOwnError(line, number, ownHelp, ownFile, false);
      return;
    }
  }
  const int sendKind = countKind(kind);
  send(line, sendKind, helpId, helpFile, number, false);
}

// ---- filter

bool CmMessageHandler::isFiltered(DWORD number, int group, int& kind) {
  // The order of the tests sets the priority. Errors and safety messages cannot be suppressed, and
  // promotion writes the new kind back to the caller. An allowed number gets through although its
  // group is suppressed: with group 7 suppressed and number 120 of that group allowed, 120 is
  // reported and its neighbours are not.
  if (kind == CM_KIND_ERROR || kind == CM_KIND_SAFETY) return false;
  if (contains(m_filter.promoted, number)) {
    kind = CM_KIND_ERROR;
    return false;
  }
  if (contains(m_filter.suppressed, number)) return true;
  if (contains(m_filter.allowed, number)) return false;
  return contains(m_filter.groups, static_cast<WORD>(group));
}

// The three number lists exclude each other: adding to one removes the number from the other two,
// so the latest call wins. The early return relies on this, as a number already in this list is in
// neither of the others.
void CmMessageHandler::suppressMsg(DWORD number) {
  if (contains(m_filter.suppressed, number)) return;
  m_filter.suppressed.push_back(number);
  removeValue(m_filter.allowed, number);
  removeValue(m_filter.promoted, number);
}

// Lifts a suppression of this number and also exempts it from the suppression of its group.
void CmMessageHandler::allowMsg(DWORD number) {
  if (contains(m_filter.allowed, number)) return;
  m_filter.allowed.push_back(number);
  removeValue(m_filter.suppressed, number);
  removeValue(m_filter.promoted, number);
}

// From now on the number is reported and counted as an error; a later suppressMsg or allowMsg ends
// that.
void CmMessageHandler::promoteMsg(DWORD number) {
  if (contains(m_filter.promoted, number)) return;
  m_filter.promoted.push_back(number);
  removeValue(m_filter.suppressed, number);
  removeValue(m_filter.allowed, number);
}

// Groups are kept apart from the number lists, so suppressing one leaves the settings of single
// numbers as they are.
void CmMessageHandler::suppressGroup(WORD group) {
  if (!contains(m_filter.groups, group)) m_filter.groups.push_back(group);
}

void CmMessageHandler::unsuppressGroup(WORD group) { removeValue(m_filter.groups, group); }

bool CmMessageHandler::isGroupSuppressed(WORD group) const { return contains(m_filter.groups, group); }

// ---- exit processing

void CmMessageHandler::registerExitEntry(FsFile* file) {
  // Just the pointer is stored, so the file must live until the exit entries have run or it is
  // unregistered.
  if (file) m_exitFiles.push_back(file);
}

void CmMessageHandler::registerExitEntry(CmExitObject* object) {
  if (object) m_exitObjects.push_back(object);
}

// Entries are compared by address. An exit object must therefore be passed as the same
// CmExitObject pointer that was registered, since a pointer to a derived object can have another
// address. One match is removed per call, files first; an unknown address does nothing.
void CmMessageHandler::unregisterExitEntry(const void* entry) {
  for (auto it = m_exitFiles.begin(); it != m_exitFiles.end(); ++it) {
    if (static_cast<const void*>(*it) == entry) {
      m_exitFiles.erase(it);
      return;
    }
  }
  for (auto it = m_exitObjects.begin(); it != m_exitObjects.end(); ++it) {
    if (static_cast<const void*>(*it) == entry) {
      m_exitObjects.erase(it);
      return;
    }
  }
}

void CmMessageHandler::runExitEntries() {
  std::vector<FsFile*> files;
  // The swap empties the member list before any entry runs. Each entry is thus run once, and an
  // entry that registers or unregisters others does not disturb the loop.
  files.swap(m_exitFiles);
  for (FsFile* file : files) file->remove();
  std::vector<CmExitObject*> objects;
  objects.swap(m_exitObjects);
  for (CmExitObject* object : objects) object->onHandlerExit();
}

// Clears the prefix for good, so the closing lines and any later ones go out without it. The given
// text is shown in mode 2 only; message 0 is reported in every mode, subject to the filter.
int CmMessageHandler::exitMsg(const char* text, int code) {
  m_msgPrefix = WString();
  if (m_msgMode == 2 && text) sendNarrow(text, CM_KIND_INFO);
  outputMsg(0);
  runExitEntries();
  return onExit(code);
}

void CmMessageHandler::errorExit(const char* text, int code) {
  // An exit entry or onExit that calls errorExit again returns here at once, so the exit steps do
  // not nest.
  if (m_exitDepth > 0) return;
  ++m_exitDepth;
  TraceCtx ctx(__FILE__, "CmMessageHandler::errorExit");
  guardCall(ctx, [&] {
    if (m_msgMode == 2 && text) sendNarrow(text, CM_KIND_ERROR);
    // An error exit leaves at least one error on the counter, also when none was reported before.
    // A null text is replaced by a fixed one.
    if (m_errorCount == 0) {
      m_errorCount = 1;
      sendNarrow(text ? text : "Ehdl - Unspecified Internal Error", CM_KIND_ERROR);
    }
    runExitEntries();
  });
  onExit(code);
  // Lowered after onExit, so that the guard covers that call as well.
  --m_exitDepth;
}

// ---- CmStdMessageHandler

CmStdMessageHandler::CmStdMessageHandler(IUnknown* display, const WCHAR* prefix)
    : CmMessageHandler(nullptr, cmDefaultMsgOut()) {
  // The output and table are members and do not exist yet when the base is constructed. The base
  // therefore starts with no table and the default output, and setUp puts in the real ones.
  setUp(display, nullptr, prefix);
}

CmStdMessageHandler::CmStdMessageHandler(IUnknown* display, const CmMsgContext& context, const WCHAR* prefix)
    : CmMessageHandler(nullptr, cmDefaultMsgOut()) {
  setUp(display, &context, prefix);
}

// Output and table are members, so a throw here (a display that fails its calls, no memory)
// frees what was made so far.
void CmStdMessageHandler::setUp(IUnknown* display, const CmMsgContext* context, const WCHAR* prefix) {
  // The output comes first because the mode is read from it further down.
  m_output = std::make_unique<CmIfErrorDisplayMsgOut>(display);
  setMsgOut(m_output.get());
  m_table = std::make_unique<CmResourceTable>(".\\j6bx00tx.dll", nullptr, 1);
  setMsgTable(m_table.get());
  CmMsgMode mode{0, false};
  bool warnToErr = false;
  m_output->getMsgMode(mode, warnToErr, context != nullptr);
  setMsgMode(mode);
  if (context) m_output->setContext(*context);
  // A null prefix becomes an empty one, for which startLine writes neither prefix nor colon.
  setMsgPrefix(WString(prefix ? prefix : u""));
}

// The base keeps pointers to the output and table, which the members free after this body:
// it falls back to the standard output first.
CmStdMessageHandler::~CmStdMessageHandler() { setMsgOut(nullptr); }

IUnknown* CmStdMessageHandler::getErrorDisplay() const {
  IUnknown* display = m_output ? m_output->errorDisplay() : nullptr;
  // The caller gets a reference of its own and must release it. The result is null when there is
  // no output or no display.
  if (display) display->AddRef();
  return display;
}
