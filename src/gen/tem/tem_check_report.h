// Findings of the controller's plausibility and I/O address checks: the check's own message
// numbers, their ordered parameters (texts, integers, doubles) and reportCheckMsg, which hands
// a finding to the check run's message handler with the version's number.
//
// The numbers here are the check's own; the version's traits turn them into the numbers the
// handler gets (base 444 from 3.0 on, 317 in 2.1 with the numbers above 10204 one lower). The
// texts of the handed-on numbers live in each version's resource files.
//
// Thread rules: all values are local to one report; reports of different instances may run on
// different threads.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gen/tem/tem_version.h"
#include "platform/types.h"

class CBfBootFktInst;
class CmMessageHandler;

// The check's own message numbers.
namespace tem_check_msg {
inline constexpr DWORD kUnreadablePath = 10100;    // full path
inline constexpr DWORD kUnreadableMember = 10101;  // prefix, member
inline constexpr DWORD kSectionRule = 10200;       // section, parameter or contradiction, rule code
inline constexpr DWORD kDisplayOrder = 10201;      // prefix, text, minimum, maximum
inline constexpr DWORD kNotAllowed = 10202;        // prefix, member, value
inline constexpr DWORD kOutOfRange = 10203;        // prefix, member, value, lower, upper
inline constexpr DWORD kIdentification = kTemCheckIdentificationMsg;  // section, member, reason
inline constexpr DWORD kAddressRange = 10205;      // path, address, 64, 1024
inline constexpr DWORD kInputAddress = 10206;      // path, address
inline constexpr DWORD kOutputAddress = 10207;     // path, address
inline constexpr DWORD kSharedOutput = 10208;      // first output's prefix, second output's prefix
}  // namespace tem_check_msg

// The parameter text of a contradiction between two values.
inline constexpr char16_t kTemContradiction[] = u"Wiedersprüchliche Parameter";

// What the check does differently per version.
struct TemCheckVersion {
  const char* tag;
  DWORD (*message)(DWORD own);
  bool checksIdentificationType;
  bool checksIOAddresses;
};

template <class V>
constexpr TemCheckVersion temCheckVersion() {
  // Version 3.2 leaves the I/O addresses to the device's own checks.
  return {V::kTag, &V::checkMessage, V::kChecksIdentificationType, !(V::kMajor == 3 && V::kMinor == 2)};
}

// The ordered parameters of one finding.
class TemCheckParams {
 public:
  using Param = std::variant<std::u16string, DWORD, double>;

  TemCheckParams& text(std::string_view ascii);
  TemCheckParams& text(std::u16string_view wide);
  TemCheckParams& integer(DWORD value);
  TemCheckParams& real(double value);

  const std::vector<Param>& params() const { return m_params; }

 private:
  std::vector<Param> m_params;
};

// One finding: the check's own number and its parameters.
struct TemCheckMsg {
  DWORD own;
  TemCheckParams params;
};

// Hands the finding to the handler as the version's number (nothing without a handler).
void reportCheckMsg(const TemCheckVersion& version, CBfBootFktInst& inst, CmMessageHandler* handler,
                    const TemCheckMsg& msg);
