// An installed type's files as the host's installation hands them out (IMC_TypeInfo): its one
// data file, the type-description file at the path set (none while the path is empty). Tests
// register it with the project under the type's id (setObjectInterface), as getTypeByID opens it.
//
// Threads: of the multithreaded model; set up before handing out.
#pragma once

#include <mutex>
#include <string>

#include "hostif/type_info.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

class CHostTypeFiles : public CComObjectRootEx<CComMultiThreadModel>, public IMC_TypeInfo {
 public:
  BEGIN_COM_MAP(CHostTypeFiles)
    COM_INTERFACE_ENTRY(IMC_TypeInfo)
  END_COM_MAP()

  void setDataFile(std::string path);

  // One record with the path (no header texts), or none; result 0.
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) override;
  STDMETHOD(getResFileInfo)(BSTR* pbstrName, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_mutex;
  std::string m_path;  // guarded
};

}  // namespace testhost
