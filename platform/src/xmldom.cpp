// The XML DOM stand-in on pugixml: one shared parsed document, nodes that keep it alive.
#include "platform/xmldom.h"

#include <memory>
#include <new>
#include <string>

#include <pugixml.hpp>

#include "platform/hresult.h"
#include "storage_internal.h"

namespace {

using platform::storage::toUtf16;
using platform::storage::toUtf8;
using platform::storage::UnknownImpl;

using SharedDocument = std::shared_ptr<pugi::xml_document>;

std::string utf8Of(BSTR text) {
  std::string out;
  // A BSTR carries its length, so the text is not searched for a terminator. A null BSTR is a
  // valid empty string and gives an empty result.
  if (text != nullptr) toUtf8(std::u16string(text, SysStringLen(text)), &out);
  return out;
}

// The selection of an expression below node: false when the expression does not parse.
bool selectBelow(const pugi::xml_node& node, BSTR query, pugi::xpath_node_set& result) {
  try {
    // Compiling a malformed expression throws; the exception is turned into false here, so that
    // callers can answer E_FAIL.
    result = node.select_nodes(utf8Of(query).c_str());
    return true;
  } catch (const pugi::xpath_exception&) {
    return false;
  }
}

// Declared early because NodeBase calls it, while its definition needs the classes derived from
// NodeBase.
HRESULT makeNode(const SharedDocument& doc, const pugi::xml_node& node, IXMLDOMNode** out);

// A node of a document; answers IXMLDOMElement for elements (the document: IXMLDOMDocument2).
template <class Interface, class... Also>
class NodeBase : public UnknownImpl<Interface, Also...> {
 public:
  // An xml_node is only a handle into the tree that the document owns. Holding the document next
  // to it keeps the node valid after the caller has released the document object.
  NodeBase(SharedDocument doc, pugi::xml_node node) : m_doc(std::move(doc)), m_node(node) {}

  STDMETHODIMP selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) override {
    if (resultNode == nullptr) return E_POINTER;
    *resultNode = nullptr;
    pugi::xpath_node_set found;
    if (!selectBelow(m_node, queryString, found)) return E_FAIL;
    // An expression can also select an attribute, for which node() is empty; that counts as
    // nothing found.
    if (found.empty() || !found.first().node()) return S_FALSE;
    return makeNode(m_doc, found.first().node(), resultNode);
  }
  // Defined after NodeList, because creating one needs the complete class.
  STDMETHODIMP selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) override;

 protected:
  SharedDocument m_doc;
  pugi::xml_node m_node;
};

class Element final : public NodeBase<IXMLDOMElement, IXMLDOMNode> {
 public:
  using NodeBase::NodeBase;
  // A missing attribute gives VT_NULL with S_FALSE, while one that is present but empty gives a
  // VT_BSTR with S_OK.
  STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    const pugi::xml_attribute attribute = m_node.attribute(utf8Of(name).c_str());
    if (!attribute) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    std::u16string text;
    if (!toUtf16(attribute.value(), &text)) return E_FAIL;
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value->bstrVal == nullptr) return E_OUTOFMEMORY;
    // The type is set only once the string exists, so on failure the caller still holds an empty
    // VARIANT that can be cleared.
    value->vt = VT_BSTR;
    return S_OK;
  }
};

class Node final : public NodeBase<IXMLDOMNode> {
 public:
  using NodeBase::NodeBase;
};

// A forward-only cursor over a selection. It holds the document because the selected nodes point
// into its tree.
class NodeList final : public UnknownImpl<IXMLDOMNodeList> {
 public:
  NodeList(SharedDocument doc, pugi::xpath_node_set nodes) : m_doc(std::move(doc)), m_nodes(std::move(nodes)) {}
  STDMETHODIMP nextNode(IXMLDOMNode** nextItem) override {
    if (nextItem == nullptr) return E_POINTER;
    *nextItem = nullptr;
    while (m_next < m_nodes.size() && !m_nodes[m_next].node()) ++m_next;  // attributes are no nodes here
    // m_next stays at the end, so further calls keep answering S_FALSE with a null item.
    if (m_next == m_nodes.size()) return S_FALSE;
    return makeNode(m_doc, m_nodes[m_next++].node(), nextItem);
  }

 private:
  SharedDocument m_doc;
  pugi::xpath_node_set m_nodes;
  size_t m_next = 0;
};

template <class Interface, class... Also>
STDMETHODIMP NodeBase<Interface, Also...>::selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) {
  if (resultList == nullptr) return E_POINTER;
  *resultList = nullptr;
  pugi::xpath_node_set found;
  // An empty selection is still a success: the caller gets a list whose first nextNode answers
  // S_FALSE. selectSingleNode reports the same case itself.
  if (!selectBelow(m_node, queryString, found)) return E_FAIL;
  *resultList = new (std::nothrow) NodeList(m_doc, std::move(found));
  return *resultList != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Only elements get the class with getAttribute; text, comments and other kinds become plain
// nodes.
HRESULT makeNode(const SharedDocument& doc, const pugi::xml_node& node, IXMLDOMNode** out) {
  if (node.type() == pugi::node_element) {
    *out = new (std::nothrow) Element(doc, node);
  } else {
    *out = new (std::nothrow) Node(doc, node);
  }
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

class Document final : public NodeBase<IXMLDOMDocument2, IXMLDOMNode> {
 public:
  // An xml_document is itself the root node of its tree, so it serves as the node that selections
  // start from.
  explicit Document(SharedDocument doc) : NodeBase(doc, *doc) {}
  STDMETHODIMP loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override {
    if (isSuccessful == nullptr) return E_POINTER;
    const bool parsed = static_cast<bool>(m_doc->load_string(utf8Of(xml).c_str()));
    // pugixml can keep the part it read before the error; the reset drops it, so later selections
    // do not see half a document.
    if (!parsed) m_doc->reset();
    *isSuccessful = parsed ? VARIANT_TRUE : VARIANT_FALSE;
    // Malformed XML is no failure code: the caller gets S_FALSE together with VARIANT_FALSE.
    return parsed ? S_OK : S_FALSE;
  }
};

}  // namespace

HRESULT CreateXMLDOMDocument(IXMLDOMDocument2** ppDoc) {
  if (ppDoc == nullptr) return E_POINTER;
  *ppDoc = nullptr;
  // Both allocations throw when memory runs out, and this one handler turns either into
  // E_OUTOFMEMORY.
  try {
    *ppDoc = new Document(std::make_shared<pugi::xml_document>());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
