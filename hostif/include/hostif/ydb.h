// The host's device-runtime services of the runtime database (YDB): the container that carries
// a request or a file, the online runtime-database service that IJ6Online hands out, and the
// file medium IJ6YDBinFile. Method names and argument orders are ours where the host gives none.
//
// A container keeps its bytes in the device's byte order: every typed element (type codes 0 to
// 8, see below) arrives in host order and is stored byte-reversed for a big-endian device;
// reads reverse it back. Codes 0 and 1 are single bytes and travel unchanged. Buffers handed out
// are CoTaskMemAlloc memory that the caller frees.
//
// Threads: a container belongs to one thread at a time; the services may be called from any.
#pragma once

#include "platform/bstr.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Element type codes of the typed writes and reads.
enum YdbTypeCode : DWORD {
  YDB_TC_CHAR = 0,   // signed 8-bit, truth value, raw byte
  YDB_TC_UCHAR = 1,  // unsigned 8-bit, GUID bytes
  YDB_TC_SHORT = 2,
  YDB_TC_USHORT = 3,
  YDB_TC_LONG = 4,
  YDB_TC_ULONG = 5,
  YDB_TC_FLOAT = 6,
  YDB_TC_DOUBLE = 7,
  YDB_TC_INT64 = 8,
};
inline constexpr DWORD YDB_TYPE_CODE_COUNT = 9;

// Seek origins.
inline constexpr DWORD YDB_SEEK_SET = 0;
inline constexpr DWORD YDB_SEEK_CUR = 2;

// Byte orders of a container (setByteOrder) and of a device (getRemoteEndian).
inline constexpr DWORD YDB_ORDER_LITTLE = 0;
inline constexpr DWORD YDB_ORDER_BIG = 1;

// The container's 8-byte reply head: big-endian 16-bit words.
inline constexpr DWORD YDB_REPLY_HEAD_SIZE = 8;
inline constexpr DWORD YDB_REPLY_HEAD_SERVICE = 0;  // the YDB type of the request answered
inline constexpr DWORD YDB_REPLY_HEAD_WORD = 2;     // 1 when reply sections follow
inline constexpr DWORD YDB_REPLY_HEAD_CODE = 6;     // the device's reply code, 0 success

// The runtime-database interface of a container (class YDBContainer).
struct DECLSPEC_NOVTABLE IJ6YDB : IUnknown {
  // The header: YDB type or service number, a 16-bit word (the path mode or the service
  // kind), two zeros and a mode. *pdwRet 0 when done.
  STDMETHOD(initHeader)(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, DWORD* pdwRet) PURE;
  STDMETHOD(getHeader)(DWORD* pType, WORD* pWord, DWORD* pMode) PURE;
  // count elements of size bytes with their type code at the position, which moves behind them.
  STDMETHOD(writeElements)(const void* data, DWORD count, DWORD size, DWORD typeCode) PURE;
  // count elements from the position into a new buffer (*ppData); E_FAIL when fewer remain or
  // size does not fit the code.
  STDMETHOD(readElements)(void** ppData, DWORD count, DWORD size, DWORD typeCode) PURE;
  STDMETHOD(getLength)(DWORD* pLength) PURE;
  // Ends the writing; the position goes back to the start.
  STDMETHOD(commit)() PURE;
  STDMETHOD(Seek)(LONG offset, DWORD origin, DWORD* pPosition) PURE;
  STDMETHOD(Tell)(DWORD* pPosition) PURE;
  STDMETHOD(setSize)(DWORD size) PURE;
  // All bytes as the device sees them.
  STDMETHOD(getRawData)(DWORD* pLength, BYTE** ppData) PURE;
  // Replaces the bytes (the device's reply); the position goes to the start.
  STDMETHOD(setRawData)(DWORD length, const BYTE* data) PURE;
  STDMETHOD(setByteOrder)(DWORD order) PURE;
  STDMETHOD(getState)() PURE;
  STDMETHOD(getReplyHead)(BYTE** ppHead) PURE;
  STDMETHOD(setReplyHead)(const BYTE* head) PURE;
  // Room for size bytes; *pGranted the room given (0 when none).
  STDMETHOD(setStreamBufferSize)(DWORD size, DWORD* pGranted) PURE;

