// The library-owned storage of the texts that exports hand back: one slot
// per text export and thread, valid until that export is next called on
// that thread, the thread ends or the module is unloaded.
#pragma once

#include <cstddef>

#include "base/heap.h"
#include "platform/thread_value.h"

namespace parvello {

enum class TextExport : unsigned {
    dectohex,
    getcupid,
    GetPrinterPaper,
    GetPrinterPaperDetails,
    count,  // not an export: how many there are
};

class ExportedText {
public:
    // The thread value holds each thread's set of slots; the lock guards
    // only the registry of those sets.
    ExportedText(Heap& heap, ThreadValue& thread_sets, Lock& registry_lock) noexcept;
    // Frees nothing, and stays trivial: the slots go at thread end or with
    // release_all().
    ~ExportedText() = default;
    ExportedText(const ExportedText&) = delete;
    ExportedText& operator=(const ExportedText&) = delete;

    // Keeps a copy of the text in the calling thread's slot for the export
    // and answers its address, or the empty text when the text is empty or
    // no memory can be had.
    const char* store(TextExport owner, const char* text, std::size_t length) noexcept;

    // The calling thread's slot for the export with capacity for length bytes
    // and a zero byte, for a caller that writes its text in place; null when
    // no memory can be had. The slot's previous text ends here.
    char* slot_for(TextExport owner, std::size_t length) noexcept { return slot_for(thread_sets_, owner, length); }
    // The same, given the very thread value this storage was made with, as
    // its own final type: its get() is then called directly, or inlined.
    template <class Values>
    char* slot_for(Values& thread_sets, TextExport owner, std::size_t length) noexcept {
        auto* set = static_cast<SlotSet*>(thread_sets.get());
        if (set) {
            Slot& slot = set->slots[static_cast<unsigned>(owner)];
            // A slot that has bytes holds least_capacity bytes or more: for a short
            // text (dectohex's length is known where it calls) its presence
            // is enough.
            if (length < least_capacity ? slot.bytes != nullptr : length < slot.capacity) return slot.bytes;
        }
        return new_slot(owner, length);
    }

    // One zero byte, shared by every export and thread, never written.
    static const char* empty() noexcept;

    // Releases the calling thread's slots.
    void release_thread() noexcept;

    // Releases every slot of every thread. Only where no thread-end call
    // can come for those threads afterwards (Windows: no thread detach
    // follows process detach), or their sets would be freed twice.
    void release_all() noexcept;

    // For a platform that hands over a thread's value when the thread has
    // ended: releases the slots of that value.
    static void release_thread_value(void* value) noexcept;

private:
    // Capacity grows to at least this so that short texts are reused in place.
    static constexpr std::size_t least_capacity = 16;

    struct Slot {
        char* bytes;
        std::size_t capacity;
    };
    struct SlotSet {
        ExportedText* owner;
        SlotSet* previous;
        SlotSet* next;
        Slot slots[static_cast<unsigned>(TextExport::count)];
    };

    SlotSet* thread_set() noexcept;
    char* new_slot(TextExport owner, std::size_t length) noexcept;
    void release_set(SlotSet* set) noexcept;
    void free_slots(SlotSet* set) noexcept;

    Heap& heap_;
    ThreadValue& thread_sets_;
    Lock& registry_lock_;
    SlotSet* registry_ = nullptr;
};

}  // namespace parvello
