// The generated data classes of the four temperature-controller versions (2.1, 3.0, 3.1,
// 3.2): per version a type data part (CTOTem_v2_1TypeBase ...), which adds to BaseObjectType
// only the making of its own instance data part, the creation function that the version's
// type class calls with its file map (createCTOTem_v2_1TypeBase ...), and the instance data
// part (CTOTem_v2_1InstBase ...), which answers the implementation version and makes the
// boot-function instances.
//
// The boot-function instances are the version's generated structure classes (CTem_v3_1BfInst41
// ..., tem_v3_1.h), chosen by the structure class id of their type; a structure without a
// class of its own is a plain CBfBootFktInst.
//
// Thread rules: those of BaseObjectType and BaseObjectInstance (the host's thread).
#pragma once

#include <memory>

#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_inst_id.h"
#include "bo/frame/frame_base_type.h"
#include "bo/tobase/base_object_instance.h"
#include "bo/tobase/base_object_type.h"
#include "gen/tem/tem_version.h"
#include "platform/types.h"

// The implementation version that every generated instance data part answers.
inline constexpr WORD kTemImplMajor = 5;
inline constexpr WORD kTemImplMinor = 1;

// The instance data part of one version (traits V, tem_version.h); its boot-function
// instances are the version's generated structure classes (tem_inst_create.h).
template <class V>
class CTOTemInstBase final : public BaseObjectInstance {
 public:
  explicit CTOTemInstBase(CBOFrameBaseType* type) : CBOFrameInstVarCont(type), BaseObjectInstance(type) {}
  ~CTOTemInstBase() override = default;

  void getImplVersion(WORD& major, WORD& minor) const override {
    major = kTemImplMajor;
    minor = kTemImplMinor;
  }

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override;
};

// The type data part of one version; makes instance data parts of class Inst.
template <class Inst>
class CTOTemTypeBase final : public BaseObjectType {
 public:
  explicit CTOTemTypeBase(TOFileMap fileMap)
      : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable), BaseObjectType(std::move(fileMap)) {}
  ~CTOTemTypeBase() override = default;

  std::unique_ptr<CBOFrameBaseInst> createInstance() override { return std::make_unique<Inst>(this); }
};

using CTOTem_v2_1InstBase = CTOTemInstBase<TemV2_1>;
using CTOTem_v3_0InstBase = CTOTemInstBase<TemV3_0>;
using CTOTem_v3_1InstBase = CTOTemInstBase<TemV3_1>;
using CTOTem_v3_2InstBase = CTOTemInstBase<TemV3_2>;

using CTOTem_v2_1TypeBase = CTOTemTypeBase<CTOTem_v2_1InstBase>;
using CTOTem_v3_0TypeBase = CTOTemTypeBase<CTOTem_v3_0InstBase>;
using CTOTem_v3_1TypeBase = CTOTemTypeBase<CTOTem_v3_1InstBase>;
using CTOTem_v3_2TypeBase = CTOTemTypeBase<CTOTem_v3_2InstBase>;

// The creation functions: a new type data part of the version over its file map (which opens
// the description, reads header and connectors and closes it again), or null when it cannot
// be allocated. The caller owns it.
std::unique_ptr<BaseObjectType> createCTOTem_v2_1TypeBase(const TOFileMap& fileMap);
std::unique_ptr<BaseObjectType> createCTOTem_v3_0TypeBase(const TOFileMap& fileMap);
std::unique_ptr<BaseObjectType> createCTOTem_v3_1TypeBase(const TOFileMap& fileMap);
std::unique_ptr<BaseObjectType> createCTOTem_v3_2TypeBase(const TOFileMap& fileMap);

// The shape of the four creation functions.
using CreateTypeBaseFn = std::unique_ptr<BaseObjectType> (*)(const TOFileMap& fileMap);

extern template class CTOTemInstBase<TemV2_1>;
extern template class CTOTemInstBase<TemV3_0>;
extern template class CTOTemInstBase<TemV3_1>;
extern template class CTOTemInstBase<TemV3_2>;
