// The preset dialogs over an editor stand-in: where they sit, their keys,
// the name field, choices that count once, and an overlay that stays on top
// and keeps the editor's shortcuts away from the editor.

#include "PresetTestSupport.h"

#include <cmath>

using namespace PresetTest;
using vyrnox::presets::DialogButton;
using vyrnox::presets::VyrConfirm;
using vyrnox::presets::VyrNamePrompt;
using vyrnox::presets::VyrOK;

namespace
{
    // Each test gets a fresh host shown on the desktop, and the dialogs are created as its
    // children; the counters and the string list below are written only by the callbacks that
    // tests hand to the dialogs.
    class PresetDialogs : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            GuiTest::showOnDesktop (host);
            // For good: a focus-in event the X server sends late would take
            // the keys back from a dialog.
            GuiTest::takeKeyboardFocus (host);
        }

        void TearDown() override
        {
            // Any overlay a test leaves open is deleted here, first child first, until none
            // remain; this deletes every remaining child, so a test that adds a component living
            // on the stack must remove it itself first.
            while (host.getNumChildComponents() > 0)
                delete host.getChildComponent (0);

            // Lets queued work, such as an overlay's delayed removal, run before the host is
            // destroyed.
            GuiTest::pump (30);
        }

        // The returned flag says whether some component used the key; the key tests expect true
        // even for keys the dialog swallows without acting on them.
        bool press (const juce::KeyPress& key)   { return GuiTest::pressKey (host, key); }

        void clickButton (juce::Button& b)        { GuiTest::click (b, b.getLocalBounds().getCentre().toFloat()); }

        // The overlay must hold a Dialog, because the cast result is dereferenced without a check.
        template <typename Dialog>
        Dialog& contentOf (ModalOverlay* overlay)
        {
            return *dynamic_cast<Dialog*> (overlay->getContent());
        }

        // The SafePointer is copied into the lambda and clears itself when the overlay is deleted,
        // so this pumps the message loop until the dialog has really gone and reports whether that
        // happened in time.
        bool gone (juce::Component::SafePointer<ModalOverlay> overlay)
        {
            return GuiTest::pumpUntil ([overlay] { return overlay == nullptr; });
        }

        // host.keys, read at the end of several tests, collects the keys that got through to the
        // host; an empty list means the dialog kept every key.
        Host host;
        // Counters bumped by the callbacks; the tests that loop over cases reset them for each
        // case.
        int oks = 0, cancels = 0;
        juce::StringArray confirmed;
    };

    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
    // Shift-Escape neither answers a dialog nor reaches the host, as ConfirmKeys and MessageKeys
    // check.
    const juce::KeyPress shiftEscape (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
}

