// The device double's debug services: variable read and write telegrams answered from the
// runtime database, the read jobs that telegrams register, start and stop, and the requests of
// the device's job limits (section 0xC601). A read is answered with service code 11 (every
// variable with its access result, address, data header and value), a write with code 83 (one
// access result per variable). Values travel in the device's byte order (big-endian).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/wintime.h"
#include "testhost/device.h"

namespace testhost {

namespace {

// A request opens with its two-byte section number. isDebugRequest accepts just these three, and
// the reply goes back under the section number of its request.
constexpr WORD kReadSection = 0xC101;
constexpr WORD kWriteSection = 0xC201;
constexpr WORD kLimitsSection = 0xC601;
// Limit requests: code 19 (the first two limits), code 17 with a selector (one limit each).
constexpr BYTE kLimitsCode17 = 17;
constexpr BYTE kLimitsCode19 = 19;
constexpr BYTE kLimitsSelectorThird = 10;
constexpr BYTE kLimitsSelectorFourth = 11;
constexpr BYTE kReplyRefused = 12;
constexpr WORD kTelegramWord = 1;
// Two bytes of section number, two of kTelegramWord and four of telegram length, the head that
// putSection writes.
constexpr size_t kSectionHead = 8;
constexpr BYTE kReplyRead = 11;
constexpr BYTE kReplyWrite = 83;
// The access result of a variable without an entry in m_failures; otherwise the entry's own code
// takes this place in the reply.
constexpr BYTE kAccessed = 255;
constexpr BYTE kCodeBlock = 10;
constexpr BYTE kCodeString = 11;
constexpr BYTE kCodeTwoWords = 12;
constexpr BYTE kAddrArea = 0;
constexpr BYTE kAddrUnit = 2;
constexpr BYTE kAddrTwoParts = 5;
// Trigger kinds without a name in DeviceTrigger (their words are read past), and the trigger
// flags: a block with two words follows (kind 2), condition variables follow.
constexpr BYTE kTriggerKindQS = 3;
constexpr BYTE kTriggerKindR = 4;
constexpr DWORD kTriggerFlagBlock = 0x1;
constexpr DWORD kTriggerFlagConditions = 0x2;
constexpr size_t kTriggerBlockSize = 16;
// Request codes of read jobs: a cyclic (or triggered) read, the start and the stop of a job;
// the request of a triggered write.
constexpr BYTE kCodeCyclicRead = 2;
constexpr BYTE kCodeTriggeredWrite = 1;
constexpr BYTE kCodeJobStart = 4;
constexpr BYTE kCodeJobStop = 6;
// Start requests with a condition: cyclic (code 9) and on changes of a cycle (code 60).
constexpr BYTE kCodeStartCyclic = 9;
constexpr BYTE kCodeStartChanges = 60;
// A bit of the flags byte, not a value to compare with: when it is set, four more bytes follow.
constexpr BYTE kConditionWithValue = 2;

// A cursor over the request's big-endian bytes; any read past the end makes it bad.
struct Cursor {
  // A reference, not a copy, so the request has to outlive the cursor.
  const std::vector<BYTE>& bytes;
  size_t at = 0;
  bool good = true;

