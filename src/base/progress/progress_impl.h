// The COM forms of the progress concentrator and its entities (CProgressConcImpl,
// CProgressEntityImpl: multithreaded model, aggregating the free-threaded marshaler so that
// the global interface table hands them out directly on every thread), and the two set-up
// classes of long operations: CProgressConcManager creates a concentrator for the caller's
// progress interface, CProgressEntityManager::createEntity registers a named, weighted entity.
//
// Typical use (object workers, callback threads):
//   CProgressConcManager manager(pCallerProgress);
//   CComPtr<IMC_ProcessProgress> step;
//   CProgressEntityManager::createEntity(&step.p, manager.getConcentrator(), "BOCopyData", 1.0);
//   ... hand `step` to the sub-process ..., then waitForEntityReady(step).
//
// Threads: the objects are free-threaded; the managers belong to the thread that made them.
#pragma once

#include "base/progress/progress_conc.h"
#include "base/progress/progress_entity.h"
#include "co/settings/ctordtor_tracer.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class CProgressConcImpl : public CComObjectRootEx<CComMultiThreadModel>, public CProgressConcentrator {
 public:
  CProgressConcImpl() : m_tracer("CProgressConcImpl") {}

  BEGIN_COM_MAP(CProgressConcImpl)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
    COM_INTERFACE_ENTRY2(IMC_ErrorDisplay, IMC_ProcessProgress)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
    COM_INTERFACE_ENTRY(IMC_QueryNativeCallback)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();

  CComPtr<IUnknown> m_spIUnkMarshaler;

 protected:
  HRESULT createEntityObject(CProgressEntity** ppEntity) override;

 private:
  CCoCtorDtorTracer m_tracer;
};

class CProgressEntityImpl : public CComObjectRootEx<CComMultiThreadModel>, public CProgressEntity {
 public:
  CProgressEntityImpl() : m_tracer("CProgressEntityImpl") {}

  // The first row is the identity CProgressEntity::identity() relies on.
  BEGIN_COM_MAP(CProgressEntityImpl)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
    COM_INTERFACE_ENTRY2(IMC_ErrorDisplay, IMC_ProcessProgress)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
    COM_INTERFACE_ENTRY(IMC_QueryNativeCallback)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();

  CComPtr<IUnknown> m_spIUnkMarshaler;

 private:
  CCoCtorDtorTracer m_tracer;
};

// Creates and releases the aggregated free-threaded marshaler of the progress objects;
// `trace` names the function and the source in the traces.
HRESULT createFreeThreadedMarshaler(IUnknown* controlling, CComPtr<IUnknown>& marshaler, const char* source,
                                    const char* function);
void releaseFreeThreadedMarshaler(CComPtr<IUnknown>& marshaler, const char* source, const char* function);

// Creates a concentrator for a client and holds one reference to it.
class CProgressConcManager {
 public:
  explicit CProgressConcManager(IMC_ProcessProgress* client);
  ~CProgressConcManager();
  CProgressConcManager(const CProgressConcManager&) = delete;
  CProgressConcManager& operator=(const CProgressConcManager&) = delete;

  // Null when creation failed or after detach.
  CProgressConcentrator* getConcentrator() const { return m_pConc; }
  // Hands the concentrator with the manager's reference to the caller; the manager is empty
  // afterwards.
  CProgressConcentrator* detach();

 private:
  CProgressConcentrator* m_pConc = nullptr;
  CComPtr<IMC_ProcessProgress> m_spConc;
};

class CProgressEntityManager {
 public:
  // Registers a new entity; *ppEntity gets it with one reference, or null on failure.
  static void createEntity(IMC_ProcessProgress** ppEntity, CProgressConcentrator* conc, const String& name,
                           double weight);
};