//==============================================================================
// Every fixed text of the three dialogs, and where their parts sit on the
// 640 x 224 card.
TEST_F (PresetDialogs, TextsAndPlaces)
{
    // describe() fills one of these per dialog and the test compares it whole, so any added, moved
    // or reordered child changes the result.
    struct Expected
    {
        juce::String labels;                    // every label, in child order: "text@x,y,w,h"
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> buttons;
    };

    const auto describe = [] (juce::Component& dialog)
    {
        Expected found;
        juce::StringArray labels;

        // Children are walked in child order, so the joined label string also checks their order;
        // children that are neither labels nor DialogButtons, such as the name field, are skipped.
        for (auto* child : dialog.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                labels.add (label->getText() + "@" + label->getBounds().toString());
            else if (auto* button = dynamic_cast<DialogButton*> (child))
                found.buttons.emplace_back (button->getButtonText(), button->getBounds());
        }

        found.labels = labels.joinIntoString ("|");
        return found;
    };

    auto* prompt = vyrnox::presets::showNamePrompt (host, "Save Preset", "Enter a name for the new preset", "My Preset", {}, {});
    auto* confirm = vyrnox::presets::showConfirm (host, "Overwrite Preset?", "Sure?", {}, {});
    auto* message = vyrnox::presets::showMessage (host, "Invalid Name", "Enter a preset name to continue.", {});
    GuiTest::pump (30);

    // The brand is exactly as wide as its text in Montserrat Bold 16; the title takes the rest of the header.
    auto& brand = *dynamic_cast<juce::Label*> (prompt->getContent()->getChildComponent (0));
    // The header follows from b: the brand starts at x 12 and the title at 12 + b, running 616 - b
    // wide, so the title always ends at 628, 12 px inside the card's right edge.
    const int b = brand.getWidth();
    EXPECT_EQ (b, (int) std::ceil (brand.getFont().getStringWidthFloat ("vyrnox  |")));
    const auto header = "vyrnox  |@12 6 " + juce::String (b) + " 36|";
    const auto titleAt = [b] (const char* title) { return juce::String (title) + "@" + juce::String (12 + b) + " 6 " + juce::String (616 - b) + " 36"; };

    const auto p = describe (*prompt->getContent());
    // The two buttons are 128 wide with a 20 px gap: 182 + 128 + 20 = 330 and 330 + 128 = 458, so
    // the pair spans 182 to 458 around the card's middle at 320.
    EXPECT_EQ (p.labels, header + titleAt ("Save Preset") + "|Enter a name for the new preset@12 86 616 16");
    EXPECT_EQ (p.buttons, (std::vector<std::pair<juce::String, juce::Rectangle<int>>> {
        { "CONFIRM", { 182, 180, 128, 32 } }, { "CANCEL", { 330, 180, 128, 32 } } }));
    // The field is inset 24 px on each side of the card: 24 + 592 + 24 = 640.
    EXPECT_EQ (dynamic_cast<VyrNamePrompt*> (prompt->getContent())->getEditor().getBounds(), juce::Rectangle<int> (24, 116, 592, 32));

    const auto c = describe (*confirm->getContent());
    EXPECT_EQ (c.labels, header + titleAt ("Overwrite Preset?"));
    EXPECT_EQ (c.buttons, (std::vector<std::pair<juce::String, juce::Rectangle<int>>> {
        { "OK", { 182, 180, 128, 32 } }, { "CANCEL", { 330, 180, 128, 32 } } }));

    const auto m = describe (*message->getContent());
    EXPECT_EQ (m.labels, header + titleAt ("Invalid Name"));
    // A lone OK button is centred by itself: 256 + 128 / 2 = 320, the card's middle.
    EXPECT_EQ (m.buttons, (std::vector<std::pair<juce::String, juce::Rectangle<int>>> { { "OK", { 256, 180, 128, 32 } } }));

    // All three overlays put their card at the same place, whatever their content.
    for (auto* overlay : { prompt, confirm, message })
        EXPECT_EQ (overlay->getContent()->getBounds(), juce::Rectangle<int> (176, 248, 640, 224));
}

//==============================================================================
TEST_F (PresetDialogs, DimsTheHostAndCentresTheDialog)
{
    auto* overlay = vyrnox::presets::showMessage (host, "Saved", "All good.", {});
    GuiTest::pump (30);

    // The overlay covers the whole host, which is what lets it dim everything and catch every
    // click.
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
    // For a centred 640 x 224 card, 176 and 248 correspond to a 992 x 720 host: (992 - 640) / 2
    // and (720 - 224) / 2.
    EXPECT_EQ (overlay->getContent()->getBounds(), juce::Rectangle<int> (176, 248, 640, 224));

    const auto picture = GuiTest::snapshot (host);
    // The pixel at 20, 20 lies outside the card, so it shows only the dimming: the host colour
    // blended 128 / 255 of the way toward black, within 3 per channel.
    EXPECT_TRUE (GuiTest::coloursNear (picture.getPixelAt (20, 20), Host::colour.interpolatedWith (juce::Colours::black, 128.0f / 255.0f), 3))
        << "black at alpha 0x80 over the host";

    // A click on the dimmed area reaches nothing and closes nothing.
    GuiTest::click (host, { 20.0f, 20.0f });
    GuiTest::pump (30);
    // Index 0 means the overlay is still the host's first child: the click neither closed it nor
    // added anything beneath it.
    EXPECT_EQ (host.getIndexOfChildComponent (overlay), 0);
}

