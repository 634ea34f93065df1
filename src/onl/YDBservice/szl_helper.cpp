/*
 * Reads status lists from the device, checks the length of each answer and decodes its fields into
 * the caller's variables. Every query goes through readSZL, which fetches the answer as a VARIANT,
 * has szlAnswerBytes copy the bytes out and cuts off the 8-byte header. Queries that tell a denied
 * access apart test the low 16 bits of the result first, because a denial is also a nonzero result
 * and would otherwise end as unreadable. The queries store nothing in the helper themselves, so
 * none depends on another having run before.
 */
#include "onl/YDBservice/szl_helper.h"

#include <cstring>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_records.h"
#include "platform/safearray.h"

namespace {

constexpr char kSzlSource[] = "onl/YDBservice/szlhelper";

constexpr WORD kListRam2Rom = 0x6300;
constexpr WORD kListRestart = 0x6301;
constexpr WORD kListReset = 0x602C;
constexpr WORD kListStations = 0x6004;
constexpr WORD kListStationDetail = 0x6005;
constexpr WORD kListStationState = 0x0294;
constexpr WORD kListDeviceType = 0x6001;
constexpr WORD kListDrvConfiguration = 0x6003;
constexpr WORD kList6502 = 0x6502;

// Access codes the device answers instead of data (low 16 bits of the result).
constexpr WORD kSzlAccessDenied = 0xD401;
constexpr WORD kSzlStationNotReady = 0xD402;
constexpr WORD kSzlAccessDeniedToo = 0xD406;
constexpr WORD kSzlRefusedA = 0x011E;
constexpr WORD kSzlRefusedB = 0x4107;
constexpr WORD kSzlRefusedC = 0x410E;

// Four big-endian 16-bit words: list id, index, record length and record count.
constexpr size_t kSzlHeaderSize = 8;
constexpr size_t kRam2RomLength = 12;
constexpr size_t kRestartLength = 8;
constexpr size_t kResetLength = 4;
constexpr size_t kDrvConfigurationMin = 8;
constexpr size_t kDeviceTypeMin = 40;
// From here the stamp takes 20 bytes, a 16-byte GUID and two 16-bit counters, which is why the
// answer needs at least 40.
constexpr size_t kDeviceStampAt = 20;
constexpr size_t kWord6502Length = 4;
constexpr WORD kInvalidRecordCount = 0xFFFF;
// A station record: its index first, its detail switch at byte 4.
constexpr size_t kStationRecordMin = 6;
constexpr size_t kStationDetailAt = 4;
// Byte of the station state whose bit 0 says the state bits are valid.
constexpr size_t kStationStateByte = 2;
// Bit tested in the station state when the detail list gives no usable bit number.
constexpr BYTE kStationBitDefault = 3;
constexpr WORD kStationRetryLast = 33;
constexpr DWORD kHighBitNumbers = 7;
constexpr DWORD kSzlBitsPerByte = 8;

// The bytes 0x12 0x34 give 0x1234, whatever the byte order of the host.
WORD szlBig16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
DWORD szlBig32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
// 0x8004D406 becomes 0xD406. E_FAIL becomes 0x4005, which matches none of the access codes, so an
// answer that is too short is not taken for a denial.
WORD szlLow16(HRESULT code) { return static_cast<WORD>(static_cast<DWORD>(code) & 0xFFFF); }
bool szlIsDenied(WORD code) { return code == kSzlAccessDenied || code == kSzlAccessDeniedToo; }
bool szlIsRefused(WORD code) { return code == kSzlRefusedA || code == kSzlRefusedB || code == kSzlRefusedC; }


// The answer's bytes, at most `length` of them; empty when the VARIANT holds no byte array.
std::vector<BYTE> szlAnswerBytes(const VARIANT& answer, DWORD length) {
  // The exact comparison also turns away a VARIANT that holds its byte array by reference.
  if (answer.vt != (VT_ARRAY | VT_UI1) || answer.parray == nullptr) return {};
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(answer.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(answer.parray, 1, &upper)))
    return {};
  // Both bounds are inclusive: 0 to 11 holds 12 bytes, and an empty array with bounds 0 to -1
  // holds none.
  const auto held = static_cast<DWORD>(upper - lower + 1);
  void* raw = nullptr;
  if (held == 0 || FAILED(SafeArrayAccessData(answer.parray, &raw))) return {};
  const BYTE* bytes = static_cast<const BYTE*>(raw);
  // The smaller length wins, so a reported length above the array's size cannot read past its end.
  std::vector<BYTE> out(bytes, bytes + (length < held ? length : held));
  SafeArrayUnaccessData(answer.parray);
  return out;
}

}  // namespace

