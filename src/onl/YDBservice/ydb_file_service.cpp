/*
 * Writes and reads runtime-database containers as files through the host's file component. Path,
 * file name, medium kind and write flags are kept in members, and SendSync and UploadSync hand
 * them to the component just before the transfer. SendSync may first rewrite the path for the
 * drive-data folder, and on linked media it may follow the data file with a small link file.
 * Failures of a send are left in m_lastError, while UploadSync reports only through its result.
 */
#include "onl/YDBservice/ydb_file_service.h"

#include <string>

#include "base/str/ansi_text.h"
#include "co/trace/trace.h"
#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/ydb_text.h"
#include "platform/combstr.h"

using ydb_text::replaceAll;
using ydb_text::str;

namespace {

// The drive-data folder (its table entry without "A:\").
constexpr const char kDriveDataFolder[] = "USER\\DELVORAN\\DATA\\RT_DIR";
constexpr const char kDriveDescriptorMark[] = "KW58";
constexpr DWORD kDriveDataFlag = 8;
constexpr DWORD kLinkWriteFlags = 2;
constexpr DWORD kMediumLinked1 = 5;
constexpr DWORD kMediumLinked2 = 6;
constexpr DWORD kMediumWithSecondText = 3;
// Medium-test errors that mean a known state of the medium.
constexpr DWORD kMediumMissing = 165;
constexpr DWORD kMediumNotReady = 3;

bool isLinkedMedium(DWORD kind) { return kind == kMediumLinked1 || kind == kMediumLinked2; }

CComBSTR bstr(const std::string& text) { return CComBSTR(text.c_str()); }

}  // namespace

YDBFileService::YDBFileService(IUnknown* host) {
  CComQIPtr<IJ6YDBinFile> file(host);
  if (!file || !m_file.setInterface(file)) {
    m_lastError = kYdbNoInterface;
    return;
  }
  m_valid = true;
  file->getMediumKind(&m_kind);
  CComBSTR folder;
  file->getFolder(&folder.m_str);
  std::string text = toAnsi(folder.m_str);
  // The kind must have been read by now, since for this one the folder is made of two texts:
  // "C:\a" and "b" give "C:\a\b".
  if (m_kind == kMediumWithSecondText) {
    CComBSTR second;
    file->getSecondText(&second.m_str);
    text += "\\" + toAnsi(second.m_str);
  }
  m_folder = text.c_str();
}

// The kind is only stored here; the component learns it from SetMediumKind or at the start of a
// transfer.
YDBFileService::YDBFileService(const String& folder, DWORD mediumKind) : m_folder(folder), m_kind(mediumKind) {
  CComPtr<IJ6YDBinFile> file;
  if (FAILED(file.CoCreateInstance(CLSID_YDBFileComponent)) || !m_file.setInterface(file)) {
    m_lastError = kNoFileComponent;
    return;
  }
  m_valid = true;
}

YDBFileService::~YDBFileService() { m_file.setInterface(nullptr); }

DWORD YDBFileService::SetMediumKind(DWORD kind) {
  m_kind = kind;
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  if (!file) return static_cast<DWORD>(E_FAIL);
  return static_cast<DWORD>(file->setMediumKind(kind, &m_lastError));
}

DWORD YDBFileService::SetWriteFlags(DWORD flags) {
  m_writeFlags = flags;
  return 0;
}

// The component's own answer goes before the stored kind, which is the fallback when there is no
// component or the query fails. m_kind itself is not updated.
DWORD YDBFileService::GetMediumKind() {
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  DWORD kind = m_kind;
  if (file && SUCCEEDED(file->getMediumKind(&kind))) return kind;
  return m_kind;
}

DWORD YDBFileService::SetPath(const String& path) {
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  if (!file) return static_cast<DWORD>(E_FAIL);
  std::string text = str(path);
  // On the linked kinds "A:\RT_DIR\CFG" is stored as "A:\CFG". This runs before the ES_DIR
  // replacement, so an RT_DIR put in by the next line is not removed again.
  if (isLinkedMedium(m_kind)) replaceAll(text, "RT_DIR\\", "");
  if (m_folder.contains("RT_DIR")) replaceAll(text, "ES_DIR", "RT_DIR");
  m_path = text.c_str();
  return static_cast<DWORD>(E_FAIL);
}

