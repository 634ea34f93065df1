// CTOType: the technology-object type as the host sees it, one COM object per controller
// version (made through the version's type class, CToTypeTemplate). It gathers the type-side
// implementations (BoImplementationBase with frame, configuration, alarm configuration,
// connectors, symbol access, shared type object and identity) behind one identity, adds the
// type marker IMC_TObjectType and the runtime error decoding (CBoErrorDecode), and binds the
// decoder and the alarm configuration to the type data that the version's creation function
// built.
//
// Interfaces, in lookup order: IMC_TObjectType, IMC_RAlarmTO, IMC_RTErrorDecode, IMC_TypeInfo,
// IMC_TypeDataFile, IMC_ConfigType, IMC_AlarmConfigType, IMC_Instantiate,
// IMC_ConfigurationType, IMC_RtTypeIdent, IMC_InternalBOType, IMC_ConnectorProps, IMC_Symbol,
// IMC_PeSymbol, IMC_InternalPrjHdlInit, IMC_TypeIdent, then kIID_TypeOemExtension passed on to the
// aggregated inner object (E_NOINTERFACE without one).
//
// Threads: apartment model; the host's thread only, nothing is locked.
#pragma once

#include <memory>

#include "bo/alm/error_decode.h"
#include "bo/bo/bo_impl_base.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/type_object.h"
#include "platform/com_object.h"
#include "platform/guid.h"

// The interface that the type object leaves to the framework's inner object.
inline constexpr IID kIID_TypeOemExtension = platform::makeGuid("33FCE3D8-ADF3-430B-9B80-DD37CAE2F00E");

class CTOType : public BoImplementationBase, public IMC_TObjectType, public IMC_RAlarmTO, public CBoErrorDecode {
 public:
  BEGIN_COM_MAP(CTOType)
    COM_INTERFACE_ENTRY(IMC_TObjectType)
    COM_INTERFACE_ENTRY(IMC_RAlarmTO)
    COM_INTERFACE_ENTRY(IMC_RTErrorDecode)
    COM_INTERFACE_ENTRY(IMC_TypeInfo)
    COM_INTERFACE_ENTRY(IMC_TypeDataFile)
    COM_INTERFACE_ENTRY(IMC_ConfigType)
    COM_INTERFACE_ENTRY(IMC_AlarmConfigType)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
    COM_INTERFACE_ENTRY(IMC_ConfigurationType)
    COM_INTERFACE_ENTRY(IMC_RtTypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalBOType)
    COM_INTERFACE_ENTRY(IMC_ConnectorProps)
    COM_INTERFACE_ENTRY(IMC_Symbol)
    COM_INTERFACE_ENTRY(IMC_PeSymbol)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY_AGGREGATE(kIID_TypeOemExtension, m_spIInnerUnkOEM.p)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  // typeData: the version's type data (null: none), owned from here on.
  CTOType(std::unique_ptr<BaseObjectType> typeData, const String& typeName, const GUID& typeId);
  ~CTOType() override;

  // The implementation base's final construction, then the decoder bound to the type data's
  // runtime message container; E_FAIL when the decoder was bound already.
  HRESULT FinalConstruct();
  // Unbinds decoder and alarm types, then the implementation base's final release (which
  // deletes the type data).
  void FinalRelease();

  // IMC_RAlarmTO: binds decoder and alarm types to the type data; E_FAIL when the decoder is
  // bound already or there is no type data.
  STDMETHOD(callSetDecoderReference)() override;

 private:
  // The type data's runtime message container; null without type data.
  CBoErrorMsgCont* msgContOf(BaseObjectType* data) const { return data; }

  CCoCtorDtorTracer m_tracer{"CTOType"};
};
