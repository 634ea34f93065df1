// The one frame of every COM interface method, so that a method's body is its work:
//
//   STDMETHODIMP CThing::getCount(const char* name, DWORD* pdwCount, DWORD* pdwRet) {
//     return comFrame<CThing::Gate>(this,
//                                   {.function = "CThing::getCount", .result = pdwRet,
//                                    .outputs = {pdwCount}, .inputs = {name}, .gate = {.action = GA_Use}},
//                                   [&](TraceCtx& ctx) { ... return S_OK; });
//   }
//
// In this order: a TraceCtx for the function (source file and lines of the caller); a frame
// whose slot counts exceed its slots answers E_FAIL, traced, touching nothing; the host's
// memory checker around the call (guardMemory); a missing result word, output or input answers
// E_POINTER, traced as "error: NULL pointer argument" unless traceNull is off; the outputs and
// the result word zeroed as `zero` says; then, inside the catch-all of guardCall, the object's
// gate (token and state checks, which may set the result word and answer for the method), the
// work, and the gate's end (the state action). An exception gives onException.
//
// A gate is the class's own nested type with designated fields and
//   std::optional<HRESULT> admit(Object&, TraceCtx&, DWORD* result) const;  // nullopt: go on
// and, when the class moves its state after the work,
//   HRESULT end(Object&, HRESULT hr) const;  // the method's answer
// Methods without object checks use ComNoGate (the default).
//
// Zeroing (`zero`): which outputs an interface's methods clear, and when.
//   Checked (default)  the result word and every output, once all pointers are there; a call
//                      refused for a missing pointer leaves the caller's values. Business-object
//                      frame and instance, configuration, identity and type identity, object
//                      state, shadow container, shared object, units, progress concentrator,
//                      symbol callbacks and high-priority access, the asynchronous executer.
//   Given              every pointer given, before the pointer test: symbol facades (symFrame),
//                      the frame type's descriptions, the configuration type, the instance's
//                      message texts.
//   None               the work writes them (or hands them on): the extended symbol facade's own
//                      methods (extFrame: pointers tested only), alarm configuration and its
//                      type, connectors, the error decoder's texts, the instance's operations,
//                      progress entity and stand-in (the concentrator or display writes them;
//                      without one they stay as the caller left them).
// With Checked or Given a failed or refused call answers with cleared outputs, never with
// stale ones; an output the work fills is written before the method answers S_OK.
//
// The state action runs after the work, never after a refusal by the pointer test or the gate,
// nor after an exception. Per interface:
//   gate end, after success only     identity (a SUCCEEDED answer), alarm configuration (S_OK: a
//                                    container error sits in the result word and still moves
//                                    the state; an allocation failure does not);
//   gate end, whatever the work gave symbol facades (after the engine call, also a failed one);
//   in the work, per method          business-object frame and instance, configuration and
//                                    object state (after success, or as the result word says),
//                                    connectors (whatever the work's result).
//
// Slots: kComFrameOutputs outputs and kComFrameInputs inputs. Builders fill them with
// takeSlots, which copies no more than fits. A slot nobody gave is never written nor read, so
// that a call does not pay for clearing the slots its method does not use.
//
// Thread rules: runs entirely on the calling thread.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>

#include "co/trace/context_holder.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"
#include "platform/types.h"

// An output pointer of a method: zeroed (value-initialised) when given, required unless made
// optional. Only the slots a frame was given are ever zeroed or tested: an unused slot's
// storage stays uninitialised on purpose (ComSlots counts what was given), so a frame costs
// nothing for the slots it does not use.
class ComOut {
 public:
  ComOut() = default;
  template <class T>
    requires(!std::is_const_v<T>)
  ComOut(T* out, bool required = true) : m_out(out), m_zero(&zeroAs<T>), m_bytes(0), m_required(required) {}

  // A block of `bytes` bytes (a fixed-size array the caller provides).
  static ComOut block(void* out, std::size_t bytes) {
    ComOut o{};
    o.m_out = out;
    o.m_bytes = bytes;
    o.m_required = true;
    return o;
  }

  void zero() const {
    if (m_out == nullptr) return;
    if (m_zero != nullptr)
      m_zero(m_out);
    else
      std::memset(m_out, 0, m_bytes);
  }
  bool missing() const { return m_required && m_out == nullptr; }