DWORD YDBFileService::SetFileName(const String& name) {
  if (m_file.getInterface()) m_fileName = name;
  return static_cast<DWORD>(E_FAIL);
}

// Rewrites m_path in place, so each send needs a new SetPath first; otherwise IBN_DIR would be
// inserted a second time. The added flag also stays in m_writeFlags until SetWriteFlags replaces
// it.
void YDBFileService::adjustDriveDataPath(IJ6YDBinFile* file) {
  std::string path = str(m_path);
  replaceAll(path, "RT_DIR", "RT_DIR\\IBN_DIR");
  CComBSTR descriptor;
  file->getDeviceDescriptor(&descriptor.m_str);
  const std::string text = toAnsi(descriptor.m_str);
  const size_t colon = text.find(':');
  const std::string afterColon = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  std::string subFolder;
  // The sub-folder is what follows the second colon. "x:KW58:sub" leaves "KW58:sub" after the
  // first colon, the next colon is at 4, and the result is "sub". The search starts at 1, so a
  // colon at the very front does not count.
  const size_t second = afterColon.find(':', 1);
  if (!afterColon.empty() && second != std::string::npos) subFolder = afterColon.substr(second + 1);
  if (afterColon.find(kDriveDescriptorMark) != std::string::npos) {
    // Separators are made uniform first, because the two folder replacements match only single
    // backslashes. With "sub", "DATA\RT_DIR" then turns into "DATA\sub\RT_DIR".
    replaceAll(path, "/", "\\");
    replaceAll(path, "\\\\", "\\");
    const std::string dataFolder = "USER\\DELVORAN\\DATA\\";
    replaceAll(path, dataFolder + "RT_DIR", dataFolder + subFolder + "\\RT_DIR");
    replaceAll(path, dataFolder + "OA", dataFolder + subFolder + "\\OA");
  }
  m_path = path.c_str();
  m_writeFlags |= kDriveDataFlag;
}

DWORD YDBFileService::SendSync(IJ6YDB* container) {
  TraceCtx ctx(__FILE__, "YDBFileService::SendSync");
  // Built before the drive-data rewrite, so the traces show the path as SetPath stored it.
  std::string fullName = str(m_path) + "\\" + str(m_fileName);
  if (m_path.empty() || m_fileName.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no path or filename ");
    return static_cast<DWORD>(E_FAIL);
  }
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  if (!file) return static_cast<DWORD>(E_FAIL);
  file->setMediumKind(m_kind, &m_lastError);
  if (m_folder.contains(kDriveDataFolder)) adjustDriveDataPath(file);
  DWORD err = 0;
  HRESULT hr = file->setPath(CComBSTR(m_path.chars()), &err);
  if (SUCCEEDED(hr) && err == 0) {
    hr = file->setFileName(CComBSTR(m_fileName.chars()), &err);
    if (SUCCEEDED(hr) && err == 0) hr = file->writeFile(container, m_writeFlags, &err);
  }
  m_lastError = err;
  // Success codes other than S_OK count as failures too. When the medium gave no error word,
  // 0xFFFF stands in, so the caller never gets 0 for a failed write.
  if (err != 0 || hr != S_OK) {
    if (m_lastError == 0) m_lastError = kUnknownFileError;
    traceAt(ctx, TRACE_ERROR, __LINE__, "file %s not written. error: %d", fullName.c_str(),
            static_cast<int>(m_lastError));
    return m_lastError;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "YDB written in file %s ", fullName.c_str());
  if (!m_folder.contains("RT_DIR") && isLinkedMedium(m_kind)) hr = writeLinkFile(file, container, hr);
  return static_cast<DWORD>(hr);
}

