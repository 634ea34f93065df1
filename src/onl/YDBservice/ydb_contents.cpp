/*
 * Owns the container, the stream over it and the transport of an accessor, and frames the data
 * sections inside the container. When writing, SetDataSectionHdr puts down a header with length 0
 * and remembers where it stands; CloseDataSection fills the length in once the data is written.
 * When reading, GetDataSectionHdr searches forward for a section id, while GetNextDataSectionHdr
 * and SkipData let a caller walk section by section. The two directions share the wanted id, the
 * section counter and the remembered positions, so calls have to follow the order of the data.
 */
#include "onl/YDBservice/ydb_contents.h"

#include <algorithm>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_file_service.h"
#include "onl/YDBservice/ydb_service.h"

namespace {

// Header mode of the files that initYDB begins.
constexpr DWORD kNewFileMode = 2;

// Events of a section search.
enum SearchEvent { kFound = 1, kPastEnd = 2, kSeekFailed = 3, kStreamFailed = 4, kEndSection = 5 };

// The ids at which a search for kYdbAnyKnownSection stops. Such a search passes over an id not
// listed here, unless it equals the id wanted last.
constexpr WORD kKnownSectionIds[] = {
    0xC101, 0xC201, 0xC501, 0x0C00, 0xC701, 0xC801, 0xC200, 0xC800, 0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600,
    0x0700, 0x0800, 0x0900, 0x0A00, 0x0B00, 0xC401, 0xBB00, 0xBB01, 0xC0DE, 0xDADA, 0xC031, 0x1A3C, 0x1A02, 0xFC1D,
    0xBACC, 0x17BE, 0x0B01, 0x0B11, 0x0B7D, 0xE402, 0xEEEE, 0x0401, 0x0402, 0x0501, 0xC600, 0xCE00,
};

}  // namespace

YDB_Contents::YDB_Contents() = default;

YDB_Contents::YDB_Contents(IUnknown* host) {
  // The host's interfaces choose the transport, with the online one tried first. A host with
  // neither, or a null host, leaves the transport null, which users of transport() must check.
  CComQIPtr<IJ6Online> online(host);
  CComQIPtr<IJ6YDBinFile> file(host);
  if (online)
    m_transport = std::make_unique<YDBservice>(host);
  else if (file)
    m_transport = std::make_unique<YDBFileService>(host);
}

YDB_Contents::YDB_Contents(const String& folder, DWORD mediumKind)
    : m_transport(std::make_unique<YDBFileService>(folder, mediumKind)) {}

