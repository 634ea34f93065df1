// The high-priority accessors' host interfaces: IMC_HighPrioSymAcc (one variable written with
// little delay) and IMC_HighPrioPZDAcc (a drive's process data), each with its set-up
// interface (IMC_HighPrioSymAccInit, IMC_HighPrioPZDAccInit) through which the framework
// opens the accessor's high-priority connection, names its variables and shuts it down.
// The set-up methods take the object-protection token (hostif/protection.h) first and refuse
// any other value.
//
// Each accessor lives in a single-threaded apartment of its own; other threads reach it
// through the global interface table and the apartment proxies declared here.
#pragma once

#include <cstddef>

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"
#include "hostif/symbol_access.h"

// The process data of one write: control word, main setpoint, a third word. The host's record
// is 32 bytes with a 16-byte VARIANT; here the same fields in the same order at the platform's
// VARIANT width (40 bytes).
struct ESPZDData {
  WORD stw;
  VARIANT hsw;
  WORD third;
};
static_assert(offsetof(ESPZDData, hsw) == 8 && offsetof(ESPZDData, third) == 32 && sizeof(ESPZDData) == 40);

struct DECLSPEC_NOVTABLE IMC_HighPrioSymAccInit : IUnknown {
  // Opens the high-priority connection of the online service (the third word is not used).
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext, DWORD* pdwRet) PURE;
  // The variable to write and a value of its type.
  STDMETHOD(setVarAccess)(DWORD token, ESVarAddress address, VARIANT value, DWORD* pdwRet) PURE;
  // Closes the connection.
  STDMETHOD(shutDown)(DWORD token) PURE;

 protected:
  ~IMC_HighPrioSymAccInit() = default;
};
QVX_DECLARE_UUID(IMC_HighPrioSymAccInit, "30AA6DDF-0BD0-4A71-90C9-3C05C79C110E");

struct DECLSPEC_NOVTABLE IMC_HighPrioSymAcc : IUnknown {
  STDMETHOD(writeValue)(VARIANT value, DWORD* pdwRet) PURE;

 protected:
  ~IMC_HighPrioSymAcc() = default;
};
QVX_DECLARE_UUID(IMC_HighPrioSymAcc, "858503A1-8356-4716-9739-70E57F06DFFD");

struct DECLSPEC_NOVTABLE IMC_HighPrioPZDAccInit : IUnknown {
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext, DWORD* pdwRet) PURE;
  // count 10-byte address records, one after the other.
  STDMETHOD(setVarAccess)(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) PURE;
  STDMETHOD(shutDown)(DWORD token) PURE;

 protected:
  ~IMC_HighPrioPZDAccInit() = default;
};
QVX_DECLARE_UUID(IMC_HighPrioPZDAccInit, "477F276D-C0F0-4E7D-92E6-E56D96E12F9E");

struct DECLSPEC_NOVTABLE IMC_HighPrioPZDAcc : IUnknown {
  STDMETHOD(writePZD)(ESPZDData data, DWORD* pdwRet) PURE;

 protected:
  ~IMC_HighPrioPZDAcc() = default;
};
QVX_DECLARE_UUID(IMC_HighPrioPZDAcc, "0A40A47B-253A-452F-9561-075F519AC08B");

class CHighPrioSymAccInitProxy final : public platform::ApartmentProxy<IMC_HighPrioSymAccInit> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext,
                             DWORD* pdwRet) override {
    return call(&IMC_HighPrioSymAccInit::setOnlineAccess, token, pOnline, dwUnused, pContext, pdwRet);
  }
  STDMETHOD(setVarAccess)(DWORD token, ESVarAddress address, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_HighPrioSymAccInit::setVarAccess, token, address, value, pdwRet);
  }
  STDMETHOD(shutDown)(DWORD token) override { return call(&IMC_HighPrioSymAccInit::shutDown, token); }
};
QVX_APARTMENT_PROXY(IMC_HighPrioSymAccInit, CHighPrioSymAccInitProxy);

class CHighPrioSymAccProxy final : public platform::ApartmentProxy<IMC_HighPrioSymAcc> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(writeValue)(VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_HighPrioSymAcc::writeValue, value, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_HighPrioSymAcc, CHighPrioSymAccProxy);

class CHighPrioPZDAccInitProxy final : public platform::ApartmentProxy<IMC_HighPrioPZDAccInit> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setOnlineAccess)(DWORD token, IUnknown* pOnline, DWORD dwUnused, IUnknown* pContext,
                             DWORD* pdwRet) override {
    return call(&IMC_HighPrioPZDAccInit::setOnlineAccess, token, pOnline, dwUnused, pContext, pdwRet);
  }
  STDMETHOD(setVarAccess)(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) override {
    return call(&IMC_HighPrioPZDAccInit::setVarAccess, token, count, pAddresses, pdwRet);
  }
  STDMETHOD(shutDown)(DWORD token) override { return call(&IMC_HighPrioPZDAccInit::shutDown, token); }
};
QVX_APARTMENT_PROXY(IMC_HighPrioPZDAccInit, CHighPrioPZDAccInitProxy);

class CHighPrioPZDAccProxy final : public platform::ApartmentProxy<IMC_HighPrioPZDAcc> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(writePZD)(ESPZDData data, DWORD* pdwRet) override { return call(&IMC_HighPrioPZDAcc::writePZD, data, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_HighPrioPZDAcc, CHighPrioPZDAccProxy);