// Writes a text file that points to the data file just written, under the same name but with
// RT_DIR in place of ES_DIR. The container is reused for it and afterwards holds the link text
// instead of the data, so the data must already be on the medium.
HRESULT YDBFileService::writeLinkFile(IJ6YDBinFile* file, IJ6YDB* container, HRESULT lastWrite) {
  TraceCtx ctx(__FILE__, "YDBFileService::SendSync");
  std::string path = str(m_path);
  std::string link = "%%link: B:";
  size_t from = path.find("USER\\");
  if (from == std::string::npos) from = path.find("ES_DIR");
  // Position 0 is handled apart, because from - 1 would wrap around. Otherwise the text starts at
  // the backslash before the match: "C:\x\USER\d" matches at 5, the backslash is at 4, and the
  // link reads "%%link: B:\USER\d".
  if (from == 0) {
    link += "A:";
  } else if (from != std::string::npos) {
    const size_t separator = path.rfind('\\', from - 1);
    link += path.substr(separator == std::string::npos ? from : separator);
  }
  replaceAll(link, "\\\\", "\\");
  // The link text was taken before this, so it still names the ES_DIR location. With nothing
  // replaced, the path is that of the data file itself, and going on would overwrite it with the
  // link.
  const int replaced = replaceAll(path, "ES_DIR", "RT_DIR");
  DWORD err = 0;
  HRESULT hr = file->setPath(bstr(path), &err);
  if (FAILED(hr) || err != 0 || replaced == 0) return lastWrite;
  hr = file->setFileName(CComBSTR(m_fileName.chars()), &err);
  CComQIPtr<IJ6YDB> ydb(container);
  if (!ydb) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing YDB");
    return hr;
  }
  hr = ydb->commit();
  if (hr != S_OK) return hr;
  ydb->setSize(0);
  Gen_ExStream stream(ydb);
  stream.writeBytes(link.data(), static_cast<DWORD>(link.size()));
  hr = file->writeFile(ydb, kLinkWriteFlags, &err);
  const std::string fullName = path + "\\" + str(m_fileName);
  if (err == 0 && hr == S_OK) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "YDB written in file %s ", fullName.c_str());
  } else {
    m_lastError = err == 0 ? kUnknownFileError : err;
    traceAt(ctx, TRACE_ERROR, __LINE__, "file %s not written. error: %d", fullName.c_str(),
            static_cast<int>(m_lastError));
  }
  return hr;
}

DWORD YDBFileService::UploadSync(IJ6YDB* container) {
  TraceCtx ctx(__FILE__, "YDBFileService::UploadSync");
  if (m_path.empty() || m_fileName.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no path or filename ");
    return static_cast<DWORD>(E_FAIL);
  }
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  if (!file) return static_cast<DWORD>(E_FAIL);
  DWORD err = 0;
  HRESULT hr = file->setMediumKind(m_kind, &err);
  if (SUCCEEDED(hr) && err == 0) hr = file->setPath(CComBSTR(m_path.chars()), &err);
  // A failed call returns its HRESULT, a call that succeeded with an error word returns that word:
  // S_OK with error 3 gives 3.
  if (FAILED(hr) || err != 0) return FAILED(hr) ? static_cast<DWORD>(hr) : err;
  hr = file->setFileName(CComBSTR(m_fileName.chars()), &err);
  if (FAILED(hr)) return static_cast<DWORD>(hr);
  hr = file->readFile(CComBSTR(m_fileName.chars()), container, &err);
  if (FAILED(hr)) return static_cast<DWORD>(hr);
  return err;
}

DWORD YDBFileService::GetRemoteEndian(DWORD* order) {
  if (order != nullptr) *order = YDB_ORDER_BIG;
  return 0;
}

DWORD YDBFileService::TestSaveMedium(DWORD* error) {
  TraceCtx ctx(__FILE__, "YDBFileService::TestSaveMedium");
  if (error == nullptr) return static_cast<DWORD>(E_POINTER);
  *error = 0;
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  if (!file) return static_cast<DWORD>(E_FAIL);
  const HRESULT hr = file->testMedium(CComBSTR(m_folder.chars()), error);
  // These two errors are expected answers of the test, so they are not traced, but the caller
  // still sees them in *error.
  if ((FAILED(hr) || *error != 0) && *error != kMediumMissing && *error != kMediumNotReady)
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "Unbekannter Fehler beim testen, ob das Speichermedium           vorhanden ist.");
  return static_cast<DWORD>(hr);
}

// The component as a plain IUnknown, on which sendExtraVersionYDB builds its file access.
CComPtr<IUnknown> YDBFileService::GetInterfaceRef() {
  CComPtr<IJ6YDBinFile> file = m_file.getInterface();
  return CComPtr<IUnknown>(file.p);
}
