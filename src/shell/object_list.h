// The one container for every collection that changes size: a doubly linked
// list of element pointers. The list owns its nodes; whoever fills it decides
// when the elements are freed.
#pragma once

#include <cstdint>

template <typename T> struct ListNode {
    T* data = nullptr;
    ListNode* prev = nullptr;
    ListNode* next = nullptr;
};

template <typename T> struct ObjectList {
    ListNode<T>* head = nullptr;
    ListNode<T>* tail = nullptr;
    int32_t count = 0;

    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    // At exit only the nodes go; the elements are left to the process's end.
    ~ObjectList() { clear(); }

    ListNode<T>* add(T* element) {
        ListNode<T>* node = new ListNode<T>;
        node->data = element;
        node->prev = tail;
        node->next = nullptr;
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
        count++;
        return node;
    }

    ListNode<T>* first() const { return head; }

    // Walks up to index steps, stopping at the tail, so an index past the end
    // gives the last element. An empty list gives none; callers test for it.
    T* at(uint16_t index) const {
        ListNode<T>* node = head;
        if (!node) return nullptr;
        for (unsigned i = 0; i < index && node->next; i++)
            node = node->next;
        return node->data;
    }

    // The node at a position counted from 0, or none for a negative one or
    // one past the end (unlike at, which stops at the tail).
    ListNode<T>* node_at(int index) const {
        if (index < 0) return nullptr;
        ListNode<T>* node = head;
        for (int i = 0; node && i < index; i++)
            node = node->next;
        return node;
    }

    // The position of the first node holding the pointer, or -1.
    int index_of(const T* element) const {
        int i = 0;
        for (ListNode<T>* node = head; node; node = node->next, i++)
            if (node->data == element) return i;
        return -1;
    }

    // Unlinks and frees the first node holding the pointer; the element stays.
    void remove(T* element) {
        for (ListNode<T>* node = head; node; node = node->next) {
            if (node->data != element) continue;
            if (node->prev)
                node->prev->next = node->next;
            else
                head = node->next;
            if (node->next)
                node->next->prev = node->prev;
            else
                tail = node->prev;
            delete node;
            count--;
            return;
        }
    }

    void clear() {
        ListNode<T>* node = head;
        while (node) {
            ListNode<T>* next = node->next;
            delete node;
            node = next;
        }
        head = tail = nullptr;
        count = 0;
    }

    // Elements must come from a plain `new T`. Kept apart from clear() so that
    // a list of a type only declared where the list is defined never needs
    // the type's destructor.
    void clear_and_delete() {
        for (ListNode<T>* node = head; node; node = node->next)
            delete node->data;
        clear();
    }
};
