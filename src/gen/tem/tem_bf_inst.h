// The frame of the generated structure classes of the controller versions: the per-version
// base CTemBfInst<V> (CTem_v3_1BfInst ...), the structure classes' common steps (defaults in a
// unit, selectors, reading a member's number, creating and removing sub-structures), the
// guarded frame of every generated operation and the change-handler map.
//
// A generated operation runs inside temGuarded: every exception is caught there, the
// diagnostics report requested and "caught any unhandled exception" traced; what was done
// before stays. Setters' results are not checked: the setters trace their own failures.
//
// Thread rules: those of CBfBootFktInst (one thread at a time, the container's).
#pragma once

#include <map>
#include <span>

#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/variant.h"

// Unit-table rows that the generated classes use: a dimension by its heading row, a unit by
// its own row.
namespace tem_unit {
inline constexpr LONG kTime = 14;
inline constexpr LONG kSeconds = 15;
inline constexpr LONG kTemperature = 91;
inline constexpr LONG kCelsius = 93;
inline constexpr LONG kTemperatureDifference = 95;
inline constexpr LONG kKelvin = 96;
inline constexpr LONG kRatio = 120;
inline constexpr LONG kPercent = 121;
inline constexpr LONG kTemperatureGradient = 171;
inline constexpr LONG kKelvinPerSecond = 172;
inline constexpr LONG kControllerGain = 178;
inline constexpr LONG kPercentPerKelvin = 179;
inline constexpr LONG kInverseControllerGain = 194;
inline constexpr LONG kKelvinPerPercent = 195;
}  // namespace tem_unit

// The configuration numbers the structures know: one loop, with the secondary loop's
// parameter sets, without identification.
inline constexpr LONG kTemCfgOneLoop = 1;
inline constexpr LONG kTemCfgSecondary = 2;
inline constexpr LONG kTemCfgNoIdentification = 4;

// One default: the member, its dimension row, the unit row and the value in that unit.
struct TemDefault {
  const char* member;
  LONG dimension;
  LONG unit;
  double value;
};

// "CTem_<tag>BfInst<id>::<operation>", kept for the process's lifetime (trace contexts keep
// the pointer).
const char* temContextName(const char* tag, int classId, const char* operation);
// "CTOTem_<tag>InstBase::<operation>", kept likewise.
const char* temInstContextName(const char* tag, const char* operation);

// Runs body as a generated operation of class (tag, classId): exceptions end it with the
// diagnostics report and "caught any unhandled exception"; onException is then the result.
template <class F>
auto temGuarded(const char* tag, int classId, const char* operation, std::invoke_result_t<F&> onException, F&& body) {
  TraceCtx ctx(__FILE__, temContextName(tag, classId, operation));
  return guardCall(ctx, onException, body);
}
template <class F>
void temGuarded(const char* tag, int classId, const char* operation, F&& body) {
  TraceCtx ctx(__FILE__, temContextName(tag, classId, operation));
  guardCall(ctx, body);
}

// The per-version base of every generated structure class.
template <class V>
class CTemBfInst : public CBfBootFktInst {
 public:
  CTemBfInst(const CBfInstID& id, CBfBootFktTyp* type, CBfBootFktInstCont* container, CBfSymbTable* symbols,
             CBfConstValTable* constants)
      : CBfBootFktInst(id, type, container, symbols, constants) {}

