// CBfCheckExtHelper: what the extended checks of the boot-function instances reach beyond the
// configuration: values, active configurations and names of the objects connected to one of the
// object's connectors, and whether an I/O address range or a drive telegram area exists on the
// device that is the object's parent, in the right direction.
//
// A base part of the instance data; the configuration check binds the three interfaces (the
// instance's context, the caller's object accessor, the instance's own IMC_Ident) before a check
// run and releases them after it. Outside a run every query answers false ("not propperly
// initialized").
//
// Thread rules: the interfaces are held as global-interface-table cookies and fetched anew for
// every operation, so any thread of the process may ask while a run has bound them.
#pragma once

#include <list>
#include <utility>

#include "base/str/string.h"
#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/connect.h"
#include "hostif/context.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"

// A value or configuration number of a connected object, with the object's name. Owns its VARIANT.
class CBfExtValue {
 public:
  CBfExtValue(const VARIANT& value,
              String objName);  // takes a copy of value; VT_EMPTY if that fails
  CBfExtValue(CBfExtValue&& other) noexcept;
  CBfExtValue(const CBfExtValue&) = delete;
  CBfExtValue& operator=(const CBfExtValue&) = delete;
  ~CBfExtValue();

  const VARIANT& value() const { return m_value; }
  const String& objName() const { return m_objName; }

 private:
  VARIANT m_value;
  String m_objName;
};
using CBfExtValueList = std::list<CBfExtValue>;

class CBfCheckExtHelper {
 public:
  // Result of getObjectIdent and getESConID when the host gave no code.
  static constexpr DWORD kExtFailed = 0xFFFF;
  // Result of getESConID when the object has no connector of the id.
  static constexpr DWORD kNoSuchConnector = 13;

  CBfCheckExtHelper() = default;
  CBfCheckExtHelper(const CBfCheckExtHelper&) = delete;
  CBfCheckExtHelper& operator=(const CBfCheckExtHelper&) = delete;
  virtual ~CBfCheckExtHelper() { releaseInterfaces(); }

  // Each stores the interface (null releases it); false when the holder cannot store it.
  bool setContext(IMC_Context* context) { return m_context.setInterface(context); }
  bool setObjectAccessor(IMC_PmObjectAccessor* accessor) { return m_accessor.setInterface(accessor); }
  bool setIdent(IMC_Ident* ident) { return m_ident.setInterface(ident); }
  // Empties the holders in the order context, accessor, identity, stopping at the first failure;
  // true when all three are empty.
  bool releaseInterfaces();

  // The held interfaces, usable on the calling thread; null when none is held.
  CComPtr<IMC_Context> getContext() { return m_context.getInterface(); }
  CComPtr<IMC_PmObjectAccessor> getObjectAccessor() { return m_accessor.getInterface(); }
  CComPtr<IMC_Ident> getIdent() { return m_ident.getInterface(); }

  // Appends (value, object name) for each object connected to the connector whose type the filter
  // accepts and whose offline value of varName is not empty. False on the first failure; what was
  // appended before stays.
  bool getExtValList(const char* typeFilter, const char* varName, USHORT connectorId, CBfExtValueList& list);
  // Appends (active configuration number as VT_I4, object name) for each connected object; -1 for
  // an object the filter does not accept.
  bool getExtConfiguration(const char* typeFilter, USHORT connectorId, CBfExtValueList& list);
  // Appends the name of each connected object. The first argument is not evaluated.
  bool getExtObjNameList(const char* unused, USHORT connectorId, std::list<String>& names);

  // Whether the parent device has an area of the caller's area type that holds `length` bytes from
  // firstAddress in the direction (input: the direction flag set). Virtual so that tests of the
  // extended checks can stand in for the device.
  virtual bool checkIOAddress(WORD firstAddress, WORD length, bool input, DWORD areaType);
  // The same for the drive telegram of the type (1..15) in the direction.
  bool checkTelArea(WORD firstAddress, DWORD telegramType, bool input, DWORD areaType);
  // A null or empty filter accepts every object; else its type name must contain the filter.
  bool checkType(const char* typeFilter, IMC_Ident* ident);

  // The identity of the object with the id: 0, or kExtFailed (traced).
  DWORD getObjectIdent(const GUID& objectId, IMC_PmObjectAccessor* accessor, CComPtr<IMC_Ident>& ident);
  // The object's own connector of the id: 0, kNoSuchConnector, or the host's code (kExtFailed when
  // it gave none).
  DWORD getESConID(IMC_ConnectorNav* nav, USHORT connectorId, ESConID& own);
  // The device check over the parent's I/O areas. lastAddress may pass 0xFFFF: such a range lies in
  // no area.
  bool internalCheckIOAddress(IMC_Ident* ident, IMC_PmObjectAccessor* accessor, WORD firstAddress, DWORD lastAddress,
                              bool input, DWORD areaType);

 private:
  // Connected objects of the connector: their connector ids, the CoTaskMem array owned.
  class TargetList;
  // Runs fn(ident, name) for each object on the connector in the navigator's order; false at
  // the first failure.
  template <class Fn>
  bool forEachConnected(TraceCtx& ctx, USHORT connectorId, Fn&& fn);
  bool findTargets(TraceCtx& ctx, IMC_ConnectorNav* nav, USHORT connectorId, TargetList& targets);
  bool identOf(TraceCtx& ctx, const ESConID& target, IMC_PmObjectAccessor* accessor, CComPtr<IMC_Ident>& ident,
               String& name);
  bool appendValue(TraceCtx& ctx, IMC_Ident* ident, const char* varName, const String& name, CBfExtValueList& list);
  bool appendConfiguration(TraceCtx& ctx, const char* typeFilter, IMC_Ident* ident, const String& name,
                           CBfExtValueList& list);
  CComPtr<IUnknown> physicalDevice(TraceCtx& ctx, IMC_Ident* ident, IMC_PmObjectAccessor* accessor);

  CCoIfHolderPtr<IMC_Context> m_context;
  CCoIfHolderPtr<IMC_PmObjectAccessor> m_accessor;
  CCoIfHolderPtr<IMC_Ident> m_ident;
};
