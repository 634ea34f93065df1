// The host's installation classification (IMC_InternalInstClassification): the installation
// document, an XML DOM document (platform/xmldom.h) in which each installed type is a
// <Device> element with a child <ESType ESID="{type id}"> and, for a type with connectors, a
// child <Connectors> of <Connector> elements carrying Name, Id, Interface, Incoming, Outgoing,
// Remote, Multipoint, Required, ExclusiveGroup, Major and Minor. The system calls only
// getInstallationDocument; the interface id is ours, the host's is not known to us.
//
// *pdwRet is the host's result code (0 success). Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_InternalInstClassification : IUnknown {
  // The document's IUnknown, with a reference for the caller.
  STDMETHOD(getInstallationDocument)(IUnknown** ppDocument, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalInstClassification() = default;
};
QVX_DECLARE_UUID(IMC_InternalInstClassification, "7D4E2A90-3C15-4B86-A1F2-9E0B5C6D7E81");
