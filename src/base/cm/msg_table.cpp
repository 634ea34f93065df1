/*
 * Looks up message texts by number in the string resources of a library loaded as data.
 * Construction picks the language variant of the library; a lookup then loads one string and
 * splits it into kind, group, help id and text. CmBErrResTable builds on this: it uses the low 16
 * bits of the number as string id, can put module and component texts in front, and supplies a
 * stock text for unknown numbers. Its setting for those extra texts is cached for the whole
 * process.
 */
#include "base/cm/msg_table.h"

#include <atomic>
#include <cstring>

#include "co/settings/co_settings.h"
#include "co/settings/language.h"
#include "co/trace/trace.h"
#include "platform/module.h"
#include "platform/resource.h"

namespace {

// Includes the terminator, so a longer resource string is cut to 511 characters.
constexpr int kStringBuffer = 512;  // wide characters per loaded string
constexpr UINT kModuleTextBase = 10000;
constexpr UINT kComponentTextBase = 1000;

const WCHAR kUnknownCodeText[] = u"Unknown ErrorCode";

bool isWhite(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// wcstoul with base 10 and the Windows range: white space, an optional sign, digits; overflow
// gives 0xFFFFFFFF, a '-' negates; no digits leave the position where it was.
DWORD parseUnsigned(const WCHAR*& p) {
  const WCHAR* q = p;
  while (isWhite(*q)) ++q;
  bool negative = false;
  if (*q == u'+' || *q == u'-') {
    negative = *q == u'-';
    ++q;
  }
  if (*q < u'0' || *q > u'9') return 0;
  std::uint64_t value = 0;
  bool overflow = false;
  while (*q >= u'0' && *q <= u'9') {
    value = value * 10 + static_cast<unsigned>(*q - u'0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      // Clamping keeps the next step, at most 0xFFFFFFFF * 10 + 9, within 64 bits however many
      // digits follow.
      value = 0xFFFFFFFFu;
    }
    ++q;
  }
  p = q;
  // Tested before the sign, so an overflowing negative number also gives 0xFFFFFFFF.
  if (overflow) return 0xFFFFFFFFu;
  const DWORD v = static_cast<DWORD>(value);
  return negative ? static_cast<DWORD>(0u - v) : v;
}

// A message library is read for its strings only: a shared object of the same name is never
// loaded, so a language letter from outside can never select code to run.
HMODULE loadMessageLibrary(const std::string& name) {
  return LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

std::atomic<int> g_moduleInfo{-1};  // -1 not read, 0 off, 1 on

int readModuleInfoSetting() {
  DWORD value = 1;
  const LONG result = CCoCorviaSettings::getValue(1, _bstr_t("SkipModuleInfo"), value);
  // The setting says "skip", so its sense is turned round: only a successful read of 0 switches
  // the texts on. A failed read leaves them off.
  return result == 0 && value == 0 ? 1 : 0;
}

}  // namespace

// "2 5 1234 Text" gives kind 2, group 5, help id 1234 and "Text". A missing number gives 0 without
// consuming anything, so "Hello" yields three zeros and the whole text. Just one blank is removed
// before the message; further ones belong to it.
void cmParseResourceString(const WCHAR* text, int& kind, int& group, DWORD& helpId, WString& message) {
  const WCHAR* p = text ? text : u"";
  kind = static_cast<int>(parseUnsigned(p));
  group = static_cast<int>(parseUnsigned(p));
  helpId = parseUnsigned(p);
  if (*p == u' ') ++p;
  message = p;
}

// With substitution, "msgx.dll" and language "c" give msgc.dll, msgb.dll and msga.dll, in order of
// preference. A name without the 'x', such as "msgd.dll", stays first and still gets the b and a
// variants. Without substitution all three are the given name.
void cmLanguageCandidates(const char* name, bool substitute, const char* language, std::string (&candidates)[3]) {
  const std::string given = name ? name : "";
  for (std::string& c : candidates) c = given;
  const std::size_t dll = given.find(".dll");
  if (!substitute || dll == std::string::npos || dll == 0) return;
  const std::size_t c = dll - 1;
  candidates[1][c] = 'b';
  candidates[2][c] = 'a';
  if (given[c] == 'x') candidates[0][c] = language && *language ? language[0] : 'A';
}

// ---- CmResourceTable

CmResourceTable::CmResourceTable(const char* libraryName, const char* secondLibraryName, DWORD flags)
    : CmResourceTable(libraryName, secondLibraryName, flags, (flags & 0xFF) != 0 ? getSelectedLanguage() : String()) {}

CmResourceTable::CmResourceTable(const char* libraryName, const char* secondLibraryName, DWORD flags,
                                 const String& language) {
  TraceCtx ctx(__FILE__, "CmResourceTable::CmResourceTable");
  const bool substitute = (flags & 0xFF) != 0;
  std::string names[3];
  cmLanguageCandidates(libraryName, substitute, language.chars(), names);
  std::string second = secondLibraryName ? secondLibraryName : "";
  if (substitute && !second.empty()) {
    const std::size_t dll = second.find(".dll");
    // The second library takes the letter chosen for the first candidate, so both are in the same
    // language.
    if (dll != std::string::npos && dll > 0 && second[dll - 1] == 'x' && !names[0].empty()) {
      const std::size_t firstDll = names[0].find(".dll");
      if (firstDll != std::string::npos && firstDll > 0) second[dll - 1] = names[0][firstDll - 1];
    }
  }

  m_library = loadMessageLibrary(names[0]);
  if (m_library) {
    m_loadedName = names[0];
    // Happens only when the first candidate loaded. After a fallback to another variant there is
    // no second library, and getText returns empty texts.
    if (secondLibraryName) {
      m_secondLibrary = loadMessageLibrary(second);
      if (!m_secondLibrary) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceLastWin32Error(ctx, "Failed to call LoadLibrary %s", second.c_str());
      }
    }
    return;
  }
  for (int i = 1; i < 3 && !m_library; ++i) {
    m_library = loadMessageLibrary(names[i]);
    if (m_library) m_loadedName = names[i];
  }
  if (!m_library) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceLastWin32Error(ctx, "Failed to call LoadLibrary %s", names[0].c_str());
  }
}

