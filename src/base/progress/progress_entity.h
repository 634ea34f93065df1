// CProgressEntity: the progress interface handed to one sub-process of a long operation.
// Whatever the sub-process reports (messages, progress, its end, cancellation queries, the
// native callback) goes to its CProgressConcentrator under the entity's identity (a GUID).
// Its COM form is CProgressEntityImpl (progress_impl.h); the concentrator creates it at
// registration and the entity detaches and unregisters itself at its last release.
//
// Threads: free-threaded, any thread may call it. m_lock guards only the concentrator
// pointer and the name and is always left before the concentrator is called, so it is never
// held while taking the concentrator's lock. Filters and counters are atomics.
#pragma once

#include <atomic>

#include "base/str/string.h"
#include "co/co_lock.h"
#include "hostif/process_progress.h"
#include "platform/guid.h"

class CProgressConcentrator;

class CProgressEntity : public IMC_ProcessProgress, public IMC_ErrorDisplayExt, public IMC_QueryNativeCallback {
 public:
  CProgressEntity();
  virtual ~CProgressEntity();
  CProgressEntity(const CProgressEntity&) = delete;
  CProgressEntity& operator=(const CProgressEntity&) = delete;

  // Keeps `conc` with one reference.
  void registerConcentrator(CProgressConcentrator* conc);
  // Forgets the concentrator and drops the reference (outside the entity's lock).
  void unregisterConcentrator();

  void setName(const String& name);
  String getName();
  const GUID& getGuid() const { return m_guid; }
  // The entity's COM identity (its IMC_ProcessProgress, the first row of the COM map); no
  // reference is added. Usable while the entity is being destroyed.
  IUnknown* identity() { return static_cast<IMC_ProcessProgress*>(this); }

  // Message filters and counters, per message type 0 to 3.
  void setMuted(bool muted) { m_muted = muted; }
  bool isMuted() const { return m_muted; }
  void setMsgTypeFiltered(DWORD msgType, bool filtered);
  bool isMsgTypeFiltered(DWORD msgType) const;
  DWORD getMsgCount(DWORD msgType) const;

  // At the last release: detach and unregister from the concentrator, so its record counts
  // as finished even when the sub-process never reported an end.
  void FinalRelease();

  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override;
  STDMETHOD(processFinished)(DWORD dwRet) override;
  STDMETHOD(canContinue)(BOOL* pbContinue) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;
  STDMETHOD(getNativeCallback)(DWORD dwKind, IUnknown** ppCallback) override;

 private:
  // A counted reference to the concentrator (null when detached); the entity keeps one, and
  // each call takes its own under m_lock, so that a detach on another thread cannot destroy
  // the concentrator during the call.
  class ConcRef {
   public:
    ConcRef() = default;
    explicit ConcRef(CProgressConcentrator* conc);
    ConcRef(ConcRef&& other) noexcept;
    ConcRef& operator=(ConcRef&& other) noexcept;
    ~ConcRef();
    ConcRef(const ConcRef&) = delete;
    ConcRef& operator=(const ConcRef&) = delete;
    CProgressConcentrator* get() const { return m_conc; }
    CProgressConcentrator* operator->() const { return m_conc; }
    explicit operator bool() const { return m_conc != nullptr; }

   private:
    CProgressConcentrator* m_conc = nullptr;
  };
  ConcRef fetchConcentrator();
  bool isFiltered(DWORD msgType) const;
  void countMsg(DWORD msgType);
  void detachAndUnregister(const char* function);

  ConcRef m_pConc;  // guarded by m_lock
  String m_name;    // guarded by m_lock
  GUID m_guid{};
  CCoCriticalSection m_lock;
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_msgTypeFiltered[4] = {};
  std::atomic<DWORD> m_msgCount[4] = {};
};
