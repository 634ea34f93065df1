// Fuzz target of the drive-variable service's replies as IVarSymAccess decodes them. The first
// byte: bits 0-1 the number of variables less one, bit 2 one value list grown over the batch
// (else a list per variable). Per variable: its kind (parameter, raw bytes, string
// parameter), its type or size byte, its item count (0-3) and item codes, the service's code
// for it (0: none) and the value the device double answers (variant_bytes.h). The variables
// are read as one batch. The rest is a collection job's reply that extractCJobResponse
// distributes: its values and qualities as two VARIANTs, then its job entries (count 1-3,
// each with a state and an element count) and the rows of the lookup table the engine made
// for them (position, offset and element count each). Last, the variables read are written
// back as one batch asking for the drive's error texts, which decodes each failed write's code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_accept.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "variant_bytes.h"

namespace {

constexpr DWORD kCollection = 77;
constexpr LONG kLookupColumns = 3;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Variable {
  SyAddrDescr addr;
  MCVarVariantList items;
};

// The online address of a variable of the kind the byte picks.
SyAddrDescr addressOf(uint8_t kind, uint8_t detail, WORD number) {
  SyAddrDescr addr;
  BYTE bytes[10] = {kIVarSyntaxParameter, detail, 0, 1, 0, 0, static_cast<BYTE>(number >> 8),
                    static_cast<BYTE>(number), 0, 1};
  switch (kind % 3) {
    case 1:  // raw bytes of a variable of `detail` bytes
      bytes[0] = kIVarSyntaxTis;
      bytes[1] = 0x02;
      bytes[3] = detail;
      bytes[5] = 0x21;
      break;
    case 2:
      bytes[1] = kIVarTypeString;
      break;
    default:
      break;
  }
  std::memcpy(addr.onlineAddr, bytes, sizeof bytes);
  return addr;
}

testhost::DriveAddress driveAddressOf(const SyAddrDescr& addr) {
  testhost::DriveAddress out;
  std::memcpy(out.data(), addr.onlineAddr, out.size());
  return out;
}

// Writes the variables back as one batch with the drive's error texts asked for.
void writeBatch(IVarSymAccess& access, const std::vector<Variable>& variables) {
  DWORD ret = 0;
  const auto count = static_cast<DWORD>(variables.size());
  for (DWORD v = 0; v < count; ++v) {
    const bool last = v + 1 == count;
    OwnedVariant results;
    DWORD textCount = 0;
    LPSTR* texts = nullptr;
    check(access.setSynchValOnline(variables[v].addr, variables[v].items, &ret, v + 1, count,
                                   last ? &results.v : nullptr, &textCount, &texts, nullptr) != E_POINTER);
    check(texts != nullptr || textCount == 0);
    for (DWORD t = 0; t < textCount; ++t) CoTaskMemFree(texts[t]);
    CoTaskMemFree(texts);
  }
}

// Reads the variables as one batch; `read` tells whether every call of it was carried out.
std::vector<Variable> readBatch(testhost::CHostDevice* device, IVarSymAccess& access, fuzz::ByteReader& in,
                                uint8_t head, bool& read) {
  read = true;
  const DWORD count = (head & 3) + 1u;
  const bool shared = (head & 4) != 0;
  std::vector<Variable> variables;
  for (DWORD v = 0; v < count; ++v) {
    Variable variable;
    const uint8_t kind = in.byte();
    variable.addr = addressOf(kind, in.byte(), static_cast<WORD>(v + 1));
    const uint8_t items = in.byte() & 3;
    for (uint8_t i = 0; i < items; ++i)
      variable.items.emplace_back(in.byte() % (MCVarVariant::kNone + 1), static_cast<DWORD>(i));
    const uint8_t code = in.byte();
    OwnedVariant value;
    fuzz::readVariant(in, value.v);
    device->setDriveValue(driveAddressOf(variable.addr), value.v);
    if (code != 0) device->failDriveValue(driveAddressOf(variable.addr), code);
    variables.push_back(std::move(variable));
  }
  MCVarVariantList grown;
  OwnedVariant qualities;
  for (DWORD v = 0; v < count; ++v) {
    MCVarVariantList& list = shared ? grown : variables[v].items;
    if (shared) list.insert(list.end(), variables[v].items.begin(), variables[v].items.end());
    DWORD ret = 0;
    const bool last = v + 1 == count;
    const HRESULT hr =
        access.getSynchValOnline(variables[v].addr, list, &ret, v + 1, count, last ? &qualities.v : nullptr, nullptr);
    check(hr != E_POINTER);
    if (hr != S_OK) read = false;
  }
  return variables;
}

// The lookup table of `rows` rows, two-dimensional VT_I4, from the input.
void readLookup(fuzz::ByteReader& in, LONG rows, VARIANT& out) {
  VariantInit(&out);
  SAFEARRAYBOUND shape[2] = {{static_cast<ULONG>(rows), 0}, {kLookupColumns, 0}};
  SAFEARRAY* table = SafeArrayCreate(VT_I4, 2, shape);
  if (table == nullptr) return;
  for (LONG r = 0; r < rows; ++r) {
    // The engine's own rows: a position and an offset into the reply, up to four elements.
    LONG cells[kLookupColumns] = {static_cast<LONG>(in.byte() % 12) - 2, static_cast<LONG>(in.byte() % 12) - 2,
                                  static_cast<LONG>(in.byte() % 5)};
    for (LONG c = 0; c < kLookupColumns; ++c) {
      LONG at[2] = {r, c};
      SafeArrayPutElement(table, at, &cells[c]);
    }
  }
  out.vt = static_cast<VARTYPE>(VT_ARRAY | VT_I4);
  out.parray = table;
}

void distribute(IVarSymAccess& access, fuzz::ByteReader& in) {
  OwnedVariant values;
  OwnedVariant qualities;
  fuzz::readVariant(in, values.v);
  fuzz::readVariant(in, qualities.v);
  const DWORD entries = in.byte() % 3 + 1u;
  std::vector<CJAsyncSymRQEntry> jobs(entries);
  LONG rows = 0;
  for (DWORD k = 0; k < entries; ++k) {
    std::memset(jobs[k].bytes, 0, sizeof jobs[k].bytes);
    const uint8_t flags = in.byte();
    const WORD state = (flags & 1) != 0 ? CJ_RQ_STATE_NO_DATA : 0;
    const DWORD collection = (flags & 2) != 0 ? kCollection + 1 : kCollection;
    const DWORD elements = (flags >> 2) % 4 + 1u;
    const DWORD clientJob = k + 1;
    std::memcpy(jobs[k].bytes + CJ_RQ_STATE, &state, sizeof state);
    std::memcpy(jobs[k].bytes + CJ_RQ_CLIENT_JOB, &clientJob, sizeof clientJob);
    std::memcpy(jobs[k].bytes + CJ_RQ_COLLECTION, &collection, sizeof collection);
    std::memcpy(jobs[k].bytes + CJ_RQ_COUNT, &elements, sizeof elements);
    rows += static_cast<LONG>(elements);
  }
  CJEntry entry{};
  entry.jobId = kCollection;
  entry.rqCount = entries;
  entry.pRqEntries = jobs.data();
  readLookup(in, rows, entry.value);
  OwnedVariant handles;
  DWORD ret = 0;
  (void)access.extractCJobResponse(kCollection, values.v, qualities.v, handles.v, entry, &ret);
  VariantClear(&entry.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  fuzz::ByteReader in(data + 1, size - 1);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  IVarSymAccess access(static_cast<IJ6Online*>(device.p));
  bool read = false;
  const std::vector<Variable> variables = readBatch(device, access, in, data[0], read);
  if (read) fuzzAccepted();
  distribute(access, in);
  writeBatch(access, variables);
  return 0;
}
