/*
 * Builds a finding's parameters as a list of variants and converts them into the framework's fixed
 * parameter array when the finding is reported.
 */
#include "gen/tem/tem_check_report.h"

#include <array>

#include "base/cm/msg_param.h"
#include "bo/bf/bf_boot_fkt_inst.h"

namespace {

// The framework's reports carry at most nine parameters.
constexpr size_t kMaxCheckParams = 9;

// The text pointer points into the finding, which outlives the print call.
void fillParam(CmMsgParam& out, const TemCheckParams::Param& in) {
  if (const auto* text = std::get_if<std::u16string>(&in)) {
    out.setText(text->c_str());
  } else if (const auto* number = std::get_if<DWORD>(&in)) {
    out.setUInt(*number);
  } else {
    out.setReal(std::get<double>(in));
  }
}

}  // namespace

TemCheckParams& TemCheckParams::text(std::string_view ascii) {
  // Widens char by char without decoding, so only ASCII input arrives intact.
  m_params.emplace_back(std::u16string(ascii.begin(), ascii.end()));
  return *this;
}

TemCheckParams& TemCheckParams::text(std::u16string_view wide) {
  m_params.emplace_back(std::u16string(wide));
  return *this;
}

TemCheckParams& TemCheckParams::integer(DWORD value) {
  m_params.emplace_back(value);
  return *this;
}

TemCheckParams& TemCheckParams::real(double value) {
  m_params.emplace_back(value);
  return *this;
}

void reportCheckMsg(const TemCheckVersion& version, CBfBootFktInst& /*inst*/, CmMessageHandler* handler,
                    const TemCheckMsg& msg) {
  std::array<CmMsgParam, kMaxCheckParams> values;
  std::array<CmMsgParam*, kMaxCheckParams> params{};
  const std::vector<TemCheckParams::Param>& given = msg.params.params();
  // Every slot gets a valid pointer; those beyond the given parameters point to
  // default-constructed ones. A tenth parameter would be dropped silently.
  for (size_t i = 0; i < kMaxCheckParams; ++i) {
    params[i] = &values[i];
    if (i < given.size()) fillParam(values[i], given[i]);
  }
  CBfBootFktInst::printErrorMsg(handler, version.message(msg.own), params.data());
}
