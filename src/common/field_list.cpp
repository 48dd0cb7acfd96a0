/*
 * Moves, frees and extends a singly linked list in which each node owns the next and `tail` is a
 * non-owning pointer into that chain.
 */
#include "common/field_list.h"

#include <new>

FieldSpecList::FieldSpecList(FieldSpecList&& other) noexcept
    : head(std::move(other.head)), tail(other.tail) {
    other.tail = nullptr;
}

FieldSpecList& FieldSpecList::operator=(FieldSpecList&& other) noexcept {
    if (this != &other) {
        // The old nodes go to a local whose destructor unlinks them one by one when this block
        // ends.
        FieldSpecList old(std::move(*this));
        head = std::move(other.head);
        tail = other.tail;
        other.tail = nullptr;
    }
    return *this;
}

FieldSpecList::~FieldSpecList() {
    std::unique_ptr<FieldSpec> spec = std::move(head);
    // `next` is detached before its old owner is deleted, so no deletion recurses down the chain.
    while (spec)
        spec = std::move(spec->next);
}

int appendFieldSpec(FieldSpecList& list, const std::string& type, int64_t start, int64_t length,
                    const std::string& mask, const std::string& data) {
    std::unique_ptr<FieldSpec> spec;
    // All allocation happens before the list is touched.
    try {
        spec = std::make_unique<FieldSpec>();
        spec->type = type;
        spec->mask = mask;
        spec->data = data;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    spec->start = start;
    spec->length = length;

    FieldSpec* last = list.head ? list.tail : nullptr;
    if (list.head && !last) last = list.head.get();
    // Normally stops at once; it walks only if `tail` was null or nodes were linked after it.
    while (last && last->next)
        last = last->next.get();
    // Taken now because the move below leaves `spec` null.
    FieldSpec* added = spec.get();
    if (last)
        last->next = std::move(spec);
    else
        list.head = std::move(spec);
    list.tail = added;
    return 1;
}

std::string fieldName(const FieldSpec& spec, std::size_t position) {
    return spec.name.empty() ? "F" + std::to_string(position) : spec.name;
}
