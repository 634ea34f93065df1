// Message tables: turn a message number into the message's text, kind, group, help id and
// help-file name for the message handler (msg_handler.h).
//
// - CmMsgTable: the interface.
// - CmResourceTable: the texts are string resources of a message library (".\j6bx00tx.dll"),
//   optionally with a second library of further texts. A message string holds three unsigned
//   decimal numbers (kind, group, help id), at most one blank and the text; string 65534 is
//   the help-file name of all messages of the library.
// - CmBErrResTable: a CmResourceTable for result codes 0xBEmmxxxx, which puts the module
//   information (strings 10000 + top byte and 1000 + third byte) in front of the text of the
//   low 16 bits, unless the framework setting "SkipModuleInfo" is missing or not 0.
//
// Library names carry a language letter before ".dll": with substitution on, an "x" there
// becomes the first letter of the selected language, and the letters "b" and then "a" are
// the fallbacks when that library does not load. Libraries are loaded as data: only their
// resource files, never a shared object of the same name.
//
// Callers: the message handler and the business objects that build handlers. A table that
// finds no library still works: every lookup gives an empty text.
//
// Thread rules: a table is used by one thread at a time; no locks.
#pragma once

#include <string>

#include "base/cm/msg_param.h"
#include "base/str/string.h"
#include "base/str/wstring.h"
#include "platform/types.h"

inline constexpr DWORD kCmNoHelpId = 0xFFFFFFFF;
inline constexpr UINT kCmHelpFileStringId = 65534;

class CmMsgTable {
 public:
  virtual ~CmMsgTable() = default;
  // The text of `number`; empty when the table lacks it. kind, group, helpId and helpFile are
  // filled from the entry (kind and group stay as the caller set them when it gives none).
  virtual WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) = 0;
  // A text by identifier (the "/%s" placeholders of runtime messages); empty when missing.
  virtual WString getText(DWORD textId) = 0;
  // Enumeration texts of runtime messages; no table of the framework has them.
  virtual bool getEnumText(const CmRtMsgData& block, const WString& enumRef, unsigned value, WString& text,
                           WString& comment) = 0;
};

// The numbers, blank and text of a message string: kind, group and help id as by wcstoul
// (leading white space skipped, no digits give 0), then at most one blank, then the text.
void cmParseResourceString(const WCHAR* text, int& kind, int& group, DWORD& helpId, WString& message);

// The three library names tried for `name`: the name with the language letter, then "b", then
// "a" before ".dll" (all three equal the name without substitution or without ".dll").
void cmLanguageCandidates(const char* name, bool substitute, const char* language, std::string (&candidates)[3]);

class CmResourceTable : public CmMsgTable {
 public:
  // flags: a non-zero low byte switches the language substitution on.
  CmResourceTable(const char* libraryName, const char* secondLibraryName, DWORD flags);
  // The same with the selected language already read (used only when substitution is on).
  CmResourceTable(const char* libraryName, const char* secondLibraryName, DWORD flags, const String& language);
  ~CmResourceTable() override;
  CmResourceTable(const CmResourceTable&) = delete;
  CmResourceTable& operator=(const CmResourceTable&) = delete;

  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override;
  // String `textId` of the second library.
  WString getText(DWORD textId) override;
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }

  HMODULE library() const { return m_library; }
  HMODULE secondLibrary() const { return m_secondLibrary; }
  // The name that was loaded (empty when none).
  const std::string& loadedName() const { return m_loadedName; }

 protected:
  // String `id` of `module`; empty when missing.
  static WString loadString(HMODULE module, UINT id);

 private:
  HMODULE m_library = nullptr;
  HMODULE m_secondLibrary = nullptr;
  std::string m_loadedName;
};

class CmBErrResTable : public CmResourceTable {
 public:
  using CmResourceTable::CmResourceTable;

  // Module information and the text of the low 16 bits; "Unknown ErrorCode" after the module
  // information when the library lacks the text.
  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override;

  // Whether module information is put in front ("SkipModuleInfo" read once and 0).
  static bool moduleInfoOn();
  // Reads the setting again (for tools and tests that change it).
  static void rereadModuleInfoSetting();
};