// The data is cleared first, so each failing return leaves it empty; callers that test only for
// negative results still catch a positive one by its length. The header is written only on
// success.
HRESULT SZLHelper::readSZL(WORD listId, WORD index, std::vector<BYTE>& data, SzlHeader* header) {
  data.clear();
  OwnedVariant answer;
  DWORD length = 0;
  const auto result = static_cast<HRESULT>(GetSZLData(listId, index, &answer.v, kSzlTimeout, &length));
  if (result != 0) return result;
  const std::vector<BYTE> bytes = szlAnswerBytes(answer.v, length);
  if (bytes.size() <= kSzlHeaderSize - 1) return E_FAIL;
  // An answer of exactly 8 bytes succeeds with empty data, so callers must check the size before
  // they index into it.
  data.assign(bytes.begin() + kSzlHeaderSize, bytes.end());
  if (header != nullptr)
    *header = SzlHeader{szlBig16(&bytes[0]), szlBig16(&bytes[2]), szlBig16(&bytes[4]), szlBig16(&bytes[6])};
  return 0;
}

WORD SZLHelper::getRam2RomState(DWORD& state, DWORD& second) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getRam2RomState");
  std::vector<BYTE> data;
  const HRESULT result = readSZL(kListRam2Rom, 0, data);
  // Only 0xD406 counts as a denial here; 0xD401 ends as kSzlUnreadable.
  if (szlLow16(result) == kSzlAccessDeniedToo) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", szlLow16(result));
    return kSzlDenied;
  }
  if (result != 0 || data.size() != kRam2RomLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error GetSZLData 0x%X", kListRam2Rom);
    return kSzlUnreadable;
  }
  // Both values are written before the error word at byte 8 is tested, so a caller that gets
  // kSzlRuntimeError has them too. The earlier returns leave them untouched.
  state = szlBig32(&data[0]);
  second = szlBig32(&data[4]);
  if (const DWORD error = szlBig32(&data[8])) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "RT-error Ram2Rom %ld", static_cast<long>(error));
    return kSzlRuntimeError;
  }
  return 0;
}

WORD SZLHelper::getRestartState(DWORD& state) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getRestartState");
  std::vector<BYTE> data;
  const HRESULT result = readSZL(kListRestart, 0, data);
  if (szlLow16(result) == kSzlAccessDeniedToo) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", szlLow16(result));
    return kSzlDenied;
  }
  if (result != 0 || data.size() != kRestartLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error GetSZLData 0x%X", kListRestart);
    return kSzlUnreadable;
  }
  // As in getRam2RomState, the state is delivered even when the error word behind it makes the
  // call return kSzlRuntimeError.
  state = szlBig32(&data[0]);
  if (const DWORD error = szlBig32(&data[4])) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "RT-error Restart %ld", static_cast<long>(error));
    return kSzlRuntimeError;
  }
  return 0;
}

WORD SZLHelper::getResetState(BYTE& state) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getResetState");
  std::vector<BYTE> data;
  const HRESULT result = readSZL(kListReset, 0, data);
  const WORD code = szlLow16(result);
  if (szlIsRefused(code) || szlIsDenied(code)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", code);
    return szlIsRefused(code) ? kSzlRefused : kSzlDenied;
  }
  if (result != 0 || data.size() != kResetLength) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error GetSZLData 0x%X", kListReset);
    return kSzlUnreadable;
  }
  // This is the low byte of the first word, data[1]: the answer 00 03 00 00 gives 3. The last two
  // bytes matter only for the length check.
  state = static_cast<BYTE>(szlBig16(&data[0]) & 0xFF);
  return 0;
}

