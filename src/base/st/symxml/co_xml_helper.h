// CCoXMLHelper: reading an XML file into a document (pugixml stands in for the DOM of the
// original system). The load reports progress to the caller and a parse error as message
// 6036 through the message handler; a document that failed to parse holds no element, which
// is how callers see the failure.
//
// Threads: static operations; a document belongs to its caller's thread.
#pragma once

#include <memory>

#include <pugixml.hpp>

#include "base/str/string.h"
#include "hostif/process_progress.h"
#include "platform/types.h"

class CmMessageHandler;

class CCoXMLHelper {
 public:
  // Message of a parse error: 1 the file, 2 the line number, 3 the reason.
  static constexpr DWORD kMsgParseError = 6036;
  // The load did not succeed.
  static constexpr DWORD kLoadFailed = 0xBE0B000D;
  // Attribute lookup: absent.
  static constexpr DWORD kAttributeAbsent = 11;
  // The largest file a load reads: a document takes about twenty times its size in memory.
  static constexpr size_t kMaxDocumentBytes = 8u << 20;
  // The node names a comment answers, as the DOM names it.
  static constexpr char kCommentName[] = "#comment";

  static std::unique_ptr<pugi::xml_document> getXMLDOMDocument();
  // Loads the file, keeping comments; progress from `start` to `end` in four states. 0, or
  // kLoadFailed when the file could not be read or is larger than kMaxDocumentBytes (message
  // 6036 with line 0, the document left empty); a parse error gives message 6036 too.
  static DWORD loadXMLAsync(pugi::xml_document& doc, IMC_ProcessProgress* progress, const String& path,
                            CmMessageHandler* handler, USHORT start, USHORT end);
  // 0 with the value in `out`, kAttributeAbsent with `out` unchanged.
  static DWORD getAttributeValue(const pugi::xml_node& node, const char* name, String& out);
  // The node's name; "#comment" for a comment.
  static String nodeName(const pugi::xml_node& node);
};
