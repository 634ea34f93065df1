// The host's runtime-database container (class YDBContainer, IJ6YDB) and its file medium
// (IJ6YDBinFile), as the simulated host offers them.
//
// The container keeps its bytes as the device sees them (big-endian unless setByteOrder says
// otherwise) and, for each byte, the type code of the element it belongs to (0xFF for bytes
// that came raw from a reply or a file), the header of initHeader and the 8-byte reply head.
//
// The file medium maps a medium path to a file of this machine: backslashes become slashes.
// A file holds a container's bytes and nothing else. The medium kind it reports is the kind it
// was made with or last given; a test sets its folder, second text and device descriptor.
//
// Threads: of the multithreaded model; the container's state is guarded, but a container
// belongs to one request at a time. The container is free-threaded (it aggregates the
// free-threaded marshaler): a reply handed from one job's thread to another's is the same
// object there.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "hostif/ydb.h"
#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

// What the host's transport carries to the device besides a request's bytes: the header's
// fourth value, the runtime job that a debug-service request names (0 in other requests).
struct DECLSPEC_NOVTABLE IHostYDBRequestJob : IJ6YDBRequestValue {
  STDMETHOD(getRequestJob)(DWORD* pJob) PURE;

 protected:
  ~IHostYDBRequestJob() = default;
};
QVX_DECLARE_UUID(IHostYDBRequestJob, "9B72F327-E487-4592-A03E-1566A0783938");

namespace testhost {

class CHostYDBContainer : public CComObjectRootEx<CComMultiThreadModel>, public IHostYDBRequestJob {
 public:
  // A type code of bytes that came without one.
  static constexpr BYTE kRawCode = 0xFF;

  BEGIN_COM_MAP(CHostYDBContainer)
  COM_INTERFACE_ENTRY(IJ6YDB)
  COM_INTERFACE_ENTRY(IJ6YDBRequestValue)
  COM_INTERFACE_ENTRY(IHostYDBRequestJob)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_AGGREGATABLE(CHostYDBContainer)
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease() { m_spUnkMarshaler.Release(); }

  // Inspection for tests.
  std::vector<BYTE> bytes() const;
  std::vector<BYTE> typeCodes() const;
  DWORD position() const;
  // A container whose next typed read fails (a reply cut short by the host).
  void failReadsAfter(DWORD reads);

  STDMETHOD(initHeader)(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, DWORD* pdwRet) override;
  STDMETHOD(getHeader)(DWORD* pType, WORD* pWord, DWORD* pMode) override;
  STDMETHOD(writeElements)(const void* data, DWORD count, DWORD size, DWORD typeCode) override;
  STDMETHOD(readElements)(void** ppData, DWORD count, DWORD size, DWORD typeCode) override;
  STDMETHOD(getLength)(DWORD* pLength) override;
  STDMETHOD(commit)() override;
  STDMETHOD(Seek)(LONG offset, DWORD origin, DWORD* pPosition) override;
  STDMETHOD(Tell)(DWORD* pPosition) override;
  STDMETHOD(setSize)(DWORD size) override;
  STDMETHOD(getRawData)(DWORD* pLength, BYTE** ppData) override;
  STDMETHOD(setRawData)(DWORD length, const BYTE* data) override;
  STDMETHOD(setByteOrder)(DWORD order) override;
  STDMETHOD(getState)() override;
  STDMETHOD(getReplyHead)(BYTE** ppHead) override;
  STDMETHOD(setReplyHead)(const BYTE* head) override;
  STDMETHOD(setStreamBufferSize)(DWORD size, DWORD* pGranted) override;

  STDMETHOD(getRequestValue)(DWORD* pValue) override;
  STDMETHOD(setRequestValue)(DWORD value) override;
  STDMETHOD(getRequestJob)(DWORD* pJob) override;

 private:
  CComPtr<IUnknown> m_spUnkMarshaler;
  mutable std::mutex m_mutex;
  std::vector<BYTE> m_data;   // guarded by m_mutex
  std::vector<BYTE> m_codes;  // guarded: one per byte
  DWORD m_pos = 0;            // guarded
  DWORD m_order = YDB_ORDER_BIG;
  DWORD m_type = 0;
  WORD m_word = 0;
  DWORD m_mode = 0;
  BYTE m_replyHead[YDB_REPLY_HEAD_SIZE] = {};
  DWORD m_readsLeft = ~DWORD{0};  // guarded: reads before the first failing one
  DWORD m_requestValue = 0;       // guarded
  DWORD m_requestJob = 0;         // guarded: the header's fourth value
};

class CHostYDBinFile : public CComObjectRootEx<CComMultiThreadModel>, public IJ6YDBinFile {
 public:
  // Error word of a file that cannot be written or read.
  static constexpr DWORD kFileError = 2;

  BEGIN_COM_MAP(CHostYDBinFile)
  COM_INTERFACE_ENTRY(IJ6YDBinFile)
  END_COM_MAP()
  DECLARE_AGGREGATABLE(CHostYDBinFile)

  // The medium as a host object reports it.
  void init(const std::string& folder, DWORD kind, const std::string& secondText = {},
            const std::string& descriptor = {});
  // The error word of the next testMedium (default 0).
  void setMediumTestError(DWORD err);
  // Paths of the files written, in order.
  std::vector<std::string> written() const;

  STDMETHOD(setPath)(const OLECHAR* path, DWORD* pErr) override;
  STDMETHOD(setFileName)(const OLECHAR* name, DWORD* pErr) override;
  STDMETHOD(setMediumKind)(DWORD kind, DWORD* pErr) override;
  STDMETHOD(writeFile)(IUnknown* pContainer, DWORD flags, DWORD* pErr) override;
  STDMETHOD(readFile)(const OLECHAR* name, IUnknown* pContainer, DWORD* pErr) override;
  STDMETHOD(getFolder)(BSTR* pFolder) override;
  STDMETHOD(getMediumKind)(DWORD* pKind) override;
  STDMETHOD(getSecondText)(BSTR* pText) override;
  STDMETHOD(getDeviceDescriptor)(BSTR* pText) override;
  STDMETHOD(testMedium)(const OLECHAR* folder, DWORD* pErr) override;

 private:
  std::string fullName(const std::string& name) const;  // caller holds m_mutex

  mutable std::mutex m_mutex;
  std::string m_folder;                // guarded by m_mutex
  std::string m_secondText;            // guarded
  std::string m_descriptor;            // guarded
  std::string m_path;                  // guarded
  std::string m_name;                  // guarded
  DWORD m_kind = 2;                    // guarded: files until told otherwise
  DWORD m_testError = 0;               // guarded
  std::vector<std::string> m_written;  // guarded
};

// Registers the container and the file component (CLSID_YDBContainer, CLSID_YDBFileComponent)
// for the calling apartment; revokes them on destruction.
class CYDBClassRegistration {
 public:
  CYDBClassRegistration();
  ~CYDBClassRegistration();
  CYDBClassRegistration(const CYDBClassRegistration&) = delete;
  CYDBClassRegistration& operator=(const CYDBClassRegistration&) = delete;
  bool ok() const { return m_container != 0 && m_file != 0; }

 private:
  DWORD m_container = 0;
  DWORD m_file = 0;
};

// Medium paths of this machine: backslashes become slashes.
std::string mediumPathToHost(const std::string& path);

}  // namespace testhost
