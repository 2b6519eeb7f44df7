// Where the keys go in a real editor: a clicked button leaves the keyboard
// focus where it was, so Return (the host's key) never presses it a second
// time; and a letter is a shortcut only alone or with Shift, so the host keeps
// its Ctrl, Alt and command keys.

#include "EditorTestSupport.h"

#include "editor/InfoCard.h"
#include "parameters/ParameterTable.h"
#include "views/Amp7170DevPanel.h"
#include "views/AmpView.h"
#include "views/ReverbDevCard.h"
#include "views/SFXView.h"

#include <functional>

namespace
{
    using namespace EditorTest;

    // Checks where key presses go in a live editor window. The EditorKeys fixture builds a
    // prepared processor, shows its editor and gives that editor keyboard focus. Each test then
    // drives the editor through GuiTest clicks and key presses, and reads back parameter values,
    // the current tab, and the tuner and panel state. ClickedButtonKeys takes a table of buttons,
    // each with an optional step that brings it on screen and a lookup that finds it. It clicks
    // the button once, then sends Return and expects no second press. ModifiedLetterKeys sends
    // shortcut letters with Ctrl, Alt or command modifiers and expects them unhandled with nothing
    // changed, and a last test confirms that Shift letters still act.
    class EditorKeys : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor = makePreparedProcessor();
            editor = showEditor (*processor);
            // A fatal failure here skips the test body, but gtest still runs TearDown, which then
            // gets a null editor.
            ASSERT_NE (editor, nullptr);
            GuiTest::takeKeyboardFocus (*editor);
        }

        // Runs after every test, including one whose SetUp stopped early, and hands both owners to
        // closeAsHost together.
        void TearDown() override { closeAsHost (editor, processor); }

        // Reads the raw, unnormalised value from the processor's value tree state by the id
        // ParameterSpec gives for p. The tests read it before and after a key or click to see
        // whether anything changed.
        float plainValue (Param p) { return processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->load(); }

        // Assumes page 1 holds an AmpView and page 3 an SFXView, the same tab numbers selectTab
        // uses in the helpers below; the dereference needs the cast to succeed.
        AmpView& amp() { return *dynamic_cast<AmpView*> (editor->getPage (1)); }
        SFXView& sfx() { return *dynamic_cast<SFXView*> (editor->getPage (3)); }

        // Declared before editor, so when the fixture is destroyed the editor goes first and the
        // processor last.
        std::unique_ptr<QorvaneAudioProcessor> processor;
        EditorPtr editor;
    };

    // What the info card's links would open, instead of a browser.
    struct LinkRecorder
    {
        // Installs a launcher that appends each URL's text, without its GET parameters, to opened.
        // The lambda captures this, so the recorder must stay alive for as long as the card's
        // links can be clicked.
        LinkRecorder()  { InfoCard::setLinkLauncher ([this] (const juce::URL& url) { opened.add (url.toString (false)); }); }
        // Restores an empty launcher on scope exit, so no later click calls into a destroyed
        // recorder.
        ~LinkRecorder() { InfoCard::setLinkLauncher ({}); }

        juce::StringArray opened;
    };

    struct ClickedButton
    {
        // Printed by PrintTo and returned as the generated test name, so each name must be unique
        // and contain only letters, digits or underscores.
        const char* name;
        std::function<void (Editor&)> open;     // brings the button on screen, or nothing
        // Called only after open has run, so it may reach into a card or panel that open brought
        // on screen.
        std::function<juce::Button& (Editor&)> find;
    };

    // gtest calls this overload to show the parameter in failure messages instead of dumping the
    // struct's bytes.
    void PrintTo (const ClickedButton& b, std::ostream* os) { *os << b.name; }

    void openInfoCard (Editor& e)
    {
        // This toggles rather than opens, so it relies on the card being closed beforehand; the
        // assertion below catches the other case.
        e.toggleInfoCard();
        GuiTest::pump (30);
        ASSERT_TRUE (e.isInfoCardOpen());
    }

    // The 7170 developer panel shows on the amp page with the 7170 model.
    void openDevPanel (Editor& e)
    {
        e.selectTab (1);
        // The fourth argument is the typed character, so 'g' reaches the editor both as key code
        // and as text.
        GuiTest::pressKey (e, juce::KeyPress ('g', {}, 'g'));
        GuiTest::pump (30);
        ASSERT_NE (e.getDevPanel(), nullptr);

        // After 'g' the panel object exists, but it shows only with the 7170 model. If another
        // model is active, one click on the amp page's model switch is expected to bring that
        // model in, and the assertion checks it did.
        if (! e.getDevPanel()->isShowing())
        {
            dynamic_cast<AmpView*> (e.getPage (1))->getModelSwitch().triggerClick();
            GuiTest::pump (30);
        }

        ASSERT_TRUE (e.getDevPanel()->isShowing());
    }

    void openReverbDevCard (Editor& e)
    {
        e.selectTab (3);
        // The 'o' shortcut on the effects page, tab 3, is what opens the reverb developer card
        // here.
        GuiTest::pressKey (e, juce::KeyPress ('o', {}, 'o'));
        GuiTest::pump (30);
        ASSERT_TRUE (dynamic_cast<SFXView*> (e.getPage (3))->isReverbDevCardOpen());
    }

    // The n-th button among a component's children, in their order.
    juce::Button& nthButtonOf (juce::Component& parent, int n)
    {
        // Only buttons count down n, so other children are skipped. For n = 1 the first button
        // turns n from 1 to 0 without matching, and the second button finds n at 0 and is
        // returned.
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && n-- == 0)
                return *button;

        // Reached when the parent has n or fewer buttons; gtest reports the uncaught exception as
        // a test failure.
        throw std::runtime_error ("no such button");
    }

    SFXView::ReverbDevCard& reverbDevCard (Editor& e)
    {
        // The card pointer from getReverbDevCard is cast down to the card type, whose debug switch
        // the table row needs.
        return *dynamic_cast<SFXView::ReverbDevCard*> (dynamic_cast<SFXView*> (e.getPage (3))->getReverbDevCard());
    }

    // Rows with an empty open use buttons the editor shows from the start; the others first open
    // the card or panel that holds the button.
    const ClickedButton clickedButtons[] =
    {
        { "MonoStereo",       {},                [] (Editor& e) -> juce::Button& { return e.getMonoStereoButton(); } },
        { "Tuner",            {},                [] (Editor& e) -> juce::Button& { return e.getTunerButton(); } },
        { "Manual",           openInfoCard,      [] (Editor& e) -> juce::Button& { return e.getInfoCard()->getManualButton(); } },
        { "Website",          openInfoCard,      [] (Editor& e) -> juce::Button& { return e.getInfoCard()->getWebsiteButton(); } },
        { "Shortcuts",        openInfoCard,      [] (Editor& e) -> juce::Button& { return e.getInfoCard()->getShortcutsButton(); } },
        { "DevPanelSwitch",   openDevPanel,      [] (Editor& e) -> juce::Button& { return nthButtonOf (*e.getDevPanel(), 0); } },
        { "ReverbDevCardDebug", openReverbDevCard, [] (Editor& e) -> juce::Button& { return reverbDevCard (e).getDebugSwitch(); } },
    };

    class ClickedButtonKeys : public EditorKeys, public ::testing::WithParamInterface<ClickedButton> {};
}

