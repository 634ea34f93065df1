/*
 * Finds the compiled interface behind the name of a technology object on one device. The first
 * lookup lists the device's objects with their types; a type's table is then read from its
 * installed data file when a name first needs it, and kept. Failures along the way end in a null
 * table rather than an error. The caches have no lock, and the tables handed out belong to them,
 * so an instance serves one compile and must outlive the use of its results.
 */
#include "st_objects.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "hostif/device_io.h"
#include "hostif/type_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"

namespace testhost::stc {

namespace {

constexpr DWORD kSectionReadOnly = 0;

struct TaskMemRelease {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
template <typename T>
using TaskMemPtr = std::unique_ptr<T, TaskMemRelease>;

// The type's data files as the type lists them; frees the records and their texts.
struct DataFiles {
  DWORD count = 0;
  TypeDataFileInfo* items = nullptr;
  DataFiles() = default;
  DataFiles(const DataFiles&) = delete;
  DataFiles& operator=(const DataFiles&) = delete;
  ~DataFiles() {
    for (DWORD i = 0; items != nullptr && i < count; ++i) {
      SysFreeString(items[i].path);
      SysFreeString(items[i].text1);
      SysFreeString(items[i].text2);
    }
    CoTaskMemFree(items);
  }
};

std::string lowerObjectName(std::string text) {
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string pathText(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out.push_back(static_cast<char>(*c));
  return out;
}

// The path of the installed type's first data file; empty when the installation names none.
std::string dataFilePath(IMC_ProjectNavigate* navigation, const GUID& type) {
  CComQIPtr<IMC_InstallNavigate> installation(navigation);
  CComPtr<IUnknown> installed;
  DWORD ret = 0;
  // Success takes both a good HRESULT and a zero result code; either one failing counts as no
  // installed type.
  if (!installation || FAILED(installation->getTypeByID(type, &installed, &ret)) || ret != 0) return {};
  CComQIPtr<IMC_TypeInfo> info(installed.p);
  DataFiles files;
  ret = 0;
  if (!info || FAILED(info->getDataFileInfo(&files.count, &files.items, &ret)) || ret != 0 || files.count == 0 ||
      files.items == nullptr)
    return {};
  return pathText(files.items[0].path);
}

// The compiled interface of a description file: its section "symb".
std::unique_ptr<StSymbTable> readInterface(const std::string& path) {
  FsTODscFile file;
  if (path.empty() || file.openExistFile(path.c_str(), 0) != 0) return nullptr;
  auto table = std::make_unique<StSymbTable>();
  // The table is filled before the section is closed, and the section is closed before its file. A
  // missing section and a table with read errors both give null.
  FsSecCl* section = file.getSect(g_sect_symb, kSectionReadOnly);
  if (section != nullptr) {
    *section >> *table;
    static_cast<void>(file.closeSect(g_sect_symb));  // read only: closing loses nothing
  }
  file.CloseFile();
  return section != nullptr && !table->hasError() ? std::move(table) : nullptr;
}

}  // namespace

DeviceObjects::DeviceObjects(IMC_ProjectNavigate* navigation, const GUID& device)
    : m_navigation(navigation), m_device(device) {}

DeviceObjects::~DeviceObjects() = default;

// Names are stored in lower case and compared exactly, so the caller passes a lower-case name.
// Null means either an unknown object or a type whose interface cannot be read.
const StSymbTable* DeviceObjects::objectType(const std::string& name) {
  listObjects();
  const auto object = m_types.find(name);
  return object != m_types.end() ? typeTable(object->second) : nullptr;
}

void DeviceObjects::listObjects() {
  if (m_listed || m_navigation == nullptr) return;
  // Set before the project is asked, so a failed listing is not repeated for each further name;
  // those names are simply not found.
  m_listed = true;
  CComPtr<IUnknown> device;
  DWORD ret = 0;
  if (FAILED(m_navigation->getObjectByID(m_device, &device, &ret)) || ret != 0) return;
  CComQIPtr<IMC_DevNavigate> objects(device.p);
  DWORD count = 0;
  GUID* ids = nullptr;
  if (!objects || FAILED(objects->getTObjectIDList(&count, &ids))) return;
  const TaskMemPtr<GUID> held(ids);
  for (DWORD i = 0; ids != nullptr && i < count; ++i) {
    LPSTR name = nullptr;
    GUID type{};
    DWORD nameRet = 0;
    DWORD typeRet = 0;
    const HRESULT named = m_navigation->getObjectNameByID(ids[i], &name, &nameRet);
    // Ownership is taken before the checks, so the name is freed when the object is skipped. One
    // object without a name or type does not stop the rest from being listed.
    const TaskMemPtr<char> heldName(name);
    if (FAILED(named) || nameRet != 0 || name == nullptr ||
        FAILED(m_navigation->getTypeIDByObjectID(ids[i], &type, &typeRet)) || typeRet != 0)
      continue;
    // When two names match in lower case, the first one listed keeps its type.
    m_types.emplace(lowerObjectName(name), type);
  }
}

const StSymbTable* DeviceObjects::typeTable(const GUID& type) {
  auto found = m_tables.find(type);
  // A null table is cached too, so an unreadable file is tried once per type. Two objects of one
  // type share the table from a single read.
  if (found == m_tables.end()) found = m_tables.emplace(type, readInterface(dataFilePath(m_navigation, type))).first;
  return found->second.get();
}

}  // namespace testhost::stc
