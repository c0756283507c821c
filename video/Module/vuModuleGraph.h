#pragma once
// A graph of modules and links, run breadth-first from its start modules.
// The graph owns its modules and its links. No lock: one thread runs a graph
// at a time.

#include <memory>
#include <utility>
#include <vector>

class vucModule;
class vucModuleLink;

class vucModuleGraph {
 public:
  vucModuleGraph();
  ~vucModuleGraph();
  vucModuleGraph(const vucModuleGraph&) = delete;
  vucModuleGraph& operator=(const vucModuleGraph&) = delete;

  /// Appends a module, which the graph then owns; answers it (for links and
  /// settings), or null for a null module.
  template <class M>
  M* AddModule(std::unique_ptr<M> module) {
    M* added = module.get();
    return AddOwnedModule(std::unique_ptr<vucModule>(std::move(module))) ? added : nullptr;
  }
  /// A data link from an output of source to an input of destination, or a
  /// control link when either index is -1. False, adding nothing, when either
  /// module is not in the graph or both are the same. Indices are not tested,
  /// nor cycles of control links (Run never ends on one).
  bool Link(vucModule* source, int sourceOutput, vucModule* destination, int destinationInput);
  /// Link (source, -1, destination, -1).
  bool LinkControl(vucModule* source, vucModule* destination);
  /// Adds a start module for the next Run.
  void AddStart(vucModule* module);
  /// Runs the pending start modules in the order added, then the modules their
  /// control links reach, breadth-first; each module's data links transfer right
  /// after its Process. A module reached twice runs twice. Empties the pending starts.
  void Run();
  /// Deletes every module; the links and pending starts, which named them, go too.
  void DeleteModules();

  int GetModuleCount() const { return static_cast<int>(m_modules.size()); }
  int GetLinkCount() const { return static_cast<int>(m_links.size()); }
  bool Contains(const vucModule* module) const;

 private:
  bool AddOwnedModule(std::unique_ptr<vucModule> module);

  // Declared before the links, which name them, so that they go after them.
  std::vector<std::unique_ptr<vucModule>> m_modules;
  std::vector<vucModule*> m_pendingStarts;
  std::vector<vucModule*> m_work;  ///< Run's queue, kept for its storage
  std::vector<std::unique_ptr<vucModuleLink>> m_links;
};