TEST_P (ClickedButtonKeys, TakesNoFocusAndALaterReturnDoesNotPressIt)
{
    const auto& row = GetParam();
    LinkRecorder links;

    // The helpers use ASSERT, which only returns from the helper; wrapping the call stops this
    // test too when the button could not be brought on screen.
    if (row.open != nullptr)
        ASSERT_NO_FATAL_FAILURE (row.open (*editor));

    auto& button = row.find (*editor);
    int presses = 0;
    // The init-capture keeps the button's previous handler by value, so the real action still runs
    // and a press from any source is counted.
    button.onClick = [&presses, inner = button.onClick]
    {
        ++presses;

        if (inner != nullptr)
            inner();
    };

    // The click point is the button's centre converted into editor coordinates, because the click
    // is delivered through the editor.
    GuiTest::click (*editor, editor->getLocalPoint (&button, button.getLocalBounds().getCentre().toFloat()));
    GuiTest::pump (30);
    ASSERT_EQ (presses, 1);
    // Passing false asks about the button itself only, not its children.
    EXPECT_FALSE (button.hasKeyboardFocus (false));

    // Read after the click, so the checks after Return compare against the state the click left
    // and catch a second toggle by Return.
    const auto stereo = plainValue (Param::monoStereoMode);
    const bool tunerOpen = editor->isTunerOpen();

    GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey));
    GuiTest::pump (30);

    EXPECT_EQ (presses, 1) << "Return pressed the button again";
    EXPECT_EQ (plainValue (Param::monoStereoMode), stereo);
    EXPECT_EQ (editor->isTunerOpen(), tunerOpen);
}

