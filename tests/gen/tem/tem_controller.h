// Configuration trees of the controller versions for the tests of the generated structure
// classes: the version's instance data part over the build's type description (Controller),
// and a bare tree over the same type whose instance factory can leave classes plain or refuse
// them (TemTestTree). Both are read and written by dotted names from the root, as the
// configuration access does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gen/tem/tem_v2_1.h"
#include "gen/tem/tem_v3_0.h"
#include "gen/tem/tem_v3_1.h"
#include "gen/tem/tem_v3_2.h"

namespace tem_test {

constexpr DWORD kEverything = 0xFFFFFFFF;
// What TreeAccess::number answers for a value that cannot be read.
constexpr DWORD kUnreadable = 0xDEADBEEF;

// Rows of the unit table: units, and the dimensions by their heading rows.
constexpr LONG kSeconds = 15;
constexpr LONG kKelvinAbsolute = 92;
constexpr LONG kCelsius = 93;
constexpr LONG kTemperatureDifference = 95;
constexpr LONG kKelvin = 96;
constexpr LONG kRatio = 120;
constexpr LONG kPercent = 121;
constexpr LONG kKelvinPerSecond = 172;
constexpr LONG kPercentPerKelvin = 179;
constexpr LONG kKelvinPerPercent = 195;

struct StructureVersion {
  const char* folder;
  CreateTypeBaseFn create;
  double minControllerCycle;
};

inline const std::array<StructureVersion, 4> kStructureVersions{{
    {"V2.1", createCTOTem_v2_1TypeBase, 0.2},
    {"V3.0", createCTOTem_v3_0TypeBase, 0.8},
    {"V3.1", createCTOTem_v3_1TypeBase, 0.2},
    {"V3.2", createCTOTem_v3_2TypeBase, 0.2},
}};

inline TOFileMap descriptionOf(const char* folder) {
  const std::string dir = std::string(QVX_COMPONENT_DIR) + "/" + folder + "/";
  return {{kFileKeyDescription, String((dir + "j6bo0btx.qrd").c_str())},
          {kFileKeyResources, String((dir + "j6bo0baa.dll").c_str())}};
}

// A version's type with every description section loaded.
inline std::unique_ptr<BaseObjectType> loadedType(const StructureVersion& v) {
  std::unique_ptr<BaseObjectType> type = v.create(descriptionOf(v.folder));
  EXPECT_EQ(type->loadData(kEverything, DWORD{0}), 0);
  return type;
}

// Access to a tree by dotted names from its root.
class TreeAccess {
 public:
  virtual ~TreeAccess() = default;
  virtual CBfBootFktInstCont& tree() = 0;
  CBfBootFktInst& root() { return *tree().getMainInst(); }

  // The actual value in unit; NaN when it cannot be read.
  double inUnit(const char* path, LONG unit) {
    VARIANT v;
    VariantInit(&v);
    if (root().getActValUnit(String(path), unit, v) != BF_OK) return std::nan("");
    return v.dblVal;
  }
  // The stored actual value; false when it cannot be read.
  bool read(const char* path, VARIANT& v) {
    VariantInit(&v);
    return root().getActVal(String(path), v);
  }
  DWORD number(const char* path) {
    VARIANT v;
    return read(path, v) ? v.ulVal : kUnreadable;
  }
  // A selector (VT_UI4) or an enumeration value (VT_I4).
  bool set(const char* path, DWORD value) { return setAs(path, VT_UI4, value); }
  bool choose(const char* path, LONG value) { return setAs(path, VT_I4, static_cast<DWORD>(value)); }
  bool setAs(const char* path, VARTYPE type, DWORD value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    v.ulVal = value;
    return root().setActVal(String(path), v);
  }
  bool exists(const char* path) { return root().hasInstance(String(path)); }
  // The instance that holds the member path names.
  CBfBootFktInst* owner(const char* path) {
    StSymbEntryID sid;
    String rest;
    return tree().getLastInst(String(path), &root(), sid, rest);
  }
};

// One version's type and an instance data part with its configuration tree.
class Controller : public TreeAccess {
 public:
  explicit Controller(const StructureVersion& v, ULONG configuration = 1, bool hooks = true) : m_type(loadedType(v)) {
    m_data = m_type->createInstance();
    EXPECT_EQ(instance().initUnit(), 0);
    EXPECT_EQ(instance().setConfiguration(configuration), 0);
    instance().setHooks(hooks);
    EXPECT_TRUE(instance().CBfBootFktInstCont::init());
  }

  BaseObjectInstance& instance() { return dynamic_cast<BaseObjectInstance&>(*m_data); }
  CBfBootFktInstCont& tree() override { return instance(); }
  void changeConfiguration(ULONG configuration) {
    // The instance data tells its structures of the new configuration.
    ASSERT_EQ(instance().setConfiguration(configuration), 0);
  }

 private:
  std::unique_ptr<BaseObjectType> m_type;
  std::unique_ptr<CBOFrameBaseInst> m_data;
};

// A configuration tree of version V over the type alone: the structure classes come from the
// version's factory, except the class ids in `plain` (a plain instance) and `refused` (no
// instance, as when memory runs out). It keeps the class id of every instance it made, in
// order. It has no current units of its own: tests of values in units use Controller.
template <class V>
class TemTestTree : public CBfBootFktInstCont, public TreeAccess {
 public:
  TemTestTree(BaseObjectType& type, LONG configuration, std::set<int> refused, std::set<int> plain = {})
      : CBfBootFktInstCont(type.getBfSymbHolder(), &type),
        m_configuration(configuration),
        m_refused(std::move(refused)),
        m_plain(std::move(plain)) {
    EXPECT_TRUE(CBfBootFktInstCont::init());
  }
  ~TemTestTree() override { freeData(true); }

  CBfBootFktInstCont& tree() override { return *this; }
  LONG getConfiguration() override { return m_configuration; }
  void changeConfiguration(LONG configuration) {
    m_configuration = configuration;
    notifyCfgChanged();
  }
  // The class ids of the instances made so far, in order.
  const std::vector<int>& made() const { return m_made; }
  // A second object for the instance that holds member, as the factory makes it, before its
  // init; it is not entered into the tree.
  std::unique_ptr<CBfBootFktInst> makeLike(const char* member) { return generated(owner(member)->getBfInstID()); }

  // Hooks of the instance data that these tests do without.
  void onVarChanged(const StASMBfOperand& /*op*/) override {}
  bool isVersionCalculated(LONG /*kind*/) override { return true; }
  bool changeVersion() override { return true; }
  void changeVersion(LONG /*phase*/) override {}

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    const CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
    const int classId = type == nullptr ? -1 : static_cast<int>(type->getSID().value());
    if (m_refused.count(classId) != 0) return nullptr;
    m_made.push_back(classId);
    if (m_plain.count(classId) == 0 && temHasGeneratedClass(classId)) return generated(id);
    return CBfBootFktInstCont::createBfInst(id);
  }

 private:
  // The version's generated class of id's type; null for a type without one.
  std::unique_ptr<CBfBootFktInst> generated(const CBfInstID& id) {
    CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
    const int classId = type == nullptr ? -1 : static_cast<int>(type->getSID().value());
    return temMakeGenerated<V>(classId, id, type, *this);
  }

  LONG m_configuration;
  std::set<int> m_refused;
  std::set<int> m_plain;
  std::vector<int> m_made;
};

}  // namespace tem_test
