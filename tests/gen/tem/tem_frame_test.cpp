// The frame of a generated version: the class that createBfInst makes for each structure class
// id, the root structure's sub-structures per configuration number, values by name and the
// list of used I/O addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "../../bo/trace_log.h"
#include "base/st/stsymtab/st_entry.h"
#include "tem_controller.h"

namespace {

using temtest::Controller;
using temtest::kStructureVersions;

constexpr size_t kV3_1 = 2;
constexpr size_t kV3_2 = 3;

// The controller's structure class ids: 33 with a generated class, 8 without a class of their
// own.
constexpr int kGeneratedIds[] = {27,  30,  41,  52,  61,  69,  72,  80,  90,  93,  99,  105, 114, 125, 132, 143, 146,
                                 155, 163, 172, 176, 180, 184, 186, 193, 196, 206, 212, 217, 228, 237, 241, 264};
constexpr int kPlainIds[] = {13, 17, 58, 66, 138, 152, 202, 255};
// The identification and output classes, built beside the frame: until they are in the id
// table their ids give a plain instance after the trace.
const std::set<int> kBuiltBeside{143, 146, 155, 163, 172, 176, 180, 184, 186, 193, 196};

// A member symbol whose boot-function type has the structure class id; invalid when none.
StSymbEntryID memberOfClass(BaseObjectInstance& instance, int classId) {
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
  CreateBfInst() : c_(kStructureVersions[kV3_1], 1, false) {}

  CBfBootFktInst* make(StSymbEntryID member) { return c_.instance().newFkt(CBfInstID(member, kIndex)); }
  CBfBootFktInst* makeClass(int classId) {
    const StSymbEntryID member = memberOfClass(c_.instance(), classId);
    EXPECT_TRUE(member.isValid()) << "no member of class " << classId;
    return member.isValid() ? make(member) : nullptr;
  }

  static constexpr LONG kIndex = 7;
  Controller c_;
};

TEST_F(CreateBfInst, EachGeneratedIdGetsAClassOfItsOwnWithoutTrace) {
  std::set<std::type_index> classes;
  for (int id : kGeneratedIds) {
    SCOPED_TRACE(id);
    tracelog::clear();
    CBfBootFktInst* inst = makeClass(id);
    ASSERT_NE(inst, nullptr);
    if (kBuiltBeside.count(id) != 0 && !temHasGeneratedClass(id)) {
      EXPECT_EQ(typeid(*inst), typeid(CBfBootFktInst));
      EXPECT_EQ(tracelog::count("No class for ID("), 1);
      continue;
    }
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
  const StSymbEntryID typeSid = symbols.createEntry(&typeName, StRangeID::zero, StRangeID::zero, ST_KIND_USERTYPE, typeEntry);
  const StSymbEntryID member = symbols.createEntry(&memberName, StRangeID::zero, StRangeID::zero, ST_KIND_TASKVAR, memberEntry);
  ASSERT_NE(memberEntry, nullptr);
  memberEntry->setTypeRef(typeSid);
  ASSERT_NE(c_.instance().types()->createNewBootFunct(typeName, typeSid, StRangeID::zero, StRangeID::zero), nullptr);
  const int classId = static_cast<int>(typeSid.value());
  ASSERT_FALSE(temHasGeneratedClass(classId) || temIsPlainStructure(classId));

  tracelog::clear();
  CBfBootFktInst* inst = make(member);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(typeid(*inst), typeid(CBfBootFktInst));
  const std::string expected = "No class for ID(" + std::to_string(member.value()) + ", " + std::to_string(kIndex) + ")";
  EXPECT_EQ(tracelog::count(expected), 1) << tracelog::text();
  EXPECT_EQ(tracelog::count("CTOTem_v3_1InstBase::createBfInst"), 1);
}

template <class T>
concept HasHandlerMap = requires(T& structure) { structure.handlerCount(); };

// The classes with handlers start with an empty map; their init fills it.
TEST_F(CreateBfInst, ClassesWithHandlersStartWithAnEmptyMap) {
  auto* block = dynamic_cast<CTem_v3_1BfInst41*>(makeClass(41));
  auto* pair = dynamic_cast<CTem_v3_1BfInst90*>(makeClass(90));
  ASSERT_NE(block, nullptr);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(block->handlerCount(), 0u);
  EXPECT_EQ(pair->handlerCount(), 0u);
  static_assert(HasHandlerMap<CTem_v3_1BfInst41> && HasHandlerMap<CTem_v3_1BfInst90>);
  static_assert(!HasHandlerMap<CTem_v3_1BfInst27>, "27 has no handler map");
}

// ---- the root structure (264) ----

constexpr const char* kParts[] = {"generalParameter", "input", "controller", "identification",
                                  "output",           "limits", "execution"};
constexpr int kRootClass = 264;
constexpr int kInputClass = 105;
constexpr int kControllerClass = 132;

// A container over a version's types whose only generated class is the root, so that what
// exists below the root is what the root made. Its configuration hook answers a settable
// number, or is the container's own (-1); a class id can be refused.
class RootOnlyContainer : public CBfBootFktInstCont {
 public:
  explicit RootOnlyContainer(BaseObjectType& type) : CBfBootFktInstCont(type.getBfSymbHolder(), &type) {}

  LONG getConfiguration() override { return m_hook ? m_configuration : CBfBootFktInstCont::getConfiguration(); }
  void answer(LONG configuration) {
    m_hook = true;
    m_configuration = configuration;
  }
  void withoutHook() { m_hook = false; }
  void refuse(int classId) { m_refused = classId; }

  std::vector<std::string> parts() {
    std::vector<std::string> found;
    for (const char* part : kParts) {
      if (getMainInst()->hasInstance(String(part))) found.emplace_back(part);
    }
    return found;
  }

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
    const int classId = type == nullptr ? -1 : static_cast<int>(type->getSID().value());
    if (classId == m_refused) return nullptr;
    if (classId == kRootClass) return temMakeGenerated<TemV3_1>(classId, id, type, *this);
    return CBfBootFktInstCont::createBfInst(id);
  }

 private:
  bool m_hook = false;
  LONG m_configuration = 0;
  int m_refused = 0;
};

class RootStructure : public ::testing::Test {
 protected:
  RootStructure() : c_(kStructureVersions[kV3_1], 1, false), cont_(c_.type()) { cont_.setHooks(true); }

