// The connector table from the host's installation document: the <Connector> elements of the
// type's <Device>.
#include <string>

#include "bo/cn/con_type_cont.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/installation_document.h"
#include "platform/com_error.h"
#include "platform/com_ptr.h"
#include "platform/combstr.h"
#include "platform/hresult.h"
#include "platform/xmldom.h"

namespace {

constexpr const char kConDescrSource[] = "bo/cn/bocncont";
// More than enough: StringFromGUID2 needs 39 characters, braces and terminator included.
constexpr int kGuidTextSize = 128;

// The attribute converted to vt; a missing attribute or a value that does not convert throws
// the conversion's COM error.
VARIANT attributeAs(IXMLDOMElement* element, const char* name, VARTYPE vt) {
  VARIANT raw;
  VariantInit(&raw);
  // A missing attribute gives S_FALSE and a VT_NULL value, which passes this check; the conversion
  // below is what refuses it.
  HRESULT hr = element->getAttribute(CComBSTR(name), &raw);
  if (FAILED(hr)) _com_issue_error(hr);
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, &raw, 0, vt);
  // Freed before the result is tested, so the throw below does not leak the value.
  VariantClear(&raw);
  if (FAILED(hr)) _com_issue_error(hr);
  // The caller owns the result. Only VT_BSTR, among the types asked for here, holds memory to
  // release.
  return converted;
}

std::string textOf(IXMLDOMElement* element, const char* name) {
  VARIANT value = attributeAs(element, name, VT_BSTR);
  const _bstr_t text(value.bstrVal, false);  // takes the BSTR
  const char* chars = text;
  return chars != nullptr ? chars : "";
}

bool truthOf(IXMLDOMElement* element, const char* name) {
  // Compared with VARIANT_FALSE because true is -1 in a VARIANT_BOOL, not 1.
  return attributeAs(element, name, VT_BOOL).boolVal != VARIANT_FALSE;
}

// One <Connector>: 0, or kConTableInternal for an interface that is no GUID.
DWORD readConnector(TraceCtx& ctx, IXMLDOMElement* element, CBoConProps& props) {
  props.name = textOf(element, "Name").c_str();
  props.interfaceId = static_cast<USHORT>(attributeAs(element, "Id", VT_I2).iVal);
  const std::string guidText = textOf(element, "Interface");
  // Starts as a failure so that an exception in the conversion ends in the same refusal as a bad
  // text.
  HRESULT hr = E_FAIL;
  try {
    hr = CLSIDFromString(_bstr_t(guidText.c_str()), &props.interfaceGuid);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling CLSIDFromString(_bstr_t(strIfGuid), &guidType)");
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling CLSIDFromString(_bstr_t(strIfGuid), &guidType) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
    // Name and id are already set in props at this point; the caller drops the whole value on a
    // nonzero code.
    return kConTableInternal;
  }
  props.incoming = truthOf(element, "Incoming");
  props.outgoing = truthOf(element, "Outgoing");
  props.remote = truthOf(element, "Remote");
  props.multipoint = truthOf(element, "Multipoint");
  props.required = truthOf(element, "Required");
  props.exclusiveGroup = attributeAs(element, "ExclusiveGroup", VT_I4).lVal;
  props.majorVersion = static_cast<USHORT>(attributeAs(element, "Major", VT_I2).iVal);
  props.minorVersion = static_cast<USHORT>(attributeAs(element, "Minor", VT_I2).iVal);
  return 0;
}

// The installation document of the host object: 0 or a code.
DWORD installationDocument(TraceCtx& ctx, IUnknown* hostObject, CComPtr<IXMLDOMDocument2>& document) {
  // A null host object or one without the interface leaves this null, and the call below then
  // reports E_NOINTERFACE through hostCall like any other failure.
  CComQIPtr<IMC_InternalInstClassification> classification(hostObject);
  CComPtr<IUnknown> unknown;
  DWORD ret = 0;
  if (const DWORD code =
          hostCall(ctx, __LINE__, "spIntInstClassification->getInstallationDocument(&spIUnknown, &dwRet)", ret, [&] {
            return classification ? classification->getInstallationDocument(&unknown, &ret) : E_NOINTERFACE;
          });
      code != 0)
    return code;
  document = CComQIPtr<IXMLDOMDocument2>(unknown);
  // The host can report success and still give nothing that is an XML document; that case gets the
  // internal code.
  return document ? 0 : kConTableInternal;
}

// The type's <Device>, or null.
CComPtr<IXMLDOMNode> deviceOf(TraceCtx& ctx, IXMLDOMDocument2* document, const GUID& typeId) {
  OLECHAR guidText[kGuidTextSize] = {};
  if (StringFromGUID2(typeId, guidText, kGuidTextSize) == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "failed to call StringFromGUID2");
    return nullptr;
  }
  // The query picks the Device that has an ESType child whose ESID equals the GUID text. XPath
  // compares strings exactly, so the document must spell it as StringFromGUID2 does: in braces,
  // with upper-case hex digits.
  CComBSTR query("//Device[ESType/@ESID='");
  query.Append(guidText);
  query.Append("']");
  CComPtr<IXMLDOMNode> device;
  // Finding nothing is S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK.
  if (document->selectSingleNode(query, &device) != S_OK) return nullptr;
  return device;
}

}  // namespace

// Fetches the document, finds the type's device in it and adds its connectors one by one in
// document order. Nothing is rolled back: connectors added before a failure stay in the table.
DWORD CBoConTypeCont::initFromTypeDescr(const GUID& typeId, IUnknown* hostObject) {
  TraceCtx ctx(kConDescrSource, "CBoConTypeCont::initFromTypeDescr");
  CComPtr<IXMLDOMDocument2> document;
  if (const DWORD code = installationDocument(ctx, hostObject, document); code != 0) return code;
  CComPtr<IXMLDOMNode> device = deviceOf(ctx, document, typeId);
  CComPtr<IXMLDOMNodeList> list;
  // A device without connectors gives S_OK and an empty list, so the loop does not run and the
  // result is 0.
  if (!device || device->selectNodes(CComBSTR("Connectors/Connector"), &list) != S_OK) return kConTableInternal;
  // The node must be released before each further nextNode, because the call overwrites the
  // pointer without releasing what it held.
  for (CComPtr<IXMLDOMNode> node; list->nextNode(&node) == S_OK; node.Release()) {
    CComQIPtr<IXMLDOMElement> element(node);
    if (!element) break;
    // A fresh value for each element, so nothing carries over from the previous connector.
    CBoConProps props;
    if (const DWORD code = readConnector(ctx, element, props); code != 0) return code;
    // With ids 1, 2, 2 the third element is refused and the call ends with kConTableInternal, the
    // first two entries kept.
    if (!addConnector(props)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error adding connector");
      return kConTableInternal;
    }
  }
  return 0;
}
