#include "exports/exported_text.h"

#include <cstring>

namespace parvello {

namespace {
const char empty_text[1] = {0};
}

ExportedText::ExportedText(Heap& heap, ThreadValue& thread_sets, Lock& registry_lock) noexcept
    : heap_(heap), thread_sets_(thread_sets), registry_lock_(registry_lock) {}

const char* ExportedText::empty() noexcept {
    return empty_text;
}

ExportedText::SlotSet* ExportedText::thread_set() noexcept {
    auto* set = static_cast<SlotSet*>(thread_sets_.get());
    if (set) return set;

    set = static_cast<SlotSet*>(heap_.allocate(sizeof(SlotSet)));
    if (!set) return nullptr;
    // Zeroed slots have capacity 0, so the first request for each one goes on to allocate.
    std::memset(set, 0, sizeof *set);
    set->owner = this;
    if (!thread_sets_.set(set)) {
        heap_.release(set);
        return nullptr;
    }

    // Registered last, so a set whose thread value could not be stored never enters the list.
    LockGuard guard(registry_lock_);
    set->next = registry_;
    if (registry_) registry_->previous = set;
    registry_ = set;
    return set;
}

char* ExportedText::new_slot(TextExport owner, std::size_t length) noexcept {
    SlotSet* set = thread_set();
    if (!set) return nullptr;

    Slot& slot = set->slots[static_cast<unsigned>(owner)];
    if (length < slot.capacity) return slot.bytes;
    std::size_t size = length < least_capacity ? least_capacity : length + 1;
    if (size <= length) return nullptr;  // length + 1 overflowed
    auto* bytes = static_cast<char*>(heap_.allocate(size));
    if (!bytes) return nullptr;
    heap_.release(slot.bytes);
    slot.bytes = bytes;
    slot.capacity = size;
    return bytes;
}

const char* ExportedText::store(TextExport owner, const char* text, std::size_t length) noexcept {
    if (length == 0) return empty_text;
    char* bytes = slot_for(owner, length);
    if (!bytes) return empty_text;
    std::memcpy(bytes, text, length);
    bytes[length] = '\0';
    return bytes;
}

void ExportedText::free_slots(SlotSet* set) noexcept {
    for (Slot& slot : set->slots) heap_.release(slot.bytes);
    heap_.release(set);
}

void ExportedText::release_set(SlotSet* set) noexcept {
    {
        LockGuard guard(registry_lock_);
        if (set->previous) set->previous->next = set->next;
        else registry_ = set->next;
        if (set->next) set->next->previous = set->previous;
    }
    free_slots(set);
}

void ExportedText::release_thread() noexcept {
    auto* set = static_cast<SlotSet*>(thread_sets_.get());
    if (!set) return;
    thread_sets_.set(nullptr);
    release_set(set);
}

void ExportedText::release_thread_value(void* value) noexcept {
    auto* set = static_cast<SlotSet*>(value);
    if (set) set->owner->release_set(set);
}

void ExportedText::release_all() noexcept {
    SlotSet* sets = nullptr;
    {
        LockGuard guard(registry_lock_);
        sets = registry_;
        registry_ = nullptr;
    }
    thread_sets_.set(nullptr);
    while (sets) {
        // Read before the set that holds it is freed.
        SlotSet* next = sets->next;
        free_slots(sets);
        sets = next;
    }
}

}  // namespace parvello
