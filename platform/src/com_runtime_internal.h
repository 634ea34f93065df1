// Private to platform/: the apartment records shared by the COM runtime's sources.
//
// Lock rules: Apartment::mutex guards an apartment's liveness, its queued calls and its stub
// list; it is never held while calling an object, posting a message or waiting. The runtime's
// other tables have their own mutexes with the same rule, so no two runtime locks nest.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/apartment_proxy.h"
#include "platform/com_runtime.h"

namespace platform::com {

struct Call;

// A single-threaded apartment (one thread, a hidden window that receives its calls) or the
// process's multithreaded apartment (no thread of its own: calls into it are direct).
struct Apartment {
  bool sta = false;
  std::uint64_t id = 0;      // STA: never reused, so a thread's later apartment is not this one
  DWORD threadId = 0;        // STA: the owner thread
  HWND hwnd = nullptr;       // STA: receives the posted calls
  HANDLE incoming = nullptr; // STA: auto-reset, set after each post, wakes the owner's outgoing wait

  std::mutex mutex;
  bool alive = true;                                  // guarded
  std::uint64_t nextCallId = 1;                       // guarded
  std::unordered_map<std::uint64_t, Call*> pending;   // guarded: posted, not yet taken
  std::unordered_set<ApartmentStub*> stubs;           // guarded: live stubs of this apartment
};

// The calling thread's apartment: its own, or the MTA for members and (implicitly) for
// uninitialised threads while the MTA exists; null outside COM.
std::shared_ptr<Apartment> currentApartment();
// True when `apartment` is the STA the calling thread is in now: not one it has left, though
// the thread (or a later one with the same id) is the same.
bool isOwnerThread(const Apartment& apartment);

// Ends the calling thread's apartment membership when it ends without CoUninitialize, before
// its handle is signalled: whoever waited for the thread finds the apartment ended.
void endThreadApartment();
// Called by CoUninitialize of an STA: revokes the class registrations made there.
void revokeClassesOfApartment(const Apartment* apartment);
// The class object of a class built into the runtime (the global interface tables), or
// REGDB_E_CLASSNOTREG.
HRESULT getBuiltinClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

}  // namespace platform::com

namespace platform {

// The object's interface pointer `target` (one reference) as seen from its STA.
class ApartmentStub {
 public:
  // REQUIRES: called on the apartment's thread, which is alive.
  ApartmentStub(std::shared_ptr<com::Apartment> apartment, void* target, REFIID iid);
  ~ApartmentStub();
  ApartmentStub(const ApartmentStub&) = delete;
  ApartmentStub& operator=(const ApartmentStub&) = delete;

  const std::shared_ptr<com::Apartment>& apartment() const { return apartment_; }
  const IID& iid() const { return iid_; }
  // The interface, or null once the apartment has ended. Only on the apartment's thread.
  void* target() const {
    std::lock_guard lock(apartment_->mutex);
    return target_;
  }
  // Apartment teardown: hands over the reference. REQUIRES apartment mutex.
  void* detachLocked() {
    void* t = target_;
    target_ = nullptr;
    return t;
  }
  // The object's answer for riid asked through this interface before, or null. An object's
  // set of interfaces does not change, so an answer once given is kept while this stub lives
  // and later requests need no call, as COM's proxy manager does.
  std::shared_ptr<ApartmentStub> answerFor(REFIID riid) const;
  // Keeps `answer` (of answer->iid()); returns the one kept when another thread was first.
  std::shared_ptr<ApartmentStub> keepAnswer(std::shared_ptr<ApartmentStub> answer);

 private:
  std::shared_ptr<com::Apartment> apartment_;
  void* target_;  // guarded by apartment_->mutex
  IID iid_;
  std::vector<std::shared_ptr<ApartmentStub>> answers_;  // guarded by apartment_->mutex; a few
};

}  // namespace platform
