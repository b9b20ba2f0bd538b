/*
 * Keeps the fields of one window in an IdMap, keyed by control identifier, whose values are heap
 * DialogFields that this registry deletes. bind makes a field on the owner window and replaces any
 * field already bound to that identifier. The bulk calls walk the map in its order, moving values
 * between controls and variables or validating them. setOwner must come before any bind, and it
 * clears what was bound before.
 */
#include "shell/DialogFields.h"

#include <vector>

#include "core/YException.h"

// Exceptions are swallowed because one that escaped a destructor would end the program.
DialogFields::~DialogFields() {
    try {
        clear();
    } catch (...) {
    }
}

void DialogFields::setOwner(YWindowContext* window) {
    clear();
    owner = window;
}

DialogField* DialogFields::find(int id) const {
    IdMap::Entry* entry = map.find(id);
    // The map's values are untyped, but bind is the only code that puts into it, and it puts only
    // DialogFields, so the cast holds.
    return entry ? static_cast<DialogField*>(entry->value) : nullptr;
}

template <typename Visit>
void DialogFields::forEach(Visit visit) {
    for (const auto& entry : map) visit(*static_cast<DialogField*>(entry.value));
}

template <typename Variable>
void DialogFields::bind(int id, Variable& variable) {
    if (!owner) throw YException("Dialog fields have no owner window");
    // The old field is dropped before the new one is made, so the map never holds two fields for
    // one identifier.
    if (DialogField* old = find(id)) {
        map.remove(id);
        delete old;
    }
    auto* field = new DialogField(*owner, id, YString(), variable);
    map.put(id, field);
}

void DialogFields::bindText(int id, YString& variable) { bind(id, variable); }
void DialogFields::bindUnsigned(int id, uint32_t& variable) { bind(id, variable); }
void DialogFields::bindCheckBox(int id, bool& variable) { bind(id, variable); }

void DialogFields::setRequired(int id, bool flag) {
    if (DialogField* field = find(id)) field->required = flag;
}

void DialogFields::setReadOnly(int id, bool flag) {
    if (DialogField* field = find(id)) field->readOnly = flag;
}

void DialogFields::updateControl(int id) {
    if (DialogField* field = find(id)) field->toControl();
}

void DialogFields::updateControls() {
    forEach([](DialogField& field) { field.toControl(); });
}

void DialogFields::updateVariables() {
    forEach([](DialogField& field) { field.fromControl(); });
}

bool DialogFields::validate() {
    int wrong = 0;
    // Counts the failures instead of stopping at the first, so every wrong field is marked in a
    // single pass.
    forEach([&wrong](DialogField& field) {
        bool ok = field.isValid();
        if (!ok) ++wrong;
        YControl& control = field.getControl();
        // Check boxes still count toward the result but are never recoloured.
        if (!control.isTextControl()) return;
        if (!ok) {
            control.setColor(DialogField::COLOR_BLACK, DialogField::COLOR_RED);
            control.repaint();
        } else if (control.getBackColor() == DialogField::COLOR_RED) {
            control.setColor(DialogField::COLOR_BLACK, DialogField::COLOR_WHITE);
            control.repaint();
        }
    });
    return wrong == 0;
}

void DialogFields::clear() {
    // The pointers are collected and the map is emptied before any delete, so no entry ever points
    // at a field that is being deleted.
    std::vector<DialogField*> fields;
    forEach([&fields](DialogField& field) { fields.push_back(&field); });
    map.clear();
    for (DialogField* field : fields) delete field;
}
