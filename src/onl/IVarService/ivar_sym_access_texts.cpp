// The drive's error texts of a failed write batch: the drive message library (".\j6ox00tx.dll")
// and, when the creator named the pair, the drive's own message files in the installation's
// configuration folder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/cm/acx_msg_table.h"
#include "base/cm/msg_compose.h"
#include "base/cm/msg_handler.h"
#include "base/cm/msg_out.h"
#include "co/settings/cached_settings.h"
#include "onl/IVarService/drive_error_decoder.h"
#include "onl/IVarService/ivar_arrays.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "platform/taskmem.h"

namespace {

constexpr char kDriveMessageLibrary[] = ".\\j6ox00tx.dll";
constexpr DWORD kSubstituteLanguage = 1;

String configFilePath(const String& file) { return cmNarrowText(getConfigDir()) + "\\" + file; }

// The two handlers of the drive texts on one output; the second only with the drive's files.
struct DriveHandlers {
  DriveHandlers(const String& file1, const String& file2, CmMsgOut* out)
      : library(kDriveMessageLibrary, nullptr, kSubstituteLanguage), handler(&library, out) {
    if (file1.empty() || file2.empty()) return;
    files = std::make_unique<CmAcxMsgTable>(configFilePath(file1).chars(), configFilePath(file2).chars(),
                                            kSubstituteLanguage);
    second = std::make_unique<CmMessageHandler>(files.get(), out);
  }
  void setMsgMode(const CmMsgMode& mode) {
    handler.setMsgMode(mode);
    if (second) second->setMsgMode(mode);
  }

  CmBErrResTable library;
  std::unique_ptr<CmAcxMsgTable> files;
  CmMessageHandler handler;
  std::unique_ptr<CmMessageHandler> second;  // declared after the table it borrows
};

// Text pointers in task memory, freed unless handed out.
class TaskTexts {
 public:
  explicit TaskTexts(DWORD count)
      : m_count(count), m_texts(static_cast<LPSTR*>(CoTaskMemAlloc(std::max<DWORD>(count, 1) * sizeof(LPSTR)))) {
    if (m_texts != nullptr) std::fill_n(m_texts, std::max<DWORD>(count, 1), nullptr);
  }
  ~TaskTexts() {
    if (m_texts == nullptr) return;
    for (DWORD i = 0; i < m_count; ++i) CoTaskMemFree(m_texts[i]);
    CoTaskMemFree(m_texts);
  }
  TaskTexts(const TaskTexts&) = delete;
  TaskTexts& operator=(const TaskTexts&) = delete;

  bool made() const { return m_texts != nullptr; }
  bool set(DWORD i, const String& text) {
    const std::size_t size = std::strlen(text.chars()) + 1;
    m_texts[i] = static_cast<LPSTR>(CoTaskMemAlloc(size));
    if (m_texts[i] == nullptr) return false;
    std::memcpy(m_texts[i], text.chars(), size);
    return true;
  }
  LPSTR* release() { return std::exchange(m_texts, nullptr); }

 private:
  DWORD m_count;
  LPSTR* m_texts;
};

}  // namespace

HRESULT IVarSymAccess::decodeWriteErrors(DWORD* textCount, LPSTR** texts, IUnknown* display) {
  const LONG codes = ivar_arrays::count(m_results.get());
  CDriveErrorDecoder decoder;
  if (display != nullptr) {
    CmIfErrorDisplayMsgOut out(display);
    DriveHandlers handlers(m_messageFile1, m_messageFile2, &out);
    CmMsgMode mode{};
    bool warnToErr = false;
    if (out.getMsgMode(mode, warnToErr, false)) handlers.setMsgMode(mode);
    for (LONG i = 0; i < codes; ++i) {
      const LONG code = ivar_arrays::resultCode(m_results.get(), i);
      if (code == 0) continue;
      WORD number = 0;
      WORD index = 0;
      GetParameter(static_cast<int>(i), &number, &index);
      decoder.reportLastDriveError(&handlers.handler, handlers.second.get(), static_cast<WORD>(code), number, index);
    }
    return S_OK;
  }
  if (textCount == nullptr || texts == nullptr) return S_OK;
  DriveHandlers handlers(m_messageFile1, m_messageFile2, cmDefaultMsgOut());
  // One text per variable of the batch: the last call's value list holds only its own variable's
  // items, so bounding the count by it would drop the texts of the variables after the first.
  const auto count = static_cast<DWORD>(codes > 0 ? codes : 0);
  TaskTexts made(count);
  if (!made.made()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    String text;
    const LONG code = ivar_arrays::resultCode(m_results.get(), static_cast<LONG>(i));
    if (code != 0) {
      WORD number = 0;
      WORD index = 0;
      GetParameter(static_cast<int>(i), &number, &index);
      decoder.decodeLastDriveError(&handlers.handler, handlers.second.get(), static_cast<WORD>(code), number, index,
                                   text);
    }
    if (!made.set(i, text)) return E_OUTOFMEMORY;
  }
  *textCount = count;
  *texts = made.release();
  return S_OK;
}
