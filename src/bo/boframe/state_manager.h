// CStateManager: a table-driven state machine. The owner supplies one static transition table
// (rows of current state, action, next state and handler, ended by a row with its end mark set)
// and runs the handlers; callers ask canDo (action) before their work and report doAction
// (action) after it. A long operation locks its action (CStateActionLock) so that the nested
// layers it calls may report the same action without a second transition.
//
// Threads: every call is atomic on its own, so worker jobs may ask and report while the host's
// thread does the same; a canDo followed by a doAction is not. Handlers run outside the lock and
// may call back into the machine.
//
// Cost: every host call asks and reports an action, so the rows of the current state are
// indexed by action (kept whenever the state moves); only actions beyond the index are looked
// up row by row. An indexed action whose row keeps the state and runs nothing (a plain use) is
// answered without the lock from a word published with the index: a call racing a state move
// sees the state before or after it, as with the lock.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/types.h"

template <class TState, class TAction>
struct CStateRow {
  TState from;
  TAction action;
  TState next;
  DWORD handlerKind;  // owner's dispatch key; 0 runs nothing
  DWORD handlerCode;  // argument of the handler, where its kind takes one
  BYTE endMark;       // set only in the row that ends the table
};

template <class TState, class TAction>
class CStateManager {
 public:
  using Row = CStateRow<TState, TAction>;

  CStateManager(const CStateManager&) = delete;
  CStateManager& operator=(const CStateManager&) = delete;

  TState getState() {
    std::lock_guard lock(m_mutex);
    fetchTable();
    return m_state;
  }

  // True when the table holds a row for the current state and the action.
  bool canDo(TAction action) {
    if (isQuiet(action)) return true;
    std::lock_guard lock(m_mutex);
    return findRow(action) != nullptr;
  }

  // Applies the row of the current state and the action and runs its handler; a locked action
  // finds its row but changes nothing. False when the table holds no such row.
  bool doAction(TAction action) {
    // Its row leaves the state as it is and has no handler: locked or not, nothing to apply.
    if (isQuiet(action)) return true;
    const Row* row = nullptr;
    {
      std::lock_guard lock(m_mutex);
      row = findRow(action);
      if (row == nullptr) return false;
      if (isLocked(action)) return true;
      moveTo(row->next);
    }
    executeRow(*row);
    return true;
  }

  // Locks an action that the current state accepts and that is not locked yet.
  bool lockAction(TAction action) {
    std::lock_guard lock(m_mutex);
    if (isLocked(action) || findRow(action) == nullptr) return false;
    m_lockedActions.push_back(action);
    return true;
  }

  // Removes the first lock of the action; false when it was not locked.
  bool unlockAction(TAction action) {
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_lockedActions.begin(), m_lockedActions.end(), action);
    if (it == m_lockedActions.end()) return false;
    m_lockedActions.erase(it);
    return true;
  }

 protected:
  CStateManager() = default;
  ~CStateManager() = default;

  // The transition table and, in *pInitial, the state an object starts in. Asked once, on the
  // first call that needs the table; a null table refuses every action.
  virtual const Row* getStateTable(TState* pInitial) = 0;
  // Runs the handler of a row that has just been applied.
  virtual void executeRow(const Row& /*row*/) {}

 private:
  // REQUIRES: m_mutex held.
  bool fetchTable() {
    if (m_pTable != nullptr) return true;
    TState initial{};
    m_pTable = getStateTable(&initial);
    if (m_pTable == nullptr) return false;
    m_state = initial;
    indexState();
    return true;
  }

  // REQUIRES: m_mutex held, table fetched.
  void moveTo(TState next) {
    if (next == m_state) return;
    m_state = next;
    indexState();
  }

  // The slot of an action in m_rowOfAction; kIndexedActions and above when outside the index
  // (a negative value converts to a huge one).
  static std::uint64_t actionSlot(TAction action) { return static_cast<std::uint64_t>(action); }

  // Fills m_rowOfAction with the first row of the current state for each indexed action, and
  // publishes which of them are quiet.
  // REQUIRES: m_mutex held, table fetched.
  void indexState() {
    m_rowOfAction.fill(nullptr);
    for (const Row* row = m_pTable; !row->endMark; ++row) {
      const std::uint64_t slot = actionSlot(row->action);
      if (row->from == m_state && slot < kIndexedActions && m_rowOfAction[slot] == nullptr)
        m_rowOfAction[slot] = row;
    }
    QuietMask quiet = 0;
    for (std::size_t slot = 0; slot < kIndexedActions; ++slot) {
      const Row* row = m_rowOfAction[slot];
      if (row != nullptr && row->next == m_state && row->handlerKind == 0) quiet |= QuietMask{1} << slot;
    }
    m_quietActions.store(quiet, std::memory_order_release);
  }

  // The current state's row of the action keeps the state and runs nothing; false also while
  // the table is not fetched yet.
  bool isQuiet(TAction action) const {
    const std::uint64_t slot = actionSlot(action);
    return slot < kIndexedActions && (m_quietActions.load(std::memory_order_acquire) >> slot & 1U) != 0;
  }

  // First row for the current state and the action; REQUIRES: m_mutex held.
  const Row* findRow(TAction action) {
    if (!fetchTable()) return nullptr;
    const std::uint64_t slot = actionSlot(action);
    if (slot < kIndexedActions) return m_rowOfAction[slot];
    for (const Row* row = m_pTable; !row->endMark; ++row) {
      if (row->from == m_state && row->action == action) return row;
    }
    return nullptr;
  }

  // REQUIRES: m_mutex held.
  bool isLocked(TAction action) const {
    return std::find(m_lockedActions.begin(), m_lockedActions.end(), action) != m_lockedActions.end();
  }

  // Actions are a small enum; room to spare keeps a new one indexed.
  static constexpr std::size_t kIndexedActions = 16;
  using QuietMask = std::uint32_t;
  static_assert(kIndexedActions <= sizeof(QuietMask) * 8);

  std::mutex m_mutex;
  const Row* m_pTable = nullptr;  // static data of the owner; null until first use
  TState m_state{};
  // The first row of m_state for each action below kIndexedActions (null: none); valid once
  // the table is fetched.
  std::array<const Row*, kIndexedActions> m_rowOfAction{};
  // Bit n: action n is quiet in the current state. Written under m_mutex, read without it.
  std::atomic<QuietMask> m_quietActions{0};
  std::vector<TAction> m_lockedActions;
};

// Scope guard of the locking pattern: locks the action when the state accepts it and it is not
// locked yet, and gives back only a lock it took. The caller reports its own doAction after the
// guard has ended.
template <class TState, class TAction>
class CStateActionLock {
 public:
  CStateActionLock(CStateManager<TState, TAction>& machine, TAction action)
      : m_machine(machine), m_action(action), m_locked(machine.lockAction(action)) {}
  ~CStateActionLock() {
    if (m_locked) m_machine.unlockAction(m_action);
  }
  CStateActionLock(const CStateActionLock&) = delete;
  CStateActionLock& operator=(const CStateActionLock&) = delete;

  bool locked() const { return m_locked; }

 private:
  CStateManager<TState, TAction>& m_machine;
  TAction m_action;
  bool m_locked;
};