TEST_F (PresetDialogs, ConfirmKeys)
{
    // For each key: how many times each callback should run, and whether the dialog should close.
    struct Case { juce::KeyPress key; int oks, cancels; bool closes; };
    // Ctrl+Return confirms like plain Return, while Shift- and Alt-Escape cancel nothing and leave
    // the dialog open.
    const Case cases[] = {
        { returnKey,                                                               1, 0, true },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), 1, 0, true },
        { escapeKey,                                                               0, 1, true },
        { shiftEscape,                                                             0, 0, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),  0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        oks = cancels = 0;
        // The dialog reads the time only through the last lambda passed in, which captures nowMs
        // by reference, so advancing nowMs moves the dialog's clock without any waiting.
        juce::uint32 nowMs = 1000;
        juce::Component::SafePointer<ModalOverlay> overlay (
            vyrnox::presets::showConfirm (host, "Delete Preset?", "Sure?", [this] { ++oks; }, [this] { ++cancels; },
                                          [&nowMs] { return nowMs; }));
        GuiTest::pump (30);

        // Return counts once a key was let go in the dialog and the guard time has passed.
        releaseKey (host);
        // Advancing by exactly the guard time is the earliest moment Return counts, as the 299 and
        // 300 ms cases of the next test show.
        nowMs += VyrConfirm::returnGuardMs;

        EXPECT_TRUE (press (c.key)) << "used, never passed on to the editor";
        EXPECT_EQ (oks, c.oks);
        EXPECT_EQ (cancels, c.cancels);

        if (c.closes)
        {
            // Right after the press the overlay is still alive; its removal happens later on the
            // message loop, which gone() pumps.
            EXPECT_NE (overlay, nullptr) << "the callback runs before the dialog goes";
            EXPECT_TRUE (gone (overlay));
        }
        else
        {
            // For keys that must not close it, the dialog gets time to show that it stays, then
            // Cancel closes it so the next case starts with an empty host.
            GuiTest::pump (50);
            ASSERT_NE (overlay, nullptr);
            clickButton (contentOf<VyrConfirm> (overlay).getCancelButton());
            EXPECT_TRUE (gone (overlay));
        }
    }

    // Checked once after all cases: no key of any case reached the host.
    EXPECT_TRUE (host.keys.isEmpty());
}

// Return answers a confirmation only once the dialog has seen a key let go
// and 300 ms have passed since it opened; Escape and clicks at once.
TEST_F (PresetDialogs, ConfirmTakesReturnOnlyAfterARelease)
{
    // release says whether a key is let go inside the dialog before Return; afterMs is how far the
    // clock moves after opening.
    struct Case { const char* name; bool release; juce::uint32 afterMs; int oks; };
    const Case cases[] = {
        { "at once",                       false, 0,   0 },
        { "held on",                       false, 900, 0 },
        { "let go, too soon",              true,  299, 0 },
        { "let go, 300 ms on",             true,  300, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        oks = 0;
        juce::uint32 nowMs = 7000;
        juce::Component::SafePointer<ModalOverlay> overlay (
            vyrnox::presets::showConfirm (host, "Delete Preset?", "Sure?", [this] { ++oks; }, {}, [&nowMs] { return nowMs; }));
        // Focus is awaited first so that the release below lands in the dialog, which is where it
        // has to be seen.
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return overlay->getContent()->hasKeyboardFocus (true); }));

        if (c.release)
            releaseKey (host);

        // In "held on", 900 ms pass with no release and Return is still ignored, so time alone
        // never arms it.
        nowMs += c.afterMs;
        EXPECT_TRUE (press (returnKey)) << "never passed on to the editor";
        EXPECT_EQ (oks, c.oks);

        // When Return was ignored the dialog is still open, and a click on OK answers it at once,
        // so every case ends with oks at 1.
        if (c.oks == 0)
            clickButton (contentOf<VyrConfirm> (overlay).getOkButton());

        EXPECT_EQ (oks, 1) << "a click counts at once";
        EXPECT_TRUE (gone (overlay));
    }

    EXPECT_TRUE (host.keys.isEmpty());
}

TEST_F (PresetDialogs, MessageKeys)
{
    struct Case { juce::KeyPress key; bool closes; };
    // A message takes no clock and has no release guard: Return and Escape close it at once, but
    // Shift-Escape does not.
    const Case cases[] = { { returnKey, true }, { escapeKey, true }, { shiftEscape, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        oks = 0;
        juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showMessage (host, "Save Failed", "No.", [this] { ++oks; }));
        GuiTest::pump (30);

        // The press result is not checked here; the callback count and host.keys cover it.
        press (c.key);
        EXPECT_EQ (oks, c.closes ? 1 : 0);

        // Shift-Escape leaves the message open, so OK is clicked to clear it before the next case.
        if (! c.closes)
            clickButton (contentOf<VyrOK> (overlay).getOkButton());

        EXPECT_TRUE (gone (overlay));
    }

    EXPECT_TRUE (host.keys.isEmpty());
}