  void build(LONG configuration, bool hook = true) {
    if (hook) {
      cont_.answer(configuration);
    } else {
      cont_.withoutHook();
    }
    ASSERT_TRUE(cont_.init());
    ASSERT_EQ(typeid(*cont_.getMainInst()), typeid(CTem_v3_1BfInst264));
  }
  void change(LONG configuration) {
    cont_.answer(configuration);
    cont_.notifyCfgChanged();
  }

  Controller c_;  // the version's type
  RootOnlyContainer cont_;
};

using Parts = std::vector<std::string>;
const Parts kAllParts(std::begin(kParts), std::end(kParts));
const Parts kWithoutIdentification{"generalParameter", "input", "controller", "output", "limits", "execution"};

struct RootCase {
  LONG configuration;
  bool hook;
  Parts parts;
};

const RootCase kRootCases[] = {
    {1, true, kAllParts}, {2, true, kAllParts}, {4, true, kWithoutIdentification},
    {0, true, {}},        {3, true, {}},        {-1, false, {}},
};

TEST_F(RootStructure, TheConfigurationNumberDecidesWhichPartsANewRootCreates) {
  for (const RootCase& row : kRootCases) {
    SCOPED_TRACE(row.configuration);
    cont_.freeData();
    build(row.configuration, row.hook);
    EXPECT_EQ(cont_.parts(), row.parts);
  }
}

TEST_F(RootStructure, AChangedConfigurationNumberBringsTheTreeInLine) {
  for (const RootCase& to : kRootCases) {
    for (const RootCase& from : kRootCases) {
      SCOPED_TRACE(std::to_string(from.configuration) + " to " + std::to_string(to.configuration));
      cont_.freeData();
      build(from.configuration, from.hook);
      if (to.hook) {
        change(to.configuration);
      } else {
        cont_.withoutHook();
        cont_.notifyCfgChanged();
      }
      EXPECT_EQ(cont_.parts(), to.parts);
    }
  }
}

TEST_F(RootStructure, TheFirstFailingCreationEndsTheRest) {
  cont_.refuse(kInputClass);
  build(1);
  EXPECT_EQ(cont_.parts(), Parts{"generalParameter"});

  cont_.refuse(kControllerClass);
  change(2);
  EXPECT_EQ(cont_.parts(), (Parts{"generalParameter", "input"}));
  cont_.refuse(0);
  change(4);
  EXPECT_EQ(cont_.parts(), kWithoutIdentification);
}

// On the version's own instance data: 1 to 4 removes only "identification", and 4 to 1 makes
// it anew as a new controller has it.
TEST(TemRootChange, OneToFourRemovesOnlyIdentificationAndBackMakesItAnew) {
  Controller c(kStructureVersions[kV3_1], 1);
  Controller fresh(kStructureVersions[kV3_1], 1);
  const char* kIdentType = "identification.actualIdentificationType";
  ASSERT_TRUE(c.ensure(kIdentType));
  ASSERT_TRUE(c.choose("identification.actualIdentificationType.identificationType", 606));
  VARIANT setpoint;
  VariantInit(&setpoint);
  setpoint.vt = VT_R8;
  setpoint.dblVal = 85.0;
  ASSERT_TRUE(c.root().setActVal(String("generalParameter.setpoint"), setpoint));
  const size_t before = c.instance().instanceCount();

  c.changeConfiguration(4);
  EXPECT_FALSE(c.exists("identification"));
  for (const char* part : {"generalParameter", "input", "controller", "output", "limits", "execution"}) {
    EXPECT_TRUE(c.exists(part)) << part;
  }
  EXPECT_DOUBLE_EQ(c.inUnit("generalParameter.setpoint", 93), 85.0) << "the other parts keep their values";
  EXPECT_TRUE(c.exists("input.analog.limitCheckParameter.outerLimitCheck"));
  EXPECT_LT(c.instance().instanceCount(), before);

  c.changeConfiguration(1);
  EXPECT_TRUE(c.exists("identification"));
  EXPECT_EQ(c.exists(kIdentType), fresh.exists(kIdentType));
  EXPECT_EQ(c.instance().instanceCount(), fresh.instance().instanceCount()) << "identification as a new one has it";
  EXPECT_EQ(c.number("identification.actualIdentificationType.identificationType"),
            fresh.number("identification.actualIdentificationType.identificationType"));
}

// ---- values by name and the I/O list ----

template <class V>
CTOTemImplBase<V>& implOf(Controller& c) {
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
constexpr BYTE kBitAddressed = 0x80;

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
  const AddressCase kCases[] = {{63, false}, {64, true}, {1024, true}, {1025, false}, {0, false}};
  for (const AddressCase& row : kCases) {
    SCOPED_TRACE(row.address);
    ASSERT_TRUE(c.set(kInputAddress, row.address));
    const std::list<BoIODataEntry> list = ioListOf(c);
    ASSERT_EQ(list.size(), row.listed ? 1u : 0u);
    if (!row.listed) continue;
    const BoIODataEntry& entry = list.front();
    EXPECT_EQ(std::string(entry.m_name.chars()), kInputAddress);
    EXPECT_EQ(entry.m_id, 5005);
    EXPECT_EQ(entry.m_firstAddress, row.address);
    EXPECT_EQ(entry.m_lastAddress, row.address + 1) << "a word";
    EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeWord);
    EXPECT_EQ(entry.m_bit, 0) << "no bit";
    EXPECT_TRUE(entry.m_input);
  }
  // The list replaces what the caller's list held, and the next call starts anew.
  ASSERT_TRUE(c.set(kInputAddress, 64));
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
  EXPECT_EQ(tracelog::count("no value found for input.device.logicAddress"), 1) << tracelog::text();
  EXPECT_EQ(tracelog::count("no value found for output.outSecondary.PWM_.binaryDevice.logicAddress"), 1);
  EXPECT_EQ(tracelog::count("no value found for output.outSecondary.PWM_.binaryDevice.channel"), 1);
}