 private:
  template <class T>
  static void zeroAs(void* out) {
    *static_cast<T*>(out) = T{};
  }

  void* m_out;
  void (*m_zero)(void*);
  std::size_t m_bytes;
  bool m_required;  // an unused slot is not required
};

// An input pointer of a method: only tested for null, never read through; required unless
// `required` is false (a list that may be missing when its count is 0). As with ComOut, only
// the given slots are tested and an unused slot's storage stays uninitialised.
class ComIn {
 public:
  ComIn() = default;
  template <class T>
  ComIn(T* in, bool required = true) : m_in(in), m_required(required) {}

  bool missing() const { return m_required && m_in == nullptr; }

 private:
  const volatile void* m_in;
  bool m_required;
};

// A frame's slots of one kind: the given ones first; the storage of the others is left as it
// is, as nothing looks at it.
template <class Slot, std::size_t N>
class ComSlots {
 public:
  ComSlots() {}  // user-provided: value-initialising a frame leaves the storage alone
  ComSlots(std::initializer_list<Slot> given) { assign(given.begin(), given.size()); }

  // The first N of `count` slots; more marks the slots overfilled, which the frame refuses.
  void assign(const Slot* given, std::size_t count) {
    m_given = count;
    std::copy_n(given, std::min(count, N), m_slots);
  }
  std::size_t given() const { return std::min(m_given, N); }
  bool overfilled() const { return m_given > N; }
  const Slot& operator[](std::size_t i) const { return m_slots[i]; }
  Slot* storage() { return m_slots; }

 private:
  Slot m_slots[N];
  std::size_t m_given = 0;
};

// The frame of a method without object checks.
struct ComNoGate {};

// When the frame zeroes the outputs and the result word.
enum class ComZero {
  Checked,  // once every pointer is there: a refused call leaves the caller's values
  Given,    // every given one first, also when another pointer is missing
  None,     // never: the work writes them
};

inline constexpr std::size_t kComFrameOutputs = 8;
inline constexpr std::size_t kComFrameInputs = 4;

template <class Gate = ComNoGate>
struct ComFrame {
  const char* function = "";             // the TraceCtx's function name
  DWORD* result = nullptr;               // the result word: required, zeroed, set by the gate
  ComSlots<ComOut, kComFrameOutputs> outputs = {};
  ComSlots<ComIn, kComFrameInputs> inputs = {};
  // How many leading slots of outputs and inputs the frame looks at, no more than were given.
  // A builder that knows its counts at compile time lets the checks shrink to its slots.
  std::size_t outputsUsed = kComFrameOutputs;
  std::size_t inputsUsed = kComFrameInputs;
  Gate gate = {};
  bool traceNull = true;                 // trace a missing pointer before E_POINTER
  bool guardMemory = true;               // bracket the call with the host's memory checker
  HRESULT onException = E_FAIL;
  bool resultRequired = true;            // false: a missing result word is not refused
  // The memory checker's holder when it is not the object (a null holder: no checker calls).
  std::optional<const CContextHolder*> checkedHolder = std::nullopt;
  const char* source = nullptr;          // the traces' source name; null: the caller's file
  ComZero zero = ComZero::Checked;

  // Copies the lists into the leading slots, no more than fit, and sets the used counts to the
  // lists' sizes: an over-long list is refused by the frame rather than written past the slots.
  void takeSlots(std::span<const ComOut> outs, std::span<const ComIn> ins = {}) {
    outputsUsed = outs.size();
    inputsUsed = ins.size();
    outputs.assign(outs.data(), outs.size());
    inputs.assign(ins.data(), ins.size());
  }
  void takeSlots(std::initializer_list<ComOut> outs, std::initializer_list<ComIn> ins = {}) {
    takeSlots(std::span<const ComOut>(outs.begin(), outs.size()), std::span<const ComIn>(ins.begin(), ins.size()));
  }
  // More slots used than the frame has.
  bool overfilled() const {
    return outputsUsed > kComFrameOutputs || inputsUsed > kComFrameInputs || outputs.overfilled() ||
           inputs.overfilled();
  }
  // The slots the frame looks at.
  std::size_t outputCount() const { return std::min(outputsUsed, outputs.given()); }
  std::size_t inputCount() const { return std::min(inputsUsed, inputs.given()); }
};