 protected:
  ~IJ6YDB() = default;
};
QVX_DECLARE_UUID(IJ6YDB, "5E2A7C14-93B0-4D6F-8A21-C4E7F0B39D52");

// The container's interface with a request value: a 32-bit value the device reads with a
// request of type 128 besides its bytes.
struct DECLSPEC_NOVTABLE IJ6YDBRequestValue : IJ6YDB {
  STDMETHOD(getRequestValue)(DWORD* pValue) PURE;
  STDMETHOD(setRequestValue)(DWORD value) PURE;

 protected:
  ~IJ6YDBRequestValue() = default;
};
QVX_DECLARE_UUID(IJ6YDBRequestValue, "C88521C1-8499-11D3-B74F-0060085D76B8");

// The class of the host's runtime-database container.
inline constexpr GUID CLSID_YDBContainer = platform::makeGuid("49B166E3-4019-11D3-B734-0060085D76B8");

// The online runtime-database service that IJ6Online hands out by QueryInterface.
struct DECLSPEC_NOVTABLE IJ6YDBService : IUnknown {
  // Sends the container and puts the reply into it (reply head and reply sections).
  STDMETHOD(sendSync)(VARIANT route, IUnknown* pContainer) PURE;
  // An asynchronous request: prepared, sent, finished; *pJob names it.
  STDMETHOD(prepareAsync)(IUnknown* pContainer, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* pJob) PURE;
  STDMETHOD(sendAsync)(VARIANT route, IUnknown* pContainer, DWORD a, DWORD job) PURE;
  STDMETHOD(finishAsync)(DWORD code, DWORD service) PURE;
  STDMETHOD(uploadAsync)(IUnknown* pContainer, DWORD service) PURE;
  STDMETHOD(getRemoteEndian)(DWORD* pOrder) PURE;
  // The device's runtime folder ("A:\RT_DIR\").
  STDMETHOD(getRuntimeFolder)(BSTR* pPath) PURE;

 protected:
  ~IJ6YDBService() = default;
};
QVX_DECLARE_UUID(IJ6YDBService, "064499DB-CE6E-458A-8042-68857F561020");
// The container passed along is used on the service's thread while the caller waits.
class CJ6YDBServiceProxy final : public platform::ApartmentProxy<IJ6YDBService> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(sendSync)(VARIANT route, IUnknown* pContainer) override {
    return call(&IJ6YDBService::sendSync, route, pContainer);
  }
  STDMETHOD(prepareAsync)(IUnknown* pContainer, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* pJob) override {
    return call(&IJ6YDBService::prepareAsync, pContainer, a, b, c, d, pJob);
  }
  STDMETHOD(sendAsync)(VARIANT route, IUnknown* pContainer, DWORD a, DWORD job) override {
    return call(&IJ6YDBService::sendAsync, route, pContainer, a, job);
  }
  STDMETHOD(finishAsync)(DWORD code, DWORD service) override {
    return call(&IJ6YDBService::finishAsync, code, service);
  }
  STDMETHOD(uploadAsync)(IUnknown* pContainer, DWORD service) override {
    return call(&IJ6YDBService::uploadAsync, pContainer, service);
  }
  STDMETHOD(getRemoteEndian)(DWORD* pOrder) override { return call(&IJ6YDBService::getRemoteEndian, pOrder); }
  STDMETHOD(getRuntimeFolder)(BSTR* pPath) override { return call(&IJ6YDBService::getRuntimeFolder, pPath); }
};
QVX_APARTMENT_PROXY(IJ6YDBService, CJ6YDBServiceProxy);