YDB_Contents::~YDB_Contents() {
  // An exception that leaves a destructor ends the program, so one raised while the stream is torn
  // down is caught and traced here.
  try {
    m_stream.reset();
  } catch (...) {
    TraceCtx ctx(__FILE__, "YDB_Contents::~YDB_Contents");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

// Uses the given object if it offers IJ6YDB; null or any other object leads to a newly created
// container. The accessor's stream is replaced in either case, so references to the former one
// become invalid.
bool YDB_Contents::attachYDB(IUnknown* container) {
  CComQIPtr<IJ6YDB> given(container);
  if (!given) {
    m_created.Release();
    if (FAILED(m_created.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL))) return false;
    given = m_created;
  }
  m_pYDB = given;
  m_stream = std::make_unique<Gen_ExStream>(m_pYDB);
  return m_stream->good();
}

bool YDB_Contents::initYDB(BYTE type, IUnknown* container) {
  return initYDBEx(type, static_cast<WORD>(m_pathMode), 0, 0, kNewFileMode, container);
}

bool YDB_Contents::initYDBEx(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, IUnknown* container) {
  if (!attachYDB(container)) return false;
  // Starts at 1 so that a call which succeeds without setting it still counts as failed; success
  // needs both the HRESULT and a 0 here.
  DWORD ret = 1;
  return SUCCEEDED(m_pYDB->initHeader(type, word, zero1, zero2, mode, &ret)) && ret == 0;
}

// Leaves the section open: the caller writes its data next and then calls CloseDataSection.
bool YDB_Contents::createYDB(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, WORD sectionId,
                             IUnknown* container) {
  if (!initYDBEx(type, word, zero1, zero2, mode, container)) return false;
  SetDataSectionHdr(sectionId);
  return true;
}

void YDB_Contents::releaseYDB() {
  // The stream goes first because it works on the container released next.
  m_stream.reset();
  m_pYDB.Release();
}

void YDB_Contents::SetDataSectionHdr(WORD id, IUnknown* container, Gen_ExStream* stream, WORD value) {
  if (container != nullptr && stream == nullptr) attachYDB(container);
  Gen_ExStream* out = stream != nullptr ? stream : m_stream.get();
  if (!m_pYDB || out == nullptr) return;
  ++m_sections;
  // Id and value take two bytes each, so the length lies four bytes into the header: a header at
  // 20 has its length at 24 and its data from 28.
  m_lengthField = out->tell() + 4;
  *out << Ydb_SectionHeader{id, value, 0};
  m_writeDataStart = out->tell();
  // Drops the bookkeeping of earlier reads, so the next GetDataSectionHdr does not compare this
  // position with an old section's length. The id becomes the wanted one.
  m_expectedLength = 0;
  m_readDataStart = 0;
  m_wantedId = id;
}

bool YDB_Contents::CloseDataSection(IUnknown* container) {
  CComQIPtr<IJ6YDB> target(container != nullptr ? container : static_cast<IUnknown*>(m_pYDB));
  if (!target) return false;
  Gen_ExStream patch(target);
  const DWORD end = patch.tell();
  if (FAILED(target->Seek(static_cast<LONG>(m_lengthField), YDB_SEEK_SET, nullptr))) return false;
  // With data from 28 up to 60 this stores 32. Only the section begun last can be closed, as one
  // length position is kept; the seek below returns to the end so that writing can continue.
  patch << static_cast<ULONG>(end - m_writeDataStart);
  patch.flush();
  return SUCCEEDED(target->Seek(static_cast<LONG>(end), YDB_SEEK_SET, nullptr));
}

// Reads one header and, while its id is not the wanted one, jumps over its data to the next.
// Returns the value field of the section found, not its id, and leaves the stream at its data. End
// section, end of data and stream errors give 0.
WORD YDB_Contents::GetDataSectionHdr(WORD wantedId, bool record, IUnknown*) {
  TraceCtx ctx(__FILE__, "YDB_Contents::GetDataSectionHdr");
  if (!m_pYDB || !m_stream) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid stream pointer set");
    return 0;
  }
  Gen_ExStream& in = *m_stream;
  if (wantedId != kYdbAnyKnownSection) m_wantedId = wantedId;
  const DWORD position = in.tell();
  // Compares the bytes consumed since the last recorded header with its length. A difference is
  // merely traced; the search goes on from the present position.
  if (m_expectedLength != 0 && m_expectedLength != position - m_readDataStart)
    traceAt(ctx, TRACE_NOTE, __LINE__, " YDB stream: possible stream error");
  in >> m_section;
  // Recording lets the next call make the check above; without it the earlier figures stay.
  if (record) {
    m_readDataStart = in.tell();
    m_expectedLength = m_section.length;
  }
  int event = m_section.id == kYdbEndSection ? kEndSection : kFound;
  if (!in.good()) event = kStreamFailed;
  // In a wildcard search a listed id becomes the wanted id, which ends the loop below at once.
  if (wantedId == kYdbAnyKnownSection && isKnownSectionId(m_section.id)) m_wantedId = m_section.id;
  while (m_section.id != m_wantedId && event == kFound) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "section-ID in YDB stream was : 0x%X", static_cast<unsigned>(m_section.id));
    // Added in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in a DWORD and pass the check
    // against the length.
    const unsigned long long target = 0ULL + in.tell() + m_section.length;
    if (target > in.getLength()) {
      event = kPastEnd;
      traceAt(ctx, TRACE_NOTE, __LINE__, "wrong position in YDB stream");
    } else if (FAILED(m_pYDB->Seek(static_cast<LONG>(target), YDB_SEEK_SET, nullptr))) {
      event = kSeekFailed;
      traceAt(ctx, TRACE_NOTE, __LINE__, "seek failed in YDB stream");
    } else {
      in >> m_section;
      traceAt(ctx, TRACE_NOTE, __LINE__, "section skipped in YDB stream");
      m_readDataStart = in.tell();
      if (record) m_expectedLength = m_section.length;
      if (wantedId == kYdbAnyKnownSection && isKnownSectionId(m_section.id)) m_wantedId = m_section.id;
      if (m_section.id == kYdbEndSection) event = kEndSection;
    }
    if (!in.good()) {
      event = kStreamFailed;
      traceAt(ctx, TRACE_NOTE, __LINE__, "YDB stream error ?");
    }
  }
  // Counts down once per call, however many sections were skipped, and stops at 0 so that the
  // counter cannot wrap.
  if (m_sections > 0) --m_sections;
  if (event == kFound) return m_section.value;
  traceAt(ctx, TRACE_NOTE, __LINE__, "skipping due to event %d", event);
  return 0;
}

