/*
 * Binds one dialog control to one variable, which may be text, an unsigned number or a flag. Each
 * constructor fixes the kind from the variable's type, keeps a pointer to the variable in a
 * variant, and creates an edit or a button in the owner window. toControl writes the variable into
 * the control, fromControl reads it back, and isValid judges the control's current text against
 * required and readOnly.
 */
#include "shell/DialogField.h"

#include <cerrno>
#include <cstdlib>

namespace {
// "%u": decimal, sign and leading blanks accepted, nothing readable gives 0. Values beyond 32
// bits stay out of range instead of wrapping onto a small port.
uint32_t readUnsigned(const YString& text) {
    // Cleared first because strtoull sets errno only when it fails, and a stale ERANGE would clamp
    // a good value.
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // Values that are too large all become UINT32_MAX: both 4294967296 and 99999999999999999999
    // read as 4294967295.
    if (errno == ERANGE || value > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// "%i": a leading 0x reads hexadecimal, a leading 0 octal; "08" reads as 0.
long long readInteger(const YString& text) { return std::strtoll(text.c_str(), nullptr, 0); }
}

// Text fields start out required; the unsigned and check box kinds do not.
DialogField::DialogField(YWindowContext& owner, int id, const YString& controlName, YString& variable)
    : required(true), kind(KIND_TEXT), variable(&variable), control(owner.createEdit(id, controlName)) {}

DialogField::DialogField(YWindowContext& owner, int id, const YString& controlName, uint32_t& variable)
    : required(false), kind(KIND_UNSIGNED), variable(&variable), control(owner.createEdit(id, controlName)) {}

DialogField::DialogField(YWindowContext& owner, int id, const YString& controlName, bool& variable)
    : required(false), kind(KIND_CHECK_BOX), variable(&variable), control(owner.createButton(id, controlName)) {}

void DialogField::toControl() {
    switch (kind) {
    case KIND_TEXT:
        control->setText(*std::get<YString*>(variable));
        break;
    case KIND_UNSIGNED:
        // The text shown is always plain decimal, so a typed " 080" reads back as 80 and then
        // shows as "80".
        control->setText(YFormattedString("%u", *std::get<uint32_t*>(variable)));
        break;
    case KIND_CHECK_BOX:
        control->setChecked(*std::get<bool*>(variable));
        break;
    }
}

void DialogField::fromControl() {
    switch (kind) {
    case KIND_TEXT:
        *std::get<YString*>(variable) = control->getText();
        break;
    case KIND_UNSIGNED:
        *std::get<uint32_t*>(variable) = readUnsigned(control->getText());
        break;
    case KIND_CHECK_BOX:
        *std::get<bool*>(variable) = control->isChecked();
        break;
    }
}

bool DialogField::isEmpty() const {
    // Emptiness follows the %i reading: "0", "0x0", "00" and "abc" all count as empty, and
    // fromControl would store 0 for each.
    if (kind == KIND_UNSIGNED) return readInteger(control->getText()) == 0;
    return control->getText().isEmpty();
}

bool DialogField::isValid() const {
    if (kind == KIND_CHECK_BOX) return true;
    if (!isEmpty()) return true;
    // Non-empty text always passes. Empty text fails only when the field is required and not
    // read-only.
    return !required || readOnly;
}
