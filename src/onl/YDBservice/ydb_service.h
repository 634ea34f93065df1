// YDBservice: the online transport. Containers go to the device through the online
// runtime-database service that the host object's IJ6Online hands out; the reply comes back
// into the same container, whose reply head gives the reply code.
#pragma once

#include <memory>

#include "co/com/co_ifcookie.h"
#include "onl/YDBservice/ydb_rw_services.h"
#include "platform/sync.h"
#include "platform/variant.h"

class YDBservice : public YDBrwServices {
 public:
  // On a host object; without IJ6Online the transport is invalid (last error 0xBE090018).
  explicit YDBservice(IUnknown* host);
  ~YDBservice() override;

  DWORD SendSync(IJ6YDB* container) override;
  DWORD SendASync(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e, bool onlyPrepare) override;
  DWORD SendASyncPrepare(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e) override;
  DWORD SendASyncEnd(IJ6YDB* container, DWORD service) override;
  DWORD UploadASync(IJ6YDB* container, DWORD service) override;
  DWORD SetMediumKind(DWORD) override { return 0; }
  DWORD SetWriteFlags(DWORD) override { return 0; }
  DWORD GetMediumKind() override { return kMediumOnline; }
  DWORD SetPath(const String&) override { return 0; }
  DWORD SetFileName(const String&) override { return 0; }
  DWORD UploadSync(IJ6YDB*) override { return 0; }
  DWORD CallServiceObject(DWORD value) override;
  DWORD CallServiceObjectAlt(DWORD value) override;
  String GetPath() override { return String(); }
  String GetRoot() override { return m_root; }
  DWORD SendASyncSimple(IJ6YDB* a, DWORD b, DWORD c, DWORD* d) override;
  DWORD SendASyncEndWith(DWORD a, DWORD code, DWORD service) override;
  DWORD GetRemoteEndian(DWORD* order) override;
  DWORD GetReplyCode(IJ6YDB* container) override;
  DWORD TestSaveMedium(DWORD* error) override;
  SHORT GetReplyWord() override { return m_replyWord; }
  void SetRoute(const String& route) override;
  CComPtr<IJ6Online> GetInterface() override { return online(); }
  // Keeps a duplicate of the event and the gate (null: never stops).
  void stopWhen(const CCoSendStop& stop) override;
  CCoSendStop sendStop() const override { return CCoSendStop{m_stop.get(), m_gate}; }
  [[nodiscard]] CCoSendGate::Pass passToDevice() override;
  CComPtr<IUnknown> GetInterfaceRef() override;

  // Also the answer of SZL and state queries.
  DWORD CallStateService(DWORD value);
  // A system status list (IJ6SZLService::getSZLData); E_FAIL when the device offers none.
  DWORD GetSZLData(DWORD listId, DWORD index, VARIANT* data, DWORD timeout, DWORD* length);

 private:
  // An interface for one request and the request's pass, taken in that order just before the
  // request and held until its answer: false once the job has ended. So the last check of the
  // job's end comes after everything the request waits for but the device itself.
  template <class I>
  struct Request {
    CComPtr<I> itf;
    CCoSendGate::Pass pass;
    explicit operator bool() const { return itf && pass; }
    I* operator->() const { return itf.p; }
  };
  // The host object's interface, null once the stop event is set.
  CComPtr<IJ6Online> online();
  template <class I>
  Request<I> request();
  // The result of a send: a failing host result, else the container's reply code.
  DWORD sendResult(HRESULT hr, IJ6YDB* container);
  DWORD callConnectService(DWORD value, bool alternative);

  CCoIfHolderPtr<IJ6Online> m_online;
  UniqueHandle m_stop;
  std::shared_ptr<CCoSendGate> m_gate;
  VARIANT m_route;
  SHORT m_replyWord = 0;
  String m_root;
};
