// The XML DOM stand-in: loading, XPath selection with its "none" and "bad expression" answers,
// walking a node list to its end, attributes of elements, and nodes outliving their document.
#include "platform/xmldom.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/combstr.h"

namespace {

// Uses EXPECT throughout, since a fatal assertion cannot stand in a function that returns a value;
// after a failure the caller still runs on with the document.
CComPtr<IXMLDOMDocument2> load(const char* xml) {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CreateXMLDOMDocument(&doc), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(CComBSTR(xml), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

std::u16string attribute(IXMLDOMNode* node, const char* name) {
  CComQIPtr<IXMLDOMElement> element(node);
  EXPECT_NE(element, nullptr);
  VARIANT value;
  EXPECT_EQ(element->getAttribute(CComBSTR(name), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  // The text is copied by its stored length before VariantClear frees the string, so the result
  // does not depend on the VARIANT.
  std::u16string text(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

TEST(XmlDom, SelectsWithXPathAndWalksTheListToItsEnd) {
  CComPtr<IXMLDOMDocument2> doc = load("<r><d id='a'><c n='1'/><c n='2'/></d><d id='b'><c n='3'/></d></r>");
  CComPtr<IXMLDOMNode> d;
  ASSERT_EQ(doc->selectSingleNode(CComBSTR("//d[@id='b']"), &d), S_OK);
  EXPECT_EQ(attribute(d, "id"), u"b");
  CComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(d->selectNodes(CComBSTR("c"), &list), S_OK);  // relative to the node
  CComPtr<IXMLDOMNode> c;
  ASSERT_EQ(list->nextNode(&c), S_OK);
  EXPECT_EQ(attribute(c, "n"), u"3");
  // Empties the pointer, so that the null check below sees what nextNode leaves at the end of the
  // list and not the previous node.
  c.Release();
  EXPECT_EQ(list->nextNode(&c), S_FALSE);
  EXPECT_EQ(c, nullptr);

  CComPtr<IXMLDOMNode> none;
  // No match is S_FALSE, which SUCCEEDED() accepts, so callers must test for S_OK or the pointer.
  // A malformed expression is a real failure code.
  EXPECT_EQ(doc->selectSingleNode(CComBSTR("//d[@id='z']"), &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(doc->selectSingleNode(CComBSTR("//d[@id="), &none), E_FAIL);
}

TEST(XmlDom, AMissingAttributeIsNullAndOnlyElementsAnswerAsElements) {
  CComPtr<IXMLDOMDocument2> doc = load("<r a='1'>text</r>");
  CComPtr<IXMLDOMNode> r;
  ASSERT_EQ(doc->selectSingleNode(CComBSTR("/r"), &r), S_OK);
  CComQIPtr<IXMLDOMElement> element(r);
  ASSERT_NE(element, nullptr);
  VARIANT value;
  // S_FALSE together with VT_NULL marks a missing attribute; a present one gives S_OK and VT_BSTR,
  // as attribute() expects.
  EXPECT_EQ(element->getAttribute(CComBSTR("b"), &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_NULL);
  CComPtr<IXMLDOMNode> text;
  ASSERT_EQ(doc->selectSingleNode(CComBSTR("/r/text()"), &text), S_OK);
  // The querying pointer stays null when the object lacks the interface, here for a text node and
  // for the document itself.
  EXPECT_EQ(CComQIPtr<IXMLDOMElement>(text), nullptr);
  EXPECT_EQ(CComQIPtr<IXMLDOMElement>(doc), nullptr);
}

TEST(XmlDom, NodesKeepTheirDocumentAndBadTextLeavesAnEmptyOne) {
  CComPtr<IXMLDOMNode> kept;
  {
    // This is the test's only reference to the document and it ends with the block. The node must
    // keep the parsed tree alive, or the attribute read after it would use freed memory.
    CComPtr<IXMLDOMDocument2> doc = load("<r><d id='x'/></r>");
    ASSERT_EQ(doc->selectSingleNode(CComBSTR("/r/d"), &kept), S_OK);
  }
  EXPECT_EQ(attribute(kept, "id"), u"x");

  CComPtr<IXMLDOMDocument2> bad;
  ASSERT_EQ(CreateXMLDOMDocument(&bad), S_OK);
  // Starts as true, so the false checked below must be written by loadXML.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(bad->loadXML(CComBSTR("<r><unclosed></r>"), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  CComPtr<IXMLDOMNode> none;
  // After the failed load the document still takes queries: nothing matches, so the answer is
  // S_FALSE and not E_FAIL.
  EXPECT_EQ(bad->selectSingleNode(CComBSTR("//*"), &none), S_FALSE);
}

}  // namespace
