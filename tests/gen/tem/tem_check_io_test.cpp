// The controller's I/O address check: which addresses it asks the device for, and the findings
// for unconfirmed addresses and for two PWM outputs on one address and channel.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bo/bf/bf_check_ext_helper.h"
#include "tem_check_recorder.h"
#include "tem_controller.h"

namespace tem_test {
namespace {

// One question to the device.
struct AddressQuestion {
  // The answer to a question is not kept here, only what was asked; the defaulted comparison lets
  // whole lists be compared, and the stream operator makes a mismatch readable, for example "100/2
  // in 0" for two bytes' worth of length at input address 100 in area 0.
  WORD address;
  WORD length;
  bool input;
  DWORD area;
  bool operator==(const AddressQuestion&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const AddressQuestion& q) {
    return os << q.address << "/" << q.length << (q.input ? " in " : " out ") << q.area;
  }
};

// A tree whose device confirms the addresses a test gives, recording every question.
template <class V>
class DeviceTree : public TemTestTree<V>, public CBfCheckExtHelper {
 public:
  DeviceTree(BaseObjectType& type, LONG configuration) : TemTestTree<V>(type, configuration, {}) {}
  bool checkIOAddress(WORD firstAddress, WORD length, bool input, DWORD areaType) override {
    // Recorded before the answer is worked out, so refused addresses show up in the list too.
    questions.push_back({firstAddress, length, input, areaType});
    // Only the first address decides; length, direction and area are checked through the recorded
    // questions instead.
    return confirmed.count(firstAddress) != 0;
  }
  std::set<WORD> confirmed;
  std::vector<AddressQuestion> questions;
};

struct AddressSeed {
  const char* path;
  DWORD value;
  bool enumeration;  // written as VT_I4, else VT_UI4
};

// `own` is in the numbering of the case table and goes through V::checkMessage before it is
// compared. `params` joins its parts with '|', such as a path and the address found there.
struct AddressFinding {
  DWORD own;
  const char* params;
};

struct AddressCase {
  const char* name;
  LONG configuration;
  std::vector<AddressSeed> seeds;
  std::set<WORD> confirmed;
  std::vector<AddressFinding> findings;
  // In the order asked, repeats included.
  std::vector<AddressQuestion> questions;
  bool extendedRun = true;  // through the container's extended check run, else checkEx alone
};

// Cases with configuration 1 seed only the first output; those with configuration 2 seed both.
constexpr const char* kInput = "input.device.logicAddress";
constexpr const char* kFirst = "output.out.PWM_.binaryDevice.logicAddress";
constexpr const char* kSecond = "output.outSecondary.PWM_.binaryDevice.logicAddress";
constexpr const char* kFirstChannel = "output.out.PWM_.binaryDevice.channel";
constexpr const char* kSecondChannel = "output.outSecondary.PWM_.binaryDevice.channel";

// One table serves all versions. Inputs are expected to be asked with length 2 and outputs with
// length 1, input first. Two outputs on address 300 give two questions; with channel 3 on both,
// 10208 is expected as well, with channels 3 and 4 nothing. If 300 is not confirmed, each output
// gets its own 10207 and no 10208.
const std::vector<AddressCase>& cases() {
  static const std::vector<AddressCase> all{
      {"AllConfirmed", 1, {{kInput, 100, false}, {kFirst, 200, false}}, {100, 200}, {},
       {{100, 2, true, 0}, {200, 1, false, 0}}},
      {"InputNotConfirmed", 1, {{kInput, 100, false}, {kFirst, 200, false}}, {200},
       {{10206, "input.device.logicAddress|100"}}, {{100, 2, true, 0}, {200, 1, false, 0}}},
      {"InputWithExtendedDeviceNotAsked", 1,
       {{"input.inputType", 671, true}, {kInput, 100, false}, {kFirst, 200, false}}, {200}, {},
       {{200, 1, false, 0}}},
      {"AddressesOutsideTheRangeNotAsked", 1, {{kInput, 1025, false}, {kFirst, 63, false}}, {}, {}, {}},
      {"OutputNotConfirmed", 1, {{kInput, 100, false}, {kFirst, 200, false}}, {100},
       {{10207, "output.out.PWM_.binaryDevice.logicAddress|200"}}, {{100, 2, true, 0}, {200, 1, false, 0}}},
      {"OutsideAnExtendedRunNothingIsConfirmed", 1, {{kInput, 100, false}, {kFirst, 200, false}}, {100, 200},
       {{10206, "input.device.logicAddress|100"}, {10207, "output.out.PWM_.binaryDevice.logicAddress|200"}}, {},
       false},
      {"TwoOutputsOnOneAddressAndChannel", 2,
       {{kInput, 100, false}, {kFirst, 300, false}, {kSecond, 300, false}, {kFirstChannel, 3, false},
        {kSecondChannel, 3, false}},
       {100, 300},
       {{10208, "output.out.PWM_.binaryDevice.|output.outSecondary.PWM_.binaryDevice."}},
       {{100, 2, true, 0}, {300, 1, false, 0}, {300, 1, false, 0}}},
      {"TwoOutputsOnOneAddressOtherChannels", 2,
       {{kInput, 100, false}, {kFirst, 300, false}, {kSecond, 300, false}, {kFirstChannel, 3, false},
        {kSecondChannel, 4, false}},
       {100, 300}, {}, {{100, 2, true, 0}, {300, 1, false, 0}, {300, 1, false, 0}}},
      {"SecondOutputNotConfirmed", 2, {{kInput, 100, false}, {kFirst, 300, false}, {kSecond, 301, false}},
       {100, 300}, {{10207, "output.outSecondary.PWM_.binaryDevice.logicAddress|301"}},
       {{100, 2, true, 0}, {300, 1, false, 0}, {301, 1, false, 0}}},
      {"FirstNotConfirmedNoChannelComparison", 2,
       {{kInput, 100, false}, {kFirst, 300, false}, {kSecond, 300, false}, {kFirstChannel, 3, false},
        {kSecondChannel, 3, false}},
       {100},
       {{10207, "output.out.PWM_.binaryDevice.logicAddress|300"},
        {10207, "output.outSecondary.PWM_.binaryDevice.logicAddress|300"}},
       {{100, 2, true, 0}, {300, 1, false, 0}, {300, 1, false, 0}}},
  };
  return all;
}

// V and v must name the same version: V selects the tree and the message numbers, v the type that
// is loaded.
template <class V>
void runCases(const StructureVersion& v) {
  std::unique_ptr<BaseObjectType> type = loadedType(v);
  // False for 3.2 alone, where the same cases run but both expected lists stay empty.
  const bool checksAddresses = !(V::kMajor == 3 && V::kMinor == 2);
  for (const AddressCase& c : cases()) {
    SCOPED_TRACE(std::string(v.folder) + " " + c.name);
    // A new tree for each case, so no seeds or questions carry over; the loaded type is shared by
    // them and has to outlive them.
    DeviceTree<V> tree(*type, c.configuration);
    for (const AddressSeed& s : c.seeds) {
      // A seed that cannot be written ends the whole function, leaving later cases unrun, since
      // the results would mean nothing without it.
      ASSERT_TRUE(s.enumeration ? tree.choose(s.path, static_cast<LONG>(s.value)) : tree.set(s.path, s.value))
          << s.path;
    }
    // Has to be filled before the check runs, because an empty set refuses every address.
    tree.confirmed = c.confirmed;
    CheckRecorder recorder;
    if (c.extendedRun) {
      tree.checkExAll(&recorder);
    } else {
      tree.root().checkEx(&recorder);
    }
    std::vector<Finding> expected;
    for (const AddressFinding& e : c.findings) {
      if (checksAddresses) expected.push_back({V::checkMessage(e.own), e.params});
    }
    // Compares order as well as content; a mismatch does not stop the remaining cases.
    EXPECT_EQ(recorder.findings, expected);
    EXPECT_EQ(tree.questions, checksAddresses ? c.questions : std::vector<AddressQuestion>{});
  }
}

TEST(TemCheckIO, Version2_1) { runCases<TemV2_1>(kStructureVersions[0]); }
TEST(TemCheckIO, Version3_0) { runCases<TemV3_0>(kStructureVersions[1]); }
TEST(TemCheckIO, Version3_1) { runCases<TemV3_1>(kStructureVersions[2]); }
// Version 3.2 asks nothing and reports nothing.
TEST(TemCheckIO, Version3_2IsSilent) { runCases<TemV3_2>(kStructureVersions[3]); }

// Checks the number mapping against literals, as runCases uses it to build its expectations. In
// 2.1, 10206 becomes 10205 + 317 = 10522, one lower before the offset is added; in 3.1, 10208
// keeps its number and becomes 10208 + 444 = 10652.
TEST(TemCheckIO, MessageNumbersOfVersion2_1) {
  EXPECT_EQ(TemV2_1::checkMessage(10206), 10205u + 317u);
  EXPECT_EQ(TemV2_1::checkMessage(10208), 10207u + 317u);
  EXPECT_EQ(TemV3_1::checkMessage(10208), 10208u + 444u);
}

}  // namespace
}  // namespace tem_test
