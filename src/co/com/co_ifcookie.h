// Interface holders across apartments. A COM interface pointer is valid only in the apartment
// that obtained it; CCoIfHolder<I> is how an interface crosses threads here. The thread that
// has the interface registers it (setInterface) in the host's free-threaded global interface
// table and keeps the cookie; any thread later fetches its own usable pointer (getInterface),
// a proxy where needed, from the system's standard table. The two tables share one cookie
// space. The cookie lives in shared CCookieData that revokes it when its last reference goes,
// so a fetch in progress keeps the cookie registered even while another thread replaces or
// empties the holder. CCoIfHolderPtr<I> shares one holder between a thread object and its
// clients.
//
// Callers: progress and callback threads, worker jobs, every object that hands an interface to
// a thread. Usual pattern: setInterface once in the thread that received the interface,
// getInterface in each thread that uses it, every time, keeping the result only for one use.
//
// Threads and locks: any thread may call any operation at any time. Each holder and holder
// pointer has its own CCoCriticalSection, held only to copy or swap a shared pointer; no COM
// call, no destruction of cookie data and no call into a holder happens under a lock, so no
// lock order arises. Nothing here throws: failures give false or a null interface, and are
// traced at level 4.
#pragma once

#include <memory>
#include <utility>

#include "co/co_lock.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

namespace co_ifcookie {

// RegisterInterfaceInGlobal of the host's free-threaded table; false (traced) on failure.
bool registerInGlobal(IUnknown* pIf, REFIID iid, DWORD* pdwCookie);
// RevokeInterfaceFromGlobal of the host's free-threaded table; failures are only traced.
void revokeFromGlobal(DWORD dwCookie);
// GetInterfaceFromGlobal of the standard table; null (traced) on failure.
IUnknown* getFromGlobal(DWORD dwCookie, REFIID iid);

}  // namespace co_ifcookie

template <class I>
class CCoIfHolder {
 public:
  // One registered cookie. A registered flag of false makes the object inert.
  class CCookieData {
   public:
    CCookieData(DWORD dwCookie, bool registered) : m_dwCookie(dwCookie), m_bRegistered(registered) {}
    ~CCookieData() {
      if (m_bRegistered) co_ifcookie::revokeFromGlobal(m_dwCookie);
    }
    CCookieData(const CCookieData&) = delete;
    CCookieData& operator=(const CCookieData&) = delete;

    DWORD getCookie() const { return m_dwCookie; }
    bool isRegistered() const { return m_bRegistered; }

   private:
    DWORD m_dwCookie;
    bool m_bRegistered;
  };

  CCoIfHolder() = default;
  ~CCoIfHolder() { setInterface(nullptr); }
  CCoIfHolder(const CCoIfHolder&) = delete;
  CCoIfHolder& operator=(const CCoIfHolder&) = delete;

  // Registers pIf and makes it the held interface; null empties the holder. True on success
  // (also for null). On failure the holder keeps what it held.
  bool setInterface(I* pIf) {
    std::shared_ptr<CCookieData> spNew;
    if (pIf) {
      DWORD dwCookie = 0;
      if (!co_ifcookie::registerInGlobal(pIf, uuidof<I>(), &dwCookie)) return false;
      try {
        spNew = std::make_shared<CCookieData>(dwCookie, true);
      } catch (...) {
        co_ifcookie::revokeFromGlobal(dwCookie);  // the cookie would otherwise stay registered
        return false;
      }
    }
    std::shared_ptr<CCookieData> spOld;
    {
      CCoSynchronize lock(m_cs);
      spOld = std::exchange(m_spData, std::move(spNew));
    }
    spOld.reset();  // outside the lock: the last reference revokes the old cookie here
    return true;
  }

  // A pointer valid in the calling thread's apartment; null when nothing is held or the table
  // fails.
  CComPtr<I> getInterface() {
    std::shared_ptr<CCookieData> spData;
    {
      CCoSynchronize lock(m_cs);
      spData = m_spData;
    }
    CComPtr<I> spIf;
    if (!spData || !spData->isRegistered()) return spIf;
    spIf.Attach(static_cast<I*>(co_ifcookie::getFromGlobal(spData->getCookie(), uuidof<I>())));
    return spIf;
  }

 private:
  std::shared_ptr<CCookieData> m_spData;
  CCoCriticalSection m_cs;
};

template <class I>
class CCoIfHolderPtr {
 public:
  using Holder = CCoIfHolder<I>;

  // Installs a new, empty holder; when that allocation fails the pointer stays empty and
  // setInterface gives false, getInterface null.
  CCoIfHolderPtr() {
    std::shared_ptr<Holder> spNew;
    try {
      spNew = std::make_shared<Holder>();
    } catch (...) {
    }
    replaceHolder(std::move(spNew));
  }
  CCoIfHolderPtr(const CCoIfHolderPtr&) = delete;
  CCoIfHolderPtr& operator=(const CCoIfHolderPtr&) = delete;

  bool setInterface(I* pIf) {
    std::shared_ptr<Holder> sp = getHolder();
    return sp ? sp->setInterface(pIf) : false;
  }
  CComPtr<I> getInterface() {
    std::shared_ptr<Holder> sp = getHolder();
    return sp ? sp->getInterface() : CComPtr<I>();
  }
  // A copy of the shared holder pointer; through it several objects share one holder.
  std::shared_ptr<Holder> getHolder() {
    CCoSynchronize lock(m_cs);
    return m_spHolder;
  }
  // Makes this pointer share `spHolder` (may be empty); the old holder goes with its last owner,
  // outside the lock.
  void replaceHolder(std::shared_ptr<Holder> spHolder) {
    {
      CCoSynchronize lock(m_cs);
      std::swap(m_spHolder, spHolder);
    }
  }

 private:
  std::shared_ptr<Holder> m_spHolder;
  CCoCriticalSection m_cs;
};
