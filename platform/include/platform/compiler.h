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

// Clang's thread-safety analysis (-Wthread-safety): the lock a member is guarded by, the lock a
// function needs, takes or must not hold, and the lock types themselves. Other compilers check
// nothing and the marks expand to nothing.
#if defined(__clang__)
#define QVX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QVX_THREAD_ANNOTATION(x)
#endif
#define QVX_CAPABILITY(x) QVX_THREAD_ANNOTATION(capability(x))
#define QVX_SCOPED_CAPABILITY QVX_THREAD_ANNOTATION(scoped_lockable)
#define QVX_GUARDED_BY(x) QVX_THREAD_ANNOTATION(guarded_by(x))
#define QVX_PT_GUARDED_BY(x) QVX_THREAD_ANNOTATION(pt_guarded_by(x))
#define QVX_REQUIRES(...) QVX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QVX_ACQUIRE(...) QVX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QVX_RELEASE(...) QVX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QVX_EXCLUDES(...) QVX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
