#pragma once
// One control bound to one program variable: moves the value both ways and checks the text.

#include <cstdint>
#include <memory>
#include <variant>

#include "shell/YControl.h"
#include "shell/YWindowContext.h"

class DialogField {
public:
    static constexpr int KIND_TEXT = 1;
    static constexpr int KIND_UNSIGNED = 2;
    static constexpr int KIND_CHECK_BOX = 9;

    static constexpr YColor COLOR_BLACK = 0x000000;
    static constexpr YColor COLOR_RED = 0x0000FF;
    static constexpr YColor COLOR_WHITE = 0xFFFFFF;

    // The variables are borrowed and must outlive the field; the control is made here.
    DialogField(YWindowContext& owner, int id, const YString& controlName, YString& variable);
    DialogField(YWindowContext& owner, int id, const YString& controlName, uint32_t& variable);
    DialogField(YWindowContext& owner, int id, const YString& controlName, bool& variable);
    DialogField(const DialogField&) = delete;
    DialogField& operator=(const DialogField&) = delete;

    void toControl();
    // Unreadable numbers become 0.
    void fromControl();
    bool isValid() const;

    int getKind() const { return kind; }
    YControl& getControl() { return *control; }
    bool required;
    bool readOnly = false;

private:
    bool isEmpty() const;

    int kind;
    std::variant<YString*, uint32_t*, bool*> variable;
    std::unique_ptr<YControl> control;
};