// A storage medium: containers written to and read from files. Paths are absolute on the
// medium (backslashes separate); the error words are 0 when done.
struct DECLSPEC_NOVTABLE IJ6YDBinFile : IUnknown {
  STDMETHOD(setPath)(const OLECHAR* path, DWORD* pErr) PURE;
  STDMETHOD(setFileName)(const OLECHAR* name, DWORD* pErr) PURE;
  STDMETHOD(setMediumKind)(DWORD kind, DWORD* pErr) PURE;
  // The container's bytes into the file path\name.
  STDMETHOD(writeFile)(IUnknown* pContainer, DWORD flags, DWORD* pErr) PURE;
  // The file path\name into the container (position at the start).
  STDMETHOD(readFile)(const OLECHAR* name, IUnknown* pContainer, DWORD* pErr) PURE;
  STDMETHOD(getFolder)(BSTR* pFolder) PURE;
  STDMETHOD(getMediumKind)(DWORD* pKind) PURE;
  STDMETHOD(getSecondText)(BSTR* pText) PURE;
  STDMETHOD(getDeviceDescriptor)(BSTR* pText) PURE;
  STDMETHOD(testMedium)(const OLECHAR* folder, DWORD* pErr) PURE;

 protected:
  ~IJ6YDBinFile() = default;
};
QVX_DECLARE_UUID(IJ6YDBinFile, "8D1F4A60-2B7C-4E95-B3A8-6C05E1D27F49");

// The class of the host's file component.
inline constexpr GUID CLSID_YDBFileComponent = platform::makeGuid("6D39C682-E855-11D3-B79A-0060085D76B8");

// The host's connection service: the two operations that the online transport calls, and the
// high-priority connection of an online service that the high-priority accessors open and
// close (options: flow control 0x2, no multiplexing 0x4; the connection type is the
// accessor's). *pdwRet is the host's result.
struct DECLSPEC_NOVTABLE IJ6ServiceObject : IUnknown {
  STDMETHOD(callServiceAlt)(VARIANT route, IUnknown* pOnline, DWORD value) PURE;
  STDMETHOD(callService)(VARIANT route, IUnknown* pOnline, DWORD value) PURE;
  STDMETHOD(OpenHighPrioConnection)(IUnknown* pOnline, DWORD options, DWORD conType, DWORD* pdwRet) PURE;
  STDMETHOD(CloseHighPrioConnection)(IUnknown* pOnline, DWORD* pdwRet) PURE;

 protected:
  ~IJ6ServiceObject() = default;
};
QVX_DECLARE_UUID(IJ6ServiceObject, "464E41CF-4D0E-48A3-ADA9-4BADF045D71D");
inline constexpr GUID CLSID_J6ServiceObject = platform::makeGuid("96B005C6-2874-11D3-B722-0060085D76B8");

// The device's state service.
struct DECLSPEC_NOVTABLE IJ6StateService : IUnknown {
  STDMETHOD(callState)(DWORD value, WORD* pResult) PURE;

 protected:
  ~IJ6StateService() = default;
};
QVX_DECLARE_UUID(IJ6StateService, "91B1E541-8B7B-11D3-AA2F-00500451A5F3");

// The device's system-status-list service. getSZLData answers a list at an index within the
// time-out (milliseconds): 0 with *pData a VT_ARRAY | VT_UI1 of the 8-byte header (list id,
// index, record length, record count, each a big-endian 16-bit word) followed by the records,
// and *pLength its byte count; or a nonzero code (the device's access code in the low 16 bits)
// with *pData empty and *pLength 0.
struct DECLSPEC_NOVTABLE IJ6SZLService : IUnknown {
  STDMETHOD(getSZLData)(DWORD listId, DWORD index, VARIANT* pData, DWORD timeout, DWORD* pLength) PURE;

 protected:
  ~IJ6SZLService() = default;
};
QVX_DECLARE_UUID(IJ6SZLService, "209C91B2-3293-437C-BEA2-A628EFAF6719");
