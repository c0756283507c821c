#include "video/Module/vuModuleGraph.h"

#include <algorithm>

#include "video/Module/vuModule.h"
#include "video/Module/vuModuleLink.h"

vucModuleGraph::vucModuleGraph() = default;

vucModuleGraph::~vucModuleGraph() { DeleteModules(); }

bool vucModuleGraph::Contains(const vucModule* module) const {
  return std::any_of(m_modules.begin(), m_modules.end(),
                     [module](const std::unique_ptr<vucModule>& m) { return m.get() == module; });
}

bool vucModuleGraph::AddOwnedModule(std::unique_ptr<vucModule> module) {
  if (!module) return false;
  m_modules.push_back(std::move(module));
  return true;
}

bool vucModuleGraph::Link(vucModule* source, int sourceOutput, vucModule* destination,
                          int destinationInput) {
  if (!Contains(source) || !Contains(destination) || source == destination) return false;
  // Indices are the caller's to get right: a slot that does not exist takes
  // and gives nothing (vucModule), and a cycle of control links runs for ever.
  m_links.push_back(
      std::make_unique<vucModuleLink>(source, sourceOutput, destination, destinationInput));
  return true;
}

bool vucModuleGraph::LinkControl(vucModule* source, vucModule* destination) {
  return Link(source, -1, destination, -1);
}

void vucModuleGraph::AddStart(vucModule* module) {
  if (module) m_pendingStarts.push_back(module);
}

void vucModuleGraph::Run() {
  // Breadth first: modules run in the order they were queued. The queue keeps
  // its storage from run to run (this runs every frame).
  m_work.assign(m_pendingStarts.begin(), m_pendingStarts.end());
  m_pendingStarts.clear();
  for (size_t next = 0; next < m_work.size(); ++next) {
    vucModule* module = m_work[next];
    module->Process();
    for (const auto& link : m_links) {
      if (link->GetSource() != module) continue;
      if (link->IsControl())
        m_work.push_back(link->GetDestination());
      else
        link->Transfer();
    }
  }
  m_work.clear();
}

void vucModuleGraph::DeleteModules() {
  m_links.clear();
  m_pendingStarts.clear();
  m_work.clear();
  m_modules.clear();
}
