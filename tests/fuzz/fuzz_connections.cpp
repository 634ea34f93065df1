// Fuzz target of the section "connections" of an instance. The first byte picks the encoding
// (bit 0 binary) and the repair flag (bit 1); the rest is the section. The container belongs to
// a type with connectors 1, 2 and 3 and holds a connection before the load. A refused load must
// leave it exactly as it was; an accepted one must hold one list per connector of the type and
// write a section that loads back equal and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_accept.h"
#include "bo/cn/con_containers.h"
#include "section_bytes.h"

namespace {

using fuzz::check;

const char kStart[] = "24 ConnectionContainer_V2.0\r\n{01234567-89AB-CDEF-0123-456789ABCDEF}  1 0  3 1 1 17 3  2 0  3 0  ";

struct Container {
  CBoConTypeCont table;
  CBoConInstCont cont;
  Container() {
    for (USHORT id : {USHORT{1}, USHORT{2}, USHORT{3}}) {
      CBoConProps p;
      p.interfaceId = id;
      table.addConnector(p);
    }
    cont.setConTypeCont(&table);
  }
};

bool sameStamp(const QVX_VersionStamp& a, const QVX_VersionStamp& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string saved(const CBoConInstCont& cont, bool binary) {
  auto out = fuzz::plainSectionOn("", binary);
  check(cont.saveConnections(out.get()) == 0);
  return fuzz::bytesOf(*out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const DWORD flags = (data[0] & 2) != 0 ? kConLoadRepair : 0;
  Container c;
  auto start = fuzz::plainSectionOn(kStart, false);
  check(c.cont.loadConnections(start.get(), 0) == 0);
  const ConnectionMap before = c.cont.connections();
  const QVX_VersionStamp stampBefore = c.cont.versionStamp();

  auto in = fuzz::plainSectionOn(std::string(reinterpret_cast<const char*>(data + 1), size - 1), binary);
  if (c.cont.loadConnections(in.get(), flags) != 0) {
    check(c.cont.connections() == before && sameStamp(c.cont.versionStamp(), stampBefore));
    return 0;
  }
  check(c.cont.connections().size() == 3);
  fuzzAccepted();
  const std::string written = saved(c.cont, binary);
  Container again;
  auto back = fuzz::plainSectionOn(written, binary);
  check(again.cont.loadConnections(back.get(), 0) == 0);
  check(again.cont.connections() == c.cont.connections() && sameStamp(again.cont.versionStamp(), c.cont.versionStamp()));
  check(saved(again.cont, binary) == written);
  return 0;
}
