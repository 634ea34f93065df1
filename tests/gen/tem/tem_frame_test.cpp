// The frame of a generated version: the class that createBfInst makes for each structure class
// id, the root structure's sub-structures per configuration number, values by name and the
// list of used I/O addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "../../bo/trace_log.h"
#include "base/st/stsymtab/st_entry.h"
#include "gen/tem/tem_bf_inst.h"
#include "tem_controller.h"

namespace {

using tem_test::Controller;
using tem_test::kStructureVersions;
using tem_test::loadedType;
using tem_test::TemTestTree;

// Both are indexes into kStructureVersions, whose rows run V2.1, V3.0, V3.1, V3.2, so a row put in
// before them shifts what they select. kV3_2 also bounds a loop below: 0 to 2 are the versions
// before 3.2.
constexpr size_t kV3_1 = 2;
constexpr size_t kV3_2 = 3;

// The controller's structure class ids: 33 with a generated class, 8 without a class of their
// own.
constexpr int kGeneratedIds[] = {27,  30,  41,  52,  61,  69,  72,  80,  90,  93,  99,  105, 114, 125, 132, 143, 146,
                                 155, 163, 172, 176, 180, 184, 186, 193, 196, 206, 212, 217, 228, 237, 241, 264};
// For these the factory must give exactly CBfBootFktInst and stay silent. An id in neither list
// also gets a plain instance, but with a trace, which is tested with a type made up for the
// purpose.
constexpr int kPlainIds[] = {13, 17, 58, 66, 138, 152, 202, 255};

// A member symbol whose boot-function type has the structure class id; invalid when none.
StSymbEntryID memberOfClass(BaseObjectInstance& instance, int classId) {
  // The scan ends at the first entry whose type has the class id. Several members can share one
  // class, and which of them comes out depends on the table's order; the tests here need just its
  // class.
  for (const auto& [sid, entry] : static_cast<const StSymbTable&>(*instance.symbTable()).entries().entries()) {
    const CBfBootFktTyp* type = instance.types()->bfTypeOf(sid);
    if (type != nullptr && static_cast<int>(type->getSID().value()) == classId) return sid;
  }
  return StSymbEntryID::invalid;
}

// The instance data part's creation of one instance per structure class id, without hooks
// (no generated code runs), as the container makes the instances of a loaded tree.
class CreateBfInst : public ::testing::Test {
 protected:
  // The version is fixed to V3.1, since the tests below compare with CTem_v3_1BfInst and with
  // trace texts that carry the v3_1 name.
  CreateBfInst() : c_(kStructureVersions[kV3_1], 1, false) {}

  CBfBootFktInst* make(StSymbEntryID member) { return c_.instance().newFkt(CBfInstID(member, kIndex)); }
  CBfBootFktInst* makeClass(int classId) {
    // A class id without a member is reported here and gives null, so that the caller's ASSERT_NE
    // ends the test before the pointer is used.
    const StSymbEntryID member = memberOfClass(c_.instance(), classId);
    EXPECT_TRUE(member.isValid()) << "no member of class " << classId;
    return member.isValid() ? make(member) : nullptr;
  }

