/*
 * Creates the type data part for each of the four versions: every creation function passes its
 * file map to one shared template, which allocates the version's class and gives the caller
 * ownership.
 */
#include "gen/tem/tem_types.h"

#include <new>


namespace {

template <class Type>
std::unique_ptr<BaseObjectType> createTypeBase(const TOFileMap& fileMap) {
  // nothrow turns only a failed allocation into null; an exception from the constructor still
  // propagates.
  return std::unique_ptr<BaseObjectType>(new (std::nothrow) Type(fileMap));
}

}  // namespace

std::unique_ptr<BaseObjectType> createCTOTem_v2_1TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v2_1TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_0TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_0TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_1TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_1TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_2TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_2TypeBase>(fileMap);
}
