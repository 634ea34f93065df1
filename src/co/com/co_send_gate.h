// The way of one job's requests to the device. Each request passes the gate just before it goes
// out and keeps its pass until the device has answered; the job's owner closes the gate when the
// job must end (the object goes offline or shuts down). No request passes once the gate is
// closed, and the close waits a short bound for the requests that passed before, so that once it
// returns nothing more of the job reaches the device. A request's look at whether the job has
// ended and its count as under way are one step under the gate's lock: no request found the gate
// open before the close and goes out unseen by it.
//
// CCoSendStop bundles what ends a transport's requests: the job's stop event (set when the job is
// cancelled or asked to end; a request checks it as before) and its owner's gate.
//
// Threads: any thread may pass or close at any time. The lock is held only to read and
// change the gate's state, never across a request or a wait. The close's wait serves the calls
// into the caller's single-threaded apartment (a request under way may need it to be answered);
// it does not wait for a request of its own thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "co/com/co_handle.h"
#include "platform/types.h"

class CCoSendGate {
 public:
  // The close's wait for requests under way: a device that keeps a request longer gets it
  // answered after the close has returned, but receives nothing new.
  static constexpr DWORD kCloseWaitMs = 250;

  // One request's pass, held until the device has answered it; false when the gate was closed
  // (nothing may be sent then). A pass of no gate is always open.
  class Pass {
   public:
    Pass() = default;
    ~Pass() { leave(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass(Pass&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)), m_open(other.m_open) {}
    Pass& operator=(Pass&&) = delete;
    explicit operator bool() const { return m_open; }
    // A pass refused without asking a gate (the job's stop event is set).
    static Pass closed() { return Pass(nullptr, false); }

   private:
    friend class CCoSendGate;
    Pass(CCoSendGate* gate, bool open) : m_gate(gate), m_open(open) {}
    void leave();
    CCoSendGate* m_gate = nullptr;  // set while the pass counts as under way
    bool m_open = true;
  };

  CCoSendGate();
  CCoSendGate(const CCoSendGate&) = delete;
  CCoSendGate& operator=(const CCoSendGate&) = delete;

  // A pass for one request now; false once closed.
  [[nodiscard]] Pass pass();
  // Closes the gate and waits, at most kCloseWaitMs, until no request of another thread is under
  // way; false when one still was.
  bool close();

 private:
  void left();

  std::mutex m_mutex;
  bool m_closed = false;
  std::vector<DWORD> m_sending;  // guarded: the threads of the requests under way
  CCoHandle m_idle;              // set while no request is under way
};

// What ends a transport's requests: either may be null.
struct CCoSendStop {
  HANDLE stopEvent = nullptr;  // not owned: a transport keeps its own duplicate
  std::shared_ptr<CCoSendGate> gate;
};