 protected:
  void writeDefault(const TemDefault& row) {
    setPhysGr(String(row.member), row.dimension);
    writeInUnit(row.member, row.unit, row.value);
  }
  void writeDefaults(std::span<const TemDefault> rows) {
    for (const TemDefault& row : rows) writeDefault(row);
  }
  void writeInUnit(const char* member, LONG unit, double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    setActValUnit(String(member), unit, v);
  }
  // A selector or sub-command: a VT_UI4 value.
  bool writeSelector(const char* path, DWORD value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return setActVal(String(path), v);
  }
  // A member's actual value as the VARIANT's 32-bit value field, taken unsigned, whatever
  // its type; false when it cannot be read.
  bool readNumber(const char* member, DWORD& out) {
    VARIANT v;
    VariantInit(&v);
    if (!getActVal(String(member), v)) return false;
    out = v.ulVal;
    VariantClear(&v);
    return true;
  }
  LONG configuration() { return getContainer()->getConfiguration(); }
  // The step forms of the structure classes: true when the operation may go on.
  bool create(const char* member) { return createInstance(String(member)) == BF_OK; }
  bool ensure(const char* member) { return hasInstance(String(member)) || create(member); }
  bool drop(const char* member) { return !hasInstance(String(member)) || removeInstance(String(member)) == BF_OK; }
};

// The change-handler map of a structure class with handlers: the actual value object of each
// handled member of the instance to the member's handler. Lookup is by the value object's
// identity; the map does not own the value objects.
template <class Self>
class TemModifyMap {
 public:
  using Handler = void (Self::*)();
  struct Entry {
    const char* member;
    Handler handler;
  };

  // Registers the handler of each member that is a value of self; "no instance found for %s"
  // for one that is not. False only when the member's key cannot be made.
  bool registerAll(Self& self, std::span<const Entry> entries, TraceCtx& ctx) {
    for (const Entry& entry : entries) {
      if (StConstantVal* value = actualValueOf(self, entry.member, ctx)) m_modifyFkts[value] = entry.handler;
    }
    return true;
  }
  // Calls the handler of the changed value; "modify-fkt not found" when it has none.
  void dispatch(Self& self, StConstantVal* changed, TraceCtx& ctx) {
    const auto it = m_modifyFkts.find(changed);
    if (it == m_modifyFkts.end()) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "modify-fkt not found");
      return;
    }
    (self.*(it->second))();
  }
  size_t size() const { return m_modifyFkts.size(); }

 private:
  static StConstantVal* actualValueOf(Self& self, const char* member, TraceCtx& ctx) {
    CBfBootFktInstCont* cont = self.getContainer();
    StSymbEntryID sid;
    String rest;
    CBfResolvedName first;
    CBfBootFktInst* owner = cont->getLastInst(String(member), &self, sid, rest, &first);
    if (owner != &self || cont->isSubFktWithoutInst(CBfInstID(sid, self.getSubInstIndex(sid)))) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "no instance found for %s", member);
      return nullptr;
    }
    const CBfBootFktTyp* type = self.getType();
    StASMBfOperandPtr op =
        cont->getOperandFromTyp(rest, self.getVal(sid, BF_VAL_MIN), self.getVal(sid, BF_VAL_ACT),
                                self.getVal(sid, BF_VAL_MAX), type->getValidRange(), type->getNameRange(),
                                self.getBfInstID(), &first);
    return op != nullptr ? op->getActVal() : nullptr;
  }

  std::map<const StConstantVal*, Handler> m_modifyFkts;
};

// A structure class N with handlers (Self, the class itself, names them in kHandlers): init
// runs the base initialisation (and with it onConstruct), then registers the handlers;
// onModify dispatches through the map.
template <class V, int N, class Self>
class CTemHandlerBfInst : public CTemBfInst<V> {
 public:
  using CTemBfInst<V>::CTemBfInst;

  bool init() override {
    return temGuarded(V::kTag, N, "init", false, [this] {
      (void)CBfBootFktInst::init();
      TraceCtx ctx(__FILE__, temContextName(V::kTag, N, "init"));
      return m_modifyFkts.registerAll(static_cast<Self&>(*this), Self::kHandlers, ctx);
    });
  }
  void onModify(StConstantVal* changed) override {
    TraceCtx ctx(__FILE__, temContextName(V::kTag, N, "onModify"));
    m_modifyFkts.dispatch(static_cast<Self&>(*this), changed, ctx);
  }
  size_t handlerCount() const { return m_modifyFkts.size(); }

 protected:
  using Handlers = typename TemModifyMap<Self>::Entry;

 private:
  TemModifyMap<Self> m_modifyFkts;
};
