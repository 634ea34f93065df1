// The test side of the generated classes: one version's type over the build's type
// description and an instance data part with its configuration tree, read and changed by
// dotted name as the configuration access does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "gen/tem/tem_v2_1.h"
#include "gen/tem/tem_v3_0.h"
#include "gen/tem/tem_v3_1.h"
#include "gen/tem/tem_v3_2.h"

namespace temtest {

inline constexpr DWORD kEverything = 0xFFFFFFFF;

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

// One version's type and an instance data part with its configuration tree.
class Controller {
 public:
  explicit Controller(const StructureVersion& v, ULONG configuration = 1, bool hooks = true) : m_type(v.create(descriptionOf(v.folder))) {
    EXPECT_EQ(m_type->loadData(kEverything, DWORD{0}), 0);
    m_data = m_type->createInstance();
    EXPECT_EQ(instance().initUnit(), 0);
    EXPECT_EQ(instance().setConfiguration(configuration), 0);
    instance().setHooks(hooks);
    EXPECT_TRUE(instance().CBfBootFktInstCont::init());
  }

  BaseObjectType& type() { return *m_type; }
  BaseObjectInstance& instance() { return dynamic_cast<BaseObjectInstance&>(*m_data); }
  CBfBootFktInst& root() { return *instance().getMainInst(); }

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
    return read(path, v) ? v.ulVal : 0xDEADBEEF;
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
  // Creates the sub-structure path ends in unless it exists, as a host may (optional ones).
  bool ensure(const char* path) { return exists(path) || instance().createInstance(String(path)) == BF_OK; }
  // The instance that holds the member path names.
  CBfBootFktInst* owner(const char* path) {
    StSymbEntryID sid;
    String rest;
    return instance().getLastInst(String(path), &root(), sid, rest);
  }
  void changeConfiguration(ULONG configuration) {
    // The instance data tells its structures of the new configuration.
    ASSERT_EQ(instance().setConfiguration(configuration), 0);
  }

 private:
  std::unique_ptr<BaseObjectType> m_type;
  std::unique_ptr<CBOFrameBaseInst> m_data;
};

}  // namespace temtest