TEST_F (PresetDialogs, ShortcutLettersStayWithTheDialog)
{
    vyrnox::presets::showConfirm (host, "Overwrite Preset?", "Sure?", {}, {});
    GuiTest::pump (30);

    // Every one of these letters, lower and upper case, is used by the open dialog, so none of
    // them reaches the host.
    for (auto c : juce::String ("gotimpacsGOTIMPACS"))
        EXPECT_TRUE (press (juce::KeyPress ((int) c, {}, c))) << juce::String::charToString (c);

    // 'x' is not among them, so it passes through and the host records it as "X".
    press (juce::KeyPress ('x', {}, 'x'));
    EXPECT_EQ (host.keys.joinIntoString (","), "X") << "only keys the editor does not use pass";
}

TEST_F (PresetDialogs, NamePromptStartsSelectedAndConfirmsTrimmedText)
{
    // "Lead" is the proposal put into the field when the prompt opens.
    juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showNamePrompt (host, "Save Preset", "Enter a name for the new preset", "Lead",
        [this] (const juce::String& name) { confirmed.add (name); }, [this] { ++cancels; }));

    auto& prompt = contentOf<VyrNamePrompt> (overlay);
    auto& editor = prompt.getEditor();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return editor.hasKeyboardFocus (false); }));
    // The range 0 to 4 covers all four letters of "Lead", so the first typed character replaces
    // the whole proposal.
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 4)) << "all of it selected";

    for (auto c : juce::String ("  Tone 2  "))
        press (juce::KeyPress ((int) c, {}, c));

    EXPECT_EQ (editor.getText(), "  Tone 2  ") << "typing replaced the proposal";
    EXPECT_TRUE (host.keys.isEmpty()) << "letters went to the field, not the editor's shortcuts";

    // Twice before the dialog has gone: one name.
    press (returnKey);
    press (returnKey);
    EXPECT_TRUE (gone (overlay));
    // The name is trimmed, "  Tone 2  " becoming "Tone 2", and the second Return adds no second
    // name.
    EXPECT_EQ (confirmed.joinIntoString ("|"), "Tone 2");
    EXPECT_EQ (cancels, 0);
}

TEST_F (PresetDialogs, NamePromptButtonsAndEscape)
{
    // Confirmed names are stored wrapped in brackets, so an empty name shows as "[]" and cannot be
    // mistaken for no confirmation at all.
    struct Case { bool useConfirmButton; const char* text; const char* confirmed; int cancels; };
    const Case cases[] = {
        { true,  "   ",     "",      0 },    // blank: an empty name, the caller decides
        { true,  " Clean ", "Clean", 0 },
        { false, "Clean",   nullptr, 1 },    // Escape
    };

    for (const auto& c : cases)
    {
        confirmed.clear();
        cancels = 0;
        // Each case opens a fresh prompt with its own starting text and expects at most one
        // result.
        juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showNamePrompt (host, "Save Preset", "Name?", c.text,
            [this] (const juce::String& name) { confirmed.add ("[" + name + "]"); }, [this] { ++cancels; }));
        auto& prompt = contentOf<VyrNamePrompt> (overlay);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return prompt.getEditor().hasKeyboardFocus (false); }));

        if (c.useConfirmButton)
        {
            // The second click arrives before the dialog has gone and must not produce a second
            // name.
            clickButton (prompt.getConfirmButton());
            clickButton (prompt.getConfirmButton());
        }
        else
        {
            press (escapeKey);
        }

        EXPECT_TRUE (gone (overlay));
        // With no confirmation the list stays empty and joins to an empty string; otherwise it
        // must hold exactly one bracketed, trimmed name, such as "[Clean]" from " Clean ".
        EXPECT_EQ (confirmed.joinIntoString ("|"), c.confirmed != nullptr ? "[" + juce::String (c.confirmed) + "]" : juce::String());
        EXPECT_EQ (cancels, c.cancels);
    }
}

TEST_F (PresetDialogs, OnlyTheFirstChoiceCounts)
{
    juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showConfirm (host, "Delete Preset?", "Sure?",
                                                                                      [this] { ++oks; }, [this] { ++cancels; }));
    GuiTest::pump (30);

    // Everything arrives before the dialog has gone.
    auto& confirm = contentOf<VyrConfirm> (overlay);
    clickButton (confirm.getOkButton());
    clickButton (confirm.getOkButton());
    clickButton (confirm.getCancelButton());
    press (returnKey);
    press (escapeKey);

    // Only the first click counts: the second OK, the Cancel, Return and Escape all come too late
    // and change nothing.
    EXPECT_EQ (oks, 1);
    EXPECT_EQ (cancels, 0);
    EXPECT_TRUE (gone (overlay));
}

