/*
 * Reads values from the configuration tree and evaluates the outcomes the rule groups act on. A
 * read splits its path into prefix and member, takes the prefix's instance from a per-run cache,
 * and falls back to the root with the whole path if there is none. Failed reads become empty
 * optionals, which the outcome functions pass on as empty, so that a rule is skipped.
 */
#include "gen/tem/tem_check_run.h"

#include <cmath>

#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "platform/variant.h"

namespace {

// A VARIANT read from the tree, cleared when it goes.
struct ReadValue {
  VARIANT v;
  // Initialised before the read, so the destructor can clear it even if nothing was stored.
  ReadValue() { VariantInit(&v); }
  ~ReadValue() { VariantClear(&v); }
  // A copy would make two destructors clear the same VARIANT contents.
  ReadValue(const ReadValue&) = delete;
  ReadValue& operator=(const ReadValue&) = delete;

  TemValue asDouble() {
    if (v.vt == VT_R8) return v.dblVal;
    // Converts in place; a value without a double form counts as unreadable.
    if (FAILED(VariantChangeType(&v, &v, 0, VT_R8))) return std::nullopt;
    return v.dblVal;
  }
};

// A name the walk takes as one identifier: a segment with an index or anything else takes
// the whole path.
bool plainName(std::string_view name) {
  // Catches the empty segment of a path such as "a..b".
  if (name.empty()) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

TemUnreadable temUnreadablePath(std::string_view path) { return {tem_check_msg::kUnreadablePath, path, {}}; }

TemUnreadable temUnreadableMember(std::string_view prefix, std::string_view member) {
  return {tem_check_msg::kUnreadableMember, prefix, member};
}

TemUnreadable::operator TemCheckMsg() const {
  if (own == tem_check_msg::kUnreadablePath) return {own, TemCheckParams().text(first)};
  return {own, TemCheckParams().text(first).text(member)};
}

// Version and root are kept as references and must outlive the run.
TemCheckRun::TemCheckRun(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler)
    : m_version(version), m_root(root), m_handler(handler), m_ctx(__FILE__, "TemCheckRun") {}

LONG TemCheckRun::configuration() { return m_root.getContainer()->getConfiguration(); }

void TemCheckRun::report(const TemCheckMsg& msg) { reportCheckMsg(m_version, m_root, m_handler, msg); }

CBfBootFktInst* TemCheckRun::subInstanceOf(std::string_view prefix) {
  for (const auto& [known, sub] : m_prefixes)
    if (known == prefix) return sub;
  // One segment below the instance of the shorter prefix, which most reads have resolved.
  const size_t dot = prefix.rfind('.');
  // Recurses towards the root: "limits.controller" first resolves "limits", then looks up
  // "controller" below it.
  CBfBootFktInst* parent = dot == std::string_view::npos ? &m_root : subInstanceOf(prefix.substr(0, dot));
  const std::string_view segment = dot == std::string_view::npos ? prefix : prefix.substr(dot + 1);
  CBfBootFktInst* sub = nullptr;
  if (CBfBootFktInstCont* container = m_root.getContainer();
      parent != nullptr && container != nullptr && plainName(segment)) {
    StSymbEntryID sid;
    String rest;
    const std::string text(segment);
    // Any other result leaves sub null, and the caller then reads the whole path from the root.
    if (container->getLastInst(String(text.c_str()), parent, sid, rest) == parent) sub = parent->getSubInst(&sid);
  }
  // Failures are cached too, so a prefix that resolves to nothing is walked once. The view is
  // copied into a string because it points into the caller's path.
  m_prefixes.emplace_back(prefix, sub);
  return sub;
}

CBfBootFktInst& TemCheckRun::reader(const std::string& path, String& name) {
  // A path ending in a dot names no member: it takes its whole walk.
  const size_t dot = path.rfind('.');
  // For "limits.general.maxTime" the instance is that of "limits.general" and the name "maxTime".
  CBfBootFktInst* sub = dot == std::string::npos || dot + 1 == path.size()
                            ? nullptr
                            : subInstanceOf(std::string_view(path).substr(0, dot));
  name = sub != nullptr ? String(path.c_str() + dot + 1) : String(path.c_str());
  return sub != nullptr ? *sub : m_root;
}

TemValue TemCheckRun::inUnit(const std::string& path, LONG unit, const TemUnreadable& onFailure) {
  ReadValue read;
  TemValue value;
  String name;
  // A failed read and a failed conversion both leave value empty and raise the same single
  // message.
  if (reader(path, name).getActValUnit(name, unit, read.v) == BF_OK) value = read.asDouble();
  if (!value) report(onFailure);
  return value;
}

TemValue TemCheckRun::real(const std::string& path, const TemUnreadable& onFailure) {
  ReadValue read;
  TemValue value;
  String name;
  if (reader(path, name).getActVal(name, read.v)) value = read.asDouble();
  if (!value) report(onFailure);
  return value;
}

TemNumber TemCheckRun::number(const std::string& path, const TemUnreadable& onFailure) {
  TemNumber value = quietNumber(path);
  if (!value) report(onFailure);
  return value;
}

TemNumber TemCheckRun::quietNumber(const std::string& path) {
  ReadValue read;
  String name;
  if (!reader(path, name).getActVal(name, read.v)) return std::nullopt;
  // Taken whatever the stored type is; a stored 32-bit -1 reads as 4294967295.
  return read.v.ulVal;
}

void TemCheckRun::traceSkipped(const char* group, int rule) {
  traceAt(m_ctx, TRACE_WARNING, __LINE__, "rule %d of %s skipped: an operand could not be read", rule, group);
}

TemRuleOutcome temOutside(TemValue v, TemValue lo, TemValue hi) {
  if (!v || !lo || !hi) return std::nullopt;
  // Written as a negated inside test because comparisons with NaN are false: this way NaN counts
  // as outside.
  return !(*v >= *lo && *v <= *hi);
}

TemRuleOutcome temNotBelow(TemValue min, TemValue max) {
  if (!min || !max) return std::nullopt;
  return *min >= *max;
}

TemRuleOutcome temNotIn(TemNumber v, std::initializer_list<DWORD> allowed) {
  if (!v) return std::nullopt;
  for (DWORD a : allowed)
    if (*v == a) return false;
  return true;
}

TemRuleOutcome temNumberOutside(TemNumber v, DWORD lo, DWORD hi) {
  if (!v) return std::nullopt;
  return *v < lo || *v > hi;
}

TemRuleOutcome temEither(TemRuleOutcome a, TemRuleOutcome b) {
  // A definite failure outweighs an unread operand, so it is tested before emptiness.
  if (a.value_or(false) || b.value_or(false)) return true;
  if (!a || !b) return std::nullopt;
  return false;
}
