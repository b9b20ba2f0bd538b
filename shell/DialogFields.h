#pragma once
// The registry of a dialog's bound fields, keyed by control identifier, in binding order.

#include <cstdint>

#include "core/PropertyMap.h"
#include "shell/DialogField.h"

class DialogFields {
public:
    DialogFields() = default;
    DialogFields(const DialogFields&) = delete;
    DialogFields& operator=(const DialogFields&) = delete;
    ~DialogFields();

    // Drops every field, then attaches new ones to `window`.
    void setOwner(YWindowContext* window);

    // Re-binding an identifier replaces its field, which then comes last in the order.
    // Throw YException when there is no owner or the owner has no such control.
    void bindText(int id, YString& variable);
    void bindUnsigned(int id, uint32_t& variable);
    void bindCheckBox(int id, bool& variable);

    // Identifiers that are not bound are ignored.
    void setRequired(int id, bool flag);
    void setReadOnly(int id, bool flag);
    void updateControl(int id);

    void updateControls();
    void updateVariables();
    // Checks every field, marks the wrong text controls red and unmarks the ones that were red.
    bool validate();
    void clear();

    DialogField* find(int id) const;
    uint32_t size() const { return map.size(); }

private:
    template <typename Variable>
    void bind(int id, Variable& variable);
    template <typename Visit>
    void forEach(Visit visit);

    YWindowContext* owner = nullptr;
    IdMap map;
};