TEST_F (PresetDialogs, ACallbacksNextDialogLiesOverTheOneThatGoes)
{
    juce::Component::SafePointer<ModalOverlay> next;
    // The OK callback opens a message while the confirmation is still on its way out; next keeps
    // track of it.
    juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showConfirm (host, "Delete Preset?", "Sure?",
        [this, &next] { next = vyrnox::presets::showMessage (host, "Delete Failed", "No.", [this] { ++oks; }); },
        {}));
    GuiTest::pump (30);

    clickButton (contentOf<VyrConfirm> (overlay).getOkButton());
    ASSERT_NE (next, nullptr);
    // A higher child index means the new message lies above the confirmation that is going.
    EXPECT_GT (host.getIndexOfChildComponent (next), host.getIndexOfChildComponent (overlay));
    EXPECT_TRUE (gone (overlay));
    EXPECT_NE (next, nullptr);

    // Focus passes to the message once the confirmation has gone, and Return answers the message
    // at once, with no guard.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return next->getContent()->hasKeyboardFocus (true); }));
    press (returnKey);
    EXPECT_EQ (oks, 1);
    EXPECT_TRUE (gone (next));
}

TEST_F (PresetDialogs, StaysAboveOtherOverlaysAndKeepsTheFocus)
{
    juce::uint32 nowMs = 1000;
    juce::Component::SafePointer<ModalOverlay> overlay (vyrnox::presets::showConfirm (host, "Overwrite Preset?", "Sure?",
                                                                                      [this] { ++oks; }, {},
                                                                                      [&nowMs] { return nowMs; }));
    GuiTest::pump (30);

    // The editor opens one of its own panels and takes the keyboard.
    juce::Component panel;
    panel.setWantsKeyboardFocus (true);
    host.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 200, 200);
    // The panel is brought to the front, yet the overlay must still end up as the last child.
    panel.toFront (true);

    // The last child index means the overlay is still the topmost child, above the panel.
    EXPECT_EQ (host.getIndexOfChildComponent (overlay), host.getNumChildComponents() - 1);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return overlay->getContent()->hasKeyboardFocus (true); }));

    // A focus grab by the host itself is won back by the dialog as well.
    host.grabKeyboardFocus();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return overlay->getContent()->hasKeyboardFocus (true); }));

    // A key let go in the dialog and the guard time passed: Return is its answer.
    releaseKey (host);
    nowMs += VyrConfirm::returnGuardMs;
    press (returnKey);
    EXPECT_EQ (oks, 1);
    EXPECT_TRUE (host.keys.isEmpty());
    EXPECT_TRUE (gone (overlay));
    // The panel lives on the stack, so it must leave the host before TearDown deletes every
    // remaining child.
    host.removeChildComponent (&panel);
}

TEST_F (PresetDialogs, ButtonsFadeToPinkWhileHovered)
{
    auto* overlay = vyrnox::presets::showMessage (host, "Invalid Name", "Enter a preset name to continue.", {});
    GuiTest::pump (30);
    auto& ok = contentOf<VyrOK> (overlay).getOkButton();
    // The same place as in TextsAndPlaces.
    EXPECT_EQ (ok.getBounds(), juce::Rectangle<int> (256, 180, 128, 32));

    const auto centre = host.getLocalPoint (&ok, ok.getLocalBounds().getCentre()).toFloat();
    // The sample is taken 50 px left of the button's centre, still inside its 128 px width, since
    // half of that is 64.
    const auto before = GuiTest::snapshot (host).getPixelAt (juce::roundToInt (centre.x) - 50, juce::roundToInt (centre.y));
    EXPECT_TRUE (GuiTest::coloursNear (before, juce::Colour (0xff2d2d2d), 4));

    GuiTest::hoverAt (ok, ok.getLocalBounds().getCentre().toFloat());
    // The hover colour fades in over time, so the test waits, with a longer limit, until the hover
    // amount reaches 1.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ok.getHoverAmount() >= 1.0f; }, 10000));
    const auto after = GuiTest::snapshot (host).getPixelAt (juce::roundToInt (centre.x) - 50, juce::roundToInt (centre.y));
    EXPECT_TRUE (GuiTest::coloursNear (after, juce::Colour (0xffd368ac), 4));

    // Moving the mouse away fades the hover amount back to 0.
    GuiTest::hoverAway (host);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ok.getHoverAmount() <= 0.0f; }, 10000));
}