bool YDB_Contents::GetNextDataSectionHdr(Ydb_SectionHeader& out, DWORD totalLength) {
  TraceCtx ctx(__FILE__, "YDB_Contents::GetNextDataSectionHdr");
  out = Ydb_SectionHeader{};
  if (!m_stream || !m_pYDB) return false;
  DWORD position = 0;
  const HRESULT hr = m_pYDB->Tell(&position);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pYDB->Tell(&nCurrentPos) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), "");
    m_stream->setBad();
    return false;
  }
  if (position > totalLength)
    traceAt(ctx, TRACE_ERROR, __LINE__, "GetNextDataSectionHdr() nCurrentPos (%d) > ydbLength (%d)",
            static_cast<int>(position), static_cast<int>(totalLength));
  // Fewer bytes than a header needs is the normal end of a walk: false, with the stream still
  // good. Failures of Tell mark the stream bad, so a caller can tell the two apart.
  if (static_cast<DWORD>(totalLength - position) >= Ydb_SectionHeader::kSize) {
    Ydb_SectionHeader header;
    *m_stream >> header;
    if (!m_stream->good()) return false;
    out = header;
    return true;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "no more data section (-header) seems to follow");
  return false;
}

bool YDB_Contents::SkipData(DWORD dataLength, DWORD totalLength) {
  TraceCtx ctx(__FILE__, "YDB_Contents::SkipData");
  if (!m_stream || !m_pYDB) return false;
  DWORD position = 0;
  HRESULT hr = m_pYDB->Tell(&position);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pYDB->Tell(&nCurrentPos) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), "");
    m_stream->setBad();
    return false;
  }
  // Comparing with the remaining bytes avoids a sum that could overflow. With total 100 and
  // position 90, skipping 10 lands exactly on the end, and skipping 12 fails and marks the stream
  // bad.
  if (static_cast<DWORD>(totalLength - position) < dataLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "skipping size exceeds YDB lenght");
    m_stream->setBad();
    return false;
  }
  hr = m_pYDB->Seek(static_cast<LONG>(dataLength), YDB_SEEK_CUR, &position);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_pYDB->Seek(dataLength, YDB_SEEK_CUR, &nCurrentPos) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), "");
    m_stream->setBad();
    return false;
  }
  return true;
}

WORD YDB_Contents::readNextSectionHdr(bool force) {
  if (!m_pYDB && !m_stream) return 0;
  // Unforced, a header is read only while the counter is above 0, and each read takes one off. A
  // forced read ignores the counter and leaves it unchanged.
  if (m_sections > 0) {
    if (!force) --m_sections;
  } else if (!force) {
    return 0;
  }
  if (!m_stream) return 0;
  *m_stream >> m_section;
  return m_section.value;
}

bool YDB_Contents::isKnownSectionId(WORD id) {
  return std::find(std::begin(kKnownSectionIds), std::end(kKnownSectionIds), id) != std::end(kKnownSectionIds);
}

bool YDB_Contents::setObjLogAddr(const CLogAddr& addr) {
  m_logAddr = addr;
  return true;
}

// Returns the former type so that a caller can switch it for a moment and restore it, as
// setTOSysHeader does.
BYTE YDB_Contents::setYDBType(BYTE type) {
  const BYTE previous = m_type;
  m_type = type;
  return previous;
}

DWORD YDB_Contents::getTransportError() const {
  if (!m_transport) return 0;
  const auto host = static_cast<DWORD>(m_transport->lastHostResult());
  // Keeps the low word and sets the high one to mark a host error: 0x80070005 becomes 0xFFFF0005.
  // A host error comes before the transport's own, which is returned for media other than online.
  if (host != 0) return host | 0xFFFF0000;
  return m_transport->GetMediumKind() == kMediumOnline ? 0 : m_transport->lastError();
}
