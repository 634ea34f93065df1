#include "dscgen/dsc_data.h"

namespace dscgen {

// The base classes keep a reference to the holder; the table exists before anything is added.
GenTypeVarCont::GenTypeVarCont()
    : CBOFrameTypeVarCont(m_constHolder), CBOTypeVarCont(m_constHolder, m_module, m_comment) {
  m_constHolder = std::make_unique<CBOFrameConstValTable>();
}

}  // namespace dscgen
