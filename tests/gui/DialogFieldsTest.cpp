// Form fields on fake controls: kinds, transfers, checks and the red marking.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/YException.h"
#include "shell/DialogFields.h"

namespace {
struct FakeWindow;

// Records every text write, colour change and repaint, so the tests can see what DialogFields did
// to a control. Its destructor counts in the window, which shows when DialogFields deletes a
// control.
struct FakeControl : YControl {
    FakeControl(FakeWindow& window, int id, bool textControl) : window(window), id(id), textControl(textControl) {}
    ~FakeControl() override;

    YString getText() const override { return text; }
    void setText(const YString& value) override;
    // Counts each call, so a test can tell a field that was never coloured from one that was set
    // back to its old colours.
    void setColor(YColor textValue, YColor backValue) override {
        textColor = textValue;
        backColor = backValue;
        ++colorChanges;
    }
    YColor getBackColor() const override { return backColor; }
    bool isTextControl() const override { return textControl; }
    bool isChecked() const override { return checked; }
    void setChecked(bool value) override { checked = value; }
    void repaint() override { ++repaints; }

    FakeWindow& window;
    int id;
    bool textControl;
    YString text;
    YColor textColor = 0x000000;
    YColor backColor = 0xFFFFFF;
    bool checked = false;
    int colorChanges = 0;
    int repaints = 0;
};

// Makes the controls, keeps plain pointers to them by id, and hands ownership to the caller
// through the unique_ptr.
struct FakeWindow : YWindowContext {
    std::unique_ptr<YControl> createEdit(int id, const YString&) override { return make(id, true); }
    std::unique_ptr<YControl> createButton(int id, const YString&) override { return make(id, false); }
    std::unique_ptr<YControl> make(int id, bool textControl) {
        // A negative id throws here; this is the exception the bindText(-1) case sees.
        if (id < 0) throw YException("no such control");
        auto control = std::make_unique<FakeControl>(*this, id, textControl);
        // A rebound id overwrites its entry, so control(id) finds the newest control for that id.
        controls[id] = control.get();
        return control;
    }
    // at throws std::out_of_range for an id that no control was made for.
    FakeControl& control(int id) { return *controls.at(id); }

    std::map<int, FakeControl*> controls;
    std::vector<int> textWrites;  // control ids in the order their text was set
    int destroyed = 0;
};

// Counts through the window reference, so the window must still exist whenever a control is
// destroyed.
FakeControl::~FakeControl() { ++window.destroyed; }
void FakeControl::setText(const YString& value) {
    text = value;
    window.textWrites.push_back(id);
}

struct Form {
    // The owner is set before any binding, because binding makes its control through the owner.
    Form() { fields.setOwner(&window); }
    // Declared before fields, so it is destroyed after them and can still count the controls that
    // fields deletes.
    FakeWindow window;
    DialogFields fields;
    YString host, documentPath, status;
    uint32_t port = 0;
    bool autostart = false;
};

enum Field { HOST, PORT, DOCUMENT_PATH, STATUS };

// Binds one field the way the main dialog does and returns its control identifier.
int bindAsDialog(Form& form, Field field) {
    // Same ids as the main dialog. Host and port are required and status is read-only. The
    // document path keeps the default, which the check rows show is required as well.
    switch (field) {
    case HOST:
        form.fields.bindText(1002, form.host);
        form.fields.setRequired(1002, true);
        return 1002;
    case PORT:
        form.fields.bindUnsigned(1003, form.port);
        form.fields.setRequired(1003, true);
        return 1003;
    case DOCUMENT_PATH:
        form.fields.bindText(1004, form.documentPath);
        return 1004;
    case STATUS:
        form.fields.bindText(1007, form.status);
        form.fields.setReadOnly(1007, true);
        return 1007;
    }
    return 0;
}

struct CheckCase {
    const char* name;
    Field field;
    const char* text;
    bool valid;
};
// Worked examples: "08" is read as octal and stops before the 8, leaving 0, which a port may not
// be. "0x50" is read as hexadecimal 80 and passes. The read-only status passes even when empty.
const CheckCase checkCases[] = {
    {"host empty", HOST, "", false},
    {"host filled", HOST, "localhost", true},
    {"port 0", PORT, "0", false},
    {"port 08 reads as octal 0", PORT, "08", false},
    {"port of letters", PORT, "abc", false},
    {"port empty", PORT, "", false},
    {"port 80", PORT, "80", true},
    {"port 0x50 reads as hexadecimal", PORT, "0x50", true},
    {"document path empty", DOCUMENT_PATH, "", false},
    {"document path filled", DOCUMENT_PATH, "/srv/www", true},
    {"read-only status empty", STATUS, "", true},
};
}

