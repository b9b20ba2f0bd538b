#pragma once
// The hashed map family behind PropertyMap and IdMap: 100 buckets for lookups plus a
// doubly linked order list, so enumeration follows insertion order.

#include <cstdint>

template <typename Key, typename Value, typename Hasher>
class HashedMap {
public:
    static constexpr int BUCKET_COUNT = 100;

    struct Entry;
    struct Node {
        Entry* entry;
        Node* next;
        Node* previous;
    };
    struct Entry {
        uint16_t hash;
        Key key;
        Value value;
        Entry* chainPrevious;
        Entry* chainNext;
        Node* node;
    };

    HashedMap() { buckets = new Entry*[BUCKET_COUNT](); }
    HashedMap(const HashedMap& other) : HashedMap() { copyFrom(other); }
    HashedMap& operator=(const HashedMap& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    virtual ~HashedMap() {
        freeAll();
        delete[] buckets;
    }

    Entry* find(const Key& key) const {
        uint16_t hash = Hasher::hash(key);
        for (Entry* entry = buckets[hash % BUCKET_COUNT]; entry; entry = entry->chainNext)
            if (entry->hash == hash && entry->key == key) return entry;
        return nullptr;
    }

    // Returns the new entry, or nullptr when `replace` overwrote an existing value in place.
    Entry* put(const Key& key, const Value& value, bool replace) {
        if (replace) {
            if (Entry* existing = find(key)) {
                existing->value = value;
                return nullptr;
            }
        }
        uint16_t hash = Hasher::hash(key);
        Entry*& head = buckets[hash % BUCKET_COUNT];
        Entry* entry = new Entry{hash, key, value, nullptr, head, nullptr};
        if (head) head->chainPrevious = entry;
        head = entry;
        appendNode(entry);
        ++count;
        return entry;
    }

    bool remove(const Key& key) {
        Entry* entry = find(key);
        if (!entry) return false;
        unlinkNode(entry->node);
        if (entry->chainPrevious)
            entry->chainPrevious->chainNext = entry->chainNext;
        else
            buckets[entry->hash % BUCKET_COUNT] = entry->chainNext;
        if (entry->chainNext) entry->chainNext->chainPrevious = entry->chainPrevious;
        delete entry;
        return true;
    }

    // Iteration in insertion order; a const map can be searched from several threads at once,
    // and a search can stop at its first match. An entry put during a pass is reached by it; one
    // removed after the current one is skipped (the current one must not be removed).
    class Iterator {
    public:
        explicit Iterator(const Node* node) : node(node) {}
        const Entry& operator*() const { return *node->entry; }
        const Entry* operator->() const { return node->entry; }
        Iterator& operator++() {
            node = node->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return node != other.node; }

    private:
        const Node* node;
    };
    Iterator begin() const { return Iterator(first); }
    Iterator end() const { return Iterator(nullptr); }

    uint32_t size() const { return count; }

    void clear() {
        freeAll();
        delete[] buckets;
        buckets = new Entry*[BUCKET_COUNT]();
    }

private:
    void appendNode(Entry* entry) {
        Node* node = new Node{entry, nullptr, last};
        entry->node = node;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }

    void unlinkNode(Node* node) {
        if (node->previous) node->previous->next = node->next;
        if (node->next) node->next->previous = node->previous;
        if (first == node) first = node->next;
        if (last == node) last = node->previous;
        delete node;
        --count;
    }

    void freeAll() {
        for (Node* node = first; node;) {
            Node* next = node->next;
            delete node->entry;
            delete node;
            node = next;
        }
        first = last = nullptr;
        count = 0;
    }

    void copyFrom(const HashedMap& other) {
        for (Node* node = other.first; node; node = node->next) put(node->entry->key, node->entry->value, false);
    }

    Entry** buckets = nullptr;
    Node* first = nullptr;
    Node* last = nullptr;
    uint32_t count = 0;
};
