/*
 * Hands a pointer and its type between modules; control links and null ends transfer nothing.
 */
#include "video/Module/vuModuleLink.h"

#include "video/Module/vuModule.h"

void vucModuleLink::Transfer() {
  if (IsControl() || !m_source || !m_destination) return;
  m_destination->SetInput(m_destinationInput, m_source->GetOutput(m_sourceOutput),
                          m_source->GetOutputType(m_sourceOutput));
}
