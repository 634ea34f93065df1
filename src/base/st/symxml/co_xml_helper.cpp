#include "base/st/symxml/co_xml_helper.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/progress/progress_helper.h"
#include "base/st/symxml/symxml_text.h"
#include "co/trace/trace.h"
#include "platform/crt.h"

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

// The whole file into `bytes`: 0, or kLoadFailed after reporting why. The open never waits
// (a pipe's writer may never come) and anything but a plain file is refused before a byte of
// it is read; a file past the cap is refused before it is read too.
DWORD readDocument(const String& path, CmMessageHandler* handler, std::vector<char>& bytes) {
  const UniqueCrtFile file(_open(symxml_text::openablePath(path).chars(), _O_RDONLY | _O_BINARY, 0));
  struct _stat st {};
  const bool opened = file.valid();
  if (!opened || _fstat(file.get(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    if (opened && errno == EOVERFLOW) {
      reportParseError(handler, path, 0, kTooLargeReason);
    } else {
      TraceCtx ctx(__FILE__, "CCoXMLHelper::loadXMLAsync");
      traceAt(ctx, TRACE_ERROR, __LINE__, "load of XML document failed");
      reportParseError(handler, path, 0, "The system cannot locate the object specified.");
    }
    return CCoXMLHelper::kLoadFailed;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > CCoXMLHelper::kMaxDocumentBytes) {
    reportParseError(handler, path, 0, kTooLargeReason);
    return CCoXMLHelper::kLoadFailed;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const int n = _read(file.get(), bytes.data() + filled, static_cast<unsigned>(bytes.size() - filled));
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return 0;
}

}  // namespace

std::unique_ptr<pugi::xml_document> CCoXMLHelper::getXMLDOMDocument() { return std::make_unique<pugi::xml_document>(); }

DWORD CCoXMLHelper::loadXMLAsync(pugi::xml_document& doc, IMC_ProcessProgress* progress, const String& path,
                                 CmMessageHandler* handler, USHORT start, USHORT end) {
  doc.reset();
  std::vector<char> bytes;
  if (const DWORD read = readDocument(path, handler, bytes)) return read;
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
