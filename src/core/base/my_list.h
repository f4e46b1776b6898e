#pragma once
// CmyList: the ordered object list of the document (packets, filters, group entries).
// The list owns its objects; removing with a ...AndDelete operation destroys them.

#include <cstddef>
#include <deque>
#include <memory>

template <class T>
class CmyList {
public:
    using Storage = std::deque<std::unique_ptr<T>>;

    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }

    T* GetAt(size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    T* GetHead() const { return m_items.empty() ? nullptr : m_items.front().get(); }
    T* GetTail() const { return m_items.empty() ? nullptr : m_items.back().get(); }
    // Position of object in the list, or -1.
    long Find(const T* object) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == object)
                return static_cast<long>(i);
        return -1;
    }

    T* AddTail(std::unique_ptr<T> object)
    {
        m_items.push_back(std::move(object));
        return m_items.back().get();
    }
    T* InsertAt(size_t index, std::unique_ptr<T> object)
    {
        if (index > m_items.size())
            index = m_items.size();
        return m_items.insert(m_items.begin() + static_cast<long>(index), std::move(object))->get();
    }
    // Takes the object out of the list without destroying it.
    std::unique_ptr<T> RemoveAt(size_t index)
    {
        if (index >= m_items.size())
            return nullptr;
        std::unique_ptr<T> object = std::move(m_items[index]);
        m_items.erase(m_items.begin() + static_cast<long>(index));
        return object;
    }
    void RemoveAtAndDelete(size_t index) { RemoveAt(index); }
    // Destroys the n first objects (all when n is larger than the count).
    void RemoveHeadAndDelete(size_t n)
    {
        if (n >= m_items.size()) {
            m_items.clear();
            return;
        }
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<long>(n));
    }
    void RemoveAllAndDelete() { m_items.clear(); }

    typename Storage::const_iterator begin() const { return m_items.begin(); }
    typename Storage::const_iterator end() const { return m_items.end(); }
    typename Storage::iterator begin() { return m_items.begin(); }
    typename Storage::iterator end() { return m_items.end(); }

    void Swap(CmyList& other) { m_items.swap(other.m_items); }

private:
    Storage m_items;
};