CmResourceTable::~CmResourceTable() {
  if (m_secondLibrary) FreeLibrary(m_secondLibrary);
  if (m_library) FreeLibrary(m_library);
}

WString CmResourceTable::loadString(HMODULE module, UINT id) {
  if (!module) return WString();
  WCHAR buffer[kStringBuffer];
  const int n = LoadStringW(module, id, buffer, kStringBuffer);
  // LoadStringW returns 0 for an unknown id; the terminator then makes the uninitialised buffer an
  // empty text.
  buffer[n > 0 ? n : 0] = 0;
  return WString(buffer);
}

WString CmResourceTable::findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) {
  helpFile = WString();
  helpId = kCmNoHelpId;
  if (!m_library) return WString();
  // Set before the number is looked up, so the help file is returned for an unlisted number too.
  // Kind and group are left as the caller set them in that case.
  helpFile = loadString(m_library, kCmHelpFileStringId);
  if (number > 0xFFFF) return WString();  // string ids are 16-bit
  const WString entry = loadString(m_library, number);
  if (entry.empty()) return WString();
  WString text;
  cmParseResourceString(entry.chars(), kind, group, helpId, text);
  return text;
}

WString CmResourceTable::getText(DWORD textId) {
  if (!m_secondLibrary || textId > 0xFFFF) return WString();
  return loadString(m_secondLibrary, textId);
}

// ---- CmBErrResTable

bool CmBErrResTable::moduleInfoOn() {
  int on = g_moduleInfo.load(std::memory_order_acquire);
  // Threads arriving here together may each read the setting; each stores a complete value, so no
  // lock is needed.
  if (on < 0) {
    on = readModuleInfoSetting();
    g_moduleInfo.store(on, std::memory_order_release);
  }
  return on == 1;
}

void CmBErrResTable::rereadModuleInfoSetting() { g_moduleInfo.store(readModuleInfoSetting(), std::memory_order_release); }

WString CmBErrResTable::findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) {
  WString prefix;
  if (moduleInfoOn() && library()) {
    // Number 0x02030005 takes module text 10002, component text 1003 and, below, message string 5.
    prefix = loadString(library(), kModuleTextBase + (number >> 24));
    prefix += loadString(library(), kComponentTextBase + ((number >> 16) & 0xFF));
  }
  const WString text = CmResourceTable::findMsg(number & 0xFFFF, kind, group, helpId, helpFile);
  if (!text.empty()) return prefix + text;
  TraceCtx ctx(__FILE__, "CmBErrResTable::findMsg");
  ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
  traceMsg(ctx, "message-id %d not found", static_cast<int>(number));
  // The result is never empty, so callers cannot recognise an unlisted number by an empty text as
  // they can with the base class.
  return prefix + kUnknownCodeText;
}
