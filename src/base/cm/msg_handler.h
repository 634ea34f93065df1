// CmMessageHandler: the handler through which every subsystem reports numbered messages with
// up to nine parameters. It looks the number up in a message table (msg_table.h), builds the
// message line (prefix, severity word, number, text with the parameters put in), filters it,
// counts it per kind and hands it to a message output (msg_out.h). It also formats messages
// and runtime messages of the device into a text without sending them.
//
// Message modes (from the host display): which pieces make the line
//   mode  prefix+": "  severity word and number  text with parameters
//    0        -                 yes                        -
//    1       yes                yes                        -
//    2       yes                yes                       yes
//    3       yes                 -                        yes
//    4        -                  -                        yes
// With the extended display the output gets the expanded text alone, and kind, number and
// help data separately.
//
// The handler's own texts (severity words, "Interner Fehler" ...) are the numbers 32700 to
// 32710 of the framework's message library ".\j6bx00tx.dll", with built-in German texts as
// the fallback when no library has them.
//
// CmStdMessageHandler is the ready-made handler of the business objects: an error-display
// output on a host display and a resource table on ".\j6bx00tx.dll", both owned.
//
// Callers: the symbol-access engine and its XML export, the business objects (boot functions,
// configuration, connections, alarms, the frame) and the online services; each tests the handler
// pointer for null before use.
// Thread rules: a handler, its table and its output are used by one thread at a time (the
// thread of the business object that owns them); no locks.
#pragma once

#include <cstdarg>
#include <memory>
#include <vector>

#include "base/cm/msg_out.h"
#include "base/cm/msg_param.h"
#include "base/cm/msg_table.h"
#include "base/str/wstring.h"
#include "platform/types.h"

class FsFile;

// An object called when its handler exits (exitMsg, errorExit).
class CmExitObject {
 public:
  virtual void onHandlerExit() = 0;

 protected:
  virtual ~CmExitObject() = default;
};

// Message kinds.
enum CmMsgKind : int {
  CM_KIND_INFO = 0,
  CM_KIND_WARNING = 1,
  CM_KIND_ERROR = 2,
  CM_KIND_SAFETY = 3,
  CM_KIND_UNCLASSIFIED = 4,
};

// Indices of the handler's own texts (message number 32700 + index).
enum CmHandlerText : int {
  CM_TEXT_INTERNAL_ERROR = 0,
  CM_TEXT_INFO = 1,
  CM_TEXT_WARNING = 2,
  CM_TEXT_ERROR = 3,
  CM_TEXT_UNKNOWN = 4,
  CM_TEXT_FORMAT_ERROR = 5,
  CM_TEXT_PARAM_ERROR = 6,
  CM_TEXT_LINE = 7,
  CM_TEXT_NO_MEMORY = 8,
  CM_TEXT_COLUMN = 9,
  CM_TEXT_SAFETY = 10,
};
inline constexpr DWORD kCmHandlerTextBase = 32700;

// Kinds 1, 2 and 3 unchanged, anything else 0.
int mapMsgType(int kind);
// Kinds 0 to 3 unchanged, anything else 4.
int mapMsgKind(int kind);
// A number below 65536 in decimal, a larger one as "0x" and lower-case hex digits.
WString numberText(DWORD number);
// The digits with `separator` between groups of `group` digits counted from the right;
// unchanged for group 0 or an empty text.
WString groupDigits(const WString& digits, WCHAR separator, short group);
// Appends " - d.m.y h:m:s,ms", each number in decimal without leading zeros.
void timeStampText(WString& out, const SYSTEMTIME& time);

class CmMessageHandler {
 public:
  // Table and output may be null (a null table makes every number unlisted, a null output
  // shows nothing).
  explicit CmMessageHandler(CmMsgTable* table = nullptr, CmMsgOut* out = nullptr);
  virtual ~CmMessageHandler();
  CmMessageHandler(const CmMessageHandler&) = delete;
  CmMessageHandler& operator=(const CmMessageHandler&) = delete;

