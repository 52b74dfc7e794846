// A shared library that loads but lacks part of what the component binds: built once with
// CreateObject alone, once with the string functions alone, and once with both but a
// CreateObject that makes no object.
#include <cwchar>

#ifdef WITH_CREATE_OBJECT
extern "C" int CreateObject(const void*, const void*, void** object) {
  if (object) *object = nullptr;
  return int(0x80004001u);  // not implemented
}
#endif
#ifdef WITH_STRINGS
extern "C" wchar_t* SysAllocString(const wchar_t*) {
  return nullptr;
}
extern "C" void SysFreeString(wchar_t*) {}
#endif
