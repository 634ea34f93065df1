/*
 * Loads a table of message numbers and their text numbers from an AcX file. CmAcxMsgCont::init
 * connects a reader to a file system and two handlers and starts the parse; the reader's events
 * then drive the content handler. That handler builds a tree of tags, tracks the open compound in
 * m_current and m_currentId, and gathers one message at a time in m_msgId. At the message's end
 * tag it hands m_msgId to the container, whose add stores entries and whose find looks them up by
 * number.
 */
#include "base/cm/acx_msg_file.h"

#include <new>

#include "base/cm/acx_file_system.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {

enum MsgTag : std::uint32_t {
  TAG_ROOT = 0,
  TAG_COUNT_CONTAINER = 17,
  TAG_OFFSET = 69,
  TAG_FILE_TYPE1 = 2144,
  TAG_TEXT_CONTAINER = 2145,
  TAG_FILE_TYPE3 = 2208,
  TAG_FILE_TYPE5 = 2251,
  TAG_TEXT_NUMBER = 2401,
  TAG_2402 = 2402,
  TAG_FILE_TYPE2 = 2409,
  TAG_FILE_TYPE4 = 2411,
  TAG_COUNT = 2413,
  TAG_MSG_FILE = 2440,
  TAG_PARAM_MSGS = 2441,
  TAG_PARAM_MSG = 2442,
  TAG_2443 = 2443,
  TAG_SKIPPED = 2444,
  TAG_CONFIG_MSGS = 2451,
  TAG_CONFIG_MSG = 2452,
};

constexpr std::int16_t kMessageFileType = 6;

// The line comes from the caller, so the trace names the place of the event and not this helper.
// Formats without a placeholder get a value of 0.
void trace(int level, int line, const char* function, const char* format, unsigned value) {
  TraceCtx ctx(__FILE__, function);
  traceAt(ctx, level, line, format, value);
}

}  // namespace

// ---- CmAcxMsgId

void CmAcxMsgId::reset() {
  // A field whose tag is absent from the message keeps the value set here.
  offset = 0;
  tag2443 = 0;
  tag2402 = 0xFFFFFFFF;
  textNumber = 0xFFFFFFFF;
}

// The data code is checked before anything is stored, so a mismatch leaves the fields unchanged.
// NOT_HANDLED leaves the report to the caller, whereas BAD_DATA_CODE has already been traced here.
int CmAcxMsgId::handleData(std::uint32_t tagId, int dataCode, const CAcxValue& value) {
  int expected = 0;
  switch (tagId) {
    case TAG_OFFSET:
    case TAG_2443:
      expected = ACX_DATA_U8;
      break;
    case TAG_TEXT_NUMBER:
    case TAG_2402:
      expected = ACX_DATA_U32;
      break;
    default:
      return NOT_HANDLED;
  }
  if (dataCode != expected) {
    TraceCtx ctx(__FILE__, "CmAcxMsgId::handleData");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "ACX: invalid datatype");
    return BAD_DATA_CODE;
  }
  switch (tagId) {
    case TAG_OFFSET:
      offset = value.u8();
      break;
    case TAG_2443:
      tag2443 = value.u8();
      break;
    case TAG_TEXT_NUMBER:
      textNumber = value.u32();
      break;
    // Only TAG_2402 gets here, because the first switch has returned for all other tags.
    default:
      tag2402 = value.u32();
      break;
  }
  return HANDLED;
}

// ---- CmAcxMsgCont

DWORD CmAcxMsgCont::init(const char* fileName) {
  // Entries of an earlier load go first, even if this load then fails.
  m_entries.clear();
  CAcxReader reader;
  CAcxZFileSystem fileSystem;
  // A compressed file is thus expanded on disk when it is opened, before the reader sees its
  // content.
  fileSystem.enableUnpack();
  CmAcxMsgErrorHandler errorHandler;
  CmAcxMsgContentHandler contentHandler(this);
  // The content handler needs the reader to skip a tag or abort the parse. All these objects live
  // only for this call.
  contentHandler.setReader(&reader);
  reader.setFileSystem(&fileSystem);
  reader.setErrorHandler(&errorHandler);
  reader.setContentHandler(&contentHandler);
  if (!reader.parse(fileName)) {
    TraceCtx ctx(__FILE__, "CmAcxMsgCont::init");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "init text-rep with %s failed", fileName ? fileName : "");
    return 0xFFFF;
  }
  return 0;
}

DWORD CmAcxMsgCont::add(DWORD base, const CmAcxMsgId* id) {
  if (!id) return 0xFFFF;
  // The low 16 bits of the offset count as signed: 5 gives base + 5, and 0xFFFE would give base -
  // 2.
  const DWORD number = base + static_cast<DWORD>(static_cast<std::int32_t>(static_cast<std::int16_t>(id->offset)));
  // emplace does not overwrite: for a duplicate number the first entry stays and the call reports
  // failure.
  if (!m_entries.emplace(number, Entry{2, id->textNumber}).second) return 0xFFFF;
  return 0;
}