  // The number is arbitrary but shows up again: the trace for an unknown class prints the member's
  // id and this index.
  static constexpr LONG kIndex = 7;
  Controller c_;
};

// Each id's dynamic type goes into one set. If two ids shared a class, the second insert would
// find it there and return false in second, which fails the test under the SCOPED_TRACE of the
// second id.
TEST_F(CreateBfInst, EachGeneratedIdGetsAClassOfItsOwnWithoutTrace) {
  std::set<std::type_index> classes;
  for (int id : kGeneratedIds) {
    SCOPED_TRACE(id);
    // Clearing the log inside the loop makes the count at the end of the round belong to this id
    // alone.
    tracelog::clear();
    CBfBootFktInst* inst = makeClass(id);
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(dynamic_cast<CTem_v3_1BfInst*>(inst), nullptr);
    EXPECT_TRUE(classes.insert(typeid(*inst)).second) << "a class of another id";
    EXPECT_EQ(tracelog::count("No class for ID("), 0);
  }
}

TEST_F(CreateBfInst, StructuresWithoutAClassArePlainWithoutTrace) {
  for (int id : kPlainIds) {
    SCOPED_TRACE(id);
    tracelog::clear();
    CBfBootFktInst* inst = makeClass(id);
    ASSERT_NE(inst, nullptr);
    // The types are compared for equality because a dynamic_cast would prove nothing here:
    // generated classes derive from CBfBootFktInst too and would pass it.
    EXPECT_EQ(typeid(*inst), typeid(CBfBootFktInst));
    EXPECT_EQ(tracelog::count("No class for ID("), 0);
  }
}

TEST_F(CreateBfInst, AnUnknownIdIsPlainAfterTheTrace) {
  CBfSymbTable& symbols = *c_.instance().symbTable();
  String typeName("NoClassType");
  String memberName("noClassMember");
  StSyBaseSymbEntry* typeEntry = nullptr;
  StSyBaseSymbEntry* memberEntry = nullptr;
  // Three things link a member to a class id: a type symbol, a member symbol whose type reference
  // points to it, and a boot-function type registered for the type symbol. The class id is the
  // type symbol's own number.
  const StSymbEntryID typeSid = symbols.createEntry(&typeName, StRangeID::zero, StRangeID::zero, ST_KIND_USERTYPE, typeEntry);
  const StSymbEntryID member = symbols.createEntry(&memberName, StRangeID::zero, StRangeID::zero, ST_KIND_TASKVAR, memberEntry);
  ASSERT_NE(memberEntry, nullptr);
  memberEntry->setTypeRef(typeSid);
  ASSERT_NE(c_.instance().types()->createNewBootFunct(typeName, typeSid, StRangeID::zero, StRangeID::zero), nullptr);
  const int classId = static_cast<int>(typeSid.value());
  // The test holds only if the new symbol's number falls in neither group, which depends on the
  // size of the loaded table, so it is checked before the creation.
  ASSERT_FALSE(temHasGeneratedClass(classId) || temIsPlainStructure(classId));

  tracelog::clear();
  CBfBootFktInst* inst = make(member);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(typeid(*inst), typeid(CBfBootFktInst));
  // The text names the member and the index, not the class id: for a member symbol 900 it would
  // read "No class for ID(900, 7)".
  const std::string expected = "No class for ID(" + std::to_string(member.value()) + ", " + std::to_string(kIndex) + ")";
  EXPECT_EQ(tracelog::count(expected), 1) << tracelog::text();
  EXPECT_EQ(tracelog::count("CTOTem_v3_1InstBase::createBfInst"), 1);
}

// ---- the root structure (264) ----

constexpr const char* kParts[] = {"generalParameter", "input", "controller", "identification",
                                  "output",           "limits", "execution"};
// This is the one id that allButTheRoot takes out of the plain set. The next two are refused in
// turn to make the root's creation fail at its second and third part.
constexpr int kRootClass = 264;
constexpr int kInputClass = 105;
constexpr int kControllerClass = 132;

using Parts = std::vector<std::string>;
// The order counts: parts() collects names in the order of kParts, and the vectors are compared
// element by element.
const Parts kAllParts(std::begin(kParts), std::end(kParts));
const Parts kWithoutIdentification{"generalParameter", "input", "controller", "output", "limits", "execution"};

// A tree whose only generated class is the root, so that what exists below the root is what
// the root made; ids in refused get no instance.
class RootOnlyTree : public TemTestTree<TemV3_1> {
 public:
  // The base constructor already builds the tree through its own virtual functions. An override of
  // createBfInst or getConfiguration added to this class would not be reached during that first
  // build.
  RootOnlyTree(BaseObjectType& type, LONG configuration, std::set<int> refused = {})
      : TemTestTree<TemV3_1>(type, configuration, std::move(refused), allButTheRoot()) {}

  // The answer comes from asking for each name in turn, so it shows which parts exist but not the
  // order in which they were made.
  Parts parts() {
    Parts found;
    for (const char* part : kParts) {
      if (exists(part)) found.emplace_back(part);
    }
    return found;
  }