  // Called last by exitMsg and errorExit; the base does nothing and returns 0.
  virtual int onExit(int code);
  // Promoted numbers become errors; errors are never filtered; suppressed numbers and groups
  // are, unless the number is allowed.
  virtual bool isFiltered(DWORD number, int group, int& kind);
  // Fills %d, %x, %f and %s of a user message with the parameters in order.
  virtual WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params);
  // Fills the placeholders of a runtime message with the raw values of its data block.
  virtual WString expandRtMsgParams(const WCHAR* text, const CmRtMsgData& block, bool noSeparator);
  // One "/n/%b%letters%width$enum$" placeholder.
  virtual WString formatRtValue(const CmRtMsgData& block, ULONGLONG value, const WString& byteSel,
                                const WString& typeLetters, const WString& width, const WString& enumRef);
  // The table's enumeration text, else "enumRef:value"; false either way.
  virtual bool getEnumText(const CmRtMsgData& block, const WString& enumRef, unsigned value, WString& text,
                           WString& comment);

  // Returns the previous table; null changes nothing and returns null.
  CmMsgTable* setMsgTable(CmMsgTable* table);
  // Drops the table (setMsgTable cannot): for owners that delete the table they lent.
  void clearMsgTable() { m_msgTable = nullptr; }
  CmMsgTable* getMsgTable() const { return m_msgTable; }
  // Null selects the process-wide standard-error output.
  void setMsgOut(CmMsgOut* out);
  CmMsgOut* getMsgOut() const { return m_msgOut; }
  void setMsgMode(const CmMsgMode& mode);
  int getMsgMode() const { return m_msgMode; }
  bool extDisplay() const { return m_extDisplay; }
  void setMsgPrefix(const WString& prefix) { m_msgPrefix = prefix; }
  WString getMsgPrefix() const { return m_msgPrefix; }

  // Reports message `number` with up to nine parameters (null or type 3: none).
  void outputMsg(const DWORD& number, CmMsgParam* p1 = nullptr, CmMsgParam* p2 = nullptr, CmMsgParam* p3 = nullptr,
                 CmMsgParam* p4 = nullptr, CmMsgParam* p5 = nullptr, CmMsgParam* p6 = nullptr,
                 CmMsgParam* p7 = nullptr, CmMsgParam* p8 = nullptr, CmMsgParam* p9 = nullptr);
  // Reports a message whose text holds printf-style conversions, filled from `args` in
  // order. Only the message text's conversions take arguments: the prefix is never read as a
  // format, and conversions that would write or read memory other than their argument (%n,
  // unknown ones) are printed as they stand.
  void outputMsgArgs(const DWORD& number, va_list args);
  // The line of a message without filtering, counting or sending; false when no table lists
  // the number (the line then names the number).
  bool formatMsg(WString& out, const DWORD& number, CmMsgParam* p1 = nullptr, CmMsgParam* p2 = nullptr,
                 CmMsgParam* p3 = nullptr, CmMsgParam* p4 = nullptr, CmMsgParam* p5 = nullptr,
                 CmMsgParam* p6 = nullptr, CmMsgParam* p7 = nullptr, CmMsgParam* p8 = nullptr,
                 CmMsgParam* p9 = nullptr);
  // The line of a runtime message in `mode` (or the handler's mode); false without table or
  // message, or when no table lists the number.
  bool formatRtMsg(WString& out, int mode, CmRtMsg* msg);
  bool formatRtMsg(WString& out, CmRtMsg* msg) { return formatRtMsg(out, m_msgMode, msg); }

  // 0 information, 1 warnings, 2 and 3 errors, others 0.
  DWORD getMsgCount(int kind) const;

  void suppressMsg(DWORD number);
  void allowMsg(DWORD number);
  void promoteMsg(DWORD number);
  void suppressGroup(WORD group);
  void unsuppressGroup(WORD group);
  bool isGroupSuppressed(WORD group) const;

  // Files are removed (FsFile::remove), objects called, when the handler exits.
  void registerExitEntry(FsFile* file);
  void registerExitEntry(CmExitObject* object);
  // Removes the first matching entry of the file list, else of the object list.
  void unregisterExitEntry(const void* entry);
  // Regular end: the text (mode 2) as information, message 0, exit entries, onExit.
  int exitMsg(const char* text, int code);
  // End after an error: the text (mode 2) and, when no error was counted yet, the text (or
  // "Ehdl - Unspecified Internal Error") as error; exit entries; onExit. Re-entry returns.
  void errorExit(const char* text, int code);

  // Own text `index` (0 to 10) with its help data; empty above 10.
  WString getHandlerText(int index, DWORD& helpId, WString& helpFile);
  WString getHandlerText(int index);

 protected:
  // Appends severity word of the kind, a blank, the number text and a blank.
  void appendSeverity(WString& line, int kind, DWORD number);
  // Counts by kind; returns the kind to send (0, 1, 3 as they are, anything else 2).
  int countKind(int kind);
  void send(const WString& line, int kind, DWORD helpId, const WString& helpFile, DWORD number, bool extended);
  void sendNarrow(const char* text, int kind);
  void runExitEntries();

 private:
  struct Filter {
    std::vector<DWORD> suppressed;
    std::vector<DWORD> allowed;
    std::vector<DWORD> promoted;
    std::vector<WORD> groups;
  };

  // What sets the entry points' lines apart.
  struct LineRules {
    bool prefixOutsideMode0;   // the prefix in every mode but 0 (else in modes 1 to 3 only)
    bool colonBeforeUnlisted;  // an unlisted number's line starts with ": " even without prefix
    bool decimalNumber;        // an unlisted number in decimal (else as `numberText`)
  };
  // outputMsg
  static constexpr LineRules kReportRules{false, true, false};
  // formatMsg and outputMsgArgs
  static constexpr LineRules kLineRules{false, false, false};
  // formatRtMsg
  static constexpr LineRules kRtLineRules{true, false, true};
  static bool expandsText(int mode) { return mode >= 2 && mode <= 4; }

  // The prefix and ": " where the mode and the rules put them.
  void startLine(WString& line, int mode, const LineRules& rules) const;
  // The head of a message's line: the prefix part, then for a listed number (a non-empty
  // `text`) the severity part of modes 0 to 2, and true; for an unlisted number own text 0
  // (its help data in `ownHelp`, `ownFile`), a blank and the number, and false.
  bool composeHead(WString& line, int mode, const LineRules& rules, DWORD number, int kind, const WString& text,
                   DWORD& ownHelp, WString& ownFile);
  // Counts an error of the handler's own and sends its line with kind 2.
  void reportOwnError(const WString& line, DWORD number, DWORD ownHelp, const WString& ownFile, bool extended);
  WString lookup(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile);
  WString ownLookup(CmMsgTable* table, DWORD number, DWORD& helpId, WString& helpFile);
  WString expandPrintf(const char* format, va_list args);

  CmMsgTable* m_msgTable;
  std::unique_ptr<CmBErrResTable> m_handlerTexts;  // made on first use
  int m_msgMode = 0;
  bool m_extDisplay = false;
  CmMsgOut* m_msgOut;
  WString m_msgPrefix;
  DWORD m_warningCount = 0;
  DWORD m_errorCount = 0;
  DWORD m_infoCount = 0;
  std::vector<FsFile*> m_exitFiles;
  std::vector<CmExitObject*> m_exitObjects;
  Filter m_filter;
  int m_exitDepth = 0;
};

