#include "base/st/symxml/co_xml_helper.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/progress/progress_helper.h"
#include "base/st/symxml/symxml_text.h"
#include "co/trace/trace.h"

namespace {

// The document's ready states; the last one is "completed".
constexpr SHORT kReadyStates = 4;

// The reason message 6036 gives for a file past the cap.
constexpr char kTooLargeReason[] = "the file is larger than 8 MiB, the most an XML file may take";

// Comments stay in the tree: they count among the children that callers walk.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments;

// The line (from 1) of a byte offset in the file, after the XML end-of-line rules.
int lineOf(const std::vector<char>& bytes, ptrdiff_t offset) {
  const auto end = bytes.begin() + std::clamp<ptrdiff_t>(offset, 0, static_cast<ptrdiff_t>(bytes.size()));
  int line = 1;
  for (auto it = bytes.begin(); it != end; ++it) {
    if (*it == '\n') ++line;
    if (*it == '\r' && (it + 1 == end || *(it + 1) != '\n')) ++line;
  }
  return line;
}

void reportParseError(CmMessageHandler* handler, const String& path, int line, const char* reason) {
  TraceCtx ctx(__FILE__, "CCoXMLHelper::loadXMLAsync");
  if (handler == nullptr) return;
  CmMsgParam p[3];
  p[0].setText(path.chars());
  p[1].setInt(line);
  p[2].setText(reason);
  handler->outputMsg(CCoXMLHelper::kMsgParseError, &p[0], &p[1], &p[2]);
  WString text;
  handler->formatMsg(text, CCoXMLHelper::kMsgParseError, &p[0], &p[1], &p[2]);
  traceAt(ctx, TRACE_ERROR, __LINE__, "load of XML document %s failed at line %d: %s", path.chars(), line, reason);
}

}  // namespace

std::unique_ptr<pugi::xml_document> CCoXMLHelper::getXMLDOMDocument() { return std::make_unique<pugi::xml_document>(); }

DWORD CCoXMLHelper::loadXMLAsync(pugi::xml_document& doc, IMC_ProcessProgress* progress, const String& path,
                                 CmMessageHandler* handler, USHORT start, USHORT end) {
  doc.reset();
  std::ifstream in(symxml_text::openablePath(path).chars(), std::ios::binary);
  if (!in) {
    TraceCtx ctx(__FILE__, "CCoXMLHelper::loadXMLAsync");
    traceAt(ctx, TRACE_ERROR, __LINE__, "load of XML document failed");
    reportParseError(handler, path, 0, "The system cannot locate the object specified.");
    return kLoadFailed;
  }
  // A file past the cap is refused before anything of it is read.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxDocumentBytes) {
    reportParseError(handler, path, 0, kTooLargeReason);
    return kLoadFailed;
  }
  std::vector<char> bytes(static_cast<size_t>(size));
  in.read(bytes.data(), size);
  bytes.resize(static_cast<size_t>(in.gcount()));
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions);
  // The parse runs at once: the document goes straight to its completed state.
  const int step = (static_cast<int>(end) - static_cast<int>(start)) / kReadyStates;
  if (progress != nullptr) processProgress(progress, static_cast<SHORT>(kReadyStates * step));
  if (!parsed) {
    reportParseError(handler, path, lineOf(bytes, parsed.offset), parsed.description());
    doc.reset();  // a failed document has no element, as callers expect
  }
  return 0;
}

DWORD CCoXMLHelper::getAttributeValue(const pugi::xml_node& node, const char* name, String& out) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return kAttributeAbsent;
  out = attribute.value();
  return 0;
}

String CCoXMLHelper::nodeName(const pugi::xml_node& node) {
  if (node.type() == pugi::node_comment) return String(kCommentName);
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return String("#text");
  return String(node.name());
}
