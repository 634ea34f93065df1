// The generated data classes of the four temperature-controller versions (2.1, 3.0, 3.1,
// 3.2): per version a type data part (CTOTem_v2_1TypeBase ...), which adds to BaseObjectType
// only the making of its own instance data part, the creation function that the version's
// type class calls with its file map (createCTOTem_v2_1TypeBase ...), the instance data part
// (CTOTem_v2_1InstBase ...), which answers the implementation version, makes the boot-function
// instances and the list of used I/O addresses, and the implementation part it owns
// (CTOTem_v2_1ImplBase ...), which reads configuration values by name and, in version 3.2,
// collects the I/O addresses.
//
// The boot-function instances are the version's generated structure classes (CTem_v3_1BfInst41
// ..., tem_v3_1.h), chosen by the structure class id of their type (tem_bf_factory.h); a
// structure without a class of its own is a plain CBfBootFktInst.
//
// Thread rules: those of BaseObjectType and BaseObjectInstance (the host's thread).
#pragma once

#include <list>
#include <memory>
#include <new>
#include <type_traits>

#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_inst_id.h"
#include "bo/bf/bo_io_data_entry.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "bo/tobase/base_object_instance.h"
#include "bo/tobase/base_object_type.h"
#include "gen/tem/tem_version.h"
#include "platform/types.h"
#include "platform/variant.h"

// The implementation version that every generated instance data part answers.
inline constexpr WORD kTemImplMajor = 5;
inline constexpr WORD kTemImplMinor = 1;

// The implementation part of one version's instance data part: reads configuration values by
// dotted name from the instance's boot-function tree and, where the version reports I/O
// addresses, collects them (fillIOList).
template <class V>
class CTOTemImplBase {
 public:
  // cont: the boot-function instance container of the owning instance data part (not owned).
  explicit CTOTemImplBase(CBfBootFktInstCont* cont) : m_pBfInstCont(cont) {}

  // The actual value of the configuration variable `name` (dotted, from the main instance);
  // false, traced, when the tree cannot be had, the name has no value or it cannot be converted.
  bool getVal(const char* name, VARIANT* value);

  // The I/O addresses of the input device and the two PWM outputs, appended to the list; false
  // only after an exception. Only a version that reports its I/O addresses (3.2) calls it.
  bool fillIOList();
  std::list<BoIODataEntry>& ioList() { return m_ioList; }

 private:
  // One PWM output's binary device (its name ends in "binaryDevice"): appended when its
  // address lies in the device's I/O range and its channel names a bit of the byte.
  void addBinaryOutput(const char* device, LONG entryId);

  std::list<BoIODataEntry> m_ioList;
  CBfBootFktInstCont* m_pBfInstCont;
};

// The instance data part of one version (traits V, tem_version.h); its boot-function
// instances are the version's generated structure classes (tem_inst_frame.h).
template <class V>
class CTOTemInstBase final : public BaseObjectInstance {
 public:
  explicit CTOTemInstBase(CBOFrameBaseType* type);
  ~CTOTemInstBase() override;

  void getImplVersion(WORD& major, WORD& minor) const override {
    major = kTemImplMajor;
    minor = kTemImplMinor;
  }
  // Versions 2.1 to 3.1: an empty list; 3.2: the addresses fillIOList finds, in its order
  // (list unchanged when that fails). False without implementation part.
  bool getIOList(std::list<BoIODataEntry>& list) override;

  // The implementation part; null when it could not be allocated.
  CTOTemImplBase<V>* impl() { return m_impl.get(); }

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override;

 private:
  std::unique_ptr<CTOTemImplBase<V>> m_impl;
};

// The type data part of one version; makes instance data parts of class Inst.
template <class Inst>
class CTOTemTypeBase final : public BaseObjectType {
 public:
  explicit CTOTemTypeBase(TOFileMap fileMap)
      : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable), BaseObjectType(std::move(fileMap)) {}
  ~CTOTemTypeBase() override = default;

  // A new instance data part of this type; null when it cannot be allocated.
  std::unique_ptr<CBOFrameBaseInst> createInstance() override {
    return std::unique_ptr<CBOFrameBaseInst>(new (std::nothrow) Inst(this));
  }
};

using CTOTem_v2_1ImplBase = CTOTemImplBase<TemV2_1>;
using CTOTem_v3_0ImplBase = CTOTemImplBase<TemV3_0>;
using CTOTem_v3_1ImplBase = CTOTemImplBase<TemV3_1>;
using CTOTem_v3_2ImplBase = CTOTemImplBase<TemV3_2>;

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

extern template class CTOTemImplBase<TemV2_1>;
extern template class CTOTemImplBase<TemV3_0>;
extern template class CTOTemImplBase<TemV3_1>;
extern template class CTOTemImplBase<TemV3_2>;
extern template class CTOTemInstBase<TemV2_1>;
extern template class CTOTemInstBase<TemV3_0>;
extern template class CTOTemInstBase<TemV3_1>;
extern template class CTOTemInstBase<TemV3_2>;