 private:
  // It is static because its result is an argument of the base constructor, before any part of
  // this object exists.
  static std::set<int> allButTheRoot() {
    std::set<int> plain(TemGeneratedClassIds.begin(), TemGeneratedClassIds.end());
    plain.erase(kRootClass);
    return plain;
  }
};

struct RootCase {
  LONG configuration;
  Parts parts;
};

// -1 is what a container without the configuration hook answers.
const RootCase kRootCases[] = {
    {1, kAllParts}, {2, kAllParts}, {4, kWithoutIdentification}, {0, {}}, {3, {}}, {-1, {}},
};

class RootStructure : public ::testing::Test {
 protected:
  RootStructure() : type_(loadedType(kStructureVersions[kV3_1])) {}
  std::unique_ptr<BaseObjectType> type_;
};

TEST_F(RootStructure, TheConfigurationNumberDecidesWhichPartsANewRootCreates) {
  for (const RootCase& row : kRootCases) {
    SCOPED_TRACE(row.configuration);
    RootOnlyTree tree(*type_, row.configuration);
    const auto& root = tree.root();
    // The root's class is checked first, because the rows that expect no parts could also pass
    // with a root that is not the generated one.
    ASSERT_EQ(typeid(root), typeid(CTem_v3_1BfInst264));
    EXPECT_EQ(tree.parts(), row.parts);
  }
}

// The six rows give 36 pairs, including a change to the same number. Numbers that create nothing
// in a new root must also clear a filled one: from 1 to 3 all seven parts go.
TEST_F(RootStructure, AChangedConfigurationNumberBringsTheTreeInLine) {
  for (const RootCase& to : kRootCases) {
    for (const RootCase& from : kRootCases) {
      SCOPED_TRACE(std::to_string(from.configuration) + " to " + std::to_string(to.configuration));
      RootOnlyTree tree(*type_, from.configuration);
      tree.changeConfiguration(to.configuration);
      EXPECT_EQ(tree.parts(), to.parts);
    }
  }
}

// The parts are made in the order generalParameter, input, controller and so on, so a refused
// input leaves one part and a refused controller two. The first tree fails while it is new, the
// second during a change of configuration.
TEST_F(RootStructure, TheFirstFailingCreationEndsTheRest) {
  RootOnlyTree noInput(*type_, 1, {kInputClass});
  EXPECT_EQ(noInput.parts(), Parts{"generalParameter"});

  // Configuration 0 leaves the root empty, so the failing creation happens in the change to 1 and
  // not in the constructor.
  RootOnlyTree noController(*type_, 0, {kControllerClass});
  noController.changeConfiguration(1);
  EXPECT_EQ(noController.parts(), (Parts{"generalParameter", "input"}));
}

// On the version's own instance data: 1 to 4 removes only "identification", and 4 to 1 makes
// it anew as a new controller has it.
TEST(TemRootChange, OneToFourRemovesOnlyIdentificationAndBackMakesItAnew) {
  Controller c(kStructureVersions[kV3_1], 1);
  // The two untouched controllers are yardsticks. Comparing instance counts with them finds
  // instances left over or missing deep in the tree, which the checks by name would not show.
  Controller fresh(kStructureVersions[kV3_1], 1);
  Controller freshWithoutIdentification(kStructureVersions[kV3_1], 4);
  const char* kIdentType = "identification.actualIdentificationType";
  ASSERT_TRUE(c.exists(kIdentType));
  // 606 is written so that a kept identification can be told from a new one: at the end the value
  // must equal that of the untouched controller again.
  ASSERT_TRUE(c.choose("identification.actualIdentificationType.identificationType", 606));
  VARIANT setpoint;
  VariantInit(&setpoint);
  setpoint.vt = VT_R8;
  setpoint.dblVal = 85.0;
  ASSERT_TRUE(c.root().setActVal(String("generalParameter.setpoint"), setpoint));

  c.changeConfiguration(4);
  EXPECT_FALSE(c.exists("identification"));
  for (const char* part : {"generalParameter", "input", "controller", "output", "limits", "execution"}) {
    EXPECT_TRUE(c.exists(part)) << part;
  }
  EXPECT_DOUBLE_EQ(c.inUnit("generalParameter.setpoint", tem_test::kCelsius), 85.0) << "the other parts keep their values";
  EXPECT_TRUE(c.exists("input.analog.limitCheckParameter.outerLimitCheck"));
  EXPECT_EQ(c.instance().instanceCount(), freshWithoutIdentification.instance().instanceCount());

  c.changeConfiguration(1);
  EXPECT_TRUE(c.exists("identification"));
  EXPECT_TRUE(c.exists(kIdentType));
  EXPECT_EQ(c.instance().instanceCount(), fresh.instance().instanceCount()) << "identification as a new one has it";
  // If the old identification had survived, the 606 chosen above would still be read here.
  EXPECT_EQ(c.number("identification.actualIdentificationType.identificationType"),
            fresh.number("identification.actualIdentificationType.identificationType"));
}

// ---- values by name and the I/O list ----

template <class V>
CTOTemImplBase<V>& implOf(Controller& c) {
  // V must be the version the controller was made with; for another one the cast to a reference
  // throws std::bad_cast.
  return *dynamic_cast<CTOTemInstBase<V>&>(c.instance()).impl();
}

TEST(TemGetVal, ReadsValuesAndTracesWhatItCannotRead) {
  Controller c(kStructureVersions[kV3_1]);
  CTOTem_v3_1ImplBase& impl = implOf<TemV3_1>(c);
  VARIANT v;
  VariantInit(&v);
  ASSERT_TRUE(impl.getVal("generalParameter.setpoint", &v));
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_DOUBLE_EQ(v.dblVal, 60.0);
  ASSERT_TRUE(impl.getVal("input.device.channel", &v));
  EXPECT_EQ(v.vt, VT_UI4);

  // The trace must repeat the dotted name as it was asked for, exactly once, and carry the context
  // of getVal.
  for (const char* name : {"input.noSuchMember", "controller.advanced.DPIDParameter.gain"}) {
    SCOPED_TRACE(name);
    tracelog::clear();
    EXPECT_FALSE(impl.getVal(name, &v));
    EXPECT_EQ(tracelog::count(std::string("no value found for ") + name), 1) << tracelog::text();
    EXPECT_EQ(tracelog::count("CTOTem_v3_1InstBase::getVal"), 1);
  }
}

// Without a tree the value is loaded first; an instance data part that cannot load it (here:
// one without type) has no valid container.
TEST(TemGetVal, AnInstanceWithoutTreeThatCannotLoadItIsInvalid) {
  CTOTem_v3_0InstBase instance(nullptr);
  // The failed init is part of the setup: it leaves the instance without a tree, so getVal has to
  // try loading and give up.
  ASSERT_NE(instance.init(nullptr), 0);
  tracelog::clear();
  VARIANT v;
  VariantInit(&v);
  EXPECT_FALSE(instance.impl()->getVal("generalParameter.setpoint", &v));
  EXPECT_EQ(tracelog::count("m_pBfInstCont is invalid"), 1) << tracelog::text();
}

constexpr const char* kInputAddress = "input.device.logicAddress";
constexpr const char* kPWM = "output.out.PWM_.binaryDevice";
constexpr const char* kPWMSecondary = "output.outSecondary.PWM_.binaryDevice";
// This flag is added to the bit number in m_bit, so that bit 0 can be told from a word entry,
// whose m_bit is 0. Channel 803, for example, gives 0x83.
constexpr BYTE kBitAddressed = 0x80;

// The call reports success also when nothing is listed, so an empty list is no error.
std::list<BoIODataEntry> ioListOf(Controller& c) {
  std::list<BoIODataEntry> list;
  EXPECT_TRUE(c.instance().getIOList(list));
  return list;
}

struct AddressCase {
  DWORD address;
  bool listed;
};

TEST(TemIOList, TheInputDeviceIsListedWithinTheDeviceRange) {
  Controller c(kStructureVersions[kV3_2]);
  // Both ends of the range, 64 and 1024, belong to it; 63 and 1025 are their nearest neighbours
  // outside.
  const AddressCase kCases[] = {{63, false}, {64, true}, {1024, true}, {1025, false}, {0, false}};
  for (const AddressCase& row : kCases) {
    SCOPED_TRACE(row.address);
    ASSERT_TRUE(c.set(kInputAddress, row.address));
    const std::list<BoIODataEntry> list = ioListOf(c);
    // A size of exactly 1 also shows that the output, left at its defaults, adds no entry.
    ASSERT_EQ(list.size(), row.listed ? 1u : 0u);
    if (!row.listed) continue;
    const BoIODataEntry& entry = list.front();
    EXPECT_EQ(std::string(entry.m_name.chars()), kInputAddress);
    EXPECT_EQ(entry.m_id, 5005);
    EXPECT_EQ(entry.m_firstAddress, row.address);
    // A word covers two byte addresses, 64 and 65 for the first listed row. The range applies to
    // the first address alone: 1024 is listed although its second byte is at 1025.
    EXPECT_EQ(entry.m_lastAddress, row.address + 1) << "a word";
    EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeWord);
    EXPECT_EQ(entry.m_bit, 0) << "no bit";
    EXPECT_TRUE(entry.m_input);
  }
  // The list replaces what the caller's list held, and the next call starts anew.
  ASSERT_TRUE(c.set(kInputAddress, 64));
  // Four default entries are put in beforehand; one must be left, equal to that of a call with an
  // empty list.
  std::list<BoIODataEntry> held(4);
  ASSERT_TRUE(c.instance().getIOList(held));
  EXPECT_EQ(held, ioListOf(c));
  EXPECT_EQ(held.size(), 1u);
}