  // The next n bytes as one number, for n up to 8; with more, the leading bytes would be shifted
  // out. Once the cursor is bad, each call returns 0 and moves nothing, so parsers can read
  // several fields in a row and test good once at the end. A width of 0 reads nothing and leaves
  // the cursor good.
  ULONGLONG number(size_t n) {
    // at never passes bytes.size(), so the subtraction cannot wrap, while at + n could for a huge
    // n taken from the request.
    if (!good || bytes.size() - at < n) {
      good = false;
      return 0;
    }
    ULONGLONG v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes[at++];
    return v;
  }
  std::vector<BYTE> raw(size_t n) {
    // The check precedes the allocation, so a large length field in a short request allocates
    // nothing.
    if (!good || bytes.size() - at < n) {
      good = false;
      return {};
    }
    std::vector<BYTE> out(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return out;
  }
};

// Appends the low n bytes of value, most significant first: put(out, 0x1234, 2) adds 0x12, then
// 0x34. The loop tests i before lowering it, so the unsigned counter ends cleanly at 0 and n = 0
// adds nothing.
void put(std::vector<BYTE>& out, ULONGLONG value, size_t n) {
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The byte width by data code, 0 to 9, in the order of kTransportOfCode below. Block, string and
// unknown codes give 0, which makes number and put handle no bytes for them.
DWORD scalarSize(BYTE code) {
  static constexpr BYTE kSizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  return code < sizeof kSizes ? kSizes[code] : 0;
}

// The width of a value that is no block or string.
DWORD valueWidth(BYTE code) { return code == kCodeTwoWords ? sizeof(ULONGLONG) : scalarSize(code); }

// One variable of a request: its address bytes as they came, the variable they name, its
// data header and, in a write, its value.
struct DebugVar {
  // Kept from the kind byte on, because a read reply repeats the address exactly as the request
  // gave it.
  std::vector<BYTE> address;
  DeviceVar var;
  BYTE code = 0;
  DWORD length = 0;  // block length or string capacity
  ULONGLONG scalar = 0;
  std::vector<BYTE> data;
};

// The trigger of a read or write request, by its kind; conditions: it carries condition
// variables (which the device does not take).
void readTrigger(Cursor& in, DeviceTrigger& t, bool& conditions) {
  t.option = static_cast<BYTE>(in.number(1));
  t.kind = static_cast<BYTE>(in.number(1));
  DWORD flags = 0;
  if (t.kind == DeviceTrigger::kCycle) {
    t.cycle = static_cast<DWORD>(in.number(4));
  } else if (t.kind == DeviceTrigger::kLocation) {
    const std::vector<BYTE> name = in.raw(static_cast<size_t>(in.number(4)));
    t.name.assign(name.begin(), name.end());
    t.p = static_cast<DWORD>(in.number(4));
    t.q = static_cast<DWORD>(in.number(4));
    t.s = static_cast<DWORD>(in.number(4));
    const DWORD ids = static_cast<DWORD>(in.number(4));
    // Testing good ends the loop at the first missing entry; otherwise a large count in a short
    // request would spin through billions of empty reads.
    for (DWORD i = 0; i < ids && in.good; ++i) in.number(8);
    flags = static_cast<DWORD>(in.number(4));
    if ((flags & kTriggerFlagBlock) != 0) in.raw(kTriggerBlockSize + 8);
  } else if (t.kind == kTriggerKindQS) {
    in.number(8);
  } else if (t.kind == kTriggerKindR) {
    in.number(4);
  } else if (t.kind == DeviceTrigger::kCondition) {
    t.q = static_cast<DWORD>(in.number(4));
    t.s = static_cast<DWORD>(in.number(4));
    flags = static_cast<DWORD>(in.number(4));
  }
  // flags stays 0 for kinds that carry no flags word, so they never report conditions.
  conditions = in.good && (flags & kTriggerFlagConditions) != 0;
}

// Each kind has its own length, and a wrong one would misplace the data header behind it. Kind 0
// takes 7 bytes (kind, 4 of address, 2 of number); kind 2 has 4 bytes of address, a 4-byte length
// and that many bytes; kind 5 has two 4-byte parts. For a kind above 5, no more than the kind byte
// is read and v.var keeps its defaults.
bool readAddress(Cursor& in, DebugVar& v) {
  const size_t start = in.at;
  const BYTE kind = static_cast<BYTE>(in.number(1));
  if (kind == kAddrArea) {
    v.var.address = static_cast<DWORD>(in.number(4));
    v.var.toNumber = static_cast<WORD>(in.number(2));
  } else if (kind == kAddrUnit) {
    v.var.address = static_cast<DWORD>(in.number(4));
    in.raw(static_cast<size_t>(in.number(4)));
  } else if (kind == kAddrTwoParts) {
    v.var.address = static_cast<DWORD>(in.number(4));
    in.number(4);
  } else if (kind < kAddrTwoParts) {
    // Kinds 1, 3 and 4 arrive here: kind 1 ends after these four bytes, and 3 and 4 have four more
    // that are read past.
    v.var.address = static_cast<DWORD>(in.number(4));
    if (kind > kAddrUnit) in.number(4);
  }
  if (in.good) v.address.assign(in.bytes.begin() + static_cast<std::ptrdiff_t>(start), in.bytes.begin() + static_cast<std::ptrdiff_t>(in.at));
  return in.good;
}

// Reads address, code and length field, and for a write the value too. A block's length takes two
// bytes and its data is exactly that long. A string has a capacity byte, then in a write a byte
// with its current length: capacity 80 holding "AB" comes as 11, 80, 2, 'A', 'B'.
bool readVar(Cursor& in, bool write, DebugVar& v) {
  if (!readAddress(in, v)) return false;
  v.code = static_cast<BYTE>(in.number(1));
  if (v.code == kCodeBlock) v.length = static_cast<DWORD>(in.number(2));
  if (v.code == kCodeString) v.length = static_cast<DWORD>(in.number(1));
  if (!write) return in.good;
  if (v.code == kCodeBlock) v.data = in.raw(v.length);
  else if (v.code == kCodeString) v.data = in.raw(static_cast<size_t>(in.number(1)));
  else v.scalar = in.number(valueWidth(v.code));
  // A write is refused for codes above 12, whose value width is unknown; a read takes them and
  // putReadValue answers with no value bytes.
  return in.good && (v.code <= kCodeTwoWords);
}

// The transport type (online address byte 1) of each debug-service data code, by code.
constexpr BYTE kTransportOfCode[] = {
    3,   // 0 SINT
    5,   // 1 INT
    7,   // 2 DINT
    50,  // 3 LINT
    2,   // 4 BYTE
    4,   // 5 WORD
    6,   // 6 DWORD
    49,  // 7 LWORD
    8,   // 8 REAL
    48,  // 9 LREAL
};
// One above the highest known code, so valueWidth gives 0 and the variable appears in a reply with
// its code but no value.
constexpr BYTE kNoDataCode = 13;

// The debug-service data code of a transport type.
BYTE dataCodeOfTransport(BYTE transport) {
  // The reverse lookup of the table: the position is the code, so transport 4 gives code 5. No
  // transport type occurs twice, so the first match is the sole one.
  for (std::size_t code = 0; code < sizeof kTransportOfCode; ++code)
    if (kTransportOfCode[code] == transport) return static_cast<BYTE>(code);
  return kNoDataCode;
}

// The transport type of a debug-service data code (0 for codes without one).
BYTE transportOfDataCode(BYTE code) { return code < sizeof kTransportOfCode ? kTransportOfCode[code] : 0; }

// The length field counts the telegram without the 8-byte head. The telegram {1, 4} in the read
// section becomes C1 01 00 01 00 00 00 02 01 04.
void putSection(std::vector<BYTE>& reply, WORD section, const std::vector<BYTE>& telegram) {
  put(reply, section, 2);
  put(reply, kTelegramWord, 2);
  put(reply, telegram.size(), 4);
  reply.insert(reply.end(), telegram.begin(), telegram.end());
}

}  // namespace

// Joins the current values of several jobs in one read reply. counts gets one entry per job in the
// order of jobs, with 0 for an unknown job, so the caller can tell which elements belong to which
// job. With once set, each job found is removed after it is read.
std::vector<BYTE> CHostDevice::readReply(const std::vector<DWORD>& jobs, std::vector<DWORD>& counts, bool once) {
  std::lock_guard lock(m_mutex);
  // The elements are gathered apart because their total has to stand before them in the telegram.
  std::vector<BYTE> elements;
  DWORD total = 0;
  counts.clear();
  for (DWORD id : jobs) {
    const auto job = m_jobs.find(id);
    if (job == m_jobs.end()) {
      counts.push_back(0);
      continue;
    }
    const size_t count = job->second.vars.size();
    counts.push_back(static_cast<DWORD>(count));
    const std::vector<DeviceJobVar>& requested = job->second.requested;
    for (size_t k = 0; k < count; ++k) {
      const auto& [var, transport] = job->second.vars[k];
      const auto failure = m_failures.find(var);
      // A variable with a failure still gets its address, code and value after the result byte, so
      // elements keep the same layout either way.
      elements.push_back(failure == m_failures.end() ? kAccessed : static_cast<BYTE>(failure->second));
      if (k < requested.size()) {
        // A job of a telegram: its variables as the request named them.
        elements.insert(elements.end(), requested[k].address.begin(), requested[k].address.end());
        putReadValue(elements, var, requested[k].code, requested[k].length);
      } else {
        // This variable has no request to repeat, so its address is built as kind 0 and its code
        // comes from the transport type. That lookup never yields block or string, so the length
        // of 0 passed on is not used.
        elements.push_back(kAddrArea);
        put(elements, var.address, 4);
        put(elements, var.toNumber, 2);
        putReadValue(elements, var, dataCodeOfTransport(transport), 0);
      }
      ++total;
    }
    // Erased after the inner loop, since requested and var refer into the job.
    if (once) m_jobs.erase(job);
  }
  m_log.push_back(DeviceRequest{"readReply", {}, jobs.empty() ? 0 : jobs.front(), total, GetCurrentThreadId()});
  // A cycle reported without its values: the service code and its cycle byte alone.
  const bool reportOnly = m_cycleServiceCode != 0 && !once;
  std::vector<BYTE> telegram{1, reportOnly ? m_cycleServiceCode : kReplyRead};
  if (reportOnly) {
    telegram.push_back(m_cycleByte);
  } else {
    put(telegram, total, 4);
    telegram.insert(telegram.end(), elements.begin(), elements.end());
  }
  std::vector<BYTE> reply;
  putSection(reply, kReadSection, telegram);
  return reply;
}

// A code other than 0 makes serveDebug answer reads and writes with that code alone: no values are
// written, and no job or triggered write is registered. Job starts, stops and limit requests are
// answered before the code is looked at. 0 restores normal answers.
void CHostDevice::setDebugServiceCode(BYTE code) {
  std::lock_guard lock(m_mutex);
  m_debugCode = code;
}

// Returns a copy taken under the lock. An unknown variable and an empty block both give an empty
// vector.
std::vector<BYTE> CHostDevice::block(DeviceVar var) const {
  std::lock_guard lock(m_mutex);
  auto it = m_blocks.find(var);
  return it == m_blocks.end() ? std::vector<BYTE>() : it->second;
}

// A request too short for its fields yields zeros from the cursor, which match no known pair of
// code and selector and so end in the refusal.
std::vector<BYTE> CHostDevice::serveLimits(const std::vector<BYTE>& request) const {
  Cursor in{request};
  in.number(kSectionHead);
  in.number(1);  // request flag
  const BYTE code = static_cast<BYTE>(in.number(1));
  const BYTE selector = static_cast<BYTE>(in.number(1));
  std::vector<BYTE> telegram{1, code, selector};
  if (code == kLimitsCode19 && selector == 0) {
    put(telegram, kJobLimitFirst, 4);
    put(telegram, kJobLimitSecond, 4);
  } else if (code == kLimitsCode17 && selector == kLimitsSelectorThird) {
    put(telegram, kJobLimitThird, 4);
  } else if (code == kLimitsCode17 && selector == kLimitsSelectorFourth) {
    put(telegram, kJobLimitFourth, 4);
  } else {
    // Replaces the telegram begun above, so a refusal repeats neither code nor selector.
    telegram = {1, kReplyRefused};
  }
  std::vector<BYTE> reply;
  putSection(reply, kLimitsSection, telegram);
  return reply;
}

// Appends code, length field and value. It takes no lock itself; readReply calls it with m_mutex
// held. It also changes state: m_widths keeps the width of the read, and reading an unknown block
// or string leaves an empty entry in m_blocks.
void CHostDevice::putReadValue(std::vector<BYTE>& out, DeviceVar var, BYTE code, DWORD length) {
  out.push_back(code);
  if (code == kCodeBlock) {
    put(out, length, 2);
    std::vector<BYTE> data = m_blocks[var];
    // Cuts or zero-fills the copy to the requested length, because the length field just written
    // promises that many bytes.
    data.resize(length, 0);
    out.insert(out.end(), data.begin(), data.end());
  } else if (code == kCodeString) {
    put(out, length, 1);
    std::vector<BYTE> data = m_blocks[var];
    // A string is cut to its capacity but not filled; its real length goes into a second byte.
    // Three bytes stored, read with capacity 10, give 11, 10, 3 and the three bytes.
    if (data.size() > length) data.resize(length);
    put(out, data.size(), 1);
    out.insert(out.end(), data.begin(), data.end());
  } else {
    const auto value = m_values.find(var);
    m_widths[var] = valueWidth(code);
    // A variable without a stored value reads as 0 in the full width of its code.
    put(out, value != m_values.end() ? value->second : 0, valueWidth(code));
  }
}

// Cyclic jobs, collections and triggered writes share one range of numbers, so a new job has to be
// free in all three maps.
bool CHostDevice::jobTaken(DWORD job) const {
  return m_jobs.count(job) != 0 || m_collections.count(job) != 0 || m_triggeredWrites.count(job) != 0;
}

// Block and string data replace the stored bytes as a whole, whatever their former length. Scalars
// go through changeVariable with the width of their code.
void CHostDevice::writeVar(const DeviceWriteVar& v) {
  if (v.code == kCodeBlock || v.code == kCodeString)
    m_blocks[v.var] = v.data;
  else
    changeVariable(v.var, v.scalar, valueWidth(v.code));
}

// The second step of a triggered write: serveDebug stores it, this marks it prepared, and
// fireTrigger writes nothing before that. False means another service or a job that is no
// triggered write.
bool CHostDevice::armTriggeredWrite(DWORD service, DWORD job) {
  const auto write = m_triggeredWrites.find(job);
  if (service != kServiceAsynchWrite || write == m_triggeredWrites.end()) return false;
  record(DeviceRequest{"prepareAsync", {}, job, service, 0});
  write->second.prepared = true;
  return true;
}

std::map<DWORD, DeviceTriggeredWrite> CHostDevice::triggeredWrites() const {
  std::lock_guard lock(m_mutex);
  return m_triggeredWrites;
}

// Carries out what waits on the job's trigger and returns 1 if it did so, else 0. A triggered
// write is looked up first, then a read job, whose values go to its decoder. prepared is not
// reset, so a write that stays registered is repeated at each firing.
unsigned CHostDevice::fireTrigger(DWORD job) {
  // Declared outside the locked block, so its reference keeps the callback alive until
  // replyToDecoder has run, after the lock is released.
  CComPtr<IMC_YDBDecode> decoder;
  {
    std::lock_guard lock(m_mutex);
    m_log.push_back(DeviceRequest{"fireTrigger", {}, job, 0, GetCurrentThreadId()});
    if (const auto write = m_triggeredWrites.find(job); write != m_triggeredWrites.end()) {
      if (!write->second.prepared) return 0;
      // Failures are tested again here, as they may have changed since the write was registered.
      // Variables that fail now are skipped, and the result is 1 even so.
      for (const DeviceWriteVar& v : write->second.vars)
        if (m_failures.count(v.var) == 0) writeVar(v);
      return 1;
    }
    const auto read = m_jobs.find(job);
    if (read == m_jobs.end() || !read->second.trigger.fires() || !read->second.decoder) return 0;
    decoder = read->second.decoder;
  }
  return replyToDecoder(job, *decoder) ? 1 : 0;
}

// A job of 0 asks for a new number, which is handed back through job; a number in use is refused
// with kJobTaken. requested and vars run in parallel, one entry per variable, since vars[i] takes
// its transport type from requested[i]. The job has no callback until serveJobRequest starts it.
bool CHostDevice::registerReadJob(DWORD& job, DWORD cycle, const std::vector<DeviceJobVar>& requested,
                                  const std::vector<DeviceVar>& vars, WORD& code) {
  if (job != 0 && jobTaken(job)) {
    code = static_cast<WORD>(kJobTaken);
    return false;
  }
  if (job == 0) job = nextServerID();
  DeviceCyclicJob registered{0, cycle, 0, {}, nullptr, nullptr, nullptr, requested};
  for (size_t i = 0; i < vars.size(); ++i)
    registered.vars.emplace_back(vars[i], transportOfDataCode(requested[i].code));
  m_jobs[job] = std::move(registered);
  return true;
}

// Starts or stops a registered job. The order of the tests matters: an unknown job is refused
// first, a stop works on started and waiting jobs alike, and only then is a second start, or a
// start whose service does not fit its request code, refused.
std::vector<BYTE> CHostDevice::serveJobRequest(BYTE requestCode, DWORD job, WORD& code) {
  const auto running = m_jobs.find(job);
  const auto pending = m_pendingStarts.find(job);
  DevicePendingStart start;
  if (pending != m_pendingStarts.end()) {
    // The pending start is used up whatever the outcome, so a refused start cannot be retried with
    // the old callback. It is moved out first because erase destroys the entry.
    start = std::move(pending->second);
    m_pendingStarts.erase(pending);
  }
  const bool cyclicStart = requestCode == kCodeStartCyclic || requestCode == kCodeStartChanges;
  if (running == m_jobs.end()) {
    code = static_cast<WORD>(kNoSuchJob);
  } else if (requestCode == kCodeJobStop) {
    m_jobs.erase(running);
  } else if (running->second.decoder || running->second.valueSink) {
    code = static_cast<WORD>(kJobTaken);
  } else if (cyclicStart ? start.service != kServiceCJStart
                         : start.service != kServiceJobStart && start.service != kServiceOnceStart) {
    code = kReplyBadRequest;
  } else {
    running->second.decoder = start.callback;
    running->second.startService = start.service;
    running->second.startCode = requestCode;
    running->second.once = start.service == kServiceOnceStart;
    if (running->second.once) m_onceStarted.emplace_back(job, start.callback);
    // A cyclic start answers with the job's first values.
    if (requestCode == kCodeStartCyclic) return serveRepeat(job, code);
  }
  std::vector<BYTE> reply;
  // The telegram just repeats the request code, for refusals too; the caller tells them by code.
  putSection(reply, kReadSection, {1, requestCode});
  return reply;
}

// Answers with the present values of a started job, in the element layout of readReply. A job that
// exists but has no decoder yet counts as unknown here.
std::vector<BYTE> CHostDevice::serveRepeat(DWORD job, WORD& code) {
  const auto running = m_jobs.find(job);
  if (running == m_jobs.end() || !running->second.decoder) {
    code = static_cast<WORD>(kNoSuchJob);
    return {};
  }
  std::vector<BYTE> elements;
  const std::vector<DeviceJobVar>& requested = running->second.requested;
  for (size_t k = 0; k < running->second.vars.size() && k < requested.size(); ++k) {
    const DeviceVar var = running->second.vars[k].first;
    const auto failure = m_failures.find(var);
    elements.push_back(failure == m_failures.end() ? kAccessed : static_cast<BYTE>(failure->second));
    elements.insert(elements.end(), requested[k].address.begin(), requested[k].address.end());
    putReadValue(elements, var, requested[k].code, requested[k].length);
  }
  std::vector<BYTE> telegram{1, kReplyRead};
  // registerReadJob keeps vars and requested equally long, so this count matches the elements. A
  // job without requested variables gives 0 and no elements.
  put(telegram, requested.size(), 4);
  telegram.insert(telegram.end(), elements.begin(), elements.end());
  std::vector<BYTE> reply;
  putSection(reply, kReadSection, telegram);
  return reply;
}

// A request shorter than two bytes makes the cursor bad and is no debug request.
bool CHostDevice::isDebugRequest(const std::vector<BYTE>& request) {
  Cursor in{request};
  const WORD section = static_cast<WORD>(in.number(2));
  return in.good && (section == kReadSection || section == kWriteSection || section == kLimitsSection);
}

// The entry for debug requests. handled tells whether the request belongs here at all, code takes
// a refusal, and word takes the number of a job registered on the way. Limit requests and job
// starts and stops branch off early; what remains is a read or write with trigger, variable count
// and variables.
std::vector<BYTE> CHostDevice::serveDebug(const std::vector<BYTE>& request, DWORD job, bool& handled, WORD& code,
                                          WORD& word) {
  handled = isDebugRequest(request);
  if (!handled) return {};
  Cursor in{request};
  const WORD section = static_cast<WORD>(in.number(2));
  if (section == kLimitsSection) return serveLimits(request);
  const bool write = section == kWriteSection;
  // The section number is already read, so six bytes of the head are left.
  in.number(kSectionHead - 2);
  in.number(1);  // request flag
  const BYTE requestCode = static_cast<BYTE>(in.number(1));
  if (!write && (requestCode == kCodeJobStart || requestCode == kCodeJobStop))
    return serveJobRequest(requestCode, job, code);
  if (!write && (requestCode == kCodeStartCyclic || requestCode == kCodeStartChanges)) {
    const BYTE flags = static_cast<BYTE>(in.number(1));
    if ((flags & kConditionWithValue) != 0) in.number(4);  // the cycle of a start on changes
    if (!in.good) {
      code = kReplyBadRequest;
      return {};
    }
    // The first start finds the callback stored in m_pendingStarts; a later request of the same
    // kind finds none and asks for the running job's values.
    return m_pendingStarts.count(job) != 0 ? serveJobRequest(requestCode, job, code) : serveRepeat(job, code);
  }
  DeviceTrigger trigger;
  bool conditions = false;
  readTrigger(in, trigger, conditions);
  if (conditions) {
    code = kReplyBadRequest;
    return {};
  }
  const DWORD count = static_cast<DWORD>(in.number(4));
  std::vector<DebugVar> vars;
  // A count larger than the request holds ends at the first failed read.
  for (DWORD i = 0; i < count && in.good; ++i) {
    DebugVar v;
    if (readVar(in, write, v)) vars.push_back(std::move(v));
  }
  const bool registersRead = !write && requestCode == kCodeCyclicRead &&
                             (trigger.kind == DeviceTrigger::kCycle || trigger.fires());
  // The request is still answered below with the current values, so registering a job also
  // delivers its first reading.
  if (registersRead && m_debugCode == 0) {
    std::vector<DeviceJobVar> requested;
    std::vector<DeviceVar> named;
    for (const DebugVar& v : vars) {
      requested.push_back(DeviceJobVar{v.address, v.code, v.length});
      named.push_back(v.var);
    }
    if (!registerReadJob(job, trigger.kind == DeviceTrigger::kCycle ? trigger.cycle : 0, requested, named, code))
      return {};
    // registerReadJob has set job to the final number by now, even if it came in as 0.
    m_jobs.at(job).trigger = trigger;
    word = static_cast<WORD>(job);
  }
  // A triggered write is kept for its trigger, written only when it fires.
  const bool deferred = write && requestCode == kCodeTriggeredWrite && trigger.fires() && m_debugCode == 0;
  if (deferred) {
    // One variable with a failure keeps the whole write from being stored; the reply then names
    // the result of each variable.
    const bool accessible = std::all_of(vars.begin(), vars.end(), [&](const DebugVar& v) { return m_failures.count(v.var) == 0; });
    if (job != 0 && jobTaken(job)) {
      code = static_cast<WORD>(kJobTaken);
      return {};
    }
    if (accessible) {
      if (job == 0) job = nextServerID();
      DeviceTriggeredWrite& kept = m_triggeredWrites[job];
      kept.trigger = trigger;
      for (const DebugVar& v : vars) kept.vars.push_back(DeviceWriteVar{v.var, v.code, v.scalar, v.data});
      word = static_cast<WORD>(job);
    }
  }
  std::vector<BYTE> telegram{1, m_debugCode != 0 ? m_debugCode : (write ? kReplyWrite : kReplyRead)};
  if (m_debugCode == 0) {
    // Counts the variables taken from the request, so it agrees with the elements that follow.
    put(telegram, vars.size(), 4);
    for (const DebugVar& v : vars) {
      const auto failure = m_failures.find(v.var);
      const BYTE result = failure == m_failures.end() ? kAccessed : static_cast<BYTE>(failure->second);
      telegram.push_back(result);
      if (write) {
        // A failed variable keeps its old value, and a deferred write leaves the values to
        // fireTrigger. A write element is the result byte alone: two variables, the second failing
        // with 10, give 1, 83, 0, 0, 0, 2, 255, 10.
        if (result == kAccessed && !deferred) writeVar(DeviceWriteVar{v.var, v.code, v.scalar, v.data});
        continue;
      }
      telegram.insert(telegram.end(), v.address.begin(), v.address.end());
      putReadValue(telegram, v.var, v.code, v.length);
    }
  }
  std::vector<BYTE> reply;
  putSection(reply, section, telegram);
  return reply;
}

}  // namespace testhost
