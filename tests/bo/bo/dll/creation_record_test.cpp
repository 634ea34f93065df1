// A new controller of each version as the host places one (created, opened exclusively, its
// initial data, its initial configuration, saved): the bytes it stores and every call the
// project receives, compared with the record kept in creation_records/. Speed-ups of the
// creation must leave both alone.
//
// The stored data holds freshly drawn version-stamp GUIDs, so the record marks the bytes that
// differ between instances as "..", found by creating several; those are not compared.
// QVX_WRITE_CREATION_RECORDS=1 writes the records anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostif/config.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/taskmem.h"

namespace creation_record {
namespace {

using loaded_component::callExport;
using loaded_component::kObject;

constexpr int kRecordInstances = 8;  // instances whose bytes decide which bytes vary
constexpr char kVaries = -1;         // a byte marked as varying (stored as "..")
constexpr size_t kBytesPerLine = 32;

std::string narrow(const OLECHAR* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// The storage as one text: per element its path and kind, then a stream's bytes.
void dumpStorage(IStorage* storage, const std::string& path, std::string& out, std::vector<unsigned char>& bytes) {
  IEnumSTATSTG* raw = nullptr;
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, &raw), S_OK);
  CComPtr<IEnumSTATSTG> elements;
  elements.Attach(raw);
  STATSTG st;
  while (elements->Next(1, &st, nullptr) == S_OK) {
    const std::string name = path + "/" + narrow(st.pwcsName);
    if (st.type == STGTY_STORAGE) {
      CComPtr<IStorage> sub;
      ASSERT_EQ(storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub), S_OK);
      out += "storage " + name + "\n";
      dumpStorage(sub, name, out, bytes);
    } else {
      CComPtr<IStream> stream;
      ASSERT_EQ(storage->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
      std::vector<unsigned char> data(static_cast<size_t>(st.cbSize.QuadPart));
      ULONG read = 0;
      if (!data.empty()) {
        ASSERT_EQ(stream->Read(data.data(), static_cast<ULONG>(data.size()), &read), S_OK);
      }
      ASSERT_EQ(read, data.size());
      out += "stream " + name + " " + std::to_string(data.size()) + "\n";
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
    CoTaskMemFree(st.pwcsName);
  }
}

struct Created {
  std::string layout;                // elements, in order
  std::vector<unsigned char> bytes;  // the streams' bytes, in order
  std::string calls;                 // project calls and notifications, in order
};

std::string guidText(const GUID& id) {
  OLECHAR text[40];
  return StringFromGUID2(id, text, 40) > 0 ? narrow(text) : std::string("?");
}

std::string hexBytes(const std::vector<char>& marked) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] == kVaries) {
      out += "..";
    } else {
      std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(marked[i]));
      out += cell;
    }
    out += (i + 1) % kBytesPerLine == 0 || i + 1 == marked.size() ? "\n" : " ";
  }
  return out;
}

class CreationRecord : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override { ASSERT_EQ(callExport("DllRegisterServer"), S_OK); }

  // One object of a new project placed, configured and saved as the host does it.
  Created create() {
    Created made;
    CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "oven";
    project->setObject(kObject, object);
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident = instantiate(project, type);
    EXPECT_NE(ident, nullptr);
    if (!ident) return made;
    openAsNew(ident);
    DWORD ret = 0;
    EXPECT_EQ(CComQIPtr<IMC_InternalConfig>(ident)->setCfgInitial(ESProtectObject, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(persist(ident, project, true, ret), S_OK);
    EXPECT_EQ(ret, 0u);
    dumpStorage(project->objectStorage(kObject), "", made.layout, made.bytes);
    for (const testhost::ProjectCall& call : project->calls())
      made.calls += "call " + call.method + " " + guidText(call.object) + "\n";
    for (const testhost::Notification& n : project->notifications()) {
      made.calls += "notify " + std::to_string(n.source) + " " + std::to_string(n.code);
      for (const GUID& id : n.objects) made.calls += " " + guidText(id);
      made.calls += "\n";
    }
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
    return made;
  }

  std::string recordFile() const { return std::string(QVX_CREATION_RECORDS) + "/" + GetParam().name + ".txt"; }

  void writeRecord() {
    const Created first = create();
    std::vector<char> marked(first.bytes.begin(), first.bytes.end());
    for (int i = 1; i < kRecordInstances; ++i) {
      const Created next = create();
      ASSERT_EQ(next.layout, first.layout);
      ASSERT_EQ(next.calls, first.calls);
      for (size_t b = 0; b < marked.size(); ++b)
        if (next.bytes[b] != first.bytes[b]) marked[b] = kVaries;
    }
    std::ofstream(recordFile()) << first.layout << "calls\n" << first.calls << "bytes\n" << hexBytes(marked);
  }
};

TEST_P(CreationRecord, StoresTheRecordedBytesAfterTheRecordedCalls) {
  if (std::getenv("QVX_WRITE_CREATION_RECORDS") != nullptr) {
    ASSERT_NO_FATAL_FAILURE(writeRecord());
  }
  std::ifstream in(recordFile());
  ASSERT_TRUE(in) << recordFile();
  std::stringstream text;
  text << in.rdbuf();
  const std::string record = text.str();
  const size_t callsAt = record.find("calls\n");
  const size_t bytesAt = record.find("bytes\n");
  ASSERT_NE(callsAt, std::string::npos);
  ASSERT_NE(bytesAt, std::string::npos);

  const Created made = create();
  EXPECT_EQ(made.layout, record.substr(0, callsAt));
  EXPECT_EQ(made.calls, record.substr(callsAt + 6, bytesAt - callsAt - 6));
  std::istringstream cells(record.substr(bytesAt + 6));
  std::string cell;
  size_t at = 0;
  for (; cells >> cell; ++at) {
    ASSERT_LT(at, made.bytes.size()) << "fewer bytes stored than recorded";
    if (cell == "..") continue;
    ASSERT_EQ(static_cast<unsigned>(made.bytes[at]), std::stoul(cell, nullptr, 16)) << "byte " << at;
  }
  EXPECT_EQ(at, made.bytes.size()) << "more bytes stored than recorded";
}

INSTANTIATE_TEST_SUITE_P(Versions, CreationRecord, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
}  // namespace creation_record
