// CBoConInstBase: the connection side of an instance object. It keeps a pointer to the
// instance's connection container (the instance data part, set by the frame's initInstance)
// and saves, loads and tidies the connections with the object data. The container holds no
// connections yet, so saving and loading have nothing to move.
//
// Thread rules: the owning instance's.
#pragma once

#include "bo/cn/con_containers.h"
#include "platform/storage.h"
#include "platform/types.h"

class CBoConInstBase {
 public:
  // Codes of save and load.
  static constexpr DWORD kWriteError = 21;
  static constexpr DWORD kReadError = 27;
  // The load mode bit that keeps connections whose links are gone.
  static constexpr DWORD kModeKeepLinks = 0x8;

  CBoConInstBase() = default;
  virtual ~CBoConInstBase() = default;
  CBoConInstBase(const CBoConInstBase&) = delete;
  CBoConInstBase& operator=(const CBoConInstBase&) = delete;

  // The instance's connection container (not owned; null: none).
  void setConInstCont(CBoConInstCont* cont) { m_pConInstCont = cont; }
  CBoConInstCont* getConInstCont() const { return m_pConInstCont; }

  // Writes the connections into the object data: 0 or a code.
  virtual DWORD save(IStorage* storage, DWORD mode);
  // Reads the connections from the object data: 0 or a code.
  virtual DWORD load(IStorage* storage, DWORD mode);
  // Drops connections whose link was deleted.
  virtual void onLinkDeleted() {}

 private:
  CBoConInstCont* m_pConInstCont = nullptr;
};
