#pragma once
// A window whose controls can be attached by identifier.

#include <memory>

#include "core/YString.h"
#include "shell/YControl.h"

class YWindowContext {
public:
    // Throw YException when the window has no control `id`.
    virtual std::unique_ptr<YControl> createEdit(int id, const YString& name) = 0;
    virtual std::unique_ptr<YControl> createButton(int id, const YString& name) = 0;

protected:
    ~YWindowContext() = default;
};