// The pointer refers into the table, so it must not be used after the next init, which clears the
// entries.
const CmAcxMsgCont::Entry* CmAcxMsgCont::find(DWORD number) const {
  const auto it = m_entries.find(number);
  return it == m_entries.end() ? nullptr : &it->second;
}

// ---- CmAcxMsgErrorHandler

void CmAcxMsgErrorHandler::warning(int code) {
  trace(TRACE_WARNING, __LINE__, "CmAcxMsgErrorHandler::warning", "ACX warning %i", static_cast<unsigned>(code));
}

void CmAcxMsgErrorHandler::error(int code) {
  trace(TRACE_ERROR, __LINE__, "CmAcxMsgErrorHandler::error", "ACX error %i", static_cast<unsigned>(code));
}

void CmAcxMsgErrorHandler::fatalError(int code) {
  trace(TRACE_ERROR, __LINE__, "CmAcxMsgErrorHandler::fatalError", "ACX fatalError %i", static_cast<unsigned>(code));
}

// ---- CmAcxMsgContentHandler

CmAcxMsgContentHandler::~CmAcxMsgContentHandler() {
  TraceCtx ctx(__FILE__, "CmAcxMsgContentHandler::~CmAcxMsgContentHandler");
  // The root owns the whole tree; m_current only points into it and needs no delete.
  guardCall(ctx, [&] { delete m_root; });
}

void CmAcxMsgContentHandler::startDocument(bool, std::uint16_t, std::uint8_t, std::uint8_t) {
  delete m_root;
  m_root = nullptr;
  m_current = nullptr;
  m_fileType = 0;
  // -1 stands for no open compound. m_msgId needs no reset here, as each message start does that.
  m_currentId = -1;
}

void CmAcxMsgContentHandler::startTag(const CAcxTagRecord& tag) {
  const char* const fn = "CmAcxMsgContentHandler::startTag";
  if (tag.type == ACX_TYPE_INT1 || tag.type == ACX_TYPE_INT2 || tag.type == ACX_TYPE_REAL) {
    // The node is added without a value, which handleData fills in later. It does not become
    // m_current, as data tags hold no children.
    if (m_current) m_current->pushBack(new CAcxDataTag(tag.id));
    return;
  }
  if (tag.type != ACX_TYPE_COMPOUND) {
    trace(TRACE_ERROR, __LINE__, fn, "bad ACX Tag", 0);
    return;
  }
  CAcxCompoundTag* node = new (std::nothrow) CAcxCompoundTag(tag.id);
  if (!node) {
    trace(TRACE_ERROR, __LINE__, fn, "out of memory", 0);
    return;
  }
  if (!m_root) {
    m_root = node;
  } else if (m_current) {
    m_current->pushBack(node);
  } else {
    // A second top-level compound: keep it in the tree so it is freed with it.
    m_root->pushBack(node);
  }
  m_current = node;

  switch (tag.id) {
    case TAG_FILE_TYPE1:
    case TAG_FILE_TYPE3:
    case TAG_FILE_TYPE5:
    case TAG_FILE_TYPE2:
    case TAG_FILE_TYPE4:
    case TAG_MSG_FILE:
      // Only type 6, set by TAG_MSG_FILE, lets handleData and endTag process messages; the other
      // types are merely recorded.
      m_fileType = static_cast<std::int16_t>(tag.id == TAG_FILE_TYPE1   ? 1
                                             : tag.id == TAG_FILE_TYPE3 ? 3
                                             : tag.id == TAG_FILE_TYPE5 ? 5
                                             : tag.id == TAG_FILE_TYPE2 ? 2
                                             : tag.id == TAG_FILE_TYPE4 ? 4
                                                                        : kMessageFileType);
      m_currentId = static_cast<std::int32_t>(tag.id);
      break;
    case TAG_PARAM_MSGS:
    case TAG_CONFIG_MSGS:
    case TAG_TEXT_CONTAINER:
      // The nesting is checked through m_currentId: 2440 must be open for 2441, and 2441 for 2442.
      // A tag out of place is traced and leaves m_currentId unchanged.
      if (m_currentId == TAG_MSG_FILE)
        m_currentId = static_cast<std::int32_t>(tag.id);
      else
        trace(TRACE_WARNING, __LINE__, fn, "unexpected tag %i", tag.id);
      break;
    case TAG_PARAM_MSG:
    case TAG_CONFIG_MSG:
      if ((tag.id == TAG_PARAM_MSG && m_currentId == TAG_PARAM_MSGS) ||
          (tag.id == TAG_CONFIG_MSG && m_currentId == TAG_CONFIG_MSGS)) {
        m_currentId = static_cast<std::int32_t>(tag.id);
        // Clears the fields of the previous message, which would otherwise show through where this
        // one lacks a tag.
        m_msgId.reset();
      } else {
        trace(TRACE_WARNING, __LINE__, fn, "unexpected tag %i", tag.id);
      }
      break;
    case TAG_SKIPPED:
      if (m_currentId == TAG_MSG_FILE && m_reader)
        m_reader->skipTag();
      else
        trace(TRACE_WARNING, __LINE__, fn, "unexpected tag %i", tag.id);
      break;
    case TAG_ROOT:
      break;
    default:
      trace(TRACE_WARNING, __LINE__, fn, "compound TagID %i not handled", tag.id);
      // Taking over the unknown id keeps data inside this compound from being stored in an
      // enclosing message.
      m_currentId = static_cast<std::int32_t>(tag.id);
      break;
  }
}