class CmStdMessageHandler : public CmMessageHandler {
 public:
  // Output on `display`, table on ".\j6bx00tx.dll" (language substitution), the display's
  // message mode and the prefix.
  CmStdMessageHandler(IUnknown* display, const WCHAR* prefix);
  // Also asks whether the display uses its extension, and passes the context to the output.
  CmStdMessageHandler(IUnknown* display, const CmMsgContext& context, const WCHAR* prefix);
  ~CmStdMessageHandler() override;

  // The display with a reference added (null when none).
  IUnknown* getErrorDisplay() const;
  CmIfErrorDisplayMsgOut* output() const { return m_output.get(); }

 private:
  void setUp(IUnknown* display, const CmMsgContext* context, const WCHAR* prefix);

  std::unique_ptr<CmIfErrorDisplayMsgOut> m_output;
  std::unique_ptr<CmResourceTable> m_table;
};

// Owns a handler or table for a scope; deletes it (array form when isArray) unless released.
template <class T>
class CAutoDelPtr {
 public:
  explicit CAutoDelPtr(T* p = nullptr, bool isArray = false) : m_isArray(isArray), m_p(p) {}
  ~CAutoDelPtr() { destroy(); }
  CAutoDelPtr(const CAutoDelPtr&) = delete;
  CAutoDelPtr& operator=(const CAutoDelPtr&) = delete;

  void reset(T* p) {
    destroy();
    m_released = false;
    m_isArray = false;
    m_p = p;
  }
  T* release() {
    m_released = true;
    return m_p;
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }

 private:
  void destroy() {
    if (!m_p || m_released) return;
    if (m_isArray)
      delete[] m_p;
    else
      delete m_p;
  }

  bool m_released = false;
  bool m_isArray;
  T* m_p;
};
