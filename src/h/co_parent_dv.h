// CCoDvNavHelper::getParentDevice: the device that holds an object of the host project. A
// device (object class 3) holds itself; a sub-object (class 6) is held where its super object
// is; any other object where the object at the other end of its parent link (the first link of
// link type 1 that ends at it) is.
//
// The walk is bounded: a project whose super objects or parent links form a cycle answers as
// for a missing parent (kParentNotFound) instead of walking forever.
//
// Results: 0 with the device's ID; kParentNotFound when an object on the way has no parent
// link (the out ID stays invalid); 0xFFFF without IMC_ProjectNavigate or IMC_Link; a failing
// host call's result word, or 0xFFFF.
//
// Thread rules: runs on the calling thread with the host object's interfaces.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

class CCoDvNavHelper {
 public:
  static constexpr DWORD kParentNotFound = 13;
  // More steps than any real project nests objects: device, sub-objects, mapped objects.
  static constexpr int kMaxWalk = 64;

  // Sets device to the invalid ID first.
  static DWORD getParentDevice(const GUID& object, IUnknown* host, GUID& device);
};