namespace com_frame_detail {

// The counts are the frame's outputCount and inputCount, which comFrame takes once for the
// zeroing and the checks (why: docs/com-plumbing.md, "The frame on busy paths").
template <class Gate>
bool pointersMissing(const ComFrame<Gate>& frame, std::size_t outputs, std::size_t inputs) {
  if (frame.resultRequired && frame.result == nullptr) return true;
  for (std::size_t i = 0; i < outputs; ++i)
    if (frame.outputs[i].missing()) return true;
  for (std::size_t i = 0; i < inputs; ++i)
    if (frame.inputs[i].missing()) return true;
  return false;
}

template <class Gate>
void zeroOutputs(const ComFrame<Gate>& frame, std::size_t outputs) {
  if (frame.result != nullptr) *frame.result = 0;
  for (std::size_t i = 0; i < outputs; ++i) frame.outputs[i].zero();
}

template <class Work>
HRESULT runWork(Work& work, TraceCtx& ctx) {
  if constexpr (std::is_invocable_v<Work&, TraceCtx&>)
    return work(ctx);
  else
    return work();
}

template <class Gate, class Object>
concept GateWithEnd = requires(const Gate& gate, Object& object) {
  { gate.end(object, S_OK) } -> std::convertible_to<HRESULT>;
};

// An object that keeps the context holder it found: on a large object the cross cast searches
// every base, far dearer than the rest of a short method.
template <class Object>
concept KeepsContextHolder = requires(const Object& object) {
  { object.contextHolder() } -> std::convertible_to<const CContextHolder*>;
};

// The memory checker only when asked for: on the holder given, else the one the object keeps,
// else the object itself. The holder is taken by reference where the frame keeps it (why:
// docs/com-plumbing.md, "The frame on busy paths").
template <class Object>
class OptionalMemoryGuard {
 public:
  OptionalMemoryGuard(const Object* object, const std::optional<const CContextHolder*>& holder, bool wanted) {
    if (!wanted) return;
    if (holder.has_value())
      m_guard.emplace(*holder);
    else if constexpr (KeepsContextHolder<Object>)
      m_guard.emplace(object->contextHolder());
    else
      m_guard.emplace(object);
  }

 private:
  std::optional<CSmartFreeMemChecker> m_guard;
};

}  // namespace com_frame_detail

// Runs `work` (callable with or without the TraceCtx, answering the HRESULT) in the frame.
// `line` and `file` default to the caller's, so traces name the method's own place.
template <class Gate = ComNoGate, class Object, class Work>
HRESULT comFrame(Object* object, const ComFrame<Gate>& frame, Work&& work, int line = __builtin_LINE(),
                 const char* file = __builtin_FILE()) {
  TraceCtx ctx(frame.source != nullptr ? frame.source : file, frame.function);
  if (frame.overfilled()) {
    traceAt(ctx, TRACE_ERROR, line, "error: more pointer arguments than the method frame holds");
    return E_FAIL;
  }
  com_frame_detail::OptionalMemoryGuard<Object> guard(object, frame.checkedHolder, frame.guardMemory);
  const std::size_t outputs = frame.outputCount();
  const std::size_t inputs = frame.inputCount();
  if (frame.zero == ComZero::Given) com_frame_detail::zeroOutputs(frame, outputs);
  if (com_frame_detail::pointersMissing(frame, outputs, inputs)) {
    if (frame.traceNull) traceAt(ctx, TRACE_ERROR, line, "error: NULL pointer argument");
    return E_POINTER;
  }
  if (frame.zero == ComZero::Checked) com_frame_detail::zeroOutputs(frame, outputs);
  return guardCall(
      ctx, frame.onException,
      [&]() -> HRESULT {
        if constexpr (!std::is_same_v<Gate, ComNoGate>) {
          if (const std::optional<HRESULT> refusal = frame.gate.admit(*object, ctx, frame.result)) return *refusal;
        }
        const HRESULT hr = com_frame_detail::runWork(work, ctx);
        if constexpr (com_frame_detail::GateWithEnd<Gate, Object>)
          return frame.gate.end(*object, hr);
        else
          return hr;
      },
      line);
}
