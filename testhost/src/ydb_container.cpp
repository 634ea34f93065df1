/*
 * Keeps a typed byte stream in memory and moves it to and from files. Container reads and writes
 * share one position, m_pos, so a reader of freshly written data must first go back with commit or
 * Seek. Each data byte has a type code beside it, and the two arrays must keep the same length.
 * The file medium takes or replaces a container's whole content through getRawData and setRawData,
 * and its names are built on the folder given to setPath. CYDBClassRegistration makes both classes
 * creatable by class id while it lives.
 */
#include "testhost/ydb_container.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "class_factory.h"
#include "file_in_place.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"
#include "testhost/device_file_time.h"

namespace testhost {

namespace {

// Element sizes of the type codes.
constexpr DWORD kCodeSize[YDB_TYPE_CODE_COUNT] = {1, 1, 2, 2, 4, 4, 4, 8, 8};
// Room a new container takes at once: a request or a job's reply of a few values is written
// element by element, and growing from nothing would reallocate at almost every one.
constexpr size_t kStartCapacity = 512;

// count elements of `size` bytes from `from` to `to`, each reversed for big-endian order.
void copyElements(BYTE* to, const BYTE* from, size_t count, DWORD size, DWORD order) {
  if (order != YDB_ORDER_BIG || size == 1) {
    std::memcpy(to, from, count * size);
    return;
  }
  // Elements keep their places and only their bytes turn: 01 02 03 04, 05 06 07 08 becomes 04 03
  // 02 01, 08 07 06 05. Reversing twice restores the input, so the same function serves writing
  // and reading.
  for (size_t e = 0; e < count; ++e) std::reverse_copy(from + e * size, from + (e + 1) * size, to + e * size);
}

// A CoTaskMemAlloc copy of n bytes; null when memory runs out.
BYTE* taskCopy(const BYTE* data, size_t n) {
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(n));
  // An empty vector may give a null data pointer, which memcpy must not get.
  if (out != nullptr && n != 0) std::memcpy(out, data, n);
  return out;
}

// Each character is cut to one byte, so only ASCII text survives; null gives an empty string.
std::string narrow(const OLECHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// Detach leaves the BSTR to the caller, who has to free it.
BSTR allocBstr(const std::string& text) { return CComBSTR(text.c_str()).Detach(); }

}  // namespace

std::string mediumPathToHost(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// ---- container ----

HRESULT CHostYDBContainer::FinalConstruct() {
  m_data.reserve(kStartCapacity);
  m_codes.reserve(kStartCapacity);
  // With the free-threaded marshaler, other apartments of the process call this object directly on
  // their own threads, so the methods need m_mutex.
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spUnkMarshaler.p);
}

std::vector<BYTE> CHostYDBContainer::bytes() const {
  std::lock_guard lock(m_mutex);
  return m_data;
}

std::vector<BYTE> CHostYDBContainer::typeCodes() const {
  std::lock_guard lock(m_mutex);
  return m_codes;
}

DWORD CHostYDBContainer::position() const {
  std::lock_guard lock(m_mutex);
  return m_pos;
}

// With 2, two reads pass the counter and the third returns E_FAIL, as do later ones. ~DWORD{0}
// turns the limit off.
void CHostYDBContainer::failReadsAfter(DWORD reads) {
  std::lock_guard lock(m_mutex);
  m_readsLeft = reads;
}

// Only the header fields change; data and position stay. The job is read back by getRequestJob,
// not by getHeader.
STDMETHODIMP CHostYDBContainer::initHeader(DWORD type, WORD word, DWORD, DWORD job, DWORD mode, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_type = type;
  m_word = word;
  m_requestJob = job;
  m_mode = mode;
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::getHeader(DWORD* pType, WORD* pWord, DWORD* pMode) {
  if (pType == nullptr || pWord == nullptr || pMode == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pType = m_type;
  *pWord = m_word;
  *pMode = m_mode;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::writeElements(const void* data, DWORD count, DWORD size, DWORD typeCode) {
  if (typeCode >= YDB_TYPE_CODE_COUNT || size != kCodeSize[typeCode]) return E_INVALIDARG;
  if (data == nullptr && count != 0) return E_POINTER;
  const auto* in = static_cast<const BYTE*>(data);
  // Widened before multiplying: with a 64-bit size_t, 0x40000000 elements of 4 bytes give
  // 0x100000000 rather than wrapping to 0.
  const size_t n = size_t{count} * size;
  std::lock_guard lock(m_mutex);
  // Position and length are DWORDs, so the end of the write has to fit in 32 bits.
  if (m_pos + n > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  // A write replaces what lies at the position and grows the data only past its end. With 10 bytes
  // and m_pos 8, a 4-byte element overwrites bytes 8 and 9 and makes the length 12.
  if (m_data.size() < m_pos + n) {
    m_data.resize(m_pos + n);
    m_codes.resize(m_pos + n, kRawCode);
  }
  if (n != 0) copyElements(m_data.data() + m_pos, in, count, size, m_order);
  // The code is stored per byte, so one 4-byte element fills four entries and m_codes stays in
  // step with m_data.
  std::fill_n(m_codes.begin() + m_pos, n, static_cast<BYTE>(typeCode));
  m_pos += static_cast<DWORD>(n);
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::readElements(void** ppData, DWORD count, DWORD size, DWORD typeCode) {
  if (ppData == nullptr) return E_POINTER;
  *ppData = nullptr;
  // typeCode only has to fit size. It isn't compared with the stored codes, so bytes written as
  // one type can be read as another of any size.
  if (typeCode >= YDB_TYPE_CODE_COUNT || size != kCodeSize[typeCode]) return E_INVALIDARG;
  const size_t n = size_t{count} * size;
  std::lock_guard lock(m_mutex);
  if (m_readsLeft == 0) return E_FAIL;
  // Counted before the range test, so a read that fails for lack of data uses up one too.
  if (m_readsLeft != ~DWORD{0}) --m_readsLeft;
  // The first test keeps the unsigned subtraction from wrapping. A read is all or nothing: if too
  // few bytes remain, the position doesn't move.
  if (m_pos > m_data.size() || m_data.size() - m_pos < n) return E_FAIL;
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(n));
  if (out == nullptr) return E_OUTOFMEMORY;
  if (n != 0) copyElements(out, m_data.data() + m_pos, count, size, m_order);
  m_pos += static_cast<DWORD>(n);
  *ppData = out;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::getLength(DWORD* pLength) {
  if (pLength == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pLength = static_cast<DWORD>(m_data.size());
  return S_OK;
}

// Only rewinds to the start; the data stays as written.
STDMETHODIMP CHostYDBContainer::commit() {
  std::lock_guard lock(m_mutex);
  m_pos = 0;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::Seek(LONG offset, DWORD origin, DWORD* pPosition) {
  std::lock_guard lock(m_mutex);
  // Wider than both operands, so a negative offset can't wrap: m_pos 10 with offset -12 gives -2
  // and is refused.
  long long target = offset;
  if (origin == YDB_SEEK_CUR)
    target += m_pos;
  else if (origin != YDB_SEEK_SET)
    return E_INVALIDARG;
  // The end itself is a valid target, from which writeElements appends. A refused seek leaves
  // m_pos alone.
  if (target < 0 || target > static_cast<long long>(m_data.size())) return E_FAIL;
  m_pos = static_cast<DWORD>(target);
  if (pPosition != nullptr) *pPosition = m_pos;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::Tell(DWORD* pPosition) {
  if (pPosition == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pPosition = m_pos;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::setSize(DWORD size) {
  std::lock_guard lock(m_mutex);
  // Growth adds zero bytes marked kRawCode. Shrinking pulls the position back to the new end: size
  // 8 turns m_pos 12 into 8.
  m_data.resize(size);
  m_codes.resize(size, kRawCode);
  m_pos = std::min<DWORD>(m_pos, size);
  return S_OK;
}

// Copies the whole content whatever the position; the caller frees it with CoTaskMemFree.
STDMETHODIMP CHostYDBContainer::getRawData(DWORD* pLength, BYTE** ppData) {
  if (pLength == nullptr || ppData == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *ppData = taskCopy(m_data.data(), m_data.size());
  if (*ppData == nullptr) return E_OUTOFMEMORY;
  *pLength = static_cast<DWORD>(m_data.size());
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::setRawData(DWORD length, const BYTE* data) {
  if (data == nullptr && length != 0) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_data.assign(data, data + length);
  // Raw bytes come without types, so the codes of the former content are replaced by kRawCode.
  m_codes.assign(length, kRawCode);
  m_pos = 0;
  return S_OK;
}

// Affects later reads and writes only; stored bytes are not turned. A value comes back unchanged
// only if it is read in the order it was written in.
STDMETHODIMP CHostYDBContainer::setByteOrder(DWORD order) {
  if (order != YDB_ORDER_LITTLE && order != YDB_ORDER_BIG) return E_INVALIDARG;
  std::lock_guard lock(m_mutex);
  m_order = order;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::getState() { return S_OK; }

STDMETHODIMP CHostYDBContainer::getReplyHead(BYTE** ppHead) {
  if (ppHead == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *ppHead = taskCopy(m_replyHead, YDB_REPLY_HEAD_SIZE);
  return *ppHead == nullptr ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP CHostYDBContainer::getRequestValue(DWORD* pValue) {
  if (pValue == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pValue = m_requestValue;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::setRequestValue(DWORD value) {
  std::lock_guard lock(m_mutex);
  m_requestValue = value;
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::getRequestJob(DWORD* pJob) {
  if (pJob == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pJob = m_requestJob;
  return S_OK;
}

// No length comes with the pointer, so head must have at least YDB_REPLY_HEAD_SIZE bytes.
STDMETHODIMP CHostYDBContainer::setReplyHead(const BYTE* head) {
  if (head == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  std::memcpy(m_replyHead, head, YDB_REPLY_HEAD_SIZE);
  return S_OK;
}

STDMETHODIMP CHostYDBContainer::setStreamBufferSize(DWORD size, DWORD* pGranted) {
  if (pGranted == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Makes room behind the position without changing the length: m_pos 100 and size 400 give a
  // capacity of at least 500.
  m_data.reserve(size_t{m_pos} + size);
  *pGranted = size;
  return S_OK;
}

// ---- file medium ----

void CHostYDBinFile::init(const std::string& folder, DWORD kind, const std::string& secondText,
                          const std::string& descriptor) {
  std::lock_guard lock(m_mutex);
  m_folder = folder;
  m_kind = kind;
  m_secondText = secondText;
  m_descriptor = descriptor;
}

void CHostYDBinFile::setMediumTestError(DWORD err) {
  std::lock_guard lock(m_mutex);
  m_testError = err;
}

std::vector<std::string> CHostYDBinFile::written() const {
  std::lock_guard lock(m_mutex);
  return m_written;
}

// Takes no lock, so the caller must hold m_mutex while m_path is read. Path "out" and name "a.bin"
// give "out/a.bin".
std::string CHostYDBinFile::fullName(const std::string& name) const { return mediumPathToHost(m_path + "\\" + name); }

STDMETHODIMP CHostYDBinFile::setPath(const OLECHAR* path, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_path = narrow(path);
  *pErr = 0;
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::setFileName(const OLECHAR* name, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_name = narrow(name);
  *pErr = 0;
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::setMediumKind(DWORD kind, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_kind = kind;
  *pErr = 0;
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::writeFile(IUnknown* pContainer, DWORD, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  CComQIPtr<IJ6YDB> container(pContainer);
  if (!container) return E_NOINTERFACE;
  DWORD length = 0;
  BYTE* raw = nullptr;
  // The content is fetched before m_mutex is taken, so the container's lock isn't requested while
  // this one is held.
  HRESULT hr = container->getRawData(&length, &raw);
  if (FAILED(hr)) return hr;
  const std::vector<BYTE> data(raw, raw + length);
  CoTaskMemFree(raw);
  std::lock_guard lock(m_mutex);
  const DeviceFileTimer timer;
  const std::filesystem::path file(fullName(m_name));
  std::error_code ec;
  // The error_code form doesn't throw, which keeps exceptions out of the COM call; *pErr is
  // decided by putFileInPlace alone.
  std::filesystem::create_directories(file.parent_path(), ec);
  *pErr = putFileInPlace(file.string(), data) ? 0 : kFileError;
  // Only files that were written successfully are listed.
  if (*pErr == 0) m_written.push_back(file.string());
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::readFile(const OLECHAR* name, IUnknown* pContainer, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  CComQIPtr<IJ6YDB> container(pContainer);
  if (!container) return E_NOINTERFACE;
  std::string file;
  {
    // The lock covers just the building of the name. The name comes from the argument, not from
    // setFileName, and the file is read with the lock released.
    std::lock_guard lock(m_mutex);
    file = fullName(narrow(name));
  }
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened gives S_OK with kFileError, and the container keeps its content.
  if (!in) {
    *pErr = kFileError;
    return S_OK;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<BYTE> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *pErr = 0;
  // setRawData also rewinds, so the next read starts at the first byte of the file.
  return container->setRawData(static_cast<DWORD>(data.size()), data.data());
}

// This is the folder given to init; setPath doesn't change it.
STDMETHODIMP CHostYDBinFile::getFolder(BSTR* pFolder) {
  if (pFolder == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pFolder = allocBstr(m_folder);
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::getMediumKind(DWORD* pKind) {
  if (pKind == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pKind = m_kind;
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::getSecondText(BSTR* pText) {
  if (pText == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pText = allocBstr(m_secondText);
  return S_OK;
}

STDMETHODIMP CHostYDBinFile::getDeviceDescriptor(BSTR* pText) {
  if (pText == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pText = allocBstr(m_descriptor);
  return S_OK;
}

// Touches no medium: the path is ignored and the answer is whatever setMediumTestError stored.
STDMETHODIMP CHostYDBinFile::testMedium(const OLECHAR*, DWORD* pErr) {
  if (pErr == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pErr = m_testError;
  return S_OK;
}

CYDBClassRegistration::CYDBClassRegistration()
    : m_container(registerHostClass<CHostYDBContainer>(CLSID_YDBContainer)),
      m_file(registerHostClass<CHostYDBinFile>(CLSID_YDBFileComponent)) {}

CYDBClassRegistration::~CYDBClassRegistration() {
  // A zero cookie means there is no registration to revoke.
  if (m_container != 0) CoRevokeClassObject(m_container);
  if (m_file != 0) CoRevokeClassObject(m_file);
}

}  // namespace testhost
