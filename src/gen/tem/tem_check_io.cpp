// The I/O address check of the controller: the device's I/O address information must hold the
// input device's address (2 bytes, input direction) and each PWM output's address (1 byte,
// output direction); the two PWM outputs of the secondary loop must not share address and
// channel. Addresses outside 64..1024 and values that cannot be read are left to the
// plausibility check: they raise nothing here.
#include "bo/bf/bf_check_ext_helper.h"
#include "gen/tem/tem_bf_inst.h"
#include "gen/tem/tem_check.h"
#include "gen/tem/tem_check_steps.h"

namespace {


constexpr WORD kInputLength = 2;
constexpr WORD kOutputLength = 1;
constexpr DWORD kAnyArea = 0;

constexpr const char* kFirstDevice = "output.out.PWM_.binaryDevice.";
constexpr const char* kSecondDevice = "output.outSecondary.PWM_.binaryDevice.";

class AddressCheck {
 public:
  AddressCheck(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler)
      : m_run(version, root, handler) {
    CBfBootFktInstCont* container = root.getContainer();
    m_extended = (container->getMode() & CBfBootFktInstCont::kCheckExBit) != 0;
    m_helper = dynamic_cast<CBfCheckExtHelper*>(container);
  }

  TemCheckRun& run() { return m_run; }

  // The address below `device` when the selector at typePath is `wanted` and the address lies in
  // the device range.
  TemNumber addressOf(const char* typePath, DWORD wanted, const std::string& addressPath) {
    const TemNumber type = m_run.quietNumber(typePath);
    if (!type || *type != wanted) return std::nullopt;
    const TemNumber address = m_run.quietNumber(addressPath);
    if (!address || *address < kTemLowestAddress || *address > kTemHighestAddress) return std::nullopt;
    return address;
  }
  // Asks the device only during an extended check run.
  bool confirmed(DWORD address, WORD length, bool input) {
    return m_extended && m_helper != nullptr &&
           m_helper->checkIOAddress(static_cast<WORD>(address), length, input, kAnyArea);
  }
  void notConfirmed(DWORD own, const std::string& path, DWORD address) {
    m_run.report({own, TemCheckParams().text(path).integer(address)});
  }

 private:
  TemCheckRun m_run;
  bool m_extended = false;
  CBfCheckExtHelper* m_helper = nullptr;
};

void checkInput(AddressCheck& check) {
  const std::string path = "input.device.logicAddress";
  const TemNumber address = check.addressOf("input.inputType", kTemInputAnalogDevice, path);
  if (address && !check.confirmed(*address, kInputLength, true))
    check.notConfirmed(tem_check_msg::kInputAddress, path, *address);
}

// The first output's address when the device confirmed it.
TemNumber checkFirstOutput(AddressCheck& check) {
  const std::string path = std::string(kFirstDevice) + "logicAddress";
  const TemNumber address = check.addressOf("output.out.outputType", kTemOutputPWM, path);
  if (!address) return std::nullopt;
  if (check.confirmed(*address, kOutputLength, false)) return address;
  check.notConfirmed(tem_check_msg::kOutputAddress, path, *address);
  return std::nullopt;
}

void checkSecondOutput(AddressCheck& check, TemNumber first) {
  const std::string path = std::string(kSecondDevice) + "logicAddress";
  const TemNumber address = check.addressOf("output.outSecondary.outputType", kTemOutputPWM, path);
  if (!address) return;
  if (!check.confirmed(*address, kOutputLength, false)) {
    check.notConfirmed(tem_check_msg::kOutputAddress, path, *address);
    return;
  }
  if (first != address) return;
  const TemNumber firstChannel = check.run().quietNumber(std::string(kFirstDevice) + "channel");
  const TemNumber secondChannel = check.run().quietNumber(std::string(kSecondDevice) + "channel");
  if (firstChannel && secondChannel && *firstChannel == *secondChannel)
    check.run().report({tem_check_msg::kSharedOutput, TemCheckParams().text(kFirstDevice).text(kSecondDevice)});
}

}  // namespace

void temIOAddressCheck(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler) {
  if (!version.checksIOAddresses) return;
  AddressCheck check(version, root, handler);
  checkInput(check);
  const TemNumber first = checkFirstOutput(check);
  if (check.run().configuration() == kTemCfgSecondary) checkSecondOutput(check, first);
}
