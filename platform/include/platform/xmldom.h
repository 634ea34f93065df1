// The least of the system's XML DOM that the system and the simulated host use: a document
// loaded from text (CreateXMLDOMDocument, loadXML), XPath 1.0 selection of nodes below a node
// (selectSingleNode, selectNodes and the list's nextNode) and the attributes of elements
// (getAttribute). Interface ids are the system's; the interfaces carry only these methods.
//
// A node keeps its document alive. Texts are BSTRs (UTF-16); an attribute comes as VT_BSTR.
// Thread rules: a document and its nodes belong to one thread at a time.
#pragma once

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct IXMLDOMNodeList;

struct DECLSPEC_NOVTABLE IXMLDOMNode : IUnknown {
  // The first node the XPath expression selects: S_OK; S_FALSE and null when none does;
  // E_FAIL for an expression that does not parse.
  STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode** resultNode) PURE;
  // Every node the expression selects, in document order (E_FAIL as above).
  STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList** resultList) PURE;

 protected:
  ~IXMLDOMNode() = default;
};
QVX_DECLARE_UUID(IXMLDOMNode, "2933BF80-7B36-11D2-B20E-00C04F983E60");

struct DECLSPEC_NOVTABLE IXMLDOMNodeList : IUnknown {
  // The next node: S_OK; S_FALSE and null past the last.
  STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;

 protected:
  ~IXMLDOMNodeList() = default;
};
QVX_DECLARE_UUID(IXMLDOMNodeList, "2933BF82-7B36-11D2-B20E-00C04F983E60");

// Answered by element nodes only.
struct DECLSPEC_NOVTABLE IXMLDOMElement : IXMLDOMNode {
  // The attribute's text as VT_BSTR: S_OK; VT_NULL and S_FALSE when the element has none.
  STDMETHOD(getAttribute)(BSTR name, VARIANT* value) PURE;

 protected:
  ~IXMLDOMElement() = default;
};
QVX_DECLARE_UUID(IXMLDOMElement, "2933BF86-7B36-11D2-B20E-00C04F983E60");

struct DECLSPEC_NOVTABLE IXMLDOMDocument2 : IXMLDOMNode {
  // Replaces the document by the text's: VARIANT_TRUE when it parses; else an empty document,
  // VARIANT_FALSE and S_FALSE.
  STDMETHOD(loadXML)(BSTR xml, VARIANT_BOOL* isSuccessful) PURE;

 protected:
  ~IXMLDOMDocument2() = default;
};
QVX_DECLARE_UUID(IXMLDOMDocument2, "2933BF95-7B36-11D2-B20E-00C04F983E60");

// A new empty document with one reference for the caller.
HRESULT CreateXMLDOMDocument(IXMLDOMDocument2** ppDoc);