TEST(DialogFields, ChecksAndMarksEachKindOfText) {
    for (const CheckCase& row : checkCases) {
        SCOPED_TRACE(row.name);
        Form form;
        int id = bindAsDialog(form, row.field);
        FakeControl& control = form.window.control(id);
        control.text = row.text;
        // An invalid field gets background 0x0000FF with text 0x000000 and a repaint. A valid one
        // is never recoloured and keeps 0xFFFFFF.
        EXPECT_EQ(form.fields.validate(), row.valid);
        if (row.valid) {
            EXPECT_EQ(control.colorChanges, 0);
            EXPECT_EQ(control.backColor, 0xFFFFFFu);
        } else {
            EXPECT_EQ(control.backColor, 0x0000FFu);
            EXPECT_EQ(control.textColor, 0x000000u);
            EXPECT_GT(control.repaints, 0);
        }
    }
}

TEST(DialogFields, ChecksEveryFieldAndUnmarksOnceFixed) {
    Form form;
    bindAsDialog(form, HOST);
    bindAsDialog(form, PORT);
    bindAsDialog(form, STATUS);
    form.window.control(1003).text = "0";

    // validate does not stop at the first failure. Host (empty) and port (0) are both marked, and
    // the read-only status stays white.
    EXPECT_FALSE(form.fields.validate());
    EXPECT_EQ(form.window.control(1002).backColor, 0x0000FFu);
    EXPECT_EQ(form.window.control(1003).backColor, 0x0000FFu);
    EXPECT_EQ(form.window.control(1007).backColor, 0xFFFFFFu);

    form.window.control(1002).text = "127.0.0.1";
    EXPECT_FALSE(form.fields.validate());
    // Host now passes and is set back to white with black text. Port still fails, so the overall
    // result stays false.
    EXPECT_EQ(form.window.control(1002).backColor, 0xFFFFFFu);
    EXPECT_EQ(form.window.control(1002).textColor, 0x000000u);
    EXPECT_EQ(form.window.control(1003).backColor, 0x0000FFu);

    form.window.control(1003).text = "8080";
    EXPECT_TRUE(form.fields.validate());
    EXPECT_EQ(form.window.control(1003).backColor, 0xFFFFFFu);
}

TEST(DialogFields, KeepsAForeignBackgroundColour) {
    Form form;
    bindAsDialog(form, HOST);
    FakeControl& control = form.window.control(1002);
    control.text = "localhost";
    control.setColor(0x000000, 0x00FF00);
    EXPECT_TRUE(form.fields.validate());
    // A valid field that was never marked is not touched, so a colour set by someone else stays
    // and colorChanges remains at the test's own 1.
    EXPECT_EQ(control.backColor, 0x00FF00u);
    EXPECT_EQ(control.colorChanges, 1);
}

struct UnsignedCase {
    const char* name;
    const char* text;
    uint32_t stored;
};
// updateVariables reads decimal only, unlike validate. "0x50" stops after its 0, letters give 0,
// leading blanks are skipped, and 4294967376, which is 80 past the 32-bit range, stores
// 4294967295.
const UnsignedCase unsignedCases[] = {
    {"decimal", "8080", 8080},
    {"hexadecimal text reads only its 0", "0x50", 0},
    {"letters read as 0", "abc", 0},
    {"leading blanks", "  81", 81},
    {"beyond 32 bits stays out of range", "4294967376", 4294967295u},
};