TEST(TemIOList, WhatCannotBeReadGivesNoEntry) {
  Controller c(kStructureVersions[kV3_2]);
  ASSERT_TRUE(c.set(kInputAddress, 100));
  ASSERT_TRUE(c.choose("input.inputType", 672));  // the analog value: no input device
  ASSERT_FALSE(c.exists("input.device"));
  ASSERT_FALSE(c.exists("output.outSecondary"));
  tracelog::clear();
  EXPECT_TRUE(ioListOf(c).empty());
  // An output's address and channel are both read before either is judged, so the missing
  // secondary output leaves two traces and the input, which has no channel in the list, leaves
  // one.
  EXPECT_EQ(tracelog::count("no value found for input.device.logicAddress"), 1) << tracelog::text();
  EXPECT_EQ(tracelog::count("no value found for output.outSecondary.PWM_.binaryDevice.logicAddress"), 1);
  EXPECT_EQ(tracelog::count("no value found for output.outSecondary.PWM_.binaryDevice.channel"), 1);
}

TEST(TemIOList, VersionsBefore32ListNothing) {
  for (size_t v = 0; v < kV3_2; ++v) {
    SCOPED_TRACE(kStructureVersions[v].folder);
    Controller c(kStructureVersions[v]);
    // Address 100 would be listed in version 3.2, so the empty list is due to the version and not
    // to the address.
    ASSERT_TRUE(c.set(kInputAddress, 100));
    std::list<BoIODataEntry> list(2);
    ASSERT_TRUE(c.instance().getIOList(list));
    EXPECT_TRUE(list.empty());
  }
}

