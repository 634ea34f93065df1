// Fuzz target of the alarm section readers: one alarm, one alarm type, the alarm set of the
// object data, the alarm list of the type description, the alarm transfer section, an
// uploaded alarm set applied to a fixed alarm set and the alarm string table. The first byte picks the reader (bits 1 and
// up, modulo the number of readers) and the encoding (bit 0: binary). When the reader accepts
// the rest, what it read is written, read again and written once more: both writings must be
// equal, and so must the two models.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_cont.h"
#include "bo/alc/alarm_stream.h"
#include "bo/alc/alarm_type.h"
#include "bo/alc/alarm_type_cont.h"
#include "platform/com_ptr.h"

namespace {

std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  FsStream::create(&stream.p);
  ULONG n = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  auto s = std::make_unique<FsSecCl>(stream.p);
  s->setBinary(binary);
  s->seek(0, 0);
  return s;
}

std::string contentOf(FsSecCl& s) {
  if (s.getError() != FS_SEC_OK || !s.flush()) std::abort();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

void require(bool condition) {
  if (!condition) std::abort();
}

// An alarm set whose alarms the target puts in directly.
class AlarmSet : public CBoAlmCont {
 public:
  using CBoAlmCont::CBoAlmCont;
  using CBoAlmCont::m_alarms;
};

// Alarm 1 with two local reactions and one parameter, alarm 2 with global values only.
struct UploadTypes : CBoAlmTypeCont {
  UploadTypes() {
    CBoAlarmType one;
    one.m_defReaction = one.m_defConfirm = one.m_defType = one.m_defDiagBufferEntry = 0;
    one.CBoGlobAlarmType::m_possibleReactions = one.m_possibleConfirms = one.m_possibleTypes =
        one.m_possibleDiagBufferEntries = {0, 1, 2};
    one.m_reactionProps = {{1, 0}, {2, 0}};
    one.m_initReactions = {{1, 1}, {2, 1}};
    one.CBoLocalAlarmType::m_possibleReactions = {{1, {1, 2}}, {2, {1, 3}}};
    one.m_paramProps = {{5, 0}};
    one.m_initParams = {{5, 100}};
    one.m_possibleParams = {{5, {100, 200}}};
    addAlarmType(1, one);
    CBoAlarmType two;
    two.m_defReaction = two.m_defConfirm = two.m_defType = two.m_defDiagBufferEntry = 1;
    two.CBoGlobAlarmType::m_possibleReactions = two.m_possibleConfirms = two.m_possibleTypes =
        two.m_possibleDiagBufferEntries = {1, -1};
    addAlarmType(2, two);
  }
};

const CBoAlmTypeCont& uploadTypes() {
  static const UploadTypes types;
  return types;
}

struct Reader {
  // Reads in; when the reader accepts it, writes what was read into out and answers true.
  std::function<bool(FsSecCl& in, FsSecCl& out)> roundTrip;
};

template <class T>
Reader record() {
  return {[](FsSecCl& in, FsSecCl& out) {
    T value;
    in >> value;
    if (in.getError() != FS_SEC_OK) return false;
    out << value;
    auto again = sectionOf(contentOf(out), out.isBinary());
    T second;
    *again >> second;
    require(again->getError() == FS_SEC_OK && second == value);
    return true;
  }};
}

const Reader kReaders[] = {
    record<CBoAlarm>(),
    record<CBoAlarmType>(),
    {[](FsSecCl& in, FsSecCl& out) {
      CBoAlmCont set(nullptr);
      if (!set.loadAlarmSet(in)) return false;
      require(set.isLoaded());
      set.calculateAlmCfgVersion();
      require(set.saveAlarmSet(out));
      return true;
    }},
    {[](FsSecCl& in, FsSecCl& out) {
      CBoAlmTypeCont types;
      if (!types.loadAlarmList(in)) return false;
      CBoAlmCont set(&types);
      set.createAlarms();
      require(set.alarms().size() == types.alarmTypes().size());
      require(types.saveAlarmList(out));
      return true;
    }},
    {[](FsSecCl& in, FsSecCl& out) {
      CBoAlarmStreamData data;
      if (readAlarmStream(in, data) != ALM_READ_OK) return false;
      CBoAlmTypeCont types;
      for (const auto& [id, type] : data.alarmTypes) require(types.addAlarmType(id, type));
      types.valueList() = data.valueList;
      AlarmSet set(&types);
      set.m_alarms = data.alarms;
      writeAlarmStream(out, set, &types, true, true);
      require(out.getError() == FS_SEC_OK);
      return true;
    }},
    {[](FsSecCl& in, FsSecCl& out) {
      AlarmSet set(&uploadTypes());
      set.createAlarms();
      // Whatever the outcome, the set keeps its alarms, and every value in it is allowed, so
      // the set read back as an upload applies in full.
      const DWORD result = set.readAlarms(in);
      require(set.alarms().size() == uploadTypes().alarmTypes().size());
      writeAlarmBlock(out, set.alarms());
      require(out.getError() == FS_SEC_OK);
      return result == ALM_OK || in.getError() == FS_SEC_OK;
    }},
    {[](FsSecCl& in, FsSecCl& out) {
      CBoAlmTypeCont types;
      if (!types.loadStringTable(in)) return false;
      require(types.saveStringTable(out));
      return true;
    }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const Reader& reader = kReaders[(data[0] >> 1) % std::size(kReaders)];
  auto in = sectionOf(std::string(reinterpret_cast<const char*>(data + 1), size - 1), binary);
  FsSecClMem first;
  first.setBinary(binary);
  if (!reader.roundTrip(*in, first)) return 0;
  fuzzAccepted();
  const std::string bytes1 = contentOf(first);
  auto again = sectionOf(bytes1, binary);
  FsSecClMem second;
  second.setBinary(binary);
  require(reader.roundTrip(*again, second));
  require(contentOf(second) == bytes1);
  return 0;
}
