// The instance data part and its implementation part, for the version sources (tem_v2_1.cpp
// ...) that instantiate them: the choice of the boot-function instance class, values by name
// and the list of used I/O addresses.
#pragma once

#include <new>
#include <string>

#include "base/st/symacc/conv/sy_owned_variant.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_variant_convert.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

// The boot-function container's loadData hook asked for the configuration tree.
inline constexpr LONG kTemLoadCfgVar = 8;

// The device I/O range that the I/O list reports: logical addresses 64 to 1024.
inline constexpr DWORD kTemFirstIOAddress = 64;
inline constexpr DWORD kTemLastIOAddress = 1024;
// A binary device's channel is 800 plus the bit in the byte at its address.
inline constexpr DWORD kTemChannelOfBit0 = 800;
inline constexpr DWORD kTemLastBit = 7;

// The I/O list's entries: the input device (a word read) and the binary devices of the two PWM
// outputs (a bit written), each with the arguments of BoIODataEntry::setIOAddress.
inline constexpr char kTemInputDeviceAddress[] = "input.device.logicAddress";
inline constexpr LONG kTemInputDeviceEntry = 5005;
inline constexpr DWORD kTemInputDeviceSize = 2;
inline constexpr DWORD kTemInputDeviceMode1 = 1;
inline constexpr char kTemPWMDevice[] = "output.out.PWM_.binaryDevice";
inline constexpr LONG kTemPWMEntry = 1002;
inline constexpr char kTemPWMSecondaryDevice[] = "output.outSecondary.PWM_.binaryDevice";
inline constexpr LONG kTemPWMSecondaryEntry = 1003;
inline constexpr DWORD kTemBinaryDeviceSize = 1;
inline constexpr DWORD kTemBinaryDeviceMode2 = 3;
inline constexpr DWORD kTemIOAreaType = 0;

template <class V>
CTOTemInstBase<V>::CTOTemInstBase(CBOFrameBaseType* type)
    : CBOFrameInstVarCont(type),
      BaseObjectInstance(type),
      m_impl(new (std::nothrow) CTOTemImplBase<V>(static_cast<CBfBootFktInstCont*>(this))) {}

template <class V>
CTOTemInstBase<V>::~CTOTemInstBase() = default;

template <class V>
std::unique_ptr<CBfBootFktInst> CTOTemInstBase<V>::createBfInst(const CBfInstID& id) {
  CBfBootFktTyp* type = types() == nullptr ? nullptr : types()->bfTypeOf(id.getSID());
  if (type == nullptr) return CBfBootFktInstCont::createBfInst(id);
  const int classId = static_cast<int>(type->getSID().value());
  if (temHasGeneratedClass(classId)) return temMakeGenerated<V>(classId, id, type, *this);
  if (!temIsPlainStructure(classId)) {
    TraceCtx ctx(__FILE__, temInstContextName(V::kTag, "createBfInst"));
    traceAt(ctx, TRACE_ERROR, __LINE__, "No class for ID(%i, %i)", sidNumber(id.getSID()), static_cast<int>(id.getIndex()));
  }
  return CBfBootFktInstCont::createBfInst(id);
}

template <class V>
bool CTOTemInstBase<V>::getIOList(std::list<BoIODataEntry>& list) {
  if (m_impl == nullptr) return false;
  if constexpr (V::kFillsIOList) {
    std::list<BoIODataEntry>& found = m_impl->ioList();
    found.clear();
    if (!m_impl->fillIOList()) return false;
    list.assign(found.begin(), found.end());
    found.clear();
  } else {
    list.clear();
  }
  return true;
}

template <class V>
bool CTOTemImplBase<V>::getVal(const char* name, VARIANT* value) {
  TraceCtx ctx(__FILE__, temInstContextName(V::kTag, "getVal"));
  if (m_pBfInstCont == nullptr ||
      (m_pBfInstCont->getMainInst() == nullptr && m_pBfInstCont->loadData(kTemLoadCfgVar, 0, 0) != 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBfInstCont is invalid");
    return false;
  }
  StASMBfOperandPtr op = m_pBfInstCont->getOperandByName(String(name));
  if (op == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no value found for %s", name);
    return false;
  }
  // The operand lends the instance's value; it is dropped only after the conversion.
  const StConstantVal* actual = op->getActVal();
  if (actual == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no actval found for %s", name);
    return false;
  }
  if (!CfgVariantConvert::constVal2Variant(*value, actual)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on constVal2Variant");
    return false;
  }
  return true;
}

template <class V>
bool CTOTemImplBase<V>::fillIOList() {
  TraceCtx ctx(__FILE__, temInstContextName(V::kTag, "fillIOList"));
  return guardCall(ctx, false, [this] {
    OwnedVariant address;
    if (getVal(kTemInputDeviceAddress, &address.get()) && address.get().ulVal >= kTemFirstIOAddress &&
        address.get().ulVal <= kTemLastIOAddress) {
      BoIODataEntry entry;
      entry.setIOAddress(String(kTemInputDeviceAddress), kTemInputDeviceEntry, static_cast<WORD>(address.get().ulVal),
                         BoIODataEntry::kNoBit, kTemInputDeviceSize, true, kTemIOAreaType, kTemInputDeviceMode1, 0);
      m_ioList.push_back(entry);
    }
    addBinaryOutput(kTemPWMDevice, kTemPWMEntry);
    addBinaryOutput(kTemPWMSecondaryDevice, kTemPWMSecondaryEntry);
    return true;
  });
}

// The bit is the channel's distance from channel 800; a channel outside 800..807 would wrap
// into a bit of another byte, so it gives no entry.
template <class V>
void CTOTemImplBase<V>::addBinaryOutput(const char* device, LONG entryId) {
  OwnedVariant address;
  OwnedVariant channel;
  const bool addressRead = getVal((std::string(device) + ".logicAddress").c_str(), &address.get());
  const bool channelRead = getVal((std::string(device) + ".channel").c_str(), &channel.get());
  if (!addressRead || !channelRead) return;
  const DWORD first = address.get().ulVal;
  if (first < kTemFirstIOAddress || first > kTemLastIOAddress) return;
  const DWORD bit = channel.get().ulVal - kTemChannelOfBit0;
  if (channel.get().ulVal < kTemChannelOfBit0 || bit > kTemLastBit) {
    TraceCtx ctx(__FILE__, temInstContextName(V::kTag, "fillIOList"));
    traceAt(ctx, TRACE_WARNING, __LINE__, "channel %u of %s is no bit of its byte", channel.get().ulVal, device);
    return;
  }
  BoIODataEntry entry;
  entry.setIOAddress(String(device), entryId, static_cast<WORD>(first), static_cast<BYTE>(bit), kTemBinaryDeviceSize,
                     false, kTemIOAreaType, 0, kTemBinaryDeviceMode2);
  m_ioList.push_back(entry);
}
