#pragma once
// Doubly linked list with one heap node per element, kept in insertion order.

#include <cstdint>

template <class T>
class VeList;

template <class T>
struct VeListNode
{
    VeList<T>* owner;
    T value;
    VeListNode* next;
    VeListNode* prev;
};

// Iterator {list, node}; the end iterator has a null node. NodeT is
// VeListNode<T> or its const form.
template <class T, class NodeT, class ValueT>
class VeListIteratorBase
{
public:
    typedef VeList<T> ListType;

    VeListIteratorBase() : m_list(nullptr), m_node(nullptr) {}
    VeListIteratorBase(const ListType* list, NodeT* node) : m_list(list), m_node(node) {}

    ValueT& operator*() const { return m_node->value; }
    ValueT* operator->() const { return &m_node->value; }

    VeListIteratorBase& operator++()
    {
        m_node = m_node->next;
        return *this;
    }
    VeListIteratorBase operator++(int)
    {
        VeListIteratorBase old = *this;
        m_node = m_node->next;
        return old;
    }

    bool operator==(const VeListIteratorBase& other) const { return m_node == other.m_node; }
    bool operator!=(const VeListIteratorBase& other) const { return m_node != other.m_node; }

    NodeT* GetNode() const { return m_node; }
    const ListType* GetList() const { return m_list; }

private:
    const ListType* m_list;
    NodeT* m_node;
};

template <class T>
class VeList
{
public:
    typedef VeListNode<T> Node;
    typedef VeListIteratorBase<T, Node, T> Iterator;
    typedef VeListIteratorBase<T, const Node, const T> ConstIterator;

    VeList() : m_count(0), m_first(nullptr), m_last(nullptr) {}
    VeList(const VeList& other) : m_count(0), m_first(nullptr), m_last(nullptr) { Append(other); }
    ~VeList() { Clear(); }

    VeList& operator=(const VeList& other)
    {
        if (&other != this)
        {
            Clear();
            Append(other);
        }
        return *this;
    }

    uint32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    Node* GetFirst() { return m_first; }
    const Node* GetFirst() const { return m_first; }
    Node* GetLast() { return m_last; }
    const Node* GetLast() const { return m_last; }

    bool PushBack(const T& value)
    {
        Node* node = new Node{this, value, nullptr, m_last};
        if (m_last)
            m_last->next = node;
        else
            m_first = node;
        m_last = node;
        ++m_count;
        return true;
    }

    // Unlinks and frees node; returns the node that followed it.
    Node* Erase(Node* node)
    {
        Node* next = node->next;
        if (node->prev)
            node->prev->next = next;
        else
            m_first = next;
        if (next)
            next->prev = node->prev;
        else
            m_last = node->prev;
        --m_count;
        delete node;
        return next;
    }

    Iterator Erase(Iterator position) { return Iterator(this, Erase(position.GetNode())); }

    // Erases every node whose value equals value. The value is copied first:
    // it may be the value of a node that is erased.
    void RemoveAll(const T& value)
    {
        const T copy(value);
        Node* node = m_first;
        while (node)
        {
            if (node->value == copy)
                node = Erase(node);
            else
                node = node->next;
        }
    }

    void Clear()
    {
        while (m_first)
            Erase(m_first);
    }

    // Appends a copy of every value of other, in order.
    void Append(const VeList& other)
    {
        // Counted once, so that appending a list to itself doubles it.
        uint32_t n = other.m_count;
        const Node* node = other.m_first;
        for (uint32_t i = 0; i < n; ++i, node = node->next)
            PushBack(node->value);
    }

    Iterator Begin() { return Iterator(this, m_first); }
    Iterator End() { return Iterator(this, nullptr); }
    ConstIterator Begin() const { return ConstIterator(this, m_first); }
    ConstIterator End() const { return ConstIterator(this, nullptr); }
    Iterator begin() { return Begin(); }
    Iterator end() { return End(); }
    ConstIterator begin() const { return Begin(); }
    ConstIterator end() const { return End(); }

private:
    uint32_t m_count;
    Node* m_first;
    Node* m_last;
};

// The first iterator in [first, last) whose value equals value, or last.
template <class T, class NodeT, class ValueT, class V>
inline VeListIteratorBase<T, NodeT, ValueT> VeFind(VeListIteratorBase<T, NodeT, ValueT> first,
                                                   VeListIteratorBase<T, NodeT, ValueT> last, const V& value)
{
    for (; first != last; ++first)
        if (*first == value)
            return first;
    return last;
}

class VeString;
typedef VeList<VeString> VeStringList;

// Last, so that the string header may itself use these containers.
#include "foundation/VeString.h"