// Version 3.2 in configuration 2, where both outputs are PWM outputs with their binary devices.
class PWMOutputs : public ::testing::Test {
 protected:
  PWMOutputs() : c_(kStructureVersions[kV3_2], 2) {}
  void SetUp() override { ASSERT_TRUE(c_.exists(kPWMSecondary)); }

  // A failed ASSERT in this helper leaves the helper but not the test that called it.
  void place(const std::string& device, DWORD address, DWORD channel) {
    ASSERT_TRUE(c_.set((device + ".logicAddress").c_str(), address));
    ASSERT_TRUE(c_.set((device + ".channel").c_str(), channel));
  }

  Controller c_;
};

TEST_F(PWMOutputs, APWMOutputIsListedAsTheBitOfItsChannel) {
  place(kPWM, 100, 803);
  std::list<BoIODataEntry> list = ioListOf(c_);
  ASSERT_EQ(list.size(), 1u);
  const BoIODataEntry& entry = list.front();
  EXPECT_EQ(std::string(entry.m_name.chars()), kPWM);
  EXPECT_EQ(entry.m_id, 1002);
  // A bit lies within one byte, so first and last address are equal, unlike those of a word. The
  // bit number is the channel less 800: 803 gives 3.
  EXPECT_EQ(entry.m_firstAddress, 100);
  EXPECT_EQ(entry.m_lastAddress, 100);
  EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeBit);
  EXPECT_EQ(entry.m_bit, kBitAddressed + 3);
  EXPECT_FALSE(entry.m_input);

  // All three, in the order input, output, secondary output.
  ASSERT_TRUE(c_.set(kInputAddress, 64));
  place(kPWMSecondary, 1024, 807);
  list = ioListOf(c_);
  std::vector<LONG> ids;
  for (const BoIODataEntry& e : list) ids.push_back(e.m_id);
  EXPECT_EQ(ids, (std::vector<LONG>{5005, 1002, 1003}));
  EXPECT_EQ(std::string(list.back().m_name.chars()), kPWMSecondary);
  EXPECT_EQ(list.back().m_bit, kBitAddressed + 7);

  // The channel is valid here, so the address 1025 alone takes the secondary output off the list;
  // the input and the first output remain.
  place(kPWMSecondary, 1025, 800);
  EXPECT_EQ(ioListOf(c_).size(), 2u) << "outside the device range";
}