// The station list gives the number of records and the first record's index and detail switch, the
// detail list the bit to test, and the state list the byte that holds it. A denied access counts
// as busy and returns 0. With no stations, or with a state byte whose bit 0 is clear, busy keeps
// the caller's value, so the caller must initialize it.
WORD SZLHelper::getStationState(bool& busy) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getStationState");
  std::vector<BYTE> stations;
  SzlHeader header;
  const HRESULT listed = readSZL(kListStations, 0, stations, &header);
  if (listed != 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", szlLow16(listed));
    // Any failure of this list other than a denial, a too short answer included, returns
    // kSzlRefused.
    if (!szlIsDenied(szlLow16(listed))) return kSzlRefused;
    busy = true;
    return 0;
  }
  const WORD count = header.recordCount;
  WORD station = 0;
  WORD detail = 0;
  if (count != 0) {
    // The first record is read below; a list that cannot hold it is no station list.
    if (stations.size() < kStationRecordMin) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error GetSZLData 0x%X", kListStations);
      return kSzlUnreadable;
    }
    station = szlBig16(&stations[0]);
    detail = szlBig16(&stations[kStationDetailAt]);
  }
  for (DWORD i = 0; i < count; ++i) {
    BYTE bit = kStationBitDefault;
    std::vector<BYTE> bits;
    SzlHeader bitsHeader;
    // The read stands first in the condition and so happens whatever the detail switch says; its
    // first byte replaces the default bit 3 only when that switch is 0.
    if (readSZL(kListStationDetail, station, bits, &bitsHeader) == 0 && bitsHeader.recordCount != 0 && detail == 0 &&
        !bits.empty())
      bit = bits[0];
    std::vector<BYTE> state;
    HRESULT result = readSZL(kListStationState, 1, state);
    WORD code = szlLow16(result);
    if (szlIsRefused(code)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", code);
      return kSzlRefused;
    }
    if (szlIsDenied(code)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", code);
      busy = true;
      break;
    }
    if (code == kSzlStationNotReady) {
      // Indexes 1 to 33 are tried until as many have answered as there are stations, and the last
      // read decides what follows. With two stations answering at 4 and 7, the loop stops at 7 and
      // state holds that answer; if the count is not reached and index 33 fails, the result is
      // busy.
      DWORD read = 0;
      for (WORD at = 1; at <= kStationRetryLast; ++at) {
        result = readSZL(kListStationState, at, state);
        if (result == 0 && ++read == count) break;
      }
    }
    if (result != 0) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "SZL-access denied 0x%04X", szlLow16(result));
      busy = true;
    } else if (state.size() > kStationStateByte && (state[kStationStateByte] & 1) != 0) {
      // With bit 3, a state byte of 0x09 gives true and 0x01 gives false; 0x08 does not get here
      // because its bit 0 is clear.
      busy = isStationBitSet(state[kStationStateByte], bit);
    }
  }
  return 0;
}

bool SZLHelper::isStationBitSet(BYTE byte, DWORD bitNumber) {
  // Numbers 8 to 14 map to bits 1 to 7, so 8 and 1 test the same bit. 15 maps to 8, which a byte
  // does not have; the test below also keeps large numbers out of the shift, where they would be
  // undefined.
  const DWORD k = bitNumber <= kHighBitNumbers ? bitNumber : bitNumber - kHighBitNumbers;
  if (k >= kSzlBitsPerByte) return true;
  return ((byte >> k) & 1) != 0;
}

WORD SZLHelper::getRtDeviceType(QVX_VersionStamp& type) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getRtDeviceType");
  std::vector<BYTE> data;
  SzlHeader header;
  const HRESULT result = readSZL(kListDeviceType, 0, data, &header);
  // A positive result passes this test but comes with empty data, so the length check below
  // rejects it.
  if (result < 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error getSZLData");
    return kSzlBadDeviceType;
  }
  if (data.size() < kDeviceTypeMin) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid buffer length");
    return kSzlBadDeviceType;
  }
  if (header.recordCount == kInvalidRecordCount) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid block count in szl");
    return kSzlBadDeviceType;
  }
  // The stamp lies as the device keeps it: GUID in wire order, counters big-endian.
  const BYTE* wire = &data[kDeviceStampAt];
  Ydb_VersionStamp stamp;
  std::memcpy(stamp.guid, wire, sizeof stamp.guid);
  // The low byte comes first here: the wire bytes 00 05 give 0x0500. On a little-endian host the
  // counters thus keep their wire order in memory, like the copied GUID, and fromYdbVersionStamp
  // gets them in that form.
  stamp.major = static_cast<WORD>(wire[16] | (wire[17] << 8));
  stamp.minor = static_cast<WORD>(wire[18] | (wire[19] << 8));
  type = QVX_VersionStamp{};
  fromYdbVersionStamp(stamp, type, true);
  return 0;
}

WORD SZLHelper::getDrvConfiguration(DWORD& value) {
  TraceCtx ctx(kSzlSource, "SZLHelper::getDrvConfiguration");
  value = 0;
  std::vector<BYTE> data;
  const HRESULT result = readSZL(kListDrvConfiguration, 0, data);
  // Here 0xD401 is the code that counts as denied; 0xD406 ends as kSzlUnreadable.
  if (szlLow16(result) == kSzlAccessDenied) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "SZL-access denied 0x%04X", szlLow16(result));
    return kSzlDrvDenied;
  }
  if (result != 0 || data.size() < kDrvConfigurationMin) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error GetSZLData 0x%04X", kListDrvConfiguration);
    return kSzlUnreadable;
  }
  value = szlBig32(&data[4]);
  return 0;
}

bool SZLHelper::getSzl6502Word(DWORD& value) {
  std::vector<BYTE> data;
  const HRESULT result = readSZL(kList6502, 0, data);
  // A positive result has no data and fails on the length. When false is returned, value is
  // unchanged.
  if (result < 0 || data.size() != kWord6502Length) return false;
  value = szlBig32(&data[0]);
  return true;
}
