#pragma once
// A graph of modules and links, run breadth-first from its start modules.
// The graph owns its links, not its modules: the owner calls DeleteModules
// before deleting the graph. No lock: one thread runs a graph at a time.

#include <memory>
#include <vector>

class vucModule;
class vucModuleLink;

class vucModuleGraph {
 public:
  vucModuleGraph();
  ~vucModuleGraph();
  vucModuleGraph(const vucModuleGraph&) = delete;
  vucModuleGraph& operator=(const vucModuleGraph&) = delete;

  /// Appends a module; false for null or a module already in the graph.
  bool AddModule(vucModule* module);
  /// A data link from an output of source to an input of destination, or a
  /// control link when either index is -1. False, adding nothing, when either
  /// module is not in the graph, both are the same, a data index names no slot,
  /// or a control link would close a cycle of control links.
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
  bool ControlPathExists(const vucModule* from, const vucModule* to) const;

  std::vector<vucModule*> m_modules;  ///< not owned
  std::vector<vucModule*> m_pendingStarts;
  std::vector<vucModule*> m_work;  ///< Run's queue, kept for its storage
  std::vector<std::unique_ptr<vucModuleLink>> m_links;
};