// A channel outside 800..807 names no bit of the byte at the address: no entry, traced; the
// other output is still listed.
TEST_F(PWMOutputs, AChannelOutsideTheByteGivesNoEntry) {
  // The secondary output stays valid through all rounds, so each list must hold it and nothing
  // else.
  place(kPWMSecondary, 300, 801);
  // 799 and 808 are the neighbours of the valid channels. 1059 less 800 is 259, whose low byte is
  // 3: a check made after narrowing to a byte would take it for bit 3. 0 less 800 wraps to a large
  // unsigned number.
  for (DWORD channel : {799u, 808u, 1059u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(channel);
    place(kPWM, 100, channel);
    tracelog::clear();
    const std::list<BoIODataEntry> list = ioListOf(c_);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().m_id, 1003);
    // The channel is printed unsigned, so 0xFFFFFFFF must appear as 4294967295.
    EXPECT_EQ(tracelog::count("channel " + std::to_string(channel) + " of " + kPWM + " is no bit of its byte"), 1)
        << tracelog::text();
  }
}

// An analog output has no binary device: nothing to read, no entry.
TEST_F(PWMOutputs, AnAnalogOutputGivesNoEntry) {
  place(kPWM, 100, 803);
  place(kPWMSecondary, 200, 804);
  // Type 1 replaces the PWM part with the analog one, and the address and channel just written go
  // with it. The secondary output must still be reached after the two failed reads.
  ASSERT_TRUE(c_.choose("output.out.outputType", 1));
  ASSERT_FALSE(c_.exists("output.out.PWM_"));
  tracelog::clear();
  const std::list<BoIODataEntry> list = ioListOf(c_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().m_id, 1003);
  EXPECT_EQ(tracelog::count("no value found for output.out.PWM_.binaryDevice.logicAddress"), 1) << tracelog::text();
  EXPECT_EQ(tracelog::count("no value found for output.out.PWM_.binaryDevice.channel"), 1);
}

}  // namespace

// The trace context name of a generated operation is found again by the caller's pointers; a
// buffer that held one operation's text and then another's must name the second.
TEST(TemContextName, NamesFollowTheTextsNotOnlyTheirPointers) {
  const char* first = temContextName("v3_2", 105, "onConstruct");
  EXPECT_STREQ(first, "CTem_v3_2BfInst105::onConstruct");
  // EXPECT_EQ on two char pointers compares the addresses, EXPECT_STREQ the texts. Here the same
  // pointer is wanted.
  EXPECT_EQ(temContextName("v3_2", 105, "onConstruct"), first);  // kept: one pointer per name
  EXPECT_STREQ(temContextName("v3_2", 132, "onConstruct"), "CTem_v3_2BfInst132::onConstruct");
  char tag[8] = "v3_1";
  char operation[16] = "init";
  EXPECT_STREQ(temContextName(tag, 41, operation), "CTem_v3_1BfInst41::init");
  // The buffers keep their addresses while their texts change. A lookup by pointers and id alone
  // would answer "CTem_v3_1BfInst41::init" again.
  std::snprintf(tag, sizeof tag, "%s", "v2_1");
  std::snprintf(operation, sizeof operation, "%s", "onModify");
  EXPECT_STREQ(temContextName(tag, 41, operation), "CTem_v2_1BfInst41::onModify");
  // The changed tag is now paired with a literal, so tag and operation must each be followed by
  // their text.
  EXPECT_STREQ(temContextName(tag, 41, "init"), "CTem_v2_1BfInst41::init");
}
