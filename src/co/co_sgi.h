// SGI::CStateGraphInterpreter: the framework's small table-driven state machine. A parser
// derives from CStateGraphInterpreter<ItsStates, Itself>, points m_pTable at a static table of
// rows (from-state, condition, action, to-state and the two names for the traces) and calls
// interpret. Reading input is the parser's business: onNextStep reads one token before every
// step. Rows are tried in table order, so per state the specific rows come first and a
// catch-all row last; the table ends with a sentinel row whose from-state is the error state.
//
// Result of a walk: what the conditions and actions left in m_dwRet; 14 when the walk ends
// outside the final state while m_dwRet is still 0; 0xFFFF when it cannot start.
//
// Thread rules: none of its own; one parser object is used by one thread at a time. The tables
// and state names are static and only read.
#pragma once

#include "co/trace/trace.h"
#include "platform/types.h"

namespace SGI {

// One row of a transition table; a plain record of the six fields in this order.
template <class State, class Parser>
struct CStateGraphRow {
  using Step = bool (Parser::*)();

  constexpr CStateGraphRow(State from, Step cond, Step act, State to, const char* condText, const char* actText)
      : fromState(from), condition(cond), action(act), toState(to), conditionName(condText), actionName(actText) {}

  State fromState;
  Step condition;
  Step action;
  State toState;
  const char* conditionName;
  const char* actionName;
};

template <class State, class Parser>
class CStateGraphInterpreter {
 public:
  using Row = CStateGraphRow<State, Parser>;

  // A walk that ends outside the final state without a code of its own.
  static constexpr DWORD kNotAccepted = 14;
  // A walk that cannot start.
  static constexpr DWORD kNoWalk = 0xFFFF;

  explicit CStateGraphInterpreter(const char* const* stateNames) : m_pStateNames(stateNames) {}
  virtual ~CStateGraphInterpreter() = default;
  CStateGraphInterpreter(const CStateGraphInterpreter&) = delete;
  CStateGraphInterpreter& operator=(const CStateGraphInterpreter&) = delete;

  // Walks the table until the final or the error state, or until onNextStep answers false.
  DWORD interpret(const State& errorState, const State& finalState, bool trace) {
    TraceCtx ctx(__FILE__, "CStateGraphInterpreter::interpret");
    m_dwRet = 0;
    if (!onEnterStateGraph()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error onEnterStateGraph");
      return kNoWalk;
    }
    Parser* parser = dynamic_cast<Parser*>(this);
    if (parser == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "use a correctly derived class!");
      return kNoWalk;
    }
    if (trace) traceAt(ctx, TRACE_NOTE, __LINE__, "state: %s", stateName(m_state));
    while (m_state != finalState && m_state != errorState) {
      if (!onNextStep()) break;
      step(ctx, *parser, errorState, finalState, trace);
    }
    if (m_state != finalState && m_dwRet == 0) m_dwRet = kNotAccepted;
    return m_dwRet;
  }

 protected:
  // Called once per walk: the parser sets its start state and resets its per-walk data.
  virtual bool onEnterStateGraph() { return true; }
  // Called before every step; false ends the walk.
  virtual bool onNextStep() { return true; }

  State m_state{};
  DWORD m_dwRet = 0;
  const Row* m_pTable = nullptr;
  const char* const* m_pStateNames;

 private:
  // One step: the first row of the current state whose condition and action both hold.
  void step(TraceCtx& ctx, Parser& parser, const State& errorState, const State& finalState, bool trace) {
    for (const Row* row = m_pTable; row != nullptr; ++row) {
      if (m_state == errorState || m_state == finalState) return;
      if (row->fromState == errorState) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error state encountered - end of table");
        return;
      }
      if (row->fromState != m_state) continue;
      if (!(parser.*(row->condition))()) {
        if (trace) traceAt(ctx, TRACE_WARNING, __LINE__, "condition %s missed", row->conditionName);
        continue;
      }
      if (trace) traceAt(ctx, TRACE_NOTE, __LINE__, "condition %s fulfilled", row->conditionName);
      if (!(parser.*(row->action))()) {
        if (trace) traceAt(ctx, TRACE_WARNING, __LINE__, "action %s failed", row->actionName);
        continue;
      }
      if (trace) traceAt(ctx, TRACE_NOTE, __LINE__, "action %s succeeded", row->actionName);
      m_state = row->toState;
      if (trace) traceAt(ctx, TRACE_NOTE, __LINE__, "entering state: %s", stateName(m_state));
      return;
    }
  }

  const char* stateName(State state) const {
    return m_pStateNames != nullptr ? m_pStateNames[static_cast<int>(state)] : "";
  }
};

}  // namespace SGI