TEST(DialogFields, TransfersNumbersWithTheUnsignedFormat) {
    for (const UnsignedCase& row : unsignedCases) {
        SCOPED_TRACE(row.name);
        Form form;
        // Starting at 1234 shows that each row really writes the variable, even when the result is
        // 0.
        form.port = 1234;
        bindAsDialog(form, PORT);
        form.window.control(1003).text = row.text;
        form.fields.updateVariables();
        EXPECT_EQ(form.port, row.stored);
    }
    Form form;
    form.port = 8080;
    bindAsDialog(form, PORT);
    // In the other direction the number is written into the control as decimal text.
    form.fields.updateControls();
    EXPECT_EQ(form.window.control(1003).text, "8080");
}

TEST(DialogFields, TransfersTextBothWays) {
    Form form;
    form.host = "example.org";
    bindAsDialog(form, HOST);
    // updateControl(id) copies only that one field into its control.
    form.fields.updateControl(1002);
    EXPECT_EQ(form.window.control(1002).text, "example.org");
    form.window.control(1002).text = "";
    form.fields.updateVariables();
    // updateVariables does not validate: the empty text is stored as it is.
    EXPECT_EQ(form.host, "");
}

TEST(DialogFields, CheckBoxIsNeverWrongNorColoured) {
    Form form;
    form.fields.bindCheckBox(1009, form.autostart);
    // Even when marked required, a check box passes in both states and is never coloured, because
    // it is not a text control.
    form.fields.setRequired(1009, true);
    FakeControl& box = form.window.control(1009);
    EXPECT_FALSE(box.isTextControl());
    for (bool checked : {false, true}) {
        box.checked = checked;
        EXPECT_TRUE(form.fields.validate());
        form.fields.updateVariables();
        EXPECT_EQ(form.autostart, checked);
    }
    EXPECT_EQ(box.colorChanges, 0);
    form.autostart = false;
    form.fields.updateControls();
    EXPECT_FALSE(box.checked);
}

TEST(DialogFields, RebindingReplacesTheFieldAndMovesItLast) {
    Form form;
    YString other;
    form.fields.bindText(1002, form.host);
    form.fields.bindText(1004, form.documentPath);
    // Binding 1002 again replaces the first field: size stays 2, the old control is destroyed, and
    // the text writes show the field now comes after 1004.
    form.fields.bindText(1002, other);

    EXPECT_EQ(form.fields.size(), 2u);
    EXPECT_EQ(form.window.destroyed, 1);
    form.fields.updateControls();
    EXPECT_EQ(form.window.textWrites, (std::vector<int>{1004, 1002}));

    form.window.control(1002).text = "new";
    form.fields.updateVariables();
    EXPECT_EQ(other, "new");
    // The old variable is no longer bound and keeps its value.
    EXPECT_EQ(form.host, "");
    // A replaced field is required again by default, whatever the old one was.
    form.window.control(1002).text = "";
    EXPECT_FALSE(form.fields.validate());
}

TEST(DialogFields, IgnoresUnboundIdsAndDeletesControlsOnClear) {
    Form form;
    form.fields.bindText(1002, form.host);
    // Setters and updateControl for an id that is not bound do nothing and throw nothing.
    form.fields.setRequired(999, true);
    form.fields.setReadOnly(999, true);
    form.fields.updateControl(999);
    // The window refuses -1, the exception leaves bindText, and no field is added, so size stays
    // 1.
    EXPECT_THROW(form.fields.bindText(-1, form.host), YException);
    EXPECT_EQ(form.fields.size(), 1u);

    form.fields.clear();
    EXPECT_EQ(form.fields.size(), 0u);
    // clear deletes the one control it owned.
    EXPECT_EQ(form.window.destroyed, 1);
    // The order survives a clear: a full pass sees only what is bound now.
    form.fields.bindText(1004, form.documentPath);
    form.fields.updateControls();
    // Only 1004 is written; the cleared 1002 leaves nothing behind in the order.
    EXPECT_EQ(form.window.textWrites, (std::vector<int>{1004}));
}
