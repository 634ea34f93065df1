// CTONameParser: the name of a technology object, as users read and type values of the type
// ANYOBJECT, to the object's project ID. Forms (identifiers and dots of the variable-name
// scanner): "name" and "_to.name" (a technology object of the current object's device),
// "device.name" and "device._to.name" (of the named device), and "_project." followed by a
// device form or by a name that only one technology object of the project bears. The
// keywords "_project" and "_to" are case-sensitive; object names below a device are not.
//
// A state-graph parser: its transition table (kRows) is the design; the order of a state's rows
// decides between readings (in INITIAL a name of both a local technology object and a device
// is the technology object; after "_project." it is the device).
//
// parse: 0 with the ID; 14 when the name is outside the forms, not found, ambiguous or ends
// early; else the code the last failing condition left (a host result, 0xFFFF, or the code of
// the device search). The decoders make one parser per name.
//
// Thread rules: one thread; the host interfaces are used on the caller's thread.
#pragma once

#include "base/str/string.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "co/co_sgi.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

enum ParserState { PS_INITIAL, PS_DEV_NS, PS_DEVDOT, PS_READY, PS_PROJ_NS, PS_PROJDOT, PS_TO_NS, PS_TONAME, PS_ERROR };

class CTONameParser : public SGI::CStateGraphInterpreter<ParserState, CTONameParser> {
 public:
  CTONameParser(const CComPtr<IUnknown>& project, const CComPtr<IMC_Ident>& ident);

  DWORD parse(const String& name, GUID& toID);

  // Conditions and actions of the table.
  bool always();
  bool nothing();
  bool isDot();
  bool is_project();
  bool is_to();
  bool isDevName();
  bool isUniqueTOName();
  bool isLocalTOName();
  bool setParentDevice();

 private:
  bool onEnterStateGraph() override;
  bool onNextStep() override;
  bool isIdentifier() const;

  SyVarScannerFlexLexer m_vScan;
  int m_token = 0;
  CComPtr<IUnknown> m_spIProject;
  CComPtr<IMC_Ident> m_spIIdent;
  GUID m_devID{};
  GUID m_toID{};
  String m_strName;
};
