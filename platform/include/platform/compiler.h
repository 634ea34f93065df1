// Compiler seam: the calling-convention and no-vtable marks of COM interface declarations,
// and the binding of an interface id to an interface type (the `__uuidof` stand-in).
// No other header uses compiler extensions.
#pragma once

// The x86 stdcall convention has no meaning on x86-64 Linux: the marks expand to nothing.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define DECLSPEC_NOVTABLE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