TEST(TemIOList, VersionsBefore32ListNothing) {
  for (size_t v = 0; v < kV3_2; ++v) {
    SCOPED_TRACE(kStructureVersions[v].folder);
    Controller c(kStructureVersions[v]);
    ASSERT_TRUE(c.set(kInputAddress, 100));
    std::list<BoIODataEntry> list(2);
    ASSERT_TRUE(c.instance().getIOList(list));
    EXPECT_TRUE(list.empty());
  }
}

// An output structure that makes all its parts, so that both PWM outputs' binary devices exist
// whatever the output classes do.
class OutputStandIn : public CBfBootFktInst {
 public:
  using CBfBootFktInst::CBfBootFktInst;
  void onConstruct() override {
    for (const char* part : {"out", "outSecondary", "PWM_"}) {
      StSymbEntryID sid;
      if (getType()->getSubFktSID(String(part), sid)) createInstance(String(part));
    }
    StSymbEntryID sid;
    if (getType()->getSubFktSID(String("binaryDevice"), sid)) createInstance(String("binaryDevice"));
  }
};

constexpr int kOutputClasses[] = {184, 193, 196};

// A version-3.2 tree of configuration 1 whose output structures are stand-ins, read by the
// version's implementation part.
class PWMOutputs : public ::testing::Test {
 protected:
  class Tree : public CBfBootFktInstCont {
   public:
    explicit Tree(BaseObjectType& type) : CBfBootFktInstCont(type.getBfSymbHolder(), &type) { setHooks(true); }
    LONG getConfiguration() override { return 1; }