void CmAcxMsgContentHandler::handleData(int dataCode, const CAcxValue& value) {
  const char* const fn = "CmAcxMsgContentHandler::handleData";
  // The value belongs to the data tag that startTag appended last; if the last child is a compound
  // or there is none, the cast gives null.
  CAcxDataTag* data = m_current ? dynamic_cast<CAcxDataTag*>(m_current->lastChild()) : nullptr;
  if (!data) {
    trace(TRACE_ERROR, __LINE__, fn, "ACX: invalid data", 0);
    return;
  }
  data->setData(dataCode, value);
  if (m_fileType != kMessageFileType) {
    trace(TRACE_ERROR, __LINE__, fn, "unknown filetype", 0);
    return;
  }
  if (m_currentId == TAG_COUNT_CONTAINER || m_currentId == TAG_COUNT) return;
  // A wrong data code also returns here, since CmAcxMsgId has traced it; only an unknown tag
  // reaches the warning below.
  if ((m_currentId == TAG_PARAM_MSG || m_currentId == TAG_CONFIG_MSG) &&
      m_msgId.handleData(data->tagId(), dataCode, value) != CmAcxMsgId::NOT_HANDLED) {
    return;
  }
  trace(TRACE_WARNING, __LINE__, fn, "TagID %i not handled", data->tagId());
}

void CmAcxMsgContentHandler::moveUp() {
  CAcxCompoundTag* parent = m_current ? dynamic_cast<CAcxCompoundTag*>(m_current->parent()) : nullptr;
  m_current = parent;
  // The state is rebuilt from the parent's tag id, so no separate stack is needed: after 2442
  // closes, its parent 2441 is current again and the next message is accepted.
  m_currentId = parent ? static_cast<std::int32_t>(parent->tagId()) : -1;
}

void CmAcxMsgContentHandler::endTag(const CAcxTagRecord& tag) {
  const char* const fn = "CmAcxMsgContentHandler::endTag";
  // Data tags never became m_current, so moving up for them would leave the compound too early.
  if (tag.type != ACX_TYPE_COMPOUND) return;
  if (!m_current) {
    trace(TRACE_ERROR, __LINE__, fn, "no m_pLastCompoundTag", 0);
    return;
  }
  if (m_fileType != kMessageFileType) {
    trace(TRACE_ERROR, __LINE__, fn, "unknown filetype", 0);
    trace(TRACE_WARNING, __LINE__, fn, "TagID %i not handled", tag.id);
    moveUp();
    return;
  }
  // m_currentId must still describe the closing compound here, which is why moveUp comes last.
  switch (m_currentId) {
    case TAG_PARAM_MSG:
      if (m_container->processParamAcxMessageId(&m_msgId) != 0) {
        trace(TRACE_ERROR, __LINE__, fn, "processParamAcxMessageId failed", 0);
        // One message the container refuses ends the whole parse.
        if (m_reader) m_reader->abort();
      }
      break;
    case TAG_CONFIG_MSG:
      if (m_container->processConfigAcxMessageId(&m_msgId) != 0) {
        trace(TRACE_ERROR, __LINE__, fn, "processConfigAcxMessageId failed", 0);
        if (m_reader) m_reader->abort();
      }
      break;
    case TAG_ROOT:
    case TAG_TEXT_CONTAINER:
    case TAG_MSG_FILE:
    case TAG_PARAM_MSGS:
    case TAG_CONFIG_MSGS:
      break;
    default:
      trace(TRACE_WARNING, __LINE__, fn, "finished not handled TagID %i in UD-file", static_cast<unsigned>(m_currentId));
      break;
  }
  moveUp();
}

void CmAcxMsgContentHandler::endDocument() {
  // A compound still open at this point means that its end tag never moved m_current up.
  if (m_current) trace(TRACE_ERROR, __LINE__, "CmAcxMsgContentHandler::endDocument", "ACX: end with fatal error", 0);
}
