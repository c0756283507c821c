#pragma once
// A link of a module graph. A data link copies one module's output pointer into
// another module's input slot; a link with an index of -1 is a control link,
// which only makes the destination run after the source.

class vucModule;

class vucModuleLink {
 public:
  vucModuleLink(vucModule* source, int sourceOutput, vucModule* destination, int destinationInput)
      : m_source(source),
        m_destination(destination),
        m_sourceOutput(sourceOutput),
        m_destinationInput(destinationInput) {}
  virtual ~vucModuleLink() = default;

  /// Destination input slot := source output slot (a pointer copy).
  virtual void Transfer();

  bool IsControl() const { return m_sourceOutput == -1 || m_destinationInput == -1; }
  vucModule* GetSource() const { return m_source; }
  vucModule* GetDestination() const { return m_destination; }
  int GetSourceOutput() const { return m_sourceOutput; }
  int GetDestinationInput() const { return m_destinationInput; }

 private:
  vucModule* m_source;       ///< not owned
  vucModule* m_destination;  ///< not owned
  int m_sourceOutput;
  int m_destinationInput;
};
