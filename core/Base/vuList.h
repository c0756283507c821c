#pragma once
// The engine's doubly linked list of object pointers. Owning use: ClearOwned
// deletes the held objects through their (virtual) destructors. Other uses hold
// pointers they do not own and empty the list with ClearNodes. The list itself
// is not thread-safe; its owner uses it from one thread. The destructor frees
// the nodes only.

#include <cstdlib>

template <class T>
class vucList {
 public:
  struct Node {
    T* data;
    Node* previous;
    Node* next;
  };

  vucList() = default;
  ~vucList() { ClearNodes(); }
  vucList(const vucList&) = delete;
  vucList& operator=(const vucList&) = delete;

  /// Empty header; the nodes of a list in use are dropped, not freed.
  void Init() {
    m_first = m_last = nullptr;
    m_count = 0;
    m_cachedIndex = -1;
  }

  /// Appends a node holding the object (which the list owns in its owning use).
  void AppendNew(T* object) {
    Node* node = new Node{object, m_last, nullptr};
    if (m_last)
      m_last->next = node;
    else
      m_first = node;
    m_last = node;
    ++m_count;
  }
  /// Appends without ownership; same layout.
  void PushBack(T* object) { AppendNew(object); }

  /// The object of node i counted from the first; null when i is out of range.
  T* GetAtIndex(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    Node* node = m_first;
    for (int i = 0; i < index; ++i) node = node->next;
    return node->data;
  }

  /// Unlinks the first node and returns its object (not deleted); null when empty.
  T* PopFront() {
    if (m_count <= 0 || !m_first) return nullptr;
    Node* node = m_first;
    m_first = node->next;
    if (m_first)
      m_first->previous = nullptr;
    else
      m_last = nullptr;
    T* data = node->data;
    delete node;
    --m_count;
    if (m_count == 0) m_cachedIndex = -1;
    return data;
  }

  /// Calls release(object) for each non-null object, frees every node and empties the list.
  template <class Release>
  void ClearEach(Release release) {
    Node* node = m_first;
    while (node) {
      Node* next = node->next;
      if (node->data) release(node->data);
      delete node;
      node = next;
    }
    Init();
  }

  /// Deletes every held object and frees the nodes.
  void ClearOwned() {
    ClearEach([](T* object) { delete object; });
  }
  /// ClearOwned under the name the configuration manager uses.
  void Clear() { ClearOwned(); }
  /// Frees each held block as plain memory (allocated with malloc), then the nodes.
  void ClearDeleting() {
    ClearEach([](T* object) { std::free(object); });
  }
  /// Frees the nodes; the objects are left alone.
  void ClearNodes() {
    ClearEach([](T*) {});
  }

  int GetCount() const { return m_count; }
  Node* GetFirst() const { return m_first; }
  Node* GetLast() const { return m_last; }
  int GetCachedIndex() const { return m_cachedIndex; }

 private:
  Node* m_first = nullptr;
  Node* m_last = nullptr;
  int m_count = 0;
  int m_cachedIndex = -1;  ///< kept for the layout; no lookup reads it
};