// Names each instance after its row, giving readable test names such as
// Buttons/ClickedButtonKeys.TakesNoFocusAndALaterReturnDoesNotPressIt/Tuner.
INSTANTIATE_TEST_SUITE_P (Buttons, ClickedButtonKeys, ::testing::ValuesIn (clickedButtons),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    struct Modifier
    {
        const char* name;
        juce::ModifierKeys keys;
    };

    void PrintTo (const Modifier& m, std::ostream* os) { *os << m.name; }

    class ModifiedLetterKeys : public EditorKeys, public ::testing::WithParamInterface<Modifier> {};
}

TEST_P (ModifiedLetterKeys, GoToTheHostAndChangeNothing)
{
    const auto modifier = GetParam().keys;
    // Starting from tab 0 lets a tab-switching letter show up as a changed current tab.
    editor->selectTab (0);

    for (const char typed : { 'g', 'o', 't', 'i', 'm', 'p', 'a', 'c', 's' })
    {
        SCOPED_TRACE (std::string ("key '") + typed + "'");
        // For 'g' this gives the key code 'G', while the typed character stays lower case.
        const auto upper = (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) typed);
        // Read fresh for each letter, so each key is compared only with the state just before it.
        const auto model = plainValue (Param::channelSwitch);

        // A false result means the editor did not consume the key, which leaves it to the host.
        EXPECT_FALSE (GuiTest::pressKey (*editor, juce::KeyPress (upper, modifier, (juce::juce_wchar) typed)));

        EXPECT_EQ (editor->getCurrentTab(), 0);
        EXPECT_FALSE (editor->isTunerOpen());
        EXPECT_FALSE (editor->isDevPanelToggled());
        EXPECT_FALSE (sfx().isReverbDevCardOpen());
        EXPECT_FALSE (amp().getAdvancedCard().isVisible());
        EXPECT_EQ (plainValue (Param::channelSwitch), model);
    }
}

// The Shift pairs still carry Ctrl or Alt, so they must go to the host like the single modifiers.
INSTANTIATE_TEST_SUITE_P (Modifiers, ModifiedLetterKeys,
                          ::testing::Values (Modifier { "Ctrl", juce::ModifierKeys::ctrlModifier },
                                             Modifier { "Alt", juce::ModifierKeys::altModifier },
                                             Modifier { "Command", juce::ModifierKeys::commandModifier },
                                             Modifier { "CtrlShift", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier
                                                                                         | juce::ModifierKeys::shiftModifier) },
                                             Modifier { "AltShift", juce::ModifierKeys (juce::ModifierKeys::altModifier
                                                                                        | juce::ModifierKeys::shiftModifier) }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Here pressKey must return true: Shift with S moves to tab 3, and Shift with T opens the tuner.
TEST_F (EditorKeys, ALetterWithShiftIsStillAShortcut)
{
    editor->selectTab (0);
    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress ('S', juce::ModifierKeys::shiftModifier, 'S')));
    EXPECT_EQ (editor->getCurrentTab(), 3);

    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress ('T', juce::ModifierKeys::shiftModifier, 'T')));
    EXPECT_TRUE (editor->isTunerOpen());
}