   protected:
    std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
      CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
      const int classId = type == nullptr ? -1 : static_cast<int>(type->getSID().value());
      if (classId == kRootClass) return temMakeGenerated<TemV3_2>(classId, id, type, *this);
      if (std::find(std::begin(kOutputClasses), std::end(kOutputClasses), classId) != std::end(kOutputClasses)) {
        return std::make_unique<OutputStandIn>(id, type, this, symbTable(), &constants());
      }
      return CBfBootFktInstCont::createBfInst(id);
    }
  };

  PWMOutputs() : c_(kStructureVersions[kV3_2], 1, false), tree_(c_.type()), impl_(&tree_) {}
  void SetUp() override {
    ASSERT_TRUE(tree_.init());
    ASSERT_TRUE(tree_.getMainInst()->hasInstance(String(kPWMSecondary)));
  }

  void place(const std::string& device, DWORD address, DWORD channel) {
    for (const auto& [member, value] : {std::pair{".logicAddress", address}, std::pair{".channel", channel}}) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_UI4;
      v.ulVal = value;
      ASSERT_TRUE(tree_.getMainInst()->setActVal(String((device + member).c_str()), v));
    }
  }
  std::list<BoIODataEntry> fill() {
    impl_.ioList().clear();
    EXPECT_TRUE(impl_.fillIOList());
    return impl_.ioList();
  }

  Controller c_;  // the version's type
  Tree tree_;
  CTOTem_v3_2ImplBase impl_;
};

TEST_F(PWMOutputs, APWMOutputIsListedAsTheBitOfItsChannel) {
  place(kPWM, 100, 803);
  std::list<BoIODataEntry> list = fill();
  ASSERT_EQ(list.size(), 1u);
  const BoIODataEntry& entry = list.front();
  EXPECT_EQ(std::string(entry.m_name.chars()), kPWM);
  EXPECT_EQ(entry.m_id, 1002);
  EXPECT_EQ(entry.m_firstAddress, 100);
  EXPECT_EQ(entry.m_lastAddress, 100);
  EXPECT_EQ(entry.m_dataType, BoIODataEntry::kTypeBit);
  EXPECT_EQ(entry.m_bit, kBitAddressed + 3);
  EXPECT_FALSE(entry.m_input);

  place(kPWMSecondary, 1024, 807);
  list = fill();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().m_id, 1002);
  EXPECT_EQ(list.back().m_id, 1003);
  EXPECT_EQ(std::string(list.back().m_name.chars()), kPWMSecondary);
  EXPECT_EQ(list.back().m_bit, kBitAddressed + 7);

  place(kPWMSecondary, 1025, 800);
  EXPECT_EQ(fill().size(), 1u) << "outside the device range";
}

// A channel outside 800..807 names no bit of the byte at the address: no entry, traced; the
// other output is still listed.
TEST_F(PWMOutputs, AChannelOutsideTheByteGivesNoEntry) {
  place(kPWMSecondary, 300, 801);
  for (DWORD channel : {799u, 808u, 1059u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(channel);
    place(kPWM, 100, channel);
    tracelog::clear();
    const std::list<BoIODataEntry> list = fill();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().m_id, 1003);
    EXPECT_EQ(tracelog::count("channel " + std::to_string(channel) + " of " + kPWM + " is no bit of its byte"), 1)
        << tracelog::text();
  }
}

}  // namespace
